// The same scenario in OVMF under QEMU and on the emulated server: the serial console's lines,
// the progress area and the header of the early (hardware back-end) screen, and the console
// screen on a GOP are compared. After ReadyToBoot a further progress code must change
// nothing in OVMF. Skipped where QEMU and OVMF are not installed, or the build has no
// firmware image. On a difference both pictures and a difference map are written to
// qemu-comparison/ in the test's working directory.

#include <gtest/gtest.h>

#ifdef SPLASH_QEMU_RUNNER

#include "ScenarioTranslation.h"

#include <Emulator/Devices/HiiDatabase.h>
#include <Emulator/Scenario/ScenarioParser.h>
#include <Emulator/Scenario/ScenarioPlayer.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <sstream>

namespace {

// Short on purpose: TCG boots OVMF in about 5 s, the steps take a second more.
constexpr char const* kScenarioText = R"({
  "name": "qemu-comparison",
  "description": "Driver starts, memory test codes and the BMC address on the early screen; the console on a GOP with a line of text; ReadyToBoot.",
  "platform": {
    "backEnd": "BACK_END",
    "paintInitialSplash": true,
    "state": {
      "splashActive": true,
      "title": "Vorn Server Platform",
      "subtitle": "BIOS Version 1.4.2  Build 2026-12-01",
      "bmcIp": "TAVRO IP:  . . . .",
      "info": "2 x Processor, 512 GB Memory",
      "notice": "Press F2 for Setup, F11 for Boot Menu, F12 for Network Boot",
      "progress": { "text": "Initializing Memory...", "value": 40 },
      "rows": "vorn-blue"
    },
    "gop": [ { "name": "bmc-video", "modes": ["1024x768"], "initialMode": 0 } ]
  },
  "steps": [
    { "at": 0, "step": "screenshot", "name": "entry" },
    { "at": 100, "step": "driver-starts", "count": 30 },
    { "at": 200, "step": "status-code", "code": "0x03811010" },
    { "at": 300, "step": "status-code", "code": "0x03811014" },
    { "at": 400, "step": "splash", "slot": "SetBmcIpLine", "text": "TAVRO IP: 10.40.12.87" },
    { "at": 500, "step": "status-code", "code": "0x0381101A" },
    { "at": 600, "step": "screenshot", "name": "early" },
    { "at": 700, "step": "add-gop", "controller": "bmc-video", "connect": true },
    { "at": 800, "step": "console-text", "text": "Boot0000* UEFI: Vorn NVMe SSD 960GB\r\n" },
    { "at": 900, "step": "status-code", "code": "0x03811030" },
    { "at": 1000, "step": "screenshot", "name": "console" },
    { "at": 1100, "step": "ready-to-boot" }
  ]
})";

struct Rectangle {
    char const* name;
    uint32_t left, top, right, bottom;   // inclusive
};

// The progress text field and bar, and the header column with the message area.
constexpr Rectangle kProgressArea { "progress area", 255, 701, 768, 731 };
constexpr Rectangle kHeader { "header", 0, 30, 1023, 135 };
constexpr Rectangle kWholeScreen { "screen", 0, 0, 1023, 767 };
// The console's 80 x 25 window on a 1024 x 768 GOP: its frame, and the text cells inside.
constexpr Rectangle kConsoleWindow { "console window", 189, 143, 834, 623 };
constexpr Rectangle kTextCells { "text cells", 192, 146, 831, 620 };

struct Picture {
    uint32_t width { 0 };
    uint32_t height { 0 };
    std::vector<uint32_t> pixels;
};

struct EmulatorRun {
    Emulator::PlayResult play;
    std::map<std::string, Picture> screens;
};

std::filesystem::path OutputDirectory()
{
    auto directory = std::filesystem::current_path() / "qemu-comparison";
    std::filesystem::create_directories(directory);
    return directory;
}

void WritePicture(std::string const& name, Picture const& picture)
{
    QemuHarness::Screenshot screenshot { name, picture.width, picture.height, picture.pixels };
    (void)QemuHarness::WritePng(OutputDirectory() / (name + ".png"), screenshot);
}

