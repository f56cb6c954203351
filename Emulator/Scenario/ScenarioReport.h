#pragma once

// What a run tells people: the cost table on the terminal and out/summary.json, with the
// delivered debug mask (every level) and the production mask (DEBUG_ERROR only) side by side.

#include "ScenarioPlayer.h"

#include <string>
#include <vector>

namespace Emulator {

struct KindTotals {
    std::string kind;
    uint64_t count { 0 };
    CostCounters cost;
};

// In the order each kind first occurred; the entry first.
[[nodiscard]] std::vector<KindTotals> GroupByKind(std::vector<OperationRecord> const& operations);

struct RunReport {
    Scenario const& scenario;
    UnitCosts const& costs;
    PlayResult const& delivered;    // every debug level printed
    PlayResult const& production;   // DEBUG_ERROR only
    std::vector<std::string> outputs;   // files written, for the summary
    size_t animationFrames { 0 };
    double wallSeconds { 0 };
};

[[nodiscard]] std::string FormatCostTable(RunReport const& report);
[[nodiscard]] std::string SummaryJson(RunReport const& report);

}
