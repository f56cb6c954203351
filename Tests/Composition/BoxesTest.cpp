// The pop-up boxes: the shared line breaker, the message box and the text box, and the
// background the text box restores.
#include "LayoutTestSupport.h"

namespace {

constexpr UINT32 White = 0xFFFFFF;
constexpr UINT32 Black = 0x000000;
constexpr UINT32 DarkRed = 0x990000;
// Passed to the text primitives as their background argument, next to a table of white rows;
// pixels read back from the screen are compared with White instead.
constexpr UINT32 OnWhite = 0xFFFFFFFF;

// A background table with one colour for each of the 768 screen rows. It is indexed by the row on
// the screen, not by the row within a picture or a text.
std::vector<UINT32> WhiteRows()
{
    return std::vector<UINT32>(768, White);
}

//
// The default row background.
//
TEST(DefaultRowBackground, PassesThroughTheTellingRowsSmoothly)
{
    // Fixed points of the gradient, which starts and ends on the same colour. They pin its shape;
    // the loop over all rows below covers what lies between them.
    const std::pair<UINTN, UINT32> Telling[] = {
        { 0, 0x05080C },
        { 216, 0x124D7D },
        { 224, 0x115183 },
        { 256, 0x105E9B },
        { 320, 0x0C68B0 },
        { 384, 0x0863AC },
        { 767, 0x05080C },
    };
    for (auto [Row, Colour] : Telling) {
        EXPECT_EQ(mDefaultRowBackground[Row], Colour) << "row " << Row;
    }
    for (UINTN Row = 0; Row < 768; Row++) {
        // The top byte stays clear, so an entry is a plain red, green and blue value.
        EXPECT_EQ(mDefaultRowBackground[Row] >> 24, 0u) << "row " << Row;
        if (Row > 0) {
            for (int Shift : { 16, 8, 0 }) {
                // Each channel is compared by itself, as signed numbers, because a falling channel
                // would wrap in unsigned arithmetic. From row 216 to 224, for instance, red falls
                // by 1 while blue rises by 6, which eight steps of at most 1 can cover.
                const int Step = (int)((mDefaultRowBackground[Row] >> Shift) & 0xFF)
                    - (int)((mDefaultRowBackground[Row - 1] >> Shift) & 0xFF);
                EXPECT_LE(std::abs(Step), 1) << "row " << Row << ": no visible band";
            }
        }
    }
}

//
// The line breaker.
//
struct BrokenRow {
    // Set when the breaker passed a null line, which is not the same as an empty string: the
    // second feed of "A\n\nB" gives a blank row, but the feed that opens "\nA" gives a row with
    // empty text.
    bool Blank;
    std::string Text;
    UINTN Width;
    // Text, width and blankness all take part, so a row with the right letters and a wrong pixel
    // width still fails.
    bool operator==(const BrokenRow&) const = default;
};

// GoogleTest finds this operator through the type's namespace and uses it to print rows when a
// comparison fails.
std::ostream& operator<<(std::ostream& Out, const BrokenRow& Row)
{
    return Row.Blank ? (Out << "<blank>") : (Out << '"' << Row.Text << "\" (" << Row.Width << ")");
}

// The callback handed to the breaker, with the vector to fill as its context. A row's number has
// to equal the count of rows already collected, so a skipped, repeated or reordered row is caught
// here. The line is copied into a string at once, so nothing depends on how long the breaker keeps
// its buffer.
VOID EFIAPI CollectRow(IN VOID* Context, IN UINTN Row, IN CONST CHAR8* Line, IN UINTN Width)
{
    auto* Rows = static_cast<std::vector<BrokenRow>*>(Context);
    EXPECT_EQ(Row, Rows->size()) << "rows come in order";
    Rows->push_back((Line == nullptr) ? BrokenRow { true, "", 0 } : BrokenRow { false, Line, Width });
}

// Runs the breaker and also holds its return value against the number of callbacks. The default
// limit is far above what the cases need, so only the tests that pass a limit meet it.
std::vector<BrokenRow> Break(const std::string& Text, UINTN MaxRows = 100)
{
    std::vector<BrokenRow> Rows;
    const UINTN Count = BreakSplashBoxText(Text.c_str(), MaxRows, CollectRow, &Rows);
    EXPECT_EQ(Count, Rows.size());
    return Rows;
}

// The expected width is measured from the text by the test's own helper, so the width the breaker
// reports has to agree with it.
BrokenRow Text(const std::string& Line)
{
    return { false, Line, Width(Line) };
}
const BrokenRow Blank { true, "", 0 };

// A row holds 320 pixels and a digit takes 9, so 35 digits (315) fit and a 36th (324) does not.
// The break goes to a space within 160 pixels of the overflow and drops that one space. After 19
// digits and a space, the overflowing digit is the 17th past the space, 153 pixels, and the space
// is used; after 18 digits it is the 18th, 162 pixels, and the row is split between digits
// instead.
TEST(LineBreaker, BreaksAtLineFeedsSpacesAndTheRowWidth)
{
    auto Zeros = [](size_t Count) { return std::string(Count, '0'); };
    struct Case {
        const char* Name;
        std::string Input;
        std::vector<BrokenRow> Rows;
    };
    const Case Cases[] = {
        { "empty", "", {} },
        { "one letter", "A", { Text("A") } },
        { "two line feeds leave a blank row", "A\n\nB", { Text("A"), Blank, Text("B") } },
        { "CR LF is one line break", "A\r\nB", { Text("A"), Text("B") } },
        { "a CR alone ends a line", "A\rB", { Text("A"), Text("B") } },
        { "a final line feed adds nothing", "A\n", { Text("A") } },
        { "three final line feeds", "A\n\n\n", { Text("A"), Blank, Blank } },
        { "a leading line feed", "\nA", { Text(""), Text("A") } },
        { "exactly 320 pixels", Zeros(35) + "(", { Text(Zeros(35) + "(") } },
        { "one more after exactly 320", Zeros(35) + "(0", { Text(Zeros(35) + "("), Text("0") } },
        { "a word longer than the row is split", Zeros(40), { Text(Zeros(35)), Text(Zeros(5)) } },
        { "broken at the space, which is dropped", Zeros(30) + " " + Zeros(10), { Text(Zeros(30)), Text(Zeros(10)) } },
        { "a space before the break stays", Zeros(28) + "  " + Zeros(10), { Text(Zeros(28) + " "), Text(Zeros(10)) } },
        { "a space 17 digits back is used", Zeros(19) + " " + Zeros(30), { Text(Zeros(19)), Text(Zeros(30)) } },
        { "a space 18 digits back is not", Zeros(18) + " " + Zeros(30),
            { Text(Zeros(18) + " " + Zeros(17)), Text(Zeros(13)) } },
        { "a space farther than 160 pixels back is not", "0000 " + Zeros(40),
            { Text("0000 " + Zeros(31)), Text(Zeros(9)) } },
        { "substitute glyphs", "\t\xE9", { Text("\t\xE9") } },
    };
    // The digit counts in the table rest on these font widths. If the font changes, this stops the
    // test before the cases fail for a reason that is hard to see.
    ASSERT_EQ(Width(Zeros(35) + "("), 320u);   // a digit advances 9 pixels
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(Break(C.Input), C.Rows);
    }
}

