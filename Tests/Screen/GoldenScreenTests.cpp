// The screenshots of every scenario against the golden screens stored beside this file,
// pixel for pixel. A mismatch writes the actual screen, the expected one and a diff image
// and names them; `./splash golden` writes the golden screens anew after a deliberate
// change, so the change is reviewed by looking at the images in the commit.

#include "ScreenTestSupport.h"

#include <Emulator/Machine/PngFile.h>
#include <Emulator/Machine/ScreenDiff.h>
#include <Emulator/Scenario/ScenarioPlayer.h>

#include <cstdlib>
#include <map>

namespace {

using namespace ScreenTest;

bool Regenerating()
{
    char const* value = std::getenv("SPLASH_UPDATE_GOLDEN");
    return value != nullptr && std::string(value) == "1";
}

class GoldenScreens : public ::testing::TestWithParam<std::string> {};

TEST_P(GoldenScreens, EqualTheStoredScreens)
{
    auto const scenario = LoadRepositoryScenario(GetParam());
    std::map<std::string, Emulator::ScreenImage> shots;
    Emulator::PlayOptions options;
    options.onScreenshot = [&](std::string const& name, Emulator::ScreenImage const& image) { shots[name] = image; };
    auto result = Emulator::PlayScenario(scenario, options);
    ASSERT_EQ(result.bootError, "");
    shots["boot"] = result.finalScreen;

    auto const directory = GoldenDirectory() / GetParam();
    if (Regenerating()) {
        std::filesystem::remove_all(directory);
        std::filesystem::create_directories(directory);
        for (auto const& [name, image] : shots) {
            auto error = Emulator::WritePng(directory / (name + ".png"), image);
            ASSERT_FALSE(error.has_value()) << error->message;
        }
        return;
    }

    size_t stored = 0;
    for (auto const& entry : std::filesystem::directory_iterator(directory)) {
        if (entry.path().extension() == ".png")
            ++stored;
    }
    EXPECT_EQ(stored, shots.size()) << "golden screens of " << GetParam() << " in " << directory
                                    << " do not match its screenshots one for one; run ./splash golden";
    for (auto const& [name, image] : shots) {
        SCOPED_TRACE(name);
        auto read = Emulator::ReadPng(directory / (name + ".png"));
        if (auto* error = std::get_if<Emulator::PngError>(&read)) {
            ADD_FAILURE() << "no golden screen " << (directory / (name + ".png")) << ": " << error->message
                          << "; run ./splash golden";
            continue;
        }
        auto const& expected = std::get<Emulator::ScreenImage>(read);
        Emulator::ScreenImage actual = image;
        for (auto& pixel : actual.pixels)
            pixel &= 0xFFFFFF;
        if (auto difference = Emulator::CompareScreens(actual, expected)) {
            ADD_FAILURE() << GetParam() << "/" << name << ": " << Emulator::Describe(*difference) << "; "
                          << Emulator::WriteDifferenceImages(
                                 FailureDirectory() / (GetParam() + "-" + name), actual, expected);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, GoldenScreens, ::testing::ValuesIn(ScenarioNames()), NameOf);

}
