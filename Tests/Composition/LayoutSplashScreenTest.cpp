// The full redraw: background, logo and its sources, message lines, the header column
// or the update warning, the ENERGY STAR image and the platform setting behind it.
#include "LayoutTestSupport.h"

namespace {

constexpr UINT32 White = 0xFFFFFF;
constexpr UINT32 Grey = 0x909090;
constexpr UINT32 Yellow = 0xFFFF00;

/// 8 x 2: an opaque green and a half-transparent red pixel, repeated.
const UINT32 mTestLogo[] = { 8, 2, 0xFF00FF00, 0x80FF0000, 0x0000000E };
/// 2 x 200, for a provider's logo taller than the room below the text window.
const UINT32 mTallLogo[] = { 2, 200, 0xFF123456, 0x0000018F };

// Apart from the cleared progress area, the tests build a second screen from the lower-level
// drawing functions and compare all 1024 by 768 pixels with what DrawSplashScreen drew, so an
// extra element fails just like a missing or misplaced one.
class LayoutSplashScreenTest : public CompositionTest {
protected:
    void TearDown() override
    {
        // Sees just the console of the last case where a table test replaces Console in its loop;
        // those loops check the guards themselves.
        EXPECT_TRUE(Console->Screen.GuardsIntact());
        EXPECT_TRUE(CallsOnScreen(Console->Screen));
        CompositionTest::TearDown();
    }

    void Draw() { DrawSplashScreen(Console->Canvas(), State.get()); }

    /// The screen a redraw of a state without texts gives: background and the picture(s) given.
    std::unique_ptr<RecordingVideoOps> Expected() const
    {
        // The progress area is taken from State at the time of the call, so the texts have to be
        // set before. The caller then draws its pictures and texts on top.
        auto Screen = std::make_unique<RecordingVideoOps>();
        FillBackground(&Screen->Ops, 0, 0, 1024, 768, Rows());
        // The progress area is part of every repaint outside update mode.
        DrawProgressArea(Here(&Screen->Ops), State.get());
        return Screen;
    }

    testing::AssertionResult ScreenIs(const RecordingVideoOps& Reference) const
    {
        return SameRectangle(Console->Screen, Reference, 0, 0, 1024, 768);
    }

    // A test that is after the flags or the logo alone passes 933, 35, where the ENERGY STAR image
    // stands without a module.
    void PersonalityOptions(UINT16 X, UINT16 Y, UINT16 Flags)
    {
        FakePersonalityModule& Module = FakePersonalityModule::Instance();
        Module.ChangeOptions = true;
        Module.NewOptions.EnergyStarX = X;
        Module.NewOptions.EnergyStarY = Y;
        Module.NewOptions.Flags = Flags;
        Module.Install();
    }

    const UINT32* Rows() const { return State->RowBackground; }

