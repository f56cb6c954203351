// The splash areas one by one: progress text and bar, header lines, status line, tag
// line, and which of them update mode silences.
#include <functional>

#include "LayoutTestSupport.h"

namespace {

constexpr UINT32 White = 0xFFFFFF;
constexpr UINT32 Grey = 0x909090;
// The status line is checked in this darker grey, while the header lines and the tag use Grey.
constexpr UINT32 StatusGrey = 0x606060;
constexpr UINT32 Blue = 0x0000FF;
// Blue with the top byte set, as handed to TextAt for the background of the notice text. The other
// texts pass 0 there along with the row colours. Pixels in the box are compared with plain Blue.
constexpr UINT32 OnBlue = 0xFF0000FF;
constexpr UINT32 BarLight = 0xC5E0F4;
constexpr UINT32 BarDark = 0x1F4A6C;
// What a pixel of the recorder still holds when nothing has written to it. Tests compare against
// it to show that a draw stayed inside its area.
constexpr UINT32 Untouched = RecordingVideoOps::UntouchedValue;

// Fixture with one splash state and one recorder, both new for each test. Tests that loop over
// cases draw into recorders of their own, because pixels left by one case would otherwise count in
// the next.
class LayoutTest : public CompositionTest {
protected:
    // Only the shared Screen is checked here. A test that draws into a local recorder has to make
    // the guard and on-screen checks itself.
    void TearDown() override
    {
        EXPECT_TRUE(Screen.GuardsIntact());
        EXPECT_TRUE(CallsOnScreen(Screen));
        CompositionTest::TearDown();
    }

    EarlyVideoOps* Ops() { return Screen.Target(); }
    // The background colours by row that erased pixels must return to. The pointer leads into
    // State, so it is good only as long as State lives.
    const UINT32* Rows() const { return State->RowBackground; }

