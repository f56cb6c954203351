// Every scenario in Scenarios/ plays, and a few pixels and log lines prove its point.

#include "ScenarioTestSupport.h"

#include <Emulator/Scenario/ScenarioImages.h>

#include <future>
#include <set>

namespace {

using namespace ScenarioTest;

std::set<std::string> const CheckedScenarios { "default", "update-mode", "banked", "console-only", "every-provider",
    "late-hii" };

TEST(ScenarioFiles, EachFileHasItsTestHere)
{
    std::set<std::string> found;
    for (auto const& entry : std::filesystem::directory_iterator(RepositoryRoot() / "Scenarios")) {
        if (entry.path().extension() == ".json")
            found.insert(entry.path().stem().string());
    }
    EXPECT_EQ(found, CheckedScenarios);
}

TEST(ScenarioFiles, DefaultFileIsTheBuiltInDefault)
{
    EXPECT_EQ(ReadFile(ScenarioFile("default")), std::string(Emulator::DefaultScenarioText()));
    auto builtIn = Emulator::DefaultScenario();
    ASSERT_FALSE(builtIn.IsError()) << builtIn.GetError().Message;
    EXPECT_EQ(builtIn.Value().source, "built-in default");
    EXPECT_TRUE(builtIn.Value().platform.server.PaintInitialSplash);
}

TEST(ScenarioFiles, EveryFileReadsCleanly)
{
    for (auto const& name : CheckedScenarios) {
        auto loaded = Emulator::LoadScenarioFile(ScenarioFile(name));
        EXPECT_FALSE(loaded.IsError()) << name << ": " << loaded.GetError().Message;
    }
}

// The default: a two-socket server from the DXE dispatch to ReadyToBoot.
class DefaultScenario : public testing::Test {
protected:
    static void SetUpTestSuite() { s_played = new Played(PlayFile("default")); }
    static void TearDownTestSuite()
    {
        delete s_played;
        s_played = nullptr;
    }
    static Played const& Run() { return *s_played; }
    static inline Played* s_played = nullptr;
};

TEST_F(DefaultScenario, EntryAndEveryStepSucceed)
{
    EXPECT_EQ(Run().result.entryStatus, 0u);
    for (auto const& step : Run().result.steps)
        EXPECT_FALSE(step.refused) << step.index << " " << step.kind << " " << step.what << ": " << step.result;
    EXPECT_EQ(Run().result.notes, std::vector<std::string> {});
}

TEST_F(DefaultScenario, SerialConsoleReceivesTheProgressLinesInOrder)
{
    std::vector<std::string> expected;
    for (unsigned row = 1; row <= 11; ++row) {
        std::string line = "Loading BIOS Drivers.";
        for (unsigned dot = 0; dot < row; ++dot)
            line += " .";
        expected.push_back(line);
    }
    for (char const* line : { "Initializing TAVRO...", "Initializing TAVRO...Done",
             "Initializing PCIe, USB, and Video...", "Initializing PCIe, USB, and Video... Done", "Testing Memory..." })
        expected.emplace_back(line);
    for (unsigned percent = 10; percent <= 90; percent += 10)
        expected.push_back("Testing Memory... " + std::to_string(percent) + "% Complete");
    // 0x0305800A shows "Initializing Firmware Interfaces..." again but does not echo it; the
    // console's clear at its start echoes the known BMC address between empty lines.
    for (char const* line : { "Testing Memory... Done [No Errors]", "Initializing Firmware Interfaces...",
             "Running Kelvane...", " ", "Enumerating Boot options...", "Enumerating Boot options... Done", "",
             "TAVRO IP: 10.40.12.87", "", "Booting..." })
        expected.emplace_back(line);
    EXPECT_EQ(Lines(Run().result.serialLog), expected);
}

TEST_F(DefaultScenario, ProgressBarFillsFromTheFirstLineToBooting)
{
    auto const& entry = Run().Shot("01-dxe-entry");
    auto const& booting = Run().Shot("10-booting");
    // 48 of 255 at the entry lights 96 of the bar's 510 columns, 255 lights them all.
    EXPECT_EQ(entry.At(300, BarTop), BarLitTopRow);
    EXPECT_EQ(entry.At(760, BarTop), BarDark);
    EXPECT_EQ(booting.At(760, BarTop), BarLitTopRow);
    EXPECT_EQ(Run().Shot("console-text"), Run().result.finalScreen);
}

TEST_F(DefaultScenario, DriverStartsMoveTheProgressLine)
{
    auto const& entry = Run().Shot("01-dxe-entry");
    auto const& dispatch = Run().Shot("02-driver-dispatch");
    EXPECT_GT(DifferingPixels(entry, dispatch, 255, 701, 512, 16), 0u);   // the progress text
    EXPECT_EQ(DifferingPixels(entry, dispatch, 0, 0, 1024, 700), 0u);     // nothing above it
    EXPECT_EQ(dispatch.At(400, BarTop), BarLitTopRow);                    // 74 of 255: 148 columns
    EXPECT_EQ(dispatch.At(410, BarTop), BarDark);
}

TEST_F(DefaultScenario, BmcAddressReplacesTheHeaderLine)
{
    auto const& before = Run().Shot("02-driver-dispatch");
    auto const& after = Run().Shot("03-bmc-address");
    EXPECT_GT(DifferingPixels(before, after, 440, 74, 400, 17), 0u);   // the third header line
    EXPECT_EQ(DifferingPixels(before, after, 440, 36, 500, 36), 0u);   // title and subtitle stay
}

TEST_F(DefaultScenario, BoxesFromOtherDriversStayOnTheSplash)
{
    auto const white = [](uint32_t pixel) { return pixel == 0xFFFFFF; };
    EXPECT_EQ(CountPixels(Run().Shot("04-memory-test"), 300, 265, 370, 100, white), 0u);
    EXPECT_GT(CountPixels(Run().Shot("05-message-box"), 300, 265, 370, 100, white), 30000u);
    EXPECT_GT(DifferingPixels(Run().Shot("05-message-box"), Run().Shot("06-text-box"), 336, 220, 352, 60), 0u);
    // Support level 3: the text box says BMC where the caller wrote the product name.
    EXPECT_TRUE(Contains(Run().result.debugLog.View(), "[GetBmcSupportLevel] Get BmcType = 3."));
}

TEST_F(DefaultScenario, TheGopConsoleTakesOverAtBds)
{
    auto const* connect = Run().Step("add-gop", "\"bmc-video\"");
    ASSERT_NE(connect, nullptr);
    EXPECT_FALSE(connect->refused) << connect->result;
    EXPECT_GT(connect->cost.bltCalls, 0u);
    // The console's clear repaints the splash: the boxes are gone.
    auto const white = [](uint32_t pixel) { return pixel == 0xFFFFFF; };
    EXPECT_EQ(CountPixels(Run().Shot("console-splash"), 300, 265, 370, 100, white), 0u);
    EXPECT_GT(DifferingPixels(Run().Shot("console-splash"), Run().Shot("console-window"), 0, 0, 1024, 768), 0u);
    // From the connect on, nothing is stored into the BMC frame buffer.
    for (auto const& step : Run().result.steps) {
        if (step.index > connect->index) {
            EXPECT_EQ(step.cost.frameBufferStores, 0u) << step.index << " " << step.kind;
        }
    }
    auto const* booting = Run().Step("status-code", "0x0381100F");
    ASSERT_NE(booting, nullptr);
    EXPECT_GT(booting->cost.bltCalls, 0u);
}

TEST_F(DefaultScenario, TheTextWindowOpensOverTheSplashAndThePlainConsoleFollowsIt)
{
    auto const& splash = Run().Shot("console-splash");
    auto const& window = Run().Shot("console-window");
    auto const& text = Run().Shot("console-text");
    // Text mode 0's area starts at (192, 146): the window's text lands there.
    EXPECT_GT(DifferingPixels(splash, window, 192, 146, 640, 19 * 3), 0u);
    // Outside the window the splash stays: the logo moved below it, the header is kept.
    EXPECT_EQ(DifferingPixels(splash, window, 440, 36, 400, 16), 0u);
    // With the splash inactive the clear leaves no splash: no logo, no progress bar.
    auto const black = [](uint32_t pixel) { return pixel == 0; };
    EXPECT_EQ(CountPixels(text, 296, 645, 431, 63, black), 431u * 63u);
    EXPECT_EQ(CountPixels(text, 255, 701, 514, 31, black), 514u * 31u);
    EXPECT_GT(DifferingPixels(text, window, 192, 146, 640, 19), 0u);
}

// Update mode: the warning instead of the header and the progress area; a silent listener.
TEST(UpdateModeScenario, ListenerStaysSilentAndTheNoticeGoesBelowTheWarning)
{
    auto const played = PlayFile("update-mode");
    EXPECT_EQ(played.result.serialLog, "");
    EXPECT_FALSE(Contains(played.result.debugLog.View(), "Progress Code"));
    EXPECT_EQ(played.Shot("update-entry"), played.Shot("update-after-progress-codes"));

    auto const& notice = played.Shot("update-notice");
    auto const yellow = [](uint32_t pixel) { return Red(pixel) > 200 && Green(pixel) > 200 && Blue(pixel) < 80; };
    // The whole warning stays, and the notice's box stands on the row below it.
    EXPECT_EQ(CountPixels(notice, 360, 111, 310, 18, yellow),
        CountPixels(played.Shot("update-entry"), 360, 111, 310, 18, yellow));
    EXPECT_GT(CountPixels(notice, 360, 111, 310, 18, yellow), 400u);
    EXPECT_EQ(notice.At(700, 113), played.Shot("update-entry").At(700, 113));
    EXPECT_EQ(notice.At(700, 132), 0x0000FFu);
    auto const rows = Emulator::NamedGradient("vorn-blue");
    ASSERT_TRUE(rows.has_value());
    EXPECT_EQ(notice.At(300, BarTop), (*rows)[BarTop]);   // no progress bar
    EXPECT_EQ(notice.At(20, 745), (*rows)[745]);          // no status line
}

// The banked back end: every drawing, the message box included, moves the DISPI bank.
TEST(BankedScenario, DrawsThroughTheBankWindow)
{
    auto const played = PlayFile("banked");
    EXPECT_EQ(Lines(played.result.debugLog.View()).front(), "Early video: banked window");
    unsigned drawn = 0;
    for (auto const& operation : played.result.operations) {
        if (operation.kind == Emulator::OperationKind::ProgressHardware) {
            ++drawn;
            EXPECT_GT(operation.cost.DevicePortWrites(), 0u);   // the bank register
            EXPECT_GT(operation.cost.frameBufferStores, 0u);
        }
        EXPECT_NE(operation.kind, Emulator::OperationKind::ProgressConsole);
    }
    EXPECT_EQ(drawn, 14u);
    auto const* box = played.Step("splash", "ShowMessageBox");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->result, "EFI_SUCCESS");
    EXPECT_GT(box->cost.DevicePortWrites(), 0u);
    auto const white = [](uint32_t pixel) { return pixel == 0xFFFFFF; };
    EXPECT_GT(CountPixels(played.Shot("banked-booting"), 300, 265, 370, 100, white), 30000u);
    EXPECT_EQ(played.Shot("banked-booting").At(760, BarTop), BarLitTopRow);
    auto const lines = Lines(played.result.serialLog);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "Loading BIOS Drivers. .");
    EXPECT_EQ(lines.back(), "Booting...");
}

