// Rules every console drawing keeps: each Blt of a console operation comes at TPL_NOTIFY
// (so the splash core's redraw notify cannot cut into it), scrolling works through UGA
// Draw as through a GOP, and the plain-text screen's border is drawn only where both
// margins leave room for it.

#include "ConsoleTestSupport.h"

#include <functional>
#include <sstream>

namespace {

using namespace ConsoleTest;

constexpr ConsoleServer::Origin Area { Mode0X, Mode0Y };

Emulator::GraphicsFrameBuffer& FrameBufferOf(ConsoleServer& console)
{
    return console.gop ? console.gop->FrameBuffer() : console.uga->FrameBuffer();
}

// One thing a console user does; every Blt it causes must come at TPL_NOTIFY. While the
// splash shows without a window no cursor is drawn, and the progress area is drawn on a
// device only while the splash is active: those operations draw nothing there.
struct Operation {
    char const* Name;
    bool DrawsOnPlainText;
    bool DrawsOnTheSplash;
    std::function<EFI_STATUS(ConsoleServer&)> Run;
};

std::vector<Operation> const& Operations()
{
    static std::vector<Operation> const operations {
        { .Name = "Start",
            .DrawsOnPlainText = true,
            .DrawsOnTheSplash = true,
            .Run = [](ConsoleServer& c) { return c.Connect(); } },
        { .Name = "OutputStringWithAWrapAndAScroll",
            .DrawsOnPlainText = true,
            .DrawsOnTheSplash = true,
            .Run =
                [](ConsoleServer& c) {
                    (void)c.SetCursor(70, 24);
                    return c.Output(u"twenty characters...\r\nand more");
                } },
        { .Name = "OutputStringOpeningTheWindow",
            .DrawsOnPlainText = true,
            .DrawsOnTheSplash = true,
            .Run = [](ConsoleServer& c) { return c.Output(u"x"); } },
        { .Name = "Backspace",
            .DrawsOnPlainText = true,
            .DrawsOnTheSplash = true,
            .Run =
                [](ConsoleServer& c) {
                    (void)c.Output(u"ab");
                    return c.Output(u"\b");
                } },
        { .Name = "ClearScreen",
            .DrawsOnPlainText = true,
            .DrawsOnTheSplash = true,
            .Run = [](ConsoleServer& c) { return c.Clear(); } },
        { .Name = "SetMode",
            .DrawsOnPlainText = true,
            .DrawsOnTheSplash = true,
            .Run = [](ConsoleServer& c) { return c.SetMode(2); } },
        { .Name = "SetModeOfTheCurrentMode",
            .DrawsOnPlainText = true,
            .DrawsOnTheSplash = true,
            .Run = [](ConsoleServer& c) { return c.SetMode(0); } },
        { .Name = "SetAttribute",
            .DrawsOnPlainText = true,
            .DrawsOnTheSplash = false,
            .Run = [](ConsoleServer& c) { return c.SetAttribute(0x1F); } },
        { .Name = "SetCursorPosition",
            .DrawsOnPlainText = true,
            .DrawsOnTheSplash = false,
            .Run = [](ConsoleServer& c) { return c.SetCursor(10, 3); } },
        { .Name = "EnableCursor",
            .DrawsOnPlainText = true,
            .DrawsOnTheSplash = false,
            .Run = [](ConsoleServer& c) { return c.EnableCursor(FALSE); } },
        { .Name = "Reset",
            .DrawsOnPlainText = true,
            .DrawsOnTheSplash = true,
            .Run = [](ConsoleServer& c) { return c.TextOut()->Reset(c.TextOut(), FALSE); } },
        { .Name = "ProgressRedraw",
            .DrawsOnPlainText = false,
            .DrawsOnTheSplash = true,
            .Run =
                [](ConsoleServer& c) {
                    c.server.ReportProgressCode(0x03811010);
                    return EFI_SUCCESS;
                } },
    };
    return operations;
}

struct TplCase {
    Controller Kind;
    bool Splash;
};

// The case's name in test output, instead of the struct's bytes.
void PrintTo(TplCase const& value, std::ostream* os)
{
    *os << (value.Kind == Controller::Uga ? "Uga" : "Gop") << (value.Splash ? "Splash" : "PlainText");
}

class EveryConsoleBlt : public ::testing::TestWithParam<TplCase> {};

TEST_P(EveryConsoleBlt, ComesAtTplNotify)
{
    auto const& c = GetParam();
    for (auto const& operation : Operations()) {
        SCOPED_TRACE(operation.Name);
        ConsoleOptions options;
        options.Kind = c.Kind;
        options.Server = c.Splash ? ConsoleOptions::SplashServer() : ConsoleOptions::PlainTextServer();
        options.Connect = std::string(operation.Name) != "Start";
        ConsoleServer console(options);
        ASSERT_EQ(console.bootStatus, EFI_SUCCESS);
        auto& frameBuffer = FrameBufferOf(console);
        frameBuffer.RecordCalls(true);
        frameBuffer.ClearCalls();
        EXPECT_EQ(operation.Run(console), EFI_SUCCESS);
        EXPECT_EQ(console.server.Uefi().Events().CurrentTpl(), static_cast<EFI_TPL>(TPL_APPLICATION))
            << "the TPL is restored";
        auto const& calls = frameBuffer.Calls();
        // The console sends only what changed on its screen copy: an operation that draws
        // may send nothing when its picture is already there, one that does not never sends.
        if (!(c.Splash ? operation.DrawsOnTheSplash : operation.DrawsOnPlainText)) {
            EXPECT_TRUE(calls.empty()) << calls.size() << " Blts";
        }
        for (size_t index = 0; index < calls.size(); ++index)
            ASSERT_EQ(calls[index].Tpl, static_cast<EFI_TPL>(TPL_NOTIFY)) << "Blt " << index << " of " << calls.size();
    }
}

INSTANTIATE_TEST_SUITE_P(Console, EveryConsoleBlt,
    ::testing::Values(TplCase { Controller::Gop, false }, TplCase { Controller::Gop, true },
        TplCase { Controller::Uga, false }, TplCase { Controller::Uga, true }),
    [](auto const& info) {
        std::ostringstream name;
        PrintTo(info.param, &name);
        return name.str();
    });

// A line feed on the last row moves the text area up one row and fills the new last row,
// on a UGA-only controller as on a GOP one.
class Scrolling : public ::testing::TestWithParam<Controller> {};

TEST_P(Scrolling, MovesTheAreaUpOneRowAndBlanksTheLast)
{
    ConsoleOptions options;
    options.Kind = GetParam();
    ConsoleServer console(options);
    ASSERT_EQ(console.connectStatus, EFI_SUCCESS);
    ASSERT_EQ(console.EnableCursor(FALSE), EFI_SUCCESS);
    for (unsigned row = 0; row < 25; ++row) {
        ASSERT_EQ(console.SetCursor(0, row), EFI_SUCCESS);
        ASSERT_EQ(console.Output(std::u16string(1, char16_t(u'A' + row))), EFI_SUCCESS);
    }
    // A mark in the margin, which the scroll must not move.
    FrameBufferOf(console).SetPixel(Area.X - 1, Area.Y + 30, 0x123456);
    auto const sent = [&] {
        return console.Blts().CallsOf(Emulator::BltOperation::VideoToVideo)
            + console.Blts().CallsOf(Emulator::BltOperation::BufferToVideo)
            + console.Blts().CallsOf(Emulator::BltOperation::VideoFill);
    };
    auto const before = sent();
    ASSERT_EQ(console.SetAttribute(0x1F), EFI_SUCCESS);
    ASSERT_EQ(console.Output(u"\n"), EFI_SUCCESS);
    // Composed on the screen copy: the moved area goes out in one Blt, or two.
    EXPECT_GE(sent() - before, 1u);
    EXPECT_LE(sent() - before, 2u) << "one drawing, one Blt";
    for (unsigned row = 0; row < 24; ++row)
        EXPECT_EQ(console.Cell(Area, 0, row), console.ExpectedCell(char16_t(u'B' + row), LightGrey, Black)) << row;
    EXPECT_EQ(CountNot(console.Rectangle(Area.X, Area.Y + 24 * CellHeight, 640, CellHeight), Blue), 0u)
        << "the new last row in the background of 0x1F";
    EXPECT_EQ(console.Pixel(Area.X - 1, Area.Y + 30), 0x123456u);
    EXPECT_EQ(console.Blts().Rejected, 0u);
}

INSTANTIATE_TEST_SUITE_P(Console, Scrolling, ::testing::Values(Controller::Gop, Controller::Uga),
    [](auto const& info) { return std::string(info.param == Controller::Uga ? "ThroughUgaDraw" : "ThroughGop"); });

// The plain-text screen's border in the console's own text modes: drawn when both margins
// are above one pixel, left out in the modes whose area leaves a one-pixel top margin.
struct BorderCase {
    char const* Name;
    UINTN TextMode;
    uint32_t Width;
    uint32_t Height;
    bool Border;
};

// The case's name in test output, instead of the struct's bytes.
void PrintTo(BorderCase const& value, std::ostream* os)
{
    *os << value.Name;
}

class PlainTextBorder : public ::testing::TestWithParam<BorderCase> {};

TEST_P(PlainTextBorder, FollowsBothMargins)
{
    auto const& c = GetParam();
    std::vector<GopModeSpec> every;
    for (auto const& candidate : TextModeCandidates) {
        if (candidate.Columns != 80 || candidate.Rows != 50)
            every.push_back({ candidate.Width, candidate.Height });
    }
    ConsoleServer console(GopWith(every));
    ASSERT_EQ(console.connectStatus, EFI_SUCCESS);
    ASSERT_EQ(console.Mode().MaxMode, 16);
    ASSERT_EQ(console.SetMode(c.TextMode), EFI_SUCCESS);
    ASSERT_EQ(console.ScreenWidth(), c.Width);
    ASSERT_EQ(console.ScreenHeight(), c.Height);
    ASSERT_EQ(console.EnableCursor(FALSE), EFI_SUCCESS);
    uint32_t const edge = c.Border ? BorderGrey : Black;
    for (auto [x, y] : { std::pair { 0u, 0u }, { c.Width - 1, 0u }, { 0u, c.Height - 1 }, { c.Width - 1, c.Height - 1 },
             { c.Width / 2, 0u }, { c.Width / 2, c.Height - 1 }, { 0u, c.Height / 2 }, { c.Width - 1, c.Height / 2 } })
        EXPECT_EQ(console.Pixel(x, y), edge) << "(" << x << ", " << y << ")";
    EXPECT_EQ(console.Pixel(1, 1), Black);
}

INSTANTIATE_TEST_SUITE_P(Console, PlainTextBorder,
    ::testing::Values(BorderCase { "Mode2At640x480Margins8And2", 2, 640, 480, true },
        BorderCase { "Mode3At800x600Margins8And5", 3, 800, 600, true },
        BorderCase { "Mode6At1280x800Margins8And1", 6, 1280, 800, false },
        BorderCase { "Mode12At1600x1200Margins8And1", 12, 1600, 1200, false },
        BorderCase { "Mode13At1680x1050Margins8And2", 13, 1680, 1050, true },
        BorderCase { "Mode15At1920x1200Margins16And1", 15, 1920, 1200, false }),
    [](auto const& info) { return std::string(info.param.Name); });

}
