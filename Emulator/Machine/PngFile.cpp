/*
 * Writes and reads PNG files through libpng's simplified API, with pixels held as 0x00RRGGBB
 * words. PngBatch runs WritePng in separate asynchronous tasks and holds their futures until
 * Finish collects the results.
 */
#include "PngFile.h"

#include <png.h>

#include <future>
#include <vector>

namespace Emulator {

std::optional<PngError> WritePng(
    std::filesystem::path const& path, uint32_t width, uint32_t height, std::span<uint32_t const> pixels)
{
    if (width == 0 || height == 0)
        return PngError { "an image needs at least one pixel" };
    // Widened before multiplying, so large dimensions do not wrap at 32 bits where size_t is 64
    // bits.
    if (pixels.size() != size_t { width } * height)
        return PngError { "pixel count does not match " + std::to_string(width) + " x " + std::to_string(height) };

    // The top byte of a pixel is dropped: 0x00123456 becomes the bytes 12, 34, 56.
    std::vector<uint8_t> rgb;
    rgb.reserve(pixels.size() * 3);
    for (uint32_t pixel : pixels) {
        rgb.push_back(static_cast<uint8_t>(pixel >> 16));
        rgb.push_back(static_cast<uint8_t>(pixel >> 8));
        rgb.push_back(static_cast<uint8_t>(pixel));
    }

    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_RGB;
    // A row stride of 0 tells libpng that the rows are tightly packed.
    if (!png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr)) {
        PngError error { path.string() + ": " + image.message };
        png_image_free(&image);
        return error;
    }
    return std::nullopt;
}

struct PngBatch::Pending {
    std::filesystem::path path;
    std::future<std::optional<PngError>> result;
};

PngBatch::PngBatch() = default;

// Waits for outstanding writes but discards their errors; call Finish first to see them.
PngBatch::~PngBatch()
{
    (void)Finish();
}

void PngBatch::Write(std::filesystem::path path, ScreenImage image)
{
    auto pending = std::make_unique<Pending>();
    // Copied before the task's capture moves the path away. The task owns its path and image, so
    // the caller need not keep either alive.
    pending->path = path;
    pending->result = std::async(
        std::launch::async, [path = std::move(path), image = std::move(image)] { return WritePng(path, image); });
    m_pending.push_back(std::move(pending));
}

std::vector<std::filesystem::path> PngBatch::Paths() const
{
    std::vector<std::filesystem::path> paths;
    for (auto const& pending : m_pending)
        paths.push_back(pending->path);
    return paths;
}

// Blocks until the queued writes are done and reports them in the order they were queued, not the
// order they finished. A future yields its result only once, so the list is cleared; a second call
// returns nothing new, and Paths is empty as well.
std::vector<std::pair<std::filesystem::path, std::optional<PngError>>> PngBatch::Finish()
{
    std::vector<std::pair<std::filesystem::path, std::optional<PngError>>> written;
    for (auto& pending : m_pending)
        written.emplace_back(pending->path, pending->result.get());
    m_pending.clear();
    return written;
}

std::variant<ScreenImage, PngError> ReadPng(std::filesystem::path const& path)
{
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return PngError { path.string() + ": " + image.message };

    // Must be set between the two read calls: the first fills in the dimensions, the second
    // converts to this format.
    image.format = PNG_FORMAT_BGRA;   // in memory B, G, R, A: a little-endian 0xAARRGGBB word
    std::vector<uint32_t> pixels(size_t { image.width } * image.height);
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        PngError error { path.string() + ": " + image.message };
        png_image_free(&image);
        return error;
    }
    // Clears alpha, so an opaque 0xFF123456 becomes 0x00123456.
    for (auto& pixel : pixels)
        pixel &= 0x00FFFFFF;
    return ScreenImage { .width = image.width, .height = image.height, .pixels = std::move(pixels) };
}

}
