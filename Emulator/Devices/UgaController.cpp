/*
 * Emulates a display controller that clients drive through the UGA Draw protocol. A protocol call
 * enters a static function in Services, which finds the owning controller from the protocol
 * pointer and forwards to the private method of the same name. Those methods use up armed faults
 * and then work on the current mode and the frame buffer. Create checks the mode list before the
 * constructor relies on it, and Install puts the protocol on a handle afterwards.
 */
#include "UgaController.h"

#include "GraphicsControllerHandle.h"
#include "ProtocolInstance.h"

#include <Emulator/Uefi/HandleDatabase.h>
#include <Emulator/Uefi/KnownGuids.h>
#include <Emulator/Uefi/UefiEnvironment.h>

#include <algorithm>
#include <cstddef>

namespace Emulator {

namespace {

constexpr uint64_t InstanceSignature = 0x4147554C554D45ULL;   // "EMULUGA"
constexpr uint32_t Black = 0;

}

// Ties the interface that clients hold to its controller: the constructor binds the two and the
// destructor unbinds them.
struct UgaController::Instance : ProtocolInstance<EFI_UGA_DRAW_PROTOCOL, UgaController, InstanceSignature> {};

// Static, because the protocol table holds plain function pointers without an object.
struct UgaController::Services {
    static EFI_STATUS EFIAPI GetMode(
        EFI_UGA_DRAW_PROTOCOL* This, UINT32* width, UINT32* height, UINT32* colorDepth, UINT32* refreshRate)
    {
        // An injected failure returns before the owner is looked up, so such a call is neither
        // counted nor checked for null pointers.
        if (auto const failure = InjectedProtocolFailure(UefiService::UgaDrawGetMode))
            return *failure;
        auto* owner = Instance::OwnerOf(This);
        return owner == nullptr ? EFI_INVALID_PARAMETER : owner->GetMode(width, height, colorDepth, refreshRate);
    }

    static EFI_STATUS EFIAPI SetMode(
        EFI_UGA_DRAW_PROTOCOL* This, UINT32 width, UINT32 height, UINT32 colorDepth, UINT32 refreshRate)
    {
        if (auto const failure = InjectedProtocolFailure(UefiService::UgaDrawSetMode))
            return *failure;
        auto* owner = Instance::OwnerOf(This);
        return owner == nullptr ? EFI_INVALID_PARAMETER : owner->SetMode(width, height, colorDepth, refreshRate);
    }

