// The message area: five rows left of the header column, kinds, the shared tab column,
// highlighted boxes, and what a line feed does to the rows below.
#include "LayoutTestSupport.h"

namespace {

constexpr UINT32 White = 0xFFFFFF;
constexpr UINT32 Grey = 0x909090;
constexpr UINT32 Black = 0x000000;
constexpr UINT32 Blue = 0x0000FF;
constexpr UINT32 Yellow = 0xFFFF00;
// Backgrounds handed to TextAt carry 0xFF in the top byte, unlike the plain pixel values above; 0
// in their place means the text stands on the row backgrounds.
constexpr UINT32 OnBlue = 0xFF0000FF;
constexpr UINT32 OnYellow = 0xFFFFFF00;

// Top text row of a message line: 36, 55, 74, 93 and 112. A highlight box covers 18 rows, one
// above and one below the 16 of the text, so boxes 19 apart do not touch.
constexpr UINTN RowY(UINTN Row)
{
    return 36 + 19 * Row;
}

class LayoutMessageLinesTest : public CompositionTest {
protected:
    void TearDown() override
    {
        EXPECT_TRUE(Screen.GuardsIntact());
        EXPECT_TRUE(CallsOnScreen(Screen));
        CompositionTest::TearDown();
    }

    // Fills the slots from 0 up, kinds and texts apart. Slots past the end of a list keep their
    // former contents, so each test gives five of both.
    void SetLines(std::initializer_list<UINT8> Kinds, std::initializer_list<std::string> Texts)
    {
        UINTN Index = 0;
        for (UINT8 Kind : Kinds) {
            State->MessageKind[Index++] = Kind;
        }
        Index = 0;
        for (const std::string& Text : Texts) {
            SetField(State->MessageText[Index++], Text);
        }
    }

    void Draw() { DrawMessageLines(CanvasOf(Screen.Target(), FALSE, TestUpdateMode), State.get()); }

    /// Row Row of the message area shows nothing but the background (x 148..419).
    testing::AssertionResult RowEmpty(UINTN Row) { return RowColoured(Screen, 148, RowY(Row) - 1, 272, 18, Rows()); }

    /// Only Text is on row Row, at x = 150: the rest of the row up to the separator is background.
    testing::AssertionResult RowShows(UINTN Row, const std::string& Text, UINT32 Colour)
    {
        testing::AssertionResult Result = TextAt(Screen, 150, RowY(Row), Text, Colour, 0, Rows());
        if (!Result) {
            return Result;
        }
        // The text covers x 150 to 149 + W. W may be at most 270, because the remaining width
        // below is unsigned and would wrap.
        const UINTN W = Width(Text);
        return RowColoured(Screen, 150 + W, RowY(Row) - 1, 270 - W, 18, Rows());
    }

    // One colour per screen row, indexed by y, so an expected background pixel is Rows()[y].
    const UINT32* Rows() const { return State->RowBackground; }

