// The decoder on screens the emulator's console drew: known text in several text modes,
// with colours, box drawing, blocks and arrows, read back into cells and held against the
// text the test wrote (not against the drawing code). A cell no glyph explains is reported
// with its place; a changed glyph or attribute colour in the decoder's expectations makes
// the written cells fail.

#include "CellTestSupport.h"

#include <unistd.h>

namespace {

using namespace CellTest;
using ScreenCells::CompareScreens;
using ScreenCells::ConsoleFont;
using ScreenCells::Decoder;

struct ModeCase {
    UINTN mode;
    unsigned columns;
    unsigned rows;
    uint32_t width;
    uint32_t height;
};

class DecodedModes : public testing::TestWithParam<ModeCase> {};

// Text in every colour pair the script uses, the box-drawing set, blocks, arrows and
// Latin-1, placed on the first rows and along the last row and column.
void WriteKnownText(SplitClient& client)
{
    unsigned const last = client.Rows() - 1;
    unsigned const right = client.Columns() - 1;
    client.Write(0, 0, 0x0E, u"Shell> ");
    client.Write(7, 0, 0x07, u"ver");
    client.Write(2, 1, 0x1F, u"white on blue");
    client.Write(5, 2, 0x4F, u"\u2554\u2550\u2550\u2564\u2550\u2550\u2557");
    client.Write(5, 3, 0x4F, u"\u2551ab\u2502cd\u2551");
    client.Write(5, 4, 0x4F, u"\u255A\u2550\u2550\u2567\u2550\u2550\u255D");
    client.Write(
        0, 5, 0x70, u"\u250C\u2500\u252C\u2510 \u2588\u2591 \u25B2\u25BC\u25BA\u25C4 \u2191\u2193\u2190\u2192");
    client.Write(0, 6, 0x2A, u"Latin-1: \u00E9\u00FC\u00DF\u00FF\u00A9\u00B0\u00BD");
    client.Write(0, 7, 0x08, u"dark grey on black");
    client.Write(1, 8, 0x6D, u"light magenta on brown");
    client.Write(0, last, 0x0C, u"last row");
    client.Write(right, last - 1, 0x3B, u"|");
    client.Write(right - 2, last, 0x51, u"<>");
}

TEST_P(DecodedModes, ReadBackTheTextWritten)
{
    auto const& mode = GetParam();
    SplitClient client;
    client.SetMode(mode.mode);
    ASSERT_EQ(client.Columns(), mode.columns);
    ASSERT_EQ(client.Rows(), mode.rows);
    ASSERT_EQ(client.console.ScreenWidth(), mode.width);
    WriteKnownText(client);

    Decoder decoder;
    auto const decoded = decoder.Decode(client.Screen(), client.Geometry());
    ASSERT_EQ(decoded.cells.size(), std::size_t { mode.columns } * mode.rows);
    auto const comparison = CompareScreens(client.Grid(), decoded, decoder.GetFont(), "written text");
    EXPECT_TRUE(comparison.Same()) << ScreenCells::ListDifferences(comparison) << comparison.sideBySide;

    // The cursor stands after the last text written, and only there.
    for (unsigned row = 0; row < mode.rows; ++row) {
        for (unsigned column = 0; column < mode.columns; ++column) {
            bool const there = column == mode.columns - 1 && row == mode.rows - 1;
            EXPECT_EQ(decoded.At(column, row).cursor, there) << "row " << row << " column " << column;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(TextModes, DecodedModes,
    testing::Values(ModeCase { 0, 80, 25, 1024, 768 }, ModeCase { 2, 78, 25, 640, 480 },
        ModeCase { 3, 98, 31, 800, 600 }, ModeCase { 4, 126, 40, 1024, 768 }),
    [](testing::TestParamInfo<ModeCase> const& info) {
        return std::to_string(info.param.columns) + "x" + std::to_string(info.param.rows);
    });

// Every character the console's font carries, typed again, written in one screen.
std::vector<char16_t> CoveredCharacters()
{
    std::vector<char16_t> characters;
    for (char16_t code = 0x20; code <= 0x7E; ++code)
        characters.push_back(code);
    for (char16_t code = 0xA0; code <= 0xFF; ++code)
        characters.push_back(code);
    for (char16_t code : { 0x2500, 0x2502, 0x250C, 0x2510, 0x2514, 0x2518, 0x251C, 0x2524, 0x252C, 0x2534, 0x253C })
        characters.push_back(code);
    for (char16_t code = 0x2550; code <= 0x256C; ++code)
        characters.push_back(code);
    for (char16_t code : { 0x2588, 0x2591, 0x25BA, 0x25C4, 0x25B2, 0x25BC, 0x2191, 0x2193, 0x2190, 0x2192 })
        characters.push_back(code);
    return characters;
}

TEST(DecodedGlyphs, EveryCharacterOfTheFontReadsAsItself)
{
    SplitClient client;
    client.SetMode(4);
    auto const characters = CoveredCharacters();
    ASSERT_EQ(characters.size(), 241u);
    for (std::size_t index = 0; index < characters.size(); index += 100) {
        std::u16string line(
            characters.begin() + long(index), characters.begin() + long(std::min(index + 100, characters.size())));
        client.Write(0, unsigned(index / 100) * 2, 0x1E, line);
    }
    Decoder decoder;
    auto const decoded = decoder.Decode(client.Screen(), client.Geometry());
    auto const comparison = CompareScreens(client.Grid(), decoded, decoder.GetFont(), "every glyph");
    EXPECT_TRUE(comparison.Same()) << ScreenCells::ListDifferences(comparison);
    // Only glyphs that look the same share a reading: the blank ones, and the hyphen with
    // the soft hyphen.
    for (std::size_t index = 0; index < characters.size(); ++index) {
        char16_t const character = characters[index];
        auto const& cell = decoded.At(unsigned(index % 100), unsigned(index / 100) * 2);
        ASSERT_TRUE(cell.Known());
        std::vector<char32_t> alike;
        for (auto const& reading : cell.readings) {
            if (std::find(reading.characters.begin(), reading.characters.end(), char32_t(character))
                != reading.characters.end())
                alike = reading.characters;
        }
        std::size_t const expected = character == u' ' || character == 0xA0 ? 3u
            : character == u'-' || character == 0xAD                        ? 2u
                                                                            : 1u;
        EXPECT_EQ(alike.size(), expected) << ScreenCells::CharacterName(character);
    }
}

TEST(DecodedGlyphs, ABlankCellIsASpaceInItsBackgroundOrAFullBlock)
{
    Decoder decoder;
    std::array<uint32_t, ScreenCells::CellWidth * ScreenCells::CellHeight> cell;
    cell.fill(0x000098);
    auto const decoded = decoder.DecodeCell(cell);
    ASSERT_EQ(decoded.readings.size(), 2u);
    EXPECT_EQ(decoded.readings[0].characters.front(), U' ');
    EXPECT_EQ(decoded.readings[0].background, 1u);
    EXPECT_FALSE(decoded.readings[0].foreground.has_value());
    EXPECT_EQ(decoded.readings[1].characters.front(), U'\u2588');
    EXPECT_EQ(decoded.readings[1].foreground, 1u);
    EXPECT_FALSE(decoded.readings[1].background.has_value());
}

// A cell the font and the colours cannot explain is unknown, with its place and why.
struct UnknownCase {
    char const* name;
    uint32_t colour;   // 0: the cell's foreground
    unsigned x;
    unsigned y;
    char const* reason;
};

class UnknownCells : public testing::TestWithParam<UnknownCase> {};

TEST_P(UnknownCells, AreNamedWithTheirPlace)
{
    auto const& which = GetParam();
    SplitClient client;
    client.SetMode(0);
    client.Write(0, 0, 0x1F, u"ABC");
    client.SetCursor(10, 10);
    auto screen = client.Screen();
    auto const geometry = client.Geometry();
    // Into cell (1, 0), 'B' white on blue.
    uint32_t const x = uint32_t(geometry.offsetX) + 8 + which.x;
    uint32_t const y = uint32_t(geometry.offsetY) + which.y;
    screen.pixels[std::size_t { y } * screen.width + x] = which.colour == 0 ? 0xFFFFFF : which.colour;

    Decoder decoder;
    auto const decoded = decoder.Decode(screen, geometry);
    EXPECT_FALSE(decoded.At(1, 0).Known());
    EXPECT_NE(decoded.At(1, 0).unknownReason.find(which.reason), std::string::npos) << decoded.At(1, 0).unknownReason;
    auto const comparison = CompareScreens(client.Grid(), decoded, decoder.GetFont(), which.name);
    ASSERT_EQ(comparison.differences.size(), 1u) << ScreenCells::ListDifferences(comparison);
    EXPECT_EQ(comparison.differences[0].column, 1u);
    EXPECT_EQ(comparison.differences[0].row, 0u);
    EXPECT_NE(comparison.differences[0].what.find("expected U+0042 'B' 15 white on 1 blue, got unknown glyph"),
        std::string::npos)
        << comparison.differences[0].what;
}

INSTANTIATE_TEST_SUITE_P(Cells, UnknownCells,
    testing::Values(UnknownCase { "ForeignColour", 0x123456, 0, 0, "colour 0x123456 is no attribute colour" },
        UnknownCase { "ThirdColour", 0x980000, 0, 0, "more than two colours" },
        UnknownCase { "StrayStroke", 0, 0, 0, "no glyph has the mask 80 00 00" }),
    [](testing::TestParamInfo<UnknownCase> const& info) { return std::string(info.param.name); });

// A character the font lacks draws nothing; the comparison names it rather than passing
// the blank cell. (At the end of its run: within one, the HII font closes the gap and the
// characters after it are drawn a cell to the left, which the comparison shows as well.)
TEST(FontGaps, ACharacterTheFontLacksIsNamed)
{
    SplitClient client;
    client.SetMode(0);
    client.Write(0, 0, 0x07, u"ab\u2592");
    Decoder decoder;
    auto const comparison
        = CompareScreens(client.Grid(), decoder.Decode(client.Screen(), client.Geometry()), decoder.GetFont(), "a gap");
    ASSERT_EQ(comparison.differences.size(), 1u) << ScreenCells::ListDifferences(comparison);
    EXPECT_EQ(comparison.differences[0].column, 2u);
    EXPECT_NE(
        comparison.differences[0].what.find("U+2592 '\u2592' 7 light grey on 0 black, a character our font lacks"),
        std::string::npos)
        << comparison.differences[0].what;
}

// The fault checks: the decoder expecting one glyph or one colour other than the console
// draws it fails exactly the cells that show it.
TEST(DecoderExpectations, AChangedGlyphFailsItsCells)
{
    SplitClient client;
    client.SetMode(3);
    client.Write(0, 0, 0x07, u"A BAD CAB");
    ScreenCells::Font font = ConsoleFont();
    for (auto& [character, mask] : font.glyphs) {
        if (character == U'A')
            mask[9] ^= 0x10;   // one pixel of the bar
    }
    Decoder decoder(font);
    auto const comparison
        = CompareScreens(client.Grid(), decoder.Decode(client.Screen(), client.Geometry()), font, "changed 'A'");
    ASSERT_EQ(comparison.differences.size(), 3u) << ScreenCells::ListDifferences(comparison);
    EXPECT_EQ(comparison.differences[0].column, 0u);
    EXPECT_EQ(comparison.differences[1].column, 3u);
    EXPECT_EQ(comparison.differences[2].column, 7u);
}

TEST(DecoderExpectations, AChangedAttributeColourFailsItsCells)
{
    SplitClient client;
    client.SetMode(0);
    client.Write(0, 0, 0x07, u"grey ");
    client.Write(5, 0, 0x0B, u"cyan");
    ASSERT_EQ(client.console.EnableCursor(FALSE), EFI_SUCCESS);
    auto palette = ScreenCells::AttributeColours;
    palette[11] = 0x00FFFE;
    Decoder decoder(ConsoleFont(), palette);
    auto const comparison = CompareScreens(
        client.Grid(), decoder.Decode(client.Screen(), client.Geometry()), decoder.GetFont(), "changed light cyan");
    ASSERT_EQ(comparison.differences.size(), 4u) << ScreenCells::ListDifferences(comparison);
    for (auto const& difference : comparison.differences) {
        EXPECT_EQ(difference.row, 0u);
        EXPECT_GE(difference.column, 5u);
        EXPECT_NE(difference.what.find("colour 0x00FFFF is no attribute colour"), std::string::npos) << difference.what;
    }
}

TEST(TextGeometry, PlacesTheConsolesTextModes)
{
    // Typed again from the console's own arithmetic on its candidate table.
    EXPECT_EQ(ScreenCells::TextGeometry::Centred(80, 25, 1024, 768).offsetX, 192);
    EXPECT_EQ(ScreenCells::TextGeometry::Centred(80, 25, 1024, 768).offsetY, 146);
    EXPECT_EQ(ScreenCells::TextGeometry::Centred(98, 31, 800, 600).offsetX, 8);
    EXPECT_EQ(ScreenCells::TextGeometry::Centred(98, 31, 800, 600).offsetY, 5);
    EXPECT_EQ(ScreenCells::TextGeometry::Centred(80, 25, 640, 480).offsetX, 0);
    EXPECT_FALSE(ScreenCells::TextGeometry::Centred(80, 50, 1024, 768).FitsOn(1024, 768));
    EXPECT_FALSE(ScreenCells::TextGeometry::Centred(100, 25, 640, 480).FitsOn(640, 480));
}

}
