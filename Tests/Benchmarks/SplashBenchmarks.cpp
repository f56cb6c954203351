// What the driver's drawing costs on the host and on the emulated bus: per progress update
// through each hardware back end and through a console device, per full console redraw,
// and the wall time of the default scenario. Run by hand; no figure here is asserted.
//
//   SplashBenchmarks --benchmark_counters_tabular=true
//
// Counters per operation: instructions (when the kernel lets perf count them; otherwise
// 0), frame-buffer stores, configuration accesses, port writes (the debug UART's left
// out), debug bytes, GOP Blt calls and pixels.

#include <Emulator/Devices/GopController.h>
#include <Emulator/Devices/SerialTerminal.h>
#include <Emulator/Machine/Machine.h>
#include <Emulator/Machine/ServerTopology.h>
#include <Emulator/Scenario/ScenarioParser.h>
#include <Emulator/Scenario/ScenarioPlayer.h>
#include <Emulator/Scenario/Server.h>
#include <Emulator/Uefi/UefiEnvironment.h>

#include <Protocol/SimpleTextOut.h>

#include <benchmark/benchmark.h>

#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <optional>

namespace {

using namespace Emulator;

constexpr uint32_t MemoryTestCode = 0x03811010;   // a line every repeat accepts: same progress value
constexpr uint32_t ProductionMask = 0x80000000;   // DEBUG_ERROR

// Instructions retired by this thread, from the kernel's counter when it allows one.
class InstructionCounter {
public:
    InstructionCounter()
    {
        perf_event_attr attributes {};
        attributes.type = PERF_TYPE_HARDWARE;
        attributes.size = sizeof(attributes);
        attributes.config = PERF_COUNT_HW_INSTRUCTIONS;
        attributes.disabled = 1;
        attributes.exclude_kernel = 1;
        attributes.exclude_hv = 1;
        m_descriptor = static_cast<int>(syscall(SYS_perf_event_open, &attributes, 0, -1, -1, 0));
    }
    ~InstructionCounter()
    {
        if (m_descriptor >= 0)
            close(m_descriptor);
    }
    InstructionCounter(InstructionCounter const&) = delete;
    InstructionCounter& operator=(InstructionCounter const&) = delete;

    [[nodiscard]] bool Available() const { return m_descriptor >= 0; }
    void Start()
    {
        if (m_descriptor < 0)
            return;
        ioctl(m_descriptor, PERF_EVENT_IOC_RESET, 0);
        ioctl(m_descriptor, PERF_EVENT_IOC_ENABLE, 0);
    }
    [[nodiscard]] uint64_t Stop()
    {
        if (m_descriptor < 0)
            return 0;
        ioctl(m_descriptor, PERF_EVENT_IOC_DISABLE, 0);
        uint64_t count = 0;
        if (read(m_descriptor, &count, sizeof(count)) != sizeof(count))
            return 0;
        return count;
    }

private:
    int m_descriptor { -1 };
};

struct Tally {
    AccessCounters bus;
    uint64_t uartWrites { 0 };
    uint64_t debugBytes { 0 };
    uint64_t bltCalls { 0 };
    uint64_t bltPixels { 0 };
};

// A booted server with a serial terminal in ConOut, and optionally a console device.
struct BootedServer {
    explicit BootedServer(bool banked, std::optional<uint32_t> mask)
    {
        ServerOptions options;
        options.Banked = banked;
        options.PaintInitialSplash = true;
        options.DebugErrorLevel = mask;
        options.HiiPresent = true;
        server = std::make_unique<Server>(options);
        terminal = SerialTerminal::Install(server->Uefi());
        std::vector<std::vector<uint8_t>> instances { GraphicsConsolePath(), SerialConsolePath() };
        SetConOut(server->Uefi(), ConOutValue(instances));
        status = server->Boot();
    }
    ~BootedServer() { terminal.reset(); }

    // The BMC video's GOP at BDS, and the console bound to it.
    bool ConnectConsole()
    {
        uint64_t connected = EFI_NOT_STARTED;
        display = server->AddAndConnectGopController(&connected);
        if (display == nullptr || connected != EFI_SUCCESS)
            return false;
        constexpr EFI_GUID textOutGuid = EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL_GUID;
        void* interface = nullptr;
        if (server->Uefi().Handles().HandleProtocol(display->Handle(), &textOutGuid, &interface) != EFI_SUCCESS)
            return false;
        console = static_cast<EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL*>(interface);
        return true;
    }

    Tally Sample() const
    {
        Tally tally;
        tally.bus = server->Hardware().Counters();
        tally.uartWrites = server->Topology().uart.Counters().portWrites;
        tally.debugBytes = server->Topology().uart.Received().size();
        if (display != nullptr) {
            tally.bltCalls = display->Blts().TotalCalls();
            for (auto pixels : display->Blts().Pixels)
                tally.bltPixels += pixels;
        }
        return tally;
    }

