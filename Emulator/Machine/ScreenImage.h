#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Emulator {

// What a display shows: width × height pixels, row by row, each 0x00RRGGBB.
struct ScreenImage {
    uint32_t width { 0 };
    uint32_t height { 0 };
    std::vector<uint32_t> pixels;

    [[nodiscard]] uint32_t At(uint32_t x, uint32_t y) const { return pixels[std::size_t { y } * width + x]; }

    bool operator==(ScreenImage const&) const = default;
};

// Rows [first, end) of a screen; empty when first >= end. Where it says what changed, the
// columns [left, right) narrow it down (every column unless told otherwise): nothing changed
// outside them.
struct RowRange {
    uint32_t first { 0 };
    uint32_t end { 0 };
    uint32_t left { 0 };
    uint32_t right { UINT32_MAX };

    [[nodiscard]] bool Empty() const { return first >= end; }
};

}
