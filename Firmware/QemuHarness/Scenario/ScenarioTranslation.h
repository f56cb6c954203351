#pragma once

// The emulator's scenarios (Emulator/Scenario, Scenarios/*.json) as harness scenarios: the
// same platform options, providers, state record and steps, played in OVMF. What OVMF
// already has or cannot have is said in the notes: its own GOP stands for every controller
// the scenario adds, its own ConOut for the scenario's, and its HII database is there from
// the start.

#include "QemuRunner.h"

#include <Emulator/Scenario/ScenarioModel.h>

#include <string>
#include <vector>

namespace QemuHarness {

struct Translation {
    Scenario scenario;
    std::vector<std::string> notes;
};

[[nodiscard]] Translation Translate(Emulator::Scenario const& scenario);

}
