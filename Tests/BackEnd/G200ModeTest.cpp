// What the monitor shows after the back ends' SetMode: the G200 from arbitrary states,
// the DISPI adapter in banked mode; and the access trace's register names.

#include "G200ProgramSupport.h"

#include <Emulator/Machine/DispiAdapter.h>
#include <Emulator/Machine/G200Adapter.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace G200Testing;
using Emulator::G200Registers;
using Emulator::SyncPolarity;

// Runs SetMode on adapter models that start in arbitrary register states, then judges the outcome
// by what the modelled monitor displays. The G200 tests call the linear SetMode without Open,
// check the mode and compare the screen with video memory, while the DISPI test opens the banked
// path first. Between them, further tests cover a repeated run, the moment at which the picture
// appears, and the register names in the access trace. The helpers below hold the checks that the
// G200 tests share.
constexpr uint32_t ScreenBytes = 1024 * 768 * 4;

// Every pixel its own colour, and a top byte the screen must ignore.
void FillFrameBufferPattern(Emulator::VideoMemory& memory)
{
    // The multiplier is odd, so the low 24 bits of the products differ for all 786432 pixel
    // indices, and a shifted or repeated line cannot go unnoticed. The multiplication binds before
    // the mask.
    for (uint32_t offset = 0; offset < ScreenBytes; offset += 4)
        memory.Write(offset, 4, 0x5A000000u | ((offset / 4) * 2654435761u & 0x00FFFFFF));
}

void ExpectScreenIsFrameBuffer(Emulator::G200Adapter const& g200)
{
    auto const screen = g200.Pixels();
    ASSERT_EQ(screen.width, 1024u);
    ASSERT_EQ(screen.height, 768u);
    // Counting gives one failure message for the whole screen instead of one for each wrong pixel.
    // The comparison is with the memory as it is now, so it does not tell whether SetMode kept the
    // earlier contents.
    size_t mismatches = 0;
    for (uint32_t y = 0; y < 768; ++y) {
        for (uint32_t x = 0; x < 1024; ++x)
            mismatches += screen.At(x, y) != (g200.Memory().Read32((y * 1024 + x) * 4) & 0x00FFFFFF);
    }
    EXPECT_EQ(mismatches, 0u);
}

void ExpectTheSplashMode(Emulator::G200Adapter const& g200)
{
    auto const& display = g200.Display();
    EXPECT_TRUE(display.ShowsFrameBuffer()) << display.blankReason;
    EXPECT_EQ(display.Width(), 1024u);
    EXPECT_EQ(display.Height(), 768u);
    EXPECT_EQ(display.timings.horizontal.total, 1344u);
    EXPECT_EQ(display.timings.vertical.total, 806u);
    EXPECT_EQ(display.bitsPerPixel, 32u);
    EXPECT_EQ(display.lineOffsetBytes, 4096u);
    EXPECT_EQ(display.startAddressBytes, 0u);
    EXPECT_EQ(display.timings.horizontal.syncPolarity, SyncPolarity::Negative);
    EXPECT_EQ(display.timings.vertical.syncPolarity, SyncPolarity::Negative);
    EXPECT_TRUE(display.screenOn);
    EXPECT_TRUE(g200.Control().IdentityPalette());
    EXPECT_EQ(g200.Control().PixelReadMaskValue(), 0xFF);
    EXPECT_EQ(g200.Option(), 0x49120u);
    // Just bit 0x40 of the latency timer is checked; the other bits may hold anything.
    EXPECT_EQ(g200.LatencyTimer() & 0x40, 0x40);
}

class G200ModeFromArbitraryState
    : public DriverModuleTest
    , public testing::WithParamInterface<uint64_t> {};

TEST_P(G200ModeFromArbitraryState, ShowsTheFrameBufferAt1024x768x32)
{
    ProgramServer server;
    auto& g200 = *server.models.g200;
    g200.LoadArbitraryState(GetParam());
    FillFrameBufferPattern(g200.Memory());
    // Without this precondition, a seed that happened to show the frame buffer already would let
    // the test pass without SetMode doing anything.
    ASSERT_FALSE(g200.Display().ShowsFrameBuffer()) << "seed " << GetParam() << " should start blank";

    ASSERT_EQ(mLinearFrameBufferOps.SetMode(&mLinearFrameBufferOps), EFI_SUCCESS);
    ExpectTheSplashMode(g200);
    ExpectScreenIsFrameBuffer(g200);

    // The path stays open: the drawing operations reach the screen right away.
    mLinearFrameBufferOps.FillRect(&mLinearFrameBufferOps, 1000, 760, 24, 8, 0x00123456);
    EXPECT_EQ(g200.Pixel(1023, 767), 0x123456u);
    EXPECT_EQ(g200.Pixel(1000, 760), 0x123456u);
    EXPECT_NE(g200.Pixel(999, 760), 0x123456u);
}