TEST(LineBreaker, StopsAtTheRowLimit)
{
    std::string Lines;
    for (int Index = 0; Index < 30; Index++) {
        Lines += "A\n";
    }
    EXPECT_EQ(Break(Lines, 27).size(), 27u);
    // Blank rows count towards the limit: 'A' and four blanks use up the five, and the 'B' after
    // forty feeds is not reached.
    EXPECT_EQ(Break("A" + std::string(40, '\n') + "B", 5),
        (std::vector<BrokenRow> { Text("A"), Blank, Blank, Blank, Blank }));
    EXPECT_EQ(Break("A\nB", 0).size(), 0u);
    // The context is null as well, so this holds only if a missing text produces no callback at
    // all; CollectRow would otherwise use a null vector.
    EXPECT_EQ(BreakSplashBoxText(nullptr, 10, CollectRow, nullptr), 0u);
}

//
// Message box.
//
class BoxesTest : public CompositionTest {
protected:
    // Runs after each test, but sees only the screen held at that moment. Tests that replace
    // Screen inside a loop therefore check the guards themselves where every case matters. The
    // base class is torn down last, after the checks on the screen.
    void TearDown() override
    {
        EXPECT_TRUE(Screen->GuardsIntact());
        EXPECT_TRUE(CallsOnScreen(*Screen));
        CompositionTest::TearDown();
    }

