// The console font as the driver hands it to the HII database: its own glyph table, so a
// screen is read with exactly the shapes the console draws with.

#include "ScreenCells.h"

#include "GraphicsConsole.h"

namespace ScreenCells {

Font const& ConsoleFont()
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

}
