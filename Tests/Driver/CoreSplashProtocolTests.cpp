// The splash protocol as other drivers call it: what each slot stores and draws (checked
// against the composition's own drawing of the same state), the BMC name substitution and
// its allocation failures, a failing Open, the banked platform, and a progress code that
// arrives in the middle of a protocol drawing.

#include "CoreTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace CoreTest;

// Calls the splash protocol's slots on a booted emulated server and compares the screen with a
// reference drawn by calling the composition's functions directly. DrawingSlots pairs each slot
// call with its reference drawing, and the pairs serve both the success test and the one where the
// video path cannot open. The text box tests add the name replacement and its allocation failures.
// The bracket tests act from a memory-write hook, in the middle of a drawing, and count how often
// the video path is opened. Hooks and watches are attached after the boot and before the call, so
// they see that call alone.
constexpr uint32_t InterfacesCode = 0x03811020;
constexpr char const* InterfacesLine = "Initializing Firmware Interfaces...";

std::string Echo(char const* line)
{
    return std::string(line) + "\r\n";
}

// Writes a text into a state field as the reference drawing needs it, cut to SPLASH_LINE_SIZE - 1
// bytes. The field has to be at least SPLASH_LINE_SIZE bytes long, because all of that is cleared.
void PutLine(CHAR8* field, std::string const& text)
{
    // Clearing the whole field first removes any longer earlier text and leaves the terminating
    // zero, which the copy below never writes.
    std::memset(field, 0, SPLASH_LINE_SIZE);
    std::memcpy(field, text.data(), std::min<size_t>(text.size(), SPLASH_LINE_SIZE - 1));
}