    // Held by pointer so that a test can swap in a fresh, untouched screen for each case.
    std::unique_ptr<RecordingVideoOps> Screen = std::make_unique<RecordingVideoOps>();
};

// Feeds go between the lines, not after the last one, so the number of rows equals Count, and a
// Count of zero gives an empty string.
std::string NumberedLines(UINTN Count)
{
    std::string Text;
    for (UINTN Index = 0; Index < Count; Index++) {
        Text += (Index == 0 ? "" : "\n") + std::string("Line ") + std::to_string(Index);
    }
    return Text;
}

TEST_F(BoxesTest, MessageBoxGeometry)
{
    struct Case {
        UINTN BodyLines;
        UINTN Rows;   ///< body rows drawn
    };
    // The body is at least 4 rows and at most 22. The upper limit follows from the screen: 22 rows
    // end at 293 + 19 * 24 = 749, while 23 would end at 768, one past the last screen row.
    const Case Cases[] = { { 0, 4 }, { 1, 4 }, { 4, 4 }, { 5, 5 }, { 22, 22 }, { 23, 22 }, { 40, 22 } };
    const std::vector<UINT32> White768 = WhiteRows();
    for (const Case& C : Cases) {
        SCOPED_TRACE(testing::Message() << C.BodyLines << " body lines");
        Screen = std::make_unique<RecordingVideoOps>();
        DrawMessageBox(Screen->Target(), "Heading", NumberedLines(C.BodyLines).c_str());

        // The last row of the box, itself included, which is why heights are written Bottom - 219
        // for a box that starts at row 220. Four body rows give 293 + 19 * 6 = 407.
        const UINTN Bottom = 293 + 19 * (C.Rows + 2);
        ASSERT_LE(Bottom, 767u);
        EXPECT_EQ(Screen->CountEqual(296, 220, 382, Bottom - 219, RecordingVideoOps::UntouchedValue), 0u)
            << "every pixel painted";
        // No pixel inside is untouched, so a total equal to the area leaves none for the outside.
        EXPECT_EQ(Screen->TouchedPixels(), 382 * (Bottom - 219)) << "and none outside";

        // Frame, title bar, separator.
        EXPECT_EQ(Screen->CountEqual(296, 220, 382, 1, DarkRed), 382u);
        EXPECT_EQ(Screen->CountEqual(296, Bottom, 382, 1, DarkRed), 382u);
        EXPECT_EQ(Screen->CountEqual(296, 220, 1, Bottom - 219, DarkRed), Bottom - 219);
        EXPECT_EQ(Screen->CountEqual(677, 220, 1, Bottom - 219, DarkRed), Bottom - 219);
        for (UINTN R = 0; R < 39; R++) {
            // Each channel is mixed between the top and bottom colour in 38 steps with truncating
            // division. At R = 19 red is (249 + 214) / 2 = 231, or 0xE7. The columns from 400 on
            // lie clear of the header picture.
            const UINT32 Colour = ((((38 - R) * 249 + R * 214) / 38) << 16) | ((((38 - R) * 160 + R * 94) / 38) << 8)
                | (((38 - R) * 137 + R * 54) / 38);
            EXPECT_EQ(Screen->CountEqual(400, 221 + R, 276, 1, Colour), 276u) << "title row " << R;
        }
        // The first, middle and last title rows are typed as plain numbers too, so a slip in the
        // formula above cannot pass unnoticed.
        EXPECT_EQ(Screen->Pixel(500, 221), 0xF9A089u);
        EXPECT_EQ(Screen->Pixel(500, 240), 0xE77F5Fu);
        EXPECT_EQ(Screen->Pixel(500, 259), 0xD65E36u);
        EXPECT_EQ(Screen->CountEqual(297, 260, 380, 1, DarkRed), 380u);

        // Pictures and texts, as the primitives draw them there.
        RecordingVideoOps Reference;
        // The header picture is drawn over the gradient, so the reference needs the same colours
        // behind it. Taking them from the screen is sound here because the loop above has already
        // checked those rows.
        std::vector<UINT32> TitleRows(768, 0);
        for (UINTN R = 0; R < 39; R++) {
            TitleRows[221 + R] = Screen->Pixel(500, 221 + R);
        }
        DrawRleImage(&Reference.Ops, 312, 236, mMessageBoxHeaderImage, TitleRows.data());
        DrawRleImage(&Reference.Ops, 306, 270, mMessageBoxIconImage, White768.data());
        EXPECT_TRUE(SameRectangle(*Screen, Reference, 312, 236, 51, 12));
        EXPECT_TRUE(SameRectangle(*Screen, Reference, 306, 270, 32, 32));
        EXPECT_TRUE(TextAt(*Screen, 348, 278, "Heading", Black, OnWhite, White768.data()));
        for (UINTN K = 0; K < std::min(C.BodyLines, C.Rows); K++) {
            EXPECT_TRUE(
                TextAt(*Screen, 348, 316 + 19 * K, "Line " + std::to_string(K), Black, OnWhite, White768.data()));
        }
        // Everything else in the text column is white.
        const UINTN LastText = std::min(C.BodyLines, C.Rows);
        // Columns 348 to 676 end just before the frame at 677, and the rows stop at Bottom - 1,
        // just above the bottom frame.
        EXPECT_EQ(Screen->CountEqual(348, 316 + 19 * LastText, 329, Bottom - (316 + 19 * LastText), White),
            329 * (Bottom - (316 + 19 * LastText)));
        EXPECT_TRUE(Screen->GuardsIntact());
    }
}

