// The same scenario in OVMF under QEMU and on the emulated server, on both back ends: every
// screenshot, the whole 1024 x 768 screen, must be the same in every pixel, and the serial
// console's lines the same. The scenarios are the two below, which between them play every
// splash-protocol slot, update mode, console output, clear-screen with and without the
// splash and every provider, and every scenario of Scenarios/. Each case also checks what
// only OVMF can show: after ReadyToBoot a further progress code changes nothing, and no
// configuration write of the driver reached a function off its video path.
//
// No difference of QEMU's own remains, so none is excused: the one there was (the banked
// screens, whose rows all landed in the first bank) was the back end's byte-wide DISPI
// writes, which QEMU's adapter drops. A difference that QEMU itself causes would be named
// here, with its screen, its region and the measurement behind it.
//
// The pictures of each case (OVMF's NAME.png, NAME-emulator.png, and NAME-difference.png
// for a screen that differs) are written to qemu-comparison/CASE/ in the test's working
// directory. Skipped where QEMU and OVMF are not installed, or the build has no firmware
// image.

#include <gtest/gtest.h>

#ifdef SPLASH_QEMU_RUNNER

#include "ScenarioComparison.h"

#include <Emulator/Devices/HiiDatabase.h>
#include <Emulator/Scenario/ScenarioParser.h>

#include <unistd.h>

#include <cstring>
#include <sstream>

namespace {

std::filesystem::path RepositoryRoot()
{
    return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();
}

// Every slot of the splash protocol on the hardware back end and again on the console,
// the three logo and placement providers and the header text, console text with and
// without an attribute, a clear with the splash and one without.
constexpr char const* kComparisonScenario = R"({
  "name": "qemu-comparison",
  "platform": {
    "backEnd": "linear",
    "paintInitialSplash": true,
    "state": {
      "splashActive": true,
      "title": "Vorn Server Platform",
      "subtitle": "BIOS Version 1.4.2  Build 2026-12-01",
      "bmcIp": "TAVRO IP:  . . . .",
      "info": "2 x Processor, 512 GB Memory",
      "notice": "Press F2 for Setup, F11 for Boot Menu, F12 for Network Boot",
      "progress": { "text": "Initializing Memory...", "value": 40 },
      "rows": "ember",
      "showEnergyStar": true
    },
    "pcds": { "bmcSupportLevel": 3 },
    "providers": {
      "personalityModule": { "present": true, "logo": { "width": 180, "height": 60, "fill": "#2A6FB0", "border": "#FFFFFF" },
        "energyStar": [880, 600], "flags": 0 },
      "platformLogo": { "present": true, "logo": { "png": "Logos/PartnerLogo.png" }, "position": [380, 330] },
      "settings": { "present": true, "energyStarDisplay": "Enabled" },
      "headerText": { "present": true, "line": "Asset Tag: QEMU-CMP-01" }
    },
    "gop": [ { "name": "bmc-video", "modes": ["1024x768"] } ]
  },
  "steps": [
    { "at": 0, "step": "screenshot", "name": "entry" },
    { "at": 100, "step": "driver-starts", "count": 30 },
    { "at": 200, "step": "status-code", "code": "0x03811010" },
    { "at": 300, "step": "status-code", "code": "0x03811014" },
    { "at": 400, "step": "splash", "slot": "SetBmcIpLine", "text": "TAVRO IP: 10.40.12.87" },
    { "at": 410, "step": "splash", "slot": "SetNoticeLine", "text": "Press F2 for Setup" },
    { "at": 420, "step": "splash", "slot": "SetInfoLine", "text": "2 x Processor, 512 GB Memory, 2 x GPU" },
    { "at": 430, "step": "splash", "slot": "SetTagLine", "text": "Rack 7" },
    { "at": 440, "step": "splash", "slot": "ShowMessages", "lines": [
        { "kind": "white", "text": "Configuration" },
        { "kind": "grey", "text": "Secure Boot: enabled" },
        { "kind": "empty", "text": "" },
        { "kind": "highlighted", "text": "Fan 2 runs slow" },
        { "kind": "grey", "text": "TPM 2.0: active" }
      ] },
    { "at": 450, "step": "splash", "slot": "ShowStatusLine", "text": "Inventory collected: 412 devices" },
    { "at": 460, "step": "splash", "slot": "IsSplashActive" },
    { "at": 500, "step": "status-code", "code": "0x0381101A" },
    { "at": 600, "step": "screenshot", "name": "lines" },
    { "at": 700, "step": "splash", "slot": "ShowMessageBox", "heading": "Thermal Notice", "body": "Fan 2 runs below its expected speed." },
    { "at": 710, "step": "screenshot", "name": "message-box" },
    { "at": 720, "step": "splash", "slot": "ShowTextBox", "text": "TAVRO firmware 2.14.0 is running; version 2.15.1 is available." },
    { "at": 730, "step": "screenshot", "name": "text-box" },
    { "at": 740, "step": "splash", "slot": "ClearProgress" },
    { "at": 750, "step": "splash", "slot": "SetSplashActive", "active": true },
    { "at": 760, "step": "screenshot", "name": "progress-cleared" },
    { "at": 800, "step": "add-gop", "controller": "bmc-video", "connect": true },
    { "at": 810, "step": "screenshot", "name": "console-splash" },
    { "at": 820, "step": "console-text", "text": "Boot0000* UEFI: Vorn NVMe SSD 960GB\r\n" },
    { "at": 830, "step": "console-text", "text": "Boot0001* UEFI: PXE IPv4\r\n", "attribute": "0x1E" },
    { "at": 840, "step": "status-code", "code": "0x03811030" },
    { "at": 850, "step": "screenshot", "name": "console-window" },
    { "at": 860, "step": "splash", "slot": "SetNoticeLine", "text": "Press F12 for Network Boot" },
    { "at": 870, "step": "splash", "slot": "SetBmcIpLine", "text": "TAVRO IP: 10.40.12.88" },
    { "at": 880, "step": "splash", "slot": "SetInfoLine", "text": "2 x Processor" },
    { "at": 890, "step": "splash", "slot": "SetTagLine", "text": "Rack 8" },
    { "at": 900, "step": "splash", "slot": "ShowMessages", "lines": [
        { "kind": "white", "text": "Console connected" }
      ] },
    { "at": 910, "step": "splash", "slot": "ShowStatusLine", "text": "Devices connected" },
    { "at": 920, "step": "screenshot", "name": "console-lines" },
    { "at": 930, "step": "splash", "slot": "ShowMessageBox", "heading": "Notice", "body": "A boot option was added." },
    { "at": 940, "step": "screenshot", "name": "console-message-box" },
    { "at": 950, "step": "splash", "slot": "ShowTextBox", "text": "Press any key to continue." },
    { "at": 960, "step": "screenshot", "name": "console-text-box" },
    { "at": 970, "step": "console-clear" },
    { "at": 980, "step": "screenshot", "name": "console-clear-splash" },
    { "at": 990, "step": "splash", "slot": "ClearProgress" },
    { "at": 1000, "step": "status-code", "code": "0x0381100F" },
    { "at": 1010, "step": "screenshot", "name": "console-booting" },
    { "at": 1020, "step": "splash", "slot": "SetSplashActive", "active": false },
    { "at": 1030, "step": "splash", "slot": "IsSplashActive" },
    { "at": 1040, "step": "console-clear" },
    { "at": 1050, "step": "console-text", "text": "Loading boot option Boot0000...\r\n", "attribute": "0x0F" },
    { "at": 1060, "step": "screenshot", "name": "console-text" },
    { "at": 1100, "step": "ready-to-boot" }
  ]
})";

