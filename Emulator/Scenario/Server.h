#pragma once

// The emulated server: the UEFI environment, the machine and the platform's own
// drivers around VornEarlyVideoSplashDxe, assembled the way a real boot would find them.
// A Server is one boot: construct it with its options, Boot() once, then drive it as the
// rest of the firmware would (status codes, protocol calls, ReadyToBoot) and observe it.

#include <EarlyVideoSplashState.h>
#include <EarlyVideoSplashProtocol.h>
#include <Emulator/Devices/SplashProviders.h>
#include <Emulator/Machine/MappedBytes.h>
#include <Emulator/Scenario/PreMemoryPhase.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Emulator {

class UefiEnvironment;
class Machine;
class SerialTerminal;
class GopController;
class UgaController;
class HiiServices;
struct GopControllerOptions;
struct UgaControllerOptions;
struct ServerTopology;

// What the pre-memory phase would leave for a typical two-socket server.
[[nodiscard]] EarlyVideoSplashState DefaultSplashState();

struct HostDataOptions {
    uint8_t CpuIndex { 0 };
    uint8_t LegacyVgaStack { 1 };
    uint8_t StackSlot { 1 };   // slot whose stack ID byte is LegacyVgaStack
    uint8_t Segment { 0 };
    uint8_t BusBase { 0x40 };
    uint32_t MmioLowBase { 0xC8000000 };
    bool Present { true };
};

struct ServerOptions {
    // Platform information: byte 81 of its record chooses the banked-window back end.
    bool Banked { false };
    bool PlatformInfoPresent { true };
    uint64_t PlatformInfoStatus { 0 };
    bool RscHandlerPresent { true };
    bool PcdProtocolPresent { true };

    // The pre-memory phase's hand-over.
    bool StateHobPresent { true };
    EarlyVideoSplashState State { DefaultSplashState() };
    // The pre-memory phase sets the mode and paints the initial splash before DXE.
    bool PaintInitialSplash { false };
    HostDataOptions HostData {};
    std::optional<uint32_t> DebugErrorLevel;   // a debug-mask HOB when set
    std::optional<uint32_t> DebugPropertyMask;

    // PCDs.
    bool UpdateMode { false };
    bool BiosUpdateWording { true };
    uint8_t BmcSupportLevel { 3 };

    // The platform's logo, placement and settings providers.
    SplashProviderOptions Providers {};

    // The platform's HII database and font, installed before the driver starts; without
    // them, InstallHii() brings them later.
    bool HiiPresent { false };

    // Hardware.
    bool VideoFunctionPresent { true };
    uint32_t DecodeControlInitial { 0x000000C5 };
    // The link control of both bridges of the video path: their links are disabled until
    // the path opening enables them (bit 4), so a path that was not opened is not reached.
    uint16_t LinkControlInitial { 0x0010 };
};

class Server {
public:
    explicit Server(ServerOptions options = {});
    ~Server();
    Server(Server const&) = delete;
    Server& operator=(Server const&) = delete;

    // Loads the host image afresh and runs its entry point; returns the entry's status, or
    // EFI_LOAD_ERROR with BootError() saying why when the server could not be set up or
    // the image not loaded.
    [[nodiscard]] uint64_t Boot();
    [[nodiscard]] std::string const& BootError() const { return m_bootError; }
    // What the pre-memory phase printed on the debug UART before the driver ran.
    [[nodiscard]] std::string const& PreMemoryDebugLog() const { return m_preMemoryLog; }

    // As the rest of the firmware would.
    void ReportStatusCode(uint32_t codeType, uint32_t value);
    void ReportProgressCode(uint32_t value) { ReportStatusCode(1, value); }
    void ReportDriverStarts(unsigned count);
    void SignalReadyToBoot();
    [[nodiscard]] EarlyVideoSplashProtocol* SplashProtocol();

    // Graphics controllers as a GOP driver leaves them, and BDS connecting them mid-boot.
    // A controller made without options gets its own PCI device number (2, 3, ...).
    [[nodiscard]] GopController* AddGopController();
    [[nodiscard]] GopController* AddGopController(GopControllerOptions const& options);
    [[nodiscard]] UgaController* AddUgaController(UgaControllerOptions const& options);
    [[nodiscard]] uint64_t ConnectController(EFI_HANDLE controller);
    [[nodiscard]] uint64_t ConnectController(GopController& controller);
    [[nodiscard]] uint64_t DisconnectController(GopController& controller);
    // Adds and connects, returning the controller (NULL if it could not be added) and the
    // connect's status.
    [[nodiscard]] GopController* AddAndConnectGopController(uint64_t* status = nullptr);
    [[nodiscard]] size_t GopControllerCount() const;
    [[nodiscard]] GopController& Gop(size_t index = 0);
    [[nodiscard]] std::vector<uint32_t> GopScreen(size_t index = 0) const;
    [[nodiscard]] bool WriteGopScreenshot(std::string const& path, size_t index = 0) const;
    // The HII protocols appearing, as when their driver is dispatched after this one.
    [[nodiscard]] uint64_t InstallHii();
    [[nodiscard]] HiiServices& Hii();

    // What a platform can observe.
    [[nodiscard]] UefiEnvironment& Uefi();
    [[nodiscard]] Machine& Hardware();
    [[nodiscard]] ServerTopology& Topology();
    [[nodiscard]] ServerOptions const& Options() const { return m_options; }
    [[nodiscard]] std::vector<uint32_t> Screen() const;   // 1024 x 768 of the active adapter
    [[nodiscard]] uint32_t Pixel(unsigned x, unsigned y) const;
    [[nodiscard]] std::string DebugLog() const;   // the debug UART's bytes, LF line ends
    // The same, made in the UART's own pages, which it gives up: a verbose boot's log is
    // tens of megabytes, and a copy of it took fresh pages that cost more than making it.
    [[nodiscard]] MappedBytes TakeDebugLog();
    [[nodiscard]] bool WriteScreenshot(std::string const& path) const;
    // The driver's splash state record and whether its progress area stands cleared, read
    // out of the loaded image for the state oracle; empty before the boot.
    [[nodiscard]] std::optional<EarlyVideoSplashState> DriverSplashState() const;
    [[nodiscard]] bool DriverProgressAreaCleared() const;
    // Draws the state on the target with the feature's composition, in this boot's
    // pre-memory image (loaded at the first need), on this server's providers; the image
    // is detached from the machine, so it draws only into the target. False when the image
    // cannot be loaded.
    [[nodiscard]] bool ComposeState(
        EarlyVideoSplashState const& state, HOST_COMPOSITION_FLAGS const& flags, EarlyVideoOps* target);

private:
    struct Parts;

    [[nodiscard]] PreMemoryImage* PreMemory();

    // Keeps the first failure of the setup the options ask for; Boot() then refuses.
    template<typename Result>
    void NoteSetup(Result const& result, char const* what)
    {
        if (result.IsError() && m_setupError.empty())
            m_setupError = std::string("setting up ") + what + ": " + result.GetError().Message;
    }

    ServerOptions m_options;
    std::unique_ptr<Parts> m_parts;
    std::string m_setupError;
    std::string m_bootError;
    std::string m_preMemoryLog;
};

}
