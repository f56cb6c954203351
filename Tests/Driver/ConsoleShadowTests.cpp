// The console's screen copy: every drawing operation (a progress update, a line, message
// lines, a run of text, a scroll, a clear, the window opening, a repaint) ends in a Blt of
// what it changed, one rectangle or a few, and leaves the screen exactly as drawing
// straight to Blt does. The oracle is a second console on the same platform whose pool
// has no block as large as a screen copy: it takes the direct way for every drawing.

#include "ConsoleTestSupport.h"

#include <cstring>
#include <functional>

namespace {

using namespace ConsoleTest;

constexpr ConsoleServer::Origin Area { Mode0X, Mode0Y };
constexpr size_t NoScreenCopy = 1 << 20;   // bytes: a row buffer fits, a 1024 x 768 copy does not
constexpr uint32_t MemoryTestCode = 0x03811010;
constexpr uint32_t BootOptionsCode = 0x0381100F;

using Step = std::function<void(ConsoleServer&)>;

// What one step left: the screen, and the Blt calls and pixels it took.
struct StepResult {
    std::vector<uint32_t> Screen;
    uint64_t Calls { 0 };
    uint64_t Pixels { 0 };
    uint64_t VideoToVideo { 0 };
    uint64_t VideoToBuffer { 0 };
};

uint64_t Calls(ConsoleServer const& console);
uint64_t Pixels(ConsoleServer const& console);

// Plays the steps on a fresh console, with its screen copy or (Direct) on a pool that has no
// block as large as one, so that every drawing goes straight to Blt. One platform at a
// time: the emulator runs one environment.
std::vector<StepResult> Play(ConsoleOptions options, bool direct, std::vector<Step> const& steps)
{
    options.Connect = false;
    ConsoleServer console(options);
    if (direct)
        console.Pool().FailAllocationsAbove(NoScreenCopy);
    EXPECT_EQ(console.Connect(), EFI_SUCCESS);
    std::vector<StepResult> results;
    for (auto const& step : steps) {
        auto const calls = Calls(console);
        auto const pixels = Pixels(console);
        auto const moves = console.Blts().CallsOf(Emulator::BltOperation::VideoToVideo);
        auto const reads = console.Blts().CallsOf(Emulator::BltOperation::VideoToBuffer);
        step(console);
        results.push_back({ console.WholeScreen(), Calls(console) - calls, Pixels(console) - pixels,
            console.Blts().CallsOf(Emulator::BltOperation::VideoToVideo) - moves,
            console.Blts().CallsOf(Emulator::BltOperation::VideoToBuffer) - reads });
    }
    return results;
}

// Both ways; every step's screen must agree pixel for pixel. Returns the copy's results.
std::vector<StepResult> PlayBothWays(
    ConsoleOptions const& options, std::vector<Step> const& steps, std::vector<StepResult>* directResults = nullptr)
{
    auto shadowed = Play(options, false, steps);
    auto direct = Play(options, true, steps);
    EXPECT_EQ(shadowed.size(), direct.size());
    for (size_t index = 0; index < shadowed.size() && index < direct.size(); ++index)
        EXPECT_EQ(shadowed[index].Screen, direct[index].Screen) << "after step " << index;
    if (directResults != nullptr)
        *directResults = std::move(direct);
    return shadowed;
}

uint64_t Calls(ConsoleServer const& console)
{
    return console.Blts().TotalCalls();
}

uint64_t Pixels(ConsoleServer const& console)
{
    uint64_t pixels = 0;
    for (auto count : console.Blts().Pixels)
        pixels += count;
    return pixels;
}

uint64_t Changed(std::vector<uint32_t> const& before, std::vector<uint32_t> const& after)
{
    uint64_t changed = 0;
    for (size_t index = 0; index < before.size() && index < after.size(); ++index)
        changed += before[index] != after[index] ? 1 : 0;
    return changed;
}

ConsoleOptions Splash()
{
    ConsoleOptions options;
    options.Server = ConsoleOptions::SplashServer();
    return options;
}

void Report(uint32_t code, ConsoleServer& console)
{
    console.server.ReportProgressCode(code);
    console.server.Uefi().DispatchPendingNotifications();
}

std::u16string Lines(unsigned count)
{
    std::u16string text;
    for (unsigned line = 0; line < count; ++line)
        text += u"Boot000" + std::u16string(1, char16_t(u'0' + line % 10)) + u"* UEFI: network boot, port "
            + std::u16string(1, char16_t(u'A' + line % 26)) + u"\r\n";
    return text;
}

struct OperationCase {
    char const* Name;
    ConsoleOptions Options;
    Step Setup;
    Step Operation;
    // One Blt, or one per piece far apart: a text line, the window and the logo it moves.
    uint64_t MostBlts;
    // Blt pixels at most 1.1 x the pixels that change, for drawings that change areas. Text
    // changes strokes, a fifth of its cells: a Blt per stroke would cost more than the cells.
    bool Dense;
};

void PrintTo(OperationCase const& value, std::ostream* os)
{
    *os << value.Name;
}

std::vector<OperationCase> OperationCases()
{
    auto none = [](ConsoleServer&) {};
    return {
        { "ProgressUpdate", Splash(), none, [](ConsoleServer& c) { Report(MemoryTestCode, c); }, 2, false },
        { "BmcAddressLine", Splash(), none,
            [](ConsoleServer& c) {
                (void)c.server.SplashProtocol()->SetBmcIpLine(reinterpret_cast<CHAR8 const*>("TAVRO IP: 10.40.12.87"));
            },
            1, false },
        { "MessageLines", Splash(), none,
            [](ConsoleServer& c) {
                UINT8 const kinds[5] = { 1, 2, 3, 0, 1 };
                CHAR8 const* texts[5] = { reinterpret_cast<CHAR8 const*>("Configuration"),
                    reinterpret_cast<CHAR8 const*>("TPM 2.0: active"), reinterpret_cast<CHAR8 const*>("Fan 2 slow"),
                    reinterpret_cast<CHAR8 const*>(""), reinterpret_cast<CHAR8 const*>("PSU 1 ok") };
                (void)c.server.SplashProtocol()->ShowMessages(kinds, texts);
            },
            5, false },
        { "WindowOpening", Splash(), none, [](ConsoleServer& c) { (void)c.Output(u"Boot0000"); }, 8, true },
        { "FullRedrawClosesTheWindow", Splash(), [](ConsoleServer& c) { (void)c.Output(Lines(3)); },
            [](ConsoleServer& c) { (void)c.Clear(); }, 8, true },
        { "RunOfText", ConsoleOptions {}, none, [](ConsoleServer& c) { (void)c.Output(u"Shell> map -r"); }, 1, false },
        { "Scroll", ConsoleOptions {}, [](ConsoleServer& c) { (void)c.Output(Lines(25)); },
            [](ConsoleServer& c) { (void)c.Output(u"\n"); }, 6, false },
        // Twelve lines of text, each its own piece or two.
        { "TextClear", ConsoleOptions {}, [](ConsoleServer& c) { (void)c.Output(Lines(12)); },
            [](ConsoleServer& c) { (void)c.Clear(); }, 12 * 3, false },
        { "BackgroundChange", ConsoleOptions {}, [](ConsoleServer& c) { (void)c.SetAttribute(0x1F); },
            [](ConsoleServer& c) { (void)c.Clear(); }, 1, true },
    };
}

class ShadowOperation : public ::testing::TestWithParam<OperationCase> {};

TEST_P(ShadowOperation, EndsInABltOfWhatChangedAndDrawsWhatBltAloneDraws)
{
    auto const& c = GetParam();
    std::vector<StepResult> direct;
    auto const shadowed = PlayBothWays(c.Options, { c.Setup, c.Operation }, &direct);
    ASSERT_EQ(shadowed.size(), 2u);
    ASSERT_EQ(direct.size(), 2u);
    auto const& result = shadowed[1];
    auto const changed = Changed(shadowed[0].Screen, result.Screen);
    EXPECT_GT(changed, 0u);
    EXPECT_GE(result.Calls, 1u);
    EXPECT_LE(result.Calls, c.MostBlts);
    EXPECT_GE(result.Pixels, changed);
    if (c.Dense) {
        EXPECT_LE(result.Pixels * 10, changed * 11) << result.Pixels << " pixels sent for " << changed << " changed";
    }
    // At 2 us a call and 10 ns a pixel, what the copy sends costs less than the direct way.
    EXPECT_LT(result.Calls * 200 + result.Pixels, direct[1].Calls * 200 + direct[1].Pixels);
    EXPECT_EQ(result.VideoToVideo, 0u);
    EXPECT_EQ(result.VideoToBuffer, 0u) << "the cursor reads the copy";
}

INSTANTIATE_TEST_SUITE_P(EachDrawing, ShadowOperation, ::testing::ValuesIn(OperationCases()),
    [](auto const& info) { return std::string(info.param.Name); });

// A repaint of what the screen already shows (the whole splash, or the text screen with its
// border, erased and drawn back) sends nothing: every row it wrote came back as it was.
TEST(ConsoleShadow, ARepaintOfAnUnchangedScreenSendsNothing)
{
    for (auto const& options : { Splash(), ConsoleOptions {} }) {
        ConsoleServer console(options);
        ASSERT_EQ(console.connectStatus, EFI_SUCCESS);
        auto const before = console.WholeScreen();
        auto const calls = Calls(console);
        EXPECT_EQ(console.Clear(), EFI_SUCCESS);
        EXPECT_EQ(console.WholeScreen(), before);
        EXPECT_EQ(Calls(console), calls);
        // A cursor move that ends where it began draws nothing either.
        EXPECT_EQ(console.SetCursor(0, 0), EFI_SUCCESS);
        EXPECT_EQ(Calls(console), calls);
    }
}

// A long mixed run on GOP and on UGA: the screens agree after every step, through mode
// changes, the window, wide characters, backspaces, scrolls and attributes.
class ShadowSequence : public ::testing::TestWithParam<Controller> {};

TEST_P(ShadowSequence, AgreesWithTheDirectWayAfterEveryStep)
{
    ConsoleOptions options = Splash();
    options.Kind = GetParam();
    options.Gop.Modes = Modes({ { 1024, 768 }, { 800, 600 }, { 640, 480 } });
    std::u16string const wide { u'a', char16_t(0xFFF1), u'W', u'X', char16_t(0xFFF0), u'b' };
    std::vector<Step> const steps {
        [](ConsoleServer& c) { Report(MemoryTestCode, c); },
        [](ConsoleServer& c) { (void)c.Output(u"Vorn console\r\n"); },   // the window
        [](ConsoleServer& c) { (void)c.Output(Lines(30)); },             // scrolls
        [&](ConsoleServer& c) { (void)c.Output(wide); },
        [](ConsoleServer& c) { (void)c.Output(u"\b\b\b"); },
        [](ConsoleServer& c) { (void)c.SetAttribute(0x1F); },
        [](ConsoleServer& c) { (void)c.SetCursor(40, 10); },
        [](ConsoleServer& c) { (void)c.Output(u"over"); },
        [](ConsoleServer& c) { (void)c.EnableCursor(FALSE); },
        [](ConsoleServer& c) { Report(BootOptionsCode, c); },
        [](ConsoleServer& c) { (void)c.Clear(); },   // the splash again
        [](ConsoleServer& c) { c.server.SplashProtocol()->SetSplashActive(FALSE); },
        [](ConsoleServer& c) { (void)c.Clear(); },      // a text screen
        [](ConsoleServer& c) { (void)c.SetMode(3); },   // 98 x 31 on 800 x 600
        [](ConsoleServer& c) { (void)c.Output(Lines(40)); },
        [](ConsoleServer& c) { (void)c.SetMode(0); },
        [](ConsoleServer& c) { (void)c.EnableCursor(TRUE); },
        [](ConsoleServer& c) { (void)c.Output(u"Booting...\r\n"); },
    };
    auto const results = PlayBothWays(options, steps);
    for (auto const& result : results)
        EXPECT_EQ(result.VideoToVideo, 0u);
}

INSTANTIATE_TEST_SUITE_P(BothProtocols, ShadowSequence, ::testing::Values(Controller::Gop, Controller::Uga),
    [](auto const& info) { return std::string(info.param == Controller::Gop ? "Gop" : "Uga"); });

// Another agent switches the GOP to 800 x 600 behind the console's back: the copy belongs to
// a screen that is gone, so the console draws straight to Blt until its next clear-screen,
// which takes the new screen over and trusts a copy of that one.
TEST(ConsoleShadow, AModeSwitchedBehindTheConsoleIsDrawnDirectlyUntilTheNextClear)
{
    std::vector<Step> const steps {
        [](ConsoleServer& c) { (void)c.Output(u"before"); },
        [](ConsoleServer& c) { ASSERT_FALSE(c.gop->SwitchMode(1).IsError()); },
        [](ConsoleServer& c) { Report(MemoryTestCode, c); },
        [](ConsoleServer& c) { (void)c.Output(u"lost"); },   // the text area does not fit
        [](ConsoleServer& c) { (void)c.Clear(); },           // adopts 800 x 600
        [](ConsoleServer& c) {
            (void)c.Output(u"after");
            EXPECT_EQ(c.Cell({ 80, 62 }, 0, 0), c.ExpectedCell(u'a', LightGrey, Black));
        },
    };
    auto const results = PlayBothWays(GopWith(Modes({ { 1024, 768 }, { 800, 600 } })), steps);
    ASSERT_EQ(results.size(), steps.size());
    EXPECT_EQ(results.back().Calls, 1u) << "the copy of the new screen is trusted";
    EXPECT_EQ(results.back().VideoToBuffer, 0u);
}

// A Blt that fails leaves the screen unlike the copy: the copy is no longer trusted, later
// drawings go straight to Blt, and the next clear-screen makes the copy trusted again.
TEST(ConsoleShadow, AFailedBltIsNotTrustedUntilTheNextClear)
{
    ConsoleServer console;
    ASSERT_EQ(console.connectStatus, EFI_SUCCESS);
    ASSERT_EQ(console.EnableCursor(FALSE), EFI_SUCCESS);
    console.gop->FailBlt(EFI_DEVICE_ERROR, Emulator::BltOperation::BufferToVideo);
    EXPECT_EQ(console.Output(u"gjy"), EFI_SUCCESS);   // descenders reach the cursor's rows
    EXPECT_EQ(CountNot(console.Rectangle(Area.X, Area.Y, 3 * CellWidth, CellHeight), Black), 0u) << "lost with its Blt";

    // The cursor over the lost text reads what the screen shows, not what the copy holds.
    for (char16_t glyph : { u'g', u'j', u'y' }) {
        auto const cell = console.ExpectedCell(glyph, LightGrey, Black);
        ASSERT_GT(CountNot({ cell.end() - 3 * CellWidth, cell.end() }, Black), 0u)
            << "a descender in the cursor's rows";
    }
    for (unsigned column : { 0u, 1u, 2u }) {
        EXPECT_EQ(console.SetCursor(column, 0), EFI_SUCCESS);
        EXPECT_EQ(console.EnableCursor(TRUE), EFI_SUCCESS);
        EXPECT_EQ(console.Cell(Area, column, 0), WithCursor(console.ExpectedCell(u' ', LightGrey, Black), LightGrey))
            << column;
        EXPECT_EQ(console.EnableCursor(FALSE), EFI_SUCCESS);
        EXPECT_EQ(CountNot(console.Cell(Area, column, 0), Black), 0u);
    }
    EXPECT_EQ(console.SetCursor(3, 0), EFI_SUCCESS);

    auto const calls = Calls(console);
    EXPECT_EQ(console.Output(u"de"), EFI_SUCCESS);
    EXPECT_EQ(console.Cell(Area, 3, 0), console.ExpectedCell(u'd', LightGrey, Black));
    EXPECT_EQ(console.Cell(Area, 4, 0), console.ExpectedCell(u'e', LightGrey, Black));
    EXPECT_EQ(CountNot(console.Rectangle(Area.X, Area.Y, 3 * CellWidth, CellHeight), Black), 0u)
        << "not sent from the copy";
    EXPECT_GT(Calls(console) - calls, 0u);

    EXPECT_EQ(console.Clear(), EFI_SUCCESS);
    EXPECT_EQ(console.Output(u"fg"), EFI_SUCCESS);
    EXPECT_EQ(console.Cell(Area, 0, 0), console.ExpectedCell(u'f', LightGrey, Black));
    auto const trusted = Calls(console);
    EXPECT_EQ(console.Output(u"h"), EFI_SUCCESS);
    EXPECT_EQ(Calls(console) - trusted, 1u);
    EXPECT_EQ(CountNot(console.Rectangle(Area.X + 3 * CellWidth, Area.Y, 77 * CellWidth, CellHeight), Black), 0u);
}

// One copy per device, from the pool, as large as its screen: a larger mode takes a larger
// one in its place, Stop gives it back.
TEST(ConsoleShadow, OneScreenCopyPerDeviceGivenBackAtStop)
{
    ConsoleOptions options = GopWith(Modes({ { 1024, 768 }, { 1280, 1024 } }));
    options.Connect = false;
    ConsoleServer console(options);
    auto& pool = console.Pool();
    auto const blocks = pool.OutstandingBlocks();
    auto const bytes = pool.OutstandingBytes();
    ASSERT_EQ(console.Connect(), EFI_SUCCESS);
    auto const started = pool.OutstandingBytes() - bytes;
    EXPECT_GE(started, size_t { 1024 } * 768 * 4);
    EXPECT_LT(started, size_t { 1024 } * 768 * 4 + 64 * 1024);

    UINTN columns = 0;
    UINTN rows = 0;
    ASSERT_EQ(console.QueryMode(3, columns, rows), EFI_SUCCESS);
    ASSERT_EQ(columns, 158u);
    auto const blocksIn1024 = pool.OutstandingBlocks();
    ASSERT_EQ(console.SetMode(3), EFI_SUCCESS);
    EXPECT_EQ(pool.OutstandingBlocks(), blocksIn1024);
    EXPECT_GE(pool.OutstandingBytes() - bytes, size_t { 1280 } * 1024 * 4);
    EXPECT_EQ(console.Output(u"large"), EFI_SUCCESS);

    ASSERT_EQ(console.Disconnect(), EFI_SUCCESS);
    EXPECT_EQ(pool.OutstandingBlocks(), blocks);
    EXPECT_EQ(pool.InvalidFrees(), 0u);
    EXPECT_EQ(pool.GuardViolations(), 0u);
}

}
