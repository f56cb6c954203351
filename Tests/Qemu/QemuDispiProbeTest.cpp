// How QEMU's DISPI adapter answers each access width on its index port (0x1CE) and its
// data port (0x1CF), measured by a harness run in OVMF, and the same accesses played on
// the emulator's DISPI model: every read must give what QEMU gave. The model's comment
// states the facts; this test keeps them measured.

#include <gtest/gtest.h>

#ifdef SPLASH_QEMU_RUNNER

#include "ScenarioTranslation.h"

#include <Emulator/MachineTestServer.h>

#include <unistd.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr uint16_t IndexPort = 0x1CE;
constexpr uint16_t DataPort = 0x1CF;

struct PortAccess {
    bool read;
    uint16_t port;
    uint8_t width;
    uint32_t value;     // what a write writes
    char const* what;   // what a read shows
};

constexpr PortAccess Read(uint16_t port, uint8_t width, char const* what)
{
    return { true, port, width, 0, what };
}
constexpr PortAccess Write(uint16_t port, uint8_t width, uint32_t value)
{
    return { false, port, width, value, "" };
}

// Starts from a known state with 16-bit accesses (index 5, the bank, holding 3), then tries
// each width on each port and reads back with 16-bit accesses what it did.
constexpr PortAccess kProbe[] = {
    Write(IndexPort, 2, 5),
    Write(DataPort, 2, 3),
    Read(IndexPort, 2, "16-bit read of the index port: the index"),
    Read(DataPort, 2, "16-bit read of the data port: the bank"),
    Read(IndexPort, 1, "8-bit read of the index port"),
    Read(DataPort, 1, "8-bit read of the data port"),
    Read(IndexPort, 4, "32-bit read of the index port"),
    Write(IndexPort, 1, 0),
    Read(IndexPort, 2, "the index after an 8-bit index write of 0"),
    Read(DataPort, 2, "the selected register after an 8-bit index write of 0"),
    Write(DataPort, 1, 7),
    Read(DataPort, 2, "the bank after an 8-bit data write of 7"),
    Write(IndexPort, 4, 0),
    Read(IndexPort, 2, "the index after a 32-bit index write of 0"),
    Write(DataPort, 4, 9),
    Read(DataPort, 2, "the bank after a 32-bit data write of 9"),
    Write(DataPort, 2, 0x1FF),
    Read(DataPort, 2, "the bank after a 16-bit data write of 0x1FF"),
    Write(IndexPort, 2, 0),
    Read(DataPort, 2, "the identification register after a 16-bit index write of 0"),
    Write(IndexPort, 2, 5),
    Write(DataPort, 2, 0),
};

// The accesses on the emulator's banked server with the path open, as the banked back
// end's Open leaves it (in OVMF the harness runs that Open before the accesses).
std::vector<uint32_t> PlayOnEmulator()
{
    Emulator::Testing::TestServer server(Emulator::Testing::BankedTopology());
    server.OpenPath(0xC9000000);
    server.machine.WriteConfiguration(server.Video(0x10), 4, 0x90000000);
    server.machine.WriteConfiguration(server.Video(0x04), 4, 0x00000003);
    std::vector<uint32_t> reads;
    for (auto const& access : kProbe) {
        if (access.read)
            reads.push_back(static_cast<uint32_t>(server.machine.ReadPort(access.port, access.width)));
        else
            server.machine.WritePort(access.port, access.width, access.value);
    }
    return reads;
}

TEST(QemuDispiProbe, EachAccessWidthAnswersInTheEmulatorAsInQemu)
{
    auto prerequisites = QemuHarness::FindPrerequisites();
    if (!prerequisites.missing.empty())
        GTEST_SKIP() << "QEMU probe skipped: " << prerequisites.missing;

    QemuHarness::Scenario scenario;
    scenario.name = "dispi-probe";
    scenario.platform.banked = true;
    scenario.platform.paintInitialSplash = false;
    scenario.state.resize(sizeof(EarlyVideoSplashState));
    auto const state = Emulator::DefaultSplashState();
    std::memcpy(scenario.state.data(), &state, sizeof(state));
    scenario.steps.push_back({ .kind = QemuHarness::Step::Kind::OpenPath });
    for (auto const& access : kProbe) {
        QemuHarness::Step step { .kind
            = access.read ? QemuHarness::Step::Kind::PortRead : QemuHarness::Step::Kind::PortWrite };
        step.port = access.port;
        step.width = access.width;
        step.value = access.value;
        scenario.steps.push_back(step);
    }
    scenario.steps.push_back({ .kind = QemuHarness::Step::Kind::ClosePath });

    QemuHarness::RunOptions options;
    options.harnessImage = SPLASH_QEMU_HARNESS_IMAGE;
    options.driverImage = SPLASH_QEMU_DRIVER_IMAGE;
    options.workDirectory
        = std::filesystem::temp_directory_path() / ("splash-qemu-dispi-probe-" + std::to_string(::getpid()));
    auto result = QemuHarness::Run(scenario, options);
    std::error_code error;
    std::filesystem::remove_all(options.workDirectory, error);
    ASSERT_TRUE(result.finished) << result.error << "\n" << result.harnessLog;

    auto const emulator = PlayOnEmulator();
    std::vector<PortAccess> reads;
    for (auto const& access : kProbe) {
        if (access.read)
            reads.push_back(access);
    }
    ASSERT_EQ(result.portReads.size(), reads.size()) << result.harnessLog;
    ASSERT_EQ(emulator.size(), reads.size());
    for (size_t index = 0; index < reads.size(); ++index) {
        std::printf("dispi probe: %-62s QEMU 0x%X, emulator 0x%X\n", reads[index].what, result.portReads[index],
            emulator[index]);
        EXPECT_EQ(emulator[index], result.portReads[index]) << reads[index].what;
    }
}

}

#endif
