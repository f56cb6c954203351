// splash-qemu: runs a scenario with VornEarlyVideoSplashDxe.efi in OVMF under QEMU and the
// same scenario on the emulated server, and compares what both show: every screenshot,
// pixel for pixel, and the serial console's lines. It writes OVMF's screens (NAME.png),
// the emulator's (NAME-emulator.png), for a screen that differs a difference image
// (NAME-difference.png: the differing pixels in magenta over a dimmed copy of the
// emulator's screen), the serial console of both (serial.log, emulator-serial.log), the
// driver's debug output in OVMF (debug.log), the harness's own painting's debug output
// (pre-memory-debug.log) and the harness's account of the run (harness.log).
//
//   splash-qemu [SCENARIO.json] [--banked] [--out DIR]
//   splash-qemu --client shell|setup [--out DIR]
//
// With --client it runs a real client on the driver's console instead (ClientRuns.h) and
// writes each of its sessions to DIR/SESSION/ (DIR is out/qemu-client by default).
//
// Without a file it plays the emulator's built-in default scenario. --banked plays it on
// the banked-window back end in both. After the scenario's ReadyToBoot it reports one more
// progress code in OVMF, which must change nothing. Exits 1 when a screen or the serial
// console differs, or the run fails; 2 on a bad command line or scenario.

#include "ClientRuns.h"
#include "ScenarioComparison.h"

#include <Emulator/Scenario/ScenarioParser.h>

#include <algorithm>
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

void PrintScreen(QemuHarness::ScreenComparison const& screen)
{
    if (screen.Same()) {
        std::printf("splash-qemu: screen %s: same\n", screen.name.c_str());
        return;
    }
    if (!screen.inOvmf) {
        std::printf("splash-qemu: screen %s: OVMF took no such screenshot\n", screen.name.c_str());
        return;
    }
    std::printf("splash-qemu: screen %s: %zu pixels differ", screen.name.c_str(), screen.differing);
    if (screen.ovmfWidth != 1024 || screen.ovmfHeight != 768)
        std::printf(" (OVMF's screen is %ux%u)", screen.ovmfWidth, screen.ovmfHeight);
    if (screen.bounds)
        std::printf(" within %u..%u x %u..%u", screen.bounds->left, screen.bounds->right, screen.bounds->top,
            screen.bounds->bottom);
    if (screen.differenceImage)
        std::printf("; difference image %s", screen.differenceImage->c_str());
    std::printf("\n");
}

void PrintSerial(QemuHarness::ComparisonResult const& result)
{
    if (result.SerialSame()) {
        std::printf("splash-qemu: serial console: the same %zu lines\n", result.ovmfLines.size());
        return;
    }
    std::printf("splash-qemu: serial console differs (OVMF %zu lines, emulator %zu):\n", result.ovmfLines.size(),
        result.emulatorLines.size());
    size_t const count = std::max(result.ovmfLines.size(), result.emulatorLines.size());
    for (size_t index = 0; index < count; ++index) {
        std::string const ovmf = index < result.ovmfLines.size() ? result.ovmfLines[index] : "(none)";
        std::string const emulator = index < result.emulatorLines.size() ? result.emulatorLines[index] : "(none)";
        if (ovmf != emulator)
            std::printf("  line %zu: OVMF |%s|, emulator |%s|\n", index + 1, ovmf.c_str(), emulator.c_str());
    }
}

int RunClient(std::string const& client, std::optional<std::filesystem::path> const& out)
{
    auto scenario = QemuHarness::ClientScenario(client);
    if (!scenario) {
        std::fprintf(stderr, "splash-qemu: no client %s (shell or setup)\n", client.c_str());
        return 2;
    }
    std::filesystem::path const output = out.value_or("out/qemu-client");
    std::error_code error;
    std::filesystem::create_directories(output, error);
    QemuHarness::RunOptions options;
    options.harnessImage = SPLASH_QEMU_HARNESS_IMAGE;
    options.driverImage = SPLASH_QEMU_DRIVER_IMAGE;
    options.workDirectory = output / ("work-" + client);
    std::printf("splash-qemu: the %s client on the driver's console in OVMF\n", client.c_str());
    auto result = QemuHarness::Run(*scenario, options);
    bool const written = WriteText(output / ("harness-" + client + ".log"), result.harnessLog)
        && QemuHarness::WriteClientOutputs(result, output);
    for (auto const& session : result.clients) {
        std::printf("splash-qemu: %s: %zu screens, %zu serial bytes, %zu client calls; wrote %s\n",
            session.name.c_str(), session.screens.size(), session.serial.size(),
            static_cast<size_t>(std::count(session.requests.begin(), session.requests.end(), '\n')),
            (output / session.name).c_str());
    }
    if (!result.finished) {
        std::fprintf(stderr, "splash-qemu: the client run did not finish: %s (see %s)\n", result.error.c_str(),
            (output / ("harness-" + client + ".log")).c_str());
        return 1;
    }
    std::printf("splash-qemu: %.1f s\n", result.seconds);
    return written ? 0 : 1;
}

}

