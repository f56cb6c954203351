/*
 * Compares two screens pixel by pixel and turns a mismatch into text and PNG files. CompareScreens
 * gathers the count, first differing pixel and bounding box that Describe puts into words.
 * WriteDifferenceImages saves both screens whether or not they differ, and adds the picture from
 * DiffImage when their dimensions match. The functions share no state, so each can be called
 * without the others.
 */
#include "ScreenDiff.h"

#include "PngFile.h"

#include <algorithm>

namespace Emulator {

std::optional<ScreenDifference> CompareScreens(ScreenImage const& actual, ScreenImage const& expected)
{
    ScreenDifference difference;
    // Sizes are settled first because the loop below reads both images at the same coordinates. On
    // a mismatch no pixel is compared: 640x480 against 800x400 gives a count of 320000 and a box
    // ending at (799, 479).
    if (actual.width != expected.width || actual.height != expected.height
        || actual.pixels.size() != expected.pixels.size()) {
        difference.count = std::max(actual.pixels.size(), expected.pixels.size());
        difference.right = std::max(actual.width, expected.width) - 1;
        difference.bottom = std::max(actual.height, expected.height) - 1;
        return difference;
    }
    for (uint32_t y = 0; y < actual.height; ++y) {
        for (uint32_t x = 0; x < actual.width; ++x) {
            if (actual.At(x, y) == expected.At(x, y))
                continue;
            // The scan goes row by row, so the first hit is the leftmost one in the topmost
            // differing row. It must also seed the box: left and top start at 0, and taking a
            // minimum with 0 would never move them.
            if (difference.count == 0) {
                difference.firstX = difference.left = difference.right = x;
                difference.firstY = difference.top = difference.bottom = y;
            }
            ++difference.count;
            difference.left = std::min(difference.left, x);
            difference.right = std::max(difference.right, x);
            difference.top = std::min(difference.top, y);
            difference.bottom = std::max(difference.bottom, y);
        }
    }
    if (difference.count == 0)
        return std::nullopt;
    return difference;
}

ScreenImage DiffImage(ScreenImage const& actual, ScreenImage const& expected)
{
    ScreenImage diff { expected.width, expected.height, std::vector<uint32_t>(expected.pixels.size(), 0) };
    for (size_t index = 0; index < expected.pixels.size(); ++index) {
        uint32_t const pixel = expected.pixels[index];
        // Pixels are paired by index, so positions line up only when the widths agree. Indexes
        // past the end of the actual screen count as changed.
        bool const changed = index >= actual.pixels.size() || actual.pixels[index] != pixel;
        if (changed) {
            diff.pixels[index] = 0xFF00FF;
            continue;
        }
        // Dividing each channel separately keeps remainders out of its neighbour. No channel
        // exceeds 0x55 afterwards, so a dimmed pixel can't be mistaken for the magenta marker.
        uint32_t const r = ((pixel >> 16) & 0xFF) / 3, g = ((pixel >> 8) & 0xFF) / 3, b = (pixel & 0xFF) / 3;
        diff.pixels[index] = (r << 16) | (g << 8) | b;
    }
    return diff;
}

std::string WriteDifferenceImages(
    std::filesystem::path const& stem, ScreenImage const& actual, ScreenImage const& expected)
{
    std::error_code ignored;
    std::filesystem::create_directories(stem.parent_path(), ignored);
    // The suffix is appended to the whole file name, so a dot in the stem survives: "run.1" gives
    // "run.1-actual.png".
    auto const path = [&](char const* suffix) { return stem.parent_path() / (stem.filename().string() + suffix); };
    std::string written;
    for (auto const& [suffix, image] : { std::pair { "-actual.png", &actual }, { "-expected.png", &expected } }) {
        if (auto error = WritePng(path(suffix), *image))
            return "could not write " + path(suffix).string() + ": " + error->message;
        written += path(suffix).string() + " ";
    }
    if (actual.width == expected.width && actual.height == expected.height) {
        if (auto error = WritePng(path("-diff.png"), DiffImage(actual, expected)))
            return "could not write " + path("-diff.png").string() + ": " + error->message;
        written += path("-diff.png").string();
    }
    return "wrote " + written;
}

std::string Describe(ScreenDifference const& difference)
{
    return std::to_string(difference.count) + " pixels differ, the first at (" + std::to_string(difference.firstX)
        + ", " + std::to_string(difference.firstY) + "), all within (" + std::to_string(difference.left) + ", "
        + std::to_string(difference.top) + ")..(" + std::to_string(difference.right) + ", "
        + std::to_string(difference.bottom) + ")";
}

}