    std::unique_ptr<EarlyVideoSplashState> State = MakeState();
    RecordingVideoOps Screen;
};

//
// Progress bar.
//
TEST_F(LayoutTest, ProgressBarFillsTwoPixelsPerUnit)
{
    // Both ends of the range and their neighbours: 0 leaves the bar wholly dark, 254 leaves two
    // dark columns and 255 fills all 510.
    static constexpr UINT8 Values[] = { 0, 1, 100, 254, 255 };
    for (UINT8 Value : Values) {
        SCOPED_TRACE(testing::Message() << "ProgressValue " << (unsigned)Value);
        RecordingVideoOps Bar;
        State->ProgressValue = Value;
        DrawProgressArea(Here(Bar.Target()), State.get());

        // For 100 the fill is 200 pixels wide, x = 257 to 456, and the dark rest is the 310 pixels
        // from 457 to 766.
        const UINTN Filled = 2u * Value;
        for (UINTN Row = 0; Row < 8; Row++) {
            // Each of the eight rows has a colour of its own, so the fill is counted one row at a
            // time.
            EXPECT_EQ(Bar.CountEqual(257, 722 + Row, Filled, 1, mProgressBarColours[Row]), Filled);
            EXPECT_EQ(Bar.CountEqual(257 + Filled, 722 + Row, 510 - Filled, 1, BarDark), 510 - Filled);
        }

        // A light outer outline with cut corners around a dark inner one.
        EXPECT_EQ(Bar.CountEqual(255, 721, 1, 10, BarLight), 10u);
        EXPECT_EQ(Bar.CountEqual(768, 721, 1, 10, BarLight), 10u);
        EXPECT_EQ(Bar.CountEqual(256, 720, 512, 1, BarLight), 512u);
        EXPECT_EQ(Bar.CountEqual(256, 731, 512, 1, BarLight), 512u);
        EXPECT_EQ(Bar.CountEqual(256, 722, 1, 8, BarDark), 8u);
        EXPECT_EQ(Bar.CountEqual(767, 722, 1, 8, BarDark), 8u);
        EXPECT_EQ(Bar.CountEqual(256, 721, 512, 1, BarDark), 512u);
        EXPECT_EQ(Bar.CountEqual(256, 730, 512, 1, BarDark), 512u);
        // The upright lines cover only rows 721 to 730 and the level ones only x = 256 to 767, so
        // these four pixels belong to neither and must stay unwritten.
        for (auto [X, Y] : { std::pair<UINTN, UINTN> { 255, 720 }, { 768, 720 }, { 255, 731 }, { 768, 731 } }) {
            EXPECT_EQ(Bar.Pixel(X, Y), Untouched) << "corner (" << X << ", " << Y << ")";
        }

        EXPECT_TRUE(Bar.GuardsIntact());
        EXPECT_TRUE(CallsOnScreen(Bar));
    }
}

TEST_F(LayoutTest, ProgressTextAndTheRestOfItsFieldErased)
{
    const std::string Text = "Testing Memory... 40% Complete";
    SetField(State->ProgressText, Text);
    DrawProgressArea(Here(Ops()), State.get());

    const UINTN W = Width(Text);
    EXPECT_TRUE(TextAt(Screen, 255, 701, Text, White, 0, Rows()));
    // The field is 512 pixels wide from x = 255, so what the text leaves free, up to x = 766, must
    // go back to the row colours or the end of a longer old line would stay visible.
    EXPECT_TRUE(RowColoured(Screen, 255 + W, 701, 512 - W, 16, Rows()));
    // The columns on both sides of the field, 767 to 1023 here and 0 to 254 below, must not be
    // written at all.
    EXPECT_EQ(Screen.CountEqual(767, 701, 257, 16, Untouched), 257u * 16);
    EXPECT_EQ(Screen.CountEqual(0, 701, 255, 16, Untouched), 255u * 16);
}

TEST_F(LayoutTest, EmptyProgressTextErasesTheWholeField)
{
    // No text is set beforehand, so this rests on MakeState leaving ProgressText empty.
    DrawProgressArea(Here(Ops()), State.get());

    EXPECT_TRUE(RowColoured(Screen, 255, 701, 512, 16, Rows()));
    EXPECT_EQ(Screen.Pixel(767, 701), Untouched);
    EXPECT_EQ(Screen.CountCalls(VideoCallKind::WriteRow), 0u);
}

TEST_F(LayoutTest, ProgressTextIsCutAtTheEndOfItsField)
{
    struct Case {
        std::string Text;
        std::string Shown;
    };
    // A digit measures 9 pixels, a space 4 and '@' 17. Only whole characters are shown: 30 '@'
    // take 510 pixels, and the 31st would need 527, so two pixels of the field are left to erase.
    const Case Cases[] = {
        { std::string(56, '0'), std::string(56, '0') },                 // 504 pixels
        { std::string(56, '0') + "  ", std::string(56, '0') + "  " },   // exactly 512
        { std::string(57, '0'), std::string(56, '0') },                 // 513: one digit too many
        { std::string(99, '@'), std::string(30, '@') },                 // 1683: far too wide
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Text);
        RecordingVideoOps Field;
        SetField(State->ProgressText, C.Text);
        DrawProgressArea(Here(Field.Target()), State.get());

        const UINTN W = Width(C.Shown);
        // Must stop the test here: the widths are unsigned, and 512 - W below would wrap round to
        // a huge number if W were larger.
        ASSERT_LE(W, 512u);
        EXPECT_TRUE(TextAt(Field, 255, 701, C.Shown, White, 0, Rows()));
        if (W < 512) {
            EXPECT_TRUE(RowColoured(Field, 255 + W, 701, 512 - W, 16, Rows()));
        }
        // Nothing beyond the field, and no erase wider than the field.
        EXPECT_EQ(Field.CountEqual(767, 701, 257, 16, Untouched), 257u * 16);
        for (const VideoCall& Call : Field.CallsOf(VideoCallKind::FillRect)) {
            // Looks only at fills that start in the text rows. The bar's outline begins at row 720
            // and reaches x = 768, so its fills would break the limit of 767 rightly.
            if (Call.Y >= 701 && Call.Y <= 716) {
                EXPECT_LE(Call.X + Call.Width, 767u);
            }
        }
        EXPECT_TRUE(Field.GuardsIntact());
        EXPECT_TRUE(CallsOnScreen(Field));
    }
}