INSTANTIATE_TEST_SUITE_P(Seeds, G200ModeFromArbitraryState, testing::Values(1, 2, 3, 42, 0xC0FFEE, 0xFFFFFFFFFFFFFFFF));

// The worst of an arbitrary state on purpose: CRTC protected, monochrome addressing,
// a palette entry half written, a zero read mask, everything else all ones.
TEST_F(G200Mode, ShowsTheFrameBufferAfterAHostileState)
{
    ProgramServer server;
    auto& g200 = *server.models.g200;
    auto& registers = g200.Control();
    registers.LoadArbitraryState(9);
    // Bit 0 selects the colour addresses, which the CRTC writes of the loop use. It therefore has
    // to be set before the loop, and it is cleared again after it.
    registers.Write(G200Registers::MiscWrite, 1, 0x01);
    // The palette write address doubles as the index of the DAC's indexed registers, so it is
    // written just before the indexed data. Index 0x11 comes after 0x00 to 0x07, the registers its
    // top bit locks, so the loop's own write of that bit does not block them.
    for (unsigned index = 0; index < 256; ++index) {
        registers.Write(G200Registers::ColourCrtcIndex, 1, index);
        registers.Write(G200Registers::ColourCrtcData, 1, 0xFF);
        registers.Write(G200Registers::CrtcExtensionIndex, 1, index);
        registers.Write(G200Registers::CrtcExtensionData, 1, 0xFF);
        registers.Write(G200Registers::PaletteWriteAddress, 1, index);
        registers.Write(G200Registers::DacIndexedData, 1, 0xFF);
    }
    registers.Write(G200Registers::MiscWrite, 1, 0xFE);   // monochrome addressing
    registers.Write(G200Registers::PixelReadMask, 1, 0x00);
    // Has to follow the loop, because each write of this address restarts the sequence of three
    // colour writes. After the single data write below, the DAC still waits for green.
    registers.Write(G200Registers::PaletteWriteAddress, 1, 0x80);
    registers.Write(G200Registers::PaletteData, 1, 0x11);   // red of entry 0x80 only
    ASSERT_EQ(registers.Crtc(0x11) & 0x80, 0x80) << "CRTC write protection on";
    FillFrameBufferPattern(g200.Memory());

    ASSERT_EQ(mLinearFrameBufferOps.SetMode(&mLinearFrameBufferOps), EFI_SUCCESS);
    ExpectTheSplashMode(g200);
    ExpectScreenIsFrameBuffer(g200);
}

TEST_F(G200Mode, RunningTheProgramTwiceGivesTheSameEndState)
{
    ProgramServer server;
    auto& g200 = *server.models.g200;
    g200.LoadArbitraryState(5);
    ASSERT_EQ(server.SetModeLogged(), EFI_SUCCESS);
    // A copy, since Control() returns a reference to the live registers, which the second run
    // writes again.
    G200Registers const first = g200.Control();
    auto const firstConfig = g200.PeekConfiguration(0x0C, 4);
    auto const firstOption = g200.Option();
    auto const firstSteps = DecodeSteps(ProgramAccesses(server.machine.Log().Records()));

    // This run starts from the end state of the first and not from the arbitrary one, so equal
    // steps and registers show that the program does not depend on where it starts.
    ASSERT_EQ(server.SetModeLogged(), EFI_SUCCESS);
    EXPECT_TRUE(g200.Control() == first);
    EXPECT_EQ(g200.PeekConfiguration(0x0C, 4), firstConfig);
    EXPECT_EQ(g200.Option(), firstOption);
    EXPECT_EQ(DecodeSteps(ProgramAccesses(server.machine.Log().Records())), firstSteps);
}

// Watches every store of the program: nothing may show before the very last one.
struct BlankWatch {
    // The table handed to HostMachineAttach. Its context is the address of this object, so the
    // watch must stay in place while attached, and a copy would still report to the original.
    HOST_MACHINE_INTERFACE interface {
    };
    // The real machine; each handler forwards to it with the machine's own context, not with the
    // watch.
    HOST_MACHINE_INTERFACE const* machine { nullptr };
    Emulator::G200Adapter const* g200 { nullptr };
    // Counts memory-mapped writes alone; port and configuration writes pass through uncounted.
    size_t stores { 0 };
    std::vector<size_t> showingAfter;   // 1-based numbers of the stores after which the screen showed

