/*
 * Assembles one emulated boot and lets a caller drive and observe it. The constructor fills the
 * environment from the options, publishing protocols, PCDs and HOBs, and keeps the first setup
 * failure instead of throwing it; the boot then refuses to start on it. Booting optionally runs
 * the pre-memory phase on the same machine first, then starts the driver image. Calls that raise
 * events afterwards also dispatch the pending notifications before they return. Screens, pixels
 * and logs are read from the emulated adapter and UART, while the driver's own state is read from
 * the loaded image by symbol name.
 */
#include "Server.h"

#include <Emulator/Devices/GopController.h>
#include <Emulator/Devices/HiiServices.h>
#include <Emulator/Devices/UgaController.h>
#include <Emulator/Machine/Machine.h>
#include <Emulator/Machine/PngFile.h>
#include <Emulator/Machine/ServerTopology.h>
#include <Emulator/Scenario/PreMemoryPhase.h>
#include <Emulator/Uefi/UefiEnvironment.h>

#include <Guid/DebugMaskHob.h>
#include <Guid/MdeModulePkgTokenSpace.h>
#include <Library/UpiHostDataLib.h>
#include <Protocol/PlatformInfo.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace Emulator {

namespace {

constexpr EFI_GUID SplashStateHobGuid = EARLY_VIDEO_SPLASH_STATE_HOB_GUID;
constexpr EFI_GUID SplashProtocolGuid = EARLY_VIDEO_SPLASH_PROTOCOL_GUID;
constexpr EFI_GUID PlatformInfoGuid = PLATFORM_INFO_PROTOCOL_GUID;
constexpr EFI_GUID KtiHostDataGuid = KTI_HOST_DATA_HOB_GUID;
constexpr EFI_GUID DebugMaskGuid = VORN_DEBUG_MASK_HOB_GUID;
constexpr EFI_GUID MdeModuleTokenSpace = MDEMODULEPKG_TOKEN_SPACE_GUID;
constexpr EFI_GUID BmcTokenSpace { 0x3DF141BA, 0x47EB, 0x45B3, { 0x98, 0xC2, 0x30, 0x41, 0xAF, 0x59, 0xDA, 0x19 } };

constexpr UINTN UpdateModeToken = 0x30017;
constexpr UINTN BiosUpdateWordingToken = 0x30018;
constexpr UINTN BmcSupportLevelToken = 0x50000028;

// Has to stay larger than PLATFORM_INFO_USE_BANKED_DISPLAY_OFFSET, because the constructor writes
// that byte without a bounds check.
constexpr size_t PlatformInfoRecordSize = 128;

// The platform-information protocol has no This argument, so the one live server's
// record is reached through this pointer.
struct PlatformInformation {
    PLATFORM_INFO_PROTOCOL protocol {};
    std::array<uint8_t, PlatformInfoRecordSize> record {};
    EFI_STATUS status { EFI_SUCCESS };
};
// One pointer per thread: the driver has to run on the thread that constructed its server, or the
// lookup finds null. A second server constructed on the same thread takes the pointer over.
thread_local PlatformInformation* g_platformInformation = nullptr;

EFI_STATUS EFIAPI GetPlatformInfo(VOID** platformInfo)
{
    if (g_platformInformation == nullptr || platformInfo == nullptr)
        return EFI_INVALID_PARAMETER;
    // An injected failure comes before the configured status, so it wins when both are set. On
    // either failure the caller's pointer is left untouched.
    if (auto const failure = InjectedProtocolFailure(UefiService::GetPlatformInfo))
        return *failure;
    if (EFI_ERROR(g_platformInformation->status))
        return g_platformInformation->status;
    *platformInfo = g_platformInformation->record.data();
    return EFI_SUCCESS;
}

template<typename Record>
std::span<uint8_t const> BytesOf(Record const& record)
{
    // A view, not a copy: the record must outlive its use. Padding bytes are part of the view.
    return { reinterpret_cast<uint8_t const*>(&record), sizeof(record) };
}

// One host-data HOB: the kit's header, then the record.
std::vector<uint8_t> HostDataHob(KTI_HOST_TYPE type, std::vector<uint8_t> const& record)
{
    // The size field counts the record alone, without this header.
    KTI_HOST_DATA_HOB_HEADER header { static_cast<UINT32>(type), static_cast<UINT32>(record.size()) };
    std::vector<uint8_t> data(sizeof(header) + record.size());
    std::memcpy(data.data(), &header, sizeof(header));
    std::copy(record.begin(), record.end(), data.begin() + sizeof(header));
    return data;
}

void PutDword(std::vector<uint8_t>& bytes, size_t offset, uint32_t value)
{
    // Least significant byte first, whatever the host's byte order: 0xC8000000 is stored as 00 00
    // 00 C8. The vector must already reach offset + 4, since nothing here grows it.
    for (size_t index = 0; index < 4; ++index)
        bytes[offset + index] = static_cast<uint8_t>(value >> (8 * index));
}

// The debug UART carries CR LF line ends, as a terminal wants them; the logs are text. The
// CRs are dropped in place, each run between them moved down once; returns the length left.
size_t DropCarriageReturns(char* text, size_t length)
{
    char* const end = text + length;
    char* kept = text;
    // Each pass handles one run up to the next CR or the end. For "a\r\nb\r\n" the runs are "a",
    // "\nb" and "\n", so 6 bytes become "a\nb\n" and 4 is returned. Empty text never enters the
    // loop.
    for (char* from = text; from != end;) {
        auto* const cr = static_cast<char*>(std::memchr(from, '\r', size_t(end - from)));
        char* const runEnd = cr != nullptr ? cr : end;
        // Until the first CR is dropped, the run already stands where it belongs, so text without
        // CRs is never written to. Later runs can overlap their destination, which needs memmove
        // rather than memcpy.
        if (kept != from)
            std::memmove(kept, from, size_t(runEnd - from));
        kept += runEnd - from;
        // Steps over the CR itself; only the pointer moves, so the next run lands on top of it.
        from = cr != nullptr ? cr + 1 : end;
    }
    return size_t(kept - text);
}

std::string DebugText(std::string_view received)
{
    std::string text(received);
    text.resize(DropCarriageReturns(text.data(), text.size()));
    return text;
}

}

