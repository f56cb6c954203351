// The progress-code listener's rules beyond the tables: the driver-start count, the bar
// that never moves back, the lines it keeps or drops, the switched-off splash, update
// mode, ReadyToBoot, and the TPL it draws at.

#include "CoreTestSupport.h"

#include <Emulator/Uefi/KnownGuids.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace CoreTest;

// The debug log prints this value as "Progress Code 3040002", which the Tavro test counts. Here it
// is passed by hand only with the error type, to show that the type decides whether a start
// counts.
constexpr uint32_t DriverStart = 0x03040002;
// Its bar is at 75, just above the ladder's highest row at 74, so a ladder row that comes due
// after it is dropped.
constexpr uint32_t TavroCode = 0x81031000;
constexpr char const* TavroLine = "Initializing TAVRO...";
// This code and the silent one below share one text but differ in bar, 115 against 132, and in
// echo. A test can therefore tell which of the two was handled.
constexpr uint32_t InterfacesCode = 0x03811020;
constexpr uint32_t SilentInterfacesCode = 0x0305800A;
constexpr char const* InterfacesLine = "Initializing Firmware Interfaces...";
// Its bar is at 196, the last line with a text of its own before the bar steps begin at 202.
constexpr uint32_t InventoryCode = 0x81011000;
constexpr char const* InventoryLine = "Quelvar: Collecting System Inventory...";
constexpr uint32_t FirstStepCode = 0x81011010;   // empty message, bar at 202
constexpr uint32_t BlankCode = 0x03811021;       // one space, bar at 139
// At 251 it lies above the first step's 202, so it is still accepted after that step, and it
// brings its own text to be echoed.
constexpr uint32_t QuelvarDoneCode = 0x81011004;
constexpr char const* QuelvarDoneLine = "Quelvar: Done";

// Builds the exact serial output of one echoed line, ending in CR LF. Tests join several results
// and compare them with the whole log, so an extra, missing or reordered line fails.
std::string Echo(char const* line)
{
    return std::string(line) + "\r\n";
}

// Splits ten starts into nine and one, so that the row is tied to the tenth start and not merely
// to some start before it.
TEST(ProgressListener, NinthDriverStartShowsNothingTenthShowsTheSecondLadderRow)
{
    BootedServer boot;
    ASSERT_EQ(boot.bootStatus, EFI_SUCCESS);
    auto const first = ProgressAreaPixels(boot.server);

    boot.server.ReportDriverStarts(9);
    // Comparing pixels also catches a redraw that would leave the text readable but alter the
    // area.
    EXPECT_EQ(ProgressAreaPixels(boot.server), first);
    EXPECT_EQ(boot.SerialLog(), "");

    boot.server.ReportDriverStarts(1);
    EXPECT_TRUE(ShowsProgress(boot.server, "Loading BIOS Drivers. .", 52));
    EXPECT_TRUE(BarAt(boot.server, 52));
    EXPECT_EQ(boot.SerialLog(), Echo("Loading BIOS Drivers. ."));
}

// Eleven rows at ten starts each use up the ladder at the 110th start. The 115th is no multiple of
// ten and the 120th is, so both ways of running past the end are tried.
TEST(ProgressListener, DriverStartsPastTheLadderShowNothing)
{
    BootedServer boot;
    ASSERT_EQ(boot.bootStatus, EFI_SUCCESS);
    boot.server.ReportDriverStarts(110);
    auto const last = ProgressAreaPixels(boot.server);
    // Holds the echoes of the eleven rows, so the last check proves that nothing was added after
    // them.
    auto const echoed = boot.SerialLog();
    ASSERT_TRUE(ShowsProgress(boot.server, "Loading BIOS Drivers. . . . . . . . . . . .", 74));

    boot.server.ReportDriverStarts(5);   // the 115th
    EXPECT_EQ(ProgressAreaPixels(boot.server), last);
    boot.server.ReportDriverStarts(5);   // the 120th would be the next row, but there is none
    EXPECT_EQ(ProgressAreaPixels(boot.server), last);
    EXPECT_EQ(boot.SerialLog(), echoed);
}

