#pragma once

// One scenario played twice, on the emulated server and in OVMF under QEMU, and what a
// platform shows compared: every screenshot of the scenario, the whole screen, pixel for
// pixel, and the serial console's lines. Both runs execute the same driver sources, so
// the comparison asks only that they agree, never for particular pixels.

#include "ScenarioTranslation.h"

#include <Emulator/Scenario/ScenarioPlayer.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace QemuHarness {

struct Region {
    uint32_t left { 0 };
    uint32_t top { 0 };
    uint32_t right { 0 };   // inclusive
    uint32_t bottom { 0 };
};

struct ScreenComparison {
    std::string name;
    bool inOvmf { false };   // OVMF took the screenshot at all
    uint32_t ovmfWidth { 0 };
    uint32_t ovmfHeight { 0 };
    size_t differing { 0 };         // pixels of the 1024 x 768 screen that differ
    std::optional<Region> bounds;   // around the differing pixels
    std::optional<std::filesystem::path> differenceImage;

    std::vector<bool> mask;   // per pixel of the 1024 x 768 screen, row by row: differs

    [[nodiscard]] bool Same() const { return inOvmf && differing == 0; }
};

struct ComparisonOptions {
    bool banked { false };                 // both runs on the banked back end, whatever the scenario says
    std::filesystem::path workDirectory;   // QEMU's, emptied and reused
    // Where NAME.png (OVMF), NAME-emulator.png and, for a screen that differs,
    // NAME-difference.png go; nothing is written when unset.
    std::optional<std::filesystem::path> pictures;
    std::chrono::seconds timeout { 150 };
};

struct ComparisonResult {
    Emulator::PlayResult emulator;
    RunResult ovmf;
    Translation translation;                 // what OVMF played, with the notes
    std::vector<ScreenComparison> screens;   // the emulator's screenshots, in order
    std::vector<std::string> emulatorLines;
    std::vector<std::string> ovmfLines;           // up to ReadyToBoot's late progress check
    std::optional<bool> lateCodeChangedNothing;   // when the scenario reaches ReadyToBoot

    [[nodiscard]] bool SerialSame() const { return emulatorLines == ovmfLines; }
    [[nodiscard]] bool ScreensSame() const;
};

[[nodiscard]] ComparisonResult CompareScenario(Emulator::Scenario scenario, ComparisonOptions const& options);

// The difference image: a dimmed copy of the emulator's screen with every differing pixel
// in a bright colour.
inline constexpr uint32_t DifferenceColour = 0xFF00FF;

}
