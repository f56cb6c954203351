// Run-length images that the platform's logo providers hand the splash, with any size, any
// code words and any position, and the placement switches of the personality module: the
// full redraw of the feature's composition (the pre-memory image's composer, on a server
// with those providers) on a screen that refuses any drawing outside it.
//
// Oracle: the emulator's own decoder (not the driver's) decodes the image, and the rules of
// choosing the logo, its place and whether it is drawn are stated again below. On an empty
// state record, every pixel outside the header band (rows 34 to 133, where the message area
// and the update warning are drawn) and the ENERGY STAR picture must be its row's colour,
// or inside a drawn logo the blend of the decoded pixel: the row's colour at alpha 0, the
// pixel's at 255, and between the two in each channel otherwise.
//
// The decoder trusts a stream to hold as many words as its pixels need (a provider's
// promise); the target keeps it by padding every stream with enough pixel words.

#include <Support/CheckedScreen.h>
#include <Support/DriverChecks.h>
#include <Support/FuzzCheck.h>
#include <Support/FuzzInput.h>
#include <Support/SplashOracle.h>

#include <Emulator/Scenario/ScenarioImages.h>
#include <Emulator/Scenario/Server.h>

#include <SplashOptions.h>
#include <UserInterfaceComponent.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

namespace {

using Fuzz::FuzzInput;

constexpr uint32_t ScreenWidth = SPLASH_SCREEN_WIDTH;
constexpr uint32_t ScreenHeight = SPLASH_SCREEN_HEIGHT;
constexpr uint32_t EnergyStarWidth = 71;
constexpr uint32_t EnergyStarHeight = 72;
constexpr uint16_t NoPosition = 0xFFFF;

struct Image {
    std::vector<uint32_t> words;    // as the provider hands it out
    std::vector<uint32_t> pixels;   // decoded by the emulator
    uint32_t width { 0 };
    uint32_t height { 0 };
};

// A size from one of three scales, so that small images stay common and large ones occur.
uint32_t Extent(FuzzInput& input, uint32_t screen)
{
    static uint32_t const scales[] = { 16, 96, 640 };
    uint32_t const scale = input.Pick(scales);
    return static_cast<uint32_t>(input.Range(0, std::min(scale, screen + 80)));
}

Image ImageFrom(FuzzInput& input)
{
    Image image;
    image.width = Extent(input, ScreenWidth);
    image.height = Extent(input, ScreenHeight);
    if (input.Bool()) {
        image.width
            = std::max<uint32_t>(image.width, static_cast<uint32_t>(input.Range(ScreenWidth - 8, ScreenWidth + 8)));
        image.height = std::min<uint32_t>(image.height, 4);
    }
    size_t const streamWords = input.Range(0, 2048);
    image.words = { image.width, image.height };
    for (size_t index = 0; index < streamWords && !input.Empty(); ++index)
        image.words.push_back(input.Take<uint32_t>());
    // Each pixel word gives one pixel: enough of them always finish the image.
    size_t const pixels = size_t { image.width } * image.height;
    image.words.resize(image.words.size() + pixels, 0xFF3C5A78);
    image.words.shrink_to_fit();
    image.pixels = Emulator::DecodeRunLengthImage(image.words);
    FUZZ_CHECK(
        image.pixels.size() == pixels, "the emulator's decoder gave %zu of %zu pixels", image.pixels.size(), pixels);
    return image;
}

std::optional<Emulator::LogoPosition> PositionFrom(FuzzInput& input)
{
    if (!input.Bool())
        return std::nullopt;
    Emulator::LogoPosition position;
    switch (input.Range(0, 3)) {
    case 0:   // anywhere the 16-bit fields reach
        position.column = input.Take<uint16_t>();
        position.row = input.Take<uint16_t>();
        break;
    case 1:   // a column of 0xFFFF: no position, whatever the row
        position.column = NoPosition;
        position.row = input.Take<uint16_t>();
        break;
    default:   // on or near the screen
        position.column = static_cast<uint16_t>(input.Range(0, ScreenWidth + 16));
        position.row = static_cast<uint16_t>(input.Range(0, ScreenHeight + 16));
        break;
    }
    return position;
}

EFI_STATUS StatusFrom(FuzzInput& input)
{
    static EFI_STATUS const statuses[] = { EFI_SUCCESS, EFI_SUCCESS, EFI_SUCCESS, EFI_NOT_FOUND, EFI_DEVICE_ERROR };
    return input.Pick(statuses);
}

// The words a well-formed image spans: its header and as much of the stream as its pixels
// need. A copy word gives Count pixels (none for 0); any other word gives one.
size_t ImageWords(uint32_t const* image)
{
    uint64_t const pixels = uint64_t { image[0] } * image[1];
    uint64_t produced = 0;
    size_t words = 2;
    while (produced < pixels) {
        uint32_t const word = image[words++];
        bool const copy = (word >> 24) == 0 && word != 0;
        produced += copy ? (word & 0xFFFF) : 1;
    }
    return words;
}

}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    FuzzInput input(data, size);
    Emulator::SplashProviderOptions providers;
    auto& module = providers.PersonalityModule;
    auto& platform = providers.PlatformLogo;

    uint8_t const choices = input.Byte();
    module.Present = (choices & 0x01) != 0;
    platform.Present = (choices & 0x02) != 0;
    bool const moduleLogo = (choices & 0x04) != 0;
    bool const platformLogo = (choices & 0x08) != 0;
    bool const windowed = (choices & 0x10) == 0;
    bool const updateMode = (choices & 0x20) != 0;
    bool const showEnergyStar = (choices & 0x40) != 0;
    bool const energyStarEnabled = (choices & 0x80) != 0;

    module.Status = StatusFrom(input);
    platform.Status = StatusFrom(input);
    module.OptionsStatus = StatusFrom(input);
    module.Position = PositionFrom(input);
    platform.Position = PositionFrom(input);
    if (input.Bool())
        module.EnergyStarX = static_cast<uint16_t>(input.Range(0, ScreenWidth + 16));
    if (input.Bool())
        module.EnergyStarY = static_cast<uint16_t>(input.Range(0, ScreenHeight + 16));
    if (input.Bool())
        module.Flags = input.Take<uint16_t>();

    Image const image = ImageFrom(input);
    Image const other = { { 3, 2, 0xFF102030, 0x00000005 }, std::vector<uint32_t>(6, 0xFF102030), 3, 2 };
    if (moduleLogo)
        module.Logo = image.words;
    if (platformLogo)
        platform.Logo = moduleLogo ? other.words : image.words;
    providers.Settings.Values[u"EnergyStarDisplay"]
        = Emulator::Ucs2SettingValue(energyStarEnabled ? u"Enabled" : u"Disabled");

    // What the composition must choose, stated again.
    bool const moduleAnswers = module.Present && !EFI_ERROR(module.Status);
    bool const platformAnswers = platform.Present && !EFI_ERROR(platform.Status);
    Image defaultLogo;
    Image const* logo = &defaultLogo;
    if (moduleAnswers && moduleLogo) {
        logo = &image;
    } else if (platformAnswers && platformLogo) {
        logo = moduleLogo ? &other : &image;
    } else {
        defaultLogo.words.assign(mDefaultLogoImage, mDefaultLogoImage + ImageWords(mDefaultLogoImage));
        defaultLogo.width = defaultLogo.words[0];
        defaultLogo.height = defaultLogo.words[1];
        defaultLogo.pixels = Emulator::DecodeRunLengthImage(defaultLogo.words);
    }
    Fuzz::ScreenRectangle place { 0, 0, logo->width, logo->height, false };
    if (moduleAnswers && module.Position && module.Position->column != NoPosition) {
        place.x = module.Position->column;
        place.y = module.Position->row;
    } else if (platformAnswers && platform.Position && platform.Position->column != NoPosition) {
        place.x = platform.Position->column;
        place.y = platform.Position->row;
    } else {
        // Centred; with a text window open, below it and above the progress text (row 701)
        // where the logo is low enough for that, else at the row below the window.
        place.x = logo->width < ScreenWidth ? (ScreenWidth - logo->width) / 2 : 0;
        place.y = 374;
        if (windowed)
            place.y = (logo->height > 701 - 638 && logo->height <= 701) ? 701 - logo->height : 638;
        if (logo->height <= ScreenHeight && place.y + logo->height > ScreenHeight)
            place.y = ScreenHeight - logo->height;
    }
    bool const optionsChanged = module.Present && !EFI_ERROR(module.OptionsStatus);
    uint16_t const flags = optionsChanged && module.Flags ? *module.Flags : 0;
    place.shown = (flags & SPLASH_OPTION_NO_LOGO) == 0 && place.OnScreen();
    Fuzz::ScreenRectangle energyStar { optionsChanged && module.EnergyStarX ? *module.EnergyStarX : 933u,
        optionsChanged && module.EnergyStarY ? *module.EnergyStarY : 35u, EnergyStarWidth, EnergyStarHeight, false };
    energyStar.shown = !updateMode && showEnergyStar && (flags & SPLASH_OPTION_NO_ENERGY_STAR) == 0 && energyStarEnabled
        && energyStar.OnScreen();

    // An empty record, its progress area cleared: only the background, the logo, the
    // message area's erase and, when asked for, the ENERGY STAR picture and the update
    // warning are drawn.
    EarlyVideoSplashState state = Fuzz::EmptyStateRecord(showEnergyStar);

    Fuzz::LoadHostImageResident();
    Emulator::ServerOptions options;
    options.Providers = std::move(providers);
    Emulator::Server server(options);
    Fuzz::CheckedScreen screen;
    HOST_COMPOSITION_FLAGS const layout { windowed ? TRUE : FALSE, updateMode ? TRUE : FALSE, TRUE, TRUE };
    size_t const blocks = server.Uefi().Pool().OutstandingBlocks();
    FUZZ_CHECK(server.ComposeState(state, layout, screen.Target()), "the composer could not be loaded");
    Fuzz::CheckPool(server.Uefi().Pool(), blocks, "after the redraw");

    Fuzz::CheckSplashScreen(screen, state, place, logo->pixels, energyStar);
    return 0;
}