TEST_F(BoxesTest, EmptyBodyStillHasFourRows)
{
    DrawMessageBox(Screen->Target(), "", "");
    // The four-row minimum puts the bottom at row 407, which makes 188 rows from row 220 on.
    EXPECT_EQ(Screen->TouchedPixels(), 382u * (407 - 219));
    EXPECT_EQ(Screen->CountEqual(296, 407, 382, 1, DarkRed), 382u);
    EXPECT_EQ(Screen->Pixel(300, 408), RecordingVideoOps::UntouchedValue);
}

TEST_F(BoxesTest, MessageBoxHeadings)
{
    const std::vector<UINT32> White768 = WhiteRows();
    struct Case {
        const char* Name;
        std::string Heading;
        std::string Shown;
        UINTN EraseX;   ///< where the white after the heading starts
    };
    // The heading's field is 330 pixels, from 348 to 677, and white fills what the text leaves.
    // Thirty-six digits take 324, so the white starts at 672. Nineteen 'W's take 323 and a
    // twentieth does not fit, so it starts at 671. A heading of exactly 330 starts it at 678,
    // where nothing is left.
    const Case Cases[] = {
        { "short", "Attention", "Attention", 348 + Width("Attention") },
        { "wider than 320 pixels: drawn whole, white after it", std::string(36, '0'), std::string(36, '0'), 672 },
        { "wider than its field: cut at its end", std::string(99, 'W'), std::string(19, 'W'), 671 },
        { "exactly its field: nothing to erase", std::string(36, '0') + "1", std::string(36, '0') + "1", 678 },
    };
    ASSERT_EQ(Width(std::string(36, '0') + "1"), 330u);
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        Screen = std::make_unique<RecordingVideoOps>();
        DrawMessageBox(Screen->Target(), C.Heading.c_str(), "Body");

        // The heading as the primitive draws it, up to the frame at x = 677, which is drawn last.
        RecordingVideoOps Reference;
        DrawProportionalString(&Reference.Ops, 348, 278, C.Shown.c_str(), Black, OnWhite, White768.data());
        // Compared up to column 676 only, since the frame covers whatever the heading drew at 677.
        EXPECT_TRUE(SameRectangle(*Screen, Reference, 348, 278, std::min(Width(C.Shown), (UINTN)329), 16));
        UINTN Erases = 0;
        for (const VideoCall& Call : Screen->CallsOf(VideoCallKind::FillRect)) {
            // The fill after the heading is recognised by its place and height: it starts on the
            // heading's row and is as tall as the text.
            if (Call.Y == 278 && Call.Height == 16) {
                Erases++;
                EXPECT_EQ(Call.X, C.EraseX);
                EXPECT_EQ(Call.Width, 678 - C.EraseX);
                EXPECT_EQ(Call.Color, White);
            }
        }
        EXPECT_EQ(Erases, C.EraseX < 678 ? 1u : 0u);
        // Without the clamp, an EraseX of 678 would wrap the unsigned subtraction; with it the
        // width is zero and both sides are zero.
        EXPECT_EQ(Screen->CountEqual(C.EraseX, 278, 677 - std::min(C.EraseX, (UINTN)677), 16, White),
            (677 - std::min(C.EraseX, (UINTN)677)) * 16);
        // Nothing of the heading passes the frame.
        EXPECT_EQ(Screen->CountEqual(677, 278, 1, 16, DarkRed), 16u);
        // The whole area right of the box, columns 678 to 1023 and rows 220 to 767, so a heading
        // that ran on past the frame would show.
        EXPECT_EQ(Screen->CountEqual(678, 220, 346, 548, RecordingVideoOps::UntouchedValue), 346u * 548);
    }
}

