// What the driver-core tests share: a booted server with a serial terminal and ConOut,
// the progress area the composition draws for a given line, and a tap on the machine's
// bus accesses for the tests that act from inside a drawing.

#pragma once

#include <Emulator/Devices/SerialTerminal.h>
#include <Emulator/Machine/Machine.h>
#include <Emulator/Machine/ServerTopology.h>
#include <Emulator/Scenario/Server.h>
#include <Emulator/Uefi/UefiEnvironment.h>

#include <Host/HostMachine.h>
#include <Library/PciSegmentLib.h>
#include <Support/DriverModuleState.h>
#include <Support/RecordingVideoOps.h>
#include <UserInterfaceComponent.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace CoreTest {

using Emulator::Server;
using Emulator::ServerOptions;

// The progress area on the screen.
constexpr unsigned ProgressTextX = 255;
constexpr unsigned ProgressTextY = 701;
constexpr unsigned BarLeft = 257;
constexpr unsigned BarTop = 722;
constexpr unsigned BarWidth = 510;
constexpr unsigned BarRows = 8;
constexpr uint32_t BarDark = 0x1F4A6C;
constexpr uint32_t BarRowColours[BarRows]
    = { 0xE6F4FF, 0xDEEFFD, 0xD3E9FA, 0xC5E1F6, 0xB6D8F2, 0xA4CDEE, 0x81B7E8, 0x5CA0E3 };

// The first line the entry draws.
constexpr char const* FirstLine = "Loading BIOS Drivers.";
constexpr uint8_t FirstProgress = 48;

enum class ConOutSetup { None, GraphicsOnly, GraphicsThenSerial, SerialOnly };

inline std::vector<uint8_t> ConOutFor(ConOutSetup setup)
{
    std::vector<std::vector<uint8_t>> instances;
    if (setup == ConOutSetup::GraphicsOnly || setup == ConOutSetup::GraphicsThenSerial)
        instances.push_back(Emulator::GraphicsConsolePath());
    if (setup == ConOutSetup::GraphicsThenSerial || setup == ConOutSetup::SerialOnly)
        instances.push_back(Emulator::SerialConsolePath());
    return Emulator::ConOutValue(instances);
}

inline ServerOptions CoreOptions()
{
    ServerOptions options;
    options.State.SplashActive = 1;
    return options;
}

// A server with a serial terminal on its UART path, ConOut set, booted.
// No test may see the driver call a service above the TPL UEFI allows it at.
inline void ExpectNoTplViolations(Emulator::UefiEnvironment const& uefi)
{
    for (auto const& violation : uefi.TplViolations())
        ADD_FAILURE() << Emulator::ServiceName(violation.service) << " called " << violation.calls << " times at TPL "
                      << violation.tpl;
}

struct BootedServer {
    explicit BootedServer(ServerOptions options = CoreOptions(), ConOutSetup conOut = ConOutSetup::GraphicsThenSerial,
        bool withTerminal = true)
        : server(std::move(options))
    {
        if (withTerminal)
            terminal = Emulator::SerialTerminal::Install(server.Uefi());
        if (conOut != ConOutSetup::None)
            Emulator::SetConOut(server.Uefi(), ConOutFor(conOut));
        bootStatus = server.Boot();
    }
    ~BootedServer() { ExpectNoTplViolations(server.Uefi()); }
    BootedServer(BootedServer const&) = delete;
    BootedServer& operator=(BootedServer const&) = delete;

    [[nodiscard]] std::string const& SerialLog() const
    {
        static std::string const none;
        return terminal ? terminal->Log() : none;
    }
    [[nodiscard]] EarlyVideoSplashProtocol& Splash() { return *server.SplashProtocol(); }
    [[nodiscard]] Emulator::PoolAllocator& Pool() { return server.Uefi().Pool(); }

    Server server;
    std::unique_ptr<Emulator::SerialTerminal> terminal;
    uint64_t bootStatus { EFI_LOAD_ERROR };
};

// Reference drawings of the composition, which the test links as the pre-memory phase
// does, go to the tests' one memory target (Support/RecordingVideoOps.h): a 1024 x 768
// screen whose untouched pixels keep a value no drawing writes, inside guard bands that
// catch a reference drawing reaching outside the screen.

using PixelSource = std::function<uint32_t(unsigned x, unsigned y)>;

// Pixels of a screen that differ from the reference, counted over every pixel the
// reference drawing wrote; the first few are described in Where.
inline unsigned CountDifferences(
    PixelSource const& screen, RecordingVideoOps const& reference, std::string* where = nullptr)
{
    EXPECT_TRUE(reference.GuardsIntact()) << "the reference drawing reached outside the screen";
    unsigned differences = 0;
    for (unsigned y = 0; y < SPLASH_SCREEN_HEIGHT; ++y) {
        for (unsigned x = 0; x < SPLASH_SCREEN_WIDTH; ++x) {
            auto const expected = reference.Pixel(x, y);
            if (expected == RecordingVideoOps::UntouchedValue)
                continue;
            auto const actual = screen(x, y);
            if (actual != expected) {
                if (where != nullptr && differences < 4) {
                    char text[96];
                    std::snprintf(text, sizeof(text), " (%u,%u) is %06X, drawn %06X;", x, y, actual, expected);
                    *where += text;
                }
                ++differences;
            }
        }
    }
    return differences;
}

inline PixelSource ScreenOf(Server const& server)
{
    return [&server](unsigned x, unsigned y) { return server.Pixel(x, y); };
}

inline unsigned CountDifferences(Server const& server, RecordingVideoOps const& reference, std::string* where = nullptr)
{
    return CountDifferences(ScreenOf(server), reference, where);
}