EarlyVideoSplashState DefaultSplashState()
{
    EarlyVideoSplashState state {};
    // Copies at most SPLASH_LINE_SIZE - 1 characters into a zeroed record, so a longer text is cut
    // and the last byte remains as the terminator.
    auto put = [](CHAR8* field, char const* text) { std::strncpy(field, text, SPLASH_LINE_SIZE - 1); };
    state.SplashActive = 1;
    put(state.TitleLine, "Vorn Server Platform");
    put(state.SubtitleLine, "BIOS Version 1.4.2  Build 2026-12-01");
    put(state.BmcIpLine, "TAVRO IP:  . . . .");
    put(state.InfoLine, "2 x Processor, 512 GB Memory");
    put(state.NoticeLine, "Press F2 for Setup, F11 for Boot Menu, F12 for Network Boot");
    put(state.UpdateLine, "Updating system firmware");
    put(state.TagLine, "");
    put(state.ProgressText, "Initializing Memory...");
    state.ProgressValue = 40;
    // A blue gradient, near-black at both ends, as the pre-memory phase paints it.
    for (unsigned row = 0; row < SPLASH_SCREEN_HEIGHT; ++row) {
        // Distance to the nearer edge: rows 0 and 767 give 0, rows 383 and 384 both give 383, so
        // the two halves mirror each other. The 767 ties this to a height of 768; a larger row
        // would wrap the unsigned subtraction.
        unsigned distance = row < 384 ? row : 767 - row;
        unsigned red = 5 + distance * 3 / 384;
        unsigned green = 8 + distance * 91 / 384;
        unsigned blue = 12 + distance * 160 / 384;
        // Packed as 0xRRGGBB. The edge rows come out as 0x05080C, the middle ones as 7, 98, 171,
        // which is 0x0762AB. No channel exceeds 255, so none spills into its neighbour and no
        // masking is needed.
        state.RowBackground[row] = (red << 16) | (green << 8) | blue;
    }
    return state;
}