// Differing pixels inside the rectangle; writes both pictures and a map of the differences
// (white where they differ) when there are any.
size_t CompareRegion(std::string const& label, Picture const& qemu, Picture const& emulator, Rectangle const& area)
{
    if (qemu.width != emulator.width || qemu.height != emulator.height || qemu.width <= area.right || qemu.height <= area.bottom) {
        ADD_FAILURE() << label << ": pictures of " << qemu.width << "x" << qemu.height << " and " << emulator.width << "x"
                      << emulator.height;
        return SIZE_MAX;
    }
    size_t differing = 0;
    uint32_t left = area.right, top = area.bottom, right = area.left, bottom = area.top;
    Picture map { qemu.width, qemu.height, std::vector<uint32_t>(qemu.pixels.size(), 0) };
    for (uint32_t y = area.top; y <= area.bottom; ++y) {
        for (uint32_t x = area.left; x <= area.right; ++x) {
            size_t at = size_t { y } * qemu.width + x;
            if (qemu.pixels[at] != emulator.pixels[at]) {
                ++differing;
                map.pixels[at] = 0xFFFFFF;
                left = std::min(left, x), top = std::min(top, y), right = std::max(right, x), bottom = std::max(bottom, y);
            }
        }
    }
    if (differing != 0) {
        WritePicture(label + "-qemu", qemu);
        WritePicture(label + "-emulator", emulator);
        WritePicture(label + "-differences", map);
        std::ostringstream where;
        where << label << ": " << area.name << " differs in " << differing << " pixels within " << left << ".." << right
              << " x " << top << ".." << bottom << "; pictures in " << OutputDirectory().string();
        testing::Test::RecordProperty(label + "-" + area.name, where.str());
        std::printf("%s\n", where.str().c_str());
    }
    return differing;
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
    return "hii: a second list under a GUID held: no driver handle again " + name(sameStatus) + ", another driver handle "
        + name(otherStatus);
}

std::string Joined(std::vector<std::string> const& lines)
{
    std::string text;
    for (auto const& line : lines)
        text += "  |" + line + "|\n";
    return text;
}

class QemuComparison : public testing::TestWithParam<char const*> {
protected:
    void SetUp() override
    {
        auto prerequisites = QemuHarness::FindPrerequisites();
        if (!prerequisites.missing.empty())
            GTEST_SKIP() << "QEMU comparison skipped: " << prerequisites.missing
                         << "; `./splash qemu` or `apt-get install qemu-system-x86 ovmf` brings them";
    }

    [[nodiscard]] static Emulator::Scenario LoadScenario(std::string const& backEnd)
    {
        std::string text = kScenarioText;
        text.replace(text.find("BACK_END"), 8, backEnd);
        auto parsed = Emulator::ParseScenario(text, "qemu-comparison", std::filesystem::current_path());
        if (parsed.IsError()) {
            ADD_FAILURE() << parsed.GetError().Message;
            return {};
        }
        return parsed.Value();
    }

    [[nodiscard]] static EmulatorRun PlayOnEmulator(Emulator::Scenario const& scenario)
    {
        EmulatorRun run;
        Emulator::PlayOptions options;
        options.onScreenshot = [&](std::string const& name, Emulator::ScreenImage const& image) {
            run.screens[name] = Picture { image.width, image.height, image.pixels };
        };
        run.play = Emulator::PlayScenario(scenario, options);
        return run;
    }

    [[nodiscard]] static QemuHarness::RunResult PlayInOvmf(QemuHarness::Scenario const& scenario, std::string const& backEnd)
    {
        QemuHarness::RunOptions options;
        options.harnessImage = SPLASH_QEMU_HARNESS_IMAGE;
        options.driverImage = SPLASH_QEMU_DRIVER_IMAGE;
        options.workDirectory = std::filesystem::temp_directory_path() / ("splash-qemu-" + backEnd + "-" + std::to_string(::getpid()));
        options.pictures = OutputDirectory();
        options.timeout = std::chrono::seconds(150);
        auto result = QemuHarness::Run(scenario, options);
        std::error_code error;
        std::filesystem::remove_all(options.workDirectory, error);
        return result;
    }
};

