// The driver's entry on the emulated server: back-end choice, the first progress line,
// what each failure leaves set up, update mode, the missing state record.

#include <Emulator/Machine/Machine.h>
#include <Emulator/Machine/ServerTopology.h>
#include <Emulator/Scenario/Server.h>
#include <Emulator/Uefi/UefiEnvironment.h>

#include <Guid/EventGroup.h>

#include <gtest/gtest.h>

namespace {

using Emulator::Server;
using Emulator::ServerOptions;
using Emulator::UefiService;

constexpr EFI_GUID SplashProtocolGuid = EARLY_VIDEO_SPLASH_PROTOCOL_GUID;
constexpr EFI_GUID ReadyToBootGroup = EFI_EVENT_GROUP_READY_TO_BOOT;

// The bar interior: 2 pixels per unit of progress, in the eight bar colours, the rest dark.
constexpr unsigned BarLeft = 257;
constexpr unsigned BarTop = 722;
constexpr uint32_t BarDark = 0x1F4A6C;
constexpr uint32_t BarTopRowColour = 0xE6F4FF;

bool ProtocolInstalled(Server& server)
{
    return server.Uefi().Handles().Find(SplashProtocolGuid) != nullptr;
}

size_t Listeners(Server& server)
{
    return server.Uefi().StatusCodes().RegisteredCallbacks();
}

size_t ReadyToBootMembers(Server& server)
{
    return server.Uefi().Events().GroupMembers(ReadyToBootGroup);
}

// The first line is "Loading BIOS Drivers." with the bar at 48 of 255: 96 filled pixels.
void ExpectFirstProgressBar(Server& server)
{
    EXPECT_EQ(server.Pixel(BarLeft, BarTop), BarTopRowColour);
    EXPECT_EQ(server.Pixel(BarLeft + 95, BarTop), BarTopRowColour);
    EXPECT_EQ(server.Pixel(BarLeft + 96, BarTop), BarDark);
    EXPECT_EQ(server.Pixel(766, BarTop + 7), BarDark);
}

TEST(DriverEntry, LinearBackEndDrawsTheFirstProgressLineAndSetsEverythingUp)
{
    Server server;
    ASSERT_EQ(server.Boot(), EFI_SUCCESS) << server.BootError();
    ExpectFirstProgressBar(server);
    EXPECT_TRUE(ProtocolInstalled(server));
    EXPECT_EQ(Listeners(server), 1u);
    EXPECT_EQ(ReadyToBootMembers(server), 1u);
    EXPECT_NE(server.DebugLog().find("Early video: linear frame buffer"), std::string::npos);
}

TEST(DriverEntry, NonzeroSelectorByteDrawsThroughTheBankedBackEnd)
{
    ServerOptions options;
    options.Banked = true;
    Server server(options);
    ASSERT_EQ(server.Boot(), EFI_SUCCESS) << server.BootError();
    ASSERT_NE(server.Topology().dispi, nullptr);
    ExpectFirstProgressBar(server);
    EXPECT_NE(server.DebugLog().find("Early video: banked window"), std::string::npos);
}

TEST(DriverEntry, InactiveSplashStillGetsItsFirstProgressLine)
{
    ServerOptions options;
    options.State.SplashActive = 0;
    Server server(options);
    ASSERT_EQ(server.Boot(), EFI_SUCCESS);
    ExpectFirstProgressBar(server);
}

TEST(DriverEntry, UpdateModeDrawsNothingButSetsEverythingUp)
{
    ServerOptions options;
    options.UpdateMode = true;
    Server server(options);
    ASSERT_EQ(server.Boot(), EFI_SUCCESS);
    EXPECT_EQ(server.Topology().g200->Counters().frameBufferStores, 0u);
    EXPECT_EQ(server.Pixel(BarLeft, BarTop), 0u);
    EXPECT_TRUE(ProtocolInstalled(server));
    EXPECT_EQ(Listeners(server), 1u);
    EXPECT_EQ(ReadyToBootMembers(server), 1u);
}

TEST(DriverEntry, InvisibleVideoFunctionSkipsTheDrawingAndTheEntryGoesOn)
{
    ServerOptions options;
    options.VideoFunctionPresent = false;
    Server server(options);
    ASSERT_EQ(server.Boot(), EFI_SUCCESS);
    EXPECT_NE(server.DebugLog().find("[VornEarlyVideoEnableDecode] G200 graphics adapter is not visible \n"),
        std::string::npos);
    EXPECT_TRUE(ProtocolInstalled(server));
    // The path is closed again and the decode control is back to what it was.
    auto& topology = server.Topology();
    EXPECT_EQ(topology.decodeControl.Control(), options.DecodeControlInitial);
    EXPECT_EQ(topology.rootPort.PeekConfiguration(0x18, 4), 0u);
    EXPECT_EQ(topology.rootPort.PeekConfiguration(0x04, 2), 0u);
    EXPECT_EQ(topology.bmcBridge.PeekConfiguration(0x18, 4), 0u);
}

TEST(DriverEntry, MissingStateRecordStopsBeforeAnySetUp)
{
    ServerOptions options;
    options.StateHobPresent = false;
    Server server(options);
    EXPECT_EQ(server.Boot(), EFI_NOT_FOUND);
    EXPECT_NE(server.DebugLog().find("splash state HOB not found"), std::string::npos);
    EXPECT_FALSE(ProtocolInstalled(server));
    EXPECT_EQ(Listeners(server), 0u);
    EXPECT_EQ(ReadyToBootMembers(server), 0u);
    EXPECT_EQ(server.Topology().g200->Counters().frameBufferStores, 0u);
}

// Each failure of the entry: its status, the first drawing when it came before, and no
// event, listener or protocol left behind: the DXE core unloads a driver whose entry
// fails, and anything left would call into the unloaded image.
struct EntryFailure {
    char const* name;
    void (*arrange)(ServerOptions&);
    void (*inject)(Server&);
    EFI_STATUS status;
    bool drawn;
    size_t readyToBootMembers;
    size_t listeners;
    bool protocol;
};

// The case's name in test output, instead of the struct's bytes.
void PrintTo(EntryFailure const& value, std::ostream* os)
{
    *os << value.name;
}

// clang-format off
EntryFailure const EntryFailures[] = {
    { .name = "NoPlatformInformation", .arrange = [](ServerOptions& o) { o.PlatformInfoPresent = false; }, .inject = [](Server&) {},
        .status = EFI_NOT_FOUND, .drawn = false, .readyToBootMembers = 0, .listeners = 0, .protocol = false },
    { .name = "GetPlatformInfoFails", .arrange = [](ServerOptions& o) { o.PlatformInfoStatus = EFI_DEVICE_ERROR; }, .inject = [](Server&) {},
        .status = EFI_NOT_FOUND, .drawn = false, .readyToBootMembers = 0, .listeners = 0, .protocol = false },
    { .name = "NoStatusCodeRouter", .arrange = [](ServerOptions& o) { o.RscHandlerPresent = false; }, .inject = [](Server&) {},
        .status = EFI_NOT_FOUND, .drawn = false, .readyToBootMembers = 0, .listeners = 0, .protocol = false },
    { .name = "CreateEventExFails", .arrange = [](ServerOptions&) {},
        .inject = [](Server& s) { s.Uefi().Faults().FailCall(UefiService::CreateEventEx, EFI_OUT_OF_RESOURCES); },
        .status = EFI_OUT_OF_RESOURCES, .drawn = true, .readyToBootMembers = 0, .listeners = 0, .protocol = false },
    { .name = "CreateEventFails", .arrange = [](ServerOptions&) {},
        .inject = [](Server& s) { s.Uefi().Faults().FailCall(UefiService::CreateEvent, EFI_OUT_OF_RESOURCES); },
        .status = EFI_OUT_OF_RESOURCES, .drawn = true, .readyToBootMembers = 0, .listeners = 0, .protocol = false },
    { .name = "InstallFails", .arrange = [](ServerOptions&) {},
        .inject = [](Server& s) { s.Uefi().Faults().FailCall(UefiService::InstallMultipleProtocolInterfaces, EFI_OUT_OF_RESOURCES); },
        .status = EFI_OUT_OF_RESOURCES, .drawn = true, .readyToBootMembers = 0, .listeners = 0, .protocol = false },
};
// clang-format on

class DriverEntryFailure : public testing::TestWithParam<EntryFailure> {};

TEST_P(DriverEntryFailure, ReturnsItsStatusAndLeavesNothingThatCallsIntoTheImage)
{
    auto const& failure = GetParam();
    ServerOptions options;
    failure.arrange(options);
    Server server(options);
    failure.inject(server);
    auto const eventsBefore = server.Uefi().Events().OpenEvents();
    EXPECT_EQ(server.Boot(), failure.status);
    EXPECT_EQ(server.Uefi().Events().OpenEvents(), eventsBefore);
    EXPECT_EQ(server.Topology().g200->Counters().frameBufferStores != 0, failure.drawn);
    EXPECT_EQ(ReadyToBootMembers(server), failure.readyToBootMembers);
    EXPECT_EQ(Listeners(server), failure.listeners);
    EXPECT_EQ(ProtocolInstalled(server), failure.protocol);
}

INSTANTIATE_TEST_SUITE_P(EachFailure, DriverEntryFailure, testing::ValuesIn(EntryFailures),
    [](auto const& info) { return std::string(info.param.name); });

TEST(DriverEntry, ReadyToBootUnregistersTheListenerAndASecondSignalIsHarmless)
{
    Server server;
    ASSERT_EQ(server.Boot(), EFI_SUCCESS);
    ASSERT_EQ(Listeners(server), 1u);
    server.SignalReadyToBoot();
    EXPECT_EQ(Listeners(server), 0u);
    server.SignalReadyToBoot();
    EXPECT_EQ(Listeners(server), 0u);
    EXPECT_TRUE(ProtocolInstalled(server));
}

size_t Occurrences(std::string const& log, std::string const& line)
{
    size_t count = 0;
    for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + line.size()))
        ++count;
    return count;
}

