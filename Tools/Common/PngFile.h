// Reading and writing 8-bit RGBA PNG files with libpng, for the asset tools.
// Pixels are held as 0xAARRGGBB, the order the splash's run-length images use.
#pragma once

#include <png.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

// Moves images between PNG files and memory: ReadPng decodes a file into an RgbaImage and WritePng
// encodes one, each repacking between libpng's R, G, B, A bytes and packed words. Both report a
// failure on stderr and through their return value.
struct RgbaImage {
    unsigned Width = 0;
    unsigned Height = 0;
    std::vector<std::uint32_t> Pixels;   // row-major, 0xAARRGGBB

    RgbaImage() = default;
    RgbaImage(unsigned W, unsigned H, std::uint32_t Fill = 0)
        : Width(W)
        , Height(H)
        , Pixels(std::size_t(W) * H, Fill)
    {
    }

    // X must be below Width: in a 10-wide image At(3, 2) is Pixels[23], but At(10, 2) is already
    // the first pixel of row 3.
    std::uint32_t& At(unsigned X, unsigned Y) { return Pixels[std::size_t(Y) * Width + X]; }
    std::uint32_t At(unsigned X, unsigned Y) const { return Pixels[std::size_t(Y) * Width + X]; }
};

// Reads any PNG libpng understands, converted to 8-bit RGBA.
inline std::optional<RgbaImage> ReadPng(const std::string& Path)
{
    png_image Png {};
    Png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&Png, Path.c_str())) {
        std::fprintf(stderr, "%s: %s\n", Path.c_str(), Png.message);
        return std::nullopt;
    }
    // Set before the buffer is sized, because PNG_IMAGE_SIZE depends on the format; it also makes
    // libpng convert palette, grey or 16-bit input.
    Png.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> Bytes(PNG_IMAGE_SIZE(Png));
    if (!png_image_finish_read(&Png, nullptr, Bytes.data(), 0, nullptr)) {
        std::fprintf(stderr, "%s: %s\n", Path.c_str(), Png.message);
        return std::nullopt;
    }
    RgbaImage Image(Png.width, Png.height);
    for (std::size_t Index = 0; Index < Image.Pixels.size(); Index++) {
        const std::uint8_t* P = &Bytes[Index * 4];
        // Bytes 11 22 33 44 become 0x44112233; widening first keeps the alpha shift out of int's
        // sign bit.
        Image.Pixels[Index]
            = (std::uint32_t(P[3]) << 24) | (std::uint32_t(P[0]) << 16) | (std::uint32_t(P[1]) << 8) | P[2];
    }
    return Image;
}

inline bool WritePng(const std::string& Path, const RgbaImage& Image)
{
    std::vector<std::uint8_t> Bytes(Image.Pixels.size() * 4);
    for (std::size_t Index = 0; Index < Image.Pixels.size(); Index++) {
        std::uint32_t P = Image.Pixels[Index];
        // The cast drops the higher bits: 0x44112233 >> 16 is 0x4411, stored as 0x11.
        Bytes[Index * 4 + 0] = std::uint8_t(P >> 16);
        Bytes[Index * 4 + 1] = std::uint8_t(P >> 8);
        Bytes[Index * 4 + 2] = std::uint8_t(P);
        Bytes[Index * 4 + 3] = std::uint8_t(P >> 24);
    }
    png_image Png {};
    Png.version = PNG_IMAGE_VERSION;
    // libpng reads Width * Height * 4 bytes, so Pixels must still match both dimensions.
    Png.width = Image.Width;
    Png.height = Image.Height;
    Png.format = PNG_FORMAT_RGBA;
    if (!png_image_write_to_file(&Png, Path.c_str(), 0, Bytes.data(), 0, nullptr)) {
        std::fprintf(stderr, "%s: %s\n", Path.c_str(), Png.message);
        return false;
    }
    return true;
}
