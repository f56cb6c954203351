#pragma once

// Two screens compared pixel for pixel, and the images a reviewer looks at when they
// differ: the actual screen, the expected one and a diff (every changed pixel in a bright
// colour over a dimmed copy of the expected screen).

#include "ScreenImage.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace Emulator {

struct ScreenDifference {
    uint64_t count { 0 };   // pixels that differ; a size mismatch counts all
    uint32_t firstX { 0 }, firstY { 0 };
    uint32_t left { 0 }, top { 0 }, right { 0 }, bottom { 0 };   // their bounding box, inclusive
};

// Empty when the screens are equal.
[[nodiscard]] std::optional<ScreenDifference> CompareScreens(ScreenImage const& actual, ScreenImage const& expected);

// The diff image: changed pixels in magenta, the rest of the expected screen at a third.
[[nodiscard]] ScreenImage DiffImage(ScreenImage const& actual, ScreenImage const& expected);

// Writes STEM-actual.png, STEM-expected.png and STEM-diff.png; returns a line naming them,
// or what could not be written.
[[nodiscard]] std::string WriteDifferenceImages(
    std::filesystem::path const& stem, ScreenImage const& actual, ScreenImage const& expected);

[[nodiscard]] std::string Describe(ScreenDifference const& difference);

}
