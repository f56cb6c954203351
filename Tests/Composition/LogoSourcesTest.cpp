// The logo and option sources: which provider's logo and position win, what is written
// to the debug port about it, and the splash options record.
#include "LayoutTestSupport.h"

namespace {

// Calls GetSplashLogo and GetSplashOptions against the fake personality module and platform logo,
// and judges the returned values, the call counts and the debug text. Each test first loads a
// fake's answer, then installs its protocol, then calls the driver, because a provider counts only
// while it is installed. Logo and position are settled separately, the module before the platform
// and the platform before the default. The two arrays serve as identities: the tests compare their
// addresses and never read their contents.
const UINT32 mModuleLogo[] = { 1, 1, 0xFF0000FF };
const UINT32 mPlatformLogo[] = { 1, 1, 0xFFFF0000 };

class LogoSourcesTest : public CompositionTest {
protected:
    // Constructed anew with the fixture for each test, so the captured text starts empty. It holds
    // the host machine's port hooks until it is destroyed. Logged() folds CR LF to LF, which is
    // why the expected strings below use a bare newline.
    DebugPortCapture Debug;
};

TEST_F(LogoSourcesTest, NoProviderGivesTheDefaultTwice)
{
    // Start values that differ from SPLASH_NO_POSITION, so the checks below prove that both
    // outputs are written even when no provider exists.
    UINT16 X = 1;
    UINT16 Y = 2;
    EXPECT_EQ(GetSplashLogo(&X, &Y), nullptr);
    EXPECT_EQ(X, SPLASH_NO_POSITION);
    EXPECT_EQ(Y, SPLASH_NO_POSITION);
    EXPECT_EQ(Debug.Logged(), "Splash Logo: Provided by Default.\nSplash Logo Position: Provided by Default.\n");
}

TEST_F(LogoSourcesTest, LogoAndPositionAreChosenIndependently)
{
    // One row of the table: which providers are installed, what each answers, and the result
    // expected from the pair. An answer is ignored when its provider's flag is false.
    struct Case {
        const char* Name;
        bool Module;
        LogoAnswer ModuleAnswer;
        bool Platform;
        LogoAnswer PlatformAnswer;
        const UINT32* Logo;
        UINT16 X;
        UINT16 Y;
        std::string Debug;
    };
    const LogoAnswer None {};
    // The rows pin the selection rules. A provider with an error status contributes nothing, even
    // if it filled in its outputs. A null logo passes the choice of logo on without affecting the
    // position. X alone decides whether there is a position: (SPLASH_NO_POSITION, 5) from the
    // module gives way to the platform's (30, 40), while (0xFFFE, 0xFFFF) is accepted and logged
    // as (65534, 65535).
    const Case Cases[] = {
        { .Name = "module gives both",
            .Module = true,
            .ModuleAnswer = { EFI_SUCCESS, mModuleLogo, 10, 20 },
            .Platform = true,
            .PlatformAnswer = { EFI_SUCCESS, mPlatformLogo, 30, 40 },
            .Logo = mModuleLogo,
            .X = 10,
            .Y = 20,
            .Debug
            = "Splash Logo: Provided by Personality Module.\nSplash Logo Position: Provided by Personality Module (10, 20).\n" },
        { .Name = "platform only",
            .Module = false,
            .ModuleAnswer = None,
            .Platform = true,
            .PlatformAnswer = { EFI_SUCCESS, mPlatformLogo, 30, 40 },
            .Logo = mPlatformLogo,
            .X = 30,
            .Y = 40,
            .Debug = "Splash Logo: Provided by Platform.\nSplash Logo Position: Provided by Platform (30, 40).\n" },
        { .Name = "module position, platform logo",
            .Module = true,
            .ModuleAnswer = { EFI_SUCCESS, nullptr, 100, 200 },
            .Platform = true,
            .PlatformAnswer = { EFI_SUCCESS, mPlatformLogo, SPLASH_NO_POSITION, SPLASH_NO_POSITION },
            .Logo = mPlatformLogo,
            .X = 100,
            .Y = 200,
            .Debug
            = "Splash Logo: Provided by Platform.\nSplash Logo Position: Provided by Personality Module (100, 200).\n" },
        { .Name = "module logo, platform position",
            .Module = true,
            .ModuleAnswer = { EFI_SUCCESS, mModuleLogo, SPLASH_NO_POSITION, 5 },
            .Platform = true,
            .PlatformAnswer = { EFI_SUCCESS, nullptr, 30, 40 },
            .Logo = mModuleLogo,
            .X = 30,
            .Y = 40,
            .Debug
            = "Splash Logo: Provided by Personality Module.\nSplash Logo Position: Provided by Platform (30, 40).\n" },
        { .Name = "failing module is skipped",
            .Module = true,
            .ModuleAnswer = { EFI_DEVICE_ERROR, mModuleLogo, 10, 20 },
            .Platform = true,
            .PlatformAnswer = { EFI_SUCCESS, mPlatformLogo, 30, 40 },
            .Logo = mPlatformLogo,
            .X = 30,
            .Y = 40,
            .Debug = "Splash Logo: Provided by Platform.\nSplash Logo Position: Provided by Platform (30, 40).\n" },
        { .Name = "both failing",
            .Module = true,
            .ModuleAnswer = { EFI_NOT_READY, mModuleLogo, 10, 20 },
            .Platform = true,
            .PlatformAnswer = { EFI_UNSUPPORTED, mPlatformLogo, 30, 40 },
            .Logo = nullptr,
            .X = SPLASH_NO_POSITION,
            .Y = SPLASH_NO_POSITION,
            .Debug = "Splash Logo: Provided by Default.\nSplash Logo Position: Provided by Default.\n" },
        { .Name = "a row without a column is no position",
            .Module = true,
            .ModuleAnswer = { EFI_SUCCESS, nullptr, SPLASH_NO_POSITION, 7 },
            .Platform = false,
            .PlatformAnswer = None,
            .Logo = nullptr,
            .X = SPLASH_NO_POSITION,
            .Y = SPLASH_NO_POSITION,
            .Debug = "Splash Logo: Provided by Default.\nSplash Logo Position: Provided by Default.\n" },
        { .Name = "largest position",
            .Module = false,
            .ModuleAnswer = None,
            .Platform = true,
            .PlatformAnswer = { EFI_SUCCESS, nullptr, 0xFFFE, 0xFFFF },
            .Logo = nullptr,
            .X = 0xFFFE,
            .Y = 0xFFFF,
            .Debug
            = "Splash Logo: Provided by Default.\nSplash Logo Position: Provided by Platform (65534, 65535).\n" },
    };
    // SetUp runs once for the whole test, not once per row, so the loop has to clear the installed
    // protocols, both fakes and the captured text itself. Otherwise a module installed by one row
    // would still answer in the next.
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        FakeBootServices::Instance().Reset();
        FakePersonalityModule::Instance().Reset();
        FakePlatformLogo::Instance().Reset();
        Debug.Text.clear();
        if (C.Module) {
            // The answer is set after Reset, which would clear it.
            FakePersonalityModule::Instance().Answer = C.ModuleAnswer;
            FakePersonalityModule::Instance().Install();
        }
        if (C.Platform) {
            FakePlatformLogo::Instance().Answer = C.PlatformAnswer;
            FakePlatformLogo::Instance().Install();
        }

        UINT16 X = 0;
        UINT16 Y = 0;
        EXPECT_EQ(GetSplashLogo(&X, &Y), C.Logo);
        EXPECT_EQ(X, C.X);
        EXPECT_EQ(Y, C.Y);
        EXPECT_EQ(Debug.Logged(), C.Debug);
        // Both providers are always asked, each in its own calling form.
        EXPECT_EQ(FakePersonalityModule::Instance().LogoCalls, C.Module ? 1u : 0u);
        EXPECT_EQ(FakePlatformLogo::Instance().LogoCalls, C.Platform ? 1u : 0u);
        // Reset presets the module's LogoThis to its own protocol address, so finding null proves
        // that the call passed a null This. Without an installed module the preset stays and the
        // check would fail, hence the condition.
        if (C.Module) {
            EXPECT_EQ(FakePersonalityModule::Instance().LogoThis, nullptr);
        }
        // The platform fake is preset the other way round, to null, so this passes only if the
        // call handed over the protocol itself.
        if (C.Platform) {
            EXPECT_EQ(FakePlatformLogo::Instance().LogoThis, &FakePlatformLogo::Instance().Protocol);
        }
    }
}

