/*
 * Holds the cells a terminal replay expects against the readings decoded from a screen picture,
 * and words each disagreement as one line of text. CompareScreens first turns away screens it
 * cannot pair cell by cell, then walks the grid collecting differences, and last draws both
 * screens side by side with the full list underneath. The helpers word the two sides and decide
 * agreement, where a colour the screen cannot show counts as a match. The row marks in the dump
 * come from the same walk as the list, so the two stay in step.
 */
#include "CellComparison.h"

#include <algorithm>
#include <cstdio>
#include <set>

namespace ScreenCells {

namespace {

// Indexed by attribute colour number, so the order must stay that of AttributeColours in
// ScreenCells.h.
constexpr char const* kColourNames[16] = { "black", "blue", "green", "cyan", "red", "magenta", "brown", "light grey",
    "dark grey", "light blue", "light green", "light cyan", "light red", "light magenta", "yellow", "white" };

std::string Expected(TerminalCell const& cell)
{
    return CharacterName(cell.character) + " " + ColourName(cell.foreground) + " on " + ColourName(cell.background);
}

std::string Got(DecodedCell const& cell)
{
    if (!cell.Known())
        return "unknown glyph (" + cell.unknownReason + ")";
    std::string text;
    // Several readings mean the pixels fit more than one glyph and colour pair, so they are joined
    // with "or". The first character stands for its whole class; front() needs a non-empty class,
    // which the decoder's mask table guarantees.
    for (auto const& reading : cell.readings) {
        if (!text.empty())
            text += " or ";
        text += CharacterName(reading.characters.front());
        if (reading.characters.size() > 1)
            text += " (" + std::to_string(reading.characters.size()) + " glyphs alike)";
        text += " " + ColourName(reading.foreground) + " on " + ColourName(reading.background);
    }
    return text;
}

// One reading that fits in character and both colours is enough. A colour absent from the reading
// matches anything: a blank cell read as a space, none on 7, agrees with an expected space 2 on 7,
// but not with a space 2 on 1.
bool Agrees(TerminalCell const& expected, DecodedCell const& cell)
{
    return std::any_of(cell.readings.begin(), cell.readings.end(), [&](Reading const& reading) {
        bool const character = std::find(reading.characters.begin(), reading.characters.end(), expected.character)
            != reading.characters.end();
        bool const foreground = !reading.foreground || reading.foreground == expected.foreground;
        bool const background = !reading.background || reading.background == expected.background;
        return character && foreground && background;
    });
}

// What the dump shows for a screen cell: its character, U+FFFD for an unknown one.
char32_t Shown(DecodedCell const& cell)
{
    if (!cell.Known())
        return U'\uFFFD';
    char32_t const character = cell.readings.front().characters.front();
    // A control code would upset the dump's column alignment, so it is drawn as a space.
    return character < 0x20 ? U' ' : character;
}

}

std::string ColourName(std::optional<unsigned> index)
{
    if (!index)
        return "none";
    if (*index < 16)
        return std::to_string(*index) + " " + kColourNames[*index];
    return std::to_string(*index);
}

ScreenComparison CompareScreens(
    TerminalScreen const& expected, DecodedScreen const& screen, Font const& font, std::string const& title)
{
    ScreenComparison comparison;
    auto const columns = screen.geometry.columns;
    auto const rows = screen.geometry.rows;
    // The decoder returns no cells when the text area does not fit the picture, and At would then
    // index an empty vector. The difference filed under 0, 0 makes Same() false.
    if (screen.cells.empty()) {
        comparison.differences.push_back({ 0, 0,
            "the screen holds no text area of " + std::to_string(columns) + " x " + std::to_string(rows) + " cells" });
        comparison.sideBySide = title + "\n(no text area)\n";
        return comparison;
    }
    // The loops below use one column and row pair for both screens, so unequal sizes must end
    // here.
    if (expected.columns != columns || expected.rows != rows) {
        comparison.differences.push_back({ 0, 0,
            "the terminal has " + std::to_string(expected.columns) + " x " + std::to_string(expected.rows)
                + " cells, the screen " + std::to_string(columns) + " x " + std::to_string(rows) });
        comparison.sideBySide = title + "\n(sizes differ)\n";
        return comparison;
    }

    std::set<unsigned> rowsDiffering;
    for (unsigned row = 0; row < rows; ++row) {
        for (unsigned column = 0; column < columns; ++column) {
            auto const& want = expected.At(column, row);
            auto const& got = screen.At(column, row);
            std::string what;
            // The order of these tests picks the message: a character the font lacks could not
            // match any reading, so that is named before colours or glyphs are judged.
            if (!font.Has(want.character))
                what = "the terminal shows " + Expected(want) + ", a character our font lacks; the screen shows "
                    + Got(got);
            else if (!want.foreground || !want.background)
                what = "the terminal's colours are no attribute colours (" + Expected(want) + ")";
            else if (!got.Known() || !Agrees(want, got))
                what = "expected " + Expected(want) + ", got " + Got(got);
            if (got.cursor) {
                // Checked whatever the cell's content gave, and appended to it, so a cell with
                // both faults still makes one entry. The check runs from the screen's side: a
                // terminal cursor that the screen does not show adds nothing.
                bool const there
                    = expected.cursorVisible && expected.cursorColumn == column && expected.cursorRow == row;
                if (!there) {
                    if (!what.empty())
                        what += "; ";
                    what += "the screen shows the cursor here, the terminal's is at row "
                        + std::to_string(expected.cursorRow) + " column " + std::to_string(expected.cursorColumn)
                        + (expected.cursorVisible ? "" : " (hidden)");
                }
            }
            if (!what.empty()) {
                comparison.differences.push_back({ column, row, what });
                rowsDiffering.insert(row);
            }
        }
    }

    std::string& dump = comparison.sideBySide;
    dump = title + "\n";
    dump
        += "left: the terminal replay; right: the screen read back (\xEF\xBF\xBD an unknown cell); * a row that differs\n";
    std::string const rule(columns, '-');
    dump += "     +" + rule + "+" + rule + "+\n";
    for (unsigned row = 0; row < rows; ++row) {
        char number[16];
        // The mark, three digits and a space fill five places, which puts the bar under the "+" of
        // the rule lines.
        std::snprintf(number, sizeof(number), "%c%3u |", rowsDiffering.count(row) != 0 ? '*' : ' ', row);
        dump += number;
        for (unsigned column = 0; column < columns; ++column) {
            char32_t const character = expected.At(column, row).character;
            dump += Utf8(character < 0x20 ? U' ' : character);
        }
        dump += "|";
        for (unsigned column = 0; column < columns; ++column)
            dump += Utf8(Shown(screen.At(column, row)));
        dump += "|\n";
    }
    dump += "     +" + rule + "+" + rule + "+\n";
    // The limit passed is the full count, so the dump lists all differences and has no "more"
    // line.
    if (comparison.Same())
        dump += "every cell the same\n";
    else
        dump += std::to_string(comparison.differences.size()) + " cells differ:\n"
            + ListDifferences(comparison, comparison.differences.size());
    return comparison;
}

std::string ListDifferences(ScreenComparison const& comparison, std::size_t limit)
{
    std::string text;
    std::size_t shown = 0;
    for (auto const& difference : comparison.differences) {
        if (shown == limit)
            break;
        text += "  row " + std::to_string(difference.row) + " column " + std::to_string(difference.column) + ": "
            + difference.what + "\n";
        ++shown;
    }
    // With 50 differences and a limit of 40, 40 lines are followed by "... and 10 more"; a limit
    // of 0 gives just the count.
    if (comparison.differences.size() > shown)
        text += "  ... and " + std::to_string(comparison.differences.size() - shown) + " more\n";
    return text;
}

}