// Counted, not shown: the 10th start comes after a line at 75 and its row is at 52.
TEST(ProgressListener, DriverStartAfterTavroIsCountedButNotShown)
{
    BootedServer boot;
    ASSERT_EQ(boot.bootStatus, EFI_SUCCESS);
    // Nine starts leave the count one short of a row without drawing anything.
    boot.server.ReportDriverStarts(9);
    boot.server.ReportProgressCode(TavroCode);
    ASSERT_TRUE(ShowsProgress(boot.server, TavroLine, 75));
    auto const shown = ProgressAreaPixels(boot.server);

    boot.server.ReportDriverStarts(1);

    EXPECT_EQ(ProgressAreaPixels(boot.server), shown);
    EXPECT_EQ(boot.SerialLog(), Echo(TavroLine));
    // Nine starts before the line and one after make ten log entries: the dropped start still
    // reached the listener and was logged.
    EXPECT_EQ(Occurrences(boot.server.DebugLog(), "Progress Code 3040002\n"), 10u);
}

// Reports the echoing code first and the silent one second. The bar moves from 115 to 132 under
// the same text, while the serial log must still hold a single copy.
TEST(ProgressListener, InterfacesLineIsEchoedOnceAndShownTwice)
{
    BootedServer boot;
    ASSERT_EQ(boot.bootStatus, EFI_SUCCESS);
    boot.server.ReportProgressCode(InterfacesCode);
    EXPECT_TRUE(ShowsProgress(boot.server, InterfacesLine, 115));
    EXPECT_EQ(boot.SerialLog(), Echo(InterfacesLine));

    boot.server.ReportProgressCode(SilentInterfacesCode);
    EXPECT_TRUE(ShowsProgress(boot.server, InterfacesLine, 132));
    EXPECT_EQ(boot.SerialLog(), Echo(InterfacesLine));
}

// Without an earlier line, the missing echo cannot be put down to a repeated text: the silence
// belongs to the code itself.
TEST(ProgressListener, SilentInterfacesCodeAloneShowsWithoutEcho)
{
    BootedServer boot;
    ASSERT_EQ(boot.bootStatus, EFI_SUCCESS);
    boot.server.ReportProgressCode(SilentInterfacesCode);
    EXPECT_TRUE(ShowsProgress(boot.server, InterfacesLine, 132));
    EXPECT_EQ(boot.SerialLog(), "");
}

// An empty message means "keep the recorded text". The step raises the bar from 196 to 202,
// redraws the inventory line with it and sends nothing to the terminal.
TEST(ProgressListener, BarStepAfterInventoryKeepsTheTextMovesTheBarEchoesNothing)
{
    BootedServer boot;
    ASSERT_EQ(boot.bootStatus, EFI_SUCCESS);
    boot.server.ReportProgressCode(InventoryCode);
    ASSERT_EQ(boot.SerialLog(), Echo(InventoryLine));

    boot.server.ReportProgressCode(FirstStepCode);

    EXPECT_TRUE(ShowsProgress(boot.server, InventoryLine, 202));
    EXPECT_TRUE(BarAt(boot.server, 202));
    EXPECT_EQ(boot.SerialLog(), Echo(InventoryLine));
}

// A bar step needs a line recorded from an earlier code, and the line already on the screen after
// boot does not count as one. Had the dropped step left its 202 behind, the inventory line at 196
// would be refused as a step back.
TEST(ProgressListener, BarStepAsTheFirstCodeIsDroppedEntirely)
{
    BootedServer boot;
    ASSERT_EQ(boot.bootStatus, EFI_SUCCESS);
    auto const first = ProgressAreaPixels(boot.server);

    boot.server.ReportProgressCode(FirstStepCode);
    EXPECT_EQ(ProgressAreaPixels(boot.server), first);
    EXPECT_EQ(boot.SerialLog(), "");

    // Nothing was recorded: a line below 202 is still taken.
    boot.server.ReportProgressCode(InventoryCode);
    EXPECT_TRUE(ShowsProgress(boot.server, InventoryLine, 196));
}

// A single space is a text, unlike the empty message of a bar step: it replaces the previous line
// and is echoed with its line end.
TEST(ProgressListener, BlankLineEchoesASpaceAndLineEnd)
{
    BootedServer boot;
    ASSERT_EQ(boot.bootStatus, EFI_SUCCESS);
    boot.server.ReportProgressCode(BlankCode);
    EXPECT_TRUE(ShowsProgress(boot.server, " ", 139));
    EXPECT_EQ(boot.SerialLog(), " \r\n");
}

