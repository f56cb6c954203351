// PNG files that a scenario names as a provider's logo: any bytes, read by the emulator's
// logo reader (libpng's simplified reader, the size check, the run-length coder), then
// handed to the feature's composition by the platform logo provider and drawn by a full
// redraw on a screen that refuses any drawing outside it.
//
// Oracles: a refused file gives a reason; an accepted one codes exactly the pixels libpng
// reads from it (clear pixels as 0), decoded by the emulator; the screen shows them blended
// where the splash centres a logo, and nothing else but the row colours outside the header
// band. Mutated files would mostly fail their chunk CRCs, so the target mends every CRC
// before reading; the bytes are otherwise the input's.

#include <Support/CheckedScreen.h>
#include <Support/DriverChecks.h>
#include <Support/FuzzCheck.h>
#include <Support/SplashOracle.h>

#include <Emulator/Scenario/ScenarioImages.h>

#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint8_t Signature[8] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n' };

uint32_t BigEndian(uint8_t const* bytes)
{
    return uint32_t { bytes[0] } << 24 | uint32_t { bytes[1] } << 16 | uint32_t { bytes[2] } << 8 | bytes[3];
}

// Every whole chunk gets the CRC of its type and data.
void MendChunkCrcs(std::vector<uint8_t>& file)
{
    if (file.size() < sizeof(Signature) || std::memcmp(file.data(), Signature, sizeof(Signature)) != 0)
        return;
    size_t offset = sizeof(Signature);
    while (offset + 12 <= file.size()) {
        uint64_t const length = BigEndian(&file[offset]);
        if (length > file.size() - offset - 12)
            return;
        uint32_t const crc = static_cast<uint32_t>(crc32(0, &file[offset + 4], static_cast<uInt>(length + 4)));
        uint8_t* field = &file[offset + 8 + length];
        field[0] = static_cast<uint8_t>(crc >> 24);
        field[1] = static_cast<uint8_t>(crc >> 16);
        field[2] = static_cast<uint8_t>(crc >> 8);
        field[3] = static_cast<uint8_t>(crc);
        offset += 12 + length;
    }
}

// What libpng reads from the file, clear pixels as 0; empty when it refuses or the picture
// would not fit the screen.
std::vector<uint32_t> PixelsOf(std::vector<uint8_t> const& file, uint32_t& width, uint32_t& height)
{
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size()))
        return {};
    width = image.width;
    height = image.height;
    if (width == 0 || height == 0 || width > SPLASH_SCREEN_WIDTH || height > SPLASH_SCREEN_HEIGHT) {
        png_image_free(&image);
        return {};
    }
    image.format = PNG_FORMAT_BGRA;
    std::vector<uint32_t> pixels(size_t { width } * height);
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return {};
    }
    for (auto& pixel : pixels) {
        if ((pixel >> 24) == 0)
            pixel = 0;
    }
    return pixels;
}

}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    std::vector<uint8_t> file(data, data + size);
    MendChunkCrcs(file);

    auto logo = Emulator::RunLengthLogoFromPngBytes(file);
    if (logo.IsError()) {
        auto const& message = logo.GetError().Message;
        FUZZ_CHECK(!message.empty(), "a refusal without a reason");
        // A chunk that claims more than the file holds is refused before libpng, which
        // would ask for all of it, sees the file; this target does not hand it over either.
        if (message.find(" claims ") != std::string::npos)
            return 0;
    }
    uint32_t width = 0;
    uint32_t height = 0;
    auto const expected = PixelsOf(file, width, height);
    if (logo.IsError()) {
        FUZZ_CHECK(expected.empty(), "a %u x %u picture libpng reads was refused: %s", width, height,
            logo.GetError().Message.c_str());
        return 0;
    }
    FUZZ_CHECK(!expected.empty(), "a picture libpng refuses was accepted as %u x %u", logo.Value()[0], logo.Value()[1]);
    auto const& words = logo.Value();
    FUZZ_CHECK(words.size() >= 2 && words[0] == width && words[1] == height, "the logo's header is not %u x %u", width,
        height);
    FUZZ_CHECK(words.size() <= 2 + 2 * expected.size(), "%zu words for %zu pixels", words.size(), expected.size());
    auto const decoded = Emulator::DecodeRunLengthImage(words);
    FUZZ_CHECK(decoded == expected, "the coded logo does not decode to the picture's %zu pixels", expected.size());

    Emulator::SplashProviderOptions providers;
    providers.PlatformLogo.Present = true;
    providers.PlatformLogo.Logo = words;
    providers.PlatformLogo.Logo.shrink_to_fit();
    Fuzz::ScreenRectangle place { width < SPLASH_SCREEN_WIDTH ? (SPLASH_SCREEN_WIDTH - width) / 2 : 0u, 374, width,
        height, true };
    if (place.y + height > SPLASH_SCREEN_HEIGHT)
        place.y = SPLASH_SCREEN_HEIGHT - height;
    place.shown = place.OnScreen();

    EarlyVideoSplashState state = Fuzz::EmptyStateRecord();
    Fuzz::LoadHostImageResident();
    Emulator::ServerOptions options;
    options.Providers = std::move(providers);
    Emulator::Server server(options);
    Fuzz::CheckedScreen screen;
    HOST_COMPOSITION_FLAGS const flags { FALSE, FALSE, TRUE, TRUE };
    size_t const blocks = server.Uefi().Pool().OutstandingBlocks();
    FUZZ_CHECK(server.ComposeState(state, flags, screen.Target()), "the composer could not be loaded");
    Fuzz::CheckPool(server.Uefi().Pool(), blocks, "after the redraw");
    Fuzz::CheckSplashScreen(screen, state, place, expected, Fuzz::ScreenRectangle {});
    return 0;
}