// Update mode: the warning instead of the header and the progress area, the slots that
// still draw there, and the console's clear with the warning.
constexpr char const* kUpdateModeScenario = R"({
  "name": "qemu-comparison-update-mode",
  "platform": {
    "backEnd": "linear",
    "paintInitialSplash": true,
    "state": { "update": "Updating BIOS firmware, stage 1 of 2", "rows": "vorn-blue" },
    "pcds": { "updateMode": true, "biosUpdateWording": true, "bmcSupportLevel": 8 },
    "gop": [ { "name": "bmc-video", "modes": ["1024x768"] } ]
  },
  "steps": [
    { "at": 0, "step": "screenshot", "name": "update-entry" },
    { "at": 100, "step": "driver-starts", "count": 20 },
    { "at": 200, "step": "status-code", "code": "0x03811010" },
    { "at": 300, "step": "splash", "slot": "SetNoticeLine", "text": "Do not remove power" },
    { "at": 310, "step": "splash", "slot": "ShowStatusLine", "text": "Writing BIOS region: 35%" },
    { "at": 320, "step": "splash", "slot": "ShowMessageBox", "heading": "Update", "body": "The BIOS region is being written." },
    { "at": 330, "step": "screenshot", "name": "update-message-box" },
    { "at": 340, "step": "splash", "slot": "ShowTextBox", "text": "TAVRO 2.15.1" },
    { "at": 350, "step": "screenshot", "name": "update-text-box" },
    { "at": 400, "step": "add-gop", "controller": "bmc-video", "connect": true },
    { "at": 410, "step": "console-text", "text": "Update stage 1 done\r\n" },
    { "at": 420, "step": "screenshot", "name": "update-console" },
    { "at": 430, "step": "console-clear" },
    { "at": 440, "step": "screenshot", "name": "update-console-clear" },
    { "at": 500, "step": "ready-to-boot" }
  ]
})";

