// The console's driver binding on the emulated server: which controllers it takes, the
// text modes it builds from their resolutions, what Start sets and what a failed Start
// or a Stop leaves behind, the drawing target the splash core switches to, and the
// component names.

#include "ConsoleTestSupport.h"

#include <Emulator/Uefi/HandleDatabase.h>

#include <cstring>

namespace {

using namespace ConsoleTest;

// Sizes count character cells, not pixels. A cell is 8 pixels wide and 19 high, so 80 x 25 covers
// 640 x 475 pixels.
struct TextModeSize {
    UINTN Columns;
    UINTN Rows;
};

// Text modes follow the candidate table, leaving out what the device cannot show; mode 1
// (80 x 50) is listed but refused.
struct ModeListCase {
    // Becomes the last part of the test's name, so it has to be unique within its table and made
    // of letters, digits or underscores, or GoogleTest rejects it.
    char const* Name;
    // The position in this list is the GOP mode number.
    std::vector<GopModeSpec> GopModes;
    // One past the highest text mode number. It includes the refused mode 1, so a device that
    // shows nothing but 1024 x 768 reports 3 for two usable modes.
    INT32 MaxMode;
    // Indexed by text mode number. The test loops over this vector and not up to MaxMode, so a
    // shorter list would leave the remaining modes unchecked without failing.
    std::vector<std::optional<TextModeSize>> TextModes;   // nullopt: QueryMode refuses it
};

// The case's name in test output, instead of the struct's bytes.
void PrintTo(ModeListCase const& value, std::ostream* os)
{
    *os << value.Name;
}

class TextModesFromResolutions : public ::testing::TestWithParam<ModeListCase> {};

// Boots and connects a console on the given GOP modes, checks the state Start leaves behind, then
// queries the text modes one by one against the table.
TEST_P(TextModesFromResolutions, FollowTheCandidateTable)
{
    auto const& c = GetParam();
    ConsoleServer console(GopWith(c.GopModes));
    // Boot is asserted before the connection, so a server that never came up reports its own error
    // instead of a misleading connect status.
    ASSERT_EQ(console.bootStatus, EFI_SUCCESS) << console.server.BootError();
    ASSERT_EQ(console.connectStatus, EFI_SUCCESS);
    ASSERT_NE(console.TextOut(), nullptr);
    EXPECT_EQ(console.Mode().MaxMode, c.MaxMode);
    EXPECT_EQ(console.Mode().Mode, 0);
    // Light grey on black, the colours the drawing tests below expect for text written without
    // setting an attribute.
    EXPECT_EQ(console.Mode().Attribute, 0x07);
    EXPECT_TRUE(console.Mode().CursorVisible);
    for (size_t mode = 0; mode < c.TextModes.size(); ++mode) {
        // Cleared for each mode, so a QueryMode that reports success without filling in the size
        // cannot pass on values left by the previous mode.
        UINTN columns = 0;
        UINTN rows = 0;
        auto const status = console.QueryMode(mode, columns, rows);
        // A refused mode has no expected size, and the continue also keeps the empty optional from
        // being dereferenced further down.
        if (!c.TextModes[mode]) {
            EXPECT_EQ(status, EFI_UNSUPPORTED) << "text mode " << mode;
            continue;
        }
        EXPECT_EQ(status, EFI_SUCCESS) << "text mode " << mode;
        EXPECT_EQ(columns, c.TextModes[mode]->Columns) << "text mode " << mode;
        EXPECT_EQ(rows, c.TextModes[mode]->Rows) << "text mode " << mode;
    }
    UINTN columns = 0;
    UINTN rows = 0;
    // Valid numbers end at MaxMode - 1. With MaxMode 5, modes 0 to 4 are queried above and mode 5
    // has to be refused here.
    EXPECT_EQ(console.QueryMode(UINTN(c.MaxMode), columns, rows), EFI_UNSUPPORTED);
}

// Numbers close up over absent resolutions: 126 x 40 is mode 4 when 640 x 480 and 800 x 600 exist,
// but mode 2 when 1024 x 768 stands alone. The order follows the candidates, not the device, since
// EveryCandidate lists its GOP modes largest first and still expects 78 x 25 as mode 2. Column
// counts have no fixed margin: 800 pixels hold 100 cells and give 98, while 1920 hold 240 and give
// 236, so take a new expectation from the candidate table rather than from a formula.
INSTANTIATE_TEST_SUITE_P(Binding, TextModesFromResolutions,
    ::testing::Values(ModeListCase { "ThreeCommonResolutions", Modes({ { 1024, 768 }, { 800, 600 }, { 640, 480 } }), 5,
                          { TextModeSize { 80, 25 }, std::nullopt, TextModeSize { 78, 25 }, TextModeSize { 98, 31 },
                              TextModeSize { 126, 40 } } },
        ModeListCase { "SplashResolutionOnly", Modes({ { 1024, 768 } }), 3,
            { TextModeSize { 80, 25 }, std::nullopt, TextModeSize { 126, 40 } } },
        ModeListCase { "ResolutionsNotInTheTableAddNothing", Modes({ { 1366, 768 }, { 1024, 768 }, { 2560, 1440 } }), 3,
            { TextModeSize { 80, 25 }, std::nullopt, TextModeSize { 126, 40 } } },
        ModeListCase { "EveryCandidate",
            Modes({ { 1920, 1200 }, { 1920, 1080 }, { 1680, 1050 }, { 1600, 1200 }, { 1440, 1080 }, { 1440, 900 },
                { 1400, 1050 }, { 1280, 1024 }, { 1280, 960 }, { 1280, 800 }, { 1152, 864 }, { 1024, 768 },
                { 800, 600 }, { 640, 480 } }),
            16,
            { TextModeSize { 80, 25 }, std::nullopt, TextModeSize { 78, 25 }, TextModeSize { 98, 31 },
                TextModeSize { 126, 40 }, TextModeSize { 142, 45 }, TextModeSize { 158, 42 }, TextModeSize { 158, 50 },
                TextModeSize { 158, 53 }, TextModeSize { 172, 55 }, TextModeSize { 178, 47 }, TextModeSize { 178, 56 },
                TextModeSize { 198, 63 }, TextModeSize { 208, 55 }, TextModeSize { 236, 56 },
                TextModeSize { 236, 63 } } }),
    [](auto const& info) { return std::string(info.param.Name); });

// The GOP mode Start leaves the controller in.
struct StartModeCase {
    char const* Name;
    std::vector<GopModeSpec> GopModes;
    // Index into GopModes of the mode the device is in before the console connects.
    uint32_t InitialMode;
    std::vector<uint32_t> ModesSet;   // the SetMode calls Start makes
};

// The case's name in test output, instead of the struct's bytes.
void PrintTo(StartModeCase const& value, std::ostream* os)
{
    *os << value.Name;
}

class StartResolution : public ::testing::TestWithParam<StartModeCase> {};

// Compares the whole record of SetMode calls, so a redundant switch fails even if the final
// resolution is right. An empty ModesSet means the console made no call.
TEST_P(StartResolution, IsTheSplashResolutionSwitchingOnlyWhenNeeded)
{
    auto const& c = GetParam();
    ConsoleServer console(GopWith(c.GopModes, c.InitialMode));
    ASSERT_EQ(console.connectStatus, EFI_SUCCESS);
    EXPECT_EQ(console.gop->ModesSet(), c.ModesSet);
    EXPECT_EQ(console.gop->Width(), 1024u);
    EXPECT_EQ(console.gop->Height(), 768u);
}

// In AlreadyInTheLaterOfTwoModes the device sits in mode 2, and moving to the equal mode 0 would
// be an error. In TwoModesTakeTheLowerNumber modes 1 and 2 both fit, and 1 has to be chosen.
INSTANTIATE_TEST_SUITE_P(Binding, StartResolution,
    ::testing::Values(StartModeCase { "AlreadyThere", Modes({ { 1024, 768 }, { 800, 600 } }), 0, {} },
        StartModeCase { "AlreadyInTheLaterOfTwoModes", Modes({ { 1024, 768 }, { 800, 600 }, { 1024, 768 } }), 2, {} },
        StartModeCase { "SwitchedFrom800x600", Modes({ { 800, 600 }, { 1024, 768 } }), 0, { 1 } },
        StartModeCase {
            "TwoModesTakeTheLowerNumber", Modes({ { 640, 480 }, { 1024, 768 }, { 1024, 768 } }), 0, { 1 } }),
    [](auto const& info) { return std::string(info.param.Name); });

// The device starts in 1024 x 768, so Start switches nothing and the one recorded call comes from
// SetMode. GOP modes 1 and 2 are both 800 x 600. Expecting 1 also shows that text mode 2 is not
// passed on as GOP mode 2.
TEST(ConsoleBinding, ACandidateTakesTheLowerOfTwoModeNumbers)
{
    ConsoleServer console(GopWith(Modes({ { 1024, 768 }, { 800, 600 }, { 800, 600 } })));
    ASSERT_EQ(console.connectStatus, EFI_SUCCESS);
    // Text mode 2 is 98 x 31 on 800 x 600 (there is no 640 x 480 for 78 x 25).
    EXPECT_EQ(console.SetMode(2), EFI_SUCCESS);
    EXPECT_EQ(console.gop->ModesSet(), std::vector<uint32_t> { 1 });
}

TEST(ConsoleBinding, ASecondModeOfTheSameResolutionIsNotSwitchedTo)
{
    // Already in 1024 x 768 as mode 2: neither Start nor a 1024 x 768 text mode switches.
    ConsoleServer console(GopWith(Modes({ { 1024, 768 }, { 800, 600 }, { 1024, 768 } }), 2));
    ASSERT_EQ(console.connectStatus, EFI_SUCCESS);
    // Text mode 3 is 126 x 40, the other text mode of 1024 x 768.
    EXPECT_EQ(console.SetMode(3), EFI_SUCCESS);
    EXPECT_EQ(console.SetMode(0), EFI_SUCCESS);
    // The record would show a switch to mode 0 and back, which the current mode alone would hide.
    EXPECT_TRUE(console.gop->ModesSet().empty());
    EXPECT_EQ(console.gop->CurrentMode(), 2u);
}

// The 640 x 475 text area is centred on 1024 x 768: (1024 - 640) / 2 = 192 and (768 - 475) / 2 =
// 146, with the half pixel rounded down.
TEST(ConsoleBinding, TextModeZeroLiesAt192And146)
{
    ConsoleServer console;
    ASSERT_EQ(console.connectStatus, EFI_SUCCESS);
    // With the cursor off, a compared cell holds nothing but its glyph and background.
    ASSERT_EQ(console.EnableCursor(FALSE), EFI_SUCCESS);
    ASSERT_EQ(console.Output(u"A"), EFI_SUCCESS);
    ConsoleServer::Origin const origin { Mode0X, Mode0Y };
    EXPECT_EQ(console.Cell(origin, 0, 0), console.ExpectedCell(u'A', LightGrey, Black));
    // The area is 640 x 475: the last column starts at x 824, the last row at y 602.
    ASSERT_EQ(console.SetCursor(79, 23), EFI_SUCCESS);
    // Written on row 23 because a character in the last column moves the cursor to the next row,
    // which from row 24 would scroll the text away from the place being checked.
    ASSERT_EQ(console.Output(u"Z"), EFI_SUCCESS);
    EXPECT_EQ(console.Rectangle(824, 146 + 23 * 19, 8, 19), console.ExpectedCell(u'Z', LightGrey, Black));
    // The bottom row is checked at column 0, where one character neither wraps nor scrolls. Its
    // top is 146 + 24 * 19 = 602.
    ASSERT_EQ(console.SetCursor(0, 24), EFI_SUCCESS);
    ASSERT_EQ(console.Output(u"Y"), EFI_SUCCESS);
    EXPECT_EQ(console.Rectangle(192, 602, 8, 19), console.ExpectedCell(u'Y', LightGrey, Black));
}

// A controller the console must not take: the status of Connect, and nothing left behind.
struct RefusalCase {
    char const* Name;
    ConsoleOptions Options;
    // The answer when the binding is asked directly. Connect reports EFI_NOT_FOUND for each of
    // these controllers, whatever the reason.
    EFI_STATUS Supported;
    std::optional<EFI_STATUS> Start;   // when Supported lets it through
};

// The case's name in test output, instead of the struct's bytes.
void PrintTo(RefusalCase const& value, std::ostream* os)
{
    *os << value.Name;
}

// Includes 1280 x 1024 to show that a larger mode is no substitute for 1024 x 768.
ConsoleOptions Without1024x768()
{
    return GopWith(Modes({ { 800, 600 }, { 640, 480 }, { 1280, 1024 } }));
}

ConsoleOptions WithoutDevicePath()
{
    ConsoleOptions options;
    options.Gop.Path.Present = false;
    return options;
}

// Without the HII database the console has no font registered, and Supported answers EFI_NOT_FOUND
// until it arrives.
ConsoleOptions WithoutHii()
{
    ConsoleOptions options;
    options.HiiBeforeBoot = false;
    return options;
}

class RefusedController : public ::testing::TestWithParam<RefusalCase> {};

// Tries the controller through Connect and then through the binding's own functions, and compares
// pool, open records and GOP mode with the state before the first attempt.
TEST_P(RefusedController, GetsNoConsoleAndKeepsNothing)
{
    auto const& c = GetParam();
    auto options = c.Options;
    // Connecting is held back so that the baselines below are taken after boot but before the
    // driver has touched the controller.
    options.Connect = false;
    ConsoleServer console(options);
    ASSERT_EQ(console.bootStatus, EFI_SUCCESS);
    ASSERT_NE(console.controller, nullptr);
    auto const blocks = console.Pool().OutstandingBlocks();
    auto const modesSetBefore = console.gop->ModesSet();
    EXPECT_EQ(console.Connect(), EFI_NOT_FOUND) << "no driver started";
    EXPECT_EQ(console.Supported(), c.Supported);
    // Start is called just for the case that passes Supported, as the driver binding contract
    // requires.
    if (c.Start) {
        EXPECT_EQ(console.Start(), *c.Start);
    }
    EXPECT_EQ(console.TextOut(), nullptr);
    // An open record left here would mean that the refused driver still holds the controller's
    // GOP.
    EXPECT_TRUE(
        console.Handles().OpenRecords(console.controller, Emulator::KnownGuids::GraphicsOutputProtocol).empty());
    EXPECT_EQ(console.Pool().OutstandingBlocks(), blocks);
    EXPECT_EQ(console.Pool().InvalidFrees(), 0u);
    // A refused controller also keeps its display mode: Start may not switch resolution and then
    // give up.
    EXPECT_EQ(console.gop->ModesSet(), modesSetBefore);
}

// A missing resolution passes Supported and is found by Start, so that case exercises the cleanup
// in Start. The other two are turned away before anything is started.
INSTANTIATE_TEST_SUITE_P(Binding, RefusedController,
    ::testing::Values(RefusalCase { "No1024x768", Without1024x768(), EFI_SUCCESS, EFI_UNSUPPORTED },
        RefusalCase { "NoDevicePath", WithoutDevicePath(), EFI_UNSUPPORTED, std::nullopt },
        RefusalCase { "NoHii", WithoutHii(), EFI_NOT_FOUND, std::nullopt }),
    [](auto const& info) { return std::string(info.param.Name); });

TEST(ConsoleBinding, A1024x768ModeThatCannotBeSetIsNotStarted)
{
    auto options = GopWith(Modes({ { 800, 600 }, { 1024, 768 } }));
    options.Connect = false;
    ConsoleServer console(options);
    auto const blocks = console.Pool().OutstandingBlocks();
    console.gop->FailSetMode(EFI_DEVICE_ERROR, 1);
    // The device's EFI_DEVICE_ERROR is not passed on. Start gives the same status as for a
    // controller that has no 1024 x 768 mode.
    EXPECT_EQ(console.Start(), EFI_UNSUPPORTED);
    EXPECT_EQ(console.TextOut(), nullptr);
    EXPECT_EQ(console.Pool().OutstandingBlocks(), blocks);
    EXPECT_TRUE(
        console.Handles().OpenRecords(console.controller, Emulator::KnownGuids::GraphicsOutputProtocol).empty());
}

// Watches two surfaces at once: server.Screen() is the hardware frame buffer, while WholeScreen()
// and the Blt count belong to the GOP. Each phase sets a different notice text, so the surface in
// use has to change and the other has to stay as it was.
TEST(ConsoleBinding, TheSplashGoesThroughTheDeviceWhileItIsBoundAndBackToTheHardwareAfterStop)
{
    ConsoleOptions options;
    options.Server = ConsoleOptions::SplashServer();
    options.Connect = false;
    ConsoleServer console(options);
    ASSERT_EQ(console.bootStatus, EFI_SUCCESS);
    auto& splash = *console.server.SplashProtocol();

    // No device: the notice line goes into the BMC frame buffer.
    auto const hardwareBefore = console.server.Screen();
    ASSERT_EQ(splash.SetNoticeLine("Before the console"), EFI_SUCCESS);
    EXPECT_NE(console.server.Screen(), hardwareBefore);

    ASSERT_EQ(console.Connect(), EFI_SUCCESS);
    // Snapshots are taken after Connect, so whatever connecting draws is not mistaken for the
    // notice line.
    auto const hardwareBound = console.server.Screen();
    auto const bltsBound = console.Blts().TotalCalls();
    auto const gopBound = console.WholeScreen();
    ASSERT_EQ(splash.SetNoticeLine("While the console is bound"), EFI_SUCCESS);
    EXPECT_EQ(console.server.Screen(), hardwareBound) << "the hardware is left alone";
    EXPECT_GT(console.Blts().TotalCalls(), bltsBound);
    EXPECT_NE(console.WholeScreen(), gopBound);

    ASSERT_EQ(console.Disconnect(), EFI_SUCCESS);
    EXPECT_EQ(console.TextOut(), nullptr);
    // Counted after Disconnect, so a Blt made while stopping does not matter. From here the GOP
    // must receive none.
    auto const bltsStopped = console.Blts().TotalCalls();
    ASSERT_EQ(splash.SetNoticeLine("After Stop"), EFI_SUCCESS);
    EXPECT_EQ(console.Blts().TotalCalls(), bltsStopped);
    EXPECT_NE(console.server.Screen(), hardwareBound);
}

TEST(ConsoleBinding, StopFreesEverythingStartAllocated)
{
    ConsoleOptions options;
    options.Connect = false;
    ConsoleServer console(options);
    auto const blocks = console.Pool().OutstandingBlocks();
    ASSERT_EQ(console.Connect(), EFI_SUCCESS);
    // Shows that connecting does allocate. Without this, the equal block counts after Stop would
    // prove nothing.
    EXPECT_GT(console.Pool().OutstandingBlocks(), blocks);
    // Text and a mode change come before Stop so that memory allocated during use is covered as
    // well as what Start takes.
    ASSERT_EQ(console.Output(u"Some text\r\nand more"), EFI_SUCCESS);
    ASSERT_EQ(console.SetMode(4), EFI_SUCCESS);
    ASSERT_EQ(console.Disconnect(), EFI_SUCCESS);
    EXPECT_EQ(console.Pool().OutstandingBlocks(), blocks);
    // An equal block count would not reveal a bad free or a write past a block, so both are
    // checked separately.
    EXPECT_EQ(console.Pool().InvalidFrees(), 0u);
    EXPECT_EQ(console.Pool().GuardViolations(), 0u);
    EXPECT_TRUE(
        console.Handles().OpenRecords(console.controller, Emulator::KnownGuids::GraphicsOutputProtocol).empty());
    // And the controller can be bound again.
    EXPECT_EQ(console.Connect(), EFI_SUCCESS);
    EXPECT_NE(console.TextOut(), nullptr);
}

TEST(ConsoleBinding, AControllerIsBoundOnce)
{
    ConsoleServer console;
    ASSERT_EQ(console.connectStatus, EFI_SUCCESS);
    auto* first = console.TextOut();
    // The exact status is left open. What matters is that the second attempt fails and the first
    // text output interface stays in place.
    EXPECT_NE(console.Connect(), EFI_SUCCESS);
    EXPECT_EQ(console.TextOut(), first);
}

TEST(ConsoleBinding, TheFontArrivesWhenTheHiiDatabaseDoesAndThenControllersAreTaken)
{
    ConsoleOptions options;
    options.HiiBeforeBoot = false;
    options.Connect = false;
    ConsoleServer console(options);
    EXPECT_EQ(console.Supported(), EFI_NOT_FOUND);
    EXPECT_EQ(console.hii->Database().PackageListCount(), 0u);
    console.InstallHii();
    // The driver learns of the database through a notification, so this has to run before the
    // package list is counted.
    console.server.Uefi().DispatchPendingNotifications();
    EXPECT_EQ(console.hii->Database().PackageListCount(), 1u);
    EXPECT_EQ(console.Connect(), EFI_SUCCESS);
    ASSERT_EQ(console.EnableCursor(FALSE), EFI_SUCCESS);
    ASSERT_EQ(console.Output(u"Q"), EFI_SUCCESS);
    // A correctly drawn glyph shows that the late font is usable, not merely registered.
    EXPECT_EQ(console.Cell({ Mode0X, Mode0Y }, 0, 0), console.ExpectedCell(u'Q', LightGrey, Black));
}

//
// UGA Draw only: the controller shows the 1024 x 768 that Start sets, so the text modes
// are those of that resolution, numbered as in the candidate table.
//
TEST(ConsoleBinding, AUgaOnlyControllerGetsTheTextModesOf1024x768)
{
    ConsoleOptions options;
    options.Kind = Controller::Uga;
    // The 800 x 600 and 640 x 480 modes add no text modes, unlike on a GOP controller: MaxMode
    // stays 3, made up of 80 x 25, the refused mode 1 and 126 x 40.
    options.Uga.Modes = { { 800, 600 }, { 1024, 768 }, { 640, 480 } };
    options.Uga.InitialMode = 0;
    ConsoleServer console(options);
    ASSERT_EQ(console.connectStatus, EFI_SUCCESS);
    EXPECT_EQ(console.uga->Width(), 1024u);
    EXPECT_EQ(console.Mode().MaxMode, 3);
    UINTN columns = 0;
    UINTN rows = 0;
    EXPECT_EQ(console.QueryMode(0, columns, rows), EFI_SUCCESS);
    EXPECT_EQ(columns, 80u);
    EXPECT_EQ(rows, 25u);
    EXPECT_EQ(console.QueryMode(1, columns, rows), EFI_UNSUPPORTED);
    EXPECT_EQ(console.QueryMode(2, columns, rows), EFI_SUCCESS);
    EXPECT_EQ(columns, 126u);
    EXPECT_EQ(rows, 40u);

    // Read after Start has made its own switch from 800 x 600, so a further call can come only
    // from the text mode change.
    auto const setModeCalls = console.uga->SetModeCalls();
    ASSERT_EQ(console.SetMode(2), EFI_SUCCESS);
    EXPECT_EQ(console.uga->SetModeCalls(), setModeCalls) << "already 1024 x 768";
    ASSERT_EQ(console.EnableCursor(FALSE), EFI_SUCCESS);
    ASSERT_EQ(console.Output(u"U"), EFI_SUCCESS);
    // 126 x 40 on 1024 x 768: the area starts at (8, 4).
    EXPECT_EQ(console.Cell({ 8, 4 }, 0, 0), console.ExpectedCell(u'U', LightGrey, Black));
    // Text mode 0 shares the resolution but not the origin, so the next character has to appear at
    // (192, 146) instead of (8, 4).
    ASSERT_EQ(console.SetMode(0), EFI_SUCCESS);
    ASSERT_EQ(console.Output(u"V"), EFI_SUCCESS);
    EXPECT_EQ(console.Cell({ Mode0X, Mode0Y }, 0, 0), console.ExpectedCell(u'V', LightGrey, Black));
}

TEST(ConsoleBinding, AUgaControllerThatCannotShow1024x768IsNotStarted)
{
    ConsoleOptions options;
    options.Kind = Controller::Uga;
    options.Uga.Modes = { { 800, 600 }, { 640, 480 } };
    options.Connect = false;
    ConsoleServer console(options);
    auto const blocks = console.Pool().OutstandingBlocks();
    EXPECT_EQ(console.Supported(), EFI_SUCCESS);
    // As with GOP, Supported accepts the controller and the missing resolution comes to light in
    // Start, which has to undo what it opened and allocated.
    EXPECT_EQ(console.Start(), EFI_UNSUPPORTED);
    EXPECT_EQ(console.TextOut(), nullptr);
    EXPECT_EQ(console.Pool().OutstandingBlocks(), blocks);
    EXPECT_TRUE(console.Handles().OpenRecords(console.controller, Emulator::KnownGuids::UgaDrawProtocol).empty());
}

//
// Component names.
//
struct NameCase {
    char const* Name;
    // Chooses the protocol: true asks EFI_COMPONENT_NAME2_PROTOCOL, false the older
    // EFI_COMPONENT_NAME_PROTOCOL.
    bool Version2;
    char const* Language;
    // Expected from GetDriverName. GetControllerName is refused in every case.
    EFI_STATUS Status;
};

// The case's name in test output, instead of the struct's bytes.
void PrintTo(NameCase const& value, std::ostream* os)
{
    *os << value.Name;
}

class DriverName : public ::testing::TestWithParam<NameCase> {};

TEST_P(DriverName, IsGivenInItsOwnLanguageFormOnly)
{
    auto const& c = GetParam();
    ConsoleServer console;
    auto* name1 = console.ImageProtocol<EFI_COMPONENT_NAME_PROTOCOL>(ComponentNameGuid);
    auto* name2 = console.ImageProtocol<EFI_COMPONENT_NAME2_PROTOCOL>(ComponentName2Guid);
    ASSERT_NE(name1, nullptr);
    ASSERT_NE(name2, nullptr);
    // The older protocol uses three-letter ISO 639-2 codes, the newer one RFC 4646 tags, so the
    // same language is spelled differently in each.
    EXPECT_STREQ(name1->SupportedLanguages, "eng");
    EXPECT_STREQ(name2->SupportedLanguages, "en");

    // The protocols take a pointer to non-const characters, so the literal is copied into a
    // writable string. For the empty case data() still points to a terminator.
    std::string language = c.Language;
    CHAR16* text = nullptr;
    auto const status = c.Version2 ? name2->GetDriverName(name2, language.data(), &text)
                                   : name1->GetDriverName(name1, language.data(), &text);
    EXPECT_EQ(status, c.Status);
    if (c.Status == EFI_SUCCESS) {
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(std::u16string(reinterpret_cast<char16_t const*>(text)), u"Vorn Splash Console Driver");
    }

    // No controller has a name, in any language.
    CHAR16* controllerName = nullptr;
    // The null child handle asks about the controller itself. This console is connected to it, so
    // the refusal is not caused by an unmanaged controller.
    auto const controllerStatus = c.Version2
        ? name2->GetControllerName(name2, console.controller, nullptr, language.data(), &controllerName)
        : name1->GetControllerName(name1, console.controller, nullptr, language.data(), &controllerName);
    EXPECT_EQ(controllerStatus, EFI_UNSUPPORTED);
}

// The second pair swaps the two forms: "en" to the old protocol and "eng" to the new one both
// fail, so a language match by prefix would be wrong.
INSTANTIATE_TEST_SUITE_P(Names, DriverName,
    ::testing::Values(NameCase { "ComponentNameEnglish", false, "eng", EFI_SUCCESS },
        NameCase { "ComponentName2English", true, "en", EFI_SUCCESS },
        NameCase { "ComponentNameGivenRfcForm", false, "en", EFI_UNSUPPORTED },
        NameCase { "ComponentName2GivenIsoForm", true, "eng", EFI_UNSUPPORTED },
        NameCase { "ComponentNameFrench", false, "fra", EFI_UNSUPPORTED },
        NameCase { "ComponentName2French", true, "fr", EFI_UNSUPPORTED },
        NameCase { "ComponentNameGerman", false, "deu", EFI_UNSUPPORTED },
        NameCase { "ComponentName2Chinese", true, "zh-Hans", EFI_UNSUPPORTED },
        NameCase { "ComponentNameEmpty", false, "", EFI_UNSUPPORTED },
        NameCase { "ComponentName2Empty", true, "", EFI_UNSUPPORTED }),
    [](auto const& info) { return std::string(info.param.Name); });

TEST(ConsoleBinding, TheDriverBindingIsOnTheImageHandleWithVersion0x0A)
{
    ConsoleServer console;
    auto handles = console.Handles().HandlesWith(Emulator::KnownGuids::DriverBindingProtocol);
    // Exactly one binding is expected on the server, which makes handles.front() the console's
    // own.
    ASSERT_EQ(handles.size(), 1u);
    auto* binding = static_cast<EFI_DRIVER_BINDING_PROTOCOL*>(
        console.Handles().Find(handles.front(), Emulator::KnownGuids::DriverBindingProtocol));
    ASSERT_NE(binding, nullptr);
    // UEFI tries bindings with a higher Version first, so changing this number can change which
    // driver gets a controller.
    EXPECT_EQ(binding->Version, 0x0Au);
    EXPECT_EQ(binding->ImageHandle, handles.front());
    // Image and binding handle are the same here, and the component name protocols have to be on
    // that handle too, since that is where they are looked up for a driver.
    EXPECT_EQ(binding->DriverBindingHandle, handles.front());
    EXPECT_NE(console.Handles().Find(handles.front(), ComponentNameGuid), nullptr);
    EXPECT_NE(console.Handles().Find(handles.front(), ComponentName2Guid), nullptr);
}

}