    std::unique_ptr<EarlyVideoSplashState> State = MakeState();
    RecordingVideoOps Screen;
};

TEST_F(LayoutMessageLinesTest, AllKindsZeroOnlyErasesTheArea)
{
    SetLines({ 0, 0, 0, 0, 0 }, { "One", "Two\tTabbed", "Three", "Four", "Five" });
    Draw();

    // The area is x 148 to 429, y 34 to 133. This shows it blank, and the count below that no
    // pixel outside it was written.
    EXPECT_TRUE(RowColoured(Screen, 148, 34, 282, 100, Rows()));
    EXPECT_EQ(Screen.TouchedPixels(), 282u * 100) << "not even the separator";
}

TEST_F(LayoutMessageLinesTest, KindsAboveThreeDrawNothingWithOrWithoutATab)
{
    // 0x80 and 0xFF would be negative in a signed comparison and so pass for small kinds. The
    // screen is not refilled between kinds, so each pass draws over the one before.
    for (UINT8 Kind : { 4, 5, 0x7F, 0x80, 0xFF }) {
        SCOPED_TRACE(Kind);
        SetLines({ Kind, 1, Kind, 2, Kind }, { "Above", "One", "Label\tValue", "Two", "Last" });
        Draw();

        EXPECT_TRUE(RowEmpty(0));
        EXPECT_TRUE(RowShows(1, "One", Grey));
        EXPECT_TRUE(RowEmpty(2)) << "nor with a TAB";
        EXPECT_TRUE(RowShows(3, "Two", White));
        EXPECT_TRUE(RowEmpty(4));
        EXPECT_EQ(Screen.CountEqual(420, 34, 1, 90, White), 90u) << "the separator, as for any line of a kind";
    }
}

TEST_F(LayoutMessageLinesTest, GreyAndWhiteLinesWithTheSeparator)
{
    SetLines({ 1, 2, 0, 1, 2 }, { "One", "Two", "Three", "Four", "Five" });
    Draw();

    EXPECT_TRUE(RowShows(0, "One", Grey));
    EXPECT_TRUE(RowShows(1, "Two", White));
    EXPECT_TRUE(RowEmpty(2)) << "kind 0 draws nothing";
    EXPECT_TRUE(RowShows(3, "Four", Grey));
    EXPECT_TRUE(RowShows(4, "Five", White));
    EXPECT_EQ(Screen.CountEqual(420, 34, 1, 90, White), 90u);
    EXPECT_TRUE(RowColoured(Screen, 420, 124, 1, 10, Rows()));
    EXPECT_TRUE(RowColoured(Screen, 421, 34, 9, 100, Rows()));
}

TEST_F(LayoutMessageLinesTest, ValuesStartAtTheWidestLabel)
{
    // Each character takes its glyph width plus a gap of 2, the last one too: "AA00" is 2 * 11 + 2
    // * 9 = 40, "WWWWW 1" is 5 * 17 + 4 + 6 = 95.
    ASSERT_EQ(Width("AA00"), 40u);
    ASSERT_EQ(Width("WWWWW 1"), 95u);
    struct Case {
        const char* Name;
        std::initializer_list<UINT8> Kinds;
        std::initializer_list<std::string> Texts;
        UINTN TabColumn;
    };
    // The widest label sets the tab column. Ten W of 17 pixels give 170 even on a line of kind 0,
    // and the narrow label in the last slot must not replace the 95 found earlier.
    const Case Cases[] = {
        { "labels of 40 and 95 pixels", { 1, 1, 0, 0, 0 }, { "AA00\tfirst", "WWWWW 1\tsecond", "", "", "" }, 95 },
        { "a kind-0 line's label counts too", { 1, 1, 0, 0, 0 },
            { "AA00\tfirst", "WWWWW 1\tsecond", "WWWWWWWWWW\tx", "", "" }, 170 },
        { "the widest, not the last", { 1, 1, 0, 0, 1 }, { "AA00\tfirst", "WWWWW 1\tsecond", "", "", "A\tz" }, 95 },
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        Screen.FillScreen(RecordingVideoOps::UntouchedValue);
        SetLines(C.Kinds, C.Texts);
        Draw();

        EXPECT_TRUE(TextAt(Screen, 150, RowY(0), "AA00", Grey, 0, Rows()));
        EXPECT_TRUE(TextAt(Screen, 150 + C.TabColumn, RowY(0), "first", Grey, 0, Rows()));
        EXPECT_TRUE(TextAt(Screen, 150, RowY(1), "WWWWW 1", Grey, 0, Rows()));
        EXPECT_TRUE(TextAt(Screen, 150 + C.TabColumn, RowY(1), "second", Grey, 0, Rows()));
        // "AA00" ends at x 190, so nothing may be drawn from there to the values: 55 pixels for
        // tab column 95, 130 for 170.
        EXPECT_TRUE(RowColoured(Screen, 190, RowY(0), 150 + C.TabColumn - 190, 16, Rows()));
    }
}

TEST_F(LayoutMessageLinesTest, HighlightedLineOnABoxThreePixelsWider)
{
    const std::string Text = "Highlighted";
    SetLines({ 3, 0, 0, 0, 0 }, { Text, "", "", "", "" });
    Draw();

    const UINTN W = Width(Text);
    const UINTN Y = RowY(0);
    EXPECT_TRUE(TextAt(Screen, 150, Y, Text, White, OnBlue, Rows()));
    // Each pixel of the middle 16 rows is box or text. With W = 78 they run from x 148 to 228, the
    // rows above and below from 149 to 227.
    EXPECT_EQ(Screen.CountEqual(148, Y, W + 3, 16, Blue) + Screen.CountEqual(148, Y, W + 3, 16, White), (W + 3) * 16);
    EXPECT_EQ(Screen.CountEqual(149, Y - 1, W + 1, 1, Blue), W + 1);
    EXPECT_EQ(Screen.CountEqual(149, Y + 16, W + 1, 1, Blue), W + 1);
    // Cut corners, and nothing past the box.
    for (auto [X, Row] : { std::pair<UINTN, UINTN> { 148, Y - 1 }, { 150 + W, Y - 1 }, { 148, Y + 16 },
             { 150 + W, Y + 16 }, { 151 + W, Y } }) {
        EXPECT_EQ(Screen.Pixel(X, Row), Rows()[Row]) << "(" << X << ", " << Row << ")";
    }
}

TEST_F(LayoutMessageLinesTest, HighlightedTabbedLineHasAYellowLabelAndABoxToItsValue)
{
    SetLines({ 3, 1, 0, 0, 0 }, { "Key\tValue", "Longer key\tv", "", "", "" });
    Draw();

    const UINTN T = Width("Longer key");
    const UINTN W = T + Width("Value");
    const UINTN Y = RowY(0);
    EXPECT_TRUE(TextAt(Screen, 150, Y, "Key", Black, OnYellow, Rows()));
    EXPECT_TRUE(TextAt(Screen, 150 + T, Y, "Value", White, OnBlue, Rows()));
    EXPECT_EQ(Screen.CountEqual(150 + Width("Key"), Y, T - Width("Key"), 16, Blue), (T - Width("Key")) * 16)
        << "the box shows between the label and the tab column";
    EXPECT_EQ(Screen.Pixel(150 + W, Y), Blue);
    EXPECT_EQ(Screen.Pixel(151 + W, Y), Rows()[Y]);
    EXPECT_EQ(Screen.CountEqual(149, Y - 1, W + 1, 1, Blue), W + 1);
    // Yellow and black appear nowhere but in the label's own cell, here 29 * 16 = 464 pixels.
    EXPECT_EQ(
        Screen.CountEqual(0, 0, 1024, 768, Yellow) + Screen.CountEqual(0, 0, 1024, 768, Black), Width("Key") * 16);
}

TEST_F(LayoutMessageLinesTest, LineFeedLeavesTheNextRowFreeAndShiftsLaterSlots)
{
    // After the line feed the texts keep their rows but the kinds lag one slot behind: text 2
    // takes kind 2 from slot 1, text 3 kind 1 from slot 2, text 4 kind 2 from slot 3. Kind 3 in
    // slot 4 is left over.
    SetLines({ 1, 2, 1, 2, 3 }, { "Alpha\n", "Hidden", "Gamma", "Delta", "Epsilon" });
    Draw();

    EXPECT_TRUE(RowShows(0, "Alpha", Grey)) << "drawn without the LF";
    EXPECT_TRUE(RowEmpty(1));
    EXPECT_TRUE(RowShows(2, "Gamma", White)) << "line 2 with the kind of slot 1";
    EXPECT_TRUE(RowShows(3, "Delta", Grey));
    EXPECT_TRUE(RowShows(4, "Epsilon", White));
    EXPECT_EQ(Screen.CountEqual(0, 0, 1024, 768, Blue), 0u) << "slot 4 draws nothing";
}

TEST_F(LayoutMessageLinesTest, TabAfterTheLineFeedIsNotPartOfTheLine)
{
    SetLines({ 1, 1, 0, 0, 0 }, { "Ab\nCd\tEf", "", "X\tY", "", "" });
    Draw();

    EXPECT_TRUE(RowShows(0, "Ab", Grey)) << "only the text before the LF, no substitute glyph";
    EXPECT_TRUE(RowEmpty(1));
    EXPECT_TRUE(TextAt(Screen, 150, RowY(2), "X", Grey, 0, Rows()));
    EXPECT_TRUE(TextAt(Screen, 150 + Width("X"), RowY(2), "Y", Grey, 0, Rows())) << "the tab column ignores line 0";
}

TEST_F(LayoutMessageLinesTest, WhiteTabbedLineWithALineFeedShowsTheFollowingLineInFull)
{
    struct Case {
        const char* Name;
        std::initializer_list<UINT8> Kinds;
        std::initializer_list<std::string> Texts;
        UINTN Row;   ///< row of the tabbed line
        std::string Key;
        std::string Value;
        std::string Following;   ///< shown in full on the next row
    };
    // In the first case the following line has kind 0 and still appears, in white. The second case
    // must stay last, because the checks after the loop read the screen it leaves.
    const Case Cases[] = {
        { "first slot", { 2, 0, 0, 0, 0 }, { "Key\tValue\n", "Next\tLine", "", "", "" }, 0, "Key", "Value",
            "Next\tLine" },
        { "after a skip", { 1, 2, 1, 0, 0 }, { "A\n", "Hidden", "K\tV\n", "Following", "Last" }, 2, "K", "V",
            "Following" },
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        auto Fresh = MakeState();
        std::memcpy(State.get(), Fresh.get(), sizeof(EarlyVideoSplashState));
        Screen.FillScreen(RecordingVideoOps::UntouchedValue);
        SetLines(C.Kinds, C.Texts);
        Draw();

        // Works out the expected tab column: a label counts if its TAB comes before the line feed.
        // Without a line feed Lf is npos, the largest size_t, so the comparison holds. In the
        // first case "Next" with 35 beats "Key" with 29, and "Value" starts at x 185.
        UINTN T = 0;
        for (const std::string& Text : C.Texts) {
            const size_t Tab = Text.find('\t');
            const size_t Lf = Text.find('\n');
            if (Tab != std::string::npos && Tab < Lf) {
                T = std::max(T, Width(Text.substr(0, Tab)));
            }
        }
        EXPECT_TRUE(TextAt(Screen, 150, RowY(C.Row), C.Key, White, 0, Rows()));
        EXPECT_TRUE(TextAt(Screen, 150 + T, RowY(C.Row), C.Value, White, 0, Rows()));
        EXPECT_TRUE(RowShows(C.Row + 1, C.Following, White)) << "TAB shown as the substitute glyph";
    }
    // In the second case line 0 took row 0, row 1 stays free, and slot 2 draws line 4.
    EXPECT_TRUE(RowShows(0, "A", Grey));
    EXPECT_TRUE(RowEmpty(1)) << "\"Hidden\" is never shown";
    EXPECT_TRUE(RowShows(4, "Last", Grey));
}

TEST_F(LayoutMessageLinesTest, LastRowHasNoRowBelowIt)
{
    SetLines({ 1, 0, 0, 2, 2 }, { "A\n", "Hidden", "", "", "K\tV\n" });
    SetField(State->ProgressText, "Not a message line");
    Draw();

    EXPECT_TRUE(TextAt(Screen, 150, RowY(4), "K", White, 0, Rows()));
    EXPECT_EQ(Screen.CountNot(0, 134, 1024, 634, RecordingVideoOps::UntouchedValue), 0u)
        << "nothing below the message area";
}

TEST_F(LayoutMessageLinesTest, FullLengthLineWithoutATabIsNotDrawn)
{
    struct Case {
        std::string Text;
        bool Drawn;
    };
    const Case Cases[] = {
        { std::string(98, 'I'), true },
        { std::string(99, 'I'), false },
        { "IIIII\t" + std::string(93, 'I'), true },
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Text);
        Screen.FillScreen(RecordingVideoOps::UntouchedValue);
        SetLines({ 1, 0, 0, 0, 0 }, { C.Text, "", "", "", "" });
        Draw();
        EXPECT_EQ(!RowEmpty(0), C.Drawn);
    }
}

}   // namespace