    static EFI_STATUS EFIAPI Blt(EFI_UGA_DRAW_PROTOCOL* This, EFI_UGA_PIXEL* buffer, EFI_UGA_BLT_OPERATION operation,
        UINTN sourceX, UINTN sourceY, UINTN destinationX, UINTN destinationY, UINTN width, UINTN height, UINTN delta)
    {
        // Injected failures are not looked up here, unlike in the other two: the controller's Blt
        // fetches them and hands them to the frame buffer.
        auto* owner = Instance::OwnerOf(This);
        if (owner == nullptr)
            return EFI_INVALID_PARAMETER;
        return owner->Blt(buffer, static_cast<uint32_t>(operation), sourceX, sourceY, destinationX, destinationY, width,
            height, delta);
    }
};

ErrorOr<std::unique_ptr<UgaController>> UgaController::Create(UgaControllerOptions options)
{
    if (options.Modes.empty())
        return Error { EFI_INVALID_PARAMETER, "a UGA controller needs at least one mode" };
    if (options.InitialMode >= options.Modes.size())
        return Error { EFI_INVALID_PARAMETER, "the initial UGA mode is not in the mode list" };
    // Room for the largest mode by pixel count, so that later mode changes fit the same buffer.
    // The default list gives 1024 * 768 = 786432, against 480000 and 307200 for the others.
    size_t capacity = 0;
    for (auto const& mode : options.Modes) {
        if (mode.Width == 0 || mode.Height == 0 || mode.Width > 16384 || mode.Height > 16384)
            return Error { EFI_INVALID_PARAMETER, "a UGA mode has an impossible shape" };
        capacity = std::max(capacity, size_t { mode.Width } * mode.Height);
    }
    // The constructor is private, which rules out std::make_unique.
    return std::unique_ptr<UgaController>(new UgaController(std::move(options), capacity));
}

UgaController::UgaController(UgaControllerOptions options, size_t capacityPixels)
    : m_options(std::move(options))
    , m_instance(std::make_unique<Instance>())
    , m_frameBuffer(capacityPixels)
{
    m_instance->Protocol.GetMode = Services::GetMode;
    m_instance->Protocol.SetMode = Services::SetMode;
    m_instance->Protocol.Blt = Services::Blt;
    m_instance->Bind(this);
    // Indexes the mode list unchecked; Create has already refused an empty list and an initial
    // mode past its end.
    EnterMode(m_options.InitialMode);
}

UgaController::~UgaController()
{
    m_instance->Unbind();
}

ErrorOr<EFI_HANDLE> UgaController::Install(HandleDatabase& handles)
{
    // A set handle marks the controller as installed, so a second Install is refused instead of
    // publishing the protocol twice.
    if (m_handle != nullptr)
        return Error { EFI_ALREADY_STARTED, "the UGA controller is installed already" };
    m_handle
        = TRY(InstallGraphicsController(handles, m_options.Path, KnownGuids::UgaDrawProtocol, &m_instance->Protocol));
    return m_handle;
}

EFI_UGA_DRAW_PROTOCOL* UgaController::Protocol()
{
    return &m_instance->Protocol;
}

// The caller must pass an index within the mode list. The stride equals the width, so rows are
// packed and the capacity worked out in Create is enough for any listed mode.
void UgaController::EnterMode(uint32_t mode)
{
    auto const& shape = m_options.Modes[mode];
    (void)m_frameBuffer.Reshape(shape.Width, shape.Height, shape.Width);
    m_frameBuffer.Fill(Black);
    m_current = mode;
}

EFI_STATUS UgaController::GetMode(UINT32* width, UINT32* height, UINT32* colorDepth, UINT32* refreshRate)
{
    ++m_getModeCalls;
    if (width == nullptr || height == nullptr || colorDepth == nullptr || refreshRate == nullptr)
        return EFI_INVALID_PARAMETER;
    // Taken after the pointer check, so a call with a null argument is counted but leaves an armed
    // fault for the next one. The 0 fills the operation slot, which GetMode has no use for.
    if (auto fault = m_getModeFaults.Take(0))
        return *fault;
    auto const& shape = m_options.Modes[m_current];
    *width = shape.Width;
    *height = shape.Height;
    *colorDepth = shape.ColorDepth;
    *refreshRate = shape.RefreshRate;
    return EFI_SUCCESS;
}

EFI_STATUS UgaController::SetMode(UINT32 width, UINT32 height, UINT32 colorDepth, UINT32 refreshRate)
{
    ++m_setModeCalls;
    // The first match wins if the list holds duplicates. With the default list, 800x600 at 32 bits
    // and 60 Hz gives index 1, while the same size at 75 Hz matches nothing.
    auto const found = std::find_if(m_options.Modes.begin(), m_options.Modes.end(), [&](UgaModeSpec const& mode) {
        return mode.Width == width && mode.Height == height && mode.ColorDepth == colorDepth
            && mode.RefreshRate == refreshRate;
    });
    if (found == m_options.Modes.end())
        return EFI_UNSUPPORTED;
    // An unsupported request has returned by now and does not use up the fault.
    if (auto fault = m_setModeFaults.Take(0))
        return *fault;
    EnterMode(static_cast<uint32_t>(found - m_options.Modes.begin()));
    return EFI_SUCCESS;
}

ErrorOr<void> UgaController::SwitchMode(uint32_t mode)
{
    // EnterMode does not check its index. Faults armed for SetMode are not consulted here and stay
    // armed.
    if (mode >= m_options.Modes.size())
        return Error { EFI_UNSUPPORTED, "the UGA controller has no such mode" };
    EnterMode(mode);
    return {};
}

// Drops the armed faults but keeps the call counts.
void UgaController::ClearFaults()
{
    m_getModeFaults.Clear();
    m_setModeFaults.Clear();
    m_bltFaults.Clear();
}

EFI_STATUS UgaController::Blt(EFI_UGA_PIXEL* buffer, uint32_t operation, UINTN sourceX, UINTN sourceY,
    UINTN destinationX, UINTN destinationY, UINTN width, UINTN height, UINTN delta)
{
    // An injected failure takes precedence, and the controller's own fault then stays armed.
    // Either is passed on rather than returned, which leaves its handling to the frame buffer
    // along with the caller's TPL.
    auto injected = InjectedProtocolFailure(UefiService::UgaDrawBlt);
    if (!injected)
        injected = m_bltFaults.Take(operation);
    return m_frameBuffer.Blt(
        buffer, operation, sourceX, sourceY, destinationX, destinationY, width, height, delta, injected, CallerTpl());
}

std::optional<PngError> UgaController::WritePng(std::filesystem::path const& path) const
{
    // Qualified, since the plain name would find this member instead of the free function.
    return Emulator::WritePng(path, Screen());
}

}
