#pragma once

#include "ScreenImage.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <variant>

namespace Emulator {

struct PngError {
    std::string message;
};

// Writes an opaque 8-bit RGB image from 0x00RRGGBB pixels (the top byte is ignored).
[[nodiscard]] std::optional<PngError> WritePng(std::filesystem::path const& path, uint32_t width, uint32_t height,
    std::span<uint32_t const> pixels);

[[nodiscard]] inline std::optional<PngError> WritePng(std::filesystem::path const& path, ScreenImage const& image)
{
    return WritePng(path, image.width, image.height, image.pixels);
}

// Reads any PNG back as 0x00RRGGBB pixels (alpha dropped).
[[nodiscard]] std::variant<ScreenImage, PngError> ReadPng(std::filesystem::path const& path);

}
