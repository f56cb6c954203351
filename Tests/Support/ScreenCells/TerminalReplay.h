// The serial terminal's copy of a client's output, replayed through libvterm with the
// rows and columns of the console's text mode and read back as cells: the character as
// Unicode and the colours as attribute indexes. That is what the client asked the console
// splitter for, seen through the terminal driver's other output; the graphics console's
// screen must show the same.
//
// The terminal types the firmware's terminal driver speaks:
// - PC-ANSI: ANSI sequences, characters above 0x7F as code page 437 bytes (box drawing,
//   blocks, accented letters), a few glyphs of that code page below 0x20 too (triangles
//   and arrows). The replay turns those bytes into UTF-8 before libvterm sees them, since a
//   VT terminal would take 0x80..0x9F for C1 controls (0x9B is CSI);
// - VT100: ASCII, line drawing through the DEC special graphics set, which libvterm knows;
// - VT-UTF8: UTF-8.
//
// The replay wraps a line as the console does, not as a VT terminal: a character in the
// last column moves the cursor to the next row at once (the console's rule for every
// client), where a VT terminal keeps it pending until the next character, so that a line
// exactly as wide as the screen followed by CR LF would take a row less.
//
// Built without libvterm (Debian's libvterm-dev), Available() is false and nothing replays.

#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ScreenCells {

enum class Encoding {
    Cp437,   // PC-ANSI
    Ascii,   // VT100
    Utf8,    // VT-UTF8
};

// "pcansi", "vt100", "vtutf8"; nullopt for anything else.
[[nodiscard]] std::optional<Encoding> EncodingOfTerminal(std::string_view terminal);

// The Unicode character a code page 437 byte shows (0x10..0x1F: the glyphs the replay takes
// for characters, others stay controls; below 0x80 the byte itself).
[[nodiscard]] char32_t Cp437ToUnicode(unsigned char byte);
// The stream with every code page 437 character in UTF-8; escape sequences are ASCII and pass.
[[nodiscard]] std::string Cp437StreamToUtf8(std::string_view bytes);

struct TerminalCell {
    char32_t character { U' ' };
    std::optional<unsigned> foreground;   // attribute colour index; nullopt: not one of the 16
    std::optional<unsigned> background;
};

struct TerminalScreen {
    unsigned columns { 0 };
    unsigned rows { 0 };
    std::vector<TerminalCell> cells;   // row by row
    unsigned cursorColumn { 0 };
    unsigned cursorRow { 0 };
    bool cursorVisible { true };

    [[nodiscard]] TerminalCell const& At(unsigned column, unsigned row) const
    {
        return cells[std::size_t { row } * columns + column];
    }
};

class TerminalReplay {
public:
    [[nodiscard]] static bool Available();

    TerminalReplay(unsigned columns, unsigned rows, Encoding encoding);
    ~TerminalReplay();
    TerminalReplay(TerminalReplay const&) = delete;
    TerminalReplay& operator=(TerminalReplay const&) = delete;

    void Feed(std::string_view bytes);
    void Resize(unsigned columns, unsigned rows);
    [[nodiscard]] TerminalScreen Screen() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
    Encoding m_encoding;
};

}
