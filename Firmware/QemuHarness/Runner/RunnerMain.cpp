// splash-qemu: runs a scenario with VornEarlyVideoSplashDxe.efi in OVMF under QEMU and writes
// the screens (NAME.png), the serial console (serial.log), the driver's debug output
// (debug.log), the harness's own painting's debug output (pre-memory-debug.log) and the
// harness's account of the run (harness.log).
//
//   splash-qemu [SCENARIO.json] [--banked] [--out DIR]
//
// Without a file it plays the emulator's built-in default scenario. --banked plays it on
// the pc machine with the banked-window back end. After the scenario's ReadyToBoot it
// reports one more progress code, which must change nothing.

#include "ScenarioTranslation.h"

#include <Emulator/Scenario/ScenarioParser.h>

#include <cstdio>
#include <fstream>
#include <string_view>

namespace {

bool WriteText(std::filesystem::path const& path, std::string const& text)
{
    std::ofstream file(path, std::ios::binary);
    file << text;
    return static_cast<bool>(file);
}

bool HasReadyToBoot(QemuHarness::Scenario const& scenario)
{
    for (auto const& step : scenario.steps) {
        if (step.kind == QemuHarness::Step::Kind::ReadyToBoot)
            return true;
    }
    return false;
}

}

int main(int argc, char** argv)
{
    std::filesystem::path output { "out/qemu" };
    std::optional<std::filesystem::path> file;
    bool banked = false;
    for (int index = 1; index < argc; ++index) {
        std::string_view argument = argv[index];
        if (argument == "--out" && index + 1 < argc) {
            output = argv[++index];
        } else if (argument == "--banked") {
            banked = true;
        } else if (!argument.starts_with("-") && !file) {
            file = argument;
        } else {
            std::fprintf(stderr, "usage: splash-qemu [SCENARIO.json] [--banked] [--out DIR]\n");
            return 2;
        }
    }

    auto prerequisites = QemuHarness::FindPrerequisites();
    if (!prerequisites.missing.empty()) {
        std::fprintf(stderr, "splash-qemu: %s\n", prerequisites.missing.c_str());
        return 1;
    }

    auto loaded = file ? Emulator::LoadScenarioFile(*file) : Emulator::DefaultScenario();
    if (loaded.IsError()) {
        std::fprintf(stderr, "splash-qemu: %s\n", loaded.GetError().Message.c_str());
        return 1;
    }
    auto translation = QemuHarness::Translate(loaded.Value());
    auto& scenario = translation.scenario;
    if (banked)
        scenario.platform.banked = true;
    if (HasReadyToBoot(scenario))
        QemuHarness::AppendLateProgressCheck(scenario);

    std::error_code error;
    std::filesystem::create_directories(output, error);
    for (auto const& entry : std::filesystem::directory_iterator(output, error)) {
        if (entry.path().extension() == ".png")
            std::filesystem::remove(entry.path(), error);
    }

    QemuHarness::RunOptions options;
    options.harnessImage = SPLASH_QEMU_HARNESS_IMAGE;
    options.driverImage = SPLASH_QEMU_DRIVER_IMAGE;
    options.workDirectory = output / "work";
    options.pictures = output;
    std::printf("splash-qemu: scenario \"%s\" on %s\n", scenario.name.c_str(),
        scenario.platform.banked ? "the pc machine, banked window" : "the q35 machine, linear frame buffer behind two bridges");
    for (auto const& note : translation.notes)
        std::printf("splash-qemu: note: %s\n", note.c_str());
    auto result = QemuHarness::Run(scenario, options);

    bool written = WriteText(output / "serial.log", result.serialLog) && WriteText(output / "debug.log", result.debugLog)
        && WriteText(output / "harness.log", result.harnessLog)
        && WriteText(output / "pre-memory-debug.log", result.preMemoryDebugLog);
    std::printf("splash-qemu: %zu screens, %zu serial console lines, %.1f s\n", result.screenshots.size(),
        QemuHarness::ConsoleLines(result.serialLog).size(), result.seconds);
    if (!written) {
        std::fprintf(stderr, "splash-qemu: cannot write the results to %s\n", output.c_str());
        return 1;
    }
    if (!result.finished) {
        std::fprintf(stderr, "splash-qemu: the run did not finish: %s (see %s)\n", result.error.c_str(),
            (output / "harness.log").c_str());
        return 1;
    }

    // After ReadyToBoot a further progress code changes nothing.
    auto const* before = result.Find(QemuHarness::BeforeLateCodeScreen);
    auto const* after = result.Find(QemuHarness::AfterLateCodeScreen);
    for (auto const& [name, offsets] : result.marks) {
        if (name == QemuHarness::LateCodeMark && before != nullptr && after != nullptr) {
            bool quiet = offsets.first == result.serialLog.size() && before->pixels == after->pixels;
            std::printf("splash-qemu: a progress code after ReadyToBoot %s\n",
                quiet ? "changed nothing" : "CHANGED the screen or the serial console");
        }
    }
    std::printf("splash-qemu: the harness finished with %s; wrote %s\n", result.harnessStatus.c_str(), output.c_str());
    return 0;
}