// Only a strictly lower bar is refused. After 75, another line at 75 replaces the text, while one
// at 52 changes neither screen nor echo.
TEST(ProgressListener, LowerBarIsDroppedAndEqualBarIsTaken)
{
    BootedServer boot;
    ASSERT_EQ(boot.bootStatus, EFI_SUCCESS);
    boot.server.ReportProgressCode(TavroCode);
    boot.server.ReportProgressCode(0x81091000);   // also at 75
    EXPECT_TRUE(ShowsProgress(boot.server, "Initializing BMC...", 75));

    auto const shown = ProgressAreaPixels(boot.server);
    boot.server.ReportProgressCode(0x03811041);   // at 52
    EXPECT_EQ(ProgressAreaPixels(boot.server), shown);
    EXPECT_EQ(boot.SerialLog(), Echo(TavroLine) + Echo("Initializing BMC..."));
}

// One report that the listener must pass over. Name also becomes the test's name suffix, so it has
// to be unique in the list and made of letters and digits.
struct IgnoredReport {
    char const* Name;
    uint32_t CodeType;
    uint32_t Value;
};

// The case's name in test output, instead of the struct's bytes.
void PrintTo(IgnoredReport const& value, std::ostream* os)
{
    *os << value.Name;
}

// Adds no state of its own; it exists to carry the parameter, and each case boots its own server.
class ProgressListenerIgnores : public ::testing::TestWithParam<IgnoredReport> {};

TEST_P(ProgressListenerIgnores, ChangesNothing)
{
    auto const& report = GetParam();
    BootedServer boot;
    ASSERT_EQ(boot.bootStatus, EFI_SUCCESS);
    // The whole screen is kept, not just the progress area, so that a stray write elsewhere shows
    // as well.
    auto const screen = boot.server.Screen();

    boot.server.ReportStatusCode(report.CodeType, report.Value);

    EXPECT_EQ(boot.server.Screen(), screen);
    EXPECT_EQ(boot.SerialLog(), "");
    // Every code is logged before its type is looked at.
    char line[40];
    // %X prints no leading zeros, so 0x03811099 is looked for as "3811099".
    std::snprintf(line, sizeof(line), "Progress Code %X\n", report.Value);
    EXPECT_NE(boot.server.DebugLog().find(line), std::string::npos);

    // And the listener still takes the next progress code.
    boot.server.ReportProgressCode(InterfacesCode);
    EXPECT_TRUE(ShowsProgress(boot.server, InterfacesLine, 115));
}

// The first three cases carry values that would be acted on under the progress type, 1, so the
// type alone must turn them away. The last two have the right type but a value without a row.
INSTANTIATE_TEST_SUITE_P(Each, ProgressListenerIgnores,
    ::testing::Values(IgnoredReport { "ErrorCode", 2, InterfacesCode },
        IgnoredReport { "DebugCode", 3, InterfacesCode }, IgnoredReport { "ErrorCodeDriverStart", 2, DriverStart },
        IgnoredReport { "UnknownValue", 1, 0x03811099 }, IgnoredReport { "UnknownDxeCoreValue", 1, 0x03040003 }),
    [](::testing::TestParamInfo<IgnoredReport> const& info) { return std::string(info.param.Name); });

// The type is the low byte: severity bits above it do not hide a progress code.
TEST(ProgressListener, ProgressTypeIsItsLowByte)
{
    BootedServer boot;
    ASSERT_EQ(boot.bootStatus, EFI_SUCCESS);
    // The low byte of 0x40000001 is 0x01, the progress type. Comparing the whole word with 1 would
    // lose this line.
    boot.server.ReportStatusCode(0x40000001, InterfacesCode);
    EXPECT_TRUE(ShowsProgress(boot.server, InterfacesLine, 115));
    EXPECT_EQ(boot.SerialLog(), Echo(InterfacesLine));
}

// Nine error reports come before nine real starts. If errors counted, the first real start would
// be the tenth and would echo a row; instead the row must wait for the tenth real one.
TEST(ProgressListener, ErrorDriverStartsAreNotCounted)
{
    BootedServer boot;
    ASSERT_EQ(boot.bootStatus, EFI_SUCCESS);
    for (int index = 0; index < 9; ++index)
        boot.server.ReportStatusCode(2, DriverStart);
    boot.server.ReportDriverStarts(9);
    EXPECT_EQ(boot.SerialLog(), "");
    boot.server.ReportDriverStarts(1);
    EXPECT_EQ(boot.SerialLog(), Echo("Loading BIOS Drivers. ."));
}

