#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace Emulator {

class VideoMemory;

// The DISPI registers in their index order: identification, x and y resolution, bits per
// pixel, enable, bank, virtual width and height, x and y offset, video memory in 64 KiB.
using DispiRegisterValues = std::array<uint16_t, 11>;

// What a DISPI adapter's registers make the monitor show.
struct DispiDisplay {
    bool enabled { false };
    uint32_t width { 0 };
    uint32_t height { 0 };
    uint32_t bitsPerPixel { 0 };
    bool banked { false };   // drawn through the 64 KiB window, not the linear frame buffer
    uint32_t bank { 0 };     // the 64 KiB bank of video memory the window shows
    uint64_t strideBytes { 0 };
    uint64_t startBytes { 0 };   // video memory offset of pixel (0, 0)
    // Empty when the screen shows video memory; otherwise why it is black.
    std::string_view blankReason;

    [[nodiscard]] bool ShowsFrameBuffer() const { return blankReason.empty(); }
};

// Bits of the enable register.
inline constexpr uint16_t DispiEnabled = 0x01;
inline constexpr uint16_t DispiLinearFrameBuffer = 0x40;

[[nodiscard]] DispiDisplay DeriveDispiDisplay(DispiRegisterValues const& registers);

// The colour at (x, y) of the screen as 0x00RRGGBB; black while blank or outside it.
// 32-bit pixels are 0x00RRGGBB words, 24-bit ones blue, green, red bytes, 16 and 15 bits 5:6:5 and 5:5:5.
[[nodiscard]] uint32_t DispiScanOut(VideoMemory const& memory, DispiDisplay const& display, uint32_t x, uint32_t y);

}