// The change from one progress line to the next against the whole area drawn anew: the
// same screen, and no more stores than the cells from the first changed character, the
// old text's tail and the bar columns between the two fills.
TEST_F(LayoutTest, ProgressChangeLeavesTheScreenOfAFullRedraw)
{
    struct Case {
        std::string OldText;
        UINT8 OldValue;
        std::string NewText;
        UINT8 NewValue;
        std::string Drawn;   ///< the part of NewText that is drawn again
    };
    // Drawn begins at the first character that differs. "Memory Restore ...." and "Memory Restore
    // Complete" share 15 characters, so only "Complete" is drawn again. In the last case 20 '@'
    // are already there and 30 fit, which leaves ten.
    const Case Cases[] = {
        { "Loading Drivers...", 10, "Loading Drivers...", 10, "" },                 // nothing changes
        { "Loading Drivers...", 10, "Loading Drivers...", 11, "" },                 // the bar alone
        { "Loading Drivers...", 10, "Loading Drivers...Done", 40, "Done" },         // a longer line
        { "Loading Drivers...Done", 40, "Loading", 41, "" },                        // a shorter one
        { "Memory Restore ....", 60, "Memory Restore Complete", 60, "Complete" },   // same start, other end
        { "Booting...", 90, "", 255, "" },                                          // an empty line, a full bar
        { "", 0, "Quelvar: Done", 251, "Quelvar: Done" },                           // from an empty field
        { "Quelvar: Done", 200, "Quelvar: Done", 100, "" },                         // a bar that shrinks
        { std::string(99, '@'), 30, std::string(99, '@'), 31, "" },                 // both cut at the field
        { std::string(20, '@'), 30, std::string(99, '@'), 30, std::string(10, '@') },
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(testing::Message() << "'" << C.OldText << "' " << (unsigned)C.OldValue << " -> '" << C.NewText
                                        << "' " << (unsigned)C.NewValue);
        // Changed gets the old line and then the step to the new one, while Fresh gets the new
        // line alone, as the reference.
        RecordingVideoOps Changed;
        RecordingVideoOps Fresh;
        // Carries what is on the screen from one DrawProgressChange call to the next. Zeroed, it
        // has Known false, which makes the first call draw the whole area and fill it in.
        SPLASH_PROGRESS_SHOWN Shown = {};

        SetField(State->ProgressText, C.OldText);
        State->ProgressValue = C.OldValue;
        DrawProgressChange(Here(Changed.Target()), State.get(), &Shown);   // not Known: all of it
        EXPECT_TRUE(Shown.Known);
        // Drops the logged calls so that only the second step is counted. The pixels of the first
        // have to remain, since the step redraws just the differences and the whole screen is
        // compared.
        Changed.ClearLog();

        SetField(State->ProgressText, C.NewText);
        State->ProgressValue = C.NewValue;
        DrawProgressChange(Here(Changed.Target()), State.get(), &Shown);
        DrawProgressArea(Here(Fresh.Target()), State.get());

        EXPECT_EQ(Changed.ScreenHash(), Fresh.ScreenHash());
        EXPECT_TRUE(Changed.GuardsIntact());
        EXPECT_TRUE(CallsOnScreen(Changed));

        UINTN Stores = 0;
        for (const VideoCall& Call : Changed.Calls) {
            // Adds up the area of the calls and not the pixels touched, so a pixel written twice
            // counts twice and needless overdrawing shows.
            Stores += Call.Width * Call.Height;
        }
        // Width of the part of a text that fits the 512-pixel field. For 99 '@' it is 510, so
        // going from that text to itself gives no tail, however long the string.
        const auto Fitted = [](const std::string& Text) {
            UINTN W = 0;
            FitProportionalString(Text.c_str(), Text.size(), 512, &W);
            return W;
        };
        const UINTN OldWidth = Fitted(C.OldText);
        const UINTN NewWidth = Fitted(C.NewText);
        // Columns of the old text that stick out beyond the new one and must be erased. The
        // comparison comes first because the unsigned difference would wrap when the line grows.
        const UINTN Tail = OldWidth > NewWidth ? OldWidth - NewWidth : 0;
        // Two columns of eight rows for each unit of change, in either direction: 10 to 11 costs
        // 16 stores, 200 to 100 costs 1600. The subtraction is done in int so that a shrinking bar
        // does not wrap.
        const UINTN Bar = 2u * (UINTN)std::abs((int)C.NewValue - (int)C.OldValue) * 8;
        // An exact count, not just an upper limit. With nothing changed it is 0; for the ten added
        // '@' it is 170 x 16 = 2720.
        EXPECT_EQ(Stores, Width(C.Drawn) * 16 + Tail * 16 + Bar);
        EXPECT_EQ(Shown.Value, C.NewValue);
        // The text is remembered whole, not as cut at the field: the case of 99 '@' expects all 99
        // here.
        EXPECT_STREQ(Shown.Text, State->ProgressText);
    }
}

