#pragma once

#include <string>
#include <string_view>

namespace Emulator {

// Text from a scenario made safe to print on a terminal: control bytes (C0, DEL and the
// C1 controls written in UTF-8) are shown as \r, \n, \t or \xNN, so no escape sequence in
// a name, note or console text can recolour, retitle or clear the user's terminal.
[[nodiscard]] std::string TerminalText(std::string_view text);

}