int main(int argc, char** argv)
{
    std::filesystem::path output { "out/qemu" };
    std::optional<std::filesystem::path> file;
    std::optional<std::filesystem::path> outGiven;
    std::optional<std::string> client;
    bool banked = false;
    for (int index = 1; index < argc; ++index) {
        std::string_view argument = argv[index];
        if (argument == "--out" && index + 1 < argc) {
            output = argv[++index];
            outGiven = output;
        } else if (argument == "--client" && index + 1 < argc && !client) {
            client = argv[++index];
        } else if (argument == "--banked") {
            banked = true;
        } else if (!argument.starts_with("-") && !file) {
            file = argument;
        } else {
            std::fprintf(stderr,
                "usage: splash-qemu [SCENARIO.json] [--banked] [--out DIR]\n"
                "       splash-qemu --client shell|setup [--out DIR]\n");
            return 2;
        }
    }
    if (client && (file || banked)) {
        std::fprintf(stderr, "splash-qemu: --client takes no scenario and no --banked\n");
        return 2;
    }

    auto prerequisites = QemuHarness::FindPrerequisites();
    if (!prerequisites.missing.empty()) {
        std::fprintf(stderr, "splash-qemu: %s\n", prerequisites.missing.c_str());
        return 1;
    }

    if (client)
        return RunClient(*client, outGiven);

    auto loaded = file ? Emulator::LoadScenarioFile(*file) : Emulator::DefaultScenario();
    if (loaded.IsError()) {
        std::fprintf(stderr, "splash-qemu: %s\n", loaded.GetError().Message.c_str());
        return 2;
    }

    std::error_code error;
    std::filesystem::create_directories(output, error);
    for (auto const& entry : std::filesystem::directory_iterator(output, error)) {
        if (entry.path().extension() == ".png")
            std::filesystem::remove(entry.path(), error);
    }

    QemuHarness::ComparisonOptions options;
    options.banked = banked;
    options.workDirectory = output / "work";
    options.pictures = output;
    bool const bankedRun = banked || loaded.Value().platform.server.Banked;
    std::printf("splash-qemu: scenario \"%s\" on %s\n", loaded.Value().name.c_str(),
        bankedRun ? "the pc machine, banked window, the VGA behind an expander bridge"
                  : "the q35 machine, linear frame buffer behind two bridges");
    auto result = QemuHarness::CompareScenario(loaded.ReleaseValue(), options);
    for (auto const& note : result.translation.notes)
        std::printf("splash-qemu: note: %s\n", note.c_str());

    auto const& ovmf = result.ovmf;
    bool written = WriteText(output / "serial.log", ovmf.serialLog) && WriteText(output / "debug.log", ovmf.debugLog)
        && WriteText(output / "harness.log", ovmf.harnessLog)
        && WriteText(output / "pre-memory-debug.log", ovmf.preMemoryDebugLog)
        && WriteText(output / "emulator-serial.log", result.emulator.serialLog);
    std::printf("splash-qemu: OVMF: %zu screens, %zu serial console lines, %.1f s\n", ovmf.screenshots.size(),
        QemuHarness::ConsoleLines(ovmf.serialLog).size(), ovmf.seconds);
    if (!written) {
        std::fprintf(stderr, "splash-qemu: cannot write the results to %s\n", output.c_str());
        return 1;
    }
    if (!result.emulator.bootError.empty()) {
        std::fprintf(stderr, "splash-qemu: the emulator could not boot: %s\n", result.emulator.bootError.c_str());
        return 1;
    }
    if (!ovmf.finished) {
        std::fprintf(stderr, "splash-qemu: the OVMF run did not finish: %s (see %s)\n", ovmf.error.c_str(),
            (output / "harness.log").c_str());
        return 1;
    }

    for (auto const& screen : result.screens)
        PrintScreen(screen);
    PrintSerial(result);
    if (result.lateCodeChangedNothing) {
        std::printf("splash-qemu: a progress code after ReadyToBoot %s\n",
            *result.lateCodeChangedNothing ? "changed nothing" : "CHANGED the screen or the serial console");
    }
    bool const pciKept = ovmf.harnessLog.find("off the video path CHANGED") == std::string::npos;
    if (!pciKept)
        std::printf(
            "splash-qemu: a function off the video path was written (see %s)\n", (output / "harness.log").c_str());
    std::printf("splash-qemu: the harness finished with %s; wrote %s\n", ovmf.harnessStatus.c_str(), output.c_str());

    bool const same
        = result.ScreensSame() && result.SerialSame() && result.lateCodeChangedNothing.value_or(true) && pciKept;
    std::printf("splash-qemu: %s\n", same ? "OVMF and the emulator show the same" : "OVMF and the emulator DIFFER");
    return same ? 0 : 1;
}
