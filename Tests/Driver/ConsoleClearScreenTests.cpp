// Clear-screen and the splash: the repaint while the splash is active, with the update
// warning and the BMC address line on the serial console; the framed text window of the
// first output; the plain text screen once the splash is given up, on the console's own
// graphics mode or on one that another agent set.

#include "ConsoleTestSupport.h"

#include <cstring>

namespace {

using namespace ConsoleTest;

constexpr char const* Placeholder = "TAVRO IP:  . . . .";
constexpr char const* UpdateBlockTail
    = "\r\nBIOS update will take several minutes, Please wait!\r\nDO NOT POWER DOWN THE SYSTEM\r\n\r\n";

std::string UpdateBlock(std::string const& updateLine)
{
    return "\r\n" + updateLine + UpdateBlockTail;
}

void Put(CHAR8* field, std::string const& text)
{
    std::memset(field, 0, SPLASH_LINE_SIZE);
    std::memcpy(field, text.data(), std::min<size_t>(text.size(), SPLASH_LINE_SIZE));
}

ConsoleOptions SplashConsole(std::string const& bmcLine = Placeholder, bool updateMode = false)
{
    ConsoleOptions options;
    options.Server = ConsoleOptions::SplashServer();
    Put(options.Server.State.BmcIpLine, bmcLine);
    options.Server.UpdateMode = updateMode;
    options.Connect = false;
    return options;
}

// The state's row colours; the record is packed, so they are copied out.
std::vector<uint32_t> RowColours(ConsoleServer& console)
{
    std::vector<uint32_t> rows(SPLASH_SCREEN_HEIGHT);
    std::memcpy(rows.data(), console.server.Options().State.RowBackground, rows.size() * sizeof(uint32_t));
    return rows;
}

// A console bound after the boot's own echoes, with an empty serial log.
struct SplashConsoleServer : ConsoleServer {
    explicit SplashConsoleServer(ConsoleOptions options)
        : ConsoleServer(std::move(options))
    {
        if (terminal)
            terminal->ClearLog();
        startStatus = Connect();
    }
    EFI_STATUS startStatus;
};

TEST(ConsoleClearScreen, ThePlaceholderAddressLineEchoesNothing)
{
    SplashConsoleServer console(SplashConsole());
    ASSERT_EQ(console.startStatus, EFI_SUCCESS);
    EXPECT_EQ(console.SerialLog(), "");
    auto const reads = console.Blts().CallsOf(Emulator::BltOperation::VideoToBuffer);
    EXPECT_EQ(console.Clear(), EFI_SUCCESS);
    EXPECT_EQ(console.SerialLog(), "");
    EXPECT_EQ(console.Blts().CallsOf(Emulator::BltOperation::VideoToBuffer), reads) << "no cursor on the splash";
}

TEST(ConsoleClearScreen, AnAddressLineEchoesAtEveryClear)
{
    SplashConsoleServer console(SplashConsole("TAVRO IP: 10.20.30.40"));
    std::string const echo = "\r\nTAVRO IP: 10.20.30.40\r\n\r\n";
    EXPECT_EQ(console.SerialLog(), echo) << "Start clears once";
    ASSERT_EQ(console.Clear(), EFI_SUCCESS);
    ASSERT_EQ(console.Clear(), EFI_SUCCESS);
    EXPECT_EQ(console.SerialLog(), echo + echo + echo);
}

TEST(ConsoleClearScreen, TheAddressLineDiffersFromThePlaceholderByOneCharacter)
{
    // Compared with its terminator: a longer line is an address line.
    SplashConsoleServer console(SplashConsole(std::string(Placeholder) + "1"));
    EXPECT_EQ(console.SerialLog(), "\r\n" + std::string(Placeholder) + "1\r\n\r\n");
}

// A line that fills its field without a terminator cannot be converted: nothing is sent,
// not the text an earlier echo left in the shared buffer.
TEST(ConsoleClearScreen, AnUnterminatedAddressLineEchoesNothing)
{
    auto options = SplashConsole();
    std::memset(options.Server.State.BmcIpLine, 'A', SPLASH_LINE_SIZE);
    SplashConsoleServer console(options);
    ASSERT_EQ(console.startStatus, EFI_SUCCESS);
    // The header echo leaves the notice line in the shared buffer.
    UINT8 const kinds[SPLASH_MESSAGE_LINES] = { 1, 0, 0, 0, 0 };
    CHAR8 const* const texts[SPLASH_MESSAGE_LINES] = { "Memory", "", "", "", "" };
    ASSERT_EQ(console.server.SplashProtocol()->ShowMessages(kinds, texts), EFI_SUCCESS);
    ASSERT_NE(console.SerialLog().find(console.server.Options().State.NoticeLine), std::string::npos);
    console.terminal->ClearLog();
    ASSERT_EQ(console.Clear(), EFI_SUCCESS);
    EXPECT_EQ(console.SerialLog(), "");
}

TEST(ConsoleClearScreen, TheUpdateWarningIsSentOnce)
{
    SplashConsoleServer console(SplashConsole(Placeholder, true));
    ASSERT_EQ(console.startStatus, EFI_SUCCESS);
    EXPECT_EQ(console.SerialLog(), UpdateBlock("Updating system firmware"));
    console.terminal->ClearLog();
    ASSERT_EQ(console.Clear(), EFI_SUCCESS);
    ASSERT_EQ(console.Clear(), EFI_SUCCESS);
    EXPECT_EQ(console.SerialLog(), "");
}

TEST(ConsoleClearScreen, TheUpdateWarningThenTheAddressLine)
{
    SplashConsoleServer console(SplashConsole("TAVRO IP: 192.168.0.9", true));
    EXPECT_EQ(console.SerialLog(), UpdateBlock("Updating system firmware") + "\r\nTAVRO IP: 192.168.0.9\r\n\r\n");
}

TEST(ConsoleClearScreen, TheUpdateWarningWaitsForASerialConsole)
{
    auto options = SplashConsole(Placeholder, true);
    options.Terminal = false;
    options.ConOut = ConOutSetup::GraphicsOnly;
    SplashConsoleServer console(options);
    ASSERT_EQ(console.startStatus, EFI_SUCCESS);
    ASSERT_EQ(console.Clear(), EFI_SUCCESS);

    console.terminal = Emulator::SerialTerminal::Install(console.server.Uefi());
    Emulator::SetConOut(console.server.Uefi(), CoreTest::ConOutFor(ConOutSetup::GraphicsThenSerial));
    ASSERT_EQ(console.Clear(), EFI_SUCCESS);
    EXPECT_EQ(console.SerialLog(), UpdateBlock("Updating system firmware"));
    console.terminal->ClearLog();
    ASSERT_EQ(console.Clear(), EFI_SUCCESS);
    EXPECT_EQ(console.SerialLog(), "");
}

TEST(ConsoleClearScreen, AFullLengthUpdateLineIsSentWhole)
{
    std::string line;
    for (unsigned index = 0; index < 99; ++index)
        line.push_back(char('a' + index % 26));
    auto options = SplashConsole(Placeholder, true);
    Put(options.Server.State.UpdateLine, line);
    SplashConsoleServer console(options);
    EXPECT_EQ(console.SerialLog(), UpdateBlock(line));
}

TEST(ConsoleClearScreen, TheSplashRepaintIsTheFullSplashWithTheLogoInItsPlace)
{
    SplashConsoleServer console(SplashConsole());
    ASSERT_EQ(console.startStatus, EFI_SUCCESS);
    auto const rows = RowColours(console);
    // The left edge holds nothing but the row colours.
    for (unsigned y = 0; y < 768; ++y)
        ASSERT_EQ(console.Pixel(5, y), rows[y]) << "row " << y;
    // The built-in logo at (296, 374), 431 x 63: not all background.
    unsigned logo = 0;
    for (unsigned y = 374; y < 374 + 63; ++y) {
        for (unsigned x = 296; x < 296 + 431; ++x)
            logo += console.Pixel(x, y) != rows[y] ? 1 : 0;
    }
    EXPECT_GT(logo, 1000u);
}

TEST(ConsoleClearScreen, OneLetterAfterASplashClearLandsInTheFramedWindow)
{
    SplashConsoleServer console(SplashConsole());
    ASSERT_EQ(console.startStatus, EFI_SUCCESS);
    ASSERT_EQ(console.Clear(), EFI_SUCCESS);
    ASSERT_EQ(console.Output(u"A"), EFI_SUCCESS);

    EXPECT_EQ(console.Cell({ Mode0X, Mode0Y }, 0, 0), console.ExpectedCell(u'A', LightGrey, Black));
    // The frame, x 189-834 and y 143-623: shade on top and left, light at the bottom and
    // right, drawn top, bottom, left, right, so the left line owns the lower left corner
    // and the right line the upper right one.
    for (unsigned x = 189; x <= 834; ++x) {
        EXPECT_EQ(console.Pixel(x, 143), x == 834 ? White : 0xC0C0C0u) << x;
        EXPECT_EQ(console.Pixel(x, 623), x == 189 ? 0xC0C0C0u : White) << x;
    }
    for (unsigned y = 143; y <= 623; ++y) {
        EXPECT_EQ(console.Pixel(189, y), 0xC0C0C0u) << y;
        EXPECT_EQ(console.Pixel(834, y), White) << y;
    }
    // Two black pixels around the text area, the rest of the window black but the letter
    // and the cursor after it.
    EXPECT_EQ(CountNot(console.Rectangle(190, 144, 644, 2), Black), 0u);
    EXPECT_EQ(CountNot(console.Rectangle(190, 621, 644, 2), Black), 0u);
    EXPECT_EQ(CountNot(console.Rectangle(208, 146, 624, 475), Black), 0u);
    EXPECT_EQ(
        console.Cell({ Mode0X, Mode0Y }, 1, 0), WithCursor(console.ExpectedCell(u' ', LightGrey, Black), LightGrey));
    // Around it the splash, laid out for the window: the logo below it at (296, 645).
    auto const rows = RowColours(console);
    EXPECT_EQ(console.Pixel(5, 400), rows[400]);
    EXPECT_EQ(console.Pixel(1000, 700), rows[700]);
    unsigned logo = 0;
    for (unsigned y = 645; y < 645 + 63; ++y) {
        for (unsigned x = 296; x < 296 + 431; ++x)
            logo += console.Pixel(x, y) != rows[y] ? 1 : 0;
    }
    EXPECT_GT(logo, 1000u);

    // Further output stays in the window; another clear brings the full splash back.
    ASSERT_EQ(console.Output(u"B"), EFI_SUCCESS);
    EXPECT_EQ(console.Pixel(189, 143), 0xC0C0C0u);
    ASSERT_EQ(console.Clear(), EFI_SUCCESS);
    EXPECT_EQ(console.Pixel(189, 143), rows[143]);
    EXPECT_EQ(console.Pixel(192, 146), rows[146]);
}

// The window is sized for 80 x 25 cells in every text mode; in a mode whose margins are
// below the frame's three pixels it is cut at the screen's edges, and no part of it is
// asked for at a coordinate that wrapped below zero.
TEST(ConsoleClearScreen, TheWindowInANarrowMarginModeIsCutAtTheScreenEdges)
{
    struct Case {
        char const* name;
        uint32_t textMode;   // of 1024 x 768, 640 x 480 and 1280 x 800
        unsigned width;
        unsigned height;
        int offsetX;
        int offsetY;
    };
    Case const cases[] = {
        { .name = "78 x 25 on 640 x 480", .textMode = 2, .width = 640, .height = 480, .offsetX = 8, .offsetY = 2 },
        { .name = "158 x 42 on 1280 x 800", .textMode = 4, .width = 1280, .height = 800, .offsetX = 8, .offsetY = 1 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto options = GopWith(Modes({ { 1024, 768 }, { 640, 480 }, { 1280, 800 } }));
        options.Server = ConsoleOptions::SplashServer();
        ConsoleServer console(options);
        ASSERT_EQ(console.connectStatus, EFI_SUCCESS);
        ASSERT_EQ(console.SetMode(c.textMode), EFI_SUCCESS);
        ASSERT_EQ(console.gop->Width(), c.width);
        auto const rejected = console.Blts().Rejected;
        ASSERT_EQ(console.EnableCursor(FALSE), EFI_SUCCESS);
        ASSERT_EQ(console.Output(u"A"), EFI_SUCCESS);

        unsigned const originX = static_cast<unsigned>(c.offsetX);
        unsigned const originY = static_cast<unsigned>(c.offsetY);
        EXPECT_EQ(console.Cell({ originX, originY }, 0, 0), console.ExpectedCell(u'A', LightGrey, Black));
        // The top line lies above the screen; the left one starts at row 0.
        unsigned const left = originX - 3;
        unsigned const bottom = originY + 477;
        for (unsigned y = 0; y < bottom; ++y)
            EXPECT_EQ(console.Pixel(left, y), 0xC0C0C0u) << y;
        unsigned const right = std::min(originX + 642, c.width - 1);
        for (unsigned x = left + 1; x <= right; ++x)
            EXPECT_EQ(console.Pixel(x, bottom), White) << x;
        EXPECT_EQ(CountNot(console.Rectangle(left + 1, 0, right - left - 1, originY), Black), 0u)
            << "the interior's top";
        if (c.width >= SPLASH_SCREEN_WIDTH) {
            // The splash fits this screen: every drawing of the window was on it.
            EXPECT_EQ(console.Blts().Rejected, rejected);
            for (unsigned y = 0; y < bottom; ++y)
                EXPECT_EQ(console.Pixel(originX + 642, y), White) << y;
        }
    }
}

// The splash is a 1024 x 768 picture; a text mode of a smaller screen gets of it what fits.
// Its other rectangles went to the GOP anyway, which must refuse them (one with a weaker
// range check would write past its frame buffer): 915 refused Blts for one clear-screen
// and output on 800 x 600 (found by the ConsoleOutput fuzz target). The console's drawing
// target now asks for nothing off the screen, whoever draws through it.
TEST(ConsoleClearScreen, TheSplashOnAScreenSmallerThanItAsksForNothingOffTheScreen)
{
    struct Case {
        uint32_t textMode;
        unsigned originX;
        unsigned originY;
    };
    for (auto const& c : { Case { 2, 8, 2 }, Case { 3, 8, 5 } }) {   // 78 x 25 on 640 x 480, 98 x 31 on 800 x 600
        SCOPED_TRACE(c.textMode);
        auto const textMode = c.textMode;
        auto options = GopWith(Modes({ { 1024, 768 }, { 640, 480 }, { 800, 600 } }));
        options.Server = ConsoleOptions::SplashServer();
        ConsoleServer console(options);
        ASSERT_EQ(console.connectStatus, EFI_SUCCESS);
        console.gop->FrameBuffer().RecordCalls(true);
        ASSERT_EQ(console.SetMode(textMode), EFI_SUCCESS);
        ASSERT_LT(console.gop->Width(), SPLASH_SCREEN_WIDTH);
        ASSERT_EQ(console.EnableCursor(FALSE), EFI_SUCCESS);
        ASSERT_EQ(console.Output(u"Boot0000* UEFI: NVMe SSD\r\n"), EFI_SUCCESS);
        // The text is drawn as before, in the window's first cell.
        EXPECT_EQ(console.Cell({ c.originX, c.originY }, 0, 0), console.ExpectedCell(u'B', LightGrey, Black));
        console.server.ReportProgressCode(0x03811020);
        CHAR8 notice[] = "Notice";
        EXPECT_EQ(console.server.SplashProtocol()->SetNoticeLine(notice), EFI_SUCCESS);
        EXPECT_EQ(console.Clear(), EFI_SUCCESS);

        EXPECT_EQ(console.Blts().Rejected, 0u);
        for (auto const& call : console.gop->FrameBuffer().Calls()) {
            EXPECT_EQ(call.Status, EFI_SUCCESS) << "a Blt at (" << call.DestinationX << ", " << call.DestinationY
                                                << ") of " << call.Width << " x " << call.Height;
        }
    }
}

TEST(ConsoleClearScreen, TheSplashGivenUpMakesAPlainTextScreen)
{
    SplashConsoleServer console(SplashConsole());
    ASSERT_EQ(console.startStatus, EFI_SUCCESS);
    console.server.SplashProtocol()->SetSplashActive(FALSE);
    ASSERT_EQ(console.SetAttribute(0x17), EFI_SUCCESS);
    ASSERT_EQ(console.Clear(), EFI_SUCCESS);
    EXPECT_EQ(console.Pixel(0, 0), BorderGrey);
    EXPECT_EQ(console.Pixel(1023, 767), BorderGrey);
    EXPECT_EQ(console.Pixel(512, 0), BorderGrey);
    EXPECT_EQ(console.Pixel(0, 384), BorderGrey);
    EXPECT_EQ(CountNot(console.Rectangle(1, 1, 1022, 766), Blue), 8u * 3u) << "the cursor's bar only";
    EXPECT_EQ(console.Mode().CursorColumn, 0);
    EXPECT_EQ(console.Mode().CursorRow, 0);
}

// A graphics mode that another agent set while the console was in text mode 0: a GOP
// mode, or a UGA Draw resolution (which tells no one; the console has to ask).
struct ForeignModeCase {
    char const* Name;
    Controller Kind;
    uint32_t GopMode;
    uint32_t Width;
    uint32_t Height;
    unsigned OffsetX;
    unsigned OffsetY;
    bool Border;
};

// The case's name in test output, instead of the struct's bytes.
void PrintTo(ForeignModeCase const& value, std::ostream* os)
{
    *os << value.Name;
}

class ForeignMode : public ::testing::TestWithParam<ForeignModeCase> {};

TEST_P(ForeignMode, IsAdoptedWithTheAreaCentred)
{
    auto const& c = GetParam();
    ConsoleOptions options;
    options.Kind = c.Kind;
    ConsoleServer console(options);
    ASSERT_EQ(console.connectStatus, EFI_SUCCESS);
    ASSERT_EQ(console.Output(u"Before"), EFI_SUCCESS);
    if (c.Kind == Controller::Uga) {
        ASSERT_FALSE(console.uga->SwitchMode(c.GopMode).IsError());
    } else {
        ASSERT_FALSE(console.gop->SwitchMode(c.GopMode).IsError());
    }
    ASSERT_EQ(console.ScreenWidth(), c.Width);
    ASSERT_EQ(console.Clear(), EFI_SUCCESS);
    uint32_t const edge = c.Border ? BorderGrey : Black;
    EXPECT_EQ(console.Pixel(0, 0), edge);
    EXPECT_EQ(console.Pixel(c.Width - 1, 0), edge);
    EXPECT_EQ(console.Pixel(0, c.Height - 1), edge);
    EXPECT_EQ(console.Pixel(c.Width - 1, c.Height - 1), edge);
    EXPECT_EQ(console.Pixel(c.Width / 2, c.Height - 1), edge);
    ASSERT_EQ(console.EnableCursor(FALSE), EFI_SUCCESS);
    ASSERT_EQ(console.Output(u"A"), EFI_SUCCESS);
    EXPECT_EQ(console.Cell({ c.OffsetX, c.OffsetY }, 0, 0), console.ExpectedCell(u'A', LightGrey, Black));
    if (console.gop) {
        EXPECT_EQ(console.gop->ModesSet(), std::vector<uint32_t> {}) << "the console does not switch back";
    }
    EXPECT_EQ(console.ScreenWidth(), c.Width) << "the console does not switch back";
    EXPECT_EQ(console.Blts().Rejected, 0u);
}

// A foreign mode whose text area fills the screen's width: the cursor's trip through
// column 80 at a line end asks for nothing past the right edge.
TEST(ConsoleClearScreen, AFullRowInAForeignModeWithoutAMarginStaysOnTheScreen)
{
    ConsoleServer console;
    ASSERT_EQ(console.connectStatus, EFI_SUCCESS);
    ASSERT_FALSE(console.gop->SwitchMode(2).IsError());
    ASSERT_EQ(console.gop->Width(), 640u);
    ASSERT_EQ(console.Clear(), EFI_SUCCESS);
    auto const rejected = console.Blts().Rejected;
    EXPECT_EQ(console.Output(std::u16string(80, u'x')), EFI_SUCCESS);
    EXPECT_EQ(console.Blts().Rejected, rejected);
    EXPECT_EQ(console.Mode().CursorColumn, 0);
    EXPECT_EQ(console.Mode().CursorRow, 1);
    EXPECT_EQ(console.Cell({ 0, 2 }, 0, 1), WithCursor(console.ExpectedCell(u' ', LightGrey, Black), LightGrey));
}

INSTANTIATE_TEST_SUITE_P(ClearScreen, ForeignMode,
    ::testing::Values(ForeignModeCase { "Of800x600WithABorder", Controller::Gop, 1, 800, 600, 80, 62, true },
        ForeignModeCase { "Of640x480WithoutABorder", Controller::Gop, 2, 640, 480, 0, 2, false },
        ForeignModeCase { "UgaOf800x600WithABorder", Controller::Uga, 1, 800, 600, 80, 62, true },
        ForeignModeCase { "UgaOf640x480WithoutABorder", Controller::Uga, 2, 640, 480, 0, 2, false }),
    [](auto const& info) { return std::string(info.param.Name); });

TEST(ConsoleClearScreen, AForeignModeTooSmallForTheTextAreaGetsNoTextAndNothingOffTheScreen)
{
    ConsoleServer console(GopWith(Modes({ { 1024, 768 }, { 800, 600 }, { 640, 480 }, { 320, 240 } })));
    ASSERT_EQ(console.connectStatus, EFI_SUCCESS);
    ASSERT_EQ(console.Output(u"Before"), EFI_SUCCESS);
    ASSERT_FALSE(console.gop->SwitchMode(3).IsError());
    console.gop->FrameBuffer().Fill(0x00ABCDEF);
    ASSERT_EQ(console.SetAttribute(0x17), EFI_SUCCESS);
    auto const rejected = console.Blts().Rejected;

    ASSERT_EQ(console.Clear(), EFI_SUCCESS);
    EXPECT_EQ(CountNot(console.WholeScreen(), Blue), 0u) << "the whole small screen blanked, no border, no cursor";
    auto const blank = console.WholeScreen();
    EXPECT_EQ(console.Output(u"No room\r\nfor text\n\b"), EFI_WARN_UNKNOWN_GLYPH);
    EXPECT_EQ(console.SetCursor(70, 20), EFI_SUCCESS);
    EXPECT_EQ(console.EnableCursor(TRUE), EFI_SUCCESS);
    ASSERT_EQ(console.SetCursor(0, 24), EFI_SUCCESS);
    EXPECT_EQ(console.Output(u"\n"), EFI_SUCCESS);
    EXPECT_EQ(console.WholeScreen(), blank);
    EXPECT_EQ(console.Blts().Rejected, rejected) << "nothing was asked for outside the screen";

    // The text modes are untouched: a mode set brings the console's own resolution back.
    EXPECT_EQ(console.SetMode(4), EFI_SUCCESS);
    EXPECT_EQ(console.gop->Width(), 1024u);
    EXPECT_EQ(console.SetMode(0), EFI_SUCCESS);
    ASSERT_EQ(console.EnableCursor(FALSE), EFI_SUCCESS);
    EXPECT_EQ(console.Output(u"A"), EFI_SUCCESS);
    EXPECT_EQ(console.Cell({ Mode0X, Mode0Y }, 0, 0), console.ExpectedCell(u'A', LightGrey, Blue));
    EXPECT_EQ(console.Blts().Rejected, rejected);
}

TEST(ConsoleClearScreen, ClearingTwiceGivesTheSameScreen)
{
    SplashConsoleServer console(SplashConsole("TAVRO IP: 10.0.0.1", true));
    auto const first = console.WholeScreen();
    ASSERT_EQ(console.Output(u"text in the window"), EFI_SUCCESS);
    ASSERT_EQ(console.Clear(), EFI_SUCCESS);
    EXPECT_EQ(console.WholeScreen(), first);
}

}
