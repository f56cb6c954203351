#include "ScenarioImages.h"

#include "Server.h"

#include <png.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <optional>
#include <string>

namespace Emulator {

namespace {

constexpr size_t MaximumLogoFileSize = size_t { 16 } << 20;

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

uint32_t Channel(uint32_t colour, unsigned shift)
{
    return (colour >> shift) & 0xFF;
}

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

namespace {

// libpng allocates a chunk's declared length before it reads the chunk, so a few bytes
// that claim gigabytes would have it ask for them: a chunk that claims more than the file
// holds refuses the file first. Chunks are walked up to IEND; what is not a PNG at all is
// left for libpng to name.
std::optional<std::string> ChunkPastTheEnd(std::span<uint8_t const> bytes)
{
    constexpr uint8_t Signature[8] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n' };
    if (bytes.size() < sizeof(Signature) || !std::equal(std::begin(Signature), std::end(Signature), bytes.begin()))
        return std::nullopt;
    size_t offset = sizeof(Signature);
    while (bytes.size() - offset >= 8) {
        uint64_t const length = uint64_t { bytes[offset] } << 24 | uint64_t { bytes[offset + 1] } << 16
            | uint64_t { bytes[offset + 2] } << 8 | bytes[offset + 3];
        std::string type;
        for (size_t index = 4; index < 8; ++index) {
            char const character = static_cast<char>(bytes[offset + index]);
            type.push_back(std::isalpha(static_cast<unsigned char>(character)) ? character : '?');
        }
        if (length + 12 > bytes.size() - offset) {
            return "its " + type + " chunk at byte " + std::to_string(offset) + " claims " + std::to_string(length)
                + " bytes; the file has " + std::to_string(bytes.size());
        }
        if (type == "IEND")
            break;
        offset += 12 + length;
    }
    return std::nullopt;
}

// The rest of a read that began on a file or on bytes: the size check, the pixels, the coding.
ErrorOr<std::vector<uint32_t>> FinishLogoRead(png_image& image)
{
    if (image.width == 0 || image.height == 0 || image.width > SPLASH_SCREEN_WIDTH
        || image.height > SPLASH_SCREEN_HEIGHT) {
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

}

ErrorOr<std::vector<uint32_t>> RunLengthLogoFromPng(std::filesystem::path const& path)
{
    // Read whole, but never more than a logo could need: a device file has no end.
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return Error { EFI_NOT_FOUND, "cannot open the file" };
    std::vector<uint8_t> bytes;
    constexpr size_t Block = 64 * 1024;
    while (file && bytes.size() <= MaximumLogoFileSize) {
        size_t const had = bytes.size();
        bytes.resize(had + Block);
        file.read(reinterpret_cast<char*>(bytes.data() + had), Block);
        bytes.resize(had + static_cast<size_t>(file.gcount()));
    }
    if (file.bad())
        return Error { EFI_DEVICE_ERROR, "cannot read the file" };
    if (bytes.size() > MaximumLogoFileSize)
        return Error { EFI_BAD_BUFFER_SIZE,
            "larger than " + std::to_string(MaximumLogoFileSize >> 20) + " MiB, which no logo needs" };
    return RunLengthLogoFromPngBytes(bytes);
}

ErrorOr<std::vector<uint32_t>> RunLengthLogoFromPngBytes(std::span<uint8_t const> bytes)
{
    if (auto refusal = ChunkPastTheEnd(bytes))
        return Error { EFI_INVALID_PARAMETER, *refusal };
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
        return Error { EFI_INVALID_PARAMETER, image.message };
    return FinishLogoRead(image);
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
