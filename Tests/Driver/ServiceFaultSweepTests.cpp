// Every call the driver makes, failed in turn with every status it can return.
//
// Each phase of a boot (the entry, a console's Start, its text operations, the splash core
// drawing through consoles or through the hardware, a console's Stop) is run once without
// faults, counting its calls of every boot service and protocol. Then, for every call of
// the table below that the phase made and every status that call can answer, the phase runs
// again from a fresh server with one such call failing (the n-th, in turn; long runs are
// sampled) and once with every such call failing. Each run must give the driver's result as
// the phase allows (success, the status, or the one the driver maps it to), leave nothing
// behind (pool, events, protocols, open records, registrations) beyond what the failed
// service itself could not take back, ask for nothing off the screen, and, once the faults
// are lifted, come back to the same screen as the good run; where that is a repaint of the
// splash, it must also be what a fresh composition of the driver's state record draws.

#include "ConsoleTestSupport.h"

#include "Screen/StateOracle.h"

#include <Emulator/Devices/HeaderTextProvider.h>
#include <Emulator/Scenario/ScenarioImages.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <sstream>

namespace {

using namespace ConsoleTest;
using Emulator::ServiceName;
using Emulator::UefiService;

// What each call can answer besides success: the service's or protocol's own list of
// statuses (for the platform's providers: what their callers must expect). Warnings that
// come with an output the emulated call cannot produce when it is failed are left out.
struct FailingCall {
    UefiService Call;
    std::vector<EFI_STATUS> Statuses;
};

std::vector<FailingCall> const& FailingCalls()
{
    static std::vector<FailingCall> const calls {
        { UefiService::AllocatePool, { EFI_OUT_OF_RESOURCES, EFI_INVALID_PARAMETER } },
        { UefiService::FreePool, { EFI_INVALID_PARAMETER } },
        { UefiService::CreateEvent, { EFI_INVALID_PARAMETER, EFI_OUT_OF_RESOURCES } },
        { UefiService::CreateEventEx, { EFI_INVALID_PARAMETER, EFI_OUT_OF_RESOURCES } },
        // Both can only succeed by their descriptions; a DXE core refuses a bad event.
        { UefiService::SignalEvent, { EFI_INVALID_PARAMETER } },
        { UefiService::CloseEvent, { EFI_INVALID_PARAMETER } },
        { UefiService::RegisterProtocolNotify, { EFI_OUT_OF_RESOURCES, EFI_INVALID_PARAMETER } },
        { UefiService::InstallMultipleProtocolInterfaces,
            { EFI_ALREADY_STARTED, EFI_OUT_OF_RESOURCES, EFI_INVALID_PARAMETER } },
        { UefiService::UninstallProtocolInterface, { EFI_NOT_FOUND, EFI_ACCESS_DENIED, EFI_INVALID_PARAMETER } },
        { UefiService::OpenProtocol,
            { EFI_INVALID_PARAMETER, EFI_UNSUPPORTED, EFI_ACCESS_DENIED, EFI_ALREADY_STARTED } },
        { UefiService::CloseProtocol, { EFI_INVALID_PARAMETER, EFI_NOT_FOUND } },
        { UefiService::LocateProtocol, { EFI_INVALID_PARAMETER, EFI_NOT_FOUND } },
        { UefiService::HandleProtocol, { EFI_UNSUPPORTED, EFI_INVALID_PARAMETER } },
        { UefiService::LocateDevicePath, { EFI_NOT_FOUND, EFI_INVALID_PARAMETER } },
        { UefiService::GetVariable,
            { EFI_NOT_FOUND, EFI_BUFFER_TOO_SMALL, EFI_INVALID_PARAMETER, EFI_DEVICE_ERROR, EFI_SECURITY_VIOLATION } },
        { UefiService::RscHandlerRegister, { EFI_OUT_OF_RESOURCES, EFI_ALREADY_STARTED } },
        { UefiService::RscHandlerUnregister, { EFI_INVALID_PARAMETER, EFI_NOT_FOUND } },
        { UefiService::GraphicsOutputQueryMode, { EFI_DEVICE_ERROR, EFI_INVALID_PARAMETER } },
        { UefiService::GraphicsOutputSetMode, { EFI_DEVICE_ERROR, EFI_UNSUPPORTED } },
        { UefiService::GraphicsOutputBlt, { EFI_INVALID_PARAMETER, EFI_DEVICE_ERROR } },
        { UefiService::UgaDrawGetMode, { EFI_DEVICE_ERROR, EFI_NOT_STARTED } },
        { UefiService::UgaDrawSetMode, { EFI_DEVICE_ERROR, EFI_UNSUPPORTED } },
        { UefiService::UgaDrawBlt, { EFI_INVALID_PARAMETER, EFI_DEVICE_ERROR } },
        { UefiService::HiiNewPackageList, { EFI_OUT_OF_RESOURCES, EFI_INVALID_PARAMETER } },
        { UefiService::HiiRemovePackageList, { EFI_NOT_FOUND } },
        { UefiService::HiiStringToImage, { EFI_OUT_OF_RESOURCES, EFI_INVALID_PARAMETER } },
        { UefiService::HiiGetGlyph, { EFI_OUT_OF_RESOURCES, EFI_INVALID_PARAMETER } },
        { UefiService::TextOutOutputString, { EFI_DEVICE_ERROR, EFI_UNSUPPORTED, EFI_WARN_UNKNOWN_GLYPH } },
        { UefiService::GetPlatformInfo, { EFI_NOT_FOUND, EFI_DEVICE_ERROR } },
        { UefiService::PersonalityGetLogo, { EFI_NOT_FOUND, EFI_DEVICE_ERROR } },
        { UefiService::PersonalityGetSplashOptions, { EFI_NOT_FOUND, EFI_DEVICE_ERROR } },
        { UefiService::PlatformLogoGetLogo, { EFI_NOT_FOUND, EFI_DEVICE_ERROR } },
        { UefiService::GetHeaderText, { EFI_NOT_FOUND, EFI_BUFFER_TOO_SMALL, EFI_DEVICE_ERROR } },
        { UefiService::GetSetting, { EFI_NOT_FOUND, EFI_BUFFER_TOO_SMALL, EFI_DEVICE_ERROR } },
    };
    return calls;
}

// Calls that cannot fail: the TPL services, the memory copies, and (outside this list, as
// they answer values, not statuses) the PCD reads.
bool CannotFail(UefiService call)
{
    return call == UefiService::RaiseTPL || call == UefiService::RestoreTPL || call == UefiService::CopyMem
        || call == UefiService::SetMem;
}

// The failure of one run: the n-th call from the phase's start, or every one from it on.
struct Fault {
    UefiService Call;
    EFI_STATUS Status;
    uint64_t Number;
    bool Persistent;
};

std::string Describe(Fault const& fault)
{
    std::ostringstream text;
    text << ServiceName(fault.Call) << (fault.Persistent ? " from call " : " call ") << fault.Number << " fails with 0x"
         << std::hex << fault.Status;
    return text.str();
}

// Call numbers to fail: each of a short run, the first and last four and four between of a
// long one (the Blts of a splash repaint run into the thousands).
std::vector<uint64_t> CallNumbers(uint64_t calls)
{
    std::vector<uint64_t> numbers;
    if (calls <= 12) {
        for (uint64_t number = 1; number <= calls; ++number)
            numbers.push_back(number);
        return numbers;
    }
    std::set<uint64_t> chosen;
    for (uint64_t number = 1; number <= 4; ++number) {
        chosen.insert(number);
        chosen.insert(calls + 1 - number);
    }
    for (uint64_t step = 1; step <= 4; ++step)
        chosen.insert(1 + step * (calls - 1) / 5);
    return { chosen.begin(), chosen.end() };
}

// A server whose platform makes the driver call everything it can: a serial terminal in
// ConOut, an address line to echo, the logo, placement, settings and header-text
// providers, the HII database and font, and one display controller.
ConsoleOptions RichPlatform(Controller kind, bool splash, bool connect)
{
    ConsoleOptions options;
    options.Kind = kind;
    options.Connect = connect;
    options.Server = splash ? ConsoleOptions::SplashServer() : ConsoleOptions::PlainTextServer();
    std::strcpy(options.Server.State.BmcIpLine, "TAVRO IP: 10.1.1.1");
    options.Server.State.ShowEnergyStar = 1;
    auto& providers = options.Server.Providers;
    providers.PersonalityModule.Present = true;
    providers.PersonalityModule.Logo = Emulator::RunLengthBlockLogo(64, 32, 0x2A6FB0, 0xFFFFFF);
    providers.PersonalityModule.Position = Emulator::LogoPosition { 120, 200 };
    providers.PersonalityModule.EnergyStarX = 900;
    providers.PersonalityModule.EnergyStarY = 660;
    providers.PlatformLogo.Present = true;
    providers.PlatformLogo.Logo = Emulator::RunLengthBlockLogo(48, 24, 0x308030, 0xFFFFFF);
    providers.Settings.Values[u"EnergyStarDisplay"] = Emulator::Ucs2SettingValue(u"Enabled");
    return options;
}

// What a platform can count of what the driver holds.
struct Holdings {
    size_t PoolBlocks;
    size_t Events;
    size_t OpenRecords;
    size_t Listeners;
    size_t NotifyRegistrations;
    size_t Handles;
};

struct World : ConsoleServer {
    explicit World(ConsoleOptions options)
        : ConsoleServer(std::move(options))
        , header(Emulator::HeaderTextProvider::Install(server.Uefi(), "Model VS-2 Serial 0042"))
    {
    }
    [[nodiscard]] Emulator::ServiceFaults& Faults() { return server.Uefi().Faults(); }
    // The opens that hold the controller: by driver, by child, exclusive. One for the
    // protocol's pointer alone (GET_PROTOCOL) need not be closed and is not counted.
    [[nodiscard]] size_t OpenRecords()
    {
        if (controller == nullptr)
            return 0;
        size_t records = 0;
        for (auto const& guid : { Emulator::KnownGuids::GraphicsOutputProtocol, Emulator::KnownGuids::UgaDrawProtocol,
                 Emulator::KnownGuids::DevicePathProtocol, SimpleTextOutGuid }) {
            for (auto const& record : Handles().OpenRecords(controller, guid)) {
                if ((record.Attributes
                        & (EFI_OPEN_PROTOCOL_BY_DRIVER | EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER
                            | EFI_OPEN_PROTOCOL_EXCLUSIVE))
                    != 0)
                    records += record.OpenCount;
            }
        }
        return records;
    }
    [[nodiscard]] std::vector<uint32_t> DeviceScreen() const
    {
        return controller ? WholeScreen() : std::vector<uint32_t> {};
    }

