#include "ScenarioImages.h"

#include "Server.h"

#include <png.h>

#include <algorithm>

namespace Emulator {

namespace {

struct GradientShape {
    char const* name;
    uint32_t edge;     // colour at the top and bottom rows
    uint32_t middle;   // colour at the middle row
};

// Near-black at both ends and brightest in the middle, as the pre-memory phase paints.
constexpr GradientShape Shapes[] = {
    { "graphite", 0x060606, 0x4A4D52 },
    { "forest", 0x030805, 0x12603A },
    { "ember", 0x0A0403, 0x7A2A12 },
};

uint32_t Channel(uint32_t colour, unsigned shift) { return (colour >> shift) & 0xFF; }

RowColours Shaped(GradientShape const& shape)
{
    RowColours rows {};
    for (unsigned row = 0; row < SPLASH_SCREEN_HEIGHT; ++row) {
        unsigned const distance = row < 384 ? row : 767 - row;
        uint32_t colour = 0;
        for (unsigned shift : { 16u, 8u, 0u }) {
            uint32_t const from = Channel(shape.edge, shift);
            uint32_t const to = Channel(shape.middle, shift);
            colour |= (from + (to - from) * distance / 384) << shift;
        }
        rows[row] = colour;
    }
    return rows;
}

}

std::optional<RowColours> NamedGradient(std::string_view name)
{
    if (name == "vorn-blue") {
        auto const state = DefaultSplashState();
        RowColours rows {};
        std::copy(std::begin(state.RowBackground), std::end(state.RowBackground), rows.begin());
        return rows;
    }
    if (name == "black")
        return RowColours {};
    for (auto const& shape : Shapes) {
        if (name == shape.name)
            return Shaped(shape);
    }
    return std::nullopt;
}

std::vector<std::string> GradientNames()
{
    std::vector<std::string> names { "vorn-blue", "black" };
    for (auto const& shape : Shapes)
        names.emplace_back(shape.name);
    return names;
}

std::vector<uint32_t> EncodeRunLengthImage(uint32_t width, uint32_t height, std::span<uint32_t const> pixels)
{
    std::vector<uint32_t> words { width, height };
    size_t const count = std::min(pixels.size(), size_t { width } * height);
    // A clear pixel can only be coded as 0, so its colour is dropped.
    auto canonical = [](uint32_t pixel) { return (pixel >> 24) == 0 ? 0u : pixel; };
    unsigned writeIndex = 0;
    size_t index = 0;
    while (index < count) {
        uint32_t const pixel = canonical(pixels[index]);
        words.push_back(pixel);
        writeIndex = (writeIndex + 1) & 0xFF;
        ++index;
        size_t run = 0;
        while (index + run < count && run < 0xFFFF && canonical(pixels[index + run]) == pixel)
            ++run;
        // A copy from the previous history entry repeats that pixel.
        if (run >= 2) {
            uint32_t const start = (writeIndex + 0xFF) & 0xFF;
            words.push_back(start << 16 | static_cast<uint32_t>(run));
            writeIndex = static_cast<unsigned>((writeIndex + run) & 0xFF);
            index += run;
        }
    }
    return words;
}

std::vector<uint32_t> DecodeRunLengthImage(std::span<uint32_t const> image)
{
    if (image.size() < 2)
        return {};
    size_t const count = size_t { image[0] } * image[1];
    std::vector<uint32_t> pixels;
    pixels.reserve(count);
    std::array<uint32_t, 256> history {};
    unsigned writeIndex = 0;
    size_t next = 2;
    while (pixels.size() < count && next < image.size()) {
        uint32_t const word = image[next++];
        if ((word >> 24) != 0 || word == 0) {
            pixels.push_back(word);
            history[writeIndex] = word;
            writeIndex = (writeIndex + 1) & 0xFF;
            continue;
        }
        unsigned readIndex = (word >> 16) & 0xFF;
        for (unsigned copied = 0; copied < (word & 0xFFFF) && pixels.size() < count; ++copied) {
            uint32_t const pixel = history[readIndex];
            readIndex = (readIndex + 1) & 0xFF;
            pixels.push_back(pixel);
            history[writeIndex] = pixel;
            writeIndex = (writeIndex + 1) & 0xFF;
        }
    }
    return pixels;
}

ErrorOr<std::vector<uint32_t>> RunLengthLogoFromPng(std::filesystem::path const& path)
{
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return Error { EFI_NOT_FOUND, image.message };
    if (image.width == 0 || image.height == 0 || image.width > SPLASH_SCREEN_WIDTH || image.height > SPLASH_SCREEN_HEIGHT) {
        png_image_free(&image);
        return Error { EFI_INVALID_PARAMETER,
            "a logo must fit the 1024 x 768 screen, this one is " + std::to_string(image.width) + " x "
                + std::to_string(image.height) };
    }
    image.format = PNG_FORMAT_BGRA;   // in memory B, G, R, A: a little-endian 0xAARRGGBB word
    std::vector<uint32_t> pixels(size_t { image.width } * image.height);
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        Error error { EFI_INVALID_PARAMETER, image.message };
        png_image_free(&image);
        return error;
    }
    return EncodeRunLengthImage(image.width, image.height, pixels);
}

std::vector<uint32_t> RunLengthBlockLogo(uint32_t width, uint32_t height, uint32_t fill, uint32_t border)
{
    std::vector<uint32_t> pixels(size_t { width } * height);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            bool const edge = x < 2 || y < 2 || x + 2 >= width || y + 2 >= height;
            pixels[size_t { y } * width + x] = 0xFF000000 | ((edge ? border : fill) & 0x00FFFFFF);
        }
    }
    return EncodeRunLengthImage(width, height, pixels);
}

}
