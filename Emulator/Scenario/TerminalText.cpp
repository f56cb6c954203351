/*
 * Copies text byte by byte, leaving printable bytes and other UTF-8 unchanged and replacing
 * control bytes with visible escapes.
 */
#include "TerminalText.h"

#include <cstdio>

namespace Emulator {

namespace {

void AppendEscaped(std::string& shown, unsigned char byte)
{
    switch (byte) {
    case '\r':
        shown += "\\r";
        return;
    case '\n':
        shown += "\\n";
        return;
    case '\t':
        shown += "\\t";
        return;
    default: {
        // Holds four characters and the terminator: byte 0x1B becomes \x1B.
        char escaped[5];
        std::snprintf(escaped, sizeof(escaped), "\\x%02X", byte);
        shown += escaped;
        return;
    }
    }
}

}

std::string TerminalText(std::string_view text)
{
    std::string shown;
    shown.reserve(text.size());
    for (size_t index = 0; index < text.size(); ++index) {
        auto const byte = static_cast<unsigned char>(text[index]);
        // U+0080 to U+009F in UTF-8: 0xC2 followed by 0x80 to 0x9F.
        bool const c1
            = byte == 0xC2 && index + 1 < text.size() && (static_cast<unsigned char>(text[index + 1]) & 0xE0) == 0x80;
        // Both bytes are escaped and the increment skips the second: C2 9B gives \xC2\x9B, while
        // C2 A9 passes unchanged because A9 & E0 is A0.
        if (c1) {
            AppendEscaped(shown, byte);
            AppendEscaped(shown, static_cast<unsigned char>(text[++index]));
        } else if (byte < 0x20 || byte == 0x7F) {
            AppendEscaped(shown, byte);
        } else {
            shown += static_cast<char>(byte);
        }
    }
    return shown;
}

}
