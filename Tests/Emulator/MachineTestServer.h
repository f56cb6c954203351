/*
 * Builds a server machine for a test and drives the PCI path to its video function. Root port,
 * bridge and video function sit on three consecutive buses from options.busBase, and the address
 * helpers feed the configuration writes made through machine. Bus numbers must come first, since
 * accesses to the two lower buses are routed by them; windows and decoding follow.
 */
#pragma once

#include <Emulator/Machine/Machine.h>
#include <Emulator/Machine/ServerTopology.h>

#include <cstdint>

namespace Emulator::Testing {

// A freshly built default server; one per test.
struct TestServer {
    explicit TestServer(ServerTopologyOptions const& options = {})
        : options(options)
        , models(BuildServerTopology(machine, options))
    {
    }

    [[nodiscard]] uint64_t Address(uint8_t bus, uint8_t device, uint8_t function, uint16_t offset) const
    {
        return PciAddress { options.segment, bus, device, function, offset }.ToSegmentLibAddress();
    }
    [[nodiscard]] uint64_t RootPort(uint16_t offset) const { return Address(options.busBase, 6, 0, offset); }
    [[nodiscard]] uint64_t Bridge(uint16_t offset) const
    {
        return Address(static_cast<uint8_t>(options.busBase + 1), 0, 0, offset);
    }
    [[nodiscard]] uint64_t Video(uint16_t offset) const
    {
        return Address(static_cast<uint8_t>(options.busBase + 2), 0, 0, offset);
    }
    // Bus 255 is fixed and does not move with busBase; only the segment follows the options.
    [[nodiscard]] uint64_t DecodeControl() const { return Address(255, 12, 6, 0x4C); }

    // Bus numbers on both bridges, as the driver's path opening writes them.
    void ProgramBusNumbers()
    {
        uint32_t const base = options.busBase;
        // Primary, secondary and subordinate bus from the low byte up: busBase 0 gives 0x00020100.
        // This precedes the bridge's write because the bridge is reached through the secondary bus
        // set here.
        machine.WriteConfiguration(RootPort(0x18), 4, base | (base + 1) << 8 | (base + 2) << 16);
        machine.WriteConfiguration(Bridge(0x18), 4, (base + 1) | (base + 2) << 8 | (base + 2) << 16);
    }

    // The whole opening: bus numbers, VGA Enable, the 16 MiB window at mmioBase on both
    // bridges, decoding on, and the video function's BAR0 at mmioBase.
    void OpenPath(uint32_t mmioBase)
    {
        // Limit in the upper half, base in the lower, in 1 MiB steps: 0x90000000 gives 0x90F09000,
        // which covers 0x90000000-0x90FFFFFF.
        uint32_t const window = ((mmioBase + 0xF00000) & 0xFFFF0000) | (mmioBase >> 16);
        ProgramBusNumbers();
        machine.WriteConfiguration(RootPort(0x3E), 2, 0x0008);
        // An I/O base above its limit closes the ordinary I/O window.
        machine.WriteConfiguration(RootPort(0x1C), 2, 0x00F0);
        machine.WriteConfiguration(RootPort(0x20), 4, window);
        machine.WriteConfiguration(RootPort(0x04), 2, 0x0007);
        machine.WriteConfiguration(Bridge(0x3E), 2, 0x0008);
        machine.WriteConfiguration(Bridge(0x20), 4, window);
        machine.WriteConfiguration(Bridge(0x04), 2, 0x0007);
        machine.WriteConfiguration(Video(0x10), 4, mmioBase);
        machine.WriteConfiguration(Video(0x04), 2, 0x0007);
    }

    ServerTopologyOptions options;
    // Declared before models, whose initialiser needs a constructed machine.
    Machine machine;
    ServerTopology models;
};

inline ServerTopologyOptions BankedTopology()
{
    return ServerTopologyOptions { .video = VideoFunctionKind::Banked };
}

}
