// The terminal replay on small hand-made streams: text, cursor moves, colours, clears,
// scrolling, code page 437 box drawing, the DEC line-drawing set and UTF-8. Skipped where
// the build has no libvterm.

#include "CellTestSupport.h"

namespace {

using ScreenCells::Encoding;
using ScreenCells::TerminalReplay;

// One cell a stream must leave behind; cells that are not listed go unchecked. Column and row
// count from zero, while the cursor sequences in the streams count from one, so ESC [03;05H puts
// its 'X' at column 4, row 2.
struct Expect {
    unsigned column;
    unsigned row;
    char32_t character;
    // Colours are attribute numbers, not the digits of the escape sequence, which number red and
    // blue the other way round: ESC [31m on ESC [46m is expected as 4 on 3. Bold adds 8 to the
    // foreground, so ESC [1m with ESC [33m gives 6 + 8 = 14.
    unsigned foreground;
    unsigned background;
};

// A whole terminal session in one value: the size and encoding the replay starts with, the bytes
// it is fed, and the cells and cursor expected once the last byte is in.
struct StreamCase {
    char const* name;
    Encoding encoding;
    unsigned columns;
    unsigned rows;
    std::string stream;
    std::vector<Expect> cells;
    // Where the next character would go, counted from zero. Ten characters on a row of ten columns
    // leave the cursor at column 0 of the next row, because the wrap happens with the last cell
    // written and does not wait for another character. On the last row that same wrap scrolls the
    // screen.
    unsigned cursorColumn;
    unsigned cursorRow;
};

class Streams : public testing::TestWithParam<StreamCase> {
protected:
    // A skip raised in SetUp keeps the test body from running, so no replay is constructed in a
    // build that cannot make one.
    void SetUp() override
    {
        if (!TerminalReplay::Available())
            GTEST_SKIP() << "built without libvterm (Debian's libvterm-dev): no terminal replay";
    }
};

TEST_P(Streams, ReplayToTheirCells)
{
    auto const& which = GetParam();
    TerminalReplay replay(which.columns, which.rows, which.encoding);
    // The stream goes in as one piece. One that ends inside an escape sequence must leave neither
    // text nor a cursor move from the unfinished part: after 'a' and a cut ESC [02;0 the cursor is
    // still at column 1, row 0.
    replay.Feed(which.stream);
    auto const screen = replay.Screen();
    // The size is asserted, not merely expected, because the lookups below index the screen by
    // positions chosen for that size.
    ASSERT_EQ(screen.columns, which.columns);
    ASSERT_EQ(screen.rows, which.rows);
    for (auto const& cell : which.cells) {
        SCOPED_TRACE("row " + std::to_string(cell.row) + " column " + std::to_string(cell.column));
        auto const& got = screen.At(cell.column, cell.row);
        // Comparing the names rather than the raw values makes a failure print a readable
        // character.
        EXPECT_EQ(ScreenCells::CharacterName(got.character), ScreenCells::CharacterName(cell.character));
        EXPECT_EQ(got.foreground, cell.foreground);
        EXPECT_EQ(got.background, cell.background);
    }
    EXPECT_EQ(screen.cursorColumn, which.cursorColumn);
    EXPECT_EQ(screen.cursorRow, which.cursorRow);
}

// Attribute colours: 0 black, 1 blue, 4 red, 6 brown, 7 light grey, 14 yellow, 15 white.
INSTANTIATE_TEST_SUITE_P(Terminal, Streams,
    testing::Values(
        StreamCase { "PlainTextInTheDefaultColours", Encoding::Cp437, 20, 4, "ab\r\ncd",
            { { 0, 0, U'a', 7, 0 }, { 1, 0, U'b', 7, 0 }, { 0, 1, U'c', 7, 0 }, { 2, 0, U' ', 7, 0 } }, 2, 1 },
        StreamCase { "CursorMovesAreOneBased", Encoding::Cp437, 20, 5, "\x1B[03;05HX\x1B[01;01HY",
            { { 4, 2, U'X', 7, 0 }, { 0, 0, U'Y', 7, 0 } }, 1, 0 },
        StreamCase { "BrightIsBoldAndResetIsNormal", Encoding::Cp437, 20, 2,
            "\x1B[1m\x1B[33m\x1B[40mS>\x1B[0m\x1B[37m\x1B[40mv\x1B[1m\x1B[37m\x1B[44mw\x1B[0m\x1B[31m\x1B[46mr",
            { { 0, 0, U'S', 14, 0 }, { 1, 0, U'>', 14, 0 }, { 2, 0, U'v', 7, 0 }, { 3, 0, U'w', 15, 1 },
                { 4, 0, U'r', 4, 3 } },
            5, 0 },
        StreamCase { "ClearTakesTheCurrentBackground", Encoding::Cp437, 10, 3,
            "old\x1B[0m\x1B[37m\x1B[44m\x1B[2J\x1B[01;01H", { { 0, 0, U' ', 7, 1 }, { 9, 2, U' ', 7, 1 } }, 0, 0 },
        StreamCase { "LineFeedOnTheLastRowScrolls", Encoding::Cp437, 10, 3, "one\r\ntwo\r\nthree\r\nfour",
            { { 0, 0, U't', 7, 0 }, { 1, 0, U'w', 7, 0 }, { 0, 1, U't', 7, 0 }, { 2, 1, U'r', 7, 0 },
                { 0, 2, U'f', 7, 0 } },
            4, 2 },
        StreamCase { "ALineAsWideAsTheScreenWrapsAtOnce", Encoding::Cp437, 10, 4, "0123456789\r\nX",
            { { 9, 0, U'9', 7, 0 }, { 0, 1, U' ', 7, 0 }, { 0, 2, U'X', 7, 0 } }, 1, 2 },
        StreamCase { "TheLastCellOfTheLastRowScrolls", Encoding::Cp437, 5, 2, "ab\r\n01234",
            { { 0, 0, U'0', 7, 0 }, { 4, 0, U'4', 7, 0 }, { 0, 1, U' ', 7, 0 } }, 0, 1 },
        StreamCase { "ASequenceCutByTheStreamsEndWaits", Encoding::Cp437, 10, 2, "a\x1B[02;0",
            { { 0, 0, U'a', 7, 0 }, { 1, 0, U' ', 7, 0 } }, 1, 0 },
        StreamCase { "Cp437BoxDrawingAndBlocks", Encoding::Cp437, 10, 2, "\xC9\xCD\xBB\xDB\xB0\x10\x11\x18\x19\x1A",
            { { 0, 0, U'\u2554', 7, 0 }, { 1, 0, U'\u2550', 7, 0 }, { 2, 0, U'\u2557', 7, 0 },
                { 3, 0, U'\u2588', 7, 0 }, { 4, 0, U'\u2591', 7, 0 }, { 5, 0, U'\u25BA', 7, 0 },
                { 6, 0, U'\u25C4', 7, 0 }, { 7, 0, U'\u2191', 7, 0 }, { 8, 0, U'\u2193', 7, 0 },
                { 9, 0, U'\u2192', 7, 0 } },
            0, 1 },
        StreamCase { "Cp437HighBytesAreNoC1Controls", Encoding::Cp437, 10, 2, "\x9B\x82\x81z",
            { { 0, 0, U'\u00A2', 7, 0 }, { 1, 0, U'\u00E9', 7, 0 }, { 2, 0, U'\u00FC', 7, 0 }, { 3, 0, U'z', 7, 0 } },
            4, 0 },
        StreamCase { "Vt100LineDrawing", Encoding::Ascii, 10, 2, "\x1B(0lqk\x1B(Bx",
            { { 0, 0, U'\u250C', 7, 0 }, { 1, 0, U'\u2500', 7, 0 }, { 2, 0, U'\u2510', 7, 0 }, { 3, 0, U'x', 7, 0 } },
            4, 0 },
        StreamCase { "VtUtf8", Encoding::Utf8, 10, 2, "\xE2\x95\x94\xC3\xA9\x1B[1m\x1B[32m\x1B[41m\xE2\x96\x91",
            { { 0, 0, U'\u2554', 7, 0 }, { 1, 0, U'\u00E9', 7, 0 }, { 2, 0, U'\u2591', 10, 4 } }, 3, 0 }),
    [](testing::TestParamInfo<StreamCase> const& info) { return std::string(info.param.name); });

// Replays a recording in which the screen changes size midway. The new size has to take effect at
// the clear, not at the mark's offset and not at the first byte after the previous mark.
TEST(TerminalResize, FollowsTheMarksAtTheLastClear)
{
    if (!TerminalReplay::Available())
        GTEST_SKIP() << "built without libvterm (Debian's libvterm-dev): no terminal replay";
    ScreenCells::ClientMarks marks;
    marks.encoding = Encoding::Cp437;
    // 10 x 3, then a mode change to 14 x 4 whose clear comes after a line of the old mode.
    std::string const first = "abc";
    // These 32 bytes hold the echo of the command, still drawn at 10 x 3, then the clear, then a
    // 'Z' at row 4, column 13. That position exists only on the 14 x 4 screen, so a resize after
    // the 'Z' would put it elsewhere.
    std::string const second = "\r\nmode 14 4\x1B[2J\x1B[01;01H\x1B[04;13HZ";
    // The offset counts the bytes received when the screen was taken, from the start of the
    // stream: 3 for the first screen and 3 + 32 = 35 for the second.
    marks.screens.push_back({ "01.png", first.size(), 10, 3, 0 });
    marks.screens.push_back({ "02.png", first.size() + second.size(), 14, 4, 3 });
    auto const screens = ScreenCells::ReplayMarks(marks, first + second);
    ASSERT_EQ(screens.size(), 2u);
    EXPECT_EQ(screens[0].columns, 10u);
    EXPECT_EQ(screens[0].At(2, 0).character, U'c');
    EXPECT_EQ(screens[1].columns, 14u);
    EXPECT_EQ(screens[1].rows, 4u);
    // ESC [04;13H counts from one, hence column 12, row 3.
    EXPECT_EQ(screens[1].At(12, 3).character, U'Z');
    EXPECT_EQ(screens[1].At(0, 0).character, U' ');
    // Row 1 held "mode 14 4" before the clear; a blank here shows that the echoed line did not
    // survive into the new mode.
    EXPECT_EQ(screens[1].At(0, 1).character, U' ');
}

// Each text departs from the marks format in some way, and the message has to name the expected
// complaint. The second case also has an empty screen list, so it fixes the order too: the
// terminal's name is complained of before the missing screens.
TEST(TerminalMarks, RefuseWhatNoRunWrites)
{
    struct Bad {
        char const* text;
        // Part of the message is enough, so the wording around it may change without breaking the
        // case.
        char const* says;
    };
    Bad const cases[] = {
        { "[]", "must be an object" },
        { "{\"terminal\": \"ansi\", \"screens\": []}", "\"terminal\" must be" },
        { "{\"terminal\": \"pcansi\", \"screens\": []}", "at least one screen" },
        { "{\"terminal\": \"pcansi\", \"screens\": [{\"file\": \"a.png\", \"serialOffset\": 1, \"columns\": 80}]}",
            "\"rows\" must be a whole number" },
        { "{\"terminal\": \"pcansi\", \"screens\": [{\"file\": \"../a.png\", \"serialOffset\": 1, \"columns\": 80, "
          "\"rows\": 25, \"mode\": 0}]}",
            "\"file\" must name a file of the directory" },
        { "{\"terminal\": \"pcansi\", \"screens\": [{\"file\": \"a.png\", \"serialOffset\": 9, \"columns\": 80, "
          "\"rows\": 25, \"mode\": 0}, {\"file\": \"b.png\", \"serialOffset\": 3, \"columns\": 80, \"rows\": 25, "
          "\"mode\": 0}]}",
            "is below the screen before's" },
        { "{\"terminal\": ", "not JSON" },
    };
    for (auto const& bad : cases) {
        auto const read = ScreenCells::ParseMarks(bad.text, "marks.json");
        // The result is a variant whose second alternative is the error text. The assertion has to
        // come first, since std::get<1> throws if the marks were accepted.
        ASSERT_EQ(read.index(), 1u) << bad.text;
        EXPECT_NE(std::get<1>(read).find(bad.says), std::string::npos) << std::get<1>(read);
    }
}

}