    std::unique_ptr<Server> server;
    std::unique_ptr<SerialTerminal> terminal;
    GopController* display { nullptr };   // owned by the server
    EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* console { nullptr };
    uint64_t status { EFI_LOAD_ERROR };
};

// Times the operation and counts what each one costs.
template<typename Operation>
void Measure(benchmark::State& state, BootedServer& booted, Operation operation)
{
    InstructionCounter instructions;
    uint64_t retired = 0;
    auto const before = booted.Sample();
    for (auto _ : state) {
        instructions.Start();
        operation();
        retired += instructions.Stop();
    }
    auto const after = booted.Sample();
    auto const iterations = static_cast<double>(state.iterations());
    auto each = [&](uint64_t from, uint64_t to) { return benchmark::Counter(static_cast<double>(to - from) / iterations); };
    state.counters["instructions"] = benchmark::Counter(static_cast<double>(retired) / iterations);
    state.counters["fb_stores"] = each(before.bus.frameBufferStores, after.bus.frameBufferStores);
    state.counters["cfg_accesses"] = each(before.bus.configurationReads + before.bus.configurationWrites,
        after.bus.configurationReads + after.bus.configurationWrites);
    state.counters["port_writes"] = each(before.bus.portWrites - before.uartWrites, after.bus.portWrites - after.uartWrites);
    state.counters["debug_bytes"] = each(before.debugBytes, after.debugBytes);
    state.counters["blt_calls"] = each(before.bltCalls, after.bltCalls);
    state.counters["blt_pixels"] = each(before.bltPixels, after.bltPixels);
    if (!instructions.Available())
        state.SetLabel("no perf counter: instructions 0");
}

// Progress update through a hardware back end; arguments: banked (0/1), production mask (0/1).
void ProgressUpdateThroughHardware(benchmark::State& state)
{
    bool const banked = state.range(0) != 0;
    BootedServer booted(banked, state.range(1) != 0 ? std::optional<uint32_t>(ProductionMask) : std::nullopt);
    if (booted.status != EFI_SUCCESS) {
        state.SkipWithError("the driver's entry failed");
        return;
    }
    Measure(state, booted, [&] { booted.server->ReportProgressCode(MemoryTestCode); });
}
BENCHMARK(ProgressUpdateThroughHardware)
    ->ArgNames({ "banked", "production" })
    ->Args({ 0, 0 })
    ->Args({ 0, 1 })
    ->Args({ 1, 0 })
    ->Args({ 1, 1 })
    ->Unit(benchmark::kMicrosecond);

void ProgressUpdateThroughConsole(benchmark::State& state)
{
    BootedServer booted(false, state.range(0) != 0 ? std::optional<uint32_t>(ProductionMask) : std::nullopt);
    if (!booted.ConnectConsole()) {
        state.SkipWithError("the console did not bind to the GOP controller");
        return;
    }
    Measure(state, booted, [&] { booted.server->ReportProgressCode(MemoryTestCode); });
}
BENCHMARK(ProgressUpdateThroughConsole)->ArgName("production")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// ClearScreen with the splash active: the console repaints the whole splash through Blt.
void FullConsoleRedraw(benchmark::State& state)
{
    BootedServer booted(false, ProductionMask);
    if (!booted.ConnectConsole()) {
        state.SkipWithError("the console did not bind to the GOP controller");
        return;
    }
    Measure(state, booted, [&] {
        (void)booted.console->ClearScreen(booted.console);
        booted.server->Uefi().DispatchPendingNotifications();
    });
}
BENCHMARK(FullConsoleRedraw)->Unit(benchmark::kMillisecond);

// The built-in default scenario, played once as the command's first run does.
void DefaultScenarioWallTime(benchmark::State& state)
{
    auto scenario = DefaultScenario();
    if (scenario.IsError()) {
        state.SkipWithError(scenario.GetError().Message.c_str());
        return;
    }
    size_t frames = 0;
    for (auto _ : state) {
        PlayOptions options;
        options.onFrame = [&](ScreenImage const&, uint64_t, RowRange) { ++frames; };
        auto result = PlayScenario(scenario.Value(), options);
        benchmark::DoNotOptimize(result.total.frameBufferStores);
    }
    state.counters["frames"] = benchmark::Counter(static_cast<double>(frames) / static_cast<double>(state.iterations()));
}
BENCHMARK(DefaultScenarioWallTime)->Unit(benchmark::kMillisecond)->Iterations(5);

}

BENCHMARK_MAIN();
