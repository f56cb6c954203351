// A client run's directory, as the OVMF client runs write it:
//   NN-label.png  a screendump of the whole GOP screen per point of the run;
//   serial.raw    every byte the guest's serial port sent, in order;
//   marks.json    {"terminal": "pcansi" | "vt100" | "vtutf8",
//                  "screens": [{"file": "NN-label.png", "serialOffset": N,
//                               "columns": C, "rows": R, "mode": M}, ...]}
// and, from the OVMF client runs, "oracle": "serial" | "requests" and per screen
// "requestOffset" (see ClientMarks).
// serialOffset counts the serial bytes received when the screen was taken (everything
// before belongs to it), columns and rows are the text mode current then. The terminal
// type says how the stream encodes characters (code page 437, ASCII, UTF-8).
//
// Each screen is read back into cells and compared with the serial stream up to its offset
// replayed on a terminal of the same size. A mode change resizes the terminal at the last
// clear-screen of the stream before that screen (the console's SetMode ends in one, and
// the terminal driver sends it as ESC [ 2 J): what came before it is wiped either way.

#pragma once

#include "CellComparison.h"
#include "ScreenCells.h"
#include "TerminalReplay.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace ScreenCells {

struct ClientScreen {
    std::string file;
    std::size_t serialOffset { 0 };
    unsigned columns { 0 };
    unsigned rows { 0 };
    int mode { 0 };
    std::optional<std::size_t> requestOffset {};   // bytes of requests.vt before the screen
};

struct ClientMarks {
    std::string terminal;
    // The stream the screens are held against: "serial" (serial.raw, serialOffset) or
    // "requests" (requests.vt, requestOffset: the client's calls at the splitter written as
    // the terminal stream, where no serial terminal listened).
    std::string oracle { "serial" };
    Encoding encoding { Encoding::Cp437 };
    std::vector<ClientScreen> screens;
};

// The marks of a run, or what is wrong with them (file, field, value).
[[nodiscard]] std::variant<ClientMarks, std::string> ReadMarks(std::filesystem::path const& path);
[[nodiscard]] std::variant<ClientMarks, std::string> ParseMarks(std::string const& text, std::string const& name);

struct ScreenResult {
    ClientScreen screen;
    std::string error;   // the screen could not be read or placed
    ScreenComparison comparison;
    std::filesystem::path dump;   // the side-by-side text, DIR/<stem>-cells.txt

    [[nodiscard]] bool Same() const { return error.empty() && comparison.Same(); }
};

struct ClientRunResult {
    std::string error;   // the directory could not be read at all
    std::vector<ScreenResult> screens;

    [[nodiscard]] bool Same() const;
};

// Checks every screen of the directory and writes each screen's dump next to it, against
// the marks' oracle or the one named ("serial", "requests").
[[nodiscard]] ClientRunResult CheckClientRun(
    std::filesystem::path const& directory, Decoder const& decoder, std::string const& oracle = {});

// The terminal replay of each marked screen, in order (the serial stream cut at the marks).
[[nodiscard]] std::vector<TerminalScreen> ReplayMarks(ClientMarks const& marks, std::string_view serial);

}
