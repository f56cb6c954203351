#pragma once

// The emulator's command line: reads a scenario (or takes the built-in default), plays it
// twice (delivered and production debug masks) and writes what an operator and a firmware
// engineer would look at. Returns the exit status: 0 done, 1 the run or its outputs
// failed, 2 the arguments or the scenario were refused before anything ran.

#include <iosfwd>
#include <string>
#include <vector>

namespace Emulator {

inline constexpr int ExitDone = 0;
inline constexpr int ExitFailed = 1;
inline constexpr int ExitRefused = 2;

// With outIsTerminal, out is a terminal: a run shows a line of progress there that
// rewrites itself (under --quiet, and during the second run), never in a pipe or a file.
[[nodiscard]] int RunSplashCommand(
    std::vector<std::string> const& arguments, std::ostream& out, std::ostream& error, bool outIsTerminal = false);

// The options on one line, as --help and ./splash without arguments show them.
[[nodiscard]] std::string SplashCommandSynopsis();
[[nodiscard]] std::string SplashCommandHelp();

}
