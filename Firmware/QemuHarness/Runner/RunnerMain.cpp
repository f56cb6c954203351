// splash-qemu: runs a scenario with VornEarlyVideoSplashDxe.efi in OVMF under QEMU and writes
// the screens (NAME.png), the serial console (serial.log), the driver's debug output
// (debug.log) and the harness's own account of the run (harness.log).
//
//   splash-qemu [--banked] [--out DIR]
//
// The scenario is the built-in default; --banked plays it on the pc machine with the
// banked-window back end instead of q35 with the linear one.

#include "QemuRunner.h"

#include <Emulator/Scenario/Server.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string_view>

namespace {

bool WriteText(std::filesystem::path const& path, std::string const& text)
{
    std::ofstream file(path, std::ios::binary);
    file << text;
    return static_cast<bool>(file);
}

}

int main(int argc, char** argv)
{
    std::filesystem::path output { "out/qemu" };
    bool banked = false;
    for (int index = 1; index < argc; ++index) {
        std::string_view argument = argv[index];
        if (argument == "--out" && index + 1 < argc) {
            output = argv[++index];
        } else if (argument == "--banked") {
            banked = true;
        } else {
            std::fprintf(stderr, "usage: splash-qemu [--banked] [--out DIR]\n");
            return 2;
        }
    }

    auto prerequisites = QemuHarness::FindPrerequisites();
    if (!prerequisites.missing.empty()) {
        std::fprintf(stderr, "splash-qemu: %s\n", prerequisites.missing.c_str());
        return 1;
    }

    std::error_code error;
    std::filesystem::create_directories(output, error);
    for (auto const& entry : std::filesystem::directory_iterator(output, error)) {
        if (entry.path().extension() == ".png")
            std::filesystem::remove(entry.path(), error);
    }

    EarlyVideoSplashState state = Emulator::DefaultSplashState();
    std::vector<uint8_t> record(sizeof(state));
    std::memcpy(record.data(), &state, sizeof(state));
    auto scenario = QemuHarness::DefaultScenario(std::move(record));
    scenario.platform.banked = banked;

    QemuHarness::RunOptions options;
    options.harnessImage = SPLASH_QEMU_HARNESS_IMAGE;
    options.driverImage = SPLASH_QEMU_DRIVER_IMAGE;
    options.workDirectory = output / "work";
    options.pictures = output;
    std::printf("splash-qemu: %s on %s\n", scenario.name.c_str(), banked ? "pc, banked window" : "q35, linear frame buffer");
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
    std::printf("splash-qemu: harness finished with %s; wrote %s\n", result.harnessStatus.c_str(), output.c_str());
    return 0;
}