struct ComparisonCase {
    std::string name;           // of the test and of its picture directory
    std::string scenarioText;   // embedded, or empty for a file
    std::filesystem::path scenarioFile;
    bool banked;
    bool ownScenario;   // one of the two above: every step must be taken
};

void PrintTo(ComparisonCase const& value, std::ostream* os)
{
    *os << value.name;
}

std::vector<ComparisonCase> Cases()
{
    std::vector<ComparisonCase> cases;
    for (bool const banked : { false, true }) {
        std::string const backEnd = banked ? "Banked" : "Linear";
        cases.push_back({ "Comparison" + backEnd, kComparisonScenario, {}, banked, true });
        cases.push_back({ "ComparisonUpdateMode" + backEnd, kUpdateModeScenario, {}, banked, true });
        std::vector<std::filesystem::path> files;
        for (auto const& entry : std::filesystem::directory_iterator(RepositoryRoot() / "Scenarios")) {
            if (entry.path().extension() == ".json")
                files.push_back(entry.path());
        }
        std::sort(files.begin(), files.end());
        for (auto const& file : files) {
            std::string name;
            bool upper = true;
            for (char character : file.stem().string()) {
                if (character == '-') {
                    upper = true;
                    continue;
                }
                name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(character))) : character;
                upper = false;
            }
            cases.push_back({ "Scenario" + name + backEnd, {}, file, banked, false });
        }
    }
    return cases;
}

// The harness's line on a second package list under a GUID OVMF's database holds, as the
// emulator's database answers the same calls.
std::string EmulatorHiiGuidRule()
{
    auto name = [](EFI_STATUS status) -> std::string {
        switch (status) {
        case EFI_SUCCESS:
            return "Success";
        case EFI_INVALID_PARAMETER:
            return "Invalid Parameter";
        default:
            return "status " + std::to_string(status);
        }
    };
    Emulator::HiiDatabase database;
    auto* protocol = database.Protocol();
    std::vector<uint8_t> list(sizeof(EFI_HII_PACKAGE_LIST_HEADER) + sizeof(EFI_HII_PACKAGE_HEADER), 0);
    EFI_HII_PACKAGE_LIST_HEADER header {};
    header.PackageLength = static_cast<UINT32>(list.size());
    std::memcpy(list.data(), &header, sizeof(header));
    EFI_HII_PACKAGE_HEADER end {};
    end.Length = sizeof(end);
    end.Type = EFI_HII_PACKAGE_END;
    std::memcpy(list.data() + sizeof(header), &end, sizeof(end));
    auto const* bytes = reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER const*>(list.data());
    EFI_HII_HANDLE first = nullptr, same = nullptr, other = nullptr;
    if (protocol->NewPackageList(protocol, bytes, nullptr, &first) != EFI_SUCCESS)
        return "the emulator's database refused the first list";
    auto const sameStatus = protocol->NewPackageList(protocol, bytes, nullptr, &same);
    auto const otherStatus = protocol->NewPackageList(protocol, bytes, reinterpret_cast<EFI_HANDLE>(&database), &other);
    return "hii: a second list under a GUID held: no driver handle again " + name(sameStatus)
        + ", another driver handle " + name(otherStatus);
}

std::string Joined(std::vector<std::string> const& lines)
{
    std::string text;
    for (auto const& line : lines)
        text += "  |" + line + "|\n";
    return text;
}

size_t ScreenshotSteps(Emulator::Scenario const& scenario)
{
    return static_cast<size_t>(
        std::count_if(scenario.steps.begin(), scenario.steps.end(), [](Emulator::ScenarioStep const& step) {
            return std::holds_alternative<Emulator::ScreenshotStep>(step.action);
        }));
}

class QemuComparison : public testing::TestWithParam<ComparisonCase> {
protected:
    void SetUp() override
    {
        auto prerequisites = QemuHarness::FindPrerequisites();
        if (!prerequisites.missing.empty())
            GTEST_SKIP() << "QEMU comparison skipped: " << prerequisites.missing
                         << "; `./splash qemu` or `apt-get install qemu-system-x86 ovmf` brings them";
    }

    [[nodiscard]] static Emulator::Scenario LoadScenario(ComparisonCase const& c)
    {
        auto parsed = c.scenarioText.empty()
            ? Emulator::LoadScenarioFile(c.scenarioFile)
            : Emulator::ParseScenario(c.scenarioText, c.name, RepositoryRoot() / "Scenarios");
        if (parsed.IsError()) {
            ADD_FAILURE() << parsed.GetError().Message;
            return {};
        }
        return parsed.ReleaseValue();
    }
};

