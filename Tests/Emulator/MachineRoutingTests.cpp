/*
 * Checks which device, if any, an access to the simulated machine reaches. Configuration accesses
 * need bus numbers in the root port and the bridge; memory accesses need windows and memory
 * decoding in both, plus a placed BAR and memory decoding in the video function. The tests open
 * this path, close it one piece at a time and compare device state with the undecoded counters.
 * Later tests hold the shortcuts, namely the remembered route, string accesses and the host
 * interface table, to the result of plain single accesses.
 */
#include "MachineTestServer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Emulator::Testing {
namespace {

constexpr uint32_t MmioBase = 0xC9000000;
// The dword at offset 0: vendor 0x102B in the low half, device 0x0532 in the high half.
constexpr uint32_t G200Identity = 0x0532102B;

TEST(MachineRouting, BridgeAndVideoAnswerOnlyAfterBusNumbers)
{
    TestServer server;
    auto& machine = server.machine;

    // The root port is reached without any bus number being programmed; only what lies behind it
    // is hidden.
    EXPECT_EQ(machine.ReadConfiguration(server.RootPort(0x00), 4) & 0xFFFF, 0x8086u);
    EXPECT_EQ(machine.ReadConfiguration(server.Bridge(0x00), 4), 0xFFFFFFFFu);
    EXPECT_EQ(machine.ReadConfiguration(server.Video(0x00), 4), 0xFFFFFFFFu);

    // Primary bus 9, secondary 10, subordinate 11, lowest byte first. This opens bus 10, where the
    // bridge sits, and lets accesses for bus 11 through to it.
    machine.WriteConfiguration(server.RootPort(0x18), 4, 0x000B0A09);
    EXPECT_EQ(machine.ReadConfiguration(server.RootPort(0x18), 4), 0x000B0A09u);
    EXPECT_NE(machine.ReadConfiguration(server.Bridge(0x00), 4), 0xFFFFFFFFu);
    EXPECT_EQ(machine.ReadConfiguration(server.Video(0x00), 4), 0xFFFFFFFFu)
        << "the bridge below has no bus numbers yet";

    // Primary 10, secondary 11, subordinate 11: the video function's bus is now directly below the
    // bridge.
    machine.WriteConfiguration(server.Bridge(0x18), 4, 0x000B0B0A);
    EXPECT_EQ(machine.ReadConfiguration(server.Video(0x00), 4), G200Identity);

    // Closing as the driver does takes the path away again.
    machine.WriteConfiguration(server.Bridge(0x18), 4, 0);
    EXPECT_EQ(machine.ReadConfiguration(server.Video(0x00), 4), 0xFFFFFFFFu);
    machine.WriteConfiguration(server.RootPort(0x18), 4, 0);
    EXPECT_EQ(machine.ReadConfiguration(server.Bridge(0x00), 4), 0xFFFFFFFFu);
}

TEST(MachineRouting, ConfigurationWritesBeforeBusNumbersAreDropped)
{
    TestServer server;
    // Nothing forwards this write yet, and it must not be kept for later: once the path exists
    // BAR0 still shows only its fixed type bits.
    server.machine.WriteConfiguration(server.Video(0x10), 4, MmioBase);
    server.ProgramBusNumbers();
    EXPECT_EQ(server.machine.ReadConfiguration(server.Video(0x10), 4), 0x00000008u);
}

TEST(MachineRouting, OnlyDeviceZeroAnswersBehindTheBridges)
{
    TestServer server;
    server.ProgramBusNumbers();
    // With buses 9 to 11 programmed, these try another device on bus 10, another function on bus
    // 11, and bus 12, which lies past the subordinate number.
    EXPECT_EQ(server.machine.ReadConfiguration(server.Address(10, 1, 0, 0), 4), 0xFFFFFFFFu);
    EXPECT_EQ(server.machine.ReadConfiguration(server.Address(11, 0, 1, 0), 4), 0xFFFFFFFFu);
    EXPECT_EQ(server.machine.ReadConfiguration(server.Address(12, 0, 0, 0), 4), 0xFFFFFFFFu);
}

// One state of the whole path. Each flag opens one gate for memory accesses, bar0 is the value
// written to the video function's BAR0, and reaches tells whether a store at MmioBase should then
// arrive.
struct PathCase {
    char const* name;
    bool rootPortMemory;
    bool rootPortWindow;
    bool bridgeMemory;
    bool bridgeWindow;
    bool videoMemory;
    uint32_t bar0;
    bool reaches;
};

// The case's name in test output, instead of the struct's bytes.
void PrintTo(PathCase const& value, std::ostream* os)
{
    *os << value.name;
}

class MachineFrameBufferPath : public ::testing::TestWithParam<PathCase> {};

// Builds the path from the case's flags, stores the last pixel of the screen and checks both
// sides: the adapter's memory and counter, and the machine's count of stores nobody took.
TEST_P(MachineFrameBufferPath, StoreAtMmioBaseReachesTheG200OnlyWhenEverythingIsOpen)
{
    auto const& path = GetParam();
    TestServer server;
    auto& machine = server.machine;
    // The low half is the base and the high half the limit, each giving the upper 16 address bits:
    // 0xC900 and 0xC9F0 open 0xC9000000 to 0xC9FFFFFF, as the limit covers its whole last MiB.
    uint32_t const window = 0xC9F0C900;

    // Has to come first, since the bridge and the video function would not receive the writes
    // below without it.
    server.ProgramBusNumbers();
    if (path.rootPortWindow)
        machine.WriteConfiguration(server.RootPort(0x20), 4, window);
    if (path.bridgeWindow)
        machine.WriteConfiguration(server.Bridge(0x20), 4, window);
    // Bit 1 is memory decoding and bit 2 bus mastering, so 0x0004 differs from 0x0006 in the
    // memory bit alone.
    machine.WriteConfiguration(server.RootPort(0x04), 2, path.rootPortMemory ? 0x0006 : 0x0004);
    machine.WriteConfiguration(server.Bridge(0x04), 2, path.bridgeMemory ? 0x0006 : 0x0004);
    machine.WriteConfiguration(server.Video(0x10), 4, path.bar0);
    machine.WriteConfiguration(server.Video(0x04), 2, path.videoMemory ? 0x0006 : 0x0004);

    // The last pixel: 786431 * 4 = 0x2FFFFC, the offset checked in video memory below.
    uint64_t const pixel = MmioBase + (767 * 1024 + 1023) * 4;
    machine.WriteMemory(pixel, 4, 0x00123456);
    auto& g200 = *server.models.g200;
    if (path.reaches) {
        EXPECT_EQ(g200.Memory().Read32(0x2FFFFC), 0x00123456u);
        EXPECT_EQ(g200.Pixel(1023, 767), 0x123456u);
        EXPECT_EQ(machine.ReadMemory(pixel, 4), 0x00123456u);
        EXPECT_EQ(g200.Counters().frameBufferStores, 1u);
    } else {
        // A lost store must leave no trace in the adapter, read back as all ones and be counted
        // once as undecoded.
        EXPECT_EQ(g200.Memory().Read32(0x2FFFFC), 0u);
        EXPECT_EQ(machine.ReadMemory(pixel, 4), 0xFFFFFFFFu);
        EXPECT_EQ(g200.Counters().frameBufferStores, 0u);
        EXPECT_EQ(machine.UndecodedCounters().memoryWrites, 1u);
    }
}

// After the open case each entry spoils exactly one condition, so a failure names the gate that
// was not obeyed. 0xCA000000 puts BAR0 just past the bridges' window.
INSTANTIATE_TEST_SUITE_P(Cases, MachineFrameBufferPath,
    ::testing::Values(PathCase { "Open", true, true, true, true, true, MmioBase, true },
        PathCase { "RootPortMemoryOff", false, true, true, true, true, MmioBase, false },
        PathCase { "RootPortNoWindow", true, false, true, true, true, MmioBase, false },
        PathCase { "BridgeMemoryOff", true, true, false, true, true, MmioBase, false },
        PathCase { "BridgeNoWindow", true, true, true, false, true, MmioBase, false },
        PathCase { "VideoMemoryOff", true, true, true, true, false, MmioBase, false },
        PathCase { "Bar0Elsewhere", true, true, true, true, true, 0xCA000000, false },
        PathCase { "Bar0Zero", true, true, true, true, true, 0, false }),
    [](auto const& info) { return std::string(info.param.name); });

// The machine sends a drawing's stores straight to the device the first one reached, for
// as long as no decoding changed: after a first store down the open path, each change of
// the table must still be obeyed by the next store.
class MachineRememberedRoute : public ::testing::TestWithParam<PathCase> {};

TEST_P(MachineRememberedRoute, FollowsEveryDecodingChangeAfterTheFirstStore)
{
    auto const& path = GetParam();
    TestServer server;
    auto& machine = server.machine;
    auto& g200 = *server.models.g200;
    server.OpenPath(MmioBase);
    machine.WriteMemory(MmioBase, 4, 0x00ABCDEF);
    // The first store finds the route and the second can follow it, so a remembered route exists
    // before any register changes.
    machine.WriteMemory(MmioBase + 4, 4, 0x00ABCDEF);
    ASSERT_EQ(g200.Counters().frameBufferStores, 2u);

    uint32_t const window = 0xC9F0C900;
    // 0x0000FFF0 has its base above its limit, which closes the window. It must be written
    // outright, because OpenPath has already opened the windows here.
    machine.WriteConfiguration(server.RootPort(0x20), 4, path.rootPortWindow ? window : 0x0000FFF0);
    machine.WriteConfiguration(server.Bridge(0x20), 4, path.bridgeWindow ? window : 0x0000FFF0);
    machine.WriteConfiguration(server.RootPort(0x04), 2, path.rootPortMemory ? 0x0006 : 0x0004);
    machine.WriteConfiguration(server.Bridge(0x04), 2, path.bridgeMemory ? 0x0006 : 0x0004);
    machine.WriteConfiguration(server.Video(0x10), 4, path.bar0);
    machine.WriteConfiguration(server.Video(0x04), 2, path.videoMemory ? 0x0006 : 0x0004);
    // VGA Enable would forward only the legacy range; the store is far above it.
    uint64_t const pixel = MmioBase + (767 * 1024 + 1023) * 4;
    // If a stale route were still followed, this store would arrive although the path is closed.
    machine.WriteMemory(pixel, 4, 0x00123456);
    EXPECT_EQ(g200.Memory().Read32(0x2FFFFC), path.reaches ? 0x00123456u : 0u);
    // The two stores made before the changes count as well, so the total is 3 when the path is
    // open and 2 when it is not.
    EXPECT_EQ(g200.Counters().frameBufferStores, path.reaches ? 3u : 2u);
    EXPECT_EQ(machine.UndecodedCounters().memoryWrites, path.reaches ? 0u : 1u);
}

// The same conditions as for the path opened from scratch. The open case rewrites the values in
// force, which shows that a store still arrives after the registers have been written again.
INSTANTIATE_TEST_SUITE_P(Cases, MachineRememberedRoute,
    ::testing::Values(PathCase { "Open", true, true, true, true, true, MmioBase, true },
        PathCase { "RootPortMemoryOff", false, true, true, true, true, MmioBase, false },
        PathCase { "RootPortNoWindow", true, false, true, true, true, MmioBase, false },
        PathCase { "BridgeMemoryOff", true, true, false, true, true, MmioBase, false },
        PathCase { "BridgeNoWindow", true, true, true, false, true, MmioBase, false },
        PathCase { "VideoMemoryOff", true, true, true, true, false, MmioBase, false },
        PathCase { "Bar0Elsewhere", true, true, true, true, true, 0xCA000000, false },
        PathCase { "Bar0Zero", true, true, true, true, true, 0, false }),
    [](auto const& info) { return std::string(info.param.name); });

// Tests the limits of the remembered route: the end of its address range, stores that have to
// appear in the log, and a device range whose stores change registers instead of pixels.
TEST(MachineRouting, ARememberedRouteEndsAtTheWindowAndStillFeedsTheLog)
{
    TestServer server;
    auto& machine = server.machine;
    auto& g200 = *server.models.g200;
    server.OpenPath(MmioBase);
    // This store ends four bytes short of the window's end; it arrives and sets up the route.
    machine.WriteMemory(MmioBase + 0xFFFFF8, 4, 1);
    // Past the 16 MiB the window ends, and so does the route.
    machine.WriteMemory(MmioBase + 0x1000000, 4, 2);
    EXPECT_EQ(machine.UndecodedCounters().memoryWrites, 1u);
    // A store across the window's end is not the route's either.
    machine.WriteMemory(MmioBase + 0xFFFFFE, 4, 3);
    EXPECT_EQ(g200.Counters().frameBufferStores, 1u);

    // With frame-buffer stores in the log, routed stores are recorded as any other.
    machine.Log().Enable(true);
    machine.WriteMemory(MmioBase + 8, 4, 4);
    machine.WriteMemory(MmioBase + 12, 4, 5);
    EXPECT_EQ(machine.Log().Records().size(), 2u);
    EXPECT_EQ(g200.Counters().frameBufferStores, 3u);
    // Control-register stores take the device's own way: the register changes.
    machine.WriteConfiguration(server.Video(0x14), 4, 0xCA000000);
    machine.WriteConfiguration(server.Video(0x04), 2, 0x0007);
    machine.WriteConfiguration(server.RootPort(0x24), 4, 0xCAF0CA00);
    machine.WriteConfiguration(server.Bridge(0x24), 4, 0xCAF0CA00);
    // Two stores to one register: the second, which could follow a route set up by the first, must
    // still have its effect, so 0x5B is expected.
    machine.WriteMemory(0xCA000000 + 0x1C04, 1, 0x5A);
    machine.WriteMemory(0xCA000000 + 0x1C04, 1, 0x5B);
    EXPECT_EQ(g200.Control().Peek(0x1C04, 1), 0x5Bu);
    // Register stores must not be counted as frame-buffer stores, so the count stays where the
    // logged stores left it.
    EXPECT_EQ(g200.Counters().frameBufferStores, 3u);
}

TEST(MachineRouting, WindowCoversSixteenMiBAndNoMore)
{
    TestServer server;
    server.OpenPath(MmioBase);
    auto& machine = server.machine;
    // The last dword inside the window: 0xFFFFFC + 4 is exactly 16 MiB. The two reads below touch
    // the dwords just outside on either side.
    machine.WriteMemory(MmioBase + 0xFFFFFC, 4, 0xAABBCCDD);
    EXPECT_EQ(server.models.g200->Memory().Read32(0xFFFFFC), 0xAABBCCDDu);
    EXPECT_EQ(machine.ReadMemory(MmioBase - 4, 4), 0xFFFFFFFFu);
    EXPECT_EQ(machine.ReadMemory(MmioBase + 0x1000000, 4), 0xFFFFFFFFu);
}

TEST(MachineRouting, ClosingTheRootPortCutsTheWholePath)
{
    TestServer server;
    server.OpenPath(MmioBase);
    // Clearing the root port's command register is enough, although the bridge and the video
    // function are still open.
    server.machine.WriteConfiguration(server.RootPort(0x04), 2, 0);
    EXPECT_EQ(server.machine.ReadMemory(MmioBase, 4), 0xFFFFFFFFu);
    // Configuration cycles do not depend on the command register.
    EXPECT_EQ(server.machine.ReadConfiguration(server.Video(0x00), 4), G200Identity);
}

// An access that no device claims. The expected value is all ones, cut to the width in bytes.
struct UndecodedCase {
    AccessSpace space;
    uint64_t address;
    uint8_t width;
    uint64_t expected;
};

class MachineUndecoded : public ::testing::TestWithParam<UndecodedCase> {};

TEST_P(MachineUndecoded, ReadsAllOnes)
{
    auto const& access = GetParam();
    TestServer server;
    // The write comes first so that a machine which wrongly kept the value would return 0 in the
    // read.
    server.machine.Write(access.space, access.address, access.width, 0);
    EXPECT_EQ(server.machine.Read(access.space, access.address, access.width), access.expected);
}

// Covers the four widths in memory, three ports and two configuration addresses. The last one
// names bus 9, device 6 as in segment 0, but in segment 1, where nothing answers.
INSTANTIATE_TEST_SUITE_P(Cases, MachineUndecoded,
    ::testing::Values(UndecodedCase { AccessSpace::Memory, 0xFED00000, 1, 0xFF },
        UndecodedCase { AccessSpace::Memory, 0xFED00000, 2, 0xFFFF },
        UndecodedCase { AccessSpace::Memory, 0xFED00000, 4, 0xFFFFFFFF },
        UndecodedCase { AccessSpace::Memory, 0xFED00000, 8, 0xFFFFFFFFFFFFFFFF },
        UndecodedCase { AccessSpace::Port, 0x80, 1, 0xFF }, UndecodedCase { AccessSpace::Port, 0xCF8, 4, 0xFFFFFFFF },
        UndecodedCase { AccessSpace::Port, 0x1CE, 2, 0xFFFF },
        UndecodedCase {
            AccessSpace::PciConfiguration, PciAddress { 0, 0, 0, 0, 0 }.ToSegmentLibAddress(), 4, 0xFFFFFFFF },
        UndecodedCase {
            AccessSpace::PciConfiguration, PciAddress { 1, 9, 6, 0, 0 }.ToSegmentLibAddress(), 2, 0xFFFF }));

TEST(MachineRouting, InvalidWidthReachesNothing)
{
    TestServer server;
    server.OpenPath(MmioBase);
    // Three bytes is not a bus width. The store is dropped whole instead of being split, and
    // counts as one undecoded write.
    server.machine.WriteMemory(MmioBase, 3, 0x112233);
    EXPECT_EQ(server.models.g200->Memory().Read32(0), 0u);
    EXPECT_EQ(server.machine.UndecodedCounters().memoryWrites, 1u);
}

TEST(MachineRouting, SegmentIsPartOfEveryAddress)
{
    // Moves the whole topology to segment 2 with the root port on bus 0x40, so both numbers differ
    // from the defaults.
    TestServer server(ServerTopologyOptions { .segment = 2, .busBase = 0x40 });
    auto& machine = server.machine;
    EXPECT_EQ(machine.ReadConfiguration(server.RootPort(0), 2), 0x8086u);
    // The root port's bus and device in segment 0 must stay empty; a machine that ignored the
    // segment would answer here.
    EXPECT_EQ(machine.ReadConfiguration(PciAddress { 0, 0x40, 6, 0, 0 }.ToSegmentLibAddress(), 2), 0xFFFFu);
    EXPECT_EQ(machine.ReadConfiguration(server.DecodeControl(), 4), server.options.decodeControl);
    // The same holds for the decode control register: the address in segment 0 is unclaimed.
    EXPECT_EQ(machine.ReadConfiguration(PciAddress { 0, 255, 12, 6, 0x4C }.ToSegmentLibAddress(), 4), 0xFFFFFFFFu);

    server.OpenPath(MmioBase);
    EXPECT_EQ(machine.ReadConfiguration(server.Video(0), 4), G200Identity);
    machine.WriteMemory(MmioBase + 8, 4, 0x00FF00FF);
    EXPECT_EQ(server.models.g200->Pixel(2, 0), 0xFF00FFu);
}

TEST(MachineRouting, BusArithmeticWrapsAt256)
{
    TestServer server(ServerTopologyOptions { .busBase = 0xFE });
    server.ProgramBusNumbers();
    // The secondary bus is the base plus one, 0xFE + 1 = 0xFF, the highest number that fits in a
    // byte.
    EXPECT_EQ(server.models.rootPort.SecondaryBus(), 0xFF);
    // Bus 0xFE + 2 wraps to 0; a bridge never forwards bus 0, so the video function stays hidden.
    EXPECT_EQ(server.machine.ReadConfiguration(server.Video(0), 4), 0xFFFFFFFFu);
}

TEST(MachineDecodeControl, HoldsWhateverIsWritten)
{
    TestServer server(ServerTopologyOptions { .decodeControl = 0x12345678 });
    auto& machine = server.machine;
    EXPECT_EQ(machine.ReadConfiguration(server.DecodeControl(), 4), 0x12345678u);
    machine.WriteConfiguration(server.DecodeControl(), 4, 0x12345638);
    EXPECT_EQ(machine.ReadConfiguration(server.DecodeControl(), 4), 0x12345638u);
    EXPECT_EQ(server.models.decodeControl.Control(), 0x12345638u);
    // One byte at offset 1 replaces bits 8 to 15 only, so 0x12345638 becomes 0x1234AB38.
    machine.WriteConfiguration(server.DecodeControl() + 1, 1, 0xAB);
    EXPECT_EQ(server.models.decodeControl.Control(), 0x1234AB38u);
}

// A string of accesses (a row of pixels, a FIFO load) must end exactly as the same accesses
// one by one would: the same memory, the same counts, the same undecoded rest, the same log.
TEST(MachineStrings, PixelRunEndsAsItsStoresWould)
{
    // Twelve pixels make 48 bytes, and each has its own value so that a shifted run would be
    // noticed.
    std::vector<uint32_t> pixels(12);
    for (size_t index = 0; index < pixels.size(); ++index)
        pixels[index] = 0x00100000u + static_cast<uint32_t>(index);
    // Inside the window, then across its end at 16 MiB: the last four reach nothing.
    for (uint64_t const start : { uint64_t { 0x1000 }, uint64_t { 0xFFFFE0 } }) {
        SCOPED_TRACE(start);
        // Twin servers, new for each start: one takes the run as a string, the other as single
        // stores, and the second serves as the reference.
        TestServer strings;
        TestServer single;
        strings.OpenPath(MmioBase);
        single.OpenPath(MmioBase);
        strings.machine.WriteMemory(MmioBase, 4, 0);   // the route is known before the run
        single.machine.WriteMemory(MmioBase, 4, 0);
        strings.machine.WriteMemoryString(MmioBase + start, 4, pixels.size(), pixels.data());
        for (size_t index = 0; index < pixels.size(); ++index)
            single.machine.WriteMemory(MmioBase + start + 4 * index, 4, pixels[index]);
        for (size_t index = 0; index < pixels.size(); ++index) {
            uint64_t const at = start + 4 * index;
            // Offsets past 16 MiB are not read from video memory; the stores that went there are
            // compared through the undecoded counts instead.
            if (at + 4 <= 0x1000000) {
                EXPECT_EQ(strings.models.g200->Memory().Read32(at), single.models.g200->Memory().Read32(at));
            }
        }
        EXPECT_EQ(strings.models.g200->Counters().frameBufferStores, single.models.g200->Counters().frameBufferStores);
        EXPECT_EQ(strings.machine.UndecodedCounters().memoryWrites, single.machine.UndecodedCounters().memoryWrites);
    }

    // Traced, every store of the run is a record of its own.
    TestServer traced;
    traced.OpenPath(MmioBase);
    traced.machine.Log().Enable(true);
    traced.machine.WriteMemoryString(MmioBase, 4, pixels.size(), pixels.data());
    EXPECT_EQ(traced.machine.Log().Records().size(), pixels.size());
    // Offset 44 is pixel 11, the last of the twelve.
    EXPECT_EQ(traced.models.g200->Memory().Read32(44), pixels.back());
}

TEST(MachineStrings, FifoLoadReachesTheUartAsItsBytes)
{
    std::string const load = "sixteen bytes...";
    TestServer server;
    auto& machine = server.machine;
    // The string goes to one port over and over, unlike a memory string, whose address advances
    // with each element.
    machine.WritePortString(0x3F8, 1, load.size(), load.data());
    EXPECT_EQ(server.models.uart.Received(), load);
    EXPECT_EQ(server.models.uart.Counters().portWrites, load.size());
    machine.WritePortString(0x3F8, 1, load.size(), load.data());   // now along the route
    EXPECT_EQ(server.models.uart.Received(), load + load);
    EXPECT_EQ(server.models.uart.Counters().portWrites, 2 * load.size());

    // With the divisor latch open the same port is the divisor: nothing goes out.
    machine.WritePort(0x3FB, 1, 0x80);
    // Both bytes land in the low divisor byte, so 0x01 replaces 0x0C and the high byte stays 0. A
    // route remembered from the loads above must not send them out as text.
    machine.WritePortString(0x3F8, 1, 2, "\x0C\x01");
    EXPECT_EQ(server.models.uart.Divisor(), 0x0001u);
    EXPECT_EQ(server.models.uart.Received(), load + load);
    // Closes the latch again, so that 0x3F8 transmits once more.
    machine.WritePort(0x3FB, 1, 0x03);

    // Traced, byte by byte under the register's name; a port nobody decodes drops them all.
    machine.Log().Enable();
    machine.WritePortString(0x3F8, 1, 3, "abc");
    ASSERT_EQ(machine.Log().Records().size(), 3u);
    EXPECT_EQ(machine.Log().Records()[2].registerName, "UART THR");
    // Each byte of a dropped string is counted separately: 4, not 1.
    machine.WritePortString(0x80, 1, 4, "post");
    EXPECT_EQ(machine.UndecodedCounters().portWrites, 4u);
    EXPECT_EQ(server.models.uart.Received(), load + load + "abc");
}

// The driver's serial output through the table (where the machine takes the line status
// and the FIFO loads of a routed serial port inline) is what the machine's own accesses
// make: the bytes, the counts, the divisor behind an open latch, data ready while input
// waits, every record once the log is on, and the loads that cross a growth of the port's
// pages.
TEST(MachineHostInterface, SerialOutputThroughTheTableIsWhatTheMachineMakes)
{
    TestServer table;
    // The reference: this server gets the same accesses through the machine's own methods, while
    // the other gets them through the table.
    TestServer machine;
    auto const* host = table.machine.HostInterface();
    std::vector<uint64_t> tableReads;
    std::vector<uint64_t> machineReads;
    // Reads the line status on both sides and keeps every value, so the two histories can be
    // compared as a whole at the end.
    auto readStatus = [&] {
        tableReads.push_back(host->IoRead(host->Context, 0x3FD, 1));
        machineReads.push_back(machine.machine.ReadPort(0x3FD, 1));
    };
    // Each load follows a status read, so the two kinds of access alternate throughout the run.
    auto load = [&](std::string const& bytes) {
        readStatus();
        host->IoWriteFifo(host->Context, 0x3F8, 1, bytes.size(), bytes.data());
        machine.machine.WritePortString(0x3F8, 1, bytes.size(), bytes.data());
    };
    // Applies a step to both servers in the same way; whatever is not under comparison goes
    // through here to keep them in step.
    auto both = [&](auto const& act) {
        act(table);
        act(machine);
    };

    // No two bytes of a load alike, so that one out of place shows.
    auto bytes = [](size_t length, size_t seed) {
        std::string text;
        for (size_t index = 0; index < length; ++index)
            text.push_back(static_cast<char>(seed * 7 + index * 13 + 1));
        return text;
    };
    // Includes the empty load and the lengths on either side of 8 and 16.
    for (size_t length : { 0, 1, 3, 7, 8, 9, 15, 16, 17 })
        load(bytes(length, length));
    // Loads of every length until the pages the port holds have grown more than once.
    for (size_t sent = 0, length = 1; sent < 300 * 1024; sent += length, length = length % 16 + 1)
        load(bytes(length, sent));
    both([](TestServer& server) { server.machine.WritePort(0x3FB, 1, 0x80); });   // divisor latch
    load(std::string("\x0C", 1));
    // The literal converts to a string only up to its first zero byte, so a single 0x02 is sent.
    // It replaces the 0x0C in the low divisor byte and gives 0x0002.
    load("\x02\x00");
    both([](TestServer& server) { server.machine.WritePort(0x3FB, 1, 0x03); });
    both([](TestServer& server) { server.models.uart.QueueInput("x"); });
    readStatus();
    // Saved now, because the read of 0x3F8 below takes the waiting byte.
    auto const whileInputWaits = tableReads.back();
    both([](TestServer& server) { (void)server.machine.ReadPort(0x3F8, 1); });
    // Turned on only here, so the log holds just the last load and the status reads around it.
    both([](TestServer& server) { server.machine.Log().Enable(); });
    load("traced");
    readStatus();

    EXPECT_EQ(tableReads, machineReads);
    EXPECT_EQ(whileInputWaits & 0x01, 0x01u) << "data ready while input waits";
    // Compared inside EXPECT_TRUE, so a mismatch does not print several hundred KiB of text.
    EXPECT_TRUE(table.models.uart.Received() == machine.models.uart.Received());
    EXPECT_EQ(table.models.uart.Divisor(), 0x0002u);
    EXPECT_EQ(machine.models.uart.Divisor(), 0x0002u);
    EXPECT_EQ(table.models.uart.Counters().portReads, machine.models.uart.Counters().portReads);
    EXPECT_EQ(table.models.uart.Counters().portWrites, machine.models.uart.Counters().portWrites);
    // Joins register name and value for each record, so one comparison covers both and the order
    // as well.
    auto names = [](TestServer const& server) {
        std::vector<std::string> names;
        for (auto const& record : server.machine.Log().Records())
            names.push_back(record.registerName + "=" + std::to_string(record.value));
        return names;
    };
    EXPECT_EQ(names(table).size(), 8u);   // a line status, six bytes, a line status
    EXPECT_EQ(names(table), names(machine));
}

TEST(MachineHostInterface, CallbacksRouteIntoTheMachine)
{
    TestServer server;
    auto const* host = server.machine.HostInterface();
    ASSERT_NE(host, nullptr);

    // Through the table exactly as the host image calls it.
    uint64_t const rootPort = server.RootPort(0x18);
    // The table's functions take the context as their first argument; it has to be the one from
    // the same table, since it leads the call to its machine.
    host->PciWrite(host->Context, rootPort, 4, 0x000B0A09);
    EXPECT_EQ(host->PciRead(host->Context, rootPort, 4), 0x000B0A09u);
    host->PciWrite(host->Context, server.Bridge(0x18), 4, 0x000B0B0A);
    EXPECT_EQ(host->PciRead(host->Context, server.Video(0), 4), G200Identity);

    // Only the bus numbers were set so far; memory accesses also need the windows, the command
    // bits and BAR0.
    server.OpenPath(MmioBase);
    host->MmioWrite(host->Context, MmioBase + 4, 4, 0x00ABCDEF);
    EXPECT_EQ(host->MmioRead(host->Context, MmioBase + 4, 4), 0x00ABCDEFu);
    EXPECT_EQ(server.models.g200->Pixel(1, 0), 0xABCDEFu);

    host->IoWrite(host->Context, 0x3F8, 1, 'k');
    // Bit 5 of the line status says the transmitter can take another byte, which must hold again
    // right after the store.
    EXPECT_EQ(host->IoRead(host->Context, 0x3FD, 1) & 0x20, 0x20u);
    EXPECT_EQ(server.models.uart.Received(), "k");
    EXPECT_EQ(host->IoRead(host->Context, 0x80, 1), 0xFFu);
}

}
}
