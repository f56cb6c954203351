/*
 * Checks how the root port and the bridge below it pass configuration, memory and port accesses on
 * towards the video function. The forwarding cases program the root port alone and ask its model
 * directly, while the other tests send whole accesses through the machine and look at what comes
 * back. They cover routing by bus number, the master-abort status bit and the Link Disable bit.
 * Whatever lies below the root port can be reached only once the bus numbers are programmed, so
 * those tests start with ProgramBusNumbers or OpenPath.
 */
#include "MachineTestServer.h"

#include <gtest/gtest.h>

namespace Emulator::Testing {
namespace {

// Register values that decide what the bridge forwards. The defaults turn decoding on but leave
// every window closed, so a case names only what it changes.
struct BridgeSetup {
    // Bit 0 lets the bridge forward port accesses, bit 1 memory accesses.
    uint16_t command { 0x0003 };
    uint16_t bridgeControl { 0 };
    // Low byte is the base, high byte the limit, and the upper four bits of each are address bits
    // 15 to 12. The default gives base 0xF000 and limit 0x0FFF; a base above the limit means a
    // closed window.
    uint16_t ioBaseLimit { 0x00F0 };
    // Low half is the base, high half the limit, and the upper twelve bits of each are address
    // bits 31 to 20. The default gives base 0xFFF00000 and limit 0x000FFFFF, which is closed.
    uint32_t memoryBaseLimit { 0x0000FFF0 };
    // Encoded like memoryBaseLimit, and closed by default in the same way.
    uint32_t prefetchableBaseLimit { 0x0000FFF0 };
    // Not a register: it is handed to the model through SetForwardsDispiPorts.
    bool dispiFlag { false };
};

// One address put to the root port under a given setup, and whether the port should pass it down.
struct ForwardCase {
    char const* name;
    BridgeSetup setup;
    AccessSpace space;
    uint64_t address;
    bool forwards;
};

// The case's name in test output, instead of the struct's bytes.
void PrintTo(ForwardCase const& value, std::ostream* os)
{
    *os << value.name;
}

class MachineBridgeForwarding : public ::testing::TestWithParam<ForwardCase> {};

// Writes every register of the setup, defaults included, so the result does not depend on what the
// topology left in the bridge. Forwards is asked directly, so no device below has to answer.
TEST_P(MachineBridgeForwarding, DecodesWindowsAndLegacyRanges)
{
    auto const& test = GetParam();
    TestServer server;
    auto& machine = server.machine;
    machine.WriteConfiguration(server.RootPort(0x04), 2, test.setup.command);
    machine.WriteConfiguration(server.RootPort(0x3E), 2, test.setup.bridgeControl);
    machine.WriteConfiguration(server.RootPort(0x1C), 2, test.setup.ioBaseLimit);
    machine.WriteConfiguration(server.RootPort(0x20), 4, test.setup.memoryBaseLimit);
    machine.WriteConfiguration(server.RootPort(0x24), 4, test.setup.prefetchableBaseLimit);
    server.models.rootPort.SetForwardsDispiPorts(test.setup.dispiFlag);
    EXPECT_EQ(server.models.rootPort.Forwards(test.space, test.address), test.forwards);
}

// VGA Enable, bit 3 of the bridge control register.
constexpr uint16_t Vga = 0x0008;
// VGA Enable plus 16-bit decoding (bit 4). With bit 3 alone only the low ten address bits count,
// so 0x7C0 matches as 0x3C0; with bit 4 it no longer does.
constexpr uint16_t Vga16 = 0x0018;
// ISA Enable, bit 2. Inside the I/O window it holds back the upper 768 bytes of each KiB: 0x20FF
// passes, 0x2100 does not.
constexpr uint16_t Isa = 0x0004;
constexpr BridgeSetup Reset {};
constexpr BridgeSetup VgaOn { .bridgeControl = Vga };
// Command bit 0 alone: ports are forwarded but memory is not, whatever VGA Enable says.
constexpr BridgeSetup VgaOnMemoryOff { .command = 0x0001, .bridgeControl = Vga };
constexpr BridgeSetup VgaOnIoOff { .command = 0x0002, .bridgeControl = Vga };
constexpr BridgeSetup Vga16On { .bridgeControl = Vga16 };
constexpr BridgeSetup VgaAndDispi { .bridgeControl = Vga, .dispiFlag = true };
constexpr BridgeSetup DispiWithoutVga { .dispiFlag = true };
// Base 0xC900 and limit 0xC9F0, which is 0xC9000000 to 0xC9FFFFFF.
constexpr BridgeSetup Window { .memoryBaseLimit = 0xC9F0C900 };
// The limit covers its whole last MiB, so equal fields still open 0xC9000000 to 0xC90FFFFF.
constexpr BridgeSetup OneMiBWindow { .memoryBaseLimit = 0xC900C900 };
constexpr BridgeSetup PrefetchableWindow { .prefetchableBaseLimit = 0xD0F0D000 };
// Base byte 0x20 and limit byte 0x30, which is ports 0x2000 to 0x3FFF.
constexpr BridgeSetup IoWindow { .ioBaseLimit = 0x3020 };
constexpr BridgeSetup IoWindowIsa { .bridgeControl = Isa, .ioBaseLimit = 0x3020 };
// All zeros is an open window, ports 0x0000 to 0x0FFF. It carries 0x1CE with neither VGA Enable
// nor the flag.
constexpr BridgeSetup IoFromZero { .ioBaseLimit = 0x0000 };

// Range edges are tried from both sides, for instance 0xBFFFF passes and 0xC0000 does not. The
// names end up in the test names, so they must be unique and made of letters and digits. The last
// case asks for port 0xF000, the base of the closed window, which must stay closed because its
// limit lies below.
INSTANTIATE_TEST_SUITE_P(Cases, MachineBridgeForwarding,
    ::testing::Values(ForwardCase { "ResetForwardsNoMemory", Reset, AccessSpace::Memory, 0xA0000, false },
        ForwardCase { "ResetForwardsNoPort", Reset, AccessSpace::Port, 0x3C0, false },
        ForwardCase { "VgaMemoryStart", VgaOn, AccessSpace::Memory, 0xA0000, true },
        ForwardCase { "VgaMemoryEnd", VgaOn, AccessSpace::Memory, 0xBFFFF, true },
        ForwardCase { "BelowVgaMemory", VgaOn, AccessSpace::Memory, 0x9FFFF, false },
        ForwardCase { "AboveVgaMemory", VgaOn, AccessSpace::Memory, 0xC0000, false },
        ForwardCase { "VgaMemoryNeedsMemoryBit", VgaOnMemoryOff, AccessSpace::Memory, 0xA0000, false },
        ForwardCase { "MonoPortsStart", VgaOn, AccessSpace::Port, 0x3B0, true },
        ForwardCase { "MonoPortsEnd", VgaOn, AccessSpace::Port, 0x3BB, true },
        ForwardCase { "ParallelPortIsNotVga", VgaOn, AccessSpace::Port, 0x3BC, false },
        ForwardCase { "ColourPortsStart", VgaOn, AccessSpace::Port, 0x3C0, true },
        ForwardCase { "ColourPortsEnd", VgaOn, AccessSpace::Port, 0x3DF, true },
        ForwardCase { "AfterColourPorts", VgaOn, AccessSpace::Port, 0x3E0, false },
        ForwardCase { "VgaPortsNeedIoBit", VgaOnIoOff, AccessSpace::Port, 0x3C0, false },
        ForwardCase { "TenBitAlias", VgaOn, AccessSpace::Port, 0x7C0, true },
        ForwardCase { "NoAliasWith16BitDecode", Vga16On, AccessSpace::Port, 0x7C0, false },
        ForwardCase { "VgaWith16BitDecode", Vga16On, AccessSpace::Port, 0x3D4, true },
        ForwardCase { "DispiNeedsTheFlag", VgaOn, AccessSpace::Port, 0x1CE, false },
        ForwardCase { "DispiIndexWithFlag", VgaAndDispi, AccessSpace::Port, 0x1CE, true },
        ForwardCase { "DispiDataWithFlag", VgaAndDispi, AccessSpace::Port, 0x1CF, true },
        ForwardCase { "NotPastDispiData", VgaAndDispi, AccessSpace::Port, 0x1D0, false },
        ForwardCase { "DispiFlagNeedsVga", DispiWithoutVga, AccessSpace::Port, 0x1CE, false },
        ForwardCase { "WindowStart", Window, AccessSpace::Memory, 0xC9000000, true },
        ForwardCase { "WindowEnd", Window, AccessSpace::Memory, 0xC9FFFFFF, true },
        ForwardCase { "BelowWindow", Window, AccessSpace::Memory, 0xC8FFFFFF, false },
        ForwardCase { "AboveWindow", Window, AccessSpace::Memory, 0xCA000000, false },
        ForwardCase { "WindowIsNotVga", Window, AccessSpace::Memory, 0xA0000, false },
        ForwardCase { "EqualBaseAndLimitIsOneMiB", OneMiBWindow, AccessSpace::Memory, 0xC90FFFFF, true },
        ForwardCase { "EqualBaseAndLimitEnds", OneMiBWindow, AccessSpace::Memory, 0xC9100000, false },
        ForwardCase { "PrefetchableWindow", PrefetchableWindow, AccessSpace::Memory, 0xD0F00000, true },
        ForwardCase { "AbovePrefetchableWindow", PrefetchableWindow, AccessSpace::Memory, 0xD1000000, false },
        ForwardCase { "IoWindowStart", IoWindow, AccessSpace::Port, 0x2000, true },
        ForwardCase { "IoWindowEnd", IoWindow, AccessSpace::Port, 0x3FFF, true },
        ForwardCase { "AboveIoWindow", IoWindow, AccessSpace::Port, 0x4000, false },
        ForwardCase { "IsaKeepsTheUpperPartOfEachKiB", IoWindowIsa, AccessSpace::Port, 0x2100, false },
        ForwardCase { "IsaPassesTheLowQuarter", IoWindowIsa, AccessSpace::Port, 0x20FF, true },
        ForwardCase { "IoWindowFromZero", IoFromZero, AccessSpace::Port, 0x1CE, true },
        ForwardCase { "DriverClosesIoWindow", Reset, AccessSpace::Port, 0xF000, false }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(MachineBridge, ConfigurationForwardingFollowsSubordinate)
{
    TestServer server;
    auto& machine = server.machine;
    // The root port claims buses 10..11 but the bridge below only bus 11 as its secondary.
    server.ProgramBusNumbers();
    EXPECT_TRUE(server.models.rootPort.ForwardsBus(10));
    EXPECT_TRUE(server.models.rootPort.ForwardsBus(11));
    EXPECT_FALSE(server.models.rootPort.ForwardsBus(12));

    // Narrowing the root port's subordinate to its secondary cuts off bus 11.
    machine.WriteConfiguration(server.RootPort(0x1A), 1, 10);
    // The video function is on bus 11, now above the root port's subordinate number. The bridge
    // itself sits on bus 10 and still answers.
    EXPECT_EQ(machine.ReadConfiguration(server.Video(0), 4), 0xFFFFFFFFu);
    EXPECT_NE(machine.ReadConfiguration(server.Bridge(0), 4), 0xFFFFFFFFu);
}

TEST(MachineBridge, ReadsOfTheBridgeItselfNeedNoDecodeBits)
{
    TestServer server;
    server.ProgramBusNumbers();
    // Primary 0x0A, secondary 0x0B, subordinate 0x0B. Only bus numbers have been programmed, which
    // is enough because configuration requests are routed by bus and not by the command register's
    // decode bits.
    EXPECT_EQ(server.machine.ReadConfiguration(server.Bridge(0x18), 4), 0x000B0B0Au);
    // Header type 1 marks a PCI-to-PCI bridge.
    EXPECT_EQ(server.machine.ReadConfiguration(server.Bridge(0x0E), 1), 0x01u);
}

}
}

namespace Emulator::Testing {
namespace {

TEST(MachineBridge, UnclaimedForwardSetsReceivedMasterAbortUntilWrittenOne)
{
    // With no video function, whatever the lower bridge forwards finds nobody to claim it.
    TestServer server(ServerTopologyOptions { .videoPresent = false });
    auto& machine = server.machine;
    server.OpenPath(0xC9000000);
    // The secondary status register, whose bit 13 (0x2000) is Received Master Abort.
    uint64_t const secondaryStatus = server.Bridge(0x1E);
    // The opening's writes to the missing video function already aborted.
    EXPECT_EQ(machine.ReadConfiguration(secondaryStatus, 2), 0x2000u);
    // Clears what the set-up left behind, so that the next abort can be put down to the read that
    // follows.
    machine.WriteConfiguration(secondaryStatus, 2, 0xFFFF);
    ASSERT_EQ(machine.ReadConfiguration(secondaryStatus, 2), 0u);

    EXPECT_EQ(machine.ReadMemory(0xC9000000, 4), 0xFFFFFFFFu);
    EXPECT_EQ(machine.ReadConfiguration(secondaryStatus, 2), 0x2000u);
    // Writing 0 leaves it, writing 1 clears it.
    machine.WriteConfiguration(secondaryStatus, 2, 0x0000);
    EXPECT_EQ(machine.ReadConfiguration(secondaryStatus, 2), 0x2000u);
    machine.WriteConfiguration(secondaryStatus, 2, 0x2000);
    EXPECT_EQ(machine.ReadConfiguration(secondaryStatus, 2), 0u);

    // A configuration read of the empty slot aborts the same way.
    EXPECT_EQ(machine.ReadConfiguration(server.Video(0), 4), 0xFFFFFFFFu);
    EXPECT_EQ(machine.ReadConfiguration(secondaryStatus, 2), 0x2000u);
    // The abort travels up: the root port's forwarded requests failed as well.
    EXPECT_EQ(machine.ReadConfiguration(server.RootPort(0x1E), 2), 0x2000u);
    machine.WriteConfiguration(server.RootPort(0x1E), 2, 0x2000);
    // The bridge claims this read itself, so the root port's bit, cleared just before, has to stay
    // clear. The low half of the value is the vendor ID.
    EXPECT_EQ(machine.ReadConfiguration(server.Bridge(0), 4) & 0xFFFF, 0x1F0Eu);
    EXPECT_EQ(machine.ReadConfiguration(server.RootPort(0x1E), 2), 0u) << "a claimed request sets nothing";
}

}
}

namespace Emulator::Testing {
namespace {

// Link Disable on either bridge of an open path cuts everything below it off: the video
// function's configuration space, its frame buffer and the legacy VGA ranges. Clearing
// the bit brings it all back.
struct LinkCase {
    char const* name;
    bool rootPortDisabled;
    bool bridgeDisabled;
};

// The case's name in test output, instead of the struct's bytes.
void PrintTo(LinkCase const& value, std::ostream* os)
{
    *os << value.name;
}

class MachineBridgeLink : public ::testing::TestWithParam<LinkCase> {};

TEST_P(MachineBridgeLink, DisabledCutsOffTheSecondarySide)
{
    auto const& test = GetParam();
    TestServer server;
    auto& machine = server.machine;
    server.OpenPath(0xC9000000);
    // Shows that the path works before it is cut. Without this, the all-ones reads below could
    // come from a path that was never open.
    ASSERT_EQ(machine.ReadConfiguration(server.Video(0), 4) & 0xFFFF, 0x102Bu);
    machine.WriteMemory(0xC9000000, 4, 0x11223344);
    ASSERT_EQ(machine.ReadMemory(0xC9000000, 4), 0x11223344u);

    // Bit 4 of the link control, with other bits of the register set around it; the
    // bridge first, since it is out of reach once the root port's link is down.
    uint16_t const disabled = 0x0053;
    if (test.bridgeDisabled)
        machine.WriteConfiguration(server.Bridge(0x90), 2, disabled);
    if (test.rootPortDisabled)
        machine.WriteConfiguration(server.RootPort(0x50), 2, disabled);
    EXPECT_TRUE(server.models.rootPort.LinkDisabled() == test.rootPortDisabled);
    EXPECT_TRUE(server.models.bmcBridge.LinkDisabled() == test.bridgeDisabled);
    EXPECT_EQ(machine.ReadConfiguration(server.Video(0), 4), 0xFFFFFFFFu);
    EXPECT_EQ(machine.ReadMemory(0xC9000000, 4), 0xFFFFFFFFu);
    // Differs from the value stored earlier, so the last read can tell a lost write from one that
    // got through.
    machine.WriteMemory(0xC9000000, 4, 0x55667788);
    // The bridges' own registers still answer, as far as the links above them are up.
    EXPECT_EQ(machine.ReadConfiguration(server.RootPort(0x50), 2), test.rootPortDisabled ? disabled : 0u);
    // The bridge is behind the root port's link, so with that link down even its own registers
    // read as all ones. In the case with both links down its register holds 0x0053 but cannot be
    // read.
    EXPECT_EQ(machine.ReadConfiguration(server.Bridge(0x90), 2),
        test.rootPortDisabled ? 0xFFFFu : (test.bridgeDisabled ? disabled : 0u));

    // Clears bit 4 only, leaving 0x0043. The root port goes first because the write to the bridge
    // cannot arrive until the link above it is up.
    machine.WriteConfiguration(server.RootPort(0x50), 2, disabled & ~0x10);
    machine.WriteConfiguration(server.Bridge(0x90), 2, disabled & ~0x10);
    EXPECT_EQ(machine.ReadConfiguration(server.Video(0), 4) & 0xFFFF, 0x102Bu);
    EXPECT_EQ(machine.ReadMemory(0xC9000000, 4), 0x11223344u) << "the write while the link was down was lost";
}

INSTANTIATE_TEST_SUITE_P(Cases, MachineBridgeLink,
    ::testing::Values(
        LinkCase { "RootPort", true, false }, LinkCase { "BmcBridge", false, true }, LinkCase { "Both", true, true }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(MachineBridge, TheTopologyLeavesTheLinksAsItsOptionsSay)
{
    TestServer enabled;
    EXPECT_FALSE(enabled.models.rootPort.LinkDisabled());
    EXPECT_FALSE(enabled.models.bmcBridge.LinkDisabled());
    TestServer disabled(ServerTopologyOptions { .linkControl = 0x0010 });
    EXPECT_TRUE(disabled.models.rootPort.LinkDisabled());
    EXPECT_TRUE(disabled.models.bmcBridge.LinkDisabled());
    // Peeks at the models because the lower bridge cannot be read through the machine while the
    // root port's link is down.
    EXPECT_EQ(disabled.models.rootPort.PeekConfiguration(0x50, 2), 0x0010u);
    EXPECT_EQ(disabled.models.bmcBridge.PeekConfiguration(0x90, 2), 0x0010u);
    disabled.OpenPath(0xC9000000);
    EXPECT_EQ(disabled.machine.ReadConfiguration(disabled.Video(0), 4), 0xFFFFFFFFu)
        << "opened without enabling the links";
}

}
}
