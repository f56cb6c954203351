/*
 * Checks the banked display adapter behind the two bridges, through its index and data ports, the
 * 64 KiB window at 0xA0000 and its memory BARs. OpenBankedServer opens the path and resets the
 * adapter; the tests then make accesses through the machine and compare them with the model's own
 * state. An access arrives only if the root port, the lower bridge and the adapter's command
 * register all let it through, and several tests take away one of these at a time. Later tests
 * cover the register rules: bank, enable, version, capabilities and screen offsets.
 */
#include "MachineTestServer.h"

#include <gtest/gtest.h>

#include <vector>

namespace Emulator::Testing {
namespace {

constexpr uint16_t IndexPort = 0x1CE;
constexpr uint16_t DataPort = 0x1CF;
// Start of the legacy VGA memory range, where the adapter shows one 64 KiB bank of its video
// memory at a time.
constexpr uint64_t Window = 0xA0000;

// The banked back end's opening: the bridges with VGA Enable and decoding on, the adapter
// with I/O and memory decoding on.
struct OpenBankedServer : TestServer {
    OpenBankedServer()
        : TestServer(ServerTopologyOptions { .video = VideoFunctionKind::Banked })
    {
        // Comes first because the bridges must forward configuration requests before the writes to
        // the video function can reach it.
        OpenPath(0xC9000000);
        machine.WriteConfiguration(Video(0x10), 4, 0x90000000);
        machine.WriteConfiguration(Video(0x14), 4, 0xFFFFFFFF);
        machine.WriteConfiguration(Video(0x18), 4, 0xFFFFFFFF);
        // I/O and memory decoding on. Tests that need one of them off rewrite this register.
        machine.WriteConfiguration(Video(0x04), 4, 0x00000003);
        models.dispi->Reset();   // register rules are checked from power-on
    }

    // Both ports are 16 bits wide.
    void Dispi(uint16_t index, uint16_t value)
    {
        // The data port acts on the register selected last, so the index has to go first. The
        // selection stays until the next index write.
        machine.WritePort(IndexPort, 2, index);
        machine.WritePort(DataPort, 2, value);
    }

    // Leaves the index selected, as a write does. When the ports cannot be reached the result is
    // 0xFFFF, which the tests use as the sign of a closed path.
    [[nodiscard]] uint16_t ReadDispi(uint16_t index)
    {
        machine.WritePort(IndexPort, 2, index);
        return static_cast<uint16_t>(machine.ReadPort(DataPort, 2));
    }