    static VOID EFIAPI MmioWrite(VOID* context, UINT64 address, UINT8 width, UINT64 value)
    {
        auto* self = static_cast<BlankWatch*>(context);
        // The store is forwarded before the display is examined, so a recorded number names the
        // store that made the picture visible or left it so.
        self->machine->MmioWrite(self->machine->Context, address, width, value);
        ++self->stores;
        if (self->g200->Display().ShowsFrameBuffer())
            self->showingAfter.push_back(self->stores);
    }
    static UINT64 EFIAPI MmioRead(VOID* c, UINT64 a, UINT8 w)
    {
        return Self(c)->machine->MmioRead(Self(c)->machine->Context, a, w);
    }
    static UINT64 EFIAPI IoRead(VOID* c, UINT16 p, UINT8 w)
    {
        return Self(c)->machine->IoRead(Self(c)->machine->Context, p, w);
    }
    static VOID EFIAPI IoWrite(VOID* c, UINT16 p, UINT8 w, UINT64 v)
    {
        Self(c)->machine->IoWrite(Self(c)->machine->Context, p, w, v);
    }
    static UINT64 EFIAPI PciRead(VOID* c, UINT64 a, UINT8 w)
    {
        return Self(c)->machine->PciRead(Self(c)->machine->Context, a, w);
    }
    static VOID EFIAPI PciWrite(VOID* c, UINT64 a, UINT8 w, UINT64 v)
    {
        Self(c)->machine->PciWrite(Self(c)->machine->Context, a, w, v);
    }
    static BlankWatch* Self(VOID* context) { return static_cast<BlankWatch*>(context); }

    BlankWatch(HOST_MACHINE_INTERFACE const* machineInterface, Emulator::G200Adapter const& adapter)
        : machine(machineInterface)
        , g200(&adapter)
    {
        // The list is positional and must follow the member order of HOST_MACHINE_INTERFACE. The
        // last two entries are left null.
        interface = { this, IoRead, IoWrite, MmioRead, MmioWrite, PciRead, PciWrite, nullptr, nullptr };
    }
};

TEST_F(G200Mode, NothingShowsUntilTheLastWrite)
{
    for (uint64_t const seed : { 0ull, 11ull, 12ull }) {
        ProgramServer server;
        auto& g200 = *server.models.g200;
        if (seed == 0)
            g200.Control().LoadSplashMode();   // even from a screen that already showed the mode
        else
            g200.LoadArbitraryState(seed);
        BlankWatch watch(server.machine.HostInterface(), g200);
        // Attached after the starting state has been loaded, so the count begins with the first
        // store of SetMode.
        HostMachineAttach(&watch.interface);
        ASSERT_EQ(mLinearFrameBufferOps.SetMode(&mLinearFrameBufferOps), EFI_SUCCESS);
        // 114 + 768 = 882 stores in total, so store 882 in the lists below is the last one.
        EXPECT_EQ(watch.stores, 114u + 768u) << "seed " << seed;
        // The first store only selects the clocking mode register; the second turns the screen off.
        std::vector<size_t> const expected = seed == 0 ? std::vector<size_t> { 1, 882 } : std::vector<size_t> { 882 };
        // From seed 0 the old picture is still visible after store 1, disappears with store 2 and
        // returns with store 882. The other seeds start blank and show nothing until 882.
        EXPECT_EQ(watch.showingAfter, expected) << "seed " << seed;
    }
}

