// What the scenario tests share: where the scenario files are, a play that keeps its
// screenshots and frames, and small screen checks.

#pragma once

#include <Emulator/Machine/ScreenImage.h>
#include <Emulator/Scenario/ScenarioParser.h>
#include <Emulator/Scenario/ScenarioPlayer.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace ScenarioTest {

inline std::filesystem::path RepositoryRoot()
{
    return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();
}

inline std::filesystem::path ScenarioFile(std::string const& name)
{
    return RepositoryRoot() / "Scenarios" / (name + ".json");
}

inline std::string ReadFile(std::filesystem::path const& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// A scenario played with its screenshots kept by name.
struct Played {
    Emulator::Scenario scenario;
    Emulator::PlayResult result;
    std::map<std::string, Emulator::ScreenImage> screenshots;
    size_t frames { 0 };

    [[nodiscard]] Emulator::ScreenImage const& Shot(std::string const& name) const
    {
        auto found = screenshots.find(name);
        if (found == screenshots.end()) {
            ADD_FAILURE() << "no screenshot " << name;
            static Emulator::ScreenImage const none { 1024, 768, std::vector<uint32_t>(1024 * 768, 0) };
            return none;
        }
        return found->second;
    }

    // The outcome of the first step of a kind whose description starts with the text.
    [[nodiscard]] Emulator::StepOutcome const* Step(std::string const& kind, std::string const& what) const
    {
        for (auto const& step : result.steps) {
            if (step.kind == kind && step.what.rfind(what, 0) == 0)
                return &step;
        }
        return nullptr;
    }
};

inline Played Play(Emulator::Scenario scenario, std::optional<uint32_t> debugErrorLevel = std::nullopt)
{
    Played played { std::move(scenario), {}, {}, 0 };
    Emulator::PlayOptions options;
    options.debugErrorLevel = debugErrorLevel;
    options.onScreenshot
        = [&](std::string const& name, Emulator::ScreenImage const& image) { played.screenshots[name] = image; };
    options.onFrame = [&](Emulator::ScreenImage const&, uint64_t, Emulator::RowRange) { ++played.frames; };
    played.result = Emulator::PlayScenario(played.scenario, options);
    EXPECT_EQ(played.result.bootError, "");
    return played;
}

inline Played PlayFile(std::string const& name)
{
    auto loaded = Emulator::LoadScenarioFile(ScenarioFile(name));
    if (loaded.IsError()) {
        ADD_FAILURE() << loaded.GetError().Message;
        return {};
    }
    return Play(loaded.ReleaseValue());
}

// Lines of a log, without their line ends.
inline std::vector<std::string> Lines(std::string_view text)
{
    std::vector<std::string> lines;
    std::string line;
    for (char character : text) {
        if (character == '\r')
            continue;
        if (character == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line.push_back(character);
        }
    }
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

inline bool Contains(std::string_view text, std::string_view part)
{
    return text.find(part) != std::string_view::npos;
}

// How many pixels of the rectangle differ between two screens.
inline size_t DifferingPixels(Emulator::ScreenImage const& a, Emulator::ScreenImage const& b, uint32_t x0, uint32_t y0,
    uint32_t width, uint32_t height)
{
    size_t count = 0;
    for (uint32_t y = y0; y < y0 + height; ++y) {
        for (uint32_t x = x0; x < x0 + width; ++x)
            count += a.At(x, y) != b.At(x, y) ? 1 : 0;
    }
    return count;
}

// Pixels of the rectangle that satisfy a test.
template<typename Test>
size_t CountPixels(
    Emulator::ScreenImage const& image, uint32_t x0, uint32_t y0, uint32_t width, uint32_t height, Test test)
{
    size_t count = 0;
    for (uint32_t y = y0; y < y0 + height; ++y) {
        for (uint32_t x = x0; x < x0 + width; ++x)
            count += test(image.At(x, y)) ? 1 : 0;
    }
    return count;
}

inline unsigned Red(uint32_t pixel)
{
    return (pixel >> 16) & 0xFF;
}
inline unsigned Green(uint32_t pixel)
{
    return (pixel >> 8) & 0xFF;
}
inline unsigned Blue(uint32_t pixel)
{
    return pixel & 0xFF;
}

// The progress bar's interior: lit pixels in their row colour, the rest dark.
inline constexpr uint32_t BarLitTopRow = 0xE6F4FF;
inline constexpr uint32_t BarDark = 0x1F4A6C;
inline constexpr uint32_t BarTop = 722;

}