// Declaration order matters here: members are built from top to bottom and destroyed in reverse.
// The topology is built on the machine and the HII services on the environment's pool, so each
// must follow what it uses.
struct Server::Parts {
    UefiEnvironment uefi;
    Machine machine;
    ServerTopology topology;
    PlatformInformation platformInformation;
    std::unique_ptr<SplashProviders> providers;
    // After the environment, so they go before it.
    HiiServices hii { uefi.Pool() };
    std::vector<std::unique_ptr<GopController>> gops;
    std::vector<std::unique_ptr<UgaController>> ugas;
    // This boot's copy of the pre-memory image; it may point into everything above.
    std::unique_ptr<PreMemoryImage> preMemory;

    // Banked selects the adapter here and also sets the platform record's byte in the server's
    // constructor, so the hardware and what the driver is told about it agree.
    explicit Parts(ServerOptions const& options)
        : topology(BuildServerTopology(machine,
            ServerTopologyOptions {
                .segment = options.HostData.Segment,
                .busBase = options.HostData.BusBase,
                .videoPresent = options.VideoFunctionPresent,
                .video = options.Banked ? VideoFunctionKind::Banked : VideoFunctionKind::Linear,
                .decodeControl = options.DecodeControlInitial,
                .linkControl = options.LinkControlInitial,
            }))
    {
    }
};

// The parts are built from m_options, not from the parameter, which has already been moved from.
// This relies on m_options being declared before m_parts.
Server::Server(ServerOptions options)
    : m_options(std::move(options))
    , m_parts(std::make_unique<Parts>(m_options))
{
    auto& uefi = m_parts->uefi;

    auto& platform = m_parts->platformInformation;
    platform.protocol.GetPlatformInfo = GetPlatformInfo;
    platform.record[PLATFORM_INFO_USE_BANKED_DISPLAY_OFFSET] = m_options.Banked ? 1 : 0;
    platform.status = m_options.PlatformInfoStatus;
    // Set even when the protocol is not installed; the destructor undoes it.
    g_platformInformation = &platform;
    if (m_options.PlatformInfoPresent)
        NoteSetup(uefi.Handles().Install(PlatformInfoGuid, &platform.protocol), "the platform information");

    m_parts->providers = std::make_unique<SplashProviders>(uefi, m_options.Providers);
    // The same rule as NoteSetup, written out because the providers report a plain string: an
    // earlier failure is not overwritten.
    if (auto const& failed = m_parts->providers->InstallError(); !failed.empty() && m_setupError.empty())
        m_setupError = "setting up " + failed;

    if (m_options.RscHandlerPresent)
        NoteSetup(uefi.StatusCodes().Install(), "the status-code router");

    // The values are set only along with the protocol; without it these three options have no
    // effect.
    if (m_options.PcdProtocolPresent) {
        NoteSetup(uefi.Pcds().Install(), "the PCD protocol");
        uefi.Pcds().SetBoolean(MdeModuleTokenSpace, UpdateModeToken, m_options.UpdateMode);
        uefi.Pcds().SetBoolean(MdeModuleTokenSpace, BiosUpdateWordingToken, m_options.BiosUpdateWording);
        uefi.Pcds().Set8(BmcTokenSpace, BmcSupportLevelToken, m_options.BmcSupportLevel);
    }

    if (m_options.HiiPresent && InstallHii() != EFI_SUCCESS && m_setupError.empty())
        m_setupError = "setting up the HII database and font failed";

    // The pre-memory phase's hand-over.
    if (m_options.StateHobPresent)
        NoteSetup(uefi.Hobs().AddGuidHob(SplashStateHobGuid, BytesOf(m_options.State)), "the splash state HOB");

    auto const& host = m_options.HostData;
    if (host.Present) {
        // Both records start zeroed, so fields not set below read as 0.
        std::vector<uint8_t> in(KTI_HOST_IN_DATA_SIZE, 0);
        in[KTI_HOST_IN_CPU_INDEX] = host.CpuIndex;
        in[KTI_HOST_IN_LEGACY_VGA_STACK] = host.LegacyVgaStack;

        // Every stack slot of every socket gets an ID that is not the legacy-VGA one, so
        // the lookup finds exactly the slot the options name.
        std::vector<uint8_t> out(KTI_HOST_OUT_DATA_SIZE, 0);
        for (size_t socket = 0; socket < MAX_SOCKET; ++socket) {
            // With the filler, slot 0 gets ID 0x80, slot 1 gets 0x81 and so on, in each socket
            // alike.
            for (size_t slot = 0; slot < MAX_IIO_STACK; ++slot)
                out[KTI_SOCKET_BLOCK_SIZE * socket + KTI_STACK_SLOT_SIZE * slot + KTI_STACK_ID] = 0x80 + slot;
        }
        // An index above 3 puts the data in socket 0's block, while the input record still carries
        // the index as given: CpuIndex 5 is published as 5 but described in socket 0.
        size_t socket = host.CpuIndex > 3 ? 0 : host.CpuIndex;
        size_t slot = KTI_SOCKET_BLOCK_SIZE * socket + KTI_STACK_SLOT_SIZE * host.StackSlot;
        // A stack number outside the slot range is not written, so the slot keeps its filler ID.
        // Segment, bus base and MMIO base are filled in either way.
        if (host.LegacyVgaStack < MAX_IIO_STACK)
            out[slot + KTI_STACK_ID] = host.LegacyVgaStack;
        out[slot + KTI_STACK_SEGMENT] = host.Segment;
        out[slot + KTI_STACK_BUS_BASE] = host.BusBase;
        PutDword(out, slot + KTI_STACK_MMIO_LOW_BASE, host.MmioLowBase);

        NoteSetup(
            uefi.Hobs().AddGuidHob(KtiHostDataGuid, HostDataHob(KtiHostInDataType, in)), "the host input data HOB");
        NoteSetup(
            uefi.Hobs().AddGuidHob(KtiHostDataGuid, HostDataHob(KtiHostOutDataType, out)), "the host output data HOB");
    }

    // Setting one of the two masks publishes both: with only the error level given, the property
    // mask goes out as 0x02; with only the property mask, the error level is 0xFFFFFFFF. With
    // neither there is no HOB.
    if (m_options.DebugErrorLevel || m_options.DebugPropertyMask) {
        VORN_DEBUG_MASK_HOB_DATA mask {
            m_options.DebugErrorLevel.value_or(0xFFFFFFFF),
            m_options.DebugPropertyMask.value_or(0x02),
        };
        NoteSetup(uefi.Hobs().AddGuidHob(DebugMaskGuid, BytesOf(mask)), "the debug mask HOB");
    }
}

