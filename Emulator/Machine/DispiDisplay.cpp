/*
 * Turns the raw DISPI register values into a description of the screen, then reads single pixels
 * out of video memory by that description. DeriveDispiDisplay runs first: it works out the stride,
 * the start offset and any reason for a blank screen. DispiScanOut relies on those results and
 * does not look at the registers again.
 */
#include "DispiDisplay.h"

#include "VideoMemory.h"

#include <algorithm>

namespace Emulator {

namespace {

enum DispiIndex : unsigned {
    XResolution = 1,
    YResolution = 2,
    BitsPerPixel = 3,
    Enable = 4,
    Bank = 5,
    VirtualWidth = 6,
    XOffset = 8,
    YOffset = 9,
};

// A 5- or 6-bit channel widened to 8 bits, the way a DAC spreads it over the range.
uint32_t Widen(uint32_t value, unsigned bits)
{
    // Repeating the top bits at the bottom makes full scale reach 255: with 5 bits, 31 gives 248 |
    // 7 = 255 and 16 gives 128 | 4 = 132.
    return (value << (8 - bits)) | (value >> (2 * bits - 8));
}

}

DispiDisplay DeriveDispiDisplay(DispiRegisterValues const& registers)
{
    DispiDisplay display;
    uint16_t const enable = registers[Enable];
    display.enabled = enable & DispiEnabled;
    display.width = registers[XResolution];
    display.height = registers[YResolution];
    display.bitsPerPixel = registers[BitsPerPixel];
    display.banked = display.enabled && !(enable & DispiLinearFrameBuffer);
    display.bank = registers[Bank];

    // Rounding up gives 15-bit pixels two bytes: (15 + 7) / 8 = 2.
    uint64_t const bytesPerPixel = (uint64_t { display.bitsPerPixel } + 7) / 8;
    // A virtual width below the visible one, zero included, counts as the visible width, so rows
    // never overlap. At 1024 × 32 bits the stride is then 4096 bytes.
    uint64_t const virtualWidth = std::max<uint64_t>(registers[VirtualWidth], display.width);
    display.strideBytes = virtualWidth * bytesPerPixel;
    // The bank takes no part here: it moves the window software draws through, not the picture.
    display.startBytes
        = uint64_t { registers[YOffset] } * display.strideBytes + uint64_t { registers[XOffset] } * bytesPerPixel;

    if (!display.enabled)
        display.blankReason = "DISPI disabled (VGA modes are not scanned out)";
    else if (display.width == 0 || display.height == 0)
        display.blankReason = "no resolution";
    else if (display.bitsPerPixel != 15 && display.bitsPerPixel != 16 && display.bitsPerPixel != 24
        && display.bitsPerPixel != 32)
        display.blankReason = "pixel depth not scanned out (only 15, 16, 24 and 32 bits)";
    return display;
}

uint32_t DispiScanOut(VideoMemory const& memory, DispiDisplay const& display, uint32_t x, uint32_t y)
{
    if (!display.ShowsFrameBuffer() || x >= display.width || y >= display.height)
        return 0;
    uint64_t const bytesPerPixel = (uint64_t { display.bitsPerPixel } + 7) / 8;
    uint64_t const address = display.startBytes + uint64_t { y } * display.strideBytes + x * bytesPerPixel;
    switch (display.bitsPerPixel) {
    case 32:
        return memory.Read32(address) & 0x00FFFFFF;
    case 24:
        return static_cast<uint32_t>(
            memory.Read(address, 1) | memory.Read(address + 1, 1) << 8 | memory.Read(address + 2, 1) << 16);
    case 16: {
        auto const pixel = static_cast<uint32_t>(memory.Read(address, 2));
        return Widen(pixel >> 11 & 0x1F, 5) << 16 | Widen(pixel >> 5 & 0x3F, 6) << 8 | Widen(pixel & 0x1F, 5);
    }
    // Only 15 bits gets here, since ShowsFrameBuffer has already turned away every other depth.
    default: {
        auto const pixel = static_cast<uint32_t>(memory.Read(address, 2));
        return Widen(pixel >> 10 & 0x1F, 5) << 16 | Widen(pixel >> 5 & 0x1F, 5) << 8 | Widen(pixel & 0x1F, 5);
    }
    }
}

}
