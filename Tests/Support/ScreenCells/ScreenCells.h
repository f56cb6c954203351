// A screen of the graphics console read back into text cells: per 8 x 19 cell the character
// (the console font's glyph whose foreground mask the cell shows exactly), its foreground
// and background as indexes into the 16 attribute colours, and whether the XOR cursor
// stands in it. A cell that no glyph and no pair of attribute colours explains is kept as
// unknown, with the reason; nothing is skipped.
//
// Used by the tests and by cell-compare, which checks the screens of a client run in OVMF
// against the serial terminal's copy of the same output.

#pragma once

#include <Emulator/Machine/ScreenImage.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ScreenCells {

inline constexpr unsigned CellWidth = 8;
inline constexpr unsigned CellHeight = 19;
inline constexpr unsigned CursorRows = 3;   // the cursor bar: the cell's bottom three rows

// The 16 attribute colours (0x00RRGGBB), typed here again rather than taken from the
// console, so that a slip in the console's table shows as a colour no index explains.
using Palette = std::array<uint32_t, 16>;
inline constexpr Palette AttributeColours = {
    0x000000,   // black
    0x000098,   // blue
    0x009800,   // green
    0x009898,   // cyan
    0x980000,   // red
    0x980098,   // magenta
    0x989800,   // brown
    0x989898,   // light grey
    0x303030,   // dark grey
    0x0000FF,   // light blue
    0x00FF00,   // light green
    0x00FFFF,   // light cyan
    0xFF0000,   // light red
    0xFF00FF,   // light magenta
    0xFFFF00,   // yellow
    0xFFFFFF,   // white
};

// One glyph's foreground mask: 19 rows, bit 7 the leftmost pixel.
using GlyphMask = std::array<uint8_t, CellHeight>;

// The font a screen is read with: every character with its mask. Characters with the same
// mask (space, no-break space, the empty record) cannot be told apart on a screen and
// decode to the same class.
struct Font {
    std::vector<std::pair<char32_t, GlyphMask>> glyphs;

    [[nodiscard]] std::optional<GlyphMask> MaskOf(char32_t character) const;
    [[nodiscard]] bool Has(char32_t character) const { return MaskOf(character).has_value(); }
};

// The font screens are read with: the golden copy of the console's glyphs
// (ConsoleFont.golden), independent of the driver's table, so a changed glyph fails.
[[nodiscard]] Font const& ConsoleFont();
// The font the console hands to the HII database: the driver's own glyph table.
[[nodiscard]] Font const& DriverFont();
// The golden's place and its text for a font (what ./splash golden writes).
[[nodiscard]] std::filesystem::path ConsoleFontGoldenPath();
[[nodiscard]] std::string FontGoldenText(Font const& font);

// Where the cells lie: Columns x Rows cells centred on the screen, as the console places
// every text mode (the margins halved, rounding down).
struct TextGeometry {
    unsigned columns { 0 };
    unsigned rows { 0 };
    int offsetX { 0 };
    int offsetY { 0 };

    [[nodiscard]] static TextGeometry Centred(
        unsigned columns, unsigned rows, uint32_t screenWidth, uint32_t screenHeight);
    [[nodiscard]] bool FitsOn(uint32_t screenWidth, uint32_t screenHeight) const;
};

// A reading of a cell: the characters whose glyph it shows and the colour indexes seen.
// A colour is absent when the cell shows none of its pixels (a blank cell has no visible
// foreground, a full block no background).
struct Reading {
    std::vector<char32_t> characters;
    std::optional<unsigned> foreground;
    std::optional<unsigned> background;
};

struct DecodedCell {
    // Every glyph and colour pair the pixels fit; more than one only where the font has a
    // mask and its complement (a blank cell in one colour is a space or a full block).
    std::vector<Reading> readings;
    bool cursor { false };
    std::string unknownReason;   // set when readings is empty

    [[nodiscard]] bool Known() const { return !readings.empty(); }
};

struct DecodedScreen {
    TextGeometry geometry;
    std::vector<DecodedCell> cells;   // row by row

    [[nodiscard]] DecodedCell const& At(unsigned column, unsigned row) const
    {
        return cells[std::size_t { row } * geometry.columns + column];
    }
};

class Decoder {
public:
    explicit Decoder(Font font = ConsoleFont(), Palette palette = AttributeColours);

    [[nodiscard]] DecodedScreen Decode(Emulator::ScreenImage const& screen, TextGeometry const& geometry) const;
    [[nodiscard]] DecodedCell DecodeCell(std::array<uint32_t, CellWidth * CellHeight> const& pixels) const;

    [[nodiscard]] Font const& GetFont() const { return m_font; }
    [[nodiscard]] Palette const& GetPalette() const { return m_palette; }

private:
    [[nodiscard]] std::vector<Reading> Read(
        std::array<uint32_t, CellWidth * CellHeight> const& pixels, std::string& reason) const;

    Font m_font;
    Palette m_palette;
    std::map<GlyphMask, std::vector<char32_t>> m_byMask;
};

// "U+2554 '╔'" and the like, for messages.
[[nodiscard]] std::string CharacterName(char32_t character);
[[nodiscard]] std::string Utf8(char32_t character);

}