Server::~Server()
{
    // Cleared only if it still refers to this server, so destroying an older server does not cut
    // off a newer one on the same thread. This body runs before m_parts is freed, so the address
    // is still valid for the comparison.
    if (g_platformInformation == &m_parts->platformInformation)
        g_platformInformation = nullptr;
}

uint64_t Server::Boot()
{
    // A server that is not what its options describe is not booted at all.
    if (!m_setupError.empty()) {
        m_bootError = m_setupError;
        return EFI_LOAD_ERROR;
    }
    if (m_options.PaintInitialSplash) {
        // The adapter as a previous owner left it: only the mode program makes it show.
        if (auto* g200 = m_parts->topology.g200)
            g200->LoadArbitraryState(0x5EED);
        if (auto* dispi = m_parts->topology.dispi)
            dispi->LoadArbitraryState(0x5EED);
        // Loading can fail, and PreMemory() has then already set the boot error.
        auto* preMemory = PreMemory();
        if (preMemory == nullptr)
            return EFI_LOAD_ERROR;
        auto result = preMemory->Run(m_parts->uefi, m_parts->machine, m_options.Banked, m_options.UpdateMode,
            m_options.BiosUpdateWording, m_options.State);
        // The driver's own debug log starts where the pre-memory phase's ends.
        m_preMemoryLog = DebugText(m_parts->topology.uart.Received());
        // Must come after the log is copied out, or the pre-memory text would be lost. Clearing
        // the UART and resetting the counters here keeps the pre-memory phase out of what is later
        // read for the driver.
        m_parts->topology.uart.ClearReceived();
        m_parts->machine.ResetCounters();
        (void)result;
    }
    auto started = m_parts->uefi.StartImage(m_parts->machine.HostInterface());
    if (started.IsError()) {
        m_bootError = started.GetError().Message;
        return EFI_LOAD_ERROR;
    }
    // This is the driver's own result and may be an error too; BootError() is not set for it,
    // which tells it apart from a failed load.
    return started.Value().EntryStatus;
}