    std::unique_ptr<EarlyVideoSplashState> State = MakeState();
    std::unique_ptr<ConsoleTarget> Console = std::make_unique<ConsoleTarget>();
};

TEST_F(LayoutSplashScreenTest, HeaderColumnAndTheBuiltInLogo)
{
    SetField(State->TitleLine, "Vorn Server");
    SetField(State->SubtitleLine, "Model X1");
    SetField(State->NoticeLine, "Press F2 to enter setup");
    SetField(State->BmcIpLine, "BMC IP: 10.0.0.17");
    SetField(State->InfoLine, "Memory: 64 GB");
    SetField(State->ProgressText, "Part of the redraw too");
    SetField(State->TagLine, "SN 1234");
    State->ProgressValue = 100;
    Draw();

    auto Reference = Expected();
    DrawRleImage(&Reference->Ops, 296, 374, mDefaultLogoImage, Rows());
    DrawProportionalString(&Reference->Ops, 440, 36, "Vorn Server", White, 0, Rows());
    DrawProportionalString(&Reference->Ops, 440, 55, "Model X1", Grey, 0, Rows());
    DrawNoticeLine(CanvasOf(&Reference->Ops, FALSE, TestUpdateMode), State.get(), nullptr);
    DrawProportionalString(&Reference->Ops, 440, 74, "BMC IP: 10.0.0.17", Grey, 0, Rows());
    DrawProportionalString(&Reference->Ops, 440, 93, "Memory: 64 GB", Grey, 0, Rows());
    // The tag starts 90 pixels right of where a centred subtitle would end, although the subtitle
    // itself is drawn at 440. "Model X1" is 66 wide, so this is (1024 - 66) / 2 + 66 + 90 = 635.
    const UINTN TagX = (1024 - Width("Model X1")) / 2 + Width("Model X1") + 90;
    FillBackground(&Reference->Ops, TagX, 36, 198, 16, Rows());
    DrawProportionalString(&Reference->Ops, TagX, 36, "SN 1234", Grey, 0, Rows());
    EXPECT_TRUE(ScreenIs(*Reference)) << "the progress area and the tag line as the state holds them, no status line";
    // The reference gets its progress area from DrawProgressArea as well, so the comparison above
    // would not notice a text at the wrong place. This check ties it to x 255, y 701.
    EXPECT_TRUE(TextAt(Console->Screen, 255, 701, "Part of the redraw too", White, 0, Rows()));
}

TEST_F(LayoutSplashScreenTest, ClearedProgressAreaStaysEmptyInTheRepaint)
{
    // Text and value are both present, so the flag alone keeps the area empty.
    SetField(State->ProgressText, "Hidden");
    State->ProgressValue = 100;
    // The test builds its own canvas because the flag has to be set in the context before the
    // redraw.
    CanvasOf Canvas(Console->Target());
    Canvas.Context.ProgressCleared = TRUE;
    DrawSplashScreen(Canvas, State.get());
    EXPECT_TRUE(RowColoured(Console->Screen, 255, 701, 514, 31, Rows()));
}

TEST_F(LayoutSplashScreenTest, UpdateModeShowsFiveCentredWarningLines)
{
    // Fixes the two widths behind the literal positions checked below: (1024 - 293) / 2 = 365 and
    // (1024 - 411) / 2 = 306, both rounded down.
    ASSERT_EQ(Width("DO NOT POWER DOWN THE SYSTEM"), 293u);
    ASSERT_EQ(Width("Firmware update could take several minutes, Please wait!"), 411u);
    struct Case {
        BOOLEAN BiosWording;
        std::string Line;
    };
    const Case Cases[] = {
        { TRUE, "BIOS update will take several minutes, Please wait!" },
        { FALSE, "Firmware update could take several minutes, Please wait!" },
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Line);
        Console = std::make_unique<ConsoleTarget>();
        SetField(State->TitleLine, "Vorn Server");
        SetField(State->SubtitleLine, "Model X1");
        SetField(State->UpdateLine, "Updating the BMC firmware");
        SetField(State->NoticeLine, "Notice");
        // This line, the info line, the message and the ENERGY STAR image are all ready to be
        // drawn, with the setting enabled, so that update mode alone can keep them off the screen.
        SetField(State->BmcIpLine, "BMC IP");
        SetField(State->InfoLine, "Info");
        State->MessageKind[0] = SPLASH_MESSAGE_GREY;
        SetField(State->MessageText[0], "Message");
        State->ShowEnergyStar = 1;
        InstallSettings(u"Enabled");
        SetUpdateModePcd(TRUE);
        SetBiosWordingPcd(C.BiosWording);
        TestUpdateMode = TRUE;
        Draw();

        auto Reference = Expected();
        DrawRleImage(&Reference->Ops, 296, 374, mDefaultLogoImage, Rows());
        auto Centred = [&](UINTN Y, const std::string& Text, UINT32 Colour) {
            DrawProportionalString(&Reference->Ops, (1024 - Width(Text)) / 2, Y, Text.c_str(), Colour, 0, Rows());
        };
        Centred(36, "Vorn Server", White);
        Centred(55, "Model X1", Grey);
        Centred(74, "Updating the BMC firmware", White);
        Centred(93, C.Line, White);
        Centred(112, "DO NOT POWER DOWN THE SYSTEM", Yellow);
        DrawNoticeLine(CanvasOf(&Reference->Ops, FALSE, TRUE), State.get(), nullptr);
        EXPECT_TRUE(ScreenIs(*Reference)) << "no header column, message lines or ENERGY STAR image";
        // The notice keeps its place on the row below the warning, which stays whole.
        EXPECT_TRUE(TextAt(Console->Screen, 440, 131, "Notice", White, 0xFF0000FF, Rows()));
        // Checked at literal coordinates, because the reference works out its positions with Width
        // and would move along with a change in the glyph widths.
        EXPECT_TRUE(TextAt(Console->Screen, 365, 112, "DO NOT POWER DOWN THE SYSTEM", Yellow, 0, Rows()));
        if (!C.BiosWording) {
            EXPECT_TRUE(TextAt(Console->Screen, 306, 93, C.Line, White, 0, Rows()));
        }
        // Update mode rules the image out without asking for the platform setting.
        EXPECT_EQ(FakePlatformSettings::Instance().Calls, 0u);
        EXPECT_TRUE(Console->Screen.GuardsIntact());
    }
}

