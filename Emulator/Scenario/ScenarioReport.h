#pragma once

// What a run tells people: the cost table on the terminal and out/summary.json, with the
// delivered debug mask (every level) and the production mask (DEBUG_ERROR only) side by side.

#include "ScenarioPlayer.h"

#include <future>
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
    PlayResult const& delivered;        // every debug level printed
    PlayResult const& production;       // DEBUG_ERROR only
    std::vector<std::string> outputs;   // files written, for the summary
    size_t animationFrames { 0 };
    double wallSeconds { 0 };
};

// A table of figures as the terminal and the report page both show it: a first column of
// names, the rest figures. Header rows name the columns; a total row closes a group.
struct FigureRow {
    std::vector<std::string> cells;
    bool total { false };
};

struct FigureTable {
    std::vector<std::vector<std::string>> header;
    std::vector<FigureRow> rows;
    std::vector<std::string> footnotes;
};

// The cost of each kind of operation, both debug masks side by side.
[[nodiscard]] FigureTable CostTable(RunReport const& report);
// Each column as wide as its widest cell, two spaces between columns: names to the left,
// figures to the right, however large they grow.
[[nodiscard]] std::string FormatTable(FigureTable const& table);
[[nodiscard]] std::string FormatCostTable(RunReport const& report);

// "1 step", "48 steps".
[[nodiscard]] std::string CountOf(uint64_t count, std::string const& singular, std::string const& plural = "");

// Milliseconds with their precision: "0.003", "3.60", "58.8", "14910.2".
[[nodiscard]] std::string MillisecondsText(double milliseconds);
// Value with Decimals digits after the point, as printf's %.*f writes it.
[[nodiscard]] std::string Fixed(double value, int decimals);
[[nodiscard]] std::string SummaryJson(RunReport const& report);

// Calls work(from, to) over [0, count): a long boot's thousands of step records in a few
// slices side by side, a short one's in one go. Each call writes only its own indices.
template<typename Work>
void InSlices(size_t count, Work const& work)
{
    size_t const slices = count < 512 ? 1 : 4;
    if (slices == 1) {
        work(size_t { 0 }, count);
        return;
    }
    std::vector<std::future<void>> running;
    for (size_t slice = 0; slice < slices; ++slice) {
        running.push_back(std::async(std::launch::async,
            [&work, from = count * slice / slices, to = count * (slice + 1) / slices] { work(from, to); }));
    }
    for (auto& slice : running)
        slice.get();
}

}