PreMemoryImage* Server::PreMemory()
{
    // Only a successful load is kept. After a failure the pointer stays null, so the next call
    // tries again.
    if (m_parts->preMemory == nullptr) {
        auto loaded = PreMemoryImage::Load();
        if (loaded.IsError()) {
            m_bootError = loaded.GetError().Message;
            return nullptr;
        }
        m_parts->preMemory = loaded.ReleaseValue();
    }
    return m_parts->preMemory.get();
}

bool Server::ComposeState(
    EarlyVideoSplashState const& state, HOST_COMPOSITION_FLAGS const& flags, EarlyVideoOps* target)
{
    auto* preMemory = PreMemory();
    if (preMemory == nullptr)
        return false;
    preMemory->Compose(m_parts->uefi, state, flags, target);
    return true;
}

void Server::ReportStatusCode(uint32_t codeType, uint32_t value)
{
    m_parts->uefi.StatusCodes().Report(codeType, value);
    // Runs the notifications before returning, so a caller can look at the screen or log straight
    // after the report.
    m_parts->uefi.DispatchPendingNotifications();
}

void Server::ReportDriverStarts(unsigned count)
{
    // Each start is a separate report with its own dispatch, not one batch; a count of 0 does
    // nothing.
    for (unsigned index = 0; index < count; ++index)
        ReportProgressCode(0x03040002);
}

void Server::SignalReadyToBoot()
{
    m_parts->uefi.SignalReadyToBoot();
    m_parts->uefi.DispatchPendingNotifications();
}

EarlyVideoSplashProtocol* Server::SplashProtocol()
{
    return static_cast<EarlyVideoSplashProtocol*>(m_parts->uefi.Handles().Find(SplashProtocolGuid));
}

UefiEnvironment& Server::Uefi()
{
    return m_parts->uefi;
}
Machine& Server::Hardware()
{
    return m_parts->machine;
}
ServerTopology& Server::Topology()
{
    return m_parts->topology;
}

std::vector<uint32_t> Server::Screen() const
{
    auto const* video = m_parts->topology.video;
    // Without an adapter the result is still a full-size frame, all black, so callers can index it
    // as usual. Pixel() likewise answers 0.
    if (video == nullptr)
        return std::vector<uint32_t>(size_t { SPLASH_SCREEN_WIDTH } * SPLASH_SCREEN_HEIGHT, 0);
    return video->Pixels().pixels;
}

uint32_t Server::Pixel(unsigned x, unsigned y) const
{
    auto const* video = m_parts->topology.video;
    return video == nullptr ? 0 : video->Pixel(x, y);
}

std::string Server::DebugLog() const
{
    // Works on a copy and leaves the UART's bytes in place, so it can be called repeatedly during
    // a boot.
    return DebugText(m_parts->topology.uart.Received());
}

MappedBytes Server::TakeDebugLog()
{
    auto bytes = m_parts->topology.uart.TakeReceived();
    // Dropping the CRs only shortens the text, so it fits in the pages it came in; the truncation
    // cuts off the stale tail behind it.
    bytes.Truncate(DropCarriageReturns(reinterpret_cast<char*>(bytes.data()), bytes.size()));
    return bytes;
}

bool Server::WriteScreenshot(std::string const& path) const
{
    auto const* video = m_parts->topology.video;
    if (video == nullptr)
        return false;
    // WritePng returns a value only on failure, hence the negation.
    return !WritePng(path, video->Pixels()).has_value();
}