// The console alone: the GOP from the start, nothing through the hardware after it.
TEST(ConsoleOnlyScenario, EverythingGoesThroughTheConsoleDevice)
{
    auto const played = PlayFile("console-only");
    auto const* connect = played.Step("add-gop", "\"bmc-video\"");
    ASSERT_NE(connect, nullptr);
    EXPECT_FALSE(connect->refused) << connect->result;
    for (auto const& step : played.result.steps) {
        EXPECT_EQ(step.cost.frameBufferStores, 0u) << step.index << " " << step.kind;
        EXPECT_FALSE(step.refused) << step.index << " " << step.kind << ": " << step.result;
    }
    unsigned drawn = 0;
    for (auto const& operation : played.result.operations) {
        EXPECT_NE(operation.kind, Emulator::OperationKind::ProgressHardware);
        drawn += operation.kind == Emulator::OperationKind::ProgressConsole ? 1 : 0;
    }
    EXPECT_GE(drawn, 4u);
    // The text window over the splash, then a plain text screen.
    EXPECT_GT(DifferingPixels(played.Shot("console-connected"), played.Shot("console-window"), 192, 146, 640, 475), 0u);
    auto const& text = played.Shot("console-text-screen");
    auto const black = [](uint32_t pixel) { return pixel == 0; };
    EXPECT_GT(CountPixels(text, 0, 300, 1024, 300, black), 1024u * 300 * 9 / 10);
    auto const* booting = played.Step("status-code", "0x0381100F");
    ASSERT_NE(booting, nullptr);
    EXPECT_EQ(booting->cost.bltCalls, 0u);   // the splash is off: recorded, not drawn
    EXPECT_EQ(Lines(played.result.serialLog).back(), "Testing Memory... Done [No Errors]");
}

