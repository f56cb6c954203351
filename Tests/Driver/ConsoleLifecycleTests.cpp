// The console's lifecycle where services refuse it: its protocol install failing in Start,
// the uninstall failing in Stop, a Stop on a controller it does not own, a second Stop
// after a failed one (the list guard), and the entry going on when the console cannot
// start at all.

#include "ConsoleTestSupport.h"

#include <cstring>

namespace {

using namespace ConsoleTest;
using Emulator::UefiService;

constexpr EFI_GUID SplashProtocolGuid = EARLY_VIDEO_SPLASH_PROTOCOL_GUID;

ConsoleOptions SplashUnconnected()
{
    ConsoleOptions options;
    options.Server = ConsoleOptions::SplashServer();
    options.Connect = false;
    return options;
}

// Where the splash core draws now: a notice line lands on the BMC frame buffer when no
// console device is on the list, and through the device's GOP otherwise.
struct DrawnOn {
    bool hardware;
    bool device;
};

DrawnOn NoticeLineDrawnOn(ConsoleServer& console, char const* text)
{
    auto const hardware = console.server.Screen();
    auto const blts = console.Blts().TotalCalls();
    EXPECT_EQ(console.server.SplashProtocol()->SetNoticeLine(text), EFI_SUCCESS);
    return { console.server.Screen() != hardware, console.Blts().TotalCalls() != blts };
}

// Each status InstallMultipleProtocolInterfaces can return.
class TextOutInstallFailure : public ::testing::TestWithParam<EFI_STATUS> {};

TEST_P(TextOutInstallFailure, StartReturnsItAndLeavesNothingAndTheSplashOnTheHardware)
{
    ConsoleServer console(SplashUnconnected());
    ASSERT_EQ(console.Supported(), EFI_SUCCESS);
    auto const blocks = console.Pool().OutstandingBlocks();
    console.server.Uefi().Faults().FailCall(
        UefiService::InstallMultipleProtocolInterfaces, GetParam(), 1, SimpleTextOutGuid);
    EXPECT_EQ(console.Start(), GetParam());
    EXPECT_EQ(console.server.Uefi().Faults().InjectedFailures(), 1u);
    EXPECT_EQ(console.TextOut(), nullptr);
    EXPECT_EQ(console.Pool().OutstandingBlocks(), blocks);
    EXPECT_EQ(console.Pool().InvalidFrees(), 0u);
    EXPECT_TRUE(
        console.Handles().OpenRecords(console.controller, Emulator::KnownGuids::GraphicsOutputProtocol).empty());
    auto const drawn = NoticeLineDrawnOn(console, "After the failed start");
    EXPECT_TRUE(drawn.hardware) << "no device went on the list";
    EXPECT_FALSE(drawn.device);
    // The controller can still be bound.
    EXPECT_EQ(console.Start(), EFI_SUCCESS);
    EXPECT_TRUE(NoticeLineDrawnOn(console, "Bound at last").device);
}

INSTANTIATE_TEST_SUITE_P(Lifecycle, TextOutInstallFailure,
    ::testing::Values(EFI_OUT_OF_RESOURCES, EFI_INVALID_PARAMETER, EFI_ALREADY_STARTED));

// Each status UninstallProtocolInterface can return.
class TextOutUninstallFailure : public ::testing::TestWithParam<EFI_STATUS> {};

TEST_P(TextOutUninstallFailure, StopReturnsItTakesTheDeviceOffTheListAndKeepsTheRecord)
{
    ConsoleServer console(SplashUnconnected());
    auto const blocks = console.Pool().OutstandingBlocks();
    ASSERT_EQ(console.Connect(), EFI_SUCCESS);
    auto const bound = console.Pool().OutstandingBlocks();

    console.server.Uefi().Faults().FailCall(UefiService::UninstallProtocolInterface, GetParam(), 1, SimpleTextOutGuid);
    EXPECT_EQ(console.Stop(), GetParam());
    EXPECT_EQ(console.server.Uefi().Faults().InjectedFailures(), 1u);
    // The protocol could not be taken away, so the record and the GOP it opened stay...
    EXPECT_NE(console.TextOut(), nullptr);
    EXPECT_EQ(console.Pool().OutstandingBlocks(), bound);
    EXPECT_EQ(
        console.Handles().OpenRecords(console.controller, Emulator::KnownGuids::GraphicsOutputProtocol).size(), 1u);
    // ...but the splash is no longer drawn on it.
    auto const drawn = NoticeLineDrawnOn(console, "After the failed stop");
    EXPECT_TRUE(drawn.hardware);
    EXPECT_FALSE(drawn.device);

    // A Stop that works then gives everything back.
    EXPECT_EQ(console.Stop(), EFI_SUCCESS);
    EXPECT_EQ(console.TextOut(), nullptr);
    EXPECT_EQ(console.Pool().OutstandingBlocks(), blocks);
    EXPECT_TRUE(
        console.Handles().OpenRecords(console.controller, Emulator::KnownGuids::GraphicsOutputProtocol).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Lifecycle, TextOutUninstallFailure, ::testing::Values(EFI_NOT_FOUND, EFI_ACCESS_DENIED, EFI_INVALID_PARAMETER));

TEST(ConsoleLifecycle, StopOnAControllerWithoutTheConsoleIsNotStartedAndTouchesNothing)
{
    ConsoleServer console(SplashUnconnected());
    ASSERT_EQ(console.Connect(), EFI_SUCCESS);
    GopControllerOptions other;
    other.Path.PciDevice = 5;
    auto* second = console.server.AddGopController(other);
    ASSERT_NE(second, nullptr);
    auto const blocks = console.Pool().OutstandingBlocks();

    auto* binding = console.Binding();
    EXPECT_EQ(binding->Stop(binding, second->Handle(), 0, nullptr), EFI_NOT_STARTED) << "never started";
    EXPECT_EQ(console.Pool().OutstandingBlocks(), blocks);
    EXPECT_NE(console.TextOut(), nullptr);
    EXPECT_TRUE(NoticeLineDrawnOn(console, "The bound device still draws").device);

    ASSERT_EQ(console.Stop(), EFI_SUCCESS);
    EXPECT_EQ(console.Stop(), EFI_NOT_STARTED) << "stopped already";
    EXPECT_TRUE(NoticeLineDrawnOn(console, "Back on the hardware").hardware);
}

// Two devices; the first one's Stop fails after taking it off the list, the second is
// stopped and freed, then the first one's Stop is tried again. The record already off the
// list must not be unlinked a second time: its links would still point at the freed
// second record and put it back at the head of the list. With assertions on, the list
// functions would also report the second removal.
TEST(ConsoleLifecycle, ASecondStopAfterAFailedOneLeavesTheListWhole)
{
    auto options = SplashUnconnected();
    options.Server.DebugPropertyMask = 0x03;   // assertions and prints on, no dead loop
    ConsoleServer console(options);
    ASSERT_EQ(console.bootStatus, EFI_SUCCESS);
    auto const blocks = console.Pool().OutstandingBlocks();
    ASSERT_EQ(console.Connect(), EFI_SUCCESS);
    GopControllerOptions otherOptions;
    otherOptions.Path.PciDevice = 5;
    auto* other = console.server.AddGopController(otherOptions);
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(console.server.ConnectController(*other), EFI_SUCCESS);

    auto& faults = console.server.Uefi().Faults();
    faults.FailCall(UefiService::UninstallProtocolInterface, EFI_ACCESS_DENIED, 1, SimpleTextOutGuid);
    EXPECT_EQ(console.Stop(), EFI_ACCESS_DENIED);
    auto const otherBlts = other->Blts().TotalCalls();
    auto const drawn = NoticeLineDrawnOn(console, "On the other device only");
    EXPECT_FALSE(drawn.device);
    EXPECT_GT(other->Blts().TotalCalls(), otherBlts);

    ASSERT_EQ(console.server.DisconnectController(*other), EFI_SUCCESS);
    EXPECT_EQ(console.Stop(), EFI_SUCCESS);
    EXPECT_EQ(console.TextOut(), nullptr);
    EXPECT_EQ(console.Pool().OutstandingBlocks(), blocks);
    EXPECT_EQ(console.Pool().InvalidFrees(), 0u);

    // The list is empty again: the splash is back on the hardware, on no device.
    auto const otherStopped = other->Blts().TotalCalls();
    auto const back = NoticeLineDrawnOn(console, "Back on the hardware");
    EXPECT_TRUE(back.hardware);
    EXPECT_FALSE(back.device);
    EXPECT_EQ(other->Blts().TotalCalls(), otherStopped);
    // Other assertions of the boot (the HII services absent at the constructors, the HOB
    // the discovery cannot build) are not this test's; the list functions' are.
    EXPECT_EQ(console.server.DebugLog().find("LinkedList.cpp"), std::string::npos) << console.server.DebugLog();
}

// A console's Start forgets what the hardware showed of the progress line (the GOP may
// drive the same video function): the next line on the hardware is drawn whole, even when
// the Start failed and the splash never left the hardware. Drawn whole, the line costs what
// it costs after any other drawing on the hardware, which forgets it too.
TEST(ConsoleLifecycle, ProgressBackOnTheHardwareIsDrawnWholeAfterAStart)
{
    constexpr uint32_t First = 0x03811010;
    constexpr uint32_t Second = 0x03811014;
    auto storesFor = [](ConsoleServer& console, uint32_t code) {
        auto const before = console.server.Topology().g200->Counters().frameBufferStores;
        console.server.ReportProgressCode(code);
        return console.server.Topology().g200->Counters().frameBufferStores - before;
    };
    // One server at a time: the emulated firmware is one per process.
    uint64_t whole = 0;
    {
        ConsoleServer other(SplashUnconnected());
        (void)storesFor(other, First);
        ASSERT_EQ(other.server.SplashProtocol()->SetNoticeLine("Another drawing"), EFI_SUCCESS);
        whole = storesFor(other, Second);
    }
    {
        ConsoleServer changed(SplashUnconnected());
        (void)storesFor(changed, First);
        ASSERT_LT(storesFor(changed, Second), whole) << "a line after a line stores only the change";
    }
    for (bool const startFails : { true, false }) {
        SCOPED_TRACE(startFails ? "the start fails" : "started, then stopped");
        ConsoleServer console(SplashUnconnected());
        (void)storesFor(console, First);
        if (startFails) {
            console.server.Uefi().Faults().FailCall(
                UefiService::InstallMultipleProtocolInterfaces, EFI_OUT_OF_RESOURCES, 1, SimpleTextOutGuid);
            EXPECT_EQ(console.Start(), EFI_OUT_OF_RESOURCES);
        } else {
            ASSERT_EQ(console.Start(), EFI_SUCCESS);
            ASSERT_EQ(console.Stop(), EFI_SUCCESS);
        }
        EXPECT_EQ(storesFor(console, Second), whole);
    }
}

// The driver binding cannot be installed: the splash goes on without a console.
class ConsoleInstallFailureAtEntry : public ::testing::TestWithParam<EFI_STATUS> {};

TEST_P(ConsoleInstallFailureAtEntry, IsIgnoredAndTheSplashWorks)
{
    Emulator::ServerOptions options;
    options.State.SplashActive = 1;
    Emulator::Server server(options);
    server.Uefi().Faults().FailCall(
        UefiService::InstallMultipleProtocolInterfaces, GetParam(), 1, Emulator::KnownGuids::DriverBindingProtocol);
    EXPECT_EQ(server.Boot(), EFI_SUCCESS);
    EXPECT_EQ(server.Uefi().Faults().InjectedFailures(), 1u);
    EXPECT_TRUE(server.Uefi().Handles().HandlesWith(Emulator::KnownGuids::DriverBindingProtocol).empty());
    EXPECT_NE(server.Uefi().Handles().Find(SplashProtocolGuid), nullptr);
    EXPECT_EQ(server.Uefi().StatusCodes().RegisteredCallbacks(), 1u);
    auto const before = server.Screen();
    server.ReportProgressCode(0x03811010);
    EXPECT_NE(server.Screen(), before) << "progress is still drawn";
}

INSTANTIATE_TEST_SUITE_P(Lifecycle, ConsoleInstallFailureAtEntry,
    ::testing::Values(EFI_OUT_OF_RESOURCES, EFI_INVALID_PARAMETER, EFI_ALREADY_STARTED));

}
