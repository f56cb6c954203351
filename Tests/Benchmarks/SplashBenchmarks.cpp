// What the driver's drawing costs on the host and on the emulated bus, side by side in one
// run: per progress update through each hardware back end and through a console device;
// Blt calls and pixels per console drawing against the pixels it changed; the default
// boot's modelled time with the delivered and the production debug mask against its
// floor; the emulator's wall time for 22 and 2,200 progress steps; PNG and animation
// writing. Run by hand; no figure here is asserted.
//
//   SplashBenchmarks --benchmark_counters_tabular=true
//
// Counters per operation: instructions (when the kernel lets perf count them; otherwise
// 0), frame-buffer stores, configuration accesses, port writes (the debug UART's left
// out), debug bytes, GOP Blt calls and pixels, and the pixels the drawing changed.

#include <Emulator/Devices/GopController.h>
#include <Emulator/Devices/SerialTerminal.h>
#include <Emulator/Machine/Machine.h>
#include <Emulator/Machine/PngFile.h>
#include <Emulator/Machine/ServerTopology.h>
#include <Emulator/Scenario/ScenarioAnimation.h>
#include <Emulator/Scenario/ScenarioCommand.h>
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

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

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
    uint64_t changedPixels { 0 };
};

// A booted server with a serial terminal in ConOut, and optionally a console device.
struct BootedServer {
    explicit BootedServer(bool banked, std::optional<uint32_t> mask, bool splash = true)
    {
        ServerOptions options;
        options.Banked = banked;
        options.State.SplashActive = splash ? 1 : 0;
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
            // The pixels that differ from the screen at the last sample.
            auto const& screen = display->Screen().pixels;
            if (seen.size() != screen.size())
                seen = screen;
            for (size_t index = 0; index < screen.size(); ++index) {
                if (screen[index] != seen[index]) {
                    ++changed;
                    seen[index] = screen[index];
                }
            }
            tally.changedPixels = changed;
        }
        return tally;
    }

    std::unique_ptr<Server> server;
    std::unique_ptr<SerialTerminal> terminal;
    GopController* display { nullptr };   // owned by the server
    EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* console { nullptr };
    uint64_t status { EFI_LOAD_ERROR };
    mutable std::vector<uint32_t> seen;   // the screen at the last sample
    mutable uint64_t changed { 0 };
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
    auto each
        = [&](uint64_t from, uint64_t to) { return benchmark::Counter(static_cast<double>(to - from) / iterations); };
    state.counters["instructions"] = benchmark::Counter(static_cast<double>(retired) / iterations);
    state.counters["fb_stores"] = each(before.bus.frameBufferStores, after.bus.frameBufferStores);
    state.counters["cfg_accesses"] = each(before.bus.configurationReads + before.bus.configurationWrites,
        after.bus.configurationReads + after.bus.configurationWrites);
    state.counters["port_writes"]
        = each(before.bus.portWrites - before.uartWrites, after.bus.portWrites - after.uartWrites);
    state.counters["debug_bytes"] = each(before.debugBytes, after.debugBytes);
    state.counters["blt_calls"] = each(before.bltCalls, after.bltCalls);
    state.counters["blt_pixels"] = each(before.bltPixels, after.bltPixels);
    state.counters["changed_px"] = each(before.changedPixels, after.changedPixels);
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

// One console drawing of each kind, on a console bound to the BMC video's GOP with the
// splash up (or given up, for the plain text ones): Blt calls and pixels per drawing
// against the pixels it changed. Each iteration draws something that changes the screen.
struct ConsoleDrawing {
    char const* name;
    bool splash;
    std::function<void(BootedServer&, int64_t iteration)> draw;
};

std::vector<ConsoleDrawing> const& ConsoleDrawings()
{
    static std::vector<ConsoleDrawing> const drawings {
        { "progress update", true,
            [](BootedServer& booted, int64_t iteration) {
                // Two lines that take turns, each accepted: the same progress value.
                booted.server->ReportProgressCode(iteration % 2 == 0 ? MemoryTestCode : 0x03811014);
            } },
        { "a line (SetBmcIpLine)", true,
            [](BootedServer& booted, int64_t iteration) {
                std::string const line = "TAVRO IP: 10.40.12." + std::to_string(10 + iteration % 80);
                (void)booted.server->SplashProtocol()->SetBmcIpLine(reinterpret_cast<CHAR8 const*>(line.c_str()));
            } },
        { "a run of text", false,
            [](BootedServer& booted, int64_t iteration) {
                std::u16string text = iteration % 2 == 0 ? u"Shell> map -r" : u"fs0:\\EFI>   ";
                text += u"\r";
                (void)booted.console->OutputString(booted.console, reinterpret_cast<CHAR16*>(text.data()));
            } },
        { "a scroll", false,
            [](BootedServer& booted, int64_t iteration) {
                std::u16string text
                    = u"Boot000" + std::u16string(1, char16_t(u'0' + iteration % 10)) + u"* UEFI: PXE IPv4\r\n";
                (void)booted.console->OutputString(booted.console, reinterpret_cast<CHAR16*>(text.data()));
            } },
        { "a clear of a text screen", false,
            [](BootedServer& booted, int64_t iteration) {
                (void)booted.console->SetAttribute(booted.console, iteration % 2 == 0 ? 0x1F : 0x07);
                (void)booted.console->ClearScreen(booted.console);
            } },
        { "the window opening and closing", true,
            [](BootedServer& booted, int64_t iteration) {
                std::u16string text = u"Boot0000";
                if (iteration % 2 == 0)
                    (void)booted.console->OutputString(booted.console, reinterpret_cast<CHAR16*>(text.data()));
                else
                    (void)booted.console->ClearScreen(booted.console);
            } },
    };
    return drawings;
}