// The floor's console part: per console drawing that changed a screen, one drawing and the
// pixels it changed, as the screenshots before and after it differ.
TEST(ConsoleOnlyScenario, TheFloorCountsEachConsoleDrawingAndThePixelsItChanged)
{
    constexpr char text[] = R"({
      "name": "floor",
      "platform": { "gop": [ { "name": "display", "modes": ["1024x768"] } ] },
      "steps": [
        { "at": 10, "step": "add-gop", "controller": "display" },
        { "at": 20, "step": "screenshot", "name": "connected" },
        { "at": 30, "step": "console-text", "text": "Boot0000* UEFI: NVMe SSD" },
        { "at": 40, "step": "screenshot", "name": "window" },
        { "at": 50, "step": "console-clear" },
        { "at": 60, "step": "screenshot", "name": "repainted" }
      ]
    })";
    auto scenario = Emulator::ParseScenario(text, "floor.json", ".");
    ASSERT_FALSE(scenario.IsError()) << scenario.GetError().Message;
    auto const played = Play(scenario.ReleaseValue());
    ASSERT_EQ(played.result.steps.size(), 6u);
    auto const& connect = played.result.steps[0].cost;
    auto const& window = played.result.steps[2].cost;
    auto const& repaint = played.result.steps[4].cost;
    Emulator::ScreenImage const black { 1024, 768, std::vector<uint32_t>(1024 * 768, 0) };
    EXPECT_EQ(connect.consoleDrawings, 1u);
    EXPECT_EQ(connect.consoleChangedPixels, DifferingPixels(black, played.Shot("connected"), 0, 0, 1024, 768));
    EXPECT_EQ(window.consoleDrawings, 1u);
    EXPECT_EQ(
        window.consoleChangedPixels, DifferingPixels(played.Shot("connected"), played.Shot("window"), 0, 0, 1024, 768));
    EXPECT_EQ(repaint.consoleDrawings, 1u);
    EXPECT_EQ(repaint.consoleChangedPixels,
        DifferingPixels(played.Shot("window"), played.Shot("repainted"), 0, 0, 1024, 768));
    // Screenshots draw nothing.
    EXPECT_EQ(played.result.steps[1].cost.consoleDrawings, 0u);
    EXPECT_EQ(played.result.total.consoleDrawings, 3u);
}

