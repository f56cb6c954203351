/*
 * Checks the simulated G200 adapter through the accesses a driver would make. Stores enter at the
 * machine's physical addresses, pass the bridges and whichever BAR claims them, and land in video
 * memory, the control registers or the pseudo-DMA window; the tests then look into the adapter
 * directly to see where they ended. Most tests start from a path already opened at 0xC9000000 and
 * move BARs from there. Two build the server themselves, because they need another topology or a
 * log that starts before the opening.
 */
#include "MachineTestServer.h"

#include <gtest/gtest.h>

namespace Emulator::Testing {
namespace {

constexpr uint32_t MmioBase = 0xC9000000;
// 0x300000 bytes, which makes it also the offset of the first byte of video memory past the
// visible screen.
constexpr uint32_t ScreenBytes = 1024 * 768 * 4;

// A default server whose path is open before the test body runs. g200() dereferences the model, so
// it may be used only with a topology that has the adapter.
struct OpenLinearServer : TestServer {
    OpenLinearServer() { OpenPath(MmioBase); }
    G200Adapter& g200() { return *models.g200; }
};

TEST(MachineG200, FullScreenFillLeavesTheGuardBandAlone)
{
    OpenLinearServer server;
    // Writing through Memory() bypasses the bus, so the guard words do not add to the store count
    // that is compared exactly at the end.
    auto& memory = server.g200().Memory();
    // Guard words around the visible screen in video memory.
    memory.Write(ScreenBytes, 4, 0xA5A5A5A5);
    memory.Write(ScreenBytes + 4, 4, 0x5A5A5A5A);

    // The low 24 bits carry the pixel's own index, at most (767 << 10) | 1023 = 0xBFFFF, so no two
    // pixels are alike and a store that lands elsewhere shows.
    for (uint32_t y = 0; y < 768; ++y) {
        for (uint32_t x = 0; x < 1024; ++x)
            server.machine.WriteMemory(MmioBase + (y * 1024 + x) * 4, 4, 0xFF000000 | (y << 10) | x);
    }

    auto const screen = server.g200().Pixels();
    ASSERT_EQ(screen.width, 1024u);
    ASSERT_EQ(screen.height, 768u);
    // Samples the screen's edges and both sides of column 64. Pixel (65, 1), for one, must read
    // 1024 + 65 = 0x441.
    for (uint32_t const y : { 0u, 1u, 383u, 767u }) {
        for (uint32_t const x : { 0u, 1u, 63u, 64u, 65u, 1023u })
            EXPECT_EQ(screen.At(x, y), ((y << 10) | x) & 0x00FFFFFF) << x << "," << y;
    }
    EXPECT_EQ(memory.Read32(ScreenBytes), 0xA5A5A5A5u);
    EXPECT_EQ(memory.Read32(ScreenBytes + 4), 0x5A5A5A5Au);
    EXPECT_EQ(server.g200().Counters().frameBufferStores, 1024u * 768u);
    EXPECT_EQ(memory.Read32(0) >> 24, 0xFFu) << "memory keeps the top byte the screen ignores";
}

// The fuzz targets' guard band: video memory past the screen set to a pattern, and the
// bytes a store past the last row changed counted.
TEST(MachineG200, AGuardBandCountsTheBytesAStoreBelowTheScreenReached)
{
    OpenLinearServer server;
    auto& memory = server.g200().Memory();
    memory.Fill(ScreenBytes, 1 << 20, 0xA5);
    EXPECT_EQ(memory.CountOther(ScreenBytes, 1 << 20, 0xA5), 0u);
    server.machine.WriteMemory(MmioBase + ScreenBytes - 4, 4, 0xFF123456);   // the last pixel
    EXPECT_EQ(memory.CountOther(ScreenBytes, 1 << 20, 0xA5), 0u);
    // None of the stored bytes 56, 34, 12 and FF equals the pattern A5, so all four count; a
    // stored byte equal to the pattern would go unnoticed.
    server.machine.WriteMemory(MmioBase + ScreenBytes + 1024 * 4 + 8, 4, 0xFF123456);   // row 769, column 2
    EXPECT_EQ(memory.CountOther(ScreenBytes, 1 << 20, 0xA5), 4u);
    // A range reaching past the memory's end is cut there.
    memory.Fill(memory.Size() - 2, 16, 0x11);
    // The fill reached only the last two bytes. Of the four bytes left from Size() - 4, the first
    // two still differ from 0x11, hence 2.
    EXPECT_EQ(memory.CountOther(memory.Size() - 4, 16, 0x11), 2u);
    EXPECT_EQ(memory.CountOther(memory.Size() + 4, 16, 0x11), 0u);
}

TEST(MachineG200, NarrowAndWideStoresLandByteExact)
{
    OpenLinearServer server;
    // Little-endian: the low half 0x00445566 becomes pixel 0 and the high half pixel 1. Offset 9
    // is the second byte of pixel 2, so 0x77 shows up as 0x007700.
    server.machine.WriteMemory(MmioBase, 8, 0x0011223300445566);
    server.machine.WriteMemory(MmioBase + 9, 1, 0x77);
    server.machine.WriteMemory(MmioBase + 12, 2, 0x8899);
    EXPECT_EQ(server.g200().Pixel(0, 0), 0x445566u);
    EXPECT_EQ(server.g200().Pixel(1, 0), 0x112233u);
    EXPECT_EQ(server.g200().Pixel(2, 0), 0x007700u);
    EXPECT_EQ(server.g200().Pixel(3, 0), 0x008899u);
    EXPECT_EQ(server.machine.ReadMemory(MmioBase + 4, 2), 0x2233u);
}

TEST(MachineG200, ControlApertureTakesTheWindowWhenTheBarsSwap)
{
    OpenLinearServer server;
    auto& machine = server.machine;
    // As the linear SetMode does: frame buffer out of the way, control registers in.
    machine.WriteConfiguration(server.Video(0x10), 4, 0);
    machine.WriteConfiguration(server.Video(0x14), 4, MmioBase);

    machine.WriteMemory(MmioBase + 0x1C08, 4, 0x04244CA1);
    machine.WriteMemory(MmioBase + 0x1FC4, 1, 0x01);
    // The lower address holds the low byte, so 0x01 and 0x20 read together as the word 0x2001.
    machine.WriteMemory(MmioBase + 0x1FC5, 1, 0x20);
    EXPECT_EQ(machine.ReadMemory(MmioBase + 0x1C08, 4), 0x04244CA1u);
    EXPECT_EQ(server.g200().Control().Peek(0x1FC4, 2), 0x2001u);
    EXPECT_EQ(server.g200().Memory().Read32(0x1C08), 0u) << "the frame buffer saw nothing";
    // The aperture is 16 KiB; just past it nothing decodes.
    EXPECT_EQ(machine.ReadMemory(MmioBase + 0x4000, 4), 0xFFFFFFFFu);

    machine.WriteConfiguration(server.Video(0x14), 4, 0);
    machine.WriteConfiguration(server.Video(0x10), 4, MmioBase);
    EXPECT_EQ(machine.ReadMemory(MmioBase + 0x1C08, 4), 0u) << "frame buffer again";
    EXPECT_EQ(server.g200().Control().Peek(0x1C08, 4), 0x04244CA1u) << "registers keep their values";
}

TEST(MachineG200, PseudoDmaWindowSwallowsStores)
{
    OpenLinearServer server;
    // 8 MiB above the base is still inside the bridges' 16 MiB window, but inside BAR0's range as
    // well, so BAR0 has to be cleared before the store.
    server.machine.WriteConfiguration(server.Video(0x18), 4, MmioBase + 0x800000);
    server.machine.WriteConfiguration(server.Video(0x10), 4, 0);
    server.machine.WriteMemory(MmioBase + 0x800000, 4, 0x12345678);
    // Zero instead of all ones shows that the window claimed the read; the undecoded count shows
    // the same for the store.
    EXPECT_EQ(server.machine.ReadMemory(MmioBase + 0x800000, 4), 0u);
    EXPECT_EQ(server.machine.UndecodedCounters().memoryWrites, 0u);
}

TEST(MachineG200, ConfigurationRegistersOfTheModeProgram)
{
    OpenLinearServer server;
    auto& machine = server.machine;
    // Reading first keeps the rest of the dword: only 0x4000 is added, which is bit 6 of the byte
    // at 0x0D.
    uint64_t const latency = machine.ReadConfiguration(server.Video(0x0C), 4);
    machine.WriteConfiguration(server.Video(0x0C), 4, latency | 0x4000);
    EXPECT_EQ(machine.ReadConfiguration(server.Video(0x0C), 4), (latency | 0x4000));
    for (uint32_t const option : { 0x120u, 0x1120u, 0x49120u }) {
        machine.WriteConfiguration(server.Video(0x40), 4, option);
        EXPECT_EQ(machine.ReadConfiguration(server.Video(0x40), 4), option);
    }
}

TEST(MachineG200, ClosingClearsDecodeAndBars)
{
    OpenLinearServer server;
    auto& machine = server.machine;
    // The bridges stay open, so it is the video function itself that must refuse the store below.
    for (uint16_t const offset : { 0x04, 0x10, 0x14, 0x18 })
        machine.WriteConfiguration(server.Video(offset), 4, 0);
    machine.WriteMemory(MmioBase, 4, 0x00FFFFFF);
    EXPECT_EQ(server.g200().Pixel(0, 0), 0u);
    // Only the address bits clear. The low type bits are fixed, so an unplaced BAR0 reads 8, not
    // 0.
    EXPECT_EQ(machine.ReadConfiguration(server.Video(0x10), 4), 0x00000008u);
}

TEST(MachineG200, AbsentVideoFunctionLeavesTheBusEmpty)
{
    TestServer server(ServerTopologyOptions { .videoPresent = false });
    // The bridges open as usual, so the all-ones answers below come from the absent function and
    // not from a closed path.
    server.OpenPath(MmioBase);
    EXPECT_EQ(server.models.video, nullptr);
    EXPECT_EQ(server.machine.ReadConfiguration(server.Video(0), 4), 0xFFFFFFFFu);
    EXPECT_EQ(server.machine.ReadMemory(MmioBase, 4), 0xFFFFFFFFu);
}

TEST(MachineG200, DriverOpeningIsLoggedRegisterByRegister)
{
    // A plain TestServer, because the log has to be on before OpenPath makes its writes.
    TestServer server;
    server.machine.Log().Enable();
    server.machine.WriteConfiguration(server.RootPort(0x50), 2, 0);
    server.machine.WriteConfiguration(server.Bridge(0x90), 2, 0);
    server.OpenPath(MmioBase);
    server.machine.WriteConfiguration(server.DecodeControl(), 4, 0x85);

    std::vector<std::string> names;
    for (auto const& record : server.machine.Log().Records())
        names.push_back(record.Claimed() ? record.registerName : "-");
    // The first two entries and the last come from the writes above; the eleven between are
    // OpenPath's, in its order. Unclaimed writes stay in the list as "-", so a lost, extra or
    // reordered write breaks the match.
    EXPECT_EQ(names,
        (std::vector<std::string> {
            "RP 0x50 link control",
            "-",   // the bridge has no bus number yet
            "RP 0x18 bus numbers",
            "BR 0x18 bus numbers",
            "RP 0x3E bridge control",
            "RP 0x1C I/O base/limit",
            "RP 0x20 memory base/limit",
            "RP 0x04 command",
            "BR 0x3E bridge control",
            "BR 0x20 memory base/limit",
            "BR 0x04 command",
            "G200 0x10 BAR0",
            "G200 0x04 command",
            "CTL 0x4C decode control",
        }));
}

}
}