TEST_P(QemuComparison, OvmfShowsWhatTheEmulatorShows)
{
    auto const& c = GetParam();
    auto const scenario = LoadScenario(c);
    ASSERT_FALSE(HasFailure());

    QemuHarness::ComparisonOptions options;
    options.banked = c.banked;
    options.workDirectory
        = std::filesystem::temp_directory_path() / ("splash-qemu-" + c.name + "-" + std::to_string(::getpid()));
    auto const pictures = std::filesystem::current_path() / "qemu-comparison" / c.name;
    std::error_code error;
    std::filesystem::remove_all(pictures, error);
    std::filesystem::create_directories(pictures, error);
    options.pictures = pictures;
    auto const result = QemuHarness::CompareScenario(scenario, options);
    std::filesystem::remove_all(options.workDirectory, error);

    auto const& emulator = result.emulator;
    auto const& ovmf = result.ovmf;
    ASSERT_TRUE(emulator.bootError.empty()) << emulator.bootError;
    ASSERT_EQ(emulator.entryStatus, 0u);
    if (c.ownScenario) {
        for (auto const& outcome : emulator.steps) {
            EXPECT_FALSE(outcome.refused)
                << "step " << outcome.Number() << " (" << outcome.kind << "): " << outcome.result;
            EXPECT_NE(outcome.result.rfind("not available yet", 0), 0u)
                << "step " << outcome.Number() << ": " << outcome.result;
        }
    }
    ASSERT_TRUE(ovmf.finished) << ovmf.error << "\n" << ovmf.harnessLog;
    EXPECT_EQ(ovmf.harnessStatus, "Success") << ovmf.harnessLog;
    std::printf("%s: OVMF run %.1f s\n", c.name.c_str(), ovmf.seconds);

    // Every screenshot, whole screen.
    EXPECT_EQ(result.screens.size(), ScreenshotSteps(scenario));
    for (auto const& screen : result.screens) {
        EXPECT_TRUE(screen.inOvmf) << screen.name << ": OVMF took no such screenshot\n" << ovmf.harnessLog;
        if (!screen.inOvmf)
            continue;
        EXPECT_EQ(screen.ovmfWidth, 1024u) << screen.name;
        EXPECT_EQ(screen.ovmfHeight, 768u) << screen.name;
        std::ostringstream where;
        if (screen.bounds) {
            where << " within " << screen.bounds->left << ".." << screen.bounds->right << " x " << screen.bounds->top
                  << ".." << screen.bounds->bottom << "; difference image "
                  << (screen.differenceImage ? screen.differenceImage->string() : std::string("not written"));
        }
        EXPECT_EQ(screen.differing, 0u) << screen.name << ": pixels differ" << where.str();
    }

    // The serial console up to ReadyToBoot, and nothing after it.
    EXPECT_TRUE(result.SerialSame()) << "OVMF's serial console:\n"
                                     << Joined(result.ovmfLines) << "the emulator's:\n"
                                     << Joined(result.emulatorLines);
    if (result.lateCodeChangedNothing) {
        EXPECT_TRUE(*result.lateCodeChangedNothing)
            << "a progress code after ReadyToBoot changed the screen or the serial console";
    }

    // The path opening's writes reached only the path: every other function is as OVMF left it.
    EXPECT_NE(ovmf.harnessLog.find("functions off the video path are as OVMF left them"), std::string::npos)
        << ovmf.harnessLog;
    EXPECT_EQ(ovmf.harnessLog.find("off the video path CHANGED"), std::string::npos) << ovmf.harnessLog;

    // The emulator's HII database takes and refuses a second list under one GUID as OVMF's,
    // and OVMF took the driver's font: the console's glyphs are the driver's in both.
    EXPECT_NE(ovmf.harnessLog.find(EmulatorHiiGuidRule()), std::string::npos)
        << "expected \"" << EmulatorHiiGuidRule() << "\" in the harness log:\n"
        << ovmf.harnessLog;
    EXPECT_NE(ovmf.harnessLog.find("OVMF's console font list"), std::string::npos) << ovmf.harnessLog;
    EXPECT_EQ(ovmf.debugLog.find("HiiAddPackages: NewPackageList"), std::string::npos)
        << "OVMF refused the console's font package:\n"
        << ovmf.debugLog;
}

INSTANTIATE_TEST_SUITE_P(Scenarios, QemuComparison, testing::ValuesIn(Cases()),
    [](testing::TestParamInfo<ComparisonCase> const& info) { return info.param.name; });

}

#else

TEST(QemuComparison, OvmfShowsWhatTheEmulatorShows)
{
    GTEST_SKIP() << "QEMU comparison skipped: this build has no firmware image (SPLASH_FIRMWARE=OFF)";
}

#endif
