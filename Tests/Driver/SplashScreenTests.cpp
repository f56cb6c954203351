// The initial splash as the pre-memory stand-in paints it with the platform's providers:
// which logo lands where, and when the energy badge shows.

#include <Emulator/Devices/SplashProviders.h>
#include <Emulator/Scenario/Server.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Emulator::LogoPosition;
using Emulator::Server;
using Emulator::ServerOptions;

// Pixels read back without the top byte of the logo's 0xFFFF0000 word.
constexpr uint32_t Red = 0xFF0000;

// A 4 x 4 opaque red square: one pixel word, then a copy of the previous pixel 15 times.
std::vector<uint32_t> RedSquare()
{
    // Width and height come first. The one literal pixel plus 15 repeats gives the 16 pixels that
    // 4 x 4 needs.
    return { 4, 4, 0xFFFF0000, 0x0000000F };
}

// Both parameterised tests change the returned copy before they construct the server from it, so
// one case's providers do not leak into the next.
ServerOptions PaintedServer()
{
    ServerOptions options;
    options.PaintInitialSplash = true;
    return options;
}

// The background has one colour per row, so a pixel is compared with its own row's entry. A drawn
// pixel that happens to have that colour counts as background, which is why the callers sample
// many points and compare the count with a threshold.
bool IsRowBackground(Server const& server, unsigned x, unsigned y)
{
    return server.Pixel(x, y) == server.Options().State.RowBackground[y];
}

// Describes what each of the two providers offers and what the boot must then show and log. Logo
// and position are chosen separately, so one case takes the logo from the platform and the
// position from the personality module.
struct LogoCase {
    char const* name;
    bool personalityPresent;
    bool personalityLogo;
    std::optional<LogoPosition> personalityPosition;
    // With an error here the module's logo and position must both be ignored, although the case
    // still supplies them.
    EFI_STATUS personalityStatus;
    bool platformPresent;
    bool platformLogo;
    std::optional<LogoPosition> platformPosition;
    // Where the red square must be, or none when the built-in logo is drawn.
    std::optional<LogoPosition> expectedRed;
    // This and positionLine hold the text that follows "Provided by ". The closing newline is part
    // of the match, so trailing extra text in the log line fails the test.
    char const* logoLine;
    char const* positionLine;
};

// The case's name in test output, instead of the struct's bytes.
void PrintTo(LogoCase const& value, std::ostream* os)
{
    *os << value.name;
}

// clang-format off
LogoCase const LogoCases[] = {
    { .name = "NoProvider", .personalityPresent = false, .personalityLogo = false, .personalityPosition = {}, .personalityStatus = EFI_SUCCESS, .platformPresent = false, .platformLogo = false, .platformPosition = {}, .expectedRed = {}, .logoLine = "Default.\n", .positionLine = "Default.\n" },
    { .name = "PersonalityModuleLogoAndPosition", .personalityPresent = true, .personalityLogo = true, .personalityPosition = LogoPosition { 100, 200 }, .personalityStatus = EFI_SUCCESS, .platformPresent = false, .platformLogo = false, .platformPosition = {},
        .expectedRed = LogoPosition { 100, 200 }, .logoLine = "Personality Module.\n", .positionLine = "Personality Module (100, 200).\n" },
    { .name = "PlatformLogoAtPersonalityPosition", .personalityPresent = true, .personalityLogo = false, .personalityPosition = LogoPosition { 40, 50 }, .personalityStatus = EFI_SUCCESS, .platformPresent = true, .platformLogo = true, .platformPosition = {},
        .expectedRed = LogoPosition { 40, 50 }, .logoLine = "Platform.\n", .positionLine = "Personality Module (40, 50).\n" },
    { .name = "FailingPersonalityModuleFallsBackToPlatform", .personalityPresent = true, .personalityLogo = true, .personalityPosition = LogoPosition { 1, 1 }, .personalityStatus = EFI_DEVICE_ERROR, .platformPresent = true, .platformLogo = true,
        .platformPosition = LogoPosition { 600, 500 }, .expectedRed = LogoPosition { 600, 500 }, .logoLine = "Platform.\n", .positionLine = "Platform (600, 500).\n" },
};
// clang-format on

class SplashLogo : public testing::TestWithParam<LogoCase> {};

TEST_P(SplashLogo, ComesFromTheFirstProviderThatGivesOne)
{
    auto const& c = GetParam();
    auto options = PaintedServer();
    // A reference into options, so these assignments reach the server constructed below.
    auto& personality = options.Providers.PersonalityModule;
    personality.Present = c.personalityPresent;
    personality.Status = c.personalityStatus;
    personality.Position = c.personalityPosition;
    // Without a logo the provider's field keeps its default, which lets a present provider offer a
    // position alone.
    if (c.personalityLogo)
        personality.Logo = RedSquare();
    auto& platform = options.Providers.PlatformLogo;
    platform.Present = c.platformPresent;
    platform.Position = c.platformPosition;
    if (c.platformLogo)
        platform.Logo = RedSquare();

    Server server(options);
    ASSERT_EQ(server.Boot(), EFI_SUCCESS) << server.BootError();
    if (c.expectedRed) {
        EXPECT_EQ(server.Pixel(c.expectedRed->column, c.expectedRed->row), Red);
        // Three further on is the opposite corner of the 4 x 4 square: for a logo at (100, 200)
        // that is (103, 203).
        EXPECT_EQ(server.Pixel(c.expectedRed->column + 3, c.expectedRed->row + 3), Red);
        // Column + 4 is the first one to the right of the square, so a logo drawn too wide or
        // shifted right is caught here.
        EXPECT_TRUE(IsRowBackground(server, c.expectedRed->column + 4, c.expectedRed->row));
    } else {
        // The built-in logo sits centred at (296, 374): its middle is not background.
        int drawn = 0;
        // Takes 62 samples across the 431 columns, all on row 405. Some may fall in gaps of the
        // logo, so only more than 5 drawn ones are asked for.
        for (unsigned x = 296; x < 296 + 431; x += 7)
            drawn += IsRowBackground(server, x, 374 + 31) ? 0 : 1;
        EXPECT_GT(drawn, 5);
    }
    auto const log = server.PreMemoryDebugLog();
    EXPECT_NE(log.find(std::string("Splash Logo: Provided by ") + c.logoLine), std::string::npos) << log;
    EXPECT_NE(log.find(std::string("Splash Logo Position: Provided by ") + c.positionLine), std::string::npos) << log;
}

