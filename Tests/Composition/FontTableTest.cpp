// The proportional font's tables: the widths the layout is measured in, where each
// glyph's columns lie, and the shape rules that keep the text on one baseline.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "UserInterfaceComponent.h"

namespace {

// clang-format off
constexpr std::array<UINTN, 95> ExpectedWidths{
  2, 1, 4, 9, 7, 12, 9, 1, 3, 3, 5, 7, 1, 4, 2, 4,
  7, 4, 7, 7, 8, 7, 7, 6, 7, 7, 2, 1, 7, 7, 7, 7,
  15, 9, 9, 10, 10, 9, 8, 10, 9, 1, 6, 9, 7, 11, 9, 10,
  9, 10, 9, 9, 9, 9, 9, 15, 11, 9, 9, 3, 4, 3, 7, 9,
  2, 7, 7, 6, 7, 7, 4, 7, 6, 1, 3, 7, 1, 11, 6, 7,
  7, 7, 4, 6, 4, 6, 7, 11, 7, 7, 7, 5, 1, 5, 8,
};
// clang-format on

UINTN Width(char Code)
{
    return mSplashFontGlyphs[Code - 0x20] >> 11;
}
UINTN First(char Code)
{
    return mSplashFontGlyphs[Code - 0x20] & 0x7FF;
}

// The rows a glyph's set bits cover, as a mask.
UINT16 RowsUsed(char Code)
{
    UINT16 Rows = 0;
    for (UINTN Column = 0; Column < Width(Code); Column++) {
        Rows |= mSplashFontColumns[First(Code) + Column];
    }
    return Rows;
}

int TopRow(UINT16 Rows)
{
    return __builtin_ctz(Rows);
}
int BottomRow(UINT16 Rows)
{
    return 31 - __builtin_clz(Rows);
}

std::string Range(char From, char To)
{
    std::string Text;
    for (char Code = From; Code <= To; Code++) {
        Text += Code;
    }
    return Text;
}

TEST(FontTable, WidthsAreTheLayoutsWidths)
{
    for (UINTN Index = 0; Index < 95; Index++) {
        EXPECT_EQ((UINTN)(mSplashFontGlyphs[Index] >> 11), ExpectedWidths[Index])
            << "code 0x" << std::hex << Index + 0x20;
    }
}

TEST(FontTable, TellingEntries)
{
    struct {
        char Code;
        UINT16 Entry;
    } const Cases[] = {
        { ' ', 0x1000 },
        { '!', 0x0803 },
        { '0', 0x384B },
        { '?', 0x38A6 },
        { '@', 0x78AD },
        { '~', 0x426E },
    };
    for (const auto& C : Cases) {
        EXPECT_EQ(mSplashFontGlyphs[C.Code - 0x20], C.Entry) << "'" << C.Code << "'";
    }
}

TEST(FontTable, GlyphsFollowInCodeOrderToTheEndOfTheColumns)
{
    // The space owns one spare column after its two.
    UINTN Next = First('!');
    EXPECT_EQ(Next, 3u);
    for (char Code = '!'; Code <= '~'; Code++) {
        EXPECT_EQ(First(Code), Next) << "'" << Code << "'";
        Next += Width(Code);
    }
    EXPECT_EQ(Next, sizeof(mSplashFontColumns) / sizeof(mSplashFontColumns[0]));
    EXPECT_EQ(Next, 630u);
}

TEST(FontTable, SpaceIsBlank)
{
    for (UINTN Column = 0; Column < First('!'); Column++) {
        EXPECT_EQ(mSplashFontColumns[Column], 0) << "column " << Column;
    }
}

// Each visible glyph's ink spans its whole width, so the two-pixel gap is the only
// spacing and letters neither touch nor drift apart.
TEST(FontTable, EveryVisibleGlyphFillsItsWidth)
{
    for (char Code = '!'; Code <= '~'; Code++) {
        EXPECT_NE(mSplashFontColumns[First(Code)], 0) << "'" << Code << "' first column";
        EXPECT_NE(mSplashFontColumns[First(Code) + Width(Code) - 1], 0) << "'" << Code << "' last column";
    }
}

TEST(FontTable, TopRowIsLeading)
{
    for (char Code = ' '; Code <= '~'; Code++) {
        EXPECT_EQ(RowsUsed(Code) & 1, 0) << "'" << Code << "'";
    }
}

struct ShapeCase {
    const char* Name;
    std::string Codes;
    int TopMin, TopMax;         ///< the first set row lies in [TopMin, TopMax]
    int BottomMin, BottomMax;   ///< the last set row lies in [BottomMin, BottomMax]
};

// The case's name in test output, instead of the struct's bytes.
void PrintTo(const ShapeCase& Value, std::ostream* Out)
{
    *Out << Value.Name;
}

class GlyphShape : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(GlyphShape, SitsWhereItsKindBelongs)
{
    for (char Code : GetParam().Codes) {
        UINT16 Rows = RowsUsed(Code);
        ASSERT_NE(Rows, 0) << "'" << Code << "' is empty";
        EXPECT_GE(TopRow(Rows), GetParam().TopMin) << "'" << Code << "'";
        EXPECT_LE(TopRow(Rows), GetParam().TopMax) << "'" << Code << "'";
        EXPECT_GE(BottomRow(Rows), GetParam().BottomMin) << "'" << Code << "'";
        EXPECT_LE(BottomRow(Rows), GetParam().BottomMax) << "'" << Code << "'";
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, GlyphShape,
    ::testing::Values(
        // Capitals and digits stand on rows 1 to 12; Q's tail alone goes below.
        ShapeCase { "Capitals", Range('A', 'P') + Range('R', 'Z'), 1, 1, 12, 12 },
        ShapeCase { "CapitalQ", "Q", 1, 1, 13, 15 }, ShapeCase { "Digits", Range('0', '9'), 1, 1, 12, 12 },
        // x-height letters start at row 4 or 5 and stand on the baseline.
        ShapeCase { "XHeight", "acemnorsuvwxz", 4, 5, 12, 12 }, ShapeCase { "Ascenders", "bdfhkl", 1, 1, 12, 12 },
        ShapeCase { "Descenders", "gjpqy", 1, 5, 14, 15 }, ShapeCase { "Marks", ".:,;", 4, 12, 12, 15 },
        ShapeCase { "Everything", Range('!', '~'), 1, 14, 1, 15 }),
    [](const ::testing::TestParamInfo<ShapeCase>& Info) { return std::string(Info.param.Name); });

}   // namespace
