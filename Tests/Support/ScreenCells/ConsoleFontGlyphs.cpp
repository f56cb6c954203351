// The console font a screen is read with: the golden copy of the driver's glyph table
// (ConsoleFont.golden beside this file), so that a glyph the console draws differently
// from the golden shows as a cell no glyph explains, on OVMF's screens as on the
// emulator's. Reading the screen with the driver's own table would take any change of
// it for the truth. The driver's table is there too, for the test that holds the two
// together and for writing the golden anew after a deliberate change.

#include "ScreenCells.h"

#include "GraphicsConsole.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

namespace ScreenCells {

namespace {

std::optional<Font> ParseFontGolden(std::string const& text)
{
    Font font;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::string character;
        fields >> character;
        if (character.size() < 3 || character.compare(0, 2, "U+") != 0)
            return std::nullopt;
        GlyphMask mask {};
        for (auto& row : mask) {
            std::string byte;
            if (!(fields >> byte) || byte.size() != 2)
                return std::nullopt;
            row = uint8_t(std::stoul(byte, nullptr, 16));
        }
        font.glyphs.emplace_back(char32_t(std::stoul(character.substr(2), nullptr, 16)), mask);
    }
    return font;
}

}

Font const& DriverFont()
{
    static Font const font = [] {
        Font table;
        for (auto const& glyph : mGraphicsConsoleGlyphs) {
            GlyphMask mask;
            for (unsigned row = 0; row < CellHeight; ++row)
                mask[row] = glyph.GlyphCol1[row];
            table.glyphs.emplace_back(char32_t(glyph.UnicodeWeight), mask);
        }
        return table;
    }();
    return font;
}

std::filesystem::path ConsoleFontGoldenPath()
{
    return SPLASH_CONSOLE_FONT_GOLDEN;
}

std::string FontGoldenText(Font const& font)
{
    std::string text = "# The console's 8 x 19 glyphs: the character, then its 19 rows top to bottom (bit 7 the\n"
                       "# leftmost pixel). Screens are read with these; ./splash golden writes it anew.\n";
    for (auto const& [character, mask] : font.glyphs) {
        char line[96];
        std::snprintf(line, sizeof(line), "U+%04X", unsigned(character));
        text += line;
        for (auto row : mask) {
            std::snprintf(line, sizeof(line), " %02X", unsigned(row));
            text += line;
        }
        text += "\n";
    }
    return text;
}

Font const& ConsoleFont()
{
    static Font const font = [] {
        std::ifstream file(ConsoleFontGoldenPath(), std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        auto parsed = file ? ParseFontGolden(text.str()) : std::nullopt;
        if (!parsed || parsed->glyphs.empty()) {
            std::cerr << "screen cells: the console font's golden " << ConsoleFontGoldenPath().string()
                      << " is missing or malformed; every cell reads as unknown\n";
            return Font {};
        }
        return *parsed;
    }();
    return font;
}

}