TEST_F(LayoutSplashScreenTest, LogoPlacement)
{
    struct Case {
        const char* Name;
        BOOLEAN SplashMode;
        bool Module;
        // An answer is status, image, x and y. A null image with a position moves whichever logo
        // is drawn; a failing answer counts for neither image nor position.
        LogoAnswer ModuleAnswer;
        bool Platform;
        LogoAnswer PlatformAnswer;
        UINT16 Flags;
        const UINT32* DrawnLogo;   ///< nullptr: no logo on the screen
        UINTN X;
        UINTN Y;
    };
    // Without a position x is centred: (1024 - 8) / 2 = 508 for the test logo, (1024 - 2) / 2 =
    // 511 for the tall one. y is 374 with the splash alone and 638 with the text window open. From
    // there the tall logo would run to 838, so it is moved up to 701 - 200 = 501 and ends where
    // the progress text begins.
    const Case Cases[] = {
        { "built in, splash alone", TRUE, false, {}, false, {}, 0, mDefaultLogoImage, 296, 374 },
        { "built in, text window open: above the progress text", FALSE, false, {}, false, {}, 0, mDefaultLogoImage, 296,
            638 },
        { "built in at the module's position", TRUE, true, { EFI_SUCCESS, nullptr, 100, 200 }, false, {}, 0,
            mDefaultLogoImage, 100, 200 },
        { "platform logo at the module's position", TRUE, true, { EFI_SUCCESS, nullptr, 100, 200 }, true,
            { EFI_SUCCESS, mTestLogo, SPLASH_NO_POSITION, SPLASH_NO_POSITION }, 0, mTestLogo, 100, 200 },
        { "platform logo and position", FALSE, false, {}, true, { EFI_SUCCESS, mTestLogo, 10, 20 }, 0, mTestLogo, 10,
            20 },
        { "module logo without a position: centred", TRUE, true,
            { EFI_SUCCESS, mTestLogo, SPLASH_NO_POSITION, SPLASH_NO_POSITION }, false, {}, 0, mTestLogo, 508, 374 },
        { "module logo without a position, text window open", FALSE, true,
            { EFI_SUCCESS, mTestLogo, SPLASH_NO_POSITION, SPLASH_NO_POSITION }, false, {}, 0, mTestLogo, 508, 638 },
        { "tall logo without a position: ending above the progress text", FALSE, false, {}, true,
            { EFI_SUCCESS, mTallLogo, SPLASH_NO_POSITION, SPLASH_NO_POSITION }, 0, mTallLogo, 511, 501 },
        { "failing module is skipped", TRUE, true, { EFI_DEVICE_ERROR, mTestLogo, 10, 20 }, false, {}, 0,
            mDefaultLogoImage, 296, 374 },
        { "position off the screen: not drawn", TRUE, true, { EFI_SUCCESS, nullptr, 900, 700 }, false, {}, 0, nullptr,
            0, 0 },
        { "logo flag", TRUE, false, {}, true, { EFI_SUCCESS, mTestLogo, 10, 20 }, SPLASH_OPTION_NO_LOGO, nullptr, 0,
            0 },
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        // Reset drops every installed protocol but the PCD one, so the providers of the former
        // case are gone and those of this case have to be installed after it.
        FakeBootServices::Instance().Reset();
        FakePersonalityModule::Instance().Reset();
        FakePlatformLogo::Instance().Reset();
        Console = std::make_unique<ConsoleTarget>(C.SplashMode);
        // The flags come from the personality module, so a case that sets them installs it even
        // when Module is false. Its logo answer is then the empty one.
        if (C.Module || (C.Flags != 0)) {
            FakePersonalityModule::Instance().Answer = C.ModuleAnswer;
            PersonalityOptions(933, 35, C.Flags);
        }
        if (C.Platform) {
            FakePlatformLogo::Instance().Answer = C.PlatformAnswer;
            FakePlatformLogo::Instance().Install();
        }
        Draw();

        auto Reference = Expected();
        if (C.DrawnLogo != nullptr) {
            DrawRleImage(&Reference->Ops, C.X, C.Y, C.DrawnLogo, Rows());
        }
        EXPECT_TRUE(ScreenIs(*Reference));
        EXPECT_TRUE(Console->Screen.GuardsIntact());
    }
}

