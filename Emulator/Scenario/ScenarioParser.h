#pragma once

// Reads a boot scenario from JSON and checks all of it before anything runs. A refusal
// names the file and either the line and column of a syntax error or the field that is
// wrong ("steps[4] (status-code): field "code": ..."), and says what was expected.

#include "ScenarioModel.h"

#include <Emulator/Uefi/ErrorOr.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace Emulator {

// A scenario is a small text: a file is read no further than this, and a longer one is
// refused, so an endless file (a device such as /dev/zero) cannot exhaust the memory.
inline constexpr size_t ScenarioFileLimit = size_t { 1 } << 20;
// Arrays and objects nest at most this deep (a scenario needs five levels); a deeper
// document is refused before it is read, so no recursion over it can run out of stack.
inline constexpr size_t ScenarioNestingLimit = 32;

// Source names the file in messages; relative paths inside the scenario (logo pictures)
// are taken from baseDirectory.
[[nodiscard]] ErrorOr<Scenario> ParseScenario(
    std::string_view text, std::string const& source, std::filesystem::path const& baseDirectory);

[[nodiscard]] ErrorOr<Scenario> LoadScenarioFile(std::filesystem::path const& path);

// The built-in default: a typical two-socket server boot. Scenarios/default.json holds
// the same text.
[[nodiscard]] std::string_view DefaultScenarioText();
[[nodiscard]] ErrorOr<Scenario> DefaultScenario();

}
