// The check that the fuzz targets of logos share: after a full redraw of an empty state
// record, every pixel outside the header band (rows 34 to 133, where the message area and
// the update warning are drawn) and outside the ENERGY STAR picture is its row's colour,
// or, inside a logo that was drawn, the blend of the logo's pixel (decoded by the
// emulator, not by the driver) over that colour.

#pragma once

#include "CheckedScreen.h"
#include "FuzzCheck.h"

#include <Emulator/Scenario/Server.h>

#include <EarlyVideoSplashState.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace Fuzz {

struct ScreenRectangle {
    uint64_t x { 0 };
    uint64_t y { 0 };
    uint64_t width { 0 };
    uint64_t height { 0 };
    bool shown { false };

    [[nodiscard]] bool OnScreen() const
    {
        return x + width <= SPLASH_SCREEN_WIDTH && y + height <= SPLASH_SCREEN_HEIGHT;
    }
    [[nodiscard]] bool HoldsRow(uint64_t row) const { return shown && row >= y && row < y + height; }
    [[nodiscard]] bool HoldsColumn(uint64_t column) const { return column >= x && column < x + width; }
};

// The blend's bounds, not its formula: exact at both ends, between them in each channel.
inline bool BlendFits(uint32_t shown, uint32_t row, uint32_t pixel)
{
    uint32_t const alpha = pixel >> 24;
    if (alpha == 0)
        return shown == row;
    if (alpha == 255)
        return shown == (pixel & 0xFFFFFF);
    if ((shown >> 24) != 0)
        return false;
    for (unsigned shift : { 0u, 8u, 16u }) {
        uint32_t const value = (shown >> shift) & 0xFF;
        uint32_t const a = (row >> shift) & 0xFF;
        uint32_t const b = (pixel >> shift) & 0xFF;
        if (value < std::min(a, b) || value > std::max(a, b))
            return false;
    }
    return true;
}

inline void CheckSplashScreen(CheckedScreen const& screen, EarlyVideoSplashState const& state,
    ScreenRectangle const& logo, std::vector<uint32_t> const& logoPixels, ScreenRectangle const& energyStar)
{
    constexpr uint32_t HeaderBandTop = 34;
    constexpr uint32_t HeaderBandBottom = 134;
    FUZZ_CHECK(!logo.shown || logoPixels.size() == logo.width * logo.height, "a logo of %zu pixels for %llu x %llu",
        logoPixels.size(), (unsigned long long)logo.width, (unsigned long long)logo.height);
    for (uint32_t y = 0; y < SPLASH_SCREEN_HEIGHT; ++y) {
        if (y >= HeaderBandTop && y < HeaderBandBottom)
            continue;
        uint32_t const row = state.RowBackground[y];
        uint32_t const* shown = screen.Row(y);
        bool const logoRow = logo.HoldsRow(y);
        bool const starRow = energyStar.HoldsRow(y);
        for (uint32_t x = 0; x < SPLASH_SCREEN_WIDTH; ++x) {
            if (starRow && energyStar.HoldsColumn(x))
                continue;
            if (logoRow && logo.HoldsColumn(x)) {
                uint32_t const pixel = logoPixels[(y - logo.y) * logo.width + (x - logo.x)];
                FUZZ_CHECK(BlendFits(shown[x], row, pixel), "logo pixel (%u, %u) shows %08X for %08X over %06X", x, y,
                    shown[x], pixel, row);
                continue;
            }
            FUZZ_CHECK(shown[x] == row,
                "pixel (%u, %u) outside the logo at (%llu, %llu) %llu x %llu%s shows %08X, not its row's %06X", x, y,
                (unsigned long long)logo.x, (unsigned long long)logo.y, (unsigned long long)logo.width,
                (unsigned long long)logo.height, logo.shown ? "" : " (not drawn)", shown[x], row);
        }
    }
}

// A state record with nothing to draw but its row colours (the pre-memory phase's blue).
inline EarlyVideoSplashState EmptyStateRecord(bool showEnergyStar = false)
{
    auto const filled = Emulator::DefaultSplashState();
    EarlyVideoSplashState state;
    std::memset(&state, 0, sizeof(state));
    std::copy(std::begin(filled.RowBackground), std::end(filled.RowBackground), state.RowBackground);
    state.SplashActive = 1;
    state.ShowEnergyStar = showEnergyStar ? 1 : 0;
    return state;
}

}