TEST_F(LayoutSplashScreenTest, NoLogoFlagKeepsEverythingElse)
{
    SetField(State->TitleLine, "Vorn Server");
    State->MessageKind[2] = SPLASH_MESSAGE_WHITE;
    SetField(State->MessageText[2], "Message");
    PersonalityOptions(933, 35, SPLASH_OPTION_NO_LOGO);
    Draw();

    auto Reference = Expected();
    // The message area ends at x 429 and the title starts at 440, so the order of these two draws
    // does not matter.
    DrawMessageLines(CanvasOf(&Reference->Ops, FALSE, TestUpdateMode), State.get());
    DrawProportionalString(&Reference->Ops, 440, 36, "Vorn Server", White, 0, Rows());
    EXPECT_TRUE(ScreenIs(*Reference));
}

TEST_F(LayoutSplashScreenTest, EnergyStarImageConditions)
{
    struct Case {
        const char* Name;
        UINT8 ShowEnergyStar;
        bool Module;   ///< options from the personality module
        UINT16 X;
        UINT16 Y;
        UINT16 Flags;
        bool Settings;   ///< the settings protocol is installed
        std::u16string Value;
        bool Terminator;
        EFI_STATUS Status;
        bool Drawn;
        // Expected reads of the setting: 0 where the image is ruled out beforehand or there is no
        // provider to ask.
        UINTN SettingReads;
    };
    // The first case draws the image; the later ones take away or alter a condition. "Enabled"
    // without its terminator fails because the comparison covers the terminator's two bytes as
    // well. A position off the screen does not save the read: the setting is asked for and the
    // image is left out all the same.
    const Case Cases[] = {
        { .Name = "enabled",
            .ShowEnergyStar = 1,
            .Module = false,
            .X = 933,
            .Y = 35,
            .Flags = 0,
            .Settings = true,
            .Value = u"Enabled",
            .Terminator = true,
            .Status = EFI_SUCCESS,
            .Drawn = true,
            .SettingReads = 1 },
        { .Name = "not asked for: setting not read",
            .ShowEnergyStar = 0,
            .Module = false,
            .X = 933,
            .Y = 35,
            .Flags = 0,
            .Settings = true,
            .Value = u"Enabled",
            .Terminator = true,
            .Status = EFI_SUCCESS,
            .Drawn = false,
            .SettingReads = 0 },
        { .Name = "flag: setting not read",
            .ShowEnergyStar = 1,
            .Module = true,
            .X = 933,
            .Y = 35,
            .Flags = SPLASH_OPTION_NO_ENERGY_STAR,
            .Settings = true,
            .Value = u"Enabled",
            .Terminator = true,
            .Status = EFI_SUCCESS,
            .Drawn = false,
            .SettingReads = 0 },
        { .Name = "disabled",
            .ShowEnergyStar = 1,
            .Module = false,
            .X = 933,
            .Y = 35,
            .Flags = 0,
            .Settings = true,
            .Value = u"Disabled",
            .Terminator = true,
            .Status = EFI_SUCCESS,
            .Drawn = false,
            .SettingReads = 1 },
        { .Name = "enabled without its terminator",
            .ShowEnergyStar = 1,
            .Module = false,
            .X = 933,
            .Y = 35,
            .Flags = 0,
            .Settings = true,
            .Value = u"Enabled",
            .Terminator = false,
            .Status = EFI_SUCCESS,
            .Drawn = false,
            .SettingReads = 1 },
        { .Name = "no settings protocol",
            .ShowEnergyStar = 1,
            .Module = false,
            .X = 933,
            .Y = 35,
            .Flags = 0,
            .Settings = false,
            .Value = u"",
            .Terminator = true,
            .Status = EFI_SUCCESS,
            .Drawn = false,
            .SettingReads = 0 },
        { .Name = "setting read fails",
            .ShowEnergyStar = 1,
            .Module = false,
            .X = 933,
            .Y = 35,
            .Flags = 0,
            .Settings = true,
            .Value = u"Enabled",
            .Terminator = true,
            .Status = EFI_DEVICE_ERROR,
            .Drawn = false,
            .SettingReads = 1 },
        { .Name = "provider position",
            .ShowEnergyStar = 1,
            .Module = true,
            .X = 10,
            .Y = 600,
            .Flags = 0,
            .Settings = true,
            .Value = u"Enabled",
            .Terminator = true,
            .Status = EFI_SUCCESS,
            .Drawn = true,
            .SettingReads = 1 },
        { .Name = "provider position off the screen",
            .ShowEnergyStar = 1,
            .Module = true,
            .X = 1000,
            .Y = 35,
            .Flags = 0,
            .Settings = true,
            .Value = u"Enabled",
            .Terminator = true,
            .Status = EFI_SUCCESS,
            .Drawn = false,
            .SettingReads = 1 },
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        ResetDriverModuleState();   // the settings protocol is located anew
        FakeBootServices::Instance().Reset();
        FakePlatformSettings::Instance().Reset();
        FakePersonalityModule::Instance().Reset();
        Console = std::make_unique<ConsoleTarget>();
        State->ShowEnergyStar = C.ShowEnergyStar;
        if (C.Module) {
            PersonalityOptions(C.X, C.Y, C.Flags);
        }
        if (C.Settings) {
            InstallSettings(C.Value, C.Terminator);
            FakePlatformSettings::Instance().Status = C.Status;
        }
        Draw();

        auto Reference = Expected();
        DrawRleImage(&Reference->Ops, 296, 374, mDefaultLogoImage, Rows());
        // Without a module X and Y are 933 and 35, the position used by default; with one they are
        // the module's.
        if (C.Drawn) {
            DrawRleImage(&Reference->Ops, C.X, C.Y, mEnergyStarImage, Rows());
        }
        EXPECT_TRUE(ScreenIs(*Reference));
        EXPECT_EQ(FakePlatformSettings::Instance().Calls, C.SettingReads);
        if (C.SettingReads != 0) {
            EXPECT_EQ(FakePlatformSettings::Instance().LastName, u"EnergyStarDisplay");
            EXPECT_TRUE(FakePlatformSettings::Instance().NamespaceMatched);
        }
        // Stricter than a read count of 0: in these cases the protocol is not even looked up. The
        // case without a provider is not held to this.
        if ((C.ShowEnergyStar == 0) || (C.Flags != 0)) {
            EXPECT_EQ(FakeBootServices::Instance().LocateCount(gPlatformSettingsProtocolGuid), 0u);
        }
        EXPECT_TRUE(Console->Screen.GuardsIntact());
    }
}

