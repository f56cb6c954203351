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