TEST(ProgressListener, InactiveSplashRecordsWithoutDrawingOrEchoAndResumesWhenActiveAgain)
{
    BootedServer boot;
    ASSERT_EQ(boot.bootStatus, EFI_SUCCESS);
    auto& splash = boot.Splash();
    // Switched off only after boot, so the first progress line is already on the screen and must
    // stay there untouched.
    splash.SetSplashActive(0);
    auto const screen = boot.server.Screen();

    boot.server.ReportProgressCode(InventoryCode);
    EXPECT_EQ(boot.server.Screen(), screen);
    EXPECT_EQ(boot.SerialLog(), "");

    splash.SetSplashActive(1);
    // The bar value was recorded: a line at 115 no longer comes through.
    boot.server.ReportProgressCode(InterfacesCode);
    // The splash is active again, yet 115 is below the 196 recorded while it was off, so the
    // screen still equals the picture taken before the first report.
    EXPECT_EQ(boot.server.Screen(), screen);
    EXPECT_EQ(boot.SerialLog(), "");
    // The text was recorded: a bar step keeps it.
    boot.server.ReportProgressCode(FirstStepCode);
    // The inventory text reaches the screen here for the first time, drawn by the step at 202. Its
    // echo was skipped while the splash was off and is not made up for later.
    EXPECT_TRUE(ShowsProgress(boot.server, InventoryLine, 202));
    EXPECT_EQ(boot.SerialLog(), "");
    // And the next line with a text is drawn and echoed as usual.
    boot.server.ReportProgressCode(QuelvarDoneCode);
    EXPECT_TRUE(ShowsProgress(boot.server, QuelvarDoneLine, 251));
    EXPECT_EQ(boot.SerialLog(), Echo(QuelvarDoneLine));
}

TEST(ProgressListener, SplashInactiveFromThePreMemoryPhaseStillCountsDriverStarts)
{
    auto options = CoreOptions();
    // Set before the boot, so the splash is off from the start and not switched off through the
    // protocol as in the test above.
    options.State.SplashActive = 0;
    BootedServer boot(options);
    ASSERT_EQ(boot.bootStatus, EFI_SUCCESS);
    auto const screen = boot.server.Screen();
    boot.server.ReportDriverStarts(10);
    EXPECT_EQ(boot.server.Screen(), screen);
    EXPECT_EQ(boot.SerialLog(), "");

    boot.Splash().SetSplashActive(1);
    // These are the 11th to 20th starts, so the row for 20 with three dots must appear. Had the
    // count stood still while the splash was off, the two-dot row for 10 would come instead.
    boot.server.ReportDriverStarts(10);
    EXPECT_TRUE(ShowsProgress(boot.server, "Loading BIOS Drivers. . .", 52));
    EXPECT_EQ(boot.SerialLog(), Echo("Loading BIOS Drivers. . ."));
}

TEST(ProgressListener, UpdateModeIsSilent)
{
    auto options = CoreOptions();
    options.UpdateMode = true;
    BootedServer boot(options);
    ASSERT_EQ(boot.bootStatus, EFI_SUCCESS);
    auto const screen = boot.server.Screen();
    // Taken after the boot, whose own log lines are not under test. Update mode must suppress even
    // the debug line that codes of other types leave in normal mode.
    auto const debugLog = boot.server.DebugLog();

    // Twenty starts would bring two ladder rows in normal mode.
    boot.server.ReportDriverStarts(20);
    boot.server.ReportProgressCode(InterfacesCode);
    boot.server.ReportProgressCode(InventoryCode);
    boot.server.ReportProgressCode(FirstStepCode);
    boot.server.ReportStatusCode(2, InterfacesCode);

    EXPECT_EQ(boot.server.Screen(), screen);
    EXPECT_EQ(boot.SerialLog(), "");
    EXPECT_EQ(boot.server.DebugLog(), debugLog);
}