//
// The setting comparison itself.
//
class IsSettingEqualTest : public CompositionTest {};

TEST_F(IsSettingEqualTest, NullArgumentsAreNeverEqual)
{
    // The provider holds the very value asked for, so the null argument is the sole reason for
    // FALSE. The count of 0 below shows that the arguments are checked before any lookup.
    InstallSettings(u"Enabled");
    EXPECT_FALSE(IsSettingEqual(nullptr, u"Enabled", nullptr));
    EXPECT_FALSE(IsSettingEqual(u"EnergyStarDisplay", nullptr, nullptr));
    EXPECT_EQ(FakeBootServices::Instance().LocateCount(gPlatformSettingsProtocolGuid), 0u);
}

TEST_F(IsSettingEqualTest, AbsentProviderIsLookedForAgainAndThenKept)
{
    // A failed lookup is not remembered. The first call looks and finds nothing, the second looks
    // again and finds the provider, the third uses the pointer kept from then, which makes 2
    // lookups for three calls.
    EXPECT_FALSE(IsSettingEqual(u"EnergyStarDisplay", u"Enabled", nullptr));
    EXPECT_EQ(FakeBootServices::Instance().LocateCount(gPlatformSettingsProtocolGuid), 1u);

    InstallSettings(u"Enabled");
    EXPECT_TRUE(IsSettingEqual(u"EnergyStarDisplay", u"Enabled", nullptr));
    EXPECT_TRUE(IsSettingEqual(u"EnergyStarDisplay", u"Enabled", nullptr));
    EXPECT_EQ(FakeBootServices::Instance().LocateCount(gPlatformSettingsProtocolGuid), 2u) << "located once, then kept";
}