    std::unique_ptr<Emulator::HeaderTextProvider> header;
    // What the driver held before a console was bound, for the phases that stop one.
    std::optional<Holdings> unbound;
};

Holdings HoldingsOf(World& world)
{
    auto& uefi = world.server.Uefi();
    return { uefi.Pool().OutstandingBlocks(), uefi.Events().OpenEvents(), world.OpenRecords(),
        uefi.StatusCodes().RegisteredCallbacks(), uefi.Handles().NotifyRegistrations(), uefi.Handles().HandleCount() };
}

// What a failed service itself may leave: a block it did not free, an event it did not
// close, an open record it did not take away.
Holdings Allowance(Fault const* fault, uint64_t injected)
{
    Holdings allowed {};
    if (fault == nullptr)
        return allowed;
    if (fault->Call == UefiService::FreePool)
        allowed.PoolBlocks = injected;
    if (fault->Call == UefiService::CloseEvent)
        allowed.Events = injected;
    if (fault->Call == UefiService::CloseProtocol)
        allowed.OpenRecords = injected;
    return allowed;
}

void ExpectHoldingsBack(Holdings const& now, Holdings const& before, Holdings const& allowed, char const* what)
{
    SCOPED_TRACE(what);
    EXPECT_EQ(now.PoolBlocks, before.PoolBlocks + allowed.PoolBlocks) << "pool blocks";
    EXPECT_EQ(now.Events, before.Events + allowed.Events) << "events";
    EXPECT_EQ(now.OpenRecords, before.OpenRecords + allowed.OpenRecords) << "open records";
    EXPECT_EQ(now.Listeners, before.Listeners) << "status-code listeners";
    EXPECT_EQ(now.NotifyRegistrations, before.NotifyRegistrations) << "protocol notifications";
    EXPECT_EQ(now.Handles, before.Handles) << "handles";
}

// The statuses of one run's steps, by name.
using Results = std::vector<std::pair<std::string, EFI_STATUS>>;

// One part of a boot whose calls are failed in turn.
struct Phase {
    char const* Name;
    ConsoleOptions Options;
    bool ActIsBoot;   // the act is the driver's entry (the world is built inside it)
    std::function<void(World&, Results&)> Act;
    // Brings a booted world to the act's start; nothing fails yet.
    std::function<void(World&)> Prepare;
    // Checks one run right after its act (fault: null for the good run).
    std::function<void(World&, Results const&, Holdings const&, Fault const*, uint64_t injected)> Check;
    // With the faults lifted, brings the world to the state whose screen must be the good
    // run's; none where the run cannot come back to it (the entry failed, or a failed
    // CloseProtocol left the controller held by the driver).
    std::function<std::optional<std::vector<uint32_t>>(World&)> Repair;
};

// The good run: how often the act called each service, and the screen after the repair.
struct GoodRun {
    std::map<UefiService, uint64_t> Calls;
    std::optional<std::vector<uint32_t>> Screen;
};

size_t Differences(std::vector<uint32_t> const& screen, std::vector<uint32_t> const& good)
{
    if (screen.size() != good.size())
        return std::max(screen.size(), good.size());
    size_t count = 0;
    for (size_t index = 0; index < screen.size(); ++index)
        count += screen[index] != good[index] ? 1 : 0;
    return count;
}

void ExpectSoundDrawing(World& world, uint64_t rejectedBefore)
{
    EXPECT_EQ(world.Pool().InvalidFrees(), 0u);
    EXPECT_EQ(world.Pool().GuardViolations(), 0u);
    if (world.gop || world.uga) {
        EXPECT_EQ(world.Blts().Rejected, rejectedBefore) << "a Blt asked for something off the screen";
    }
}

std::map<UefiService, uint64_t> CallCounts(World& world)
{
    std::map<UefiService, uint64_t> counts;
    for (size_t index = 0; index < Emulator::UefiServiceCount; ++index) {
        auto const call = static_cast<UefiService>(index);
        counts[call] = world.Faults().Calls(call);
    }
    return counts;
}

// One run of a phase: a fresh world, the fault armed at the act's start, the checks.
std::optional<std::vector<uint32_t>> RunPhase(
    Phase const& phase, Fault const* fault, std::map<UefiService, uint64_t>* calls)
{
    auto options = phase.Options;
    std::optional<Holdings> bootBefore;
    std::map<UefiService, uint64_t> countsBefore;
    auto arm = [fault](Emulator::ServiceFaults& faults) {
        if (fault == nullptr)
            return;
        if (fault->Persistent)
            faults.FailCallsFrom(fault->Call, fault->Status, fault->Number);
        else
            faults.FailCall(fault->Call, fault->Status, fault->Number);
    };
    if (phase.ActIsBoot) {
        options.BeforeBoot = [&](Emulator::Server& server) {
            auto& uefi = server.Uefi();
            // No controller exists yet, so nothing holds one open.
            bootBefore = Holdings { uefi.Pool().OutstandingBlocks(), uefi.Events().OpenEvents(), 0,
                uefi.StatusCodes().RegisteredCallbacks(), uefi.Handles().NotifyRegistrations(),
                uefi.Handles().HandleCount() };
            for (size_t index = 0; index < Emulator::UefiServiceCount; ++index)
                countsBefore[static_cast<UefiService>(index)] = uefi.Faults().Calls(static_cast<UefiService>(index));
            arm(uefi.Faults());
        };
    }
    World world(std::move(options));
    if (!phase.ActIsBoot) {
        EXPECT_EQ(world.bootStatus, EFI_SUCCESS) << world.server.BootError();
    }
    Results results;
    Holdings before {};
    uint64_t const rejected = (world.gop || world.uga) ? world.Blts().Rejected : 0;
    if (phase.ActIsBoot) {
        before = *bootBefore;
        results.push_back({ "entry", world.bootStatus });
    } else {
        if (phase.Prepare)
            phase.Prepare(world);
        before = HoldingsOf(world);
        countsBefore = CallCounts(world);
        arm(world.Faults());
        phase.Act(world, results);
    }
    if (calls != nullptr) {
        for (auto const& [call, count] : CallCounts(world))
            (*calls)[call] = count - countsBefore[call];
    }
    uint64_t const injected = world.Faults().InjectedFailures();
    if (fault != nullptr) {
        if (fault->Persistent) {
            EXPECT_GE(injected, 1u) << "the fault was never reached";
        } else {
            EXPECT_EQ(injected, 1u) << "the fault was never reached";
        }
    }
    phase.Check(world, results, before, fault, injected);
    world.Faults().Clear();
    auto screen = phase.Repair(world);
    ExpectSoundDrawing(world, rejected);
    return screen;
}

class EveryServiceFails : public ::testing::TestWithParam<Phase> {};

// The case's name in test output, instead of the struct's bytes.
void PrintTo(Phase const& value, std::ostream* os)
{
    *os << value.Name;
}

TEST_P(EveryServiceFails, InTurnWithEachStatus)
{
    auto const& phase = GetParam();
    GoodRun good;
    good.Screen = RunPhase(phase, nullptr, &good.Calls);
    ASSERT_FALSE(HasFailure()) << "the good run";
    ASSERT_TRUE(good.Screen.has_value());

    // Every call the phase makes is either failed below or one that cannot fail.
    std::set<UefiService> swept;
    for (auto const& failing : FailingCalls())
        swept.insert(failing.Call);
    for (auto const& [call, count] : good.Calls) {
        if (count > 0 && !CannotFail(call)) {
            EXPECT_TRUE(swept.contains(call)) << ServiceName(call) << " is called but not failed";
        }
    }

    size_t runs = 0;
    for (auto const& failing : FailingCalls()) {
        auto const count = good.Calls[failing.Call];
        if (count == 0)
            continue;
        for (EFI_STATUS status : failing.Statuses) {
            std::vector<Fault> faults;
            for (uint64_t number : CallNumbers(count))
                faults.push_back({ failing.Call, status, number, false });
            faults.push_back({ failing.Call, status, 1, true });
            for (auto const& fault : faults) {
                SCOPED_TRACE(Describe(fault));
                auto const screen = RunPhase(phase, &fault, nullptr);
                if (screen) {
                    EXPECT_EQ(Differences(*screen, *good.Screen), 0u)
                        << "pixels differ from the good run's once the faults are lifted";
                }
                ++runs;
                if (HasFailure())
                    return;
            }
        }
    }
    EXPECT_GT(runs, 0u);
    RecordProperty("runs", static_cast<int>(runs));
    // SPLASH_SWEEP_CALLS=1 lists what each phase calls and how many runs it made of it.
    if (std::getenv("SPLASH_SWEEP_CALLS") != nullptr) {
        std::cout << phase.Name << ": " << runs << " runs;";
        for (auto const& [call, count] : good.Calls) {
            if (count > 0)
                std::cout << " " << ServiceName(call) << "=" << count;
        }
        std::cout << "\n";
    }
}

//
// The phases.
//

bool AllowedStatus(EFI_STATUS status, Fault const* fault, std::initializer_list<EFI_STATUS> mapped)
{
    if (status == EFI_SUCCESS || (fault != nullptr && status == fault->Status))
        return true;
    return std::find(mapped.begin(), mapped.end(), status) != mapped.end();
}

// Where the splash core draws: a notice line lands on the BMC frame buffer with no console
// device on the list, and through the device otherwise.
bool NoticeLineReachesTheDevice(World& world)
{
    auto const blts = (world.gop || world.uga) ? world.Blts().TotalCalls() : 0;
    auto const hardware = world.server.Screen();
    EXPECT_EQ(world.server.SplashProtocol()->SetNoticeLine("Where am I drawn"), EFI_SUCCESS);
    bool const device = (world.gop || world.uga) && world.Blts().TotalCalls() != blts;
    EXPECT_NE(device, world.server.Screen() != hardware) << "drawn on exactly one of the device and the hardware";
    return device;
}

// The text modes of a bound console are sound whatever failed while they were built.
void ExpectSoundConsole(World& world)
{
    if (world.gop) {
        ExpectSoundTextModes(world, GopControllerOptions {}.Modes);
        return;
    }
    UINTN columns = 0;
    UINTN rows = 0;
    EXPECT_EQ(world.Mode().MaxMode, 3);
    EXPECT_EQ(world.QueryMode(0, columns, rows), EFI_SUCCESS);
    EXPECT_EQ(columns, 80u);
    EXPECT_EQ(world.QueryMode(2, columns, rows), EFI_SUCCESS);
    EXPECT_EQ(columns, 126u);
    EXPECT_EQ(world.ScreenWidth(), 1024u);
}

// A console that has just cleared with the splash active shows the driver's state record,
// as a fresh composition of it draws it.
void ExpectTheSplashShowsTheState(World& world)
{
    auto const state = world.server.DriverSplashState();
    ASSERT_TRUE(state.has_value());
    ASSERT_NE(state->SplashActive, 0);
    auto const& options = world.server.Options();
    auto const composed = ScreenTest::ComposeState(world.server, *state, false, options.UpdateMode,
        options.BiosUpdateWording, world.server.DriverProgressAreaCleared());
    EXPECT_EQ(Differences(world.DeviceScreen(), composed.pixels), 0u)
        << "pixels differ from a composition of the state";
}

// The entry: a failure either stops it with nothing left behind that would call into the
// unloaded image, or leaves a driver that draws progress and binds a console.
Phase EntryPhase()
{
    Phase phase { "Entry", RichPlatform(Controller::Gop, true, false), true, nullptr, nullptr, nullptr, nullptr };
    phase.Check
        = [](World& world, Results const& results, Holdings const& before, Fault const* fault, uint64_t injected) {
              auto const status = results.front().second;
              EXPECT_TRUE(AllowedStatus(status, fault, { EFI_NOT_FOUND })) << "entry returned 0x" << std::hex << status;
              if (status != EFI_SUCCESS) {
                  auto now = HoldingsOf(world);
                  // The controller and the header-text provider come after the entry; the
                  // driver's own protocols are checked one by one below.
                  now.Handles = before.Handles;
                  ExpectHoldingsBack(now, before, Allowance(fault, injected), "a failed entry");
                  EXPECT_EQ(world.server.SplashProtocol(), nullptr);
                  EXPECT_EQ(world.Binding(), nullptr);
              }
          };
    phase.Repair = [](World& world) -> std::optional<std::vector<uint32_t>> {
        if (world.bootStatus != EFI_SUCCESS)
            return std::nullopt;
        // A listener the router could not register is not retried: the entry goes on
        // without it (its result is ignored), and no progress is drawn.
        auto const before = world.server.Screen();
        bool const listening = world.server.Uefi().StatusCodes().RegisteredCallbacks() == 1;
        world.server.ReportProgressCode(0x03811010);
        auto screen = world.server.Screen();
        EXPECT_EQ(screen != before, listening) << "progress is drawn exactly when the listener is registered";
        if (world.Binding() != nullptr) {
            EXPECT_EQ(world.Connect(), EFI_SUCCESS);
            if (world.TextOut() != nullptr)
                ExpectSoundConsole(world);
        }
        if (!listening)
            return std::nullopt;
        return screen;
    };
    return phase;
}

// A console's Start on a GOP or UGA controller.
Phase StartPhase(char const* name, Controller kind, bool splash)
{
    Phase phase { name, RichPlatform(kind, splash, false), false, nullptr, nullptr, nullptr, nullptr };
    phase.Act = [](World& world, Results& results) {
        auto const supported = world.Supported();
        results.push_back({ "Supported", supported });
        if (supported == EFI_SUCCESS)
            results.push_back({ "Start", world.Start() });
    };
    phase.Check
        = [](World& world, Results const& results, Holdings const& before, Fault const* fault, uint64_t injected) {
              // A graphics protocol the driver still holds open (its CloseProtocol in Supported
              // failed) is refused to the next open: Start returns what that open answered.
              bool const held = fault != nullptr && fault->Call == UefiService::CloseProtocol;
              for (auto const& [step, status] : results) {
                  EXPECT_TRUE(AllowedStatus(status, fault, { EFI_UNSUPPORTED, EFI_OUT_OF_RESOURCES })
                      || (held && status == EFI_ALREADY_STARTED))
                      << step << " returned 0x" << std::hex << status;
              }
              bool const bound = world.TextOut() != nullptr;
              EXPECT_EQ(bound, results.back().first == "Start" && results.back().second == EFI_SUCCESS);
              if (!bound)
                  ExpectHoldingsBack(HoldingsOf(world), before, Allowance(fault, injected), "a failed start");
              world.Faults().Clear();
              EXPECT_EQ(NoticeLineReachesTheDevice(world), bound);
              if (bound)
                  ExpectSoundConsole(world);
              // Stopped (or never bound), nothing is left.
              if (bound) {
                  EXPECT_EQ(world.Stop(), EFI_SUCCESS);
              }
              ExpectHoldingsBack(HoldingsOf(world), before, Allowance(fault, injected), "after Stop");
          };
    phase.Repair = [splash](World& world) -> std::optional<std::vector<uint32_t>> {
        // A controller the driver still holds open (its CloseProtocol failed) cannot be
        // bound again; any other can.
        if (world.OpenRecords() != 0)
            return std::nullopt;
        EXPECT_EQ(world.Supported(), EFI_SUCCESS);
        EXPECT_EQ(world.Start(), EFI_SUCCESS);
        if (splash)
            ExpectTheSplashShowsTheState(world);
        return world.DeviceScreen();
    };
    return phase;
}

// A bound console's cursor, mode and attribute are those of a mode it can show.
void ExpectSoundCursor(World& world)
{
    auto const& mode = world.Mode();
    ASSERT_GE(mode.Mode, 0);
    ASSERT_LT(mode.Mode, mode.MaxMode);
    EXPECT_NE(mode.Mode, 1);
    UINTN columns = 0;
    UINTN rows = 0;
    ASSERT_EQ(world.QueryMode(UINTN(mode.Mode), columns, rows), EFI_SUCCESS);
    EXPECT_GE(mode.CursorColumn, 0);
    EXPECT_LT(UINTN(mode.CursorColumn), columns);
    EXPECT_GE(mode.CursorRow, 0);
    EXPECT_LT(UINTN(mode.CursorRow), rows);
    EXPECT_EQ(mode.Attribute & ~0x7F, 0) << "no wide state outlives its call";
}

// The console's text operations on a bound device. OtherMode is a text mode to switch to
// and back; with the splash, one of 1024 x 768, which the splash fills.
Phase ConsoleOperationsPhase(char const* name, Controller kind, bool splash, UINTN otherMode)
{
    Phase phase { name, RichPlatform(kind, splash, true), false, nullptr, nullptr, nullptr, nullptr };
    phase.Act = [otherMode](World& world, Results& results) {
        auto* out = world.TextOut();
        results.push_back({ "OutputString", world.Output(u"Boot0000* UEFI: NVMe SSD\r\n") });
        results.push_back({ "SetCursorPosition", world.SetCursor(70, 24) });
        results.push_back({ "OutputString", world.Output(u"wraps and scrolls\r\n") });
        results.push_back({ "TestString", world.TestString(u"AB") });
        results.push_back({ "SetAttribute", world.SetAttribute(0x1F) });
        results.push_back({ "OutputString", world.Output(u"\xFFF1W\xFFF0n\b") });
        results.push_back({ "EnableCursor", world.EnableCursor(FALSE) });
        results.push_back({ "EnableCursor", world.EnableCursor(TRUE) });
        results.push_back({ "SetMode", world.SetMode(otherMode) });
        results.push_back({ "OutputString", world.Output(u"in another mode") });
        results.push_back({ "ClearScreen", world.Clear() });
        results.push_back({ "Reset", out->Reset(out, FALSE) });
    };
    phase.Check
        = [](World& world, Results const& results, Holdings const& before, Fault const* fault, uint64_t injected) {
              static std::map<std::string, std::vector<EFI_STATUS>> const mapped {
                  { "OutputString", { EFI_WARN_UNKNOWN_GLYPH } },
                  { "TestString", { EFI_UNSUPPORTED } },
                  { "SetMode", { EFI_OUT_OF_RESOURCES } },
                  { "Reset", { EFI_OUT_OF_RESOURCES } },
              };
              for (auto const& [step, status] : results) {
                  auto const found = mapped.find(step);
                  bool const allowed = status == EFI_SUCCESS
                      || (found != mapped.end()
                          && std::find(found->second.begin(), found->second.end(), status) != found->second.end())
                      // A graphics mode that cannot be set is the mode change's own result.
                      || ((step == "SetMode" || step == "Reset") && fault != nullptr && status == fault->Status);
                  EXPECT_TRUE(allowed) << step << " returned 0x" << std::hex << status;
              }
              ExpectHoldingsBack(HoldingsOf(world), before, Allowance(fault, injected), "after the text operations");
              ExpectSoundCursor(world);
          };
    phase.Repair = [splash](World& world) -> std::optional<std::vector<uint32_t>> {
        EXPECT_EQ(world.SetAttribute(0x07), EFI_SUCCESS);
        EXPECT_EQ(world.SetMode(0), EFI_SUCCESS);
        EXPECT_EQ(world.EnableCursor(TRUE), EFI_SUCCESS);
        EXPECT_EQ(world.Clear(), EFI_SUCCESS);
        if (splash)
            ExpectTheSplashShowsTheState(world);
        return world.DeviceScreen();
    };
    return phase;
}

// The splash core at work, as other drivers and the status-code router drive it: progress
// codes (drawn and echoed), every splash-protocol slot, ReadyToBoot.
void DriveTheSplash(World& world, Results& results)
{
    world.server.ReportDriverStarts(10);
    world.server.ReportProgressCode(0x03811010);
    world.server.ReportStatusCode(2, 0x03811010);
    auto& splash = *world.server.SplashProtocol();
    UINT8 const kinds[5] = { 1, 2, 3, 0, 2 };
    CHAR8 const* const texts[5] = { "Grey", "White", "Blue", "", "Label\tValue" };
    CHAR8 status[] = "Status: all fans nominal";
    results.push_back({ "SetNoticeLine", splash.SetNoticeLine("Press F2 to enter Setup") });
    results.push_back({ "SetBmcIpLine", splash.SetBmcIpLine("TAVRO IP: 10.1.2.3") });
    results.push_back({ "ShowMessages", splash.ShowMessages(kinds, texts) });
    results.push_back({ "ShowMessageBox", splash.ShowMessageBox("Notice", "Fan 2 is slow.") });
    splash.ShowTextBox("TAVRO IP: 10.1.2.3");
    results.push_back({ "ShowStatusLine", splash.ShowStatusLine(status) });
    results.push_back({ "SetInfoLine", splash.SetInfoLine("Memory: 512 GB") });
    results.push_back({ "ClearProgress", splash.ClearProgress() });
    results.push_back({ "SetTagLine", splash.SetTagLine("Service Tag: VRN-4F2K9Q") });
    splash.SetSplashActive(1);
    results.push_back({ "IsSplashActive", splash.IsSplashActive() ? EFI_SUCCESS : EFI_NOT_READY });
    world.server.SignalReadyToBoot();
    world.server.Uefi().DispatchPendingNotifications();
}

// After ReadyToBoot the listener is gone, unless the router could not be found or refused
// to let it go; then the next ReadyToBoot signal tries again.
void ExpectListenerGoneAfterReadyToBoot(World& world, Holdings const& before, Fault const* fault)
{
    auto const listeners = world.server.Uefi().StatusCodes().RegisteredCallbacks();
    bool const mayStay = fault != nullptr
        && (fault->Call == UefiService::RscHandlerUnregister || fault->Call == UefiService::LocateProtocol);
    EXPECT_TRUE(listeners + 1 == before.Listeners || (mayStay && listeners == before.Listeners))
        << listeners << " listeners";
}

Holdings WithoutListeners(Holdings holdings)
{
    holdings.Listeners = 0;
    return holdings;
}

void SignalReadyToBootAgain(World& world)
{
    world.server.SignalReadyToBoot();
    world.server.Uefi().DispatchPendingNotifications();
    EXPECT_EQ(world.server.Uefi().StatusCodes().RegisteredCallbacks(), 0u)
        << "a later ReadyToBoot takes the listener away";
}

void ExpectSplashResults(Results const& results)
{
    for (auto const& [step, status] : results)
        EXPECT_EQ(status, EFI_SUCCESS) << step;
}

Phase SplashThroughAConsolePhase()
{
    Phase phase { "SplashThroughAConsole", RichPlatform(Controller::Gop, true, true), false, nullptr, nullptr, nullptr,
        nullptr };
    phase.Act = DriveTheSplash;
    phase.Check
        = [](World& world, Results const& results, Holdings const& before, Fault const* fault, uint64_t injected) {
              ExpectSplashResults(results);
              ExpectListenerGoneAfterReadyToBoot(world, before, fault);
              ExpectHoldingsBack(WithoutListeners(HoldingsOf(world)), WithoutListeners(before),
                  Allowance(fault, injected), "after the splash calls");
          };
    phase.Repair = [](World& world) -> std::optional<std::vector<uint32_t>> {
        SignalReadyToBootAgain(world);
        // The console's clear repaints the splash from the state the calls left.
        EXPECT_EQ(world.Clear(), EFI_SUCCESS);
        ExpectTheSplashShowsTheState(world);
        return world.DeviceScreen();
    };
    return phase;
}

Phase SplashOnTheHardwarePhase()
{
    Phase phase { "SplashOnTheHardware", RichPlatform(Controller::None, true, false), false, nullptr, nullptr, nullptr,
        nullptr };
    phase.Act = DriveTheSplash;
    phase.Check
        = [](World& world, Results const& results, Holdings const& before, Fault const* fault, uint64_t injected) {
              ExpectSplashResults(results);
              ExpectListenerGoneAfterReadyToBoot(world, before, fault);
              ExpectHoldingsBack(WithoutListeners(HoldingsOf(world)), WithoutListeners(before),
                  Allowance(fault, injected), "after the splash calls");
          };
    // What the protocol drew on the BMC's frame buffer depends on no service, but for the
    // text box, which is not drawn without the copy it could not allocate: shown again, it
    // covers what the good run's second box covers.
    phase.Repair = [](World& world) -> std::optional<std::vector<uint32_t>> {
        SignalReadyToBootAgain(world);
        world.server.SplashProtocol()->ShowTextBox("TAVRO IP: 10.1.2.3");
        return world.server.Screen();
    };
    return phase;
}

// A console's Stop.
Phase StopPhase(char const* name, Controller kind)
{
    Phase phase { name, RichPlatform(kind, true, false), false, nullptr, nullptr, nullptr, nullptr };
    phase.Prepare = [](World& world) {
        world.unbound = HoldingsOf(world);
        EXPECT_EQ(world.Connect(), EFI_SUCCESS);
    };
    phase.Act = [](World& world, Results& results) { results.push_back({ "Stop", world.Stop() }); };
    phase.Check = [](World& world, Results const& results, Holdings const& before, Fault const* fault,
                      uint64_t injected) {
        auto const status = results.front().second;
        // The console's protocol cannot be found (NOT_STARTED) or not taken away (its status).
        EXPECT_TRUE(AllowedStatus(status, fault, { EFI_NOT_STARTED })) << "Stop returned 0x" << std::hex << status;
        bool const stopped = status == EFI_SUCCESS;
        EXPECT_EQ(world.TextOut() == nullptr, stopped);
        if (stopped) {
            ExpectHoldingsBack(HoldingsOf(world), *world.unbound, Allowance(fault, injected), "after Stop");
        } else {
            ExpectHoldingsBack(HoldingsOf(world), before, Allowance(fault, injected), "after a failed Stop");
        }
        world.Faults().Clear();
        // A device whose protocol could not be found stays on the list; one whose protocol
        // could not be taken away is off it already.
        EXPECT_EQ(NoticeLineReachesTheDevice(world), status == EFI_NOT_STARTED);
    };
    phase.Repair = [](World& world) -> std::optional<std::vector<uint32_t>> {
        if (world.TextOut() != nullptr) {
            EXPECT_EQ(world.Stop(), EFI_SUCCESS);
        }
        EXPECT_EQ(world.TextOut(), nullptr);
        if (world.OpenRecords() != 0)
            return std::nullopt;
        EXPECT_EQ(world.Connect(), EFI_SUCCESS);
        return world.DeviceScreen();
    };
    return phase;
}

}

namespace {

std::vector<Phase> Phases()
{
    return {
        EntryPhase(),
        StartPhase("StartOnAGopWithTheSplash", Controller::Gop, true),
        StartPhase("StartOnAGopWithPlainText", Controller::Gop, false),
        StartPhase("StartOnAUgaController", Controller::Uga, true),
        ConsoleOperationsPhase("TextOnAGopWithTheSplash", Controller::Gop, true, 4),
        ConsoleOperationsPhase("TextOnAGopWithPlainText", Controller::Gop, false, 2),
        ConsoleOperationsPhase("TextOnAUgaController", Controller::Uga, false, 2),
        SplashThroughAConsolePhase(),
        SplashOnTheHardwarePhase(),
        StopPhase("StopOnAGop", Controller::Gop),
        StopPhase("StopOnAUgaController", Controller::Uga),
    };
}

INSTANTIATE_TEST_SUITE_P(Sweep, EveryServiceFails, ::testing::ValuesIn(Phases()),
    [](auto const& info) { return std::string(info.param.Name); });

}