// HII after the GOP: no console until the database and font are there, then the same
// controller connects and the console's font draws its text.
TEST(LateHiiScenario, TheConsoleBindsOnceHiiArrives)
{
    auto const played = PlayFile("late-hii");
    auto const* early = played.Step("add-gop", "\"bmc-video\"");
    ASSERT_NE(early, nullptr);
    EXPECT_TRUE(early->refused);
    EXPECT_EQ(early->result, "EFI_NOT_FOUND, no console on it");
    auto const* hii = played.Step("install-hii", "");
    ASSERT_NE(hii, nullptr);
    EXPECT_FALSE(hii->refused) << hii->result;
    auto const* connect = played.Step("connect-gop", "\"bmc-video\"");
    ASSERT_NE(connect, nullptr);
    EXPECT_EQ(connect->result, "EFI_SUCCESS, console bound");
    auto const* text = played.Step("console-text", "");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->result, "EFI_SUCCESS");
    EXPECT_GT(DifferingPixels(played.Shot("before-hii"), played.Shot("after-hii"), 192, 146, 640, 475), 0u);
    // Only the refused connection is refused.
    size_t refused = 0;
    for (auto const& step : played.result.steps)
        refused += step.refused ? 1 : 0;
    EXPECT_EQ(refused, 1u);
}