TEST_F(LayoutTest, ProgressChangeInUpdateModeDrawsNothingAndForgetsTheLine)
{
    SPLASH_PROGRESS_SHOWN Shown = {};
    // Pretends that a line is already on the screen. Update mode has to clear the flag, so that
    // the next change outside it draws the whole area and does not build on a line that may be
    // gone.
    Shown.Known = TRUE;
    TestUpdateMode = TRUE;
    DrawProgressChange(Here(Ops()), State.get(), &Shown);
    EXPECT_FALSE(Shown.Known);
    EXPECT_EQ(Screen.CountCalls(), 0u);
}

TEST_F(LayoutTest, ClearProgressAreaErasesTextAndBar)
{
    for (BOOLEAN UpdateMode : { FALSE, TRUE }) {
        RecordingVideoOps Area;
        TestUpdateMode = UpdateMode;
        ClearProgressArea(Here(Area.Target()), State.get());

        // One rectangle over the text field and the bar with its outline: x = 255 to 768 and y =
        // 701 to 731, including the three rows between them.
        EXPECT_TRUE(RowColoured(Area, 255, 701, 514, 31, Rows()));
        // The touched count equals the area of the rectangle, so nothing outside it was written.
        EXPECT_EQ(Area.TouchedPixels(), 514u * 31);
        EXPECT_TRUE(Area.GuardsIntact());
    }
}

//
// Header lines.
//
TEST_F(LayoutTest, NoticeLineOnItsBlueBoxWithCutCorners)
{
    const std::string Text = "Press F2 to enter setup";
    SetField(State->NoticeLine, Text);
    DrawNoticeLine(Here(Ops()), State.get(), nullptr);

    const UINTN W = Width(Text);
    EXPECT_TRUE(TextAt(Screen, 440, 112, Text, White, OnBlue, Rows()));
    // The box begins two pixels left of the text and ends one pixel right of it, hence W + 3. Blue
    // and white together must make up the whole area, so no other colour can hide in it.
    EXPECT_EQ(Screen.CountEqual(438, 112, W + 3, 16, Blue) + Screen.CountEqual(440, 112, W, 16, White), (W + 3) * 16);
    // The top and bottom edges are one pixel shorter at each end than the rows between them, which
    // gives the cut corners.
    EXPECT_EQ(Screen.CountEqual(439, 111, W + 1, 1, Blue), W + 1);
    EXPECT_EQ(Screen.CountEqual(439, 128, W + 1, 1, Blue), W + 1);
    // The four cut corners, then the pixels just left and just right of the box.
    for (auto [X, Y] : { std::pair<UINTN, UINTN> { 438, 111 }, { 440 + W, 111 }, { 438, 128 }, { 440 + W, 128 },
             { 437, 112 }, { 441 + W, 112 } }) {
        EXPECT_EQ(Screen.Pixel(X, Y), Untouched) << "(" << X << ", " << Y << ")";
    }
}

TEST_F(LayoutTest, NoticeLineAtTheScreenEdgeKeepsItsBoxOnTheScreen)
{
    // 34 'W' and two '!' measure exactly the 584 pixels from x = 440 to the edge.
    const std::string Text = std::string(34, 'W') + "!!" + "WWWW";
    SetField(State->NoticeLine, Text);
    DrawNoticeLine(Here(Ops()), State.get(), nullptr);

    EXPECT_TRUE(TextAt(Screen, 440, 112, std::string(34, 'W') + "!!", White, OnBlue, Rows()));
    // With W = 584 the rows beside the text would run to x = 1024, one past the last column, so
    // the box must lose its right margin here. The top edge ends at 1023 by itself.
    EXPECT_EQ(Screen.Pixel(1023, 112), Blue);
    EXPECT_EQ(Screen.Pixel(1023, 111), Blue);
}