GopController* Server::AddGopController()
{
    GopControllerOptions options;
    // Numbered by the controllers kept so far, including those added with explicit options. A
    // failed addition is not kept, so its number is used again.
    options.Path.PciDevice = static_cast<uint8_t>(2 + m_parts->gops.size());
    return AddGopController(options);
}

GopController* Server::AddGopController(GopControllerOptions const& options)
{
    auto created = GopController::Create(m_parts->uefi.Pool(), options);
    if (created.IsError())
        return nullptr;
    auto controller = created.ReleaseValue();
    // Installed before it is stored: on failure the local owner destroys the controller and the
    // list stays unchanged.
    if (controller->Install(m_parts->uefi.Handles()).IsError())
        return nullptr;
    m_parts->gops.push_back(std::move(controller));
    // The list holds owning pointers, so this address stays valid when more controllers are added,
    // until the server is destroyed.
    return m_parts->gops.back().get();
}

UgaController* Server::AddUgaController(UgaControllerOptions const& options)
{
    auto created = UgaController::Create(options);
    if (created.IsError())
        return nullptr;
    auto controller = created.ReleaseValue();
    if (controller->Install(m_parts->uefi.Handles()).IsError())
        return nullptr;
    m_parts->ugas.push_back(std::move(controller));
    return m_parts->ugas.back().get();
}

uint64_t Server::ConnectController(EFI_HANDLE controller)
{
    auto const status = m_parts->uefi.ConnectController(controller);
    m_parts->uefi.DispatchPendingNotifications();
    return status;
}

uint64_t Server::ConnectController(GopController& controller)
{
    return ConnectController(controller.Handle());
}

uint64_t Server::DisconnectController(GopController& controller)
{
    auto const status = m_parts->uefi.DisconnectController(controller.Handle());
    m_parts->uefi.DispatchPendingNotifications();
    return status;
}

GopController* Server::AddAndConnectGopController(uint64_t* status)
{
    auto* controller = AddGopController();
    // A controller that could not be added is reported as EFI_OUT_OF_RESOURCES, whatever the
    // actual cause; no connect is attempted then.
    auto const connected = controller == nullptr ? EFI_OUT_OF_RESOURCES : ConnectController(*controller);
    if (status != nullptr)
        *status = connected;
    return controller;
}

size_t Server::GopControllerCount() const
{
    return m_parts->gops.size();
}

GopController& Server::Gop(size_t index)
{
    // An index out of range throws here, whereas GopScreen() returns an empty vector and
    // WriteGopScreenshot() returns false.
    return *m_parts->gops.at(index);
}

std::vector<uint32_t> Server::GopScreen(size_t index) const
{
    if (index >= m_parts->gops.size())
        return {};
    return m_parts->gops[index]->Screen().pixels;
}

bool Server::WriteGopScreenshot(std::string const& path, size_t index) const
{
    if (index >= m_parts->gops.size())
        return false;
    return !m_parts->gops[index]->WritePng(path).has_value();
}

uint64_t Server::InstallHii()
{
    auto installed = m_parts->hii.Install(m_parts->uefi.Handles());
    // Dispatched whether or not the installation succeeded. The constructor also comes through
    // here when HiiPresent is set, before the driver image is started.
    m_parts->uefi.DispatchPendingNotifications();
    return installed.IsError() ? installed.GetError().Status : EFI_SUCCESS;
}

HiiServices& Server::Hii()
{
    return m_parts->hii;
}

std::optional<EarlyVideoSplashState> Server::DriverSplashState() const
{
    auto const* state = static_cast<EarlyVideoSplashState const*>(m_parts->uefi.ImageSymbol("mSplashState"));
    if (state == nullptr)
        return std::nullopt;
    // A copy taken at this moment; it does not follow later changes the driver makes to its
    // record.
    return *state;
}

bool Server::DriverProgressAreaCleared() const
{
    auto const* cleared = static_cast<BOOLEAN const*>(m_parts->uefi.ImageSymbol("mProgressAreaCleared"));
    // False also when the symbol is not found, so this alone does not tell an area not cleared
    // from a driver not loaded.
    return cleared != nullptr && *cleared != 0;
}

}