// A controller with only UGA Draw: the console binds to it, switches it to 1024 x 768 and
// draws the progress through its Blt as it does through a GOP's.
TEST(UgaControllerScenario, TheConsoleDrawsThroughUgaDraw)
{
    auto parsed = Emulator::ParseScenario(R"({
      "platform": { "gop": [ { "name": "uga-video", "protocol": "uga", "modes": ["800x600", "1024x768"], "initialMode": 0 } ] },
      "steps": [
        { "at": 0, "step": "add-gop", "controller": "uga-video" },
        { "at": 10, "step": "status-code", "code": "0x03811010" },
        { "at": 20, "step": "console-text", "text": "UGA console\r\n" },
        { "at": 30, "step": "screenshot", "name": "uga" }
      ] })",
        "uga.json", RepositoryRoot() / "Scenarios");
    ASSERT_FALSE(parsed.IsError()) << parsed.GetError().Message;
    auto const played = Play(parsed.ReleaseValue());
    for (auto const& step : played.result.steps)
        EXPECT_FALSE(step.refused) << step.index << " " << step.kind << ": " << step.result;
    auto const* connect = played.Step("add-gop", "\"uga-video\"");
    ASSERT_NE(connect, nullptr);
    EXPECT_EQ(connect->result, "EFI_SUCCESS, console bound");
    auto const* progress = played.Step("status-code", "0x03811010");
    ASSERT_NE(progress, nullptr);
    EXPECT_EQ(progress->cost.frameBufferStores, 0u);
    EXPECT_GT(progress->cost.bltCalls, 0u);
    // The whole 1024 x 768 screen is the controller's: the splash around the text window.
    auto const& shot = played.Shot("uga");
    EXPECT_GT(CountPixels(shot, 900, 700, 124, 68, [](uint32_t pixel) { return pixel != 0; }), 0u);
    EXPECT_GT(CountPixels(shot, 192, 146, 640, 20, [](uint32_t pixel) { return pixel != 0; }), 0u);
}

