#pragma once

// Plays a scenario on one emulated server: builds the platform, boots the driver and takes
// the steps in order, as the rest of the firmware would. It observes only what a platform
// can: the screen, the bus counters, the bytes on both serial lines, the GOP's Blt calls.

#include "ScenarioCosts.h"
#include "ScenarioModel.h"

#include <Emulator/Machine/MappedBytes.h>
#include <Emulator/Machine/ScreenImage.h>

#include <Protocol/SimpleTextOut.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Emulator {

// One operation the summary counts: the entry, one progress code, one slot call, ...
struct OperationRecord {
    std::string kind;   // one of OperationKind, or SlotOperationKind
    std::optional<size_t> step;
    CostCounters cost;
};

// What the two serial lines carried during one step, or during the entry.
struct StreamsDuring {
    std::string serial;          // the serial console's bytes, as its terminals received them
    uint64_t debugLines { 0 };   // line ends on the debug UART
};

struct StepOutcome {
    size_t index { 0 };   // into the scenario's steps; people count from 1 (Number())
    uint64_t atMilliseconds { 0 };
    std::string kind;         // as the format spells it
    std::string what;         // "0x03811010", "SetBmcIpLine \"...\"", "30 driver starts"
    std::string result;       // "EFI_SUCCESS", "TRUE", "not available yet: ..."
    bool refused { false };   // the step could not be taken or its call failed
    CostCounters cost;
    bool screenChanged { false };
    StreamsDuring streams;

    [[nodiscard]] size_t Number() const { return index + 1; }
};

class Server;

// What a check of the whole platform sees after a step: the server, and every console
// bound to a display with that display's screen.
struct ConsoleView {
    std::string controller;   // its name in the platform
    ScreenImage screen;
    EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* textOut { nullptr };
};
struct PlayView {
    Server& server;
    std::vector<ConsoleView> consoles;
};

struct PlayOptions {
    std::optional<uint32_t> debugErrorLevel;   // a debug-mask HOB when set
    bool trace { false };                      // keep the machine's access log
    bool observeScreen { true };               // frames and screenshots; off for a cost-only run
    // After each step, with the step count.
    std::function<void(StepOutcome const&, size_t count)> onStep;
    // After the entry and after every step that changed the screen, at the step's time,
    // with the rows that changed since the frame before (every row for the first).
    std::function<void(ScreenImage const&, uint64_t atMilliseconds, RowRange changed)> onFrame;
    std::function<void(std::string const& name, ScreenImage const&)> onScreenshot;
    // After the entry (no step) and after every step: for tests that check the platform
    // as a whole, such as the state oracle.
    std::function<void(ScenarioStep const* step, StepOutcome const* outcome, PlayView const&)> inspect;
};

struct PlayResult {
    std::string bootError;   // the host image would not load: nothing ran
    uint64_t entryStatus { 0 };
    StreamsDuring entryStreams;
    std::vector<StepOutcome> steps;
    std::vector<OperationRecord> operations;   // the entry first, then in order
    CostCounters total;
    std::string serialLog;           // what the serial console terminal received
    MappedBytes debugLog;            // the driver's DebugLib output (View() for its text)
    std::string preMemoryDebugLog;   // what the pre-memory stand-in printed before it
    std::string trace;               // the machine's access log, with step marks
    ScreenImage finalScreen;
    std::vector<std::string> notes;   // things an engineer should know about the run
};

[[nodiscard]] PlayResult PlayScenario(Scenario const& scenario, PlayOptions const& options = {});

[[nodiscard]] std::string StatusName(uint64_t status);

}