TEST(ProgressListener, AfterReadyToBootAKnownCodeChangesNothingAndASecondSignalIsHarmless)
{
    BootedServer boot;
    ASSERT_EQ(boot.bootStatus, EFI_SUCCESS);
    boot.server.ReportProgressCode(TavroCode);
    // Kept as a reference, so later checks read the live count: one callback after boot, none
    // after the signal.
    auto const& router = boot.server.Uefi().StatusCodes();
    ASSERT_EQ(router.RegisteredCallbacks(), 1u);

    boot.server.SignalReadyToBoot();
    EXPECT_EQ(router.RegisteredCallbacks(), 0u);
    auto const screen = boot.server.Screen();
    auto const debugLog = boot.server.DebugLog();

    // At 115 against the recorded 75 this line would be accepted if the listener were still
    // registered, so an unchanged screen is not owed to the bar rule.
    boot.server.ReportProgressCode(InterfacesCode);
    boot.server.ReportDriverStarts(10);
    EXPECT_EQ(boot.server.Screen(), screen);
    EXPECT_EQ(boot.SerialLog(), Echo(TavroLine));
    // A listener that was still called would at least log the code, so an unchanged log shows that
    // it is no longer reached.
    EXPECT_EQ(boot.server.DebugLog(), debugLog);

    boot.server.SignalReadyToBoot();
    EXPECT_EQ(router.RegisteredCallbacks(), 0u);
    // This code has the highest bar in the table, 255, so it could not be dropped for being too
    // low.
    boot.server.ReportProgressCode(0x0381100F);
    EXPECT_EQ(boot.server.Screen(), screen);
    EXPECT_EQ(boot.SerialLog(), Echo(TavroLine));
    EXPECT_EQ(boot.server.Uefi().Events().TplFaults(), 0u);

    // The protocol stays usable.
    EXPECT_EQ(boot.Splash().ClearProgress(), EFI_SUCCESS);
}

TEST(ProgressListener, ReadyToBootWithoutTheHandlerProtocolDoesNothing)
{
    BootedServer boot;
    ASSERT_EQ(boot.bootStatus, EFI_SUCCESS);
    // Makes the lookup of the handler protocol fail, which ReadyToBoot needs in order to
    // unregister the listener. The registration must then stay in place and keep working.
    boot.server.Uefi().Faults().FailCall(
        Emulator::UefiService::LocateProtocol, EFI_NOT_FOUND, 1, Emulator::KnownGuids::RscHandlerProtocol);
    boot.server.SignalReadyToBoot();
    EXPECT_EQ(boot.server.Uefi().StatusCodes().RegisteredCallbacks(), 1u);
    boot.server.ReportProgressCode(InterfacesCode);
    EXPECT_TRUE(ShowsProgress(boot.server, InterfacesLine, 115));
}

// The drawing runs at TPL_HIGH_LEVEL between Open and Close; the echo after the TPL is
// back at the reporter's level.
TEST(ProgressListener, DrawsAtHighLevelInOneBracketAndRestoresTheReportersTpl)
{
    BootedServer boot;
    ASSERT_EQ(boot.bootStatus, EFI_SUCCESS);
    auto& events = boot.server.Uefi().Events();
    BusTap tap(boot.server.Hardware());
    BracketWatch brackets(tap, boot.server.Options());
    std::vector<EFI_TPL> drawingTpls;
    // Samples the TPL at each memory write, which is the moment the drawing touches the bus.
    tap.onMemoryWrite = [&](uint64_t) { drawingTpls.push_back(events.CurrentTpl()); };

    // A level above application and below high, so that restoring a fixed level instead of the
    // reporter's own would be noticed.
    auto const previous = events.RaiseTpl(TPL_CALLBACK);
    boot.server.Uefi().StatusCodes().Report(EFI_PROGRESS_CODE, InterfacesCode);
    EXPECT_EQ(events.CurrentTpl(), EFI_TPL { TPL_CALLBACK });
    events.RestoreTpl(previous);

    // Without this check the comparison below would pass as 0 == 0 when nothing was drawn.
    ASSERT_FALSE(drawingTpls.empty());
    EXPECT_EQ(std::count(drawingTpls.begin(), drawingTpls.end(), EFI_TPL { TPL_HIGH_LEVEL }),
        static_cast<std::ptrdiff_t>(drawingTpls.size()));
    EXPECT_EQ(brackets.opens, 1u);
    // Back at zero, so the one bracket that was opened has also been closed.
    EXPECT_EQ(brackets.depth, 0);
    EXPECT_EQ(boot.SerialLog(), Echo(InterfacesLine));
    EXPECT_TRUE(ShowsProgress(boot.server, InterfacesLine, 115));
    EXPECT_EQ(events.TplFaults(), 0u);
}