TEST_F(BoxesTest, MissingStringsDrawAnEmptyBox)
{
    RecordingVideoOps Empty;
    DrawMessageBox(Empty.Target(), "", "");
    DrawMessageBox(Screen->Target(), nullptr, nullptr);
    // Equal hashes mean a null string has to draw the same picture as an empty one, not merely
    // return without trouble.
    EXPECT_EQ(Screen->ScreenHash(), Empty.ScreenHash());

    RecordingVideoOps EmptyText;
    DrawTextBox(EmptyText.Target(), "");
    Screen = std::make_unique<RecordingVideoOps>();
    DrawTextBox(Screen->Target(), nullptr);
    EXPECT_EQ(Screen->ScreenHash(), EmptyText.ScreenHash());
}

//
// Text box.
//
TEST_F(BoxesTest, TextBoxGeometry)
{
    struct Case {
        UINTN Lines;
        UINTN Rows;
    };
    // Unlike the message box, this one has no minimum. The limit is 27 rows, which end at 251 + 19
    // * 27 = 764; a 28th would end at 783, below the screen.
    const Case Cases[] = { { 0, 0 }, { 1, 1 }, { 3, 3 }, { 9, 9 }, { 27, 27 }, { 28, 27 }, { 40, 27 } };
    const std::vector<UINT32> White768 = WhiteRows();
    for (const Case& C : Cases) {
        SCOPED_TRACE(testing::Message() << C.Lines << " lines");
        Screen = std::make_unique<RecordingVideoOps>();
        ResetDriverModuleState();   // no box shown before
        DrawTextBox(Screen->Target(), NumberedLines(C.Lines).c_str());

        const UINTN Bottom = 251 + 19 * C.Rows;
        ASSERT_LE(Bottom, 767u);
        // The driver keeps the number of rows drawn, not the number asked for: 40 lines leave 27
        // here.
        EXPECT_EQ(mTextBoxLineCount, C.Rows);
        EXPECT_EQ(Screen->TouchedPixels(), 352 * (Bottom - 219));
        EXPECT_EQ(Screen->CountEqual(336, 220, 352, Bottom - 219, RecordingVideoOps::UntouchedValue), 0u);

        // Black frame inset by 2 pixels; white outside and just inside it.
        const UINTN FrameBottom = 249 + 19 * C.Rows;
        EXPECT_EQ(Screen->CountEqual(338, 222, 348, 1, Black), 348u);
        EXPECT_EQ(Screen->CountEqual(338, FrameBottom, 348, 1, Black), 348u);
        EXPECT_EQ(Screen->CountEqual(338, 222, 1, FrameBottom - 221, Black), FrameBottom - 221);
        EXPECT_EQ(Screen->CountEqual(685, 222, 1, FrameBottom - 221, Black), FrameBottom - 221);
        EXPECT_EQ(Screen->CountEqual(336, 220, 352, 2, White), 704u);
        EXPECT_EQ(Screen->CountEqual(336, 220, 2, Bottom - 219, White), 2 * (Bottom - 219));
        EXPECT_EQ(Screen->CountEqual(686, 220, 2, Bottom - 219, White), 2 * (Bottom - 219));
        EXPECT_EQ(Screen->CountEqual(336, FrameBottom + 1, 352, 2, White), 704u);
        // The white margin between the frame's top line at 222 and the first text row at 236.
        EXPECT_EQ(Screen->CountEqual(339, 223, 346, 13, White), 346u * 13);

        for (UINTN K = 0; K < std::min(C.Lines, C.Rows); K++) {
            EXPECT_TRUE(
                TextAt(*Screen, 352, 236 + 19 * K, "Line " + std::to_string(K), Black, OnWhite, White768.data()));
        }
        EXPECT_TRUE(Screen->GuardsIntact());
    }
}

