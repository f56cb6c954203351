#pragma once

// Real clients on the driver's console in OVMF: the UEFI Shell running a script of ours from
// the FAT drive, and the front page with its boot manager and a device-manager form, both
// writing through OVMF's console splitter to the driver's console and the serial terminal
// while the runner sends keys and takes the screens.
//
// A run leaves, per client session, a directory with NN-label.png for each screen,
// serial.raw (the serial terminal's bytes of the session, in order), requests.log (the
// client's text-output calls at the splitter), requests.vt (the same calls as a VT-UTF8
// stream, RequestsAsTerminalStream) and marks.json:
//   {"terminal":"vtutf8", "oracle":"serial"|"requests", "screens":[{"file":"NN-label.png",
//     "serialOffset":N, "columns":C, "rows":R, "mode":M, "requestLines":L, "requestOffset":B}]}
// requestLines and requestOffset say how much of requests.log and requests.vt came before
// the screen. The shell client has two sessions: "shell" with the serial terminal in the
// splitter ("oracle":"serial"), and "shell-modes" without it, where the splitter offers
// every text mode of the driver's console: no serial byte comes, and the screens are held
// against requests.vt ("oracle":"requests").

#include "QemuRunner.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace QemuHarness {

// The clients by name: "shell", "setup".
[[nodiscard]] std::vector<std::string> ClientNames();

// The harness scenario of a client: the default server's platform and state record, the
// splash given up and the console bound to OVMF's GOP, ReadyToBoot, then the client's
// sessions. Empty for an unknown name.
[[nodiscard]] std::optional<Scenario> ClientScenario(std::string const& client);

// The client's calls of a requests.log written as a VT-UTF8 terminal stream (attributes as
// SGR, cursor positions, clears for ClearScreen and SetMode, the text in UTF-8), the way
// the serial terminal would have sent them: a terminal emulator replays it where no serial
// terminal listened. Only calls that succeeded change the stream. Offsets[n] is the
// stream's length after the first n lines.
struct RequestStream {
    std::string bytes;
    std::vector<size_t> offsets;
};
[[nodiscard]] RequestStream RequestsAsTerminalStream(std::string const& requests);

// Writes each session of the run to DIRECTORY/SESSION/ (emptied first); false when a file
// cannot be written.
[[nodiscard]] bool WriteClientOutputs(RunResult const& result, std::filesystem::path const& directory);

}
