// cell-compare [--oracle serial|requests] DIR: checks every screen of a client run (see
// ClientRun.h) cell for cell against the serial terminal's copy of the same output, or
// against the client's own calls (requests.vt) where the marks or --oracle say so. Prints
// one line per screen and the cells that differ, writes DIR/<screen>-cells.txt side by side.
//
// Exit status: 0 every screen the same; 1 a cell differs or a screen cannot be read;
// 2 wrong usage or a directory that is no client run; 77 built without libvterm (the
// terminal replay is missing: a test that calls the tool takes it for a skip).
//
// cell-compare --decode FILE.png COLUMNS ROWS prints what the screen shows, cell by cell.

#include "ClientRun.h"

#include <Emulator/Machine/PngFile.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

namespace {

constexpr int kSkip = 77;

int Usage()
{
    std::cerr << "usage: cell-compare [--oracle serial|requests] DIR\n"
                 "       cell-compare --decode FILE.png COLUMNS ROWS\n";
    return 2;
}

int Decode(char const* file, char const* columnsText, char const* rowsText)
{
    unsigned const columns = unsigned(std::strtoul(columnsText, nullptr, 10));
    unsigned const rows = unsigned(std::strtoul(rowsText, nullptr, 10));
    auto image = Emulator::ReadPng(file);
    if (image.index() == 1) {
        std::cerr << "cell-compare: " << std::get<1>(image).message << "\n";
        return 1;
    }
    auto const& picture = std::get<0>(image);
    auto const geometry = ScreenCells::TextGeometry::Centred(columns, rows, picture.width, picture.height);
    if (!geometry.FitsOn(picture.width, picture.height)) {
        std::cerr << "cell-compare: " << columns << " x " << rows << " cells do not fit on " << picture.width << " x "
                  << picture.height << "\n";
        return 1;
    }
    ScreenCells::Decoder decoder;
    auto const screen = decoder.Decode(picture, geometry);
    unsigned unknown = 0;
    for (unsigned row = 0; row < rows; ++row) {
        std::string line;
        for (unsigned column = 0; column < columns; ++column) {
            auto const& cell = screen.At(column, row);
            if (!cell.Known()) {
                line += "\xEF\xBF\xBD";
                ++unknown;
            } else {
                char32_t const character = cell.readings.front().characters.front();
                line += ScreenCells::Utf8(character < 0x20 ? U' ' : character);
            }
        }
        std::cout << line << "\n";
    }
    for (unsigned row = 0; row < rows; ++row) {
        for (unsigned column = 0; column < columns; ++column) {
            auto const& cell = screen.At(column, row);
            if (!cell.Known())
                std::cout << "row " << row << " column " << column << ": unknown glyph (" << cell.unknownReason
                          << ")\n";
            else if (cell.cursor)
                std::cout << "row " << row << " column " << column << ": the cursor\n";
        }
    }
    return unknown == 0 ? 0 : 1;
}

}

int main(int argc, char** argv)
{
    if (argc == 5 && std::string(argv[1]) == "--decode")
        return Decode(argv[2], argv[3], argv[4]);
    std::string oracle;
    if (argc == 4 && std::string(argv[1]) == "--oracle") {
        oracle = argv[2];
        if (oracle != "serial" && oracle != "requests")
            return Usage();
        argv += 2;
        argc -= 2;
    }
    if (argc != 2 || argv[1][0] == '-')
        return Usage();
    if (!ScreenCells::TerminalReplay::Available()) {
        std::cout << "cell-compare: built without libvterm (Debian's libvterm-dev), so there is no terminal "
                     "replay to compare with; skipped\n";
        return kSkip;
    }
    ScreenCells::Decoder decoder;
    auto const result = ScreenCells::CheckClientRun(argv[1], decoder, oracle);
    if (!result.error.empty()) {
        std::cerr << "cell-compare: " << result.error << "\n";
        return 2;
    }
    for (auto const& screen : result.screens) {
        if (!screen.error.empty()) {
            std::cout << screen.screen.file << ": " << screen.error << "\n";
            continue;
        }
        std::cout << screen.screen.file << ": " << screen.screen.columns << " x " << screen.screen.rows << ", ";
        if (screen.Same()) {
            std::cout << "same\n";
            continue;
        }
        std::cout << screen.comparison.differences.size() << " cells differ (" << screen.dump.string() << ")\n"
                  << ScreenCells::ListDifferences(screen.comparison);
    }
    return result.Same() ? 0 : 1;
}