    // Goes straight to the model, past the bridges and the decoding, to show what really arrived.
    DispiAdapter& adapter() { return *models.dispi; }
};

TEST(MachineDispi, IdentifiesItselfThroughTheBridges)
{
    OpenBankedServer server;
    EXPECT_EQ(server.ReadDispi(DispiAdapter::Id), 0xB0C5);
    // Counted in units of 64 KiB: 256 of them make 16 MiB.
    EXPECT_EQ(server.ReadDispi(DispiAdapter::VideoMemory64K), 256);
}

// The Vga fields become bit 3 of each bridge's control register, and the Flag fields go to
// SetForwardsDispiPorts. The adapter is reached only when all four are true.
struct PortPathCase {
    char const* name;
    bool rootPortVga;
    bool bridgeVga;
    bool rootPortFlag;
    bool bridgeFlag;
    bool reaches;
};

// The case's name in test output, instead of the struct's bytes.
void PrintTo(PortPathCase const& value, std::ostream* os)
{
    *os << value.name;
}

class MachineDispiPorts : public ::testing::TestWithParam<PortPathCase> {};

TEST_P(MachineDispiPorts, ReachTheAdapterOnlyWithVgaEnableAndThePlatformFlag)
{
    auto const& path = GetParam();
    OpenBankedServer server;
    server.models.rootPort.SetForwardsDispiPorts(path.rootPortFlag);
    server.models.bmcBridge.SetForwardsDispiPorts(path.bridgeFlag);
    server.machine.WriteConfiguration(server.RootPort(0x3E), 2, path.rootPortVga ? 0x0008 : 0);
    server.machine.WriteConfiguration(server.Bridge(0x3E), 2, path.bridgeVga ? 0x0008 : 0);

    server.Dispi(DispiAdapter::XResolution, 800);
    // Looks at the model first: a blocked write leaves the register at 0, whatever the read path
    // does.
    EXPECT_EQ(server.adapter().DispiRegister(DispiAdapter::XResolution), path.reaches ? 800 : 0);
    EXPECT_EQ(server.ReadDispi(DispiAdapter::Id), path.reaches ? 0xB0C5 : 0xFFFF);
}

// One open path, then each of the four conditions removed alone.
INSTANTIATE_TEST_SUITE_P(Cases, MachineDispiPorts,
    ::testing::Values(PortPathCase { "Open", true, true, true, true, true },
        PortPathCase { "NoFlagOnRootPort", true, true, false, true, false },
        PortPathCase { "NoFlagOnBridge", true, true, true, false, false },
        PortPathCase { "NoVgaOnRootPort", false, true, true, true, false },
        PortPathCase { "NoVgaOnBridge", true, false, true, true, false }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(MachineDispi, PortsNeedTheAdaptersIoDecoding)
{
    OpenBankedServer server;
    // Keeps memory decoding and drops I/O decoding, with both bridges still open.
    server.machine.WriteConfiguration(server.Video(0x04), 2, 0x0002);
    EXPECT_EQ(server.ReadDispi(DispiAdapter::Id), 0xFFFF);
}

TEST(MachineDispi, WindowNeedsVgaEnableOnBothBridges)
{
    // Tries all four combinations, each on a fresh server so that a store from one cannot show up
    // in the next.
    for (uint16_t const rootPortControl : { 0x0000, 0x0008 }) {
        for (uint16_t const bridgeControl : { 0x0000, 0x0008 }) {
            OpenBankedServer server;
            server.machine.WriteConfiguration(server.RootPort(0x3E), 2, rootPortControl);
            server.machine.WriteConfiguration(server.Bridge(0x3E), 2, bridgeControl);
            server.machine.WriteMemory(Window + 0x40, 4, 0x00C0FFEE);
            bool const reaches = rootPortControl && bridgeControl;
            EXPECT_EQ(server.adapter().Memory().Read32(0x40), reaches ? 0x00C0FFEEu : 0u)
                << "root port " << rootPortControl << " bridge " << bridgeControl;
            EXPECT_EQ(server.machine.ReadMemory(Window + 0x40, 4), reaches ? 0x00C0FFEEu : 0xFFFFFFFFu);
        }
    }
}

TEST(MachineDispi, WindowNeedsTheAdaptersMemoryDecoding)
{
    OpenBankedServer server;
    // Keeps I/O decoding and drops memory decoding, so the store must not arrive.
    server.machine.WriteConfiguration(server.Video(0x04), 2, 0x0001);
    server.machine.WriteMemory(Window, 4, 0x00FFFFFF);
    EXPECT_EQ(server.adapter().Memory().Read32(0), 0u);
}

TEST(MachineDispi, WindowEndsAt64KiB)
{
    OpenBankedServer server;
    // The last 32-bit word inside the window.
    server.machine.WriteMemory(Window + 0xFFFC, 4, 0x00010203);
    EXPECT_EQ(server.adapter().Memory().Read32(0xFFFC), 0x00010203u);
    // Address 0xB0000 is still in the range that the bridges forward for VGA, so here it is the
    // adapter that does not claim it.
    server.machine.WriteMemory(Window + 0x10000, 4, 0x00040506);
    EXPECT_EQ(server.adapter().Memory().Read32(0x10000), 0u);
    EXPECT_EQ(server.machine.ReadMemory(Window + 0x10000, 4), 0xFFFFFFFFu);
}

TEST(MachineDispi, BanksPlaceRowsSixteenToA64KiBBank)
{
    OpenBankedServer server;
    // The mode is set before any pixel is stored, because turning the display on with 0x01 clears
    // video memory.
    server.Dispi(DispiAdapter::Enable, 0x00);
    server.Dispi(DispiAdapter::XResolution, 1024);
    server.Dispi(DispiAdapter::YResolution, 768);
    server.Dispi(DispiAdapter::BitsPerPixel, 32);
    server.Dispi(DispiAdapter::Enable, 0x01);

    // One pixel per row at x = row mod 1024, written as the banked back end would.
    for (uint32_t const y : { 0u, 15u, 16u, 17u, 31u, 32u, 400u, 767u }) {
        // A row takes 1024 * 4 = 4096 bytes, so sixteen rows fill a bank. Row 17 has x = 119 and
        // byte offset 70108, which is bank 1 at window offset 4572.
        uint32_t const x = (y * 7) % 1024;
        server.Dispi(DispiAdapter::Bank, static_cast<uint16_t>(y / 16));
        server.machine.WriteMemory(Window + ((y * 1024 + x) * 4) % 0x10000, 4, 0x00100000 | y);
    }
    // Reads back only after every row is stored, so a row that landed in the wrong bank and
    // overwrote another is noticed.
    for (uint32_t const y : { 0u, 15u, 16u, 17u, 31u, 32u, 400u, 767u }) {
        uint32_t const x = (y * 7) % 1024;
        EXPECT_EQ(server.adapter().Pixel(x, y), 0x00100000u | y) << "row " << y;
    }
    EXPECT_EQ(server.adapter().ScreenWidth(), 1024u);
    EXPECT_EQ(server.adapter().ScreenHeight(), 768u);
    // The last row written is 767, and 767 / 16 = 47.
    EXPECT_EQ(server.adapter().DispiRegister(DispiAdapter::Bank), 47);
}

// How the ports answer each width, as measured on QEMU's adapter: only 16-bit accesses
// reach the index and the registers; 8- and 32-bit ones read all ones and change nothing.
struct PortWidthCase {
    char const* name;
    uint16_t port;
    uint8_t width;
    uint64_t read;         // what a read of that port and width returns
    uint16_t indexAfter;   // after a write of 0 (index port) or 7 (data port) of that width
    uint16_t bankAfter;
};

void PrintTo(PortWidthCase const& value, std::ostream* os)
{
    *os << value.name;
}

class MachineDispiPortWidths : public ::testing::TestWithParam<PortWidthCase> {};

TEST_P(MachineDispiPortWidths, OnlySixteenBitAccessesReachTheRegisters)
{
    auto const& c = GetParam();
    OpenBankedServer server;
    server.Dispi(DispiAdapter::Bank, 3);   // leaves the bank selected
    // A 16-bit read of the index port returns the selected index, and one of the data port returns
    // the bank, 3. Other widths give all ones in their own width.
    EXPECT_EQ(server.machine.ReadPort(c.port, c.width), c.read);
    // Both values differ from the current state (0 selects Id, 7 is another bank), so an access
    // that got through would show.
    server.machine.WritePort(c.port, c.width, c.port == IndexPort ? 0 : 7);
    EXPECT_EQ(server.adapter().SelectedIndex(), c.indexAfter);
    EXPECT_EQ(server.adapter().DispiRegister(DispiAdapter::Bank), c.bankAfter);
}

// Only the 16-bit cases change state: Index16 moves the selection to Id and Data16 sets the bank
// to 7.
INSTANTIATE_TEST_SUITE_P(Cases, MachineDispiPortWidths,
    ::testing::Values(PortWidthCase { "Index8", IndexPort, 1, 0xFF, DispiAdapter::Bank, 3 },
        PortWidthCase { "Index16", IndexPort, 2, DispiAdapter::Bank, DispiAdapter::Id, 3 },
        PortWidthCase { "Index32", IndexPort, 4, 0xFFFFFFFF, DispiAdapter::Bank, 3 },
        PortWidthCase { "Data8", DataPort, 1, 0xFF, DispiAdapter::Bank, 3 },
        PortWidthCase { "Data16", DataPort, 2, 3, DispiAdapter::Bank, 7 },
        PortWidthCase { "Data32", DataPort, 4, 0xFFFFFFFF, DispiAdapter::Bank, 3 }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(MachineDispi, BankKeepsTheBitsThatAddressVideoMemory)
{
    OpenBankedServer server;
    server.Dispi(DispiAdapter::Bank, 0x1FF);
    // There are 256 banks, so only the low eight bits are kept: 0x1FF becomes 0xFF.
    EXPECT_EQ(server.ReadDispi(DispiAdapter::Bank), 0xFF);
    server.machine.WriteMemory(Window + 8, 4, 0x00123456);
    // Bank 255 starts at 0xFF0000, so window offset 8 lands at 0xFF0008.
    EXPECT_EQ(server.adapter().Memory().Read32(255 * 0x10000 + 8), 0x00123456u);
}

// One write to the enable register, and the bank expected after it.
struct EnableStep {
    uint16_t enable;
    uint16_t bankAfter;
};

struct EnableRuleCase {
    char const* name;
    // Run in order on one server, so each step starts from the on or off state the previous one
    // left.
    std::vector<EnableStep> steps;
};

// The case's name in test output, instead of the struct's bytes.
void PrintTo(EnableRuleCase const& value, std::ostream* os)
{
    *os << value.name;
}

class MachineDispiEnableRule : public ::testing::TestWithParam<EnableRuleCase> {};

// Before each enable write the bank is set to 7; only an off-to-on transition keeps it.
TEST_P(MachineDispiEnableRule, EnableWritesResetTheBankUnlessTheyTurnTheDisplayOn)
{
    OpenBankedServer server;
    for (auto const& step : GetParam().steps) {
        server.Dispi(DispiAdapter::Bank, 7);
        server.Dispi(DispiAdapter::Enable, step.enable);
        EXPECT_EQ(server.adapter().DispiRegister(DispiAdapter::Bank), step.bankAfter) << "enable " << step.enable;
    }
}

// Bit 0 alone decides on or off here. In the last case 0x41 and 0xC1 both count as turning on, and
// the bank survives each of them.
INSTANTIATE_TEST_SUITE_P(Cases, MachineDispiEnableRule,
    ::testing::Values(EnableRuleCase { "OffToOnKeeps", { { 0x01, 7 } } },
        EnableRuleCase { "OnToOnResets", { { 0x01, 7 }, { 0x01, 0 } } },
        EnableRuleCase { "OnToOffResets", { { 0x01, 7 }, { 0x00, 0 } } },
        EnableRuleCase { "OffToOffResets", { { 0x00, 0 }, { 0x00, 0 } } },
        EnableRuleCase { "OffOnOffOn", { { 0x41, 7 }, { 0x00, 0 }, { 0xC1, 7 } } }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(MachineDispi, TurningOnClearsVideoMemoryUnlessAskedNotTo)
{
    OpenBankedServer server;
    server.Dispi(DispiAdapter::XResolution, 1024);
    server.Dispi(DispiAdapter::YResolution, 768);
    server.Dispi(DispiAdapter::BitsPerPixel, 32);
    // Stored while the display is still off; the window works without it.
    server.machine.WriteMemory(Window, 4, 0x00ABCDEF);
    // Bit 0 turns the display on, and bit 7 asks for video memory to be kept.
    server.Dispi(DispiAdapter::Enable, 0x81);
    EXPECT_EQ(server.adapter().Pixel(0, 0), 0xABCDEFu);
    // The display has to go off first, because the clearing belongs to the change from off to on.
    server.Dispi(DispiAdapter::Enable, 0x00);
    server.Dispi(DispiAdapter::Enable, 0x01);
    EXPECT_EQ(server.adapter().Pixel(0, 0), 0u);
}

TEST(MachineDispi, UnprogrammedScreenIs1024By768FromOffsetZero)
{
    // A plain TestServer with no path opened: the test works on the model alone.
    TestServer server(ServerTopologyOptions { .video = VideoFunctionKind::Banked });
    auto& dispi = *server.models.dispi;
    // With 1024 pixels of four bytes to a row, offset 4096 + 8 is row 1, column 2.
    dispi.Memory().Write(4096 + 8, 4, 0xFF112233);
    auto const screen = dispi.Pixels();
    EXPECT_EQ(screen.width, 1024u);
    EXPECT_EQ(screen.height, 768u);
    EXPECT_EQ(screen.At(2, 1), 0x112233u) << "the top byte is not part of the colour";
}

TEST(MachineDispi, BridgeIoWindowAlsoCarriesThePorts)
{
    OpenBankedServer server;
    // Closes the special route for these ports on the lower bridge only; the root port still
    // passes them down.
    server.models.bmcBridge.SetForwardsDispiPorts(false);
    EXPECT_EQ(server.ReadDispi(DispiAdapter::Id), 0xFFFF);
    server.machine.WriteConfiguration(server.Bridge(0x1C), 2, 0x0000);   // I/O window 0x0000-0x0FFF
    EXPECT_EQ(server.ReadDispi(DispiAdapter::Id), 0xB0C5);
}

TEST(MachineDispi, LinearFrameBufferAtBar0)
{
    OpenBankedServer server;
    server.models.dispi->LoadSplashMode();
    // Moves BAR 0 from the constructor's 0x90000000 to the address OpenPath was given. Stores
    // there are linear and need no bank.
    server.machine.WriteConfiguration(server.Video(0x10), 4, 0xC9000000);
    // An offset of 4096 bytes is one full row of 1024 pixels, hence pixel (0, 1).
    server.machine.WriteMemory(0xC9000000 + 4096, 4, 0x00445566);
    EXPECT_EQ(server.adapter().Pixel(0, 1), 0x445566u);
}

}
}

namespace Emulator::Testing {
namespace {

TEST(MachineDispiRegisters, CapabilityQueryReportsTheMaximum)
{
    OpenBankedServer server;
    server.Dispi(DispiAdapter::XResolution, 1024);
    // While this bit is set, reads report the adapter's limits. The programmed width is only
    // hidden, and 1024 comes back once the bit is cleared.
    server.Dispi(DispiAdapter::Enable, DispiAdapter::GetCapabilities);
    EXPECT_EQ(server.ReadDispi(DispiAdapter::XResolution), 2560);
    EXPECT_EQ(server.ReadDispi(DispiAdapter::BitsPerPixel), 32);
    server.Dispi(DispiAdapter::Enable, 0);
    EXPECT_EQ(server.ReadDispi(DispiAdapter::XResolution), 1024);
}

TEST(MachineDispiRegisters, OnlyKnownInterfaceVersionsStick)
{
    OpenBankedServer server;
    // A known version replaces the reported one. The unknown 0xB0C9 below is ignored, so 0xB0C2
    // stays.
    server.Dispi(DispiAdapter::Id, 0xB0C2);
    EXPECT_EQ(server.ReadDispi(DispiAdapter::Id), 0xB0C2);
    server.Dispi(DispiAdapter::Id, 0xB0C9);
    EXPECT_EQ(server.ReadDispi(DispiAdapter::Id), 0xB0C2);
}

TEST(MachineDispiRegisters, RegisterBlockAtBar2MirrorsThePorts)
{
    OpenBankedServer server;
    uint32_t const block = 0xC9800000;
    server.machine.WriteConfiguration(server.Video(0x18), 4, block);
    // The registers start at offset 0x500 and take two bytes each, so the bank, index 5, is at
    // 0x50A.
    EXPECT_EQ(server.machine.ReadMemory(block + 0x500 + 2 * DispiAdapter::Id, 2), 0xB0C5u);
    server.machine.WriteMemory(block + 0x500 + 2 * DispiAdapter::Bank, 2, 3);
    EXPECT_EQ(server.adapter().DispiRegister(DispiAdapter::Bank), 3);
    // A bank chosen through the register block steers the window at 0xA0000 just as one chosen
    // through the ports does.
    server.machine.WriteMemory(Window, 4, 0x00ABCDEF);
    EXPECT_EQ(server.adapter().Memory().Read32(3 * 0x10000), 0x00ABCDEFu);
}

TEST(MachineDispiRegisters, ScreenFollowsResolutionAndOffsets)
{
    OpenBankedServer server;
    server.Dispi(DispiAdapter::XResolution, 640);
    server.Dispi(DispiAdapter::YResolution, 480);
    server.Dispi(DispiAdapter::BitsPerPixel, 32);
    server.Dispi(DispiAdapter::Enable, DispiAdapter::Enabled);
    // The virtual width was never written; it follows the resolution once the mode is enabled.
    EXPECT_EQ(server.adapter().DispiRegister(DispiAdapter::VirtualWidth), 640);
    auto& memory = server.adapter().Memory();
    // Row 1, column 2 at 640 pixels a row: (640 + 2) * 4 = byte offset 2568.
    memory.Write((1 * 640 + 2) * 4, 4, 0x00010203);
    EXPECT_EQ(server.adapter().Pixel(2, 1), 0x010203u);
    // Moves the visible screen down by one row of video memory, so the pixel stored in row 1 now
    // appears in row 0.
    server.Dispi(DispiAdapter::YOffset, 1);
    EXPECT_EQ(server.adapter().Pixel(2, 0), 0x010203u);
    EXPECT_EQ(server.adapter().Pixels().width, 640u);
}

}
}