// The case name becomes part of the test name, so it must be unique and may hold only characters
// that GoogleTest accepts there.
INSTANTIATE_TEST_SUITE_P(
    Providers, SplashLogo, testing::ValuesIn(LogoCases), [](auto const& info) { return std::string(info.param.name); });

struct BadgeCase {
    char const* name;
    uint8_t showEnergyStar;
    // Also decides whether the personality module is present: no value means no module, not a
    // module with flags of 0.
    std::optional<uint16_t> flags;
    // Empty means that the setting is not stored at all.
    std::vector<uint8_t> setting;
    bool drawn;
    bool settingRead;
};

// The case's name in test output, instead of the struct's bytes.
void PrintTo(BadgeCase const& value, std::ostream* os)
{
    *os << value.name;
}

// Cuts off the last two bytes, which are one UCS-2 unit. The text still reads "Enabled", but the
// badge must stay hidden.
std::vector<uint8_t> EnabledWithoutTerminator()
{
    auto value = Emulator::Ucs2SettingValue(u"Enabled");
    value.resize(value.size() - 2);
    return value;
}

class EnergyBadge : public testing::TestWithParam<BadgeCase> {};

// The first case meets all conditions and each later case breaks just one of them, so a failure
// points to the condition that was missed.
TEST_P(EnergyBadge, ShowsOnlyWhenTheRecordTheOptionsAndTheSettingAllAgree)
{
    auto const& c = GetParam();
    auto options = PaintedServer();
    options.State.ShowEnergyStar = c.showEnergyStar;
    options.Providers.PersonalityModule.Present = c.flags.has_value();
    options.Providers.PersonalityModule.Flags = c.flags;
    // Skipping the assignment tests a missing setting; storing the empty vector would test a
    // setting of length zero instead.
    if (!c.setting.empty())
        options.Providers.Settings.Values[u"EnergyStarDisplay"] = c.setting;
    Server server(options);
    ASSERT_EQ(server.Boot(), EFI_SUCCESS);

    // The badge is opaque and 71 x 72 at (933, 35): sample its middle row.
    int drawn = 0;
    // Takes 15 samples across the 71 columns, on row 71.
    for (unsigned x = 933; x < 933 + 71; x += 5)
        drawn += IsRowBackground(server, x, 35 + 36) ? 0 : 1;
    // The threshold works both ways: a shown badge needs at least 6 samples off the background, a
    // hidden one allows at most 5.
    EXPECT_EQ(drawn > 5, c.drawn) << drawn;
}

// An empty second brace means no flags and so no personality module. Only OptionsSayNo has a
// module present.
INSTANTIATE_TEST_SUITE_P(Conditions, EnergyBadge,
    testing::Values(BadgeCase { "Enabled", 1, {}, Emulator::Ucs2SettingValue(u"Enabled"), true, true },
        BadgeCase { "RecordSaysNo", 0, {}, Emulator::Ucs2SettingValue(u"Enabled"), false, false },
        BadgeCase { "OptionsSayNo", 1, uint16_t { 4 }, Emulator::Ucs2SettingValue(u"Enabled"), false, false },
        BadgeCase { "SettingDisabled", 1, {}, Emulator::Ucs2SettingValue(u"Disabled"), false, true },
        BadgeCase { "SettingWithoutTerminator", 1, {}, EnabledWithoutTerminator(), false, true },
        BadgeCase { "NoSetting", 1, {}, {}, false, true }),
    [](auto const& info) { return std::string(info.param.name); });

// Uses the default options apart from painting, so the header and progress bar are checked without
// any provider set up by the test.
TEST(SplashScreen, DefaultBootShowsTheHeaderAndTheFirstDxeLine)
{
    Server server(PaintedServer());
    ASSERT_EQ(server.Boot(), EFI_SUCCESS);
    // Title at (440, 36) in white: some pixel of its first cell row band is white.
    int white = 0;
    // Scans a band of 160 x 16 pixels and counts pure white, so the check does not depend on the
    // exact shape of the glyphs.
    for (unsigned x = 440; x < 600; ++x) {
        for (unsigned y = 36; y < 52; ++y)
            white += server.Pixel(x, y) == 0xFFFFFF ? 1 : 0;
    }
    EXPECT_GT(white, 50);
    // The bar shows the driver's first line (48 of 255), not the pre-memory phase's 40.
    EXPECT_EQ(server.Pixel(257 + 95, 722), 0xE6F4FFu);
    // Column 352 is the last filled one and 353 the first unfilled one, so 48 fills 96 columns. A
    // bar left at 40 would end further left and fail the check before this one.
    EXPECT_EQ(server.Pixel(257 + 96, 722), 0x1F4A6Cu);
}

}
