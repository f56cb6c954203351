#pragma once

// What the driver's work costs a server: the tallies a platform can observe (bus accesses,
// bytes on the two serial lines, GOP Blt calls) and the time they take at stated unit costs.

#include "ScenarioModel.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Emulator {

struct CostCounters {
    uint64_t frameBufferStores { 0 };
    uint64_t otherMemoryWrites { 0 };    // register stores outside the frame buffer
    uint64_t memoryReads { 0 };
    uint64_t configurationReads { 0 };
    uint64_t configurationWrites { 0 };
    uint64_t portReads { 0 };
    uint64_t portWrites { 0 };
    uint64_t debugUartPortReads { 0 };    // of the port accesses, the debug UART's
    uint64_t debugUartPortWrites { 0 };
    uint64_t debugBytes { 0 };
    uint64_t serialConsoleBytes { 0 };
    uint64_t bltCalls { 0 };
    uint64_t bltPixels { 0 };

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
[[nodiscard]] std::vector<std::pair<std::string, double>> ModelledTimeParts(CostCounters const& counters, UnitCosts const& costs);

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
