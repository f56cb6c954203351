#pragma once

// Pictures a scenario hands the driver: the row backgrounds of the state record and the
// logos the platform's providers give out, in the splash's run-length format.

#include <Emulator/Uefi/ErrorOr.h>

#include <EarlyVideoOps.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Emulator {

using RowColours = std::array<uint32_t, SPLASH_SCREEN_HEIGHT>;

// The named gradients a scenario may choose for its rows; "vorn-blue" is the pre-memory
// phase's own.
[[nodiscard]] std::optional<RowColours> NamedGradient(std::string_view name);
[[nodiscard]] std::vector<std::string> GradientNames();

// Codes 0xAARRGGBB pixels (alpha 0 transparent, 255 opaque) into the run-length format:
// the header, then pixel words and copies of the previous pixel for runs.
[[nodiscard]] std::vector<uint32_t> EncodeRunLengthImage(
    uint32_t width, uint32_t height, std::span<uint32_t const> pixels);

// Decodes a run-length image back into 0xAARRGGBB pixels, for checks of the coder.
[[nodiscard]] std::vector<uint32_t> DecodeRunLengthImage(std::span<uint32_t const> image);

// A logo from a PNG file, its alpha kept; an error says why, without the path.
[[nodiscard]] ErrorOr<std::vector<uint32_t>> RunLengthLogoFromPng(std::filesystem::path const& path);
// The same from the bytes of a PNG file.
[[nodiscard]] ErrorOr<std::vector<uint32_t>> RunLengthLogoFromPngBytes(std::span<uint8_t const> bytes);

// A plain logo: a filled rectangle with a two-pixel border, opaque.
[[nodiscard]] std::vector<uint32_t> RunLengthBlockLogo(uint32_t width, uint32_t height, uint32_t fill, uint32_t border);

}
