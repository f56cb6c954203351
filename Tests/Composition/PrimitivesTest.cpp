// The composition's primitives on a recording target: the blend, the row-background
// erase, the proportional string and its width.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

#include <Support/RecordingVideoOps.h>

#include "UserInterfaceComponent.h"

namespace {

// One distinct colour per screen row, so a pixel tells which row's colour it took.
std::array<UINT32, 768> DistinctRows()
{
    std::array<UINT32, 768> Rows {};
    for (UINT32 Row = 0; Row < 768; Row++) {
        // The low byte of the row number goes into red and the high bits into green, so row 300
        // (0x12C) becomes 0x2C0140. The constant blue keeps every row colour different from black,
        // and the top byte stays zero.
        Rows[Row] = ((Row & 0xFF) << 16) | ((Row >> 8) << 8) | 0x40;
    }
    return Rows;
}

UINT16 Entry(char Code)
{
    // The table starts at the space character, so Code must have a glyph of its own; callers
    // substitute '?' for a byte without one. The cast keeps a signed char from giving a negative
    // index.
    return mSplashFontGlyphs[(UINT8)Code - 0x20];
}
UINTN GlyphWidth(char Code)
{
    // An entry packs the glyph's width in columns into its top five bits and the index of its
    // first column into the low eleven. The width excludes the two-pixel gap.
    return Entry(Code) >> 11;
}
bool GlyphBit(char Code, UINTN Column, UINTN Row)
{
    // Glyphs are stored by column: bit 0 of a column is the top row and bit 15 the bottom one.
    // Column must be less than GlyphWidth, or the read runs on into another glyph's data.
    return (mSplashFontColumns[(Entry(Code) & 0x7FF) + Column] >> Row) & 1;
}

//
// Blend.
//
struct BlendCase {
    UINT32 Row, Paint, Alpha, Expected;
};

class Blend : public ::testing::TestWithParam<BlendCase> {};

TEST_P(Blend, MixesEachChannelTruncating)
{
    const BlendCase& C = GetParam();
    EXPECT_EQ(SplashBlend(C.Row, C.Paint, C.Alpha), C.Expected);
}

// Each channel is (row * (255 - alpha) + paint * alpha) / 255, rounded down. In the 0x40 case
// green gives 255 * 191 / 255 = 0xBF and blue gives 255 * 64 / 255 = 0x40.
INSTANTIATE_TEST_SUITE_P(Cases, Blend,
    ::testing::Values(BlendCase { 0x123456, 0xABCDEF, 0, 0x123456 },   // alpha 0 keeps the row exactly
        BlendCase { 0x123456, 0xABCDEF, 255, 0xABCDEF },               // alpha 255 gives the paint exactly
        BlendCase { 0x000000, 0xFFFFFF, 0x80, 0x808080 },
        BlendCase { 0xFFFFFF, 0x000000, 0x80, 0x7F7F7F },        // 255 * 127 / 255, truncated
        BlendCase { 0x00FF00, 0x0000FF, 0x40, 0x00BF40 },        // channels stay apart
        BlendCase { 0x010101, 0x020202, 0x80, 0x010101 },        // (1 * 127 + 2 * 128) / 255 = 1
        BlendCase { 0xAA000000, 0xFF102030, 255, 0x102030 }));   // top bytes of both are ignored

//
// Width.
//
struct WidthCase {
    std::string Text;
    UINTN Width;
};

class Width : public ::testing::TestWithParam<WidthCase> {};

TEST_P(Width, SumsGlyphWidthsPlusGaps)
{
    // The gap follows the last character too, so widths of joined strings simply add up: '0' takes
    // 7 + 2 = 9 pixels, and 22 of them take 198.
    EXPECT_EQ(GetProportionalStringWidth(GetParam().Text.c_str()), GetParam().Width);
}

// The bytes without a glyph measure 9, the width of '?', to match what is drawn for them. 0x1F and
// 0x7F lie just outside the two ends of the printable range, and 0xE9 is negative where char is
// signed.
INSTANTIATE_TEST_SUITE_P(Cases, Width,
    ::testing::Values(WidthCase { "", 0 }, WidthCase { std::string(22, '0'), 198 }, WidthCase { "?", 9 },
        WidthCase { "\t", 9 }, WidthCase { "\n", 9 }, WidthCase { "\xE9", 9 }, WidthCase { "\x7F", 9 },
        WidthCase { "\x1F", 9 }, WidthCase { " ", 4 }, WidthCase { "!", 3 }, WidthCase { "@W", 34 },
        WidthCase { "1479", 6 + 10 + 8 + 9 }, WidthCase { "Il|", 9 }));

//
// FillBackground.
//
TEST(FillBackground, OneRectPerRowInItsOwnColour)
{
    auto Rows = DistinctRows();
    auto Fake = std::make_unique<RecordingVideoOps>();
    FillBackground(Fake->Target(), 100, 300, 50, 16, Rows.data());

    auto Fills = Fake->CallsOf(VideoCallKind::FillRect);
    ASSERT_EQ(Fills.size(), 16u);
    // The total equals the number of fills, so no other kind of call was made.
    ASSERT_EQ(Fake->CountCalls(), 16u);
    for (UINTN Index = 0; Index < 16; Index++) {
        EXPECT_EQ(Fills[Index].X, 100u);
        EXPECT_EQ(Fills[Index].Y, 300u + Index);
        EXPECT_EQ(Fills[Index].Width, 50u);
        EXPECT_EQ(Fills[Index].Height, 1u);
        // Rows is indexed by the absolute screen row, not by the offset within the rectangle: the
        // first fill takes Rows[300].
        EXPECT_EQ(Fills[Index].Color, Rows[300 + Index]);
        EXPECT_EQ(Fake->CountNot(100, 300 + Index, 50, 1, Rows[300 + Index]), 0u);
    }
    EXPECT_EQ(Fake->TouchedPixels(), 50u * 16);
    EXPECT_TRUE(Fake->GuardsIntact());
}

TEST(FillBackground, ZeroHeightDrawsNothing)
{
    auto Rows = DistinctRows();
    auto Fake = std::make_unique<RecordingVideoOps>();
    FillBackground(Fake->Target(), 0, 0, 1024, 0, Rows.data());
    EXPECT_EQ(Fake->CountCalls(), 0u);
}

TEST(FillBackground, WholeScreenStaysInside)
{
    auto Rows = DistinctRows();
    auto Fake = std::make_unique<RecordingVideoOps>();
    FillBackground(Fake->Target(), 0, 0, 1024, 768, Rows.data());
    EXPECT_EQ(Fake->CountCalls(VideoCallKind::FillRect), 768u);
    EXPECT_EQ(Fake->Pixel(1023, 767), Rows[767]);
    EXPECT_TRUE(Fake->GuardsIntact());
}

//
// DrawProportionalString.
//
TEST(DrawProportionalString, EmptyStringDrawsNothing)
{
    // The background is opaque here, so even a single stray cell would show up as a call.
    auto Rows = DistinctRows();
    auto Fake = std::make_unique<RecordingVideoOps>();
    DrawProportionalString(Fake->Target(), 10, 10, "", 0xFFFFFF, 0xFF000000, Rows.data());
    EXPECT_EQ(Fake->CountCalls(), 0u);
}

// A space is 2 columns wide plus the gap of 2, hence runs of 4. With no glyph bits set and a
// background alpha of 0, each pixel must take the colour of its row.
TEST(DrawProportionalString, OneSpaceIsSixteenRunsOfFourInTheRowColours)
{
    auto Rows = DistinctRows();
    auto Fake = std::make_unique<RecordingVideoOps>();
    DrawProportionalString(Fake->Target(), 200, 400, " ", 0xFFFFFF, 0, Rows.data());

    ASSERT_EQ(Fake->CountCalls(), 16u);
    for (UINTN Row = 0; Row < 16; Row++) {
        const VideoCall& Call = Fake->Calls[Row];
        EXPECT_EQ(Call.Kind, VideoCallKind::WriteRow);
        EXPECT_EQ(Call.X, 200u);
        EXPECT_EQ(Call.Y, 400u + Row);
        // Asserted rather than expected, since the pixel loop below would prove nothing on an
        // empty run.
        ASSERT_EQ(Call.Width, 4u);
        for (UINT32 Pixel : Call.Pixels) {
            EXPECT_EQ(Pixel, Rows[400 + Row]);
        }
    }
    EXPECT_TRUE(Fake->GuardsIntact());
}

// Fixes the order of the calls: all characters of one screen row come before the next row starts.
// Three characters over 16 rows give 48 calls, and X returns to 17 at the start of each row.
TEST(DrawProportionalString, WritesRowByRowOneRunPerCharacter)
{
    auto Rows = DistinctRows();
    auto Fake = std::make_unique<RecordingVideoOps>();
    const std::string Text = "Wi\t";
    DrawProportionalString(Fake->Target(), 17, 33, Text.c_str(), 0xFFFFFF, 0, Rows.data());

    ASSERT_EQ(Fake->CountCalls(), 16u * Text.size());
    UINTN Index = 0;
    for (UINTN Row = 0; Row < 16; Row++) {
        UINTN X = 17;
        for (char Code : Text) {
            // The tab has no table entry, so its expected width must be looked up through the '?'
            // drawn in its place.
            char Drawn = (Code == '\t') ? '?' : Code;
            const VideoCall& Call = Fake->Calls[Index++];
            EXPECT_EQ(Call.Kind, VideoCallKind::WriteRow);
            EXPECT_EQ(Call.X, X) << "row " << Row;
            EXPECT_EQ(Call.Y, 33u + Row);
            EXPECT_EQ(Call.Width, GlyphWidth(Drawn) + 2);
            X += GlyphWidth(Drawn) + 2;
        }
    }
}

TEST(DrawProportionalString, BytesWithoutGlyphDrawAsQuestionMark)
{
    auto Rows = DistinctRows();
    auto Expected = std::make_unique<RecordingVideoOps>();
    DrawProportionalString(Expected->Target(), 5, 5, "?", 0xFFFFFF, 0, Rows.data());
    for (const char* Text : { "\t", "\n", "\xE9", "\x7F", "\x01" }) {
        auto Fake = std::make_unique<RecordingVideoOps>();
        DrawProportionalString(Fake->Target(), 5, 5, Text, 0xFFFFFF, 0, Rows.data());
        // Comparing hashes of the whole screen covers position and width as well as the glyph's
        // shape.
        EXPECT_EQ(Fake->ScreenHash(), Expected->ScreenHash()) << "byte " << (unsigned)(UINT8)Text[0];
    }
}

struct BackgroundCase {
    UINT32 Background;
    bool RowColours;   ///< the cell background is the row's own colour
    UINT32 Solid;      ///< otherwise this colour
};

class StringBackground : public ::testing::TestWithParam<BackgroundCase> {};

// Every pixel of the cells is written: set bits in Foreground, unblended, the rest in
// the background; nothing outside the cells changes.
TEST_P(StringBackground, PaintsTheWholeCell)
{
    const BackgroundCase& C = GetParam();
    auto Rows = DistinctRows();
    auto Fake = std::make_unique<RecordingVideoOps>();
    const std::string Text = "Ag@0~ q";
    // The top byte is zero, yet set bits must appear in exactly this colour: alpha applies to the
    // background, not to the foreground. The colour also differs from every background used, so
    // the two cannot be confused.
    const UINT32 Foreground = 0x00F0E0D0;
    const UINTN X0 = 300, Y0 = 500;
    DrawProportionalString(Fake->Target(), X0, Y0, Text.c_str(), Foreground, C.Background, Rows.data());

    UINTN X = X0;
    UINTN Set = 0;
    for (char Code : Text) {
        for (UINTN Row = 0; Row < 16; Row++) {
            UINT32 Back = C.RowColours ? Rows[Y0 + Row] : C.Solid;
            for (UINTN Column = 0; Column < GlyphWidth(Code) + 2; Column++) {
                // The two gap columns have no glyph data. The width test comes first, so GlyphBit
                // is never asked for them.
                bool On = Column < GlyphWidth(Code) && GlyphBit(Code, Column, Row);
                Set += On;
                ASSERT_EQ(Fake->Pixel(X + Column, Y0 + Row), On ? Foreground : Back)
                    << "'" << Code << "' column " << Column << " row " << Row;
            }
        }
        X += GlyphWidth(Code) + 2;
    }
    // Keeps the test from passing on blank glyphs, where every pixel would rightly be background.
    EXPECT_GT(Set, 0u);
    // Drawing and measuring must advance by the same amount, or text placed by its measured width
    // would be misaligned.
    EXPECT_EQ(X - X0, GetProportionalStringWidth(Text.c_str()));
    EXPECT_EQ(Fake->TouchedPixels(), (X - X0) * 16);
    EXPECT_TRUE(Fake->GuardsIntact());
}

INSTANTIATE_TEST_SUITE_P(Cases, StringBackground,
    ::testing::Values(BackgroundCase { 0xFF0000FF, false, 0x0000FF },   // opaque blue box
        BackgroundCase { 0x00000000, true, 0 },                         // transparent: the row colours unchanged
        BackgroundCase { 0x00FF00FF, true, 0 },                         // alpha 0 ignores the colour bits
        BackgroundCase { 0xFFFFFF00, false, 0xFFFF00 }));               // opaque yellow

TEST(DrawProportionalString, HalfAlphaBlendsEachRow)
{
    auto Rows = DistinctRows();
    auto Fake = std::make_unique<RecordingVideoOps>();
    // The 16 rows end exactly at the bottom of the screen, 752 + 16 = 768. A space shows
    // background only, so every pixel is a blend. Row 752 is 0xF00240, which mixes with half white
    // to 0xF7809F.
    DrawProportionalString(Fake->Target(), 0, 752, " ", 0xFFFFFF, 0x80FFFFFF, Rows.data());
    for (UINTN Row = 0; Row < 16; Row++) {
        EXPECT_EQ(Fake->CountNot(0, 752 + Row, 4, 1, SplashBlend(Rows[752 + Row], 0xFFFFFF, 0x80)), 0u);
    }
    EXPECT_TRUE(Fake->GuardsIntact());
}

TEST(DrawProportionalString, ReachesTheScreenCornerWithoutSpilling)
{
    auto Rows = DistinctRows();
    auto Fake = std::make_unique<RecordingVideoOps>();
    const char* Text = "WW";
    UINTN W = GetProportionalStringWidth(Text);
    // Places the right edge of the last cell, gap included, on the last screen column and its
    // bottom row on the last screen row.
    DrawProportionalString(Fake->Target(), 1024 - W, 768 - 16, Text, 0xFFFFFF, 0xFF000000, Rows.data());
    // The corner pixel belongs to the gap after the second W, so it takes the opaque black
    // background without its alpha byte.
    EXPECT_EQ(Fake->Pixel(1023, 767), 0u);
    EXPECT_TRUE(Fake->GuardsIntact());
}

}   // namespace