// A production boot pays for every byte on the debug UART: the serial-save HOB, which the
// discovery of every drawing looks for and cannot build in DXE, is reported once per boot.
// With every level printed the discovery's own lines still come with each drawing.
TEST(DriverEntry, TheMissingSerialSaveHobIsReportedOncePerBoot)
{
    std::string const failure
        = "[VornGetFrameBufferMmioBaseAndBus] Failed to BuildGuidHob(gVornSerialSaveExVariableGuid)\n";
    std::string const discovery = "[VornGetFrameBufferMmioBaseAndBus]  Hob Stack ID   = 0x1\n";
    for (bool const production : { false, true }) {
        SCOPED_TRACE(production ? "DEBUG_ERROR only" : "every level");
        ServerOptions options;
        if (production)
            options.DebugErrorLevel = 0x80000000;
        Server server(options);
        ASSERT_EQ(server.Boot(), EFI_SUCCESS);
        auto const afterEntry = Occurrences(server.DebugLog(), discovery);
        server.ReportDriverStarts(30);   // three more lines of the driver-load ladder
        EXPECT_EQ(Occurrences(server.DebugLog(), failure), 1u);
        if (production) {
            EXPECT_EQ(server.DebugLog(), failure);
        } else {
            EXPECT_GT(afterEntry, 1u);
            EXPECT_EQ(Occurrences(server.DebugLog(), discovery), 4 * afterEntry);
        }
    }
}

