#pragma once

#include "ScreenImage.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace Emulator {

struct PngError {
    std::string message;
};

// Writes an opaque 8-bit RGB image from 0x00RRGGBB pixels (the top byte is ignored).
[[nodiscard]] std::optional<PngError> WritePng(
    std::filesystem::path const& path, uint32_t width, uint32_t height, std::span<uint32_t const> pixels);

[[nodiscard]] inline std::optional<PngError> WritePng(std::filesystem::path const& path, ScreenImage const& image)
{
    return WritePng(path, image.width, image.height, image.pixels);
}

// PNG files written on threads of their own, so that a run's screenshots are encoded while
// it goes on: Write copies the image and returns at once; Finish waits for every file and
// returns, in the order written, each path and its error if it had one.
class PngBatch {
public:
    PngBatch();
    ~PngBatch();
    PngBatch(PngBatch const&) = delete;
    PngBatch& operator=(PngBatch const&) = delete;

    void Write(std::filesystem::path path, ScreenImage image);
    // The paths of the writes not yet finished, in the order they were asked for.
    [[nodiscard]] std::vector<std::filesystem::path> Paths() const;
    [[nodiscard]] std::vector<std::pair<std::filesystem::path, std::optional<PngError>>> Finish();

private:
    struct Pending;
    std::vector<std::unique_ptr<Pending>> m_pending;
};

// Reads any PNG back as 0x00RRGGBB pixels (alpha dropped).
[[nodiscard]] std::variant<ScreenImage, PngError> ReadPng(std::filesystem::path const& path);

}
