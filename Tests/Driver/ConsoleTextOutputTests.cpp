// The console's text operations on the GOP screen: wrapping in one run, wide characters,
// backspace, line feed and scrolling, carriage return, attributes and their colours,
// mode query and set, cursor position and visibility, string test, reset.

#include "ConsoleTestSupport.h"

namespace {

using namespace ConsoleTest;

// Mode 0 has 80 columns and 25 rows, so a cell is 640 / 80 = 8 pixels wide and 475 / 25 = 19
// pixels high. Checks made with this origin hold while the console is in mode 0; tests that look
// at another mode pass that mode's origin instead.
constexpr ConsoleServer::Origin Area { Mode0X, Mode0Y };
constexpr unsigned AreaWidth = 640;
constexpr unsigned AreaHeight = 475;

// A console in text mode 0 on a blank screen, its cursor hidden unless a test shows it.
struct TextConsole : ConsoleServer {
    // The base constructor has run by now, so connectStatus already holds the result of
    // connecting. The checks are EXPECT because the ASSERT macros return from the function, which
    // a constructor does not allow.
    explicit TextConsole(bool cursor = false)
    {
        EXPECT_EQ(connectStatus, EFI_SUCCESS);
        // A shown cursor paints a pattern into the cell it stands on, which would upset the tests
        // that count non-black pixels or compare whole screens.
        if (!cursor) {
            EXPECT_EQ(EnableCursor(FALSE), EFI_SUCCESS);
        }
    }
    // The number of times the font was asked to draw a string. The count keeps growing, so a test
    // takes it before and after the output and uses the difference.
    [[nodiscard]] uint64_t Runs() { return hii->Font().StringToImageCalls(); }
    // The pixels come row by row, AreaWidth to a row, so pixel (x, y) of the area is at index y *
    // AreaWidth + x.
    [[nodiscard]] std::vector<uint32_t> AreaPixels() { return Rectangle(Area.X, Area.Y, AreaWidth, AreaHeight); }
};

std::u16string Repeat(char16_t character, size_t count)
{
    // The parentheses matter: with braces the two values would be taken as a list of characters,
    // not as a count and a character.
    return std::u16string(count, character);
}

TEST(ConsoleOutput, EightyCharactersAreOneRunAndWrapToTheNextRow)
{
    TextConsole console;
    auto const runs = console.Runs();
    std::u16string line;
    for (unsigned index = 0; index < 80; ++index)
        line.push_back(char16_t(u'A' + index % 26));
    EXPECT_EQ(console.Output(line), EFI_SUCCESS);
    EXPECT_EQ(console.Runs() - runs, 1u);
    // The wrap happens as soon as column 79 is filled and does not wait for another character, so
    // the cursor already stands on the next row.
    EXPECT_EQ(console.Mode().CursorColumn, 0);
    EXPECT_EQ(console.Mode().CursorRow, 1);
    // Both ends of the row and the seam of the alphabet: index 25 is Z, 26 is A again, and 79 is B
    // because 79 % 26 is 1. Text shifted by one column would fail here.
    for (unsigned column : { 0u, 25u, 26u, 79u })
        EXPECT_EQ(console.Cell(Area, column, 0), console.ExpectedCell(line[column], LightGrey, Black)) << column;
}

// The run, the scroll and the cursor are composed in the screen copy: the screen gets the
// run one row up, and nothing is moved on the screen itself.
TEST(ConsoleOutput, EightyCharactersOnTheLastRowScrollOnce)
{
    TextConsole console;
    // Row 24 is the last one. Eighty characters fill it, and the wrap after the last of them needs
    // a row 25, which forces the scroll.
    ASSERT_EQ(console.SetCursor(0, 24), EFI_SUCCESS);
    // Taken after the cursor move, so that the difference below covers the output alone.
    auto const blts = console.Blts().TotalCalls();
    EXPECT_EQ(console.Output(Repeat(u'x', 80)), EFI_SUCCESS);
    // The last row, written and cleared again, is as it was: only the row above goes out.
    EXPECT_EQ(console.Blts().TotalCalls() - blts, 1u);
    // Compared with zero and not with an earlier count, so it also covers what was done before the
    // output.
    EXPECT_EQ(console.Blts().CallsOf(Emulator::BltOperation::VideoToVideo), 0u);
    EXPECT_EQ(console.Mode().CursorRow, 24);
    EXPECT_EQ(console.Mode().CursorColumn, 0);
    EXPECT_EQ(console.Cell(Area, 0, 23), console.ExpectedCell(u'x', LightGrey, Black));
    EXPECT_EQ(console.Cell(Area, 79, 23), console.ExpectedCell(u'x', LightGrey, Black));
    // Row 22 must still be blank: a second scroll would have carried the run up into it.
    EXPECT_EQ(CountNot(console.Rectangle(Area.X, Area.Y + 22 * CellHeight, AreaWidth, CellHeight), Black), 0u);
    // The new last row must be blank. Its first cell, where the cursor now stands, is left out.
    EXPECT_EQ(
        CountNot(
            console.Rectangle(Area.X + CellWidth, Area.Y + 24 * CellHeight, AreaWidth - CellWidth, CellHeight), Black),
        0u);
}

TEST(ConsoleOutput, AWideCharacterAtTheLastColumnGoesToTheNextRow)
{
    TextConsole console;
    // A witness at the top left: it must still be there at the end, which shows that the wrap
    // neither scrolled nor cleared the first row.
    ASSERT_EQ(console.Output(u"#"), EFI_SUCCESS);
    ASSERT_EQ(console.SetCursor(79, 0), EFI_SUCCESS);
    // Paint the last cell first, so that the narrow space the wrap writes is seen.
    ASSERT_EQ(console.Output(u"@"), EFI_SUCCESS);
    // Writing the last column moved the cursor on to row 1, so it has to be put back before the
    // wide character is tried.
    ASSERT_EQ(console.SetCursor(79, 0), EFI_SUCCESS);
    // 0xFFF1 makes the characters after it wide and takes no column itself. W then needs columns
    // 79 and 80, and 80 does not exist.
    std::u16string wide { char16_t(0xFFF1), u'W' };
    EXPECT_EQ(console.Output(wide), EFI_SUCCESS);
    EXPECT_EQ(CountNot(console.Cell(Area, 79, 0), Black), 0u) << "a narrow space in the last cell";
    EXPECT_EQ(console.Cell(Area, 0, 1), console.ExpectedCell(u'W', LightGrey, Black));
    // The glyph fills the first of its two cells, and the second is background.
    EXPECT_EQ(CountNot(console.Cell(Area, 1, 1), Black), 0u);
    EXPECT_EQ(console.Mode().CursorRow, 1);
    EXPECT_EQ(console.Mode().CursorColumn, 2) << "the wide character takes two columns";
    EXPECT_EQ(console.Cell(Area, 0, 0), console.ExpectedCell(u'#', LightGrey, Black));
}

// With the cursor shown, the wrap of a wide character leaves the cursor only where it
// ends up, even when the character has no glyph to paint over its cell.
TEST(ConsoleOutput, AWideCharacterWithoutAGlyphWrapsWithoutLeavingACursorBehind)
{
    TextConsole console(true);
    ASSERT_EQ(console.SetCursor(79, 0), EFI_SUCCESS);
    // The font has no glyph for 0x4E00; the string test further down relies on the same gap.
    std::u16string wide { char16_t(0xFFF1), char16_t(0x4E00) };
    EXPECT_EQ(console.Output(wide), EFI_SUCCESS);
    EXPECT_EQ(console.Mode().CursorRow, 1);
    EXPECT_EQ(console.Mode().CursorColumn, 2);
    auto const blank = console.ExpectedCell(u' ', LightGrey, Black);
    EXPECT_EQ(console.Cell(Area, 0, 1), blank);
    EXPECT_EQ(console.Cell(Area, 2, 1), WithCursor(blank, LightGrey));
    // Moving the cursor away has to restore the cell it stood on, so column 2 is expected blank
    // now, like its neighbours.
    ASSERT_EQ(console.SetCursor(40, 10), EFI_SUCCESS);
    for (unsigned column : { 0u, 1u, 2u, 79u })
        EXPECT_EQ(console.Cell(Area, column, 1), blank) << column;
    EXPECT_EQ(console.Cell(Area, 40, 10), WithCursor(blank, LightGrey));
}

TEST(ConsoleOutput, TheWideStateLastsOneCall)
{
    TextConsole console;
    auto const attribute = console.Mode().Attribute;
    std::u16string wide { char16_t(0xFFF1), u'A' };
    ASSERT_EQ(console.Output(wide), EFI_SUCCESS);
    EXPECT_EQ(console.Mode().CursorColumn, 2);
    // The wide state must not show up in the attribute that callers read from the mode.
    EXPECT_EQ(console.Mode().Attribute, attribute);
    ASSERT_EQ(console.Output(u"B"), EFI_SUCCESS);
    EXPECT_EQ(console.Mode().CursorColumn, 3);
    // 0xFFF0 ends it inside a call too.
    std::u16string mixed { char16_t(0xFFF1), u'C', char16_t(0xFFF0), u'D' };
    ASSERT_EQ(console.Output(mixed), EFI_SUCCESS);
    // Counting from column 3: the wide C takes columns 3 and 4, the narrow D takes column 5, and
    // the cursor ends at 6.
    EXPECT_EQ(console.Mode().CursorColumn, 6);
    EXPECT_EQ(console.Cell(Area, 5, 0), console.ExpectedCell(u'D', LightGrey, Black));
}

TEST(ConsoleOutput, BackspaceAtTheHomePositionDoesNothing)
{
    TextConsole console;
    auto const before = console.WholeScreen();
    auto const runs = console.Runs();
    EXPECT_EQ(console.Output(u"\b"), EFI_SUCCESS);
    EXPECT_EQ(console.Mode().CursorColumn, 0);
    EXPECT_EQ(console.Mode().CursorRow, 0);
    EXPECT_EQ(console.WholeScreen(), before);
    // Equal pixels alone would not reveal a blank drawn over a blank cell, so the number of runs
    // is compared too.
    EXPECT_EQ(console.Runs(), runs);
}

TEST(ConsoleOutput, BackspaceAtColumnZeroErasesTheLastCellOfTheRowAbove)
{
    TextConsole console;
    // P goes to column 78 and Q to column 79, which wraps the cursor to column 0 of row 5, where
    // the backspace has to start.
    ASSERT_EQ(console.SetCursor(78, 4), EFI_SUCCESS);
    ASSERT_EQ(console.Output(u"PQ"), EFI_SUCCESS);
    ASSERT_EQ(console.Mode().CursorRow, 5);
    ASSERT_EQ(console.Mode().CursorColumn, 0);
    EXPECT_EQ(console.Output(u"\b"), EFI_SUCCESS);
    EXPECT_EQ(console.Mode().CursorColumn, 79);
    EXPECT_EQ(console.Mode().CursorRow, 4);
    EXPECT_EQ(CountNot(console.Cell(Area, 79, 4), Black), 0u);
    EXPECT_EQ(console.Cell(Area, 78, 4), console.ExpectedCell(u'P', LightGrey, Black));
}

TEST(ConsoleOutput, BackspaceInsideARowErasesTheCellBefore)
{
    TextConsole console;
    // The backspace is in the same call as the text, so it must take effect after abc is drawn;
    // otherwise c would be painted over the erased cell.
    ASSERT_EQ(console.Output(u"abc\b"), EFI_SUCCESS);
    EXPECT_EQ(console.Mode().CursorColumn, 2);
    EXPECT_EQ(CountNot(console.Cell(Area, 2, 0), Black), 0u);
    EXPECT_EQ(console.Cell(Area, 1, 0), console.ExpectedCell(u'b', LightGrey, Black));
}

TEST(ConsoleOutput, LineFeedOnTheLastRowScrollsTheAreaOnlyWithTheBackgroundOfTheCallsStart)
{
    TextConsole console;
    // A screen of distinct rows, and something in the margins to see that they stay.
    for (unsigned row = 0; row < 25; ++row) {
        // Rows start with the letters A to Y. The text is far shorter than 80 columns, so writing
        // the last row does not scroll yet.
        ASSERT_EQ(console.SetCursor(0, row), EFI_SUCCESS);
        ASSERT_EQ(console.Output(std::u16string(1, char16_t(u'A' + row)) + u" row"), EFI_SUCCESS);
    }
    // One pixel just left of the area, one just right of it and one just below, set directly in
    // the frame buffer without the console's knowledge.
    console.gop->FrameBuffer().SetPixel(Area.X - 1, Area.Y + 10, 0x123456);
    console.gop->FrameBuffer().SetPixel(Area.X + AreaWidth, Area.Y + 300, 0x654321);
    console.gop->FrameBuffer().SetPixel(500, Area.Y + AreaHeight, 0xABCDEF);
    // Both snapshots are taken before the attribute changes, so the comparison also shows that
    // SetAttribute repaints nothing in the margins or in the rows that move up.
    auto const before = console.WholeScreen();
    auto const area = console.AreaPixels();

    ASSERT_EQ(console.SetAttribute(0x1F), EFI_SUCCESS);
    EXPECT_EQ(console.Output(u"\n"), EFI_SUCCESS);
    EXPECT_EQ(console.Mode().CursorRow, 24);

    auto const after = console.WholeScreen();
    unsigned const width = console.ScreenWidth();
    for (unsigned y = 0; y < console.ScreenHeight(); ++y) {
        for (unsigned x = 0; x < width; ++x) {
            bool const inArea = x >= Area.X && x < Area.X + AreaWidth && y >= Area.Y && y < Area.Y + AreaHeight;
            if (inArea)
                continue;
            // ASSERT stops at the first wrong pixel; EXPECT could report hundreds of thousands of
            // them.
            ASSERT_EQ(after[y * width + x], before[y * width + x]) << "margin pixel (" << x << "," << y << ")";
        }
    }
    // Every row moved up by 19 pixels; the new last row is the blue of 0x1F.
    for (unsigned y = 0; y + CellHeight < AreaHeight; ++y) {
        for (unsigned x = 0; x < AreaWidth; ++x)
            ASSERT_EQ(console.Pixel(Area.X + x, Area.Y + y), area[(y + CellHeight) * AreaWidth + x]) << x << "," << y;
    }
    EXPECT_EQ(CountNot(console.Rectangle(Area.X, Area.Y + 24 * CellHeight, AreaWidth, CellHeight), Blue), 0u);
    // The row that began with B is now on top, still in the colours it was written with and not in
    // those of 0x1F.
    EXPECT_EQ(console.Cell(Area, 0, 0), console.ExpectedCell(u'B', LightGrey, Black));
}

TEST(ConsoleOutput, CarriageReturnAloneKeepsTheRow)
{
    TextConsole console;
    ASSERT_EQ(console.SetCursor(5, 3), EFI_SUCCESS);
    EXPECT_EQ(console.Output(u"\r"), EFI_SUCCESS);
    EXPECT_EQ(console.Mode().CursorColumn, 0);
    EXPECT_EQ(console.Mode().CursorRow, 3);
    // The return takes the cursor back to column 0, so c replaces a, while b stays because a
    // carriage return erases nothing.
    EXPECT_EQ(console.Output(u"ab\rc"), EFI_SUCCESS);
    EXPECT_EQ(console.Cell(Area, 0, 3), console.ExpectedCell(u'c', LightGrey, Black));
    EXPECT_EQ(console.Cell(Area, 1, 3), console.ExpectedCell(u'b', LightGrey, Black));
}

// Attributes and what they draw.
struct AttributeCase {
    // Also used as the test's name, so it must be unique within the suite and made of letters and
    // digits.
    char const* Name;
    UINTN Attribute;
    EFI_STATUS Status;
    // Both colours are 0xRRGGBB. The refused cases leave them at 0, as the test returns before it
    // reads them.
    uint32_t Foreground;
    uint32_t Background;
};

// The case's name in test output, instead of the struct's bytes.
void PrintTo(AttributeCase const& value, std::ostream* os)
{
    *os << value.Name;
}

class Attribute : public ::testing::TestWithParam<AttributeCase> {};

TEST_P(Attribute, SetsTheColoursOfTheNextText)
{
    auto const& c = GetParam();
    TextConsole console;
    EXPECT_EQ(console.SetAttribute(c.Attribute), c.Status);
    if (c.Status != EFI_SUCCESS) {
        // A refused value must leave the attribute from the start, 0x07, which is light grey on
        // black.
        EXPECT_EQ(console.Mode().Attribute, 0x07);
        return;
    }
    EXPECT_EQ(console.Mode().Attribute, INT32(c.Attribute));
    ASSERT_EQ(console.Output(u"M"), EFI_SUCCESS);
    EXPECT_EQ(console.Cell(Area, 0, 0), console.ExpectedCell(u'M', c.Foreground, c.Background));
}

// The low four bits choose the foreground and bits 4 to 6 the background: 0x4E is colour 14,
// yellow, on colour 4, red. In 0xF0 the top bit does not count for the colour, so the background
// is 7, light grey. 0x1007 is refused although its low byte is valid, so the whole value must be
// checked before it is narrowed.
INSTANTIATE_TEST_SUITE_P(Colours, Attribute,
    ::testing::Values(AttributeCase { "AboveEightBitsIsRefused", 0x100, EFI_UNSUPPORTED, 0, 0 },
        AttributeCase { "FarAboveIsRefused", 0x1007, EFI_UNSUPPORTED, 0, 0 },
        AttributeCase { "WhiteOnBlue", 0x1F, EFI_SUCCESS, White, Blue },
        AttributeCase { "BackgroundSevenIsLightGrey", 0xF0, EFI_SUCCESS, Black, LightGrey },
        AttributeCase { "YellowOnRed", 0x4E, EFI_SUCCESS, 0xFFFF00, 0x980000 },
        AttributeCase { "DarkGreyOnCyan", 0x38, EFI_SUCCESS, 0x303030, 0x009898 },
        AttributeCase { "LightMagentaOnBrown", 0x6D, EFI_SUCCESS, 0xFF00FF, 0x989800 },
        AttributeCase { "LightCyanOnGreen", 0x2B, EFI_SUCCESS, 0x00FFFF, 0x009800 },
        AttributeCase { "LightBlueOnMagenta", 0x59, EFI_SUCCESS, 0x0000FF, 0x980098 },
        AttributeCase { "LightRedOnBlack", 0x0C, EFI_SUCCESS, 0xFF0000, Black },
        AttributeCase { "LightGreenOnLightGrey", 0x7A, EFI_SUCCESS, 0x00FF00, LightGrey }),
    [](auto const& info) { return std::string(info.param.Name); });

TEST(ConsoleOutput, TheSameAttributeAgainTouchesNothing)
{
    // The cursor is shown, so that hiding and redrawing it for nothing would be counted as Blts.
    TextConsole console(true);
    auto const blts = console.Blts().TotalCalls();
    EXPECT_EQ(console.SetAttribute(0x07), EFI_SUCCESS);
    EXPECT_EQ(console.Blts().TotalCalls(), blts);
}

TEST(ConsoleOutput, ModeOneIsListedButRefused)
{
    TextConsole console;
    // With at least two modes, number 1 is inside the listed range, so the refusals below are not
    // mere range errors.
    ASSERT_GE(console.Mode().MaxMode, 2);
    UINTN columns = 7;
    UINTN rows = 7;
    EXPECT_EQ(console.QueryMode(1, columns, rows), EFI_UNSUPPORTED);
    EXPECT_EQ(console.SetMode(1), EFI_UNSUPPORTED);
    EXPECT_EQ(console.Mode().Mode, 0);
    // Modes count from 0, which makes MaxMode the first number past the end.
    EXPECT_EQ(console.SetMode(UINTN(console.Mode().MaxMode)), EFI_UNSUPPORTED);
}

TEST(ConsoleOutput, SetModeOfTheCurrentModeClearsWithoutTouchingTheGraphicsMode)
{
    TextConsole console;
    ASSERT_EQ(console.Output(u"Some text\r\nover two rows"), EFI_SUCCESS);
    auto const setModeCalls = console.gop->SetModeCalls();
    // An equal count afterwards shows that setting the same mode again neither leaks a pool block
    // nor loses one.
    auto const blocks = console.Pool().OutstandingBlocks();
    EXPECT_EQ(console.SetMode(0), EFI_SUCCESS);
    EXPECT_EQ(console.gop->SetModeCalls(), setModeCalls);
    EXPECT_EQ(CountNot(console.AreaPixels(), Black), 0u);
    EXPECT_EQ(console.Mode().CursorColumn, 0);
    EXPECT_EQ(console.Mode().CursorRow, 0);
    EXPECT_EQ(console.Pool().OutstandingBlocks(), blocks);
}

// A text mode, the size of the graphics mode it needs, and the pixel where its top left cell must
// land.
struct ModeChangeCase {
    char const* Name;
    UINTN TextMode;
    uint32_t Width;
    uint32_t Height;
    unsigned OriginX;
    unsigned OriginY;
};

// The case's name in test output, instead of the struct's bytes.
void PrintTo(ModeChangeCase const& value, std::ostream* os)
{
    *os << value.Name;
}

class ModeChange : public ::testing::TestWithParam<ModeChangeCase> {};

TEST_P(ModeChange, SetsTheGraphicsModeAndCentresTheArea)
{
    auto const& c = GetParam();
    TextConsole console;
    // Moves the cursor to column 3, so that N appearing in cell (0, 0) shows that the mode change
    // took it home.
    ASSERT_EQ(console.Output(u"old"), EFI_SUCCESS);
    EXPECT_EQ(console.SetMode(c.TextMode), EFI_SUCCESS);
    EXPECT_EQ(console.Mode().Mode, INT32(c.TextMode));
    EXPECT_EQ(console.gop->Width(), c.Width);
    EXPECT_EQ(console.gop->Height(), c.Height);
    ASSERT_EQ(console.Output(u"N"), EFI_SUCCESS);
    EXPECT_EQ(console.Cell({ c.OriginX, c.OriginY }, 0, 0), console.ExpectedCell(u'N', LightGrey, Black));
    // The text screen's border runs along the screen edges.
    EXPECT_EQ(console.Pixel(0, 0), BorderGrey);
    EXPECT_EQ(console.Pixel(c.Width - 1, c.Height - 1), BorderGrey);
    // One pixel in from the corner is black already, so the border is one pixel thick.
    EXPECT_EQ(console.Pixel(1, 1), Black);
}

// The origins are half of what the cells leave over, rounded down. For 98 by 31: (800 - 98 * 8) /
// 2 = 8 and (600 - 31 * 19) / 2 = 5.
INSTANTIATE_TEST_SUITE_P(Modes, ModeChange,
    ::testing::Values(ModeChangeCase { "To78x25", 2, 640, 480, 8, 2 }, ModeChangeCase { "To98x31", 3, 800, 600, 8, 5 },
        ModeChangeCase { "To126x40", 4, 1024, 768, 8, 4 }),
    [](auto const& info) { return std::string(info.param.Name); });

TEST(ConsoleOutput, AGraphicsModeThatCannotBeSetLeavesTheTextModeAndTheCursor)
{
    TextConsole console(true);
    ASSERT_EQ(console.SetCursor(3, 2), EFI_SUCCESS);
    auto const before = console.WholeScreen();
    console.gop->FailSetMode(EFI_DEVICE_ERROR);
    // Mode 3 needs 800 by 600, so the console has to ask for a graphics mode, and the error of
    // that request must reach the caller unchanged.
    EXPECT_EQ(console.SetMode(3), EFI_DEVICE_ERROR);
    EXPECT_EQ(console.Mode().Mode, 0);
    EXPECT_EQ(console.Mode().CursorColumn, 3);
    EXPECT_EQ(console.Mode().CursorRow, 2);
    EXPECT_EQ(console.WholeScreen(), before) << "the cursor is back where it was";
    EXPECT_EQ(console.Output(u"k"), EFI_SUCCESS);
    EXPECT_EQ(console.Cell(Area, 3, 2), console.ExpectedCell(u'k', LightGrey, Black));
}

TEST(ConsoleOutput, CursorPositionsOutsideTheModeAreRefused)
{
    TextConsole console;
    ASSERT_EQ(console.SetCursor(4, 4), EFI_SUCCESS);
    // 80 and 25 are the first values out of range; the last valid position, (79, 24), is accepted
    // at the end.
    EXPECT_EQ(console.SetCursor(80, 0), EFI_UNSUPPORTED);
    EXPECT_EQ(console.SetCursor(0, 25), EFI_UNSUPPORTED);
    // Narrowed to a signed 32-bit number this would be -1 and pass a plain "less than 80" check,
    // so the range must be tested on the full value.
    EXPECT_EQ(console.SetCursor(~UINTN { 0 }, 0), EFI_UNSUPPORTED);
    EXPECT_EQ(console.Mode().CursorColumn, 4);
    EXPECT_EQ(console.Mode().CursorRow, 4);
    EXPECT_EQ(console.SetCursor(79, 24), EFI_SUCCESS);
}

TEST(ConsoleOutput, AHiddenCursorLeavesNoPatternAfterOutput)
{
    TextConsole console(true);
    EXPECT_EQ(console.EnableCursor(FALSE), EFI_SUCCESS);
    EXPECT_FALSE(console.Mode().CursorVisible);
    ASSERT_EQ(console.Output(u"hidden"), EFI_SUCCESS);
    // Six characters leave the cursor at column 6, where its pattern would be if it were drawn.
    EXPECT_EQ(CountNot(console.Cell(Area, 6, 0), Black), 0u);
    // The position is kept while the cursor is hidden, which is why it reappears here and not at
    // column 6.
    ASSERT_EQ(console.SetCursor(10, 10), EFI_SUCCESS);
    EXPECT_EQ(CountNot(console.Cell(Area, 10, 10), Black), 0u);
    // Shown again, it is there.
    EXPECT_EQ(console.EnableCursor(TRUE), EFI_SUCCESS);
    EXPECT_EQ(console.Cell(Area, 10, 10), WithCursor(console.ExpectedCell(u' ', LightGrey, Black), LightGrey));
}

TEST(ConsoleOutput, TheVisibleCursorFollowsTheOutput)
{
    TextConsole console(true);
    ASSERT_EQ(console.Output(u"ab"), EFI_SUCCESS);
    EXPECT_EQ(console.Cell(Area, 2, 0), WithCursor(console.ExpectedCell(u' ', LightGrey, Black), LightGrey));
    EXPECT_EQ(console.Cell(Area, 1, 0), console.ExpectedCell(u'b', LightGrey, Black));
}

TEST(ConsoleOutput, TheCursorIsShownAfterStartAndAfterAModeChange)
{
    TextConsole console(true);
    auto const blank = console.ExpectedCell(u' ', LightGrey, Black);
    EXPECT_EQ(console.Cell(Area, 0, 0), WithCursor(blank, LightGrey));
    ASSERT_EQ(console.SetMode(4), EFI_SUCCESS);
    EXPECT_EQ(console.Cell({ 8, 4 }, 0, 0), WithCursor(blank, LightGrey));
    // The same mode again takes the path that clears without changing the graphics mode, and the
    // cursor must be drawn again after that clear as well.
    ASSERT_EQ(console.SetMode(4), EFI_SUCCESS);
    EXPECT_EQ(console.Cell({ 8, 4 }, 0, 0), WithCursor(blank, LightGrey));
    ASSERT_EQ(console.SetMode(0), EFI_SUCCESS);
    EXPECT_EQ(console.Cell(Area, 0, 0), WithCursor(blank, LightGrey));
    // Hidden, it leaves the cell blank.
    ASSERT_EQ(console.EnableCursor(FALSE), EFI_SUCCESS);
    EXPECT_EQ(console.Cell(Area, 0, 0), blank);
}

TEST(ConsoleOutput, TestStringAsksTheFontForEveryCharacter)
{
    TextConsole console;
    auto const blocks = console.Pool().OutstandingBlocks();
    EXPECT_EQ(console.TestString(u"Plain text \u00E9\u2550\u2588"), EFI_SUCCESS);
    EXPECT_EQ(console.TestString(u""), EFI_SUCCESS);
    // One character without a glyph is enough to refuse the string, even with known ones on both
    // sides.
    EXPECT_EQ(console.TestString(u"ab\u4E00c"), EFI_UNSUPPORTED);
    EXPECT_EQ(console.Pool().OutstandingBlocks(), blocks);
}

TEST(ConsoleOutput, ResetKeepsTheForegroundAndGoesToModeZero)
{
    TextConsole console;
    // Starts from another mode and other colours, so that Reset has something to change in both.
    ASSERT_EQ(console.SetMode(4), EFI_SUCCESS);
    ASSERT_EQ(console.SetAttribute(0x4E), EFI_SUCCESS);
    ASSERT_EQ(console.Output(u"text"), EFI_SUCCESS);
    EXPECT_EQ(console.TextOut()->Reset(console.TextOut(), TRUE), EFI_SUCCESS);
    EXPECT_EQ(console.Mode().Mode, 0);
    // From 0x4E the foreground, 0xE, is kept and the background, 4, goes back to black, which
    // gives 0x0E.
    EXPECT_EQ(console.Mode().Attribute, 0x0E);
    EXPECT_EQ(console.Mode().CursorColumn, 0);
    EXPECT_EQ(CountNot(console.AreaPixels(), Black), 0u);
}

TEST(ConsoleOutput, AnUnknownCharacterDrawsNothingAndIsNoError)
{
    TextConsole console;
    auto const before = console.WholeScreen();
    // Counts the writes from memory to the screen: drawing a blank cell would leave the pixels
    // equal but raise this number.
    auto const writes = console.Blts().CallsOf(Emulator::BltOperation::BufferToVideo);
    EXPECT_EQ(console.Output(u"\u4E00"), EFI_SUCCESS);
    EXPECT_EQ(console.Blts().CallsOf(Emulator::BltOperation::BufferToVideo), writes);
    EXPECT_EQ(console.WholeScreen(), before);
    EXPECT_EQ(console.Mode().CursorColumn, 1) << "its cell is passed over";
}

}
