// A screen read back into cells against the cells the terminal replay says the client
// wrote: every cell that differs (character, foreground, background, a glyph our font
// lacks, a cell no glyph explains, the cursor where the terminal's is not), and a
// side-by-side text dump of both.

#pragma once

#include "ScreenCells.h"
#include "TerminalReplay.h"

#include <string>
#include <vector>

namespace ScreenCells {

struct CellDifference {
    unsigned column { 0 };
    unsigned row { 0 };
    std::string what;   // one line: expected and got, or why the cell could not be read
};

struct ScreenComparison {
    std::vector<CellDifference> differences;
    std::string sideBySide;

    [[nodiscard]] bool Same() const { return differences.empty(); }
};

// The colour index as a name ("7 light grey"); "none" when absent.
[[nodiscard]] std::string ColourName(std::optional<unsigned> index);

[[nodiscard]] ScreenComparison CompareScreens(
    TerminalScreen const& expected, DecodedScreen const& screen, Font const& font, std::string const& title);

// The differences one per line, "row R column C: ...", at most `limit` of them and a count
// of the rest.
[[nodiscard]] std::string ListDifferences(ScreenComparison const& comparison, std::size_t limit = 40);

}