/// A drawing context over Ops, usable where the composition takes one; it lives until the
/// end of the full expression that names it.
struct CanvasOf {
    SPLASH_DRAWING_CONTEXT Context {};

    explicit CanvasOf(
        EarlyVideoOps* Ops, BOOLEAN Windowed = FALSE, BOOLEAN UpdateMode = FALSE, BOOLEAN BiosUpdateWording = TRUE)
    {
        Context.Ops = Ops;
        Context.Windowed = Windowed;
        Context.UpdateMode = UpdateMode;
        Context.BiosUpdateWording = BiosUpdateWording;
    }

    operator const SPLASH_DRAWING_CONTEXT*() const { return &Context; }
};

// The progress area as DrawProgressArea draws the line and value over the state's rows.
inline void DrawReferenceProgressArea(
    RecordingVideoOps& target, EarlyVideoSplashState const& state, std::string const& line, uint8_t value)
{
    EarlyVideoSplashState copy = state;
    std::memset(copy.ProgressText, 0, sizeof(copy.ProgressText));
    std::memcpy(copy.ProgressText, line.data(), std::min<size_t>(line.size(), SPLASH_LINE_SIZE - 1));
    copy.ProgressValue = value;
    DrawProgressArea(CanvasOf(target.Target()), &copy);
}

// The screen shows exactly what DrawProgressArea draws for this line and value.
inline ::testing::AssertionResult ShowsProgressOn(
    PixelSource const& screen, EarlyVideoSplashState const& state, std::string const& line, uint8_t value)
{
    RecordingVideoOps reference;
    DrawReferenceProgressArea(reference, state, line, value);
    std::string where;
    auto const differences = CountDifferences(screen, reference, &where);
    if (differences == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << differences << " pixels of the progress area differ from \"" << line
                                         << "\" at " << unsigned { value } << ":" << where;
}

inline ::testing::AssertionResult ShowsProgress(Server const& server, std::string const& line, uint8_t value)
{
    return ShowsProgressOn(ScreenOf(server), server.Options().State, line, value);
}

// The bar interior read against the transcribed colours: 2 pixels per unit filled, the rest dark.
inline ::testing::AssertionResult BarAt(Server const& server, uint8_t value)
{
    unsigned const filled = 2u * value;
    for (unsigned row = 0; row < BarRows; ++row) {
        for (unsigned column = 0; column < BarWidth; ++column) {
            auto const expected = column < filled ? BarRowColours[row] : BarDark;
            auto const actual = server.Pixel(BarLeft + column, BarTop + row);
            if (actual != expected) {
                return ::testing::AssertionFailure()
                    << "bar pixel (" << BarLeft + column << "," << BarTop + row << ") is " << std::hex << actual
                    << ", not " << expected << std::dec << " for a bar at " << unsigned { value };
            }
        }
    }
    return ::testing::AssertionSuccess();
}

inline std::vector<uint32_t> ProgressAreaPixels(Server const& server)
{
    std::vector<uint32_t> pixels;
    for (unsigned y = 701; y <= 731; ++y) {
        for (unsigned x = 255; x <= 768; ++x)
            pixels.push_back(server.Pixel(x, y));
    }
    return pixels;
}

inline size_t Occurrences(std::string const& text, std::string const& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// A tap on the bus accesses of the host image: it swaps the machine's access table for one
// that forwards every access and then tells the test, so a test can act in the middle of a
// drawing as an interrupt would. One tap at a time.
class BusTap {
public:
    explicit BusTap(Emulator::Machine& machine)
        : m_table(const_cast<HOST_MACHINE_INTERFACE*>(machine.HostInterface()))
        , m_original(*m_table)
    {
        s_tap = this;
        m_table->MmioWrite = MmioWrite;
        m_table->PciWrite = PciWrite;
        // Without the buffered form the image stores pixel by pixel, through the tap.
        m_table->MmioWriteBuffer = nullptr;
    }
    ~BusTap()
    {
        *m_table = m_original;
        s_tap = nullptr;
    }
    BusTap(BusTap const&) = delete;
    BusTap& operator=(BusTap const&) = delete;

    std::function<void(uint64_t address)> onMemoryWrite;
    std::function<void(uint64_t address, uint64_t value)> onConfigurationWrite;

private:
    static VOID EFIAPI MmioWrite(VOID* context, UINT64 address, UINT8 width, UINT64 value)
    {
        s_tap->m_original.MmioWrite(context, address, width, value);
        if (s_tap->onMemoryWrite)
            s_tap->onMemoryWrite(address);
    }
    static VOID EFIAPI PciWrite(VOID* context, UINT64 address, UINT8 width, UINT64 value)
    {
        s_tap->m_original.PciWrite(context, address, width, value);
        if (s_tap->onConfigurationWrite)
            s_tap->onConfigurationWrite(address, value);
    }

    static inline BusTap* s_tap = nullptr;
    HOST_MACHINE_INTERFACE* m_table;
    HOST_MACHINE_INTERFACE m_original;
};

// Open and Close of the video path, seen on the bus: Open gives the root port its bus
// numbers, Close takes them away again.
struct BracketWatch {
    explicit BracketWatch(BusTap& tap, ServerOptions const& options)
        : busNumbers(PCI_SEGMENT_LIB_ADDRESS(
            options.HostData.Segment, options.HostData.BusBase, Emulator::RootPortDevice, 0, 0x18))
    {
        tap.onConfigurationWrite = [this](uint64_t address, uint64_t value) {
            if (address != busNumbers)
                return;
            if (value != 0) {
                ++opens;
                ++depth;
                deepest = std::max(deepest, depth);
            } else {
                --depth;
            }
        };
    }

    uint64_t busNumbers;
    int depth { 0 };
    int deepest { 0 };
    unsigned opens { 0 };
};

}
