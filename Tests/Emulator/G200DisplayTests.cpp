/*
 * Checks what the emulated G200 would show on a monitor for a given register state. A test usually
 * programs a known good mode, changes some registers through the index and data ports, and then
 * looks at Display for the derived timings and layout and at ScanOut for single pixels. A
 * patterned memory makes each pixel traceable to its address. When the state cannot show the frame
 * buffer, Display carries a reason and ScanOut gives black. The last test compares the splash mode
 * with the programmed one.
 */
#include "G200ModelFixture.h"

#include <Emulator/Machine/G200Registers.h>
#include <Emulator/Machine/VideoMemory.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace Emulator {
namespace {

using Testing::G200Dac;
using Testing::G200Indexed;
using Testing::ProgramKnownGoodMode;

constexpr size_t MemorySize = 16u << 20;

// Writes go through the index and data pair, as driver code would do it, so the index register is
// left pointing at this entry.
void Crtc(G200Registers& registers, uint8_t index, uint8_t value)
{
    G200Indexed(registers, G200Registers::ColourCrtcIndex, index, value);
}

void CrtcExtension(G200Registers& registers, uint8_t index, uint8_t value)
{
    G200Indexed(registers, G200Registers::CrtcExtensionIndex, index, value);
}

// Every pixel word its own value, so a screenshot shows where it was read from.
VideoMemory PatternedMemory()
{
    // The multiplier is odd and there are 2^22 words, so the low 24 bits differ for every word and
    // a wrong address cannot give the right colour. The top byte 0xAB must never show. Word 0 has
    // colour 0, so pixel (0, 0) looks black even in a working mode.
    VideoMemory memory(MemorySize);
    for (uint64_t offset = 0; offset < MemorySize; offset += 4)
        memory.Write(offset, 4, 0xAB000000u | static_cast<uint32_t>(offset / 4 * 2654435761u & 0x00FFFFFF));
    return memory;
}

// Reads the timings back from the registers, so it checks both the programmed values and the way
// Display puts their split fields together.
TEST(G200Display, TheProgrammedRegistersMakeVesa1024x768At60)
{
    G200Registers registers;
    ProgramKnownGoodMode(registers);
    auto const& display = registers.Display();
    auto const& h = display.timings.horizontal;
    auto const& v = display.timings.vertical;

    struct Property {
        char const* name;
        uint64_t actual;
        uint64_t expected;
    };
    // Counts are in pixels and lines, and offsets in bytes. The line offset of 4096 is 1024 pixels
    // of 4 bytes. Sync lies between display and total: 1048 + 136 = 1184 of 1344 across, and 771 +
    // 6 = 777 of 806 down.
    Property const properties[] = {
        { "horizontal total", h.total, 1344 },
        { "horizontal display", h.display, 1024 },
        { "horizontal blank start", h.blankStart, 1024 },
        { "horizontal blank end", h.blankEnd, 1344 },
        { "horizontal sync start", h.syncStart, 1048 },
        { "horizontal sync width", h.SyncWidth(), 136 },
        { "vertical total", v.total, 806 },
        { "vertical display", v.display, 768 },
        { "vertical blank start", v.blankStart, 768 },
        { "vertical blank end", v.blankEnd, 806 },
        { "vertical sync start", v.syncStart, 771 },
        { "vertical sync width", v.SyncWidth(), 6 },
        { "line offset", display.lineOffsetBytes, 4096 },
        { "start address", display.startAddressBytes, 0 },
        { "bits per pixel", display.bitsPerPixel, 32 },
        { "lines per row", display.linesPerRow, 1 },
    };
    // A table with names lets one run report every wrong value and not just the first.
    for (auto const& property : properties)
        EXPECT_EQ(property.actual, property.expected) << property.name;
    EXPECT_EQ(h.syncPolarity, SyncPolarity::Negative);
    EXPECT_EQ(v.syncPolarity, SyncPolarity::Negative);
    EXPECT_TRUE(display.screenOn);
    EXPECT_TRUE(display.syncOutputsOn);
    EXPECT_TRUE(display.pixelClockRunning);
    EXPECT_TRUE(registers.IdentityPalette());
    EXPECT_TRUE(display.ShowsFrameBuffer()) << display.blankReason;
}

// One register away from the good mode, and the monitor shows black.
struct Deviation {
    char const* name;
    // Receives registers that are already in the good mode and changes one of them.
    std::function<void(G200Registers&)> apply;
    // Compared with the whole blankReason text, so rewording a reason means changing it here too.
    char const* reason;
};

// The case's name in test output, instead of the struct's bytes.
void PrintTo(Deviation const& value, std::ostream* os)
{
    *os << value.name;
}

class G200BlankTest : public testing::TestWithParam<Deviation> {};

TEST_P(G200BlankTest, TheScreenIsBlack)
{
    auto const memory = PatternedMemory();
    G200Registers registers;
    ProgramKnownGoodMode(registers);
    // Proves that the mode shows something before the change, or black afterwards would mean
    // nothing. Pixel (5, 5) is used because the pattern is black at (0, 0).
    ASSERT_NE(registers.ScanOut(memory, 5, 5), 0u);
    GetParam().apply(registers);
    auto const& display = registers.Display();
    EXPECT_EQ(display.blankReason, GetParam().reason);
    // Samples the corners, their neighbours and the middle, to show that the whole picture goes
    // black.
    for (uint32_t y : { 0u, 1u, 400u, 767u }) {
        for (uint32_t x : { 0u, 1u, 512u, 1023u })
            EXPECT_EQ(registers.ScanOut(memory, x, y), 0u) << x << "," << y;
    }
}

// The timing cases move one value just far enough to break an order. Horizontal values count in
// units of 8 pixels, so 0x70, about 900 pixels, puts the sync start or the total below the 1024
// displayed. For the vertical sync, 0x30 replaces the low byte of a start near 0x303, which gives
// about 816 lines, more than the total of 806.
INSTANTIATE_TEST_SUITE_P(Deviations, G200BlankTest,
    testing::Values(
        Deviation { "ScreenOff", [](G200Registers& r) { G200Indexed(r, G200Registers::SequencerIndex, 1, 0x20); },
            "screen off" },
        Deviation { "HorizontalSyncOff", [](G200Registers& r) { CrtcExtension(r, 1, 0x98); }, "sync outputs off" },
        Deviation { "VerticalSyncOff", [](G200Registers& r) { CrtcExtension(r, 1, 0xA8); }, "sync outputs off" },
        Deviation { "CrtcTimingStopped", [](G200Registers& r) { Crtc(r, 0x17, 0x43); }, "sync outputs off" },
        Deviation { "PixelClockDisabled", [](G200Registers& r) { G200Dac(r, G200Registers::XPIXCLKCTRL, 0x8D); },
            "pixel clock stopped or not from the pixel PLL" },
        Deviation { "PixelClockNotFromPll", [](G200Registers& r) { G200Dac(r, G200Registers::XPIXCLKCTRL, 0x88); },
            "pixel clock stopped or not from the pixel PLL" },
        Deviation { "MiscClockSelect1", [](G200Registers& r) { r.Write(G200Registers::MiscWrite, 1, 0xC5); },
            "pixel clock stopped or not from the pixel PLL" },
        Deviation {
            "VgaMode", [](G200Registers& r) { CrtcExtension(r, 3, 0x03); }, "VGA mode: only MGA mode is scanned out" },
        Deviation { "EightBitPixels", [](G200Registers& r) { G200Dac(r, G200Registers::XMULCTRL, 0x00); },
            "pixel format not scanned out (only 32-bit direct colour)" },
        Deviation { "ScaleMismatch", [](G200Registers& r) { CrtcExtension(r, 3, 0x81); },
            "pixel format not scanned out (only 32-bit direct colour)" },
        Deviation { "ZeroLineOffset", [](G200Registers& r) { CrtcExtension(r, 0, 0x00); }, "line offset 0" },
        Deviation { "SyncInsideTheDisplay", [](G200Registers& r) { Crtc(r, 0x04, 0x70); },
            "horizontal sync inside the displayed pixels" },
        Deviation { "DisplayPastTheTotal", [](G200Registers& r) { Crtc(r, 0x00, 0x70); },
            "display end past the horizontal total" },
        Deviation { "VerticalSyncPastTheTotal", [](G200Registers& r) { Crtc(r, 0x10, 0x30); },
            "vertical sync past the vertical total" }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(G200Display, TheFrameBufferIsLaidOutByOffsetAndStartAddress)
{
    auto const memory = PatternedMemory();
    struct Layout {
        uint8_t offsetLow;
        uint8_t extension0;
        uint8_t startHigh;
        uint8_t startLow;
        uint32_t lineBytes;
        uint64_t startBytes;
    };
    // The line offset counts 16 bytes and takes its high bits from the upper half of extension 0:
    // 0x140 * 16 = 5120. The start address counts 8 bytes and takes its top bits from the lower
    // half: extension 0x13 with low byte 0x02 gives 0x30002 * 8 = 1572880.
    Layout const layouts[] = {
        { 0x00, 0x10, 0x00, 0x00, 4096, 0 },
        { 0x80, 0x00, 0x00, 0x00, 2048, 0 },
        { 0x00, 0x20, 0x00, 0x00, 8192, 0 },
        { 0x40, 0x10, 0x01, 0x00, 5120, 256 * 8 },
        { 0x00, 0x13, 0x00, 0x02, 4096, (3u << 16 | 2) * 8 },
    };
    for (auto const& layout : layouts) {
        G200Registers registers;
        ProgramKnownGoodMode(registers);
        Crtc(registers, 0x13, layout.offsetLow);
        CrtcExtension(registers, 0x00, layout.extension0);
        Crtc(registers, 0x0C, layout.startHigh);
        Crtc(registers, 0x0D, layout.startLow);
        // Checked first, because the addresses computed below are only right if the registers gave
        // this layout.
        ASSERT_EQ(registers.Display().lineOffsetBytes, layout.lineBytes);
        ASSERT_EQ(registers.Display().startAddressBytes, layout.startBytes);
        for (uint32_t y : { 0u, 1u, 383u, 767u }) {
            for (uint32_t x : { 0u, 1u, 511u, 1023u }) {
                // Widened to 64 bits before multiplying. The furthest address, on the 8192-byte
                // lines, is about 6 MB and so stays inside the memory.
                uint64_t const address = layout.startBytes + uint64_t { y } * layout.lineBytes + x * 4;
                EXPECT_EQ(registers.ScanOut(memory, x, y), memory.Read32(address) & 0x00FFFFFF)
                    << "line " << layout.lineBytes << " start " << layout.startBytes << " at " << x << "," << y;
            }
        }
    }
}

TEST(G200Display, PixelsPassThroughThePaletteAndTheReadMask)
{
    VideoMemory memory(MemorySize);
    memory.Write(0, 4, 0xFF123456);
    G200Registers registers;
    ProgramKnownGoodMode(registers);
    EXPECT_EQ(registers.ScanOut(memory, 0, 0), 0x123456u) << "identity palette, top byte ignored";

    // Sets the entry once; the address then moves on by itself after every three bytes, red, green
    // and blue.
    registers.Write(G200Registers::PaletteWriteAddress, 1, 0);
    // Entry i / 3 gets 255 minus its index in all three colours, so 0x12, 0x34 and 0x56 become
    // 0xED, 0xCB and 0xA9.
    for (unsigned i = 0; i < 768; ++i)
        registers.Write(G200Registers::PaletteData, 1, 255 - i / 3);
    EXPECT_EQ(registers.ScanOut(memory, 0, 0), 0xEDCBA9u) << "inverting palette";

    // The mask cuts the palette index, not the resulting colour: 0x12 becomes 0x02, and entry 2
    // holds 0xFD. Masking after the palette would give 0x0D instead.
    registers.Write(G200Registers::PixelReadMask, 1, 0x0F);
    EXPECT_EQ(registers.ScanOut(memory, 0, 0), 0xFDFBF9u) << "read mask 0x0F before the palette";
}

TEST(G200Display, BlankingAndRowRepetitionShapeThePicture)
{
    auto const memory = PatternedMemory();
    G200Registers registers;
    ProgramKnownGoodMode(registers);
    // The field holds the count of 8-pixel units less one: (0x3F + 1) * 8 = 512.
    Crtc(registers, 0x02, 0x3F);   // blanking from pixel 512
    Crtc(registers, 0x09, 0x21);   // two scan lines per row
    // Blanking that starts inside the displayed area narrows the picture but is no reason to blank
    // the whole screen.
    ASSERT_TRUE(registers.Display().ShowsFrameBuffer()) << registers.Display().blankReason;
    EXPECT_EQ(registers.ScanOut(memory, 511, 0), memory.Read32(511 * 4) & 0x00FFFFFF);
    EXPECT_EQ(registers.ScanOut(memory, 512, 0), 0u);
    EXPECT_EQ(registers.ScanOut(memory, 10, 1), registers.ScanOut(memory, 10, 0));
    EXPECT_EQ(registers.ScanOut(memory, 10, 2), memory.Read32(4096 + 40) & 0x00FFFFFF);
}

// Registers must not show the frame buffer by accident. Fixed seeds make a failing state
// repeatable, and the seed is printed with the failure.
TEST(G200Display, ResetAndArbitraryStatesShowNothingOfTheFrameBuffer)
{
    auto const memory = PatternedMemory();
    G200Registers registers;
    EXPECT_FALSE(registers.Display().ShowsFrameBuffer());
    for (uint64_t seed = 1; seed <= 64; ++seed) {
        registers.LoadArbitraryState(seed);
        EXPECT_FALSE(registers.Display().ShowsFrameBuffer()) << "seed " << seed;
    }
}

}
}

namespace Emulator {
namespace {

TEST(G200Display, TheSplashModeOfThePreMemoryPhaseIsTheProgrammedOne)
{
    G200Registers programmed;
    Testing::ProgramKnownGoodMode(programmed);
    G200Registers handedOver;
    // Starting from an arbitrary state shows that LoadSplashMode sets what the mode needs by
    // itself and does not rely on reset values.
    handedOver.LoadArbitraryState(3);
    handedOver.LoadSplashMode();
    auto const& expected = programmed.Display();
    auto const& actual = handedOver.Display();
    EXPECT_EQ(actual.timings, expected.timings);
    EXPECT_EQ(actual.lineOffsetBytes, expected.lineOffsetBytes);
    EXPECT_EQ(actual.startAddressBytes, expected.startAddressBytes);
    EXPECT_EQ(actual.bitsPerPixel, expected.bitsPerPixel);
    EXPECT_TRUE(actual.ShowsFrameBuffer()) << actual.blankReason;
    // The palette and read mask are not part of the timings compared above, but a wrong one would
    // still change the colours on screen.
    EXPECT_TRUE(handedOver.IdentityPalette());
    EXPECT_EQ(handedOver.PixelReadMaskValue(), 0xFF);
}

}
}
