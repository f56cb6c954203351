#include "ScenarioCosts.h"

namespace Emulator {

CostCounters& CostCounters::operator+=(CostCounters const& other)
{
    frameBufferStores += other.frameBufferStores;
    otherMemoryWrites += other.otherMemoryWrites;
    memoryReads += other.memoryReads;
    configurationReads += other.configurationReads;
    configurationWrites += other.configurationWrites;
    portReads += other.portReads;
    portWrites += other.portWrites;
    debugUartPortReads += other.debugUartPortReads;
    debugUartPortWrites += other.debugUartPortWrites;
    debugBytes += other.debugBytes;
    serialConsoleBytes += other.serialConsoleBytes;
    bltCalls += other.bltCalls;
    bltPixels += other.bltPixels;
    return *this;
}

CostCounters CostCounters::operator-(CostCounters const& earlier) const
{
    CostCounters difference;
    difference.frameBufferStores = frameBufferStores - earlier.frameBufferStores;
    difference.otherMemoryWrites = otherMemoryWrites - earlier.otherMemoryWrites;
    difference.memoryReads = memoryReads - earlier.memoryReads;
    difference.configurationReads = configurationReads - earlier.configurationReads;
    difference.configurationWrites = configurationWrites - earlier.configurationWrites;
    difference.portReads = portReads - earlier.portReads;
    difference.portWrites = portWrites - earlier.portWrites;
    difference.debugUartPortReads = debugUartPortReads - earlier.debugUartPortReads;
    difference.debugUartPortWrites = debugUartPortWrites - earlier.debugUartPortWrites;
    difference.debugBytes = debugBytes - earlier.debugBytes;
    difference.serialConsoleBytes = serialConsoleBytes - earlier.serialConsoleBytes;
    difference.bltCalls = bltCalls - earlier.bltCalls;
    difference.bltPixels = bltPixels - earlier.bltPixels;
    return difference;
}

std::vector<std::pair<std::string, double>> ModelledTimeParts(CostCounters const& counters, UnitCosts const& costs)
{
    constexpr double BitsPerByte = 10;   // 8N1: start, eight data bits, stop
    auto const otherPorts = counters.portReads + counters.portWrites - counters.debugUartPortReads - counters.debugUartPortWrites;
    auto const stores = static_cast<double>(counters.frameBufferStores + counters.otherMemoryWrites);
    return {
        { "MMIO stores", stores * costs.mmioStoreNs },
        { "MMIO reads", static_cast<double>(counters.memoryReads) * costs.mmioReadNs },
        { "configuration reads", static_cast<double>(counters.configurationReads) * costs.configReadNs },
        { "configuration writes", static_cast<double>(counters.configurationWrites) * costs.configWriteNs },
        { "port accesses", static_cast<double>(otherPorts) * costs.portAccessNs },
        { "debug UART", static_cast<double>(counters.debugBytes) * BitsPerByte * 1e9 / costs.debugBaud },
        { "serial console", static_cast<double>(counters.serialConsoleBytes) * BitsPerByte * 1e9 / costs.consoleBaud },
        { "GOP Blt", static_cast<double>(counters.bltCalls) * costs.bltCallNs
                + static_cast<double>(counters.bltPixels) * costs.bltPixelNs },
    };
}

double ModelledNanoseconds(CostCounters const& counters, UnitCosts const& costs)
{
    double total = 0;
    for (auto const& [what, nanoseconds] : ModelledTimeParts(counters, costs)) {
        (void)what;
        total += nanoseconds;
    }
    return total;
}

std::string SlotOperationKind(SplashSlot slot)
{
    return "slot " + std::to_string(static_cast<unsigned>(slot)) + " " + SplashSlotName(slot);
}

}