void ConsoleDrawingBlts(benchmark::State& state)
{
    auto const& drawing = ConsoleDrawings()[static_cast<size_t>(state.range(0))];
    state.SetLabel(drawing.name);
    BootedServer booted(false, ProductionMask, drawing.splash);
    if (!booted.ConnectConsole()) {
        state.SkipWithError("the console did not bind to the GOP controller");
        return;
    }
    if (!drawing.splash) {
        booted.server->SplashProtocol()->SetSplashActive(FALSE);
        (void)booted.console->ClearScreen(booted.console);
        std::u16string lines;
        for (int line = 0; line < 30; ++line)
            lines += u"Boot0001* UEFI: Vorn NVMe SSD 960GB\r\n";
        (void)booted.console->OutputString(booted.console, reinterpret_cast<CHAR16*>(lines.data()));
    }
    int64_t iteration = 0;
    (void)booted.Sample();
    uint64_t changed = 0;
    Measure(state, booted, [&] {
        drawing.draw(booted, iteration++);
        booted.server->Uefi().DispatchPendingNotifications();
        // What this drawing changed, counted outside the timing.
        state.PauseTiming();
        auto const before = booted.changed;
        (void)booted.Sample();
        changed += booted.changed - before;
        state.ResumeTiming();
    });
    double const iterations = static_cast<double>(state.iterations());
    state.counters["changed_px"] = static_cast<double>(changed) / iterations;
    state.counters["px_per_changed"] = changed > 0
        ? static_cast<double>(state.counters["blt_pixels"]) * iterations / static_cast<double>(changed)
        : 0.0;
}
BENCHMARK(ConsoleDrawingBlts)->ArgName("drawing")->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);

// The default boot's modelled time with each debug mask against its floor, as the cost
// table has them (modelled, not measured: each iteration plays the same boot).
void DefaultBootModelledTime(benchmark::State& state)
{
    auto scenario = DefaultScenario();
    if (scenario.IsError()) {
        state.SkipWithError(scenario.GetError().Message.c_str());
        return;
    }
    bool const production = state.range(0) != 0;
    state.SetLabel(production ? "DEBUG_ERROR only" : "every level");
    PlayResult result;
    for (auto _ : state) {
        PlayOptions options;
        options.observeScreen = false;
        if (production)
            options.debugErrorLevel = ProductionMask;
        result = PlayScenario(scenario.Value(), options);
        benchmark::DoNotOptimize(result.total.frameBufferStores);
    }
    auto const& costs = scenario.Value().costs;
    double const modelled = ModelledNanoseconds(result.total, costs) / 1e6;
    double const floor = FloorNanoseconds(result.total, costs) / 1e6;
    state.counters["modelled_ms"] = modelled;
    state.counters["floor_ms"] = floor;
    state.counters["x_floor"] = floor > 0 ? modelled / floor : 0.0;
    state.counters["debug_bytes"] = static_cast<double>(result.total.debugBytes);
    state.counters["blt_calls"] = static_cast<double>(result.total.bltCalls);
    state.counters["blt_pixels"] = static_cast<double>(result.total.bltPixels);
    state.counters["changed_px"] = static_cast<double>(result.total.consoleChangedPixels);
}
BENCHMARK(DefaultBootModelledTime)->ArgName("production")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

// A scenario of Count progress steps that take turns between two lines, so that every step
// draws and changes the screen, written where the command can read it.
std::filesystem::path ProgressStepsScenario(int64_t count)
{
    auto const path
        = std::filesystem::temp_directory_path() / ("splash-benchmark-steps-" + std::to_string(count) + ".json");
    std::ostringstream text;
    text << "{ \"name\": \"progress-steps\", \"steps\": [\n";
    for (int64_t step = 0; step < count; ++step) {
        text << (step == 0 ? "" : ",\n") << "  { \"at\": " << 10 * (step + 1)
             << ", \"step\": \"status-code\", \"code\": \"" << (step % 2 == 0 ? "0x03811010" : "0x03811014") << "\" }";
    }
    text << "\n] }\n";
    std::ofstream(path, std::ios::binary) << text.str();
    return path;
}