// Guards against caching: once the provider is uninstalled, the second call must fall back to the
// default and replace the X of 1 left by the first. The call count stays at 1 because no provider
// is left to ask.
TEST_F(LogoSourcesTest, EveryCallAsksAgain)
{
    FakePlatformLogo::Instance().Answer = { EFI_SUCCESS, mPlatformLogo, 1, 2 };
    FakePlatformLogo::Instance().Install();
    UINT16 X;
    UINT16 Y;
    EXPECT_EQ(GetSplashLogo(&X, &Y), mPlatformLogo);
    FakeBootServices::Instance().Uninstall(gPlatformLogoProtocolGuid);
    EXPECT_EQ(GetSplashLogo(&X, &Y), nullptr);
    EXPECT_EQ(X, SPLASH_NO_POSITION);
    EXPECT_EQ(FakePlatformLogo::Instance().LogoCalls, 1u);
}

TEST_F(LogoSourcesTest, MissingOutArgumentsGiveNothing)
{
    // A module with a complete answer is installed, so the null results below come from the
    // missing argument and not from a lack of providers.
    FakePersonalityModule::Instance().Answer = { EFI_SUCCESS, mModuleLogo, 10, 20 };
    FakePersonalityModule::Instance().Install();
    UINT16 Value = 1234;
    EXPECT_EQ(GetSplashLogo(nullptr, &Value), nullptr);
    EXPECT_EQ(Value, 1234);
    EXPECT_EQ(GetSplashLogo(&Value, nullptr), nullptr);
    EXPECT_EQ(Value, 1234);
    EXPECT_EQ(GetSplashLogo(nullptr, nullptr), nullptr);
    // No call and no debug text: the arguments are checked before any provider is asked or
    // anything is logged.
    EXPECT_EQ(FakePersonalityModule::Instance().LogoCalls, 0u);
    EXPECT_EQ(Debug.Logged(), "");
}

