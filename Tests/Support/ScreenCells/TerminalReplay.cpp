#include "TerminalReplay.h"

#include "ScreenCells.h"

#ifdef SPLASH_HAVE_VTERM
#include <vterm.h>
#endif

namespace ScreenCells {

namespace {

// Code page 437 from 0x80 up.
// clang-format off
constexpr char16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC,
    0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2,
    0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310,
    0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C,
    0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF,
    0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2,
    0x25A0, 0x00A0,
};
// clang-format on

// The attribute colour of an ANSI colour number 0..7 (black, red, green, yellow, blue,
// magenta, cyan, white): the attribute table orders them blue first.
constexpr unsigned kAttributeOfAnsi[8] = { 0, 4, 2, 6, 1, 5, 3, 7 };

}

std::optional<Encoding> EncodingOfTerminal(std::string_view terminal)
{
    if (terminal == "pcansi")
        return Encoding::Cp437;
    if (terminal == "vt100")
        return Encoding::Ascii;
    if (terminal == "vtutf8")
        return Encoding::Utf8;
    return std::nullopt;
}

char32_t Cp437ToUnicode(unsigned char byte)
{
    if (byte >= 0x80)
        return kCp437High[byte - 0x80];
    // The code page's glyphs below 0x20 that a terminal driver has reason to send for the
    // triangles and arrows of its character set; 0x1B (the left arrow's place) is ESC and
    // stays one, as do the controls a stream uses (BS, LF, CR and the rest).
    switch (byte) {
    case 0x10:
        return U'\u25BA';
    case 0x11:
        return U'\u25C4';
    case 0x18:
        return U'\u2191';
    case 0x19:
        return U'\u2193';
    case 0x1A:
        return U'\u2192';
    case 0x1E:
        return U'\u25B2';
    case 0x1F:
        return U'\u25BC';
    default:
        return byte;
    }
}

std::string Cp437StreamToUtf8(std::string_view bytes)
{
    std::string text;
    text.reserve(bytes.size());
    for (unsigned char byte : bytes) {
        char32_t const character = Cp437ToUnicode(byte);
        if (character == byte)
            text += char(byte);
        else
            text += Utf8(character);
    }
    return text;
}

#ifdef SPLASH_HAVE_VTERM

struct TerminalReplay::State {
    VTerm* terminal { nullptr };
    VTermScreen* screen { nullptr };
    unsigned columns { 0 };
    unsigned rows { 0 };
    bool cursorVisible { true };
    VTermScreenCallbacks callbacks {};
    std::string pending;   // an escape sequence or UTF-8 character cut by the end of a Feed
};

namespace {

int OnTermProp(VTermProp property, VTermValue* value, void* user)
{
    if (property == VTERM_PROP_CURSORVISIBLE)
        static_cast<bool*>(user)[0] = value->boolean != 0;
    return 1;
}

std::optional<unsigned> AttributeColour(VTermColor const& colour, bool bold, bool foreground)
{
    if (foreground && VTERM_COLOR_IS_DEFAULT_FG(&colour))
        return bold ? 15u : 7u;   // the console's start attribute: light grey on black
    if (!foreground && VTERM_COLOR_IS_DEFAULT_BG(&colour))
        return 0u;
    if (!VTERM_COLOR_IS_INDEXED(&colour))
        return std::nullopt;
    unsigned const index = colour.indexed.idx;
    if (index < 8)
        return kAttributeOfAnsi[index] + (bold && foreground ? 8u : 0u);
    if (index < 16)
        return kAttributeOfAnsi[index - 8] + 8u;
    return std::nullopt;
}

}

bool TerminalReplay::Available()
{
    return true;
}

TerminalReplay::TerminalReplay(unsigned columns, unsigned rows, Encoding encoding)
    : m_state(std::make_unique<State>())
    , m_encoding(encoding)
{
    m_state->columns = columns;
    m_state->rows = rows;
    m_state->terminal = vterm_new(int(rows), int(columns));
    vterm_set_utf8(m_state->terminal, encoding == Encoding::Ascii ? 0 : 1);
    m_state->screen = vterm_obtain_screen(m_state->terminal);
    m_state->callbacks.settermprop = OnTermProp;
    vterm_screen_set_callbacks(m_state->screen, &m_state->callbacks, &m_state->cursorVisible);
    vterm_screen_reset(m_state->screen, 1);
}

TerminalReplay::~TerminalReplay()
{
    if (m_state->terminal != nullptr)
        vterm_free(m_state->terminal);
}

