#pragma once

#include <cstdint>
#include <string_view>

namespace Emulator {

enum class SyncPolarity : uint8_t {
    Positive,
    Negative,
};

// One axis of a raster as the monitor receives it, in pixels (horizontal) or lines
// (vertical), counted from the first displayed one. Ends are exclusive; a blanking or
// sync interval may run past the total, into the next line or frame.
struct RasterAxis {
    uint32_t total { 0 };
    uint32_t display { 0 };
    uint32_t blankStart { 0 };
    uint32_t blankEnd { 0 };
    uint32_t syncStart { 0 };
    uint32_t syncEnd { 0 };
    SyncPolarity syncPolarity { SyncPolarity::Positive };

    [[nodiscard]] uint32_t SyncWidth() const { return syncEnd - syncStart; }

    // Whether position p of the displayed range falls in the blanking interval.
    [[nodiscard]] bool Blanked(uint32_t p) const
    {
        return (p >= blankStart && p < blankEnd) || (blankEnd > total && p < blankEnd - total);
    }

    bool operator==(RasterAxis const&) const = default;
};

struct DisplayTimings {
    RasterAxis horizontal;
    RasterAxis vertical;

    bool operator==(DisplayTimings const&) const = default;
};

// Why a monitor could not lock to these timings, or empty if it can: the displayed
// range must be non-empty and end before the sync pulse, and each sync pulse must be
// non-empty and start inside the total.
[[nodiscard]] std::string_view TimingProblem(DisplayTimings const& timings);

}