//
// Splash options.
//
TEST_F(LogoSourcesTest, OptionsWithoutAProviderKeepTheDefaults)
{
    // The caller fills in the defaults beforehand. Without a provider the record comes back
    // unchanged, and EFI_NOT_FOUND is the only sign of it.
    SPLASH_OPTIONS Options = { 933, 35, 0, 0, { 0, 0 } };
    EXPECT_EQ(GetSplashOptions(&Options), EFI_NOT_FOUND);
    EXPECT_EQ(Options.EnergyStarX, 933);
    EXPECT_EQ(Options.EnergyStarY, 35);
    EXPECT_EQ(Options.Flags, 0);
}

TEST_F(LogoSourcesTest, OptionsFromThePersonalityModule)
{
    // The second status is an error, yet the same changes to the record are expected:
    // GetSplashOptions passes the status through and does not restore the caller's defaults.
    const EFI_STATUS Statuses[] = { EFI_SUCCESS, EFI_UNSUPPORTED };
    for (EFI_STATUS Status : Statuses) {
        FakeBootServices::Instance().Reset();
        FakePersonalityModule::Instance().Reset();
        FakePersonalityModule& Module = FakePersonalityModule::Instance();
        Module.OptionsStatus = Status;
        Module.ChangeOptions = true;
        // The fake copies this whole record over the caller's, so each value checked below differs
        // from the default it replaces.
        Module.NewOptions = { 10, 600, 0, SPLASH_OPTION_NO_LOGO, { 0, 0 } };
        Module.Install();

        SPLASH_OPTIONS Options = { 933, 35, 0, 0, { 0, 0 } };
        EXPECT_EQ(GetSplashOptions(&Options), Status) << "the provider's own result";
        EXPECT_EQ(Options.EnergyStarX, 10);
        EXPECT_EQ(Options.EnergyStarY, 600);
        EXPECT_EQ(Options.Flags, SPLASH_OPTION_NO_LOGO);
        // Unlike the module's logo call, the options call passes the protocol as This.
        EXPECT_EQ(Module.OptionsThis, &Module.Protocol);
    }
}

}   // namespace