TEST_F(G200Mode, TheTraceNamesEveryRegisterOfTheProgram)
{
    ProgramServer server;
    server.models.g200->LoadArbitraryState(4);
    ASSERT_EQ(server.SetModeLogged(), EFI_SUCCESS);
    auto const accesses = ProgramAccesses(server.machine.Log().Records());
    // Guards the loop below, which indexes the first ten accesses.
    ASSERT_GE(accesses.size(), 10u);
    std::vector<std::string> firstNames;
    for (size_t i = 0; i < 10; ++i)
        firstNames.push_back(accesses[i].registerName);
    std::vector<std::string> const expected = {
        "G200 SEQ index",
        "G200 SEQ 0x01 clocking mode",
        "G200 0x40 OPTION",
        "G200 PALWTADD",
        "G200 DAC 0x1A XPIXCLKCTRL",
        "G200 PALWTADD",
        "G200 DAC 0x1E XMISCCTRL",
        "G200 0x0C cache line size",
        "G200 0x0C cache line size",
        "G200 PLNWT",
    };
    EXPECT_EQ(firstNames, expected);
    // Covers the whole program and not just the first ten names: none may carry one of the texts
    // that mark an access as unnamed, undecoded or blocked by write protection.
    for (auto const& r : accesses) {
        EXPECT_EQ(r.registerName.find("control +"), std::string::npos) << Emulator::FormatAccessRecord(r);
        EXPECT_EQ(r.registerName.find("not decoded"), std::string::npos) << Emulator::FormatAccessRecord(r);
        EXPECT_EQ(r.registerName.find("write-protected"), std::string::npos) << Emulator::FormatAccessRecord(r);
    }
}

class DispiModeFromArbitraryState
    : public DriverModuleTest
    , public testing::WithParamInterface<uint64_t> {};

TEST_P(DispiModeFromArbitraryState, BankedSetModeShowsTheWindowsBanks)
{
    ProgramServer server(Emulator::ServerTopologyOptions { .video = Emulator::VideoFunctionKind::Banked });
    auto& dispi = *server.models.dispi;
    dispi.LoadArbitraryState(GetParam());
    EARLY_VIDEO_DEVICE_INFO saveArea {};
    // The arbitrary state is loaded before Open, so both Open and SetMode have to cope with it.
    ASSERT_EQ(mBankedWindowOps.Open(&mBankedWindowOps, &saveArea), EFI_SUCCESS);
    ASSERT_EQ(mBankedWindowOps.SetMode(&mBankedWindowOps), EFI_SUCCESS);

    auto const display = dispi.Display();
    EXPECT_TRUE(display.ShowsFrameBuffer()) << display.blankReason;
    EXPECT_EQ(display.width, 1024u);
    EXPECT_EQ(display.height, 768u);
    EXPECT_EQ(display.bitsPerPixel, 32u);
    EXPECT_TRUE(display.banked);
    // SetMode leaves bank 0 selected, whatever the arbitrary state held.
    EXPECT_EQ(display.bank, 0u);
    EXPECT_EQ(display.strideBytes, 4096u);
    EXPECT_EQ(display.startBytes, 0u);

    // Rows on both sides of bank boundaries, the first and the last bank.
    struct Row {
        unsigned y;
        uint32_t colour;
    };
    // With 16 rows to a bank, 15 and 16 are the last row of bank 0 and the first of bank 1, 383 is
    // the last of bank 23, and 752 and 767 are the first and last of bank 47.
    Row const rows[] = { { 0, 0x010101 }, { 15, 0x0F0F0F }, { 16, 0x101010 }, { 383, 0x7F7F7F }, { 752, 0x2F2F2F },
        { 767, 0xFEFEFE } };
    for (auto const& row : rows)
        mBankedWindowOps.FillRect(&mBankedWindowOps, 0, row.y, 1024, 1, row.colour);
    std::vector<UINT32> pixels(1024);
    // The odd multiplier gives each column its own colour: 0 for column 0, 0x010203 for column 1
    // and, after the mask, 0x0709FD for column 1023.
    for (unsigned x = 0; x < 1024; ++x)
        pixels[x] = x * 0x10203u & 0xFFFFFF;
    // Row 500 lies in bank 500 / 16 = 31 and is not among the filled rows, so neither check
    // disturbs the other.
    mBankedWindowOps.WriteRow(&mBankedWindowOps, 0, 500, 1024, pixels.data());
    mBankedWindowOps.Close(&mBankedWindowOps, &saveArea);

    // Read from the adapter after Close, so this also shows that closing the path leaves the
    // picture standing.
    auto const screen = dispi.Pixels();
    ASSERT_EQ(screen.width, 1024u);
    ASSERT_EQ(screen.height, 768u);
    for (auto const& row : rows) {
        for (unsigned x : { 0u, 1u, 511u, 1023u })
            EXPECT_EQ(screen.At(x, row.y), row.colour) << "row " << row.y;
    }
    for (unsigned x = 0; x < 1024; ++x)
        ASSERT_EQ(screen.At(x, 500), pixels[x]) << "x " << x;
}

INSTANTIATE_TEST_SUITE_P(Seeds, DispiModeFromArbitraryState, testing::Values(6, 7, 8, 0xFFFFFFFFFFFFFFFF));

}