namespace {

// The length of the piece of the stream that starts at `at`: an escape sequence, a control,
// or one character (a UTF-8 sequence in the UTF-8 encodings); 0 when the stream ends
// inside it.
std::size_t PieceLength(std::string_view bytes, std::size_t at, bool utf8)
{
    auto const byte = (unsigned char)bytes[at];
    if (byte == 0x1B) {
        if (at + 1 >= bytes.size())
            return 0;
        std::size_t end = at + 1;
        if (bytes[end] == '[') {
            // CSI: parameters and intermediates up to a final byte 0x40..0x7E.
            for (++end; end < bytes.size(); ++end) {
                auto const next = (unsigned char)bytes[end];
                if (next >= 0x40 && next <= 0x7E)
                    return end + 1 - at;
            }
            return 0;
        }
        // Intermediates (a character-set choice, ESC ( 0) and one final byte.
        while (end < bytes.size() && (unsigned char)bytes[end] >= 0x20 && (unsigned char)bytes[end] <= 0x2F)
            ++end;
        return end < bytes.size() ? end + 1 - at : 0;
    }
    if (byte < 0x20 || byte == 0x7F || !utf8 || byte < 0x80)
        return 1;
    std::size_t const length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    return at + length <= bytes.size() ? length : 0;
}

}

void TerminalReplay::Feed(std::string_view input)
{
    std::string converted;
    if (m_encoding == Encoding::Cp437)
        converted = Cp437StreamToUtf8(input);
    else
        converted = std::string(input);
    std::string bytes = std::move(m_state->pending) + converted;
    m_state->pending.clear();
    bool const utf8 = m_encoding != Encoding::Ascii;
    VTermState* state = vterm_obtain_state(m_state->terminal);

    // A console wraps as soon as a character fills the last column: the cursor goes to the
    // next row (scrolling on the last one) before anything else comes. A VT terminal waits
    // for the next character, so a line as wide as the screen and then CR LF would take one
    // row less than on the console. The replay wraps as the console does: after a character
    // in the last column it sends CR LF itself.
    for (std::size_t at = 0; at < bytes.size();) {
        std::size_t const length = PieceLength(bytes, at, utf8);
        if (length == 0) {
            m_state->pending = bytes.substr(at);
            break;
        }
        auto const byte = (unsigned char)bytes[at];
        VTermPos cursor {};
        vterm_state_get_cursorpos(state, &cursor);
        vterm_input_write(m_state->terminal, bytes.data() + at, length);
        if (byte >= 0x20 && byte != 0x7F && unsigned(cursor.col) + 1 >= m_state->columns)
            vterm_input_write(m_state->terminal, "\r\n", 2);
        at += length;
    }
}

void TerminalReplay::Resize(unsigned columns, unsigned rows)
{
    m_state->columns = columns;
    m_state->rows = rows;
    vterm_set_size(m_state->terminal, int(rows), int(columns));
}

TerminalScreen TerminalReplay::Screen() const
{
    TerminalScreen result;
    result.columns = m_state->columns;
    result.rows = m_state->rows;
    result.cells.reserve(std::size_t { result.columns } * result.rows);
    for (unsigned row = 0; row < result.rows; ++row) {
        for (unsigned column = 0; column < result.columns; ++column) {
            VTermScreenCell cell {};
            TerminalCell out;
            if (vterm_screen_get_cell(m_state->screen, VTermPos { int(row), int(column) }, &cell) != 0) {
                out.character = cell.chars[0] == 0 ? U' ' : char32_t(cell.chars[0]);
                bool const bold = cell.attrs.bold != 0;
                out.foreground = AttributeColour(cell.fg, bold, true);
                out.background = AttributeColour(cell.bg, false, false);
                if (cell.attrs.reverse)
                    std::swap(out.foreground, out.background);
            }
            result.cells.push_back(out);
        }
    }
    VTermPos cursor {};
    vterm_state_get_cursorpos(vterm_obtain_state(m_state->terminal), &cursor);
    result.cursorColumn = unsigned(cursor.col);
    result.cursorRow = unsigned(cursor.row);
    result.cursorVisible = m_state->cursorVisible;
    return result;
}

#else

struct TerminalReplay::State {
    unsigned columns { 0 };
    unsigned rows { 0 };
};

bool TerminalReplay::Available()
{
    return false;
}

TerminalReplay::TerminalReplay(unsigned columns, unsigned rows, Encoding encoding)
    : m_state(std::make_unique<State>())
    , m_encoding(encoding)
{
    m_state->columns = columns;
    m_state->rows = rows;
}

TerminalReplay::~TerminalReplay() = default;

void TerminalReplay::Feed(std::string_view)
{
}

void TerminalReplay::Resize(unsigned columns, unsigned rows)
{
    m_state->columns = columns;
    m_state->rows = rows;
}

TerminalScreen TerminalReplay::Screen() const
{
    TerminalScreen result;
    result.columns = m_state->columns;
    result.rows = m_state->rows;
    result.cells.resize(std::size_t { result.columns } * result.rows);
    return result;
}

#endif

}
