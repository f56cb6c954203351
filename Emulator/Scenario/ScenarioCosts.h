#pragma once

// What the driver's work costs a server: the tallies a platform can observe (bus accesses,
// bytes on the two serial lines, GOP Blt calls) and the time they take at stated unit costs.

#include "ScenarioModel.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Emulator {

struct CostCounters {
    uint64_t frameBufferStores { 0 };
    uint64_t otherMemoryWrites { 0 };   // register stores outside the frame buffer
    uint64_t memoryReads { 0 };
    uint64_t configurationReads { 0 };
    uint64_t configurationWrites { 0 };
    uint64_t portReads { 0 };
    uint64_t portWrites { 0 };
    uint64_t debugUartPortReads { 0 };   // of the port accesses, the debug UART's
    uint64_t debugUartPortWrites { 0 };
    uint64_t debugBytes { 0 };
    uint64_t serialConsoleBytes { 0 };
    uint64_t bltCalls { 0 };
    uint64_t bltPixels { 0 };
    // Console drawings that changed a display's screen, and the pixels they changed: what a
    // drawing through a GOP cannot do with less than one Blt call and those pixels.
    uint64_t consoleDrawings { 0 };
    uint64_t consoleChangedPixels { 0 };

    CostCounters& operator+=(CostCounters const& other);
    [[nodiscard]] CostCounters operator-(CostCounters const& earlier) const;
    bool operator==(CostCounters const&) const = default;

    // Port writes to anything but the debug UART, whose bytes are counted apart.
    [[nodiscard]] uint64_t DevicePortWrites() const { return portWrites - debugUartPortWrites; }
};

// The modelled time in nanoseconds. The debug UART's bytes are charged at its line rate,
// which covers its own port accesses; every other access at its unit cost.
[[nodiscard]] double ModelledNanoseconds(CostCounters const& counters, UnitCosts const& costs);

// The breakdown of that time, for the summary: (what, nanoseconds).
[[nodiscard]] std::vector<std::pair<std::string, double>> ModelledTimeParts(
    CostCounters const& counters, UnitCosts const& costs);

// The unit costs by name, as a scenario's "costs" and --cost NAME=VALUE give them: one
// rule for both, so a value is refused with the same words wherever it comes from.
[[nodiscard]] std::vector<std::string> const& UnitCostNames();
[[nodiscard]] std::optional<double> UnitCostValue(UnitCosts const& costs, std::string_view name);
// Sets the cost when the name is known and the value keeps its rule; otherwise says what
// was expected ("a cost in nanoseconds from 0 to 1e9"), and the costs stay as they were.
[[nodiscard]] std::optional<std::string> SetUnitCost(UnitCosts& costs, std::string_view name, double value);
[[nodiscard]] std::string UnknownUnitCost(std::string_view name);
// What a known cost's value must be, in those words.
[[nodiscard]] std::string UnitCostRule(std::string_view name);

// A number written as JSON writes one ("60", "0.5", "1e3"), and all of the text: no sign
// but a leading '-', no "inf" or "nan", nothing after it. Out of a double's range is none.
[[nodiscard]] std::optional<double> ParseNumberText(std::string_view text);

// The floor: what the work itself costs at the same unit costs, with nothing repeated and
// nothing said on the debug UART: the frame-buffer stores, the configuration cycles and the
// serial console's bytes, and per console drawing one Blt call and the pixels it changed.
[[nodiscard]] double FloorNanoseconds(CostCounters const& counters, UnitCosts const& costs);

// Kinds of operation the summary groups by.
namespace OperationKind {
inline constexpr char const* DriverEntry = "driver entry";
inline constexpr char const* ProgressHardware = "progress update, hardware back end";
inline constexpr char const* ProgressConsole = "progress update, console device";
inline constexpr char const* ProgressNotDrawn = "progress code, not drawn";
inline constexpr char const* ConsoleText = "console text";
inline constexpr char const* FullConsoleRedraw = "full console redraw";
inline constexpr char const* ConsoleClearText = "console clear, text screen";
inline constexpr char const* GopConnect = "GOP controller connect";
inline constexpr char const* HiiArrival = "HII protocols appear";
inline constexpr char const* ReadyToBoot = "ReadyToBoot";
}

// "slot 3 SetBmcIpLine"
[[nodiscard]] std::string SlotOperationKind(SplashSlot slot);

}