// Every provider: the platform's logo at the personality module's place, the ENERGY STAR
// image where the module puts it, and support level 8 keeping the product name.
TEST(EveryProviderScenario, ProvidersShapeTheSplash)
{
    auto const played = PlayFile("every-provider");
    auto const& premem = played.result.preMemoryDebugLog;
    EXPECT_TRUE(Contains(premem, "Splash Logo: Provided by Platform.\n"));
    EXPECT_TRUE(Contains(premem, "Splash Logo Position: Provided by Personality Module (402, 352).\n"));

    auto const& entry = played.Shot("providers-entry");
    auto const orange = [](uint32_t pixel) {
        return Red(pixel) > 180 && Green(pixel) > 60 && Green(pixel) < 170 && Blue(pixel) < 80;
    };
    EXPECT_GT(CountPixels(entry, 402, 352, 220, 64, orange), 5000u);
    EXPECT_EQ(CountPixels(entry, 296, 440, 431, 40, orange), 0u);   // no built-in logo below it
    auto const green = [](uint32_t pixel) { return Green(pixel) > 120 && Red(pixel) < 100; };
    EXPECT_GT(CountPixels(entry, 900, 660, 71, 72, green), 500u);   // the ENERGY STAR badge
    EXPECT_EQ(DifferingPixels(entry, played.Shot("providers-lines"), 900, 660, 71, 72), 0u);

    auto const& lines = played.Shot("providers-lines");
    EXPECT_EQ(lines.At(150, 113), 0x0000FFu);                        // the highlighted message line
    EXPECT_GT(DifferingPixels(entry, lines, 0, 736, 300, 16), 0u);   // the status line

    EXPECT_TRUE(Contains(played.result.debugLog.View(), "[GetBmcSupportLevel] Get BmcType = 8."));
    EXPECT_FALSE(Contains(played.result.debugLog.View(), "Cannot find Tavro string to replace."));
    auto const* active = played.Step("splash", "IsSplashActive");
    ASSERT_NE(active, nullptr);
    EXPECT_EQ(active->result, "TRUE");
    for (auto const& step : played.result.steps)
        EXPECT_FALSE(step.refused) << step.index << " " << step.kind << ": " << step.result;
    // With a console device, ShowMessages echoes the header once, the provider's line in it.
    auto const serial = played.result.serialLog;
    EXPECT_TRUE(Contains(serial, "Vorn Server Platform\r\nService Tag: VRN-4F2K9Q\r\n"));
    EXPECT_TRUE(Contains(serial, "Console connected\r\n"));
}

}

namespace {

// A run of a scenario, minus what only the wall clock decides.
void ExpectSameRun(Emulator::PlayResult const& alone, Emulator::PlayResult const& beside, char const* which)
{
    SCOPED_TRACE(which);
    EXPECT_EQ(beside.bootError, "");
    EXPECT_EQ(beside.entryStatus, alone.entryStatus);
    EXPECT_TRUE(beside.total == alone.total);
    EXPECT_EQ(beside.serialLog, alone.serialLog);
    EXPECT_EQ(beside.debugLog.View(), alone.debugLog.View());
    EXPECT_TRUE(beside.finalScreen == alone.finalScreen);
    ASSERT_EQ(beside.steps.size(), alone.steps.size());
    for (size_t index = 0; index < alone.steps.size(); ++index)
        EXPECT_EQ(beside.steps[index].result, alone.steps[index].result) << "step " << index;
}

}

// The command plays its two runs on two threads at once: each must be what it is alone.
// The emulator's per-run state (the environment, the providers and the platform data that
// the driver reaches through calls without a context) belongs to the thread that plays it;
// two scenarios with different providers, side by side, show it does.
TEST(ScenarioRuns, TwoPlayedSideBySideAreEachWhatTheyAreAlone)
{
    auto providers = Emulator::LoadScenarioFile(ScenarioFile("every-provider"));
    auto standard = Emulator::LoadScenarioFile(ScenarioFile("default"));
    ASSERT_FALSE(providers.IsError()) << providers.GetError().Message;
    ASSERT_FALSE(standard.IsError()) << standard.GetError().Message;
    Emulator::PlayOptions production;
    production.debugErrorLevel = 0x80000000;
    production.observeScreen = false;
    auto const providersAlone = Emulator::PlayScenario(providers.Value());
    auto const standardAlone = Emulator::PlayScenario(standard.Value(), production);

    auto standardBeside
        = std::async(std::launch::async, [&] { return Emulator::PlayScenario(standard.Value(), production); });
    auto const providersBeside = Emulator::PlayScenario(providers.Value());
    ExpectSameRun(providersAlone, providersBeside, "every provider, every debug level");
    ExpectSameRun(standardAlone, standardBeside.get(), "default, DEBUG_ERROR only");
}