// Whatever the reporter's TPL, the line is drawn; it is echoed only up to TPL_NOTIFY, the
// highest level at which the echo's pool, variable and protocol services may be called.
TEST(ProgressListener, EchoesOnlyForReportersAtOrBelowNotify)
{
    struct Case {
        EFI_TPL tpl;
        bool echoed;
    };
    // TPL_NOTIFY + 1 sits directly on the far side of the limit, so an off-by-one in the
    // comparison fails here.
    Case const cases[] = { { TPL_APPLICATION, true }, { TPL_CALLBACK, true }, { TPL_NOTIFY, true },
        { TPL_NOTIFY + 1, false }, { TPL_HIGH_LEVEL, false } };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << "reported at TPL " << c.tpl);
        // Each case needs a fresh boot: the code is the same each time, and an equal bar is
        // accepted, so echoes would pile up in a shared log.
        BootedServer boot;
        ASSERT_EQ(boot.bootStatus, EFI_SUCCESS);
        auto& events = boot.server.Uefi().Events();
        auto const previous = events.RaiseTpl(c.tpl);
        boot.server.Uefi().StatusCodes().Report(EFI_PROGRESS_CODE, InterfacesCode);
        EXPECT_EQ(events.CurrentTpl(), c.tpl);
        events.RestoreTpl(previous);

        EXPECT_TRUE(ShowsProgress(boot.server, InterfacesLine, 115));
        EXPECT_EQ(boot.SerialLog(), c.echoed ? Echo(InterfacesLine) : "");
        char warning[80];
        std::snprintf(
            warning, sizeof(warning), "Progress Code 3811020 reported at TPL %d: not echoed", static_cast<int>(c.tpl));
        // The warning and the echo exclude each other: the log names the code and the TPL exactly
        // when the echo was left out.
        EXPECT_EQ(boot.server.DebugLog().find(warning) != std::string::npos, !c.echoed);
    }
}

// A line reported from inside the listener's own drawing (as from the back end's path)
// does not open a second bracket: it is drawn before the first one closes.
TEST(ProgressListener, ALineReportedFromInsideItsDrawingIsDrawnInTheSameBracket)
{
    BootedServer boot;
    ASSERT_EQ(boot.bootStatus, EFI_SUCCESS);
    BusTap tap(boot.server.Hardware());
    BracketWatch brackets(tap, boot.server.Options());
    bool reported = false;
    tap.onMemoryWrite = [&](uint64_t) {
        // The inner line's drawing writes memory too and lands in this hook again. Without the
        // flag it would report itself over and over.
        if (!reported) {
            reported = true;
            boot.server.Uefi().StatusCodes().Report(EFI_PROGRESS_CODE, InventoryCode);
        }
    };

    // The outer line is at 115 and the inner one at 196, so the bar rule lets the inner one
    // through and it is what remains on the screen.
    boot.server.ReportProgressCode(InterfacesCode);

    EXPECT_TRUE(reported);
    EXPECT_EQ(brackets.deepest, 1);
    EXPECT_EQ(brackets.opens, 1u);
    // Writes made when no device decodes the address are counted here; zero means that neither
    // line was drawn outside the open window.
    EXPECT_EQ(boot.server.Hardware().UndecodedCounters().memoryWrites, 0u);
    EXPECT_TRUE(ShowsProgress(boot.server, InventoryLine, 196));
    // The inner code came at TPL_HIGH_LEVEL, where the echo's services may not be called.
    EXPECT_EQ(boot.SerialLog(), Echo(InterfacesLine));
}

// Without the video function nothing can be drawn, so the serial log is the only evidence. After
// 196 is recorded, 115 is dropped, the step to 202 is silent and 251 echoes, which leaves two
// lines.
TEST(ProgressListener, OpenFailingStillRecordsAndEchoes)
{
    auto options = CoreOptions();
    options.VideoFunctionPresent = false;
    BootedServer boot(options);
    ASSERT_EQ(boot.bootStatus, EFI_SUCCESS);
    boot.server.ReportProgressCode(InventoryCode);
    EXPECT_EQ(boot.SerialLog(), Echo(InventoryLine));
    // Recorded: the lower line is dropped, the bar step keeps the text without echo.
    boot.server.ReportProgressCode(InterfacesCode);
    boot.server.ReportProgressCode(FirstStepCode);
    boot.server.ReportProgressCode(QuelvarDoneCode);
    EXPECT_EQ(boot.SerialLog(), Echo(InventoryLine) + Echo(QuelvarDoneLine));
}

}