TEST_F(LayoutTest, HeaderLinesInGrey)
{
    struct Case {
        const char* Name;
        // Points into State, so text stored through it is what the draw function reads.
        CHAR8* Field;
        UINTN Y;
        std::function<void(EarlyVideoOps*, EarlyVideoSplashState*)> Draw;
    };
    const Case Cases[] = {
        { "BMC address", State->BmcIpLine, 74,
            [](EarlyVideoOps* O, EarlyVideoSplashState* S) { DrawBmcIpLine(Here(O), S, nullptr); } },
        { "info", State->InfoLine, 93,
            [](EarlyVideoOps* O, EarlyVideoSplashState* S) { DrawInfoLine(Here(O), S, nullptr); } },
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        RecordingVideoOps Line;
        SetField(C.Field, "BMC IP: 10.0.0.17");
        C.Draw(Line.Target(), State.get());
        EXPECT_TRUE(TextAt(Line, 440, C.Y, "BMC IP: 10.0.0.17", Grey, 0, Rows()));
        // Every pixel touched on the screen lies within the cells of the text, so these lines
        // erase nothing beside it.
        EXPECT_EQ(Line.TouchedPixels(), Line.CountNot(440, C.Y, Width("BMC IP: 10.0.0.17"), 16, Untouched));

        // Empty: nothing at all.
        RecordingVideoOps Empty;
        SetField(C.Field, "");
        C.Draw(Empty.Target(), State.get());
        EXPECT_EQ(Empty.CountCalls(), 0u);
    }
}

//
// Status line.
//
TEST_F(LayoutTest, StatusLineIsShortenedToTheScreenWidth)
{
    struct Case {
        std::string Text;
        std::string Shown;
    };
    // Fills the width to the last pixel, so that one more digit must be cut off again and no erase
    // is left to do.
    const std::string Exact = std::string(113, '0') + "! ";   // 1017 + 3 + 4 = 1024
    const Case Cases[] = {
        { "", "" }, { "Booting", "Booting" }, { Exact, Exact }, { Exact + "0", Exact },
        { std::string(120, '0'), std::string(113, '0') },   // 1080: 113 digits are 1017
        { std::string(400, '@'), std::string(60, '@') },    // 60 x 17 = 1020
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Text.size());
        RecordingVideoOps Line;
        // DrawStatusLine writes a terminator into the string it is given when the text is too
        // wide, so each case needs a writable copy.
        std::vector<CHAR8> Text(C.Text.begin(), C.Text.end());
        Text.push_back('\0');
        DrawStatusLine(Here(Line.Target()), State.get(), Text.data());

        EXPECT_EQ(std::string(Text.data()), C.Shown) << "the caller's string is shortened in place";
        const UINTN W = Width(C.Shown);
        ASSERT_LE(W, 1024u);
        if (W > 0) {
            EXPECT_TRUE(TextAt(Line, 0, 736, C.Shown, StatusGrey, 0, Rows()));
        }
        if (W < 1024) {
            EXPECT_TRUE(RowColoured(Line, W, 736, 1024 - W, 16, Rows()));
        } else {
            EXPECT_EQ(Line.CountCalls(VideoCallKind::FillRect), 0u) << "no erase after a full line";
        }
        // Text and erase together cover the full strip of 16 rows, whatever the length, an empty
        // text included.
        EXPECT_EQ(Line.TouchedPixels(), 1024u * 16);
        EXPECT_TRUE(Line.GuardsIntact());
    }
}

TEST_F(LayoutTest, StatusLineInUpdateModeLeavesTheTextAlone)
{
    TestUpdateMode = TRUE;
    // At 1800 pixels this would be shortened outside update mode. Finding it unchanged shows that
    // the mode is honoured before the caller's string is touched.
    std::string Long(200, '0');
    std::vector<CHAR8> Text(Long.begin(), Long.end());
    Text.push_back('\0');
    DrawStatusLine(Here(Ops()), State.get(), Text.data());

    EXPECT_EQ(std::string(Text.data()), Long);
    EXPECT_EQ(Screen.CountCalls(), 0u);
}