TEST_F(IsSettingEqualTest, ComparesSizeAndBytes)
{
    // The 97 bytes after the first three are zero. All 100 count, and they are more than the 62
    // bytes offered for the small values.
    static const UINT8 Big[100] = { 1, 2, 3 };
    struct Case {
        const char* Name;
        std::vector<UINT8> Stored;
        const void* Expected;
        int Size;   ///< -1: no Size argument
        UINTN FailAllocation;
        bool Equal;
        UINT16 BufferOffered;   ///< 0: GetSetting not called
        UINTN Allocations;
    };
    // Gives the bytes as the provider stores them, two per character. The vector starts zeroed, so
    // the terminator is there without being copied: "Enabled" takes 16 bytes with it and 14
    // without.
    auto Utf16 = [](const std::u16string& Text, bool Terminator) {
        std::vector<UINT8> Bytes((Text.size() + (Terminator ? 1 : 0)) * 2, 0);
        std::memcpy(Bytes.data(), Text.data(), Text.size() * 2);
        return Bytes;
    };
    // With no size the expected string is compared with its terminator, so 14 stored bytes do not
    // equal 16; an explicit size of 14 makes the same bytes match. 34 characters and a terminator
    // are 70 bytes and do not fit the 62 offered. A size of 100 moves the read to a pool buffer.
    const Case Cases[] = {
        { "equal", Utf16(u"Enabled", true), u"Enabled", -1, 0, true, 62, 0 },
        { "stored without terminator", Utf16(u"Enabled", false), u"Enabled", -1, 0, false, 62, 0 },
        { "different", Utf16(u"Enablex", true), u"Enabled", -1, 0, false, 62, 0 },
        { "explicit size of the unterminated value", Utf16(u"Enabled", false), u"Enabled", 14, 0, true, 62, 0 },
        { "longer than the stack buffer", Utf16(std::u16string(34, u'x'), true), u"", -1, 0, false, 62, 0 },
        { "large value in a pool buffer", std::vector<UINT8>(Big, Big + 100), Big, 100, 0, true, 100, 1 },
        { "pool buffer unavailable", std::vector<UINT8>(Big, Big + 100), Big, 100, 1, false, 0, 1 },
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        ResetDriverModuleState();   // the settings protocol is located anew
        FakeBootServices::Instance().Reset();
        FakePlatformSettings::Instance().Reset();
        FakeBootServices::Instance().Install(gPlatformSettingsProtocolGuid, &FakePlatformSettings::Instance().Protocol);
        FakePlatformSettings::Instance().Value = C.Stored;
        // Set after Reset, which clears it. A value of 1 makes the first allocation fail.
        FakeBootServices::Instance().FailAllocation = C.FailAllocation;

        // A Size of -1 becomes 0xFFFF here but is not handed on, as the call below passes nullptr
        // for it.
        UINT16 Size = (UINT16)C.Size;
        EXPECT_EQ(IsSettingEqual(u"EnergyStarDisplay", C.Expected, (C.Size < 0) ? nullptr : &Size) != FALSE, C.Equal);
        // When the pool buffer cannot be had, the provider is not called at all.
        EXPECT_EQ(FakePlatformSettings::Instance().Calls, C.BufferOffered != 0 ? 1u : 0u);
        if (C.BufferOffered != 0) {
            EXPECT_EQ(FakePlatformSettings::Instance().LastBufferSize, C.BufferOffered);
        }
        // The refused allocation counts as well, because the fake pool counts the call before it
        // fails it.
        EXPECT_EQ(FakeBootServices::Instance().Allocations, C.Allocations);
        // The pool buffer has to be given back once the comparison is done. Reset does not empty
        // Live, so a buffer left over from one case would show in the later ones too.
        EXPECT_EQ(FakeBootServices::Instance().PoolBalance(), 0u);
    }
}

}   // namespace
