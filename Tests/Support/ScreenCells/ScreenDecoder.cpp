/*
 * Turns the pixels of a text screen back into characters and colours by exact matching. Decode
 * cuts the picture into cells, DecodeCell reads each one plainly and then, if that fails, with a
 * possible cursor bar undone, and Read reduces the pixels to at most two palette colours whose
 * masks it looks up among the font's glyphs. The lookup table is built once in the constructor and
 * not changed later, so decoding is const. A cell that cannot be read keeps a reason in place of
 * readings.
 */
#include "ScreenCells.h"

#include <algorithm>
#include <cstdio>

namespace ScreenCells {

namespace {

using CellPixels = std::array<uint32_t, CellWidth * CellHeight>;

std::string Hex6(uint32_t colour)
{
    char text[16];
    std::snprintf(text, sizeof(text), "0x%06X", colour & 0xFFFFFFu);
    return text;
}

// Two hex digits per row, top to bottom, the same form as the rows of the font's golden text, so a
// mask in a message can be searched for there.
std::string MaskText(GlyphMask const& mask)
{
    std::string text;
    for (auto row : mask) {
        char byte[4];
        std::snprintf(byte, sizeof(byte), "%02X", row);
        if (!text.empty())
            text += ' ';
        text += byte;
    }
    return text;
}

GlyphMask MaskWhere(CellPixels const& pixels, uint32_t colour)
{
    GlyphMask mask {};
    for (unsigned row = 0; row < CellHeight; ++row) {
        for (unsigned column = 0; column < CellWidth; ++column) {
            // Column 0 sets bit 7 and column 7 sets bit 0, as in GlyphMask: a row with just its
            // two outer pixels in the colour gives 0x81.
            if (pixels[row * CellWidth + column] == colour)
                mask[row] = uint8_t(mask[row] | (0x80u >> column));
        }
    }
    return mask;
}

bool SameReading(Reading const& a, Reading const& b)
{
    return a.characters == b.characters && a.foreground == b.foreground && a.background == b.background;
}

}

std::optional<GlyphMask> Font::MaskOf(char32_t character) const
{
    for (auto const& [code, mask] : glyphs) {
        if (code == character)
            return mask;
    }
    return std::nullopt;
}

TextGeometry TextGeometry::Centred(unsigned columns, unsigned rows, uint32_t screenWidth, uint32_t screenHeight)
{
    // 80 x 25 cells take 640 x 475 pixels; on an 800 x 600 screen the margins are 160 / 2 = 80 and
    // 125 / 2 = 62.
    TextGeometry geometry;
    geometry.columns = columns;
    geometry.rows = rows;
    // Signed, as the console computes them: a text area wider than the screen has a
    // negative margin, which FitsOn refuses.
    geometry.offsetX = (int(screenWidth) - int(columns * CellWidth)) / 2;
    geometry.offsetY = (int(screenHeight) - int(rows * CellHeight)) / 2;
    return geometry;
}

bool TextGeometry::FitsOn(uint32_t screenWidth, uint32_t screenHeight) const
{
    // The sums are needed besides the signs: integer division rounds toward zero, so 800 pixels of
    // text on a 799 pixel screen get a margin of 0 and are refused by the width. The 64-bit
    // arithmetic keeps large sizes from wrapping.
    return columns > 0 && rows > 0 && offsetX >= 0 && offsetY >= 0
        && uint64_t(offsetX) + uint64_t(columns) * CellWidth <= screenWidth
        && uint64_t(offsetY) + uint64_t(rows) * CellHeight <= screenHeight;
}

Decoder::Decoder(Font font, Palette palette)
    : m_font(std::move(font))
    , m_palette(palette)
{
    // Walks m_font, since the parameter has been moved from. Characters with equal masks gather
    // under one key in font order, and the first of them is the one messages show.
    for (auto const& [character, mask] : m_font.glyphs)
        m_byMask[mask].push_back(character);
}

std::vector<Reading> Decoder::Read(CellPixels const& pixels, std::string& reason) const
{
    std::vector<uint32_t> colours;
    std::vector<unsigned> indexes;
    for (auto pixel : pixels) {
        // colours collects the distinct colours in order of appearance, with indexes running
        // parallel to it. The palette match is exact, so the pixels must come without their top
        // byte, as Decode passes them.
        if (std::find(colours.begin(), colours.end(), pixel) != colours.end())
            continue;
        auto found = std::find(m_palette.begin(), m_palette.end(), pixel);
        if (found == m_palette.end()) {
            reason = "colour " + Hex6(pixel) + " is no attribute colour";
            return {};
        }
        colours.push_back(pixel);
        indexes.push_back(unsigned(found - m_palette.begin()));
        if (colours.size() > 2) {
            reason = "more than two colours in the cell (" + Hex6(colours[0]) + ", " + Hex6(colours[1]) + ", "
                + Hex6(colours[2]) + ")";
            return {};
        }
    }

    std::vector<Reading> readings;
    auto const add
        = [&](GlyphMask const& mask, std::optional<unsigned> foreground, std::optional<unsigned> background) {
              auto found = m_byMask.find(mask);
              if (found != m_byMask.end())
                  readings.push_back({ found->second, foreground, background });
          };
    // One colour leaves it open whether it is background or foreground, so both are tried. A cell
    // all in 0x989898 can be a blank on 7 without a foreground, or a full block in 7 without a
    // background.
    if (colours.size() == 1) {
        GlyphMask full;
        full.fill(0xFF);
        add(GlyphMask {}, std::nullopt, indexes[0]);
        add(full, indexes[0], std::nullopt);
        if (readings.empty())
            reason = "one colour, " + Hex6(colours[0]) + ", and the font has neither a blank glyph nor a full block";
        return readings;
    }
    // The two masks are complements, and either colour may be the foreground. If the font has both
    // masks, both readings are kept.
    add(MaskWhere(pixels, colours[0]), indexes[0], indexes[1]);
    add(MaskWhere(pixels, colours[1]), indexes[1], indexes[0]);
    if (readings.empty()) {
        // Name the mask of the colour with fewer pixels: text is mostly background.
        auto first = MaskWhere(pixels, colours[0]);
        unsigned firstCount = 0;
        for (auto row : first)
            firstCount += unsigned(__builtin_popcount(row));
        // A cell has 152 pixels, so the first colour is taken as the foreground up to 76 of them.
        // This affects the message alone.
        bool const firstIsForeground = firstCount * 2 <= CellWidth * CellHeight;
        uint32_t const foreground = firstIsForeground ? colours[0] : colours[1];
        uint32_t const background = firstIsForeground ? colours[1] : colours[0];
        reason = "no glyph has the mask " + MaskText(MaskWhere(pixels, foreground)) + " (" + Hex6(foreground) + " on "
            + Hex6(background) + ")";
    }
    return readings;
}

DecodedCell Decoder::DecodeCell(CellPixels const& pixels) const
{
    DecodedCell cell;
    // If the cursor attempts below fail as well, the reason from this plain read is the one that
    // stays.
    cell.readings = Read(pixels, cell.unknownReason);
    if (cell.Known())
        return cell;

    // The cursor: the bottom rows XORed with the foreground, white for a black one.
    std::vector<Reading> withCursor;
    // XOR undoes itself, so applying the right colour again restores the covered rows. A light
    // grey bar on a blank black cell shows 0x989898 in the bottom three rows, and XOR with
    // 0x989898 makes them black again.
    for (unsigned foreground = 0; foreground < m_palette.size(); ++foreground) {
        uint32_t const pattern = m_palette[foreground] == 0 ? 0xFFFFFFu : m_palette[foreground];
        CellPixels plain = pixels;
        for (unsigned row = CellHeight - CursorRows; row < CellHeight; ++row) {
            for (unsigned column = 0; column < CellWidth; ++column)
                plain[row * CellWidth + column] ^= pattern;
        }
        std::string ignored;
        // The bar's colour is the current attribute's, not necessarily the cell's: it
        // tells nothing of the cell's own colours.
        for (auto reading : Read(plain, ignored)) {
            // Different patterns can lead to the same reading; black and white even share one, as
            // black is replaced by 0xFFFFFF. Each reading is kept once.
            bool const seen = std::any_of(withCursor.begin(), withCursor.end(),
                [&](Reading const& other) { return SameReading(other, reading); });
            if (!seen)
                withCursor.push_back(std::move(reading));
        }
    }
    if (!withCursor.empty()) {
        cell.readings = std::move(withCursor);
        cell.cursor = true;
        cell.unknownReason.clear();
    }
    return cell;
}

DecodedScreen Decoder::Decode(Emulator::ScreenImage const& screen, TextGeometry const& geometry) const
{
    DecodedScreen decoded;
    decoded.geometry = geometry;
    // The geometry is already stored, so a caller who finds no cells can still name the size asked
    // for. Past this point the offsets are not negative and the casts below hold.
    if (!geometry.FitsOn(screen.width, screen.height))
        return decoded;
    decoded.cells.reserve(std::size_t { geometry.columns } * geometry.rows);
    for (unsigned row = 0; row < geometry.rows; ++row) {
        for (unsigned column = 0; column < geometry.columns; ++column) {
            CellPixels pixels;
            uint32_t const left = uint32_t(geometry.offsetX) + column * CellWidth;
            uint32_t const top = uint32_t(geometry.offsetY) + row * CellHeight;
            // The top byte is dropped because palette entries are 0x00RRGGBB and would not equal a
            // pixel with it set.
            for (unsigned y = 0; y < CellHeight; ++y) {
                for (unsigned x = 0; x < CellWidth; ++x)
                    pixels[y * CellWidth + x] = screen.At(left + x, top + y) & 0xFFFFFFu;
            }
            decoded.cells.push_back(DecodeCell(pixels));
        }
    }
    return decoded;
}

std::string Utf8(char32_t character)
{
    std::string text;
    auto const code = uint32_t(character);
    if (code < 0x80) {
        text += char(code);
    } else if (code < 0x800) {
        text += char(0xC0 | (code >> 6));
        text += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        // Three bytes carry 4, 6 and 6 bits: U+2554 becomes E2 95 94.
        text += char(0xE0 | (code >> 12));
        text += char(0x80 | ((code >> 6) & 0x3F));
        text += char(0x80 | (code & 0x3F));
    } else {
        text += char(0xF0 | (code >> 18));
        text += char(0x80 | ((code >> 12) & 0x3F));
        text += char(0x80 | ((code >> 6) & 0x3F));
        text += char(0x80 | (code & 0x3F));
    }
    return text;
}

std::string CharacterName(char32_t character)
{
    char code[16];
    std::snprintf(code, sizeof(code), "U+%04X", unsigned(character));
    std::string name = code;
    // Controls, the space, DEL and 0x80 to 0xA0, which ends with the no-break space, are given by
    // code alone, as quoting them would show nothing readable.
    if (character >= 0x21 && character != 0x7F && !(character >= 0x80 && character < 0xA1))
        name += " '" + Utf8(character) + "'";
    return name;
}

}