//
// Tag line.
//
TEST_F(LayoutTest, TagLineNinetyPixelsRightOfTheCentredSubtitle)
{
    struct Case {
        std::string Subtitle;
        UINTN X;
    };
    // An empty subtitle has width 0 and sits at the centre, so the tag starts at 512 + 90 = 602.
    const Case Cases[] = {
        { "", 602 },
        { "Vorn Server", (1024 - Width("Vorn Server")) / 2 + Width("Vorn Server") + 90 },
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Subtitle);
        RecordingVideoOps Line;
        SetField(State->SubtitleLine, C.Subtitle);
        SetField(State->TagLine, "SN 1234");
        DrawTagLine(Here(Line.Target()), State.get(), nullptr);

        // The strip goes back to the row colours first, then the tag: no digit shapes.
        RecordingVideoOps Reference;
        // The expected strip is built with the drawing primitives themselves and compared over the
        // full screen width, so stray pixels on either side of it count as differences too.
        FillBackground(&Reference.Ops, C.X, 36, 198, 16, Rows());
        DrawProportionalString(&Reference.Ops, C.X, 36, "SN 1234", Grey, 0, Rows());
        EXPECT_TRUE(SameRectangle(Line, Reference, 0, 36, 1024, 16));
        EXPECT_EQ(Line.TouchedPixels(), 198u * 16);
    }
}

TEST_F(LayoutTest, TagLineNearTheScreenEdgeIsCut)
{
    const std::string Subtitles[] = {
        std::string(50, '0'),   // 450 pixels: x = 827, strip 197 wide
        std::string(56, '0'),   // 504: x = 854, strip 170
        std::string(99, 'W'),   // cut to 1020: x = 1112, off the screen
    };
    for (const std::string& Subtitle : Subtitles) {
        SCOPED_TRACE(Subtitle);
        RecordingVideoOps Line;
        SetField(State->SubtitleLine, Subtitle);
        SetField(State->TagLine, std::string(99, 'W'));
        DrawTagLine(Here(Line.Target()), State.get(), nullptr);

        // The subtitle is cut to whole characters before it is centred: 99 'W' become 60, or 1020
        // pixels, which puts the tag at 2 + 1020 + 90 = 1112.
        const UINTN S = std::min(Width(Subtitle), (UINTN)1020);
        const UINTN X = (1024 - S) / 2 + S + 90;
        // From x = 1024 on there is no strip left, and the unsigned 1024 - X would wrap, so this
        // case expects no call at all.
        if (X < 1024) {
            EXPECT_EQ(Line.TouchedPixels(), (1024 - X) * 16) << "the strip reaches the edge and no farther";
        } else {
            EXPECT_EQ(Line.CountCalls(), 0u);
        }
        EXPECT_TRUE(Line.GuardsIntact());
        EXPECT_TRUE(CallsOnScreen(Line));
    }
}

TEST_F(LayoutTest, EmptyTagLineDrawsNothing)
{
    DrawTagLine(Here(Ops()), State.get(), nullptr);
    EXPECT_EQ(Screen.CountCalls(), 0u);
}

//
// Update mode.
//
TEST_F(LayoutTest, UpdateModeSilencesAllButTheNoticeAndTheProgressErase)
{
    // Each area gets something to show, since an empty one draws nothing in either mode and would
    // look silenced.
    SetField(State->NoticeLine, "Notice");
    SetField(State->BmcIpLine, "BMC IP: 10.0.0.17");
    SetField(State->InfoLine, "Info");
    SetField(State->TagLine, "Tag");
    SetField(State->ProgressText, "Progress");
    State->ProgressValue = 50;
    State->MessageKind[0] = SPLASH_MESSAGE_GREY;
    SetField(State->MessageText[0], "Message");

    using Operation = std::function<void(EarlyVideoOps*, EarlyVideoSplashState*)>;
    struct Case {
        const char* Name;
        Operation Draw;
        bool DrawsInUpdateMode;
    };
    const Case Cases[] = {
        { "DrawProgressArea", [](EarlyVideoOps* O, EarlyVideoSplashState* S) { DrawProgressArea(Here(O), S); }, false },
        { "DrawBmcIpLine", [](EarlyVideoOps* O, EarlyVideoSplashState* S) { DrawBmcIpLine(Here(O), S, nullptr); },
            false },
        { "DrawInfoLine", [](EarlyVideoOps* O, EarlyVideoSplashState* S) { DrawInfoLine(Here(O), S, nullptr); },
            false },
        { "DrawMessageLines", [](EarlyVideoOps* O, EarlyVideoSplashState* S) { DrawMessageLines(Here(O), S); }, false },
        { "DrawTagLine", [](EarlyVideoOps* O, EarlyVideoSplashState* S) { DrawTagLine(Here(O), S, nullptr); }, false },
        { "DrawStatusLine",
            [](EarlyVideoOps* O, EarlyVideoSplashState* S) {
                // An array and not a literal, because DrawStatusLine takes a string that it may
                // shorten.
                CHAR8 Text[] = "Status";
                DrawStatusLine(Here(O), S, Text);
            },
            false },
        { "DrawNoticeLine", [](EarlyVideoOps* O, EarlyVideoSplashState* S) { DrawNoticeLine(Here(O), S, nullptr); },
            true },
        { "ClearProgressArea", [](EarlyVideoOps* O, EarlyVideoSplashState* S) { ClearProgressArea(Here(O), S); },
            true },
    };
    for (const Case& C : Cases) {
        for (BOOLEAN UpdateMode : { FALSE, TRUE }) {
            SCOPED_TRACE(testing::Message() << C.Name << (UpdateMode ? " in update mode" : ""));
            RecordingVideoOps Area;
            TestUpdateMode = UpdateMode;
            C.Draw(Area.Target(), State.get());
            // Outside update mode every operation must draw something. Within it, only those
            // marked in the table may, and they must.
            EXPECT_EQ(Area.TouchedPixels() > 0, !UpdateMode || C.DrawsInUpdateMode);
            EXPECT_TRUE(Area.GuardsIntact());
        }
    }
}