TEST_P(QemuComparison, SameScenarioShowsTheSameInOvmfAndTheEmulator)
{
    std::string const backEnd = GetParam();
    auto scenario = LoadScenario(backEnd);
    ASSERT_FALSE(HasFailure());

    auto emulator = PlayOnEmulator(scenario);
    ASSERT_TRUE(emulator.play.bootError.empty()) << emulator.play.bootError;
    ASSERT_EQ(emulator.play.entryStatus, 0u);

    // Both runs play every step, so the emulator must have taken each one.
    for (auto const& outcome : emulator.play.steps) {
        EXPECT_FALSE(outcome.refused) << "step " << outcome.Number() << " (" << outcome.kind << "): " << outcome.result;
        EXPECT_NE(outcome.result.rfind("not available yet", 0), 0u) << "step " << outcome.Number() << ": " << outcome.result;
    }

    auto translation = QemuHarness::Translate(scenario);
    QemuHarness::AppendLateProgressCheck(translation.scenario);
    auto qemu = PlayInOvmf(translation.scenario, backEnd);
    ASSERT_TRUE(qemu.finished) << qemu.error << "\n" << qemu.harnessLog;
    EXPECT_EQ(qemu.harnessStatus, "Success") << qemu.harnessLog;
    EXPECT_LT(qemu.seconds, 120.0);
    std::printf("%s: OVMF run %.1f s\n", backEnd.c_str(), qemu.seconds);

    // The serial console: the lines up to ReadyToBoot.
    auto const* lateMark = &qemu.marks.back();
    ASSERT_EQ(lateMark->first, QemuHarness::LateCodeMark);
    auto qemuLines = QemuHarness::ConsoleLines(qemu.serialLog.substr(0, lateMark->second.first));
    auto emulatorLines = QemuHarness::ConsoleLines(emulator.play.serialLog);
    EXPECT_EQ(qemuLines, emulatorLines) << "OVMF's serial console:\n" << Joined(qemuLines) << "the emulator's:\n" << Joined(emulatorLines);

    // The early screen, drawn through the hardware back end.
    for (char const* name : { "entry", "early" }) {
        SCOPED_TRACE(name);
        auto const* shot = qemu.Find(name);
        ASSERT_NE(shot, nullptr);
        ASSERT_EQ(emulator.screens.count(name), 1u);
        Picture ovmf { shot->width, shot->height, shot->pixels };
        auto const& reference = emulator.screens.at(name);
        size_t progress = CompareRegion(backEnd + "-" + name, ovmf, reference, kProgressArea);
        size_t header = CompareRegion(backEnd + "-" + name, ovmf, reference, kHeader);
        if (backEnd != "banked") {
            EXPECT_EQ(progress, 0u);
            EXPECT_EQ(header, 0u);
            continue;
        }
        // QEMU's DISPI ports take 16-bit accesses only: the banked back end's byte-wide
        // index and bank writes are dropped, the bank register stays 0 and every row lands
        // in the first 16 rows of the screen. A difference is explained only by that.
        if (progress != 0 || header != 0) {
            std::string evidence = std::string { "dispi " } + name + ": id B0C5, 1024 x 768, 32 bits, enable 0041, bank 0";
            EXPECT_NE(qemu.harnessLog.find(evidence), std::string::npos)
                << "a banked screen differs without the dropped bank writes to explain it:\n" << qemu.harnessLog;
            std::printf("banked: %s differs (%zu progress-area and %zu header pixels): QEMU's DISPI ports dropped the "
                        "back end's byte-wide writes, the bank stayed 0\n",
                name, progress, header);
        }
    }

    // The emulator's HII database takes and refuses a second list under one GUID as OVMF's.
    EXPECT_NE(qemu.harnessLog.find(EmulatorHiiGuidRule()), std::string::npos)
        << "expected \"" << EmulatorHiiGuidRule() << "\" in the harness log:\n" << qemu.harnessLog;

    // The console on OVMF's GOP and on the emulator's, both at 1024 x 768. OVMF's own
    // console had its font under the package-list GUID of the driver's font, and with no
    // driver handle, as the driver adds its own: OVMF would refuse the driver's list. The
    // harness removed that list with OVMF's console before the driver's entry, so the
    // driver's font is OVMF's only one and the text cells must come out as in the
    // emulator, glyph for glyph.
    EXPECT_NE(qemu.harnessLog.find("OVMF's console font list"), std::string::npos) << qemu.harnessLog;
    EXPECT_EQ(qemu.debugLog.find("HiiAddPackages: NewPackageList"), std::string::npos)
        << "OVMF refused the console's font package:\n" << qemu.debugLog;
    auto const* console = qemu.Find("console");
    ASSERT_NE(console, nullptr);
    ASSERT_EQ(emulator.screens.count("console"), 1u);
    {
        Picture ovmf { console->width, console->height, console->pixels };
        auto const& reference = emulator.screens.at("console");
        EXPECT_EQ(CompareRegion(backEnd + "-console", ovmf, reference, kTextCells), 0u);
        EXPECT_EQ(CompareRegion(backEnd + "-console", ovmf, reference, kConsoleWindow), 0u);
        EXPECT_EQ(CompareRegion(backEnd + "-console", ovmf, reference, kWholeScreen), 0u);
    }

    // After ReadyToBoot a further progress code changes nothing in OVMF.
    auto const* before = qemu.Find(QemuHarness::BeforeLateCodeScreen);
    auto const* after = qemu.Find(QemuHarness::AfterLateCodeScreen);
    ASSERT_NE(before, nullptr);
    ASSERT_NE(after, nullptr);
    EXPECT_TRUE(before->pixels == after->pixels);
    EXPECT_EQ(qemu.serialLog.substr(lateMark->second.first), "") << "echoed after ReadyToBoot";
}

INSTANTIATE_TEST_SUITE_P(BackEnds, QemuComparison, testing::Values("linear", "banked"),
    [](testing::TestParamInfo<char const*> const& info) { return std::string { info.param }; });

}

#else

TEST(QemuComparison, SameScenarioShowsTheSameInOvmfAndTheEmulator)
{
    GTEST_SKIP() << "QEMU comparison skipped: this build has no firmware image (SPLASH_FIRMWARE=OFF)";
}

#endif
