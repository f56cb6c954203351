// What the screen tests share: the repository's scenarios, where the golden screens live
// and where a failing comparison writes its images.

#pragma once

#include <Emulator/Scenario/ScenarioParser.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace ScreenTest {

inline std::filesystem::path RepositoryRoot()
{
    return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();
}

inline std::filesystem::path GoldenDirectory()
{
    return RepositoryRoot() / "Tests" / "Screen" / "Golden";
}

// A failing comparison's images go to the build tree (the test's working directory).
inline std::filesystem::path FailureDirectory()
{
    return std::filesystem::current_path() / "screen-failures";
}

inline std::vector<std::string> ScenarioNames()
{
    std::vector<std::string> names;
    for (auto const& entry : std::filesystem::directory_iterator(RepositoryRoot() / "Scenarios")) {
        if (entry.path().extension() == ".json")
            names.push_back(entry.path().stem().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

inline Emulator::Scenario LoadRepositoryScenario(std::string const& name)
{
    auto loaded = Emulator::LoadScenarioFile(RepositoryRoot() / "Scenarios" / (name + ".json"));
    if (loaded.IsError()) {
        ADD_FAILURE() << loaded.GetError().Message;
        return {};
    }
    return loaded.ReleaseValue();
}

inline std::string NameOf(::testing::TestParamInfo<std::string> const& info)
{
    std::string name = info.param;
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

}