::testing::AssertionResult ShowsDrawing(Server const& server, RecordingVideoOps const& reference)
{
    // Filled by CountDifferences and used only in the failure message, to show where the pixels
    // differ.
    std::string where;
    auto const differences = CountDifferences(server, reference, &where);
    if (differences == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << differences << " pixels differ from the composition's drawing:" << where;
}

// The text box as the composition draws it first in a boot (no earlier box to erase).
::testing::AssertionResult ShowsFirstTextBox(Server const& server, std::string const& text)
{
    // Call this only after the server has drawn. The reset below also drops what the driver module
    // remembers of its last box, so a later ShowTextBox on the same server would not erase that
    // box.
    RecordingVideoOps reference;
    ResetDriverModuleState();   // a fresh module: no earlier box to erase
    DrawTextBox(reference.Target(), text.c_str());
    return ShowsDrawing(server, reference) << " (text box \"" << text << "\")";
}

//
// Slots 0 and 1.
//

TEST(SplashProtocol, IsSplashActiveAfterSetSplashActiveWithTwoIsTrue)
{
    BootedServer boot;
    ASSERT_EQ(boot.bootStatus, EFI_SUCCESS);
    auto& splash = boot.Splash();
    // The default options start with the splash active, so the change to 0 below is a real one.
    EXPECT_TRUE(splash.IsSplashActive());
    splash.SetSplashActive(0);
    EXPECT_FALSE(splash.IsSplashActive());
    // A value other than 1, to show that nonzero counts as active and not only the usual TRUE.
    splash.SetSplashActive(0x02);
    EXPECT_TRUE(splash.IsSplashActive());
}

TEST(SplashProtocol, IsSplashActiveStartsFromThePreMemoryRecord)
{
    auto options = CoreOptions();
    // Set before the boot, since the server takes its starting state from the options.
    options.State.SplashActive = 0;
    BootedServer boot(options);
    ASSERT_EQ(boot.bootStatus, EFI_SUCCESS);
    EXPECT_FALSE(boot.Splash().IsSplashActive());
}

//
// The drawing slots, each against the composition's drawing of the state it leaves.
//

struct DrawingSlot {
    char const* Name;
    // Makes the protocol call with fixed arguments and returns its status.
    std::function<EFI_STATUS(EarlyVideoSplashProtocol&)> Call;
    // Brings a copy of the starting state to what the call should leave and draws it with the
    // composition's function. Its texts have to be the same as those in Call, or the comparison
    // fails for the wrong reason.
    std::function<void(RecordingVideoOps&, EarlyVideoSplashState&)> Reference;
};

std::vector<DrawingSlot> DrawingSlots()
{
    return {
        { "SetNoticeLine", [](auto& splash) { return splash.SetNoticeLine("Press F2 to enter Setup"); },
            [](auto& target, auto& state) {
                PutLine(state.NoticeLine, "Press F2 to enter Setup");
                DrawNoticeLine(CanvasOf(target.Target()), &state, nullptr);
            } },
        { "SetBmcIpLine", [](auto& splash) { return splash.SetBmcIpLine("TAVRO IP: 10.1.2.3"); },
            [](auto& target, auto& state) {
                PutLine(state.BmcIpLine, "TAVRO IP: 10.1.2.3");
                DrawBmcIpLine(CanvasOf(target.Target()), &state, nullptr);
            } },
        { "ShowMessages",
            [](auto& splash) {
                // Static, so that the pointers handed to the protocol stay valid after the lambda
                // has returned.
                static UINT8 const kinds[5] = { 1, 2, 3, 0, 1 };
                // Mixes the kinds 1, 2 and 3 with an unused line, kind 0 and empty text, and has a
                // tab in the last one.
                static CHAR8 const* const texts[5] = { "Grey", "White", "Blue", "", "Label\tValue" };
                return splash.ShowMessages(kinds, texts);
            },
            [](auto& target, auto& state) {
                UINT8 const kinds[5] = { 1, 2, 3, 0, 1 };
                char const* const texts[5] = { "Grey", "White", "Blue", "", "Label\tValue" };
                // Kind and text are set for all five lines, the unused one included, because
                // DrawMessageLines works from the state alone.
                for (int index = 0; index < 5; ++index) {
                    state.MessageKind[index] = kinds[index];
                    PutLine(state.MessageText[index], texts[index]);
                }
                DrawMessageLines(CanvasOf(target.Target()), &state);
            } },
        { "ShowMessageBox", [](auto& splash) { return splash.ShowMessageBox("Warning", "A short body of text."); },
            [](auto& target, auto&) { DrawMessageBox(target.Target(), "Warning", "A short body of text."); } },
        { "ShowTextBox",
            [](auto& splash) {
                // This slot returns nothing, so the wrapper supplies a success of its own. The
                // test with a failing Open therefore cannot use the status of this entry.
                splash.ShowTextBox("Plain text");
                return EFI_STATUS { EFI_SUCCESS };
            },
            [](auto& target, auto&) {
                ResetDriverModuleState();   // a fresh module: no earlier box to erase
                DrawTextBox(target.Target(), "Plain text");
            } },
        { "ShowStatusLine",
            [](auto& splash) {
                // A writable array, because the slot takes a text it may shorten in place.
                static CHAR8 text[] = "Status: all good";
                return splash.ShowStatusLine(text);
            },
            [](auto& target, auto& state) {
                // A separate copy, so that the reference starts from the full text whatever the
                // slot did to its own.
                CHAR8 text[] = "Status: all good";
                DrawStatusLine(CanvasOf(target.Target()), &state, text);
            } },
        { "SetInfoLine", [](auto& splash) { return splash.SetInfoLine("4 x Processor, 2 TB Memory"); },
            [](auto& target, auto& state) {
                PutLine(state.InfoLine, "4 x Processor, 2 TB Memory");
                DrawInfoLine(CanvasOf(target.Target()), &state, nullptr);
            } },
        { "ClearProgress", [](auto& splash) { return splash.ClearProgress(); },
            [](auto& target, auto& state) { ClearProgressArea(CanvasOf(target.Target()), &state); } },
        { "SetTagLine", [](auto& splash) { return splash.SetTagLine("Rev 7"); },
            [](auto& target, auto& state) {
                PutLine(state.TagLine, "Rev 7");
                DrawTagLine(CanvasOf(target.Target()), &state, nullptr);
            } },
    };
}

struct SlotOnPlatform {
    DrawingSlot Slot;
    bool Banked;
};

// The case's name in test output, instead of the struct's bytes.
void PrintTo(SlotOnPlatform const& value, std::ostream* os)
{
    *os << value.Slot.Name << (value.Banked ? " banked" : " linear");
}

// Pairs each of the nine slots with both platforms, which gives 18 cases, first the linear ones
// and then the banked ones.
std::vector<SlotOnPlatform> SlotsOnBothPlatforms()
{
    std::vector<SlotOnPlatform> cases;
    for (bool banked : { false, true }) {
        for (auto const& slot : DrawingSlots())
            cases.push_back({ slot, banked });
    }
    return cases;
}

class SplashProtocolDrawing : public ::testing::TestWithParam<SlotOnPlatform> {};

// Every slot draws on the back end the platform has; on a banked platform that is the
// banked window too, for the boxes as for everything else.
TEST_P(SplashProtocolDrawing, DrawsItsAreaInOneBracketAndReturnsSuccess)
{
    auto const& given = GetParam();
    auto options = CoreOptions();
    options.Banked = given.Banked;
    BootedServer boot(options);
    ASSERT_EQ(boot.bootStatus, EFI_SUCCESS) << boot.server.BootError();
    // Attached after the boot, so the boot's own drawing is neither recorded nor counted as an
    // opened bracket.
    BusTap tap(boot.server.Hardware());
    BracketWatch brackets(tap, boot.server.Options());
    auto& events = boot.server.Uefi().Events();
    std::vector<EFI_TPL> drawingTpls;
    // Notes the task priority level at every memory write, so that a single write made at a lower
    // level can be found afterwards.
    tap.onMemoryWrite = [&](uint64_t) { drawingTpls.push_back(events.CurrentTpl()); };

    EXPECT_EQ(given.Slot.Call(boot.Splash()), EFI_SUCCESS);

    RecordingVideoOps reference;
    // A copy of the state the server booted with. The reference function changes it just as the
    // slot changes the driver's own state.
    auto state = boot.server.Options().State;
    given.Slot.Reference(reference, state);
    EXPECT_TRUE(ShowsDrawing(boot.server, reference));
    // One open, with the depth back at 0: the slot draws everything in a single bracket and closes
    // it.
    EXPECT_EQ(brackets.opens, 1u);
    EXPECT_EQ(brackets.depth, 0);
    // Without any recorded write, the count below would compare 0 with 0 and pass.
    ASSERT_FALSE(drawingTpls.empty());
    // All writes happen at TPL_HIGH_LEVEL, so no event notification can run in the middle of a
    // drawing.
    EXPECT_EQ(std::count(drawingTpls.begin(), drawingTpls.end(), EFI_TPL { TPL_HIGH_LEVEL }),
        static_cast<std::ptrdiff_t>(drawingTpls.size()));
    // The slot has to put back the level it was called at.
    EXPECT_EQ(events.CurrentTpl(), EFI_TPL { TPL_APPLICATION });
    EXPECT_EQ(boot.server.Hardware().UndecodedCounters().memoryWrites, 0u);
    EXPECT_EQ(boot.SerialLog(), "");
    EXPECT_EQ(boot.Pool().OutstandingBlocks(), 0u);
}

INSTANTIATE_TEST_SUITE_P(EachSlot, SplashProtocolDrawing, ::testing::ValuesIn(SlotsOnBothPlatforms()),
    [](::testing::TestParamInfo<SlotOnPlatform> const& info) {
        // The suffix keeps the names unique, as each slot appears twice: SetTagLineLinear and
        // SetTagLineBanked, for example.
        return std::string(info.param.Slot.Name) + (info.param.Banked ? "Banked" : "Linear");
    });

// Open fails (no video function answers): each slot returns that error, draws nothing.
TEST(SplashProtocol, EverySlotReturnsOpensErrorWhenThePathCannotOpen)
{
    for (auto const& slot : DrawingSlots()) {
        SCOPED_TRACE(slot.Name);
        // Each slot gets a server of its own, so an earlier failed Open cannot influence the next
        // one.
        auto options = CoreOptions();
        options.VideoFunctionPresent = false;
        BootedServer boot(options);
        ASSERT_EQ(boot.bootStatus, EFI_SUCCESS);
        auto const status = slot.Call(boot.Splash());
        // The ShowTextBox wrapper reports success whatever happened, so for it only the checks
        // below count.
        if (std::string(slot.Name) != "ShowTextBox") {
            EXPECT_EQ(status, EFI_NOT_FOUND);
        }
        // With no video function on the bus, a drawing that went ahead would show up as writes
        // that no device decodes.
        EXPECT_EQ(boot.server.Hardware().UndecodedCounters().memoryWrites, 0u);
        EXPECT_EQ(boot.Pool().OutstandingBlocks(), 0u);
    }
}

TEST(SplashProtocol, NoticeLineOfOneHundredFiftyCharactersKeepsItsFirstNinetyNine)
{
    BootedServer boot;
    ASSERT_EQ(boot.bootStatus, EFI_SUCCESS);
    // Narrow characters, so that all 99 fit on the line and the 99th is seen.
    std::string const kept = std::string(98, '.') + "X";
    // The reference has to show the 99th character, so the kept text must fit into the 584 pixels
    // left of the line, 1024 - 440.
    ASSERT_LE(GetProportionalStringWidth(kept.c_str()), 1024u - 440u);
    // 99 characters to keep and 51 to lose, 150 in all. The tail is made of a wide letter, so that
    // a character kept by mistake changes the picture.
    std::string const text = kept + std::string(51, 'W');

    EXPECT_EQ(boot.Splash().SetNoticeLine(text.c_str()), EFI_SUCCESS);

    RecordingVideoOps reference;
    auto state = boot.server.Options().State;
    PutLine(state.NoticeLine, kept);
    DrawNoticeLine(CanvasOf(reference.Target()), &state, nullptr);
    EXPECT_TRUE(ShowsDrawing(boot.server, reference));
}

TEST(SplashProtocol, StatusLineWiderThanTheScreenComesBackShortened)
{
    BootedServer boot;
    ASSERT_EQ(boot.bootStatus, EFI_SUCCESS);
    std::string wide;
    // Adds whole words until the text is wider than 1100 pixels, which is more than the 1024 of
    // the screen, so it has to be shortened.
    while (GetProportionalStringWidth(wide.c_str()) <= 1100)
        wide += "Status ";
    // A writable copy with its own terminator, because the slot changes the text it is given.
    std::vector<CHAR8> text(wide.begin(), wide.end());
    text.push_back('\0');

    EXPECT_EQ(boot.Splash().ShowStatusLine(text.data()), EFI_SUCCESS);

    // Built from the untouched text. Starting from the slot's buffer would compare the result with
    // a text that was already shortened.
    std::vector<CHAR8> expected(wide.begin(), wide.end());
    expected.push_back('\0');
    RecordingVideoOps reference;
    auto state = boot.server.Options().State;
    // Shortens its argument as well, so one call yields both the expected picture and the expected
    // text.
    DrawStatusLine(CanvasOf(reference.Target()), &state, expected.data());
    EXPECT_STREQ(text.data(), expected.data());
    // The two texts would also be equal if neither had been cut, so the loss in length is checked
    // on its own.
    EXPECT_LT(std::strlen(text.data()), wide.size());
    EXPECT_TRUE(ShowsDrawing(boot.server, reference));
}

// Without a console device the terminal shows the firmware's own output: no echo.
TEST(SplashProtocol, ShowMessagesWithoutAConsoleDrawsAndEchoesNothing)
{
    // Wraps the array so that two sets of kinds can stand in the loop's braced list.
    struct Case {
        UINT8 Kinds[5];
    };
    // The first set leaves a gap at the third line. The second turns off the last two lines
    // although they still have texts, so those texts must not be drawn.
    for (auto const& given : { Case { { 1, 3, 0, 2, 3 } }, Case { { 1, 2, 0, 0, 0 } } }) {
        BootedServer boot;
        ASSERT_EQ(boot.bootStatus, EFI_SUCCESS);
        CHAR8 const* const texts[5] = { "Line one", "Line two", "", "Line four", "Line five" };
        EXPECT_EQ(boot.Splash().ShowMessages(given.Kinds, texts), EFI_SUCCESS);

        RecordingVideoOps reference;
        auto state = boot.server.Options().State;
        for (int index = 0; index < 5; ++index) {
            state.MessageKind[index] = given.Kinds[index];
            PutLine(state.MessageText[index], texts[index]);
        }
        DrawMessageLines(CanvasOf(reference.Target()), &state);
        EXPECT_TRUE(ShowsDrawing(boot.server, reference));
        EXPECT_EQ(boot.SerialLog(), "");
    }
}

TEST(SplashProtocol, MissingTextsAreRefusedAndChangeNothing)
{
    BootedServer boot;
    ASSERT_EQ(boot.bootStatus, EFI_SUCCESS);
    auto& splash = boot.Splash();
    // Taken before the first refused call and compared once at the end, so a change made by any of
    // the calls is noticed.
    auto const screen = boot.server.Screen();
    UINT8 const kinds[5] = { 1, 1, 1, 1, 1 };
    // One null between valid texts, with a nonzero kind for its line. The call is refused as a
    // whole, without drawing the two lines before it.
    CHAR8 const* const texts[5] = { "a", "b", nullptr, "d", "e" };
    EXPECT_EQ(splash.ShowMessages(kinds, texts), EFI_INVALID_PARAMETER);
    EXPECT_EQ(splash.ShowMessages(nullptr, texts), EFI_INVALID_PARAMETER);
    EXPECT_EQ(splash.SetNoticeLine(nullptr), EFI_INVALID_PARAMETER);
    EXPECT_EQ(splash.ShowMessageBox("Heading", nullptr), EFI_INVALID_PARAMETER);
    EXPECT_EQ(splash.ShowStatusLine(nullptr), EFI_INVALID_PARAMETER);
    // Returns no status, so only the unchanged screen can show that the null was refused.
    splash.ShowTextBox(nullptr);
    EXPECT_EQ(boot.server.Screen(), screen);
}

//
// ShowTextBox and the BMC name substitution.
//

struct Substitution {
    char const* Name;
    // At 8 the product name stays in the text. The table also uses 3 and 0, at which it is
    // replaced.
    uint8_t Level;
    char const* Text;
    char const* Drawn;
    // Expected only where the name does not occur in the text, the empty text included. At level 8
    // the text stays as it is too, but nothing is reported there.
    bool ReportsNotFound;
};

// The case's name in test output, instead of the struct's bytes.
void PrintTo(Substitution const& value, std::ostream* os)
{
    *os << value.Name;
}

class TextBoxSubstitution : public ::testing::TestWithParam<Substitution> {};

// Boots at the given level, draws the text and compares the box with one drawn from the expected
// text. The debug log has to show the level that was read and no error.
TEST_P(TextBoxSubstitution, DrawsTheTextWithTheProductNameReplacedUnlessLevelEight)
{
    auto const& given = GetParam();
    auto options = CoreOptions();
    options.BmcSupportLevel = given.Level;
    BootedServer boot(options);
    ASSERT_EQ(boot.bootStatus, EFI_SUCCESS);

    boot.Splash().ShowTextBox(given.Text);

    EXPECT_TRUE(ShowsFirstTextBox(boot.server, given.Drawn));
    auto const log = boot.server.DebugLog();
    // Long enough for the highest level: with 255 the line takes 41 bytes, its terminator
    // included.
    char levelLine[64];
    std::snprintf(levelLine, sizeof(levelLine), "[GetBmcSupportLevel] Get BmcType = %u.\n", unsigned { given.Level });
    EXPECT_NE(log.find(levelLine), std::string::npos);
    // Compares two truth values, so a missing report and an unexpected one both fail.
    EXPECT_EQ(log.find("Cannot find Tavro string to replace.\n") != std::string::npos, given.ReportsNotFound);
    EXPECT_EQ(log.find("Error !!!"), std::string::npos);
    EXPECT_EQ(boot.Pool().OutstandingBlocks(), 0u);
    EXPECT_EQ(boot.Pool().InvalidFrees(), 0u);
    EXPECT_EQ(boot.Pool().GuardViolations(), 0u);
}

// The rows show that the search minds upper and lower case, needs the whole name and goes on after
// a replacement: TAVROTAVRO becomes BMCBMC, while TAVR TAVRX stays.
INSTANTIATE_TEST_SUITE_P(Each, TextBoxSubstitution,
    ::testing::Values(Substitution { "ProductNameFirst", 3, "TAVRO 10.20.30.40", "BMC 10.20.30.40", false },
        Substitution { "LevelEightKeepsIt", 8, "TAVRO 10.20.30.40", "TAVRO 10.20.30.40", false },
        Substitution { "NoProductName", 3, "Address 10.20.30.40", "Address 10.20.30.40", true },
        Substitution { "TwiceInARow", 3, "TAVROTAVRO", "BMCBMC", false },
        Substitution { "AtTheEnd", 3, "Reach the TAVRO", "Reach the BMC", false },
        Substitution { "Alone", 3, "TAVRO", "BMC", false },
        Substitution { "ThreeTimes", 3, "TAVRO and TAVRO and TAVRO", "BMC and BMC and BMC", false },
        Substitution { "OtherLevel", 0, "TAVRO x", "BMC x", false },
        Substitution { "PartOfTheName", 3, "TAVR TAVRX", "TAVR TAVRX", true },
        Substitution { "OtherCase", 3, "tavro Tavro", "tavro Tavro", true }, Substitution { "Empty", 3, "", "", true }),
    [](::testing::TestParamInfo<Substitution> const& info) { return std::string(info.param.Name); });

// The copy, then per occurrence a result buffer and the new string: five allocations for
// two occurrences. Each failing in turn: reported, drawn as far as the text got (or not at
// all once the copy is gone), nothing leaked.
TEST(TextBoxSubstitution, EachAllocationFailingInTurnDrawsWhatIsLeftAndLeaksNothing)
{
    // Two occurrences, so the allocations are 1 + 2 * 2 = 5, and a failure can fall before,
    // between or after the replacements.
    constexpr char const* Text = "TAVRO at TAVRO";
    struct Expected {
        uint64_t Failing;
        // No value means that nothing is drawn and the screen stays as it was.
        std::optional<std::string> Drawn;
        char const* Report;
    };
    // Failures 2 and 4 hit a result buffer while the current text still exists, so it is drawn
    // with the replacements made so far: none at 2, one at 4. Failures 3 and 5 hit the new string,
    // when the old text is already gone, so there is nothing to draw.
    Expected const expected[] = {
        { 1, std::nullopt, "Error !!! String copy returned error.\n" },
        { 2, std::string("TAVRO at TAVRO"), "Error !!! String replace returned error.\n" },
        { 3, std::nullopt, "Error !!! String replace returned error.\n" },
        { 4, std::string("BMC at TAVRO"), "Error !!! String replace returned error.\n" },
        { 5, std::nullopt, "Error !!! String replace returned error.\n" },
    };

    {
        BootedServer good;
        ASSERT_EQ(good.bootStatus, EFI_SUCCESS);
        auto const before = good.Pool().AllocationCalls();
        good.Splash().ShowTextBox(Text);
        // Ties the table to the code: if the number of allocations changes, this fails and the
        // rows have to be worked out again.
        EXPECT_EQ(good.Pool().AllocationCalls() - before, std::size(expected));
        EXPECT_TRUE(ShowsFirstTextBox(good.server, "BMC at BMC"));
    }

    for (auto const& row : expected) {
        SCOPED_TRACE(row.Failing);
        BootedServer boot;
        ASSERT_EQ(boot.bootStatus, EFI_SUCCESS);
        auto const screen = boot.server.Screen();
        // The row's number counts from the call under test, while the pool counts from its start,
        // so the calls already made are added.
        boot.Pool().FailAllocationNumber(boot.Pool().AllocationCalls() + row.Failing);

        boot.Splash().ShowTextBox(Text);

        EXPECT_EQ(boot.Pool().FailedAllocations(), 1u);
        if (row.Drawn) {
            EXPECT_TRUE(ShowsFirstTextBox(boot.server, *row.Drawn));
        } else {
            // Nothing was drawn, so the screen is compared with the snapshot and not with a
            // reference box.
            EXPECT_EQ(boot.server.Screen(), screen);
        }
        EXPECT_NE(boot.server.DebugLog().find(row.Report), std::string::npos);
        EXPECT_EQ(boot.Pool().OutstandingBlocks(), 0u);
        EXPECT_EQ(boot.Pool().InvalidFrees(), 0u);
        EXPECT_EQ(boot.Pool().GuardViolations(), 0u);
    }
}

//
// A progress code in the middle of a protocol drawing: no second bracket opens inside it.
//

struct TimerReport {
    // Both pointers refer to locals of the test, which have to outlive the event's notification.
    Server* server;
    BracketWatch* brackets;
    // Starts at -1 because 0 is the result the test expects; a callback that never ran cannot pass
    // for one that ran outside a bracket.
    int depthWhenRun { -1 };
    EFI_TPL tplWhenRun { 0 };
};

// Notification function of the event, with the TimerReport as its context. It notes bracket depth
// and priority level first, since the report opens a bracket of its own.
VOID EFIAPI ReportFromTimer(EFI_EVENT, VOID* context)
{
    auto& report = *static_cast<TimerReport*>(context);
    report.depthWhenRun = report.brackets->depth;
    report.tplWhenRun = report.server->Uefi().Events().CurrentTpl();
    report.server->Uefi().StatusCodes().Report(EFI_PROGRESS_CODE, InterfacesCode);
}

// Checks the end state shared by two bracket tests: box and progress line are both on the screen.
// A caller that expects no echo passes an empty log.
void ExpectBoxAndProgressLine(BootedServer& boot, std::string const& serialLog = Echo(InterfacesLine))
{
    RecordingVideoOps box;
    DrawMessageBox(box.Target(), "Heading", "The body of a message box.");
    // The reference holds the box alone, so the progress line is checked separately by
    // ShowsProgress.
    EXPECT_TRUE(ShowsDrawing(boot.server, box));
    EXPECT_TRUE(ShowsProgress(boot.server, InterfacesLine, 115));
    EXPECT_EQ(boot.SerialLog(), serialLog);
    EXPECT_EQ(boot.server.Hardware().UndecodedCounters().memoryWrites, 0u);
    EXPECT_EQ(boot.server.DebugLog().find("] temp = 0x"), std::string::npos);
}

// A reporter that runs from an event, as a timer interrupt's would, waits until the
// drawing has closed its bracket.
TEST(SplashProtocolBracket, ProgressCodeFromAnEventDuringADrawingWaitsForItsClose)
{
    BootedServer boot;
    ASSERT_EQ(boot.bootStatus, EFI_SUCCESS);
    BusTap tap(boot.server.Hardware());
    BracketWatch brackets(tap, boot.server.Options());
    TimerReport report { &boot.server, &brackets };
    auto& events = boot.server.Uefi().Events();
    EFI_EVENT event = nullptr;
    // TPL_NOTIFY is below the TPL_HIGH_LEVEL of the drawing, so an event signalled during the
    // drawing stays pending until the level drops again.
    ASSERT_EQ(
        events.CreateEvent(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, ReportFromTimer, &report, nullptr, &event), EFI_SUCCESS);
    bool signalled = false;
    tap.onMemoryWrite = [&](uint64_t) {
        // The hook runs for every memory write, including those of the progress line itself, so
        // the flag limits it to a single signal.
        if (!signalled) {
            signalled = true;
            (void)events.SignalEvent(event);
        }
    };

    EXPECT_EQ(boot.Splash().ShowMessageBox("Heading", "The body of a message box."), EFI_SUCCESS);

    EXPECT_TRUE(signalled);
    // Depth 0 means that the callback ran after the box had closed its bracket, although the event
    // was signalled at the first write.
    EXPECT_EQ(report.depthWhenRun, 0);
    EXPECT_EQ(report.tplWhenRun, EFI_TPL { TPL_NOTIFY });
    EXPECT_EQ(brackets.deepest, 1);
    // One open for the box and one for the line. The deepest level of 1 shows that they followed
    // each other and were not nested.
    EXPECT_EQ(brackets.opens, 2u);
    ExpectBoxAndProgressLine(boot);
}

// A code reported right from inside the drawing does not open a bracket of its own: the
// open one draws the line before it closes.
TEST(SplashProtocolBracket, ProgressCodeReportedInsideADrawingIsDrawnBeforeItsClose)
{
    BootedServer boot;
    ASSERT_EQ(boot.bootStatus, EFI_SUCCESS);
    BusTap tap(boot.server.Hardware());
    BracketWatch brackets(tap, boot.server.Options());
    bool reported = false;
    int depthWhenReported = -1;
    tap.onMemoryWrite = [&](uint64_t) {
        if (!reported) {
            // Set before the report, so that a write made during the report cannot start another
            // one.
            reported = true;
            depthWhenReported = brackets.depth;
            boot.server.Uefi().StatusCodes().Report(EFI_PROGRESS_CODE, InterfacesCode);
        }
    };

    EXPECT_EQ(boot.Splash().ShowMessageBox("Heading", "The body of a message box."), EFI_SUCCESS);

    EXPECT_TRUE(reported);
    // Confirms that the report came from inside the open bracket, which is the situation under
    // test.
    EXPECT_EQ(depthWhenReported, 1);
    EXPECT_EQ(brackets.deepest, 1);
    // A single open, although the line is drawn too: it went out through the bracket of the box.
    EXPECT_EQ(brackets.opens, 1u);
    // Reported at TPL_HIGH_LEVEL, where the echo's services may not be called.
    ExpectBoxAndProgressLine(boot, "");
    // The code is logged in hexadecimal without its leading zero, and 31 is the value of
    // TPL_HIGH_LEVEL.
    EXPECT_NE(boot.server.DebugLog().find("Progress Code 3811020 reported at TPL 31: not echoed"), std::string::npos)
        << boot.server.DebugLog();
}

// The operations are not reentrant: a slot called from inside another's drawing is refused.
TEST(SplashProtocolBracket, SlotCalledFromInsideADrawingIsRefused)
{
    BootedServer boot;
    ASSERT_EQ(boot.bootStatus, EFI_SUCCESS);
    BusTap tap(boot.server.Hardware());
    BracketWatch brackets(tap, boot.server.Options());
    // Serves as the result and as the mark that the call was made. It is set only once the inner
    // call has returned, so this relies on a refused slot writing no video memory.
    std::optional<EFI_STATUS> nested;
    tap.onMemoryWrite = [&](uint64_t) {
        if (!nested)
            nested = boot.Splash().SetInfoLine("Nested");
    };

    EXPECT_EQ(boot.Splash().ShowMessageBox("Heading", "The body of a message box."), EFI_SUCCESS);

    ASSERT_TRUE(nested.has_value());
    // The inner call gets an error of its own, while the outer one still returns success.
    EXPECT_EQ(*nested, EFI_ALREADY_STARTED);
    EXPECT_EQ(brackets.deepest, 1);
    EXPECT_EQ(brackets.opens, 1u);
    RecordingVideoOps box;
    DrawMessageBox(box.Target(), "Heading", "The body of a message box.");
    // The box has to be complete: the refused call must not disturb the drawing that was in
    // progress.
    EXPECT_TRUE(ShowsDrawing(boot.server, box));
}

}
