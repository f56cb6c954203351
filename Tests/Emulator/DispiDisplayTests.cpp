/*
 * Checks how a set of DISPI register values becomes a display description, and how pixels are then
 * read through it. Registers builds the values, DeriveDispiDisplay turns them into a display, and
 * DispiScanOut reads video memory with that display. The display is derived afresh for each set of
 * values, so no state passes between cases.
 */
#include <Emulator/Machine/DispiDisplay.h>
#include <Emulator/Machine/VideoMemory.h>

#include <gtest/gtest.h>

namespace Emulator {
namespace {

// The width is given twice, the second time as the line length in memory, so lines follow each
// other without a gap. The pixel address in ScanOutReadsEachDepth relies on this.
DispiRegisterValues Registers(
    uint16_t width, uint16_t height, uint16_t bitsPerPixel, uint16_t enable, uint16_t bank = 0)
{
    return { 0xB0C5, width, height, bitsPerPixel, enable, bank, width, 0, 0, 0, 256 };
}

TEST(DispiDisplay, FollowsEnableResolutionDepthAndBank)
{
    struct Case {
        DispiRegisterValues registers;
        bool shows;
        bool banked;
        uint32_t width;
        uint32_t height;
        uint32_t bitsPerPixel;
        uint32_t bank;
    };
    // Enable 0x01 shows a banked display and 0x41 an unbanked one. The blank cases still report
    // the size and depth they were given, so a zero width or an 8-bit depth stays visible to the
    // caller.
    Case const cases[] = {
        { Registers(1024, 768, 32, 0x01), true, true, 1024, 768, 32, 0 },
        { Registers(1024, 768, 32, 0x01, 47), true, true, 1024, 768, 32, 47 },
        { Registers(1024, 768, 32, 0x41), true, false, 1024, 768, 32, 0 },
        { Registers(800, 600, 16, 0x01), true, true, 800, 600, 16, 0 },
        { Registers(1024, 768, 32, 0x00), false, false, 1024, 768, 32, 0 },
        { Registers(1024, 768, 8, 0x01), false, true, 1024, 768, 8, 0 },
        { Registers(0, 768, 32, 0x01), false, true, 0, 768, 32, 0 },
    };
    for (auto const& c : cases) {
        auto const display = DeriveDispiDisplay(c.registers);
        EXPECT_EQ(display.ShowsFrameBuffer(), c.shows) << display.blankReason;
        EXPECT_EQ(display.banked, c.banked);
        EXPECT_EQ(display.width, c.width);
        EXPECT_EQ(display.height, c.height);
        EXPECT_EQ(display.bitsPerPixel, c.bitsPerPixel);
        EXPECT_EQ(display.bank, c.bank);
    }
}

TEST(DispiDisplay, ScanOutReadsEachDepth)
{
    struct Case {
        uint16_t bitsPerPixel;
        // Bytes per pixel in memory; depth 15 takes two, like depth 16.
        uint8_t width;
        uint64_t stored;
        uint32_t shown;
    };
    // Short colour fields are stretched to the full range: 0xF81F has red and blue at 31 of 31 and
    // shows as 0xFF00FF.
    Case const cases[] = {
        { 32, 4, 0xFF123456, 0x123456 },
        { 24, 3, 0x123456, 0x123456 },
        { 16, 2, 0xF81F, 0xFF00FF },
        { 16, 2, 0x07E0, 0x00FF00 },
        { 15, 2, 0x7C00, 0xFF0000 },
        { 15, 2, 0x001F, 0x0000FF },
    };
    for (auto const& c : cases) {
        // A new memory for each case, so the neighbour checked below has not been written by an
        // earlier depth.
        VideoMemory memory(1u << 20);
        auto const display = DeriveDispiDisplay(Registers(640, 480, c.bitsPerPixel, 0x01));
        // Pixel (7, 3) is number 1927, which at 32 bits starts at byte 7708.
        uint64_t const pixel = 3 * 640 + 7;
        memory.Write(pixel * c.width, c.width, c.stored);
        EXPECT_EQ(DispiScanOut(memory, display, 7, 3), c.shown) << c.bitsPerPixel << " bits";
        EXPECT_EQ(DispiScanOut(memory, display, 8, 3), 0u);
    }
}

TEST(DispiDisplay, DisabledShowsBlack)
{
    VideoMemory memory(1u << 20);
    // Non-zero memory makes the black result meaningful: the same bytes show as 0x777777 once the
    // display is enabled.
    memory.Fill(0x77);
    EXPECT_EQ(DispiScanOut(memory, DeriveDispiDisplay(Registers(640, 480, 32, 0x00)), 0, 0), 0u);
    EXPECT_EQ(DispiScanOut(memory, DeriveDispiDisplay(Registers(640, 480, 32, 0x01)), 0, 0), 0x777777u);
}

}
}