TEST_F(BoxesTest, EmptyTextBoxIsItsMarginsAndFrame)
{
    RecordingVideoOps Before;
    // Drawn on another screen on purpose: the row count belongs to the driver, not to a screen, so
    // the next box still follows one of three rows.
    DrawTextBox(Before.Target(), "One\nTwo\nThree");
    ASSERT_EQ(mTextBoxLineCount, 3u);
    DrawTextBox(Screen->Target(), "");
    EXPECT_EQ(mTextBoxLineCount, 0u);

    // Clearing the log makes the first recorded call the first one of the next box, which has to
    // be its own white and not a restored background.
    Screen->ClearLog();
    DrawTextBox(Screen->Target(), "Next");
    ASSERT_FALSE(Screen->Calls.empty());
    EXPECT_EQ(Screen->Calls.front().Color, White) << "nothing to erase after an empty box";
}

TEST_F(BoxesTest, TextBoxPaintsOnlyItsOwnRectangle)
{
    // What lay below a longer previous box is the caller's to put back: only the caller
    // knows the splash under it.
    const UINTN Previous[] = { 1, 7, 9, 27 };
    for (UINTN Rows : Previous) {
        SCOPED_TRACE(testing::Message() << "previous box of " << Rows << " rows");
        // The longer box goes to its own screen, so Screen starts untouched and anything painted
        // below the short box would be counted.
        RecordingVideoOps Before;
        DrawTextBox(Before.Target(), NumberedLines(Rows).c_str());
        ASSERT_EQ(mTextBoxLineCount, Rows);
        Screen = std::make_unique<RecordingVideoOps>();
        DrawTextBox(Screen->Target(), "X");
        // A box of one row is 32 + 19 = 51 rows high. This total and the count inside the
        // rectangle are equal only if nothing was painted outside it.
        EXPECT_EQ(Screen->TouchedPixels(), 352u * (32 + 19));
        EXPECT_EQ(Screen->CountNot(336, 220, 352, 32 + 19, RecordingVideoOps::UntouchedValue), 352u * (32 + 19));
        EXPECT_EQ(mTextBoxLineCount, 1u);
        EXPECT_EQ(GetTextBoxRows("X"), 1u);
        // The answer comes from the text passed in, not from the last box drawn, whose count is 1
        // by now.
        EXPECT_EQ(GetTextBoxRows(NumberedLines(Rows).c_str()), Rows);
    }
}

}   // namespace