TEST(DriverEntry, EveryBootStartsFromZeroedGlobals)
{
    // The splash protocol's handle is a module global that starts NULL: a second load of
    // the image must install on a new handle again rather than fail on a stale one.
    for (int boot = 0; boot < 2; ++boot) {
        Server server;
        ASSERT_EQ(server.Boot(), EFI_SUCCESS);
        EXPECT_TRUE(ProtocolInstalled(server));
    }
}

// The log a play keeps is taken from the UART's own pages with its CRs dropped in place: it
// reads as the copy DebugLog makes, whatever the CRs stand next to, and leaves none behind.
TEST(DriverEntry, TheTakenDebugLogReadsAsTheCopyWithoutItsCarriageReturns)
{
    Server server;
    ASSERT_EQ(server.Boot(), EFI_SUCCESS) << server.BootError();
    auto& uart = server.Topology().uart;
    for (char const byte : std::string("\rtwo\r\r\nends\r"))
        ASSERT_TRUE(uart.Write(Emulator::AccessSpace::Port, Emulator::Uart16550::DefaultBase, 1, uint8_t(byte)));
    std::string expected(uart.Received());
    std::erase(expected, '\r');
    ASSERT_NE(expected.find("[VornGetFrameBufferMmioBaseAndBus]"), std::string::npos);
    ASSERT_EQ(server.DebugLog(), expected);

    auto const taken = server.TakeDebugLog();
    EXPECT_TRUE(taken.View() == expected);
    EXPECT_EQ(server.DebugLog(), "");
}

}