//
// Texts of every length stay on the screen.
//
TEST_F(LayoutTest, OverlongTextsStayOnTheScreen)
{
    // 99 'W' measure 1683 pixels, more than the whole screen, so each line has to be cut wherever
    // it starts.
    const std::string Wide(99, 'W');
    for (CHAR8* Field : { State->TitleLine, State->SubtitleLine, State->BmcIpLine, State->InfoLine, State->NoticeLine,
             State->UpdateLine, State->TagLine, State->ProgressText }) {
        SetField(Field, Wide);
    }
    // One text for each message line, with the tab at the end, at the start and in the middle, and
    // with line breaks, so that each part of a split line is too long or close to it.
    const std::string Messages[] = {
        std::string(98, 'W') + "\t",
        "\t" + std::string(98, 'W'),
        std::string(49, 'W') + "\t" + std::string(49, '@'),
        std::string(60, '@') + "\n" + std::string(38, 'W'),
        std::string(30, 'W') + "\t" + std::string(30, 'W') + "\n" + std::string(30, 'W'),
    };
    for (UINT8 Kind = 1; Kind <= 4; Kind++) {
        for (UINTN Line = 0; Line < 5; Line++) {
            SetField(State->MessageText[Line], Messages[Line]);
            // Turns the kinds 1 to 3 through the lines: the first pass gives 2, 3, 1, 2, 3. After
            // three passes each text has been drawn in each kind.
            State->MessageKind[Line] = (UINT8)(1 + (Kind + Line) % 3);
        }
        State->ProgressValue = 255;
        for (BOOLEAN UpdateMode : { FALSE, TRUE }) {
            SCOPED_TRACE(
                testing::Message() << "kinds from " << (unsigned)Kind << (UpdateMode ? " in update mode" : ""));
            ConsoleTarget Console;
            TestUpdateMode = UpdateMode;
            // The flag and the PCD are set to the same value, so that the full redraw and the
            // single areas run in one mode.
            SetUpdateModePcd(UpdateMode);
            // 1999 characters and a terminator, made anew for each pass because DrawStatusLine
            // shortens the string in place.
            std::vector<CHAR8> Status(2000, 'W');
            Status.back() = '\0';
            EarlyVideoOps* Target = Console.Target();
            DrawSplashScreen(Console.Canvas(), State.get());
            DrawProgressArea(Here(Target), State.get());
            ClearProgressArea(Here(Target), State.get());
            // Over a previous line wider than the screen allows, too.
            DrawNoticeLine(Here(Target), State.get(), Wide.c_str());
            DrawBmcIpLine(Here(Target), State.get(), Wide.c_str());
            DrawInfoLine(Here(Target), State.get(), Wide.c_str());
            DrawMessageLines(Here(Target), State.get());
            DrawStatusLine(Here(Target), State.get(), Status.data());
            DrawTagLine(Here(Target), State.get(), Wide.c_str());
            // Checked once after all the draws, so the guards and the call log cover the full
            // redraw and every single area over it.
            EXPECT_TRUE(Console.Screen.GuardsIntact());
            EXPECT_TRUE(CallsOnScreen(Console.Screen));
        }
    }
}

}   // namespace