// The command as ./splash boot runs it (both runs, every output written) on 22 and on 2,200
// progress steps: its wall time, and per step.
void ProgressStepsWallTime(benchmark::State& state)
{
    auto const count = state.range(0);
    auto const scenario = ProgressStepsScenario(count);
    auto const out = std::filesystem::temp_directory_path() / ("splash-benchmark-out-" + std::to_string(count));
    double seconds = 0;
    for (auto _ : state) {
        std::ostringstream output;
        std::ostringstream error;
        auto const started = std::chrono::steady_clock::now();
        if (RunSplashCommand({ scenario.string(), "--out", out.string(), "--quiet" }, output, error) != ExitDone) {
            state.SkipWithError(error.str().c_str());
            break;
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    }
    state.counters["steps"] = static_cast<double>(count);
    state.counters["ms_per_step"]
        = seconds * 1e3 / static_cast<double>(state.iterations()) / static_cast<double>(count);
    std::filesystem::remove_all(out);
    std::filesystem::remove(scenario);
}
BENCHMARK(ProgressStepsWallTime)->ArgName("steps")->Arg(22)->Arg(2200)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same steps played once with every debug level, watching the screen (frames to an
// animation) or not: the difference per step is what the emulator adds to the driver's own
// drawing, its bus stores and debug bytes.
void ProgressStepsObserved(benchmark::State& state)
{
    auto const count = state.range(0);
    bool const observe = state.range(1) != 0;
    auto const path = ProgressStepsScenario(count);
    auto scenario = LoadScenarioFile(path);
    std::filesystem::remove(path);
    if (scenario.IsError()) {
        state.SkipWithError(scenario.GetError().Message.c_str());
        return;
    }
    double seconds = 0;
    size_t frames = 0;
    for (auto _ : state) {
        ApngWriter animation;
        PlayOptions options;
        options.observeScreen = observe;
        options.onFrame
            = [&](ScreenImage const& image, uint64_t at, RowRange rows) { animation.AddFrame(image, at, rows); };
        auto const started = std::chrono::steady_clock::now();
        auto result = PlayScenario(scenario.Value(), options);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        frames = animation.FrameCount();
        benchmark::DoNotOptimize(result.total.frameBufferStores);
    }
    state.SetLabel(observe ? "screen watched, frames made" : "screen not watched");
    state.counters["frames"] = static_cast<double>(frames);
    state.counters["ms_per_step"]
        = seconds * 1e3 / static_cast<double>(state.iterations()) / static_cast<double>(count);
}
BENCHMARK(ProgressStepsObserved)
    ->ArgNames({ "steps", "observe" })
    ->Args({ 2200, 0 })
    ->Args({ 2200, 1 })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Writing a whole screen as a PNG (screenshots, boot.png) and an animation frame of a
// progress update (the changed rows of the progress area).
Emulator::ScreenImage SplashLikeScreen()
{
    Emulator::ScreenImage screen { 1024, 768, std::vector<uint32_t>(1024 * 768) };
    for (uint32_t y = 0; y < 768; ++y) {
        for (uint32_t x = 0; x < 1024; ++x)
            screen.pixels[y * 1024 + x] = (x / 64 + y / 48) % 5 == 0 ? 0x00FFFFFF : 0x00102040 + (y / 3);
    }
    return screen;
}

void ScreenshotPng(benchmark::State& state)
{
    auto const screen = SplashLikeScreen();
    auto const path = std::filesystem::temp_directory_path() / "splash-benchmark-screen.png";
    for (auto _ : state) {
        if (auto failed = WritePng(path, screen)) {
            state.SkipWithError(failed->message.c_str());
            break;
        }
    }
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(path));
    std::filesystem::remove(path);
}
BENCHMARK(ScreenshotPng)->Unit(benchmark::kMillisecond);

void AnimationFrame(benchmark::State& state)
{
    auto screen = SplashLikeScreen();
    ApngWriter animation;
    animation.AddFrame(screen, 0);
    uint64_t at = 0;
    for (auto _ : state) {
        // The progress area's rows: a bar that grows and text that changes.
        for (uint32_t y = 701; y < 732; ++y) {
            for (uint32_t x = 255; x < 768; ++x)
                screen.pixels[y * 1024 + x] ^= (x + at) % 3 == 0 ? 0x00010101 : 0;
        }
        animation.AddFrame(screen, at += 100, { 701, 732 });
    }
    state.counters["frames"] = static_cast<double>(animation.FrameCount());
    state.counters["file_bytes_per_frame"]
        = static_cast<double>(animation.Encode().size()) / static_cast<double>(animation.FrameCount());
}
BENCHMARK(AnimationFrame)->Unit(benchmark::kMicrosecond);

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
    state.counters["frames"]
        = benchmark::Counter(static_cast<double>(frames) / static_cast<double>(state.iterations()));
}
BENCHMARK(DefaultScenarioWallTime)->Unit(benchmark::kMillisecond)->Iterations(5);

}

BENCHMARK_MAIN();
