/*
 * Emulates a display controller whose protocol table points at static functions, which look up the
 * owning controller from This and forward to its members. Create validates the mode list and sizes
 * the pixel storage once for the largest mode, and the constructor then wires the table and enters
 * the initial mode. EnterMode is the one place where the shape, mode number and mode information
 * change, so the constructor, SetMode and SwitchMode cannot drift apart. Failures can come from
 * the environment or from faults armed on this controller, and the environment's are asked for
 * first.
 */
#include "GopController.h"

#include "GraphicsControllerHandle.h"
#include "ProtocolInstance.h"

#include <Emulator/Uefi/HandleDatabase.h>
#include <Emulator/Uefi/KnownGuids.h>
#include <Emulator/Uefi/PoolAllocator.h>
#include <Emulator/Uefi/UefiEnvironment.h>

#include <algorithm>
#include <cstddef>

namespace Emulator {

namespace {

constexpr uint64_t InstanceSignature = 0x4F5047554C554D45ULL;   // "EMULUGPO"
constexpr uint32_t Black = 0;

}

struct GopController::Instance : ProtocolInstance<EFI_GRAPHICS_OUTPUT_PROTOCOL, GopController, InstanceSignature> {};

struct GopController::Services {
    static EFI_STATUS EFIAPI QueryMode(
        EFI_GRAPHICS_OUTPUT_PROTOCOL* This, UINT32 mode, UINTN* sizeOfInfo, EFI_GRAPHICS_OUTPUT_MODE_INFORMATION** info)
    {
        // Asked before the owner is looked up, so a call failed here is not counted in
        // m_queryModeCalls and leaves the controller's own armed faults unspent.
        if (auto const failure = InjectedProtocolFailure(UefiService::GraphicsOutputQueryMode))
            return *failure;
        auto* owner = Instance::OwnerOf(This);
        return owner == nullptr ? EFI_INVALID_PARAMETER : owner->QueryMode(mode, sizeOfInfo, info);
    }

    static EFI_STATUS EFIAPI SetMode(EFI_GRAPHICS_OUTPUT_PROTOCOL* This, UINT32 mode)
    {
        if (auto const failure = InjectedProtocolFailure(UefiService::GraphicsOutputSetMode))
            return *failure;
        auto* owner = Instance::OwnerOf(This);
        return owner == nullptr ? EFI_INVALID_PARAMETER : owner->SetMode(mode);
    }

    static EFI_STATUS EFIAPI Blt(EFI_GRAPHICS_OUTPUT_PROTOCOL* This, EFI_GRAPHICS_OUTPUT_BLT_PIXEL* buffer,
        EFI_GRAPHICS_OUTPUT_BLT_OPERATION operation, UINTN sourceX, UINTN sourceY, UINTN destinationX,
        UINTN destinationY, UINTN width, UINTN height, UINTN delta)
    {
        // Unlike the two calls above, Blt leaves the environment's injected failure to the member
        // function, so that a failed call still reaches the frame buffer's counters and call log.
        auto* owner = Instance::OwnerOf(This);
        if (owner == nullptr)
            return EFI_INVALID_PARAMETER;
        return owner->Blt(buffer, static_cast<uint32_t>(operation), sourceX, sourceY, destinationX, destinationY, width,
            height, delta);
    }
};

ErrorOr<std::unique_ptr<GopController>> GopController::Create(PoolAllocator& pool, GopControllerOptions options)
{
    if (options.Modes.empty())
        return Error { EFI_INVALID_PARAMETER, "a GOP controller needs at least one mode" };
    if (options.InitialMode >= options.Modes.size())
        return Error { EFI_INVALID_PARAMETER, "the initial GOP mode is not in the mode list" };
    size_t capacity = 0;
    for (auto& mode : options.Modes) {
        // Must come before the shape check, which would refuse a scan line of 0 as shorter than
        // the width.
        if (mode.PixelsPerScanLine == 0)
            mode.PixelsPerScanLine = mode.Width;
        if (mode.Width == 0 || mode.Height == 0 || mode.PixelsPerScanLine < mode.Width || mode.Width > 16384
            || mode.Height > 16384)
            return Error { EFI_INVALID_PARAMETER, "a GOP mode has an impossible shape" };
        // The largest mode counts, not the sum: 1024×768 needs 786432 pixels and 800×600 needs
        // 480000, so the capacity is 786432. EnterMode relies on this when it ignores Reshape's
        // result.
        capacity = std::max(capacity, size_t { mode.PixelsPerScanLine } * mode.Height);
    }
    return std::unique_ptr<GopController>(new GopController(pool, std::move(options), capacity));
}

GopController::GopController(PoolAllocator& pool, GopControllerOptions options, size_t capacityPixels)
    : m_pool(pool)
    , m_options(std::move(options))
    , m_instance(std::make_unique<Instance>())
    , m_frameBuffer(capacityPixels)
{
    m_instance->Protocol.QueryMode = Services::QueryMode;
    m_instance->Protocol.SetMode = Services::SetMode;
    m_instance->Protocol.Blt = Services::Blt;
    // The table points into this object, as m_mode.Info does below, so the controller has to stay
    // at one address; the deleted copy operations help keep that so.
    m_instance->Protocol.Mode = &m_mode;
    m_instance->Bind(this);
    m_mode.MaxMode = static_cast<UINT32>(m_options.Modes.size());
    m_mode.Info = &m_info;
    m_mode.SizeOfInfo = sizeof(m_info);
    // Set once, because the storage never moves; a mode change updates only FrameBufferSize.
    m_mode.FrameBufferBase = reinterpret_cast<EFI_PHYSICAL_ADDRESS>(m_frameBuffer.Base());
    EnterMode(m_options.InitialMode);
}

GopController::~GopController()
{
    // A pointer kept past the controller's life must not lead back to it.
    m_instance->Unbind();
}

ErrorOr<EFI_HANDLE> GopController::Install(HandleDatabase& handles)
{
    // A second install would overwrite m_handle and lose track of the first handle.
    if (m_handle != nullptr)
        return Error { EFI_ALREADY_STARTED, "the GOP controller is installed already" };
    m_handle = TRY(
        InstallGraphicsController(handles, m_options.Path, KnownGuids::GraphicsOutputProtocol, &m_instance->Protocol));
    return m_handle;
}

EFI_GRAPHICS_OUTPUT_PROTOCOL* GopController::Protocol()
{
    return &m_instance->Protocol;
}

// Indexes the mode list unchecked, so callers must have compared the mode with MaxMode first.
EFI_GRAPHICS_OUTPUT_MODE_INFORMATION GopController::InformationOf(uint32_t mode) const
{
    auto const& shape = m_options.Modes[mode];
    EFI_GRAPHICS_OUTPUT_MODE_INFORMATION info {};
    info.Version = 0;
    info.HorizontalResolution = shape.Width;
    info.VerticalResolution = shape.Height;
    // Matches the frame buffer's pixel layout, with blue in the low byte, and is the same for
    // every mode.
    info.PixelFormat = PixelBlueGreenRedReserved8BitPerColor;
    info.PixelsPerScanLine = shape.PixelsPerScanLine;
    return info;
}

// The mode must be in range. Reshape comes first because Fill and VisibleBytes both work on the
// current shape; filling earlier would clear the old shape's area and could leave stale pixels in
// the new one.
void GopController::EnterMode(uint32_t mode)
{
    auto const& shape = m_options.Modes[mode];
    (void)m_frameBuffer.Reshape(shape.Width, shape.Height, shape.PixelsPerScanLine);
    m_frameBuffer.Fill(Black);
    m_mode.Mode = mode;
    // Overwritten in place, so the Info pointer already published in m_mode shows the new mode.
    m_info = InformationOf(mode);
    // Includes any scan line padding: 800×600 without padding gives 1920000 bytes.
    m_mode.FrameBufferSize = m_frameBuffer.VisibleBytes();
}

EFI_STATUS GopController::QueryMode(UINT32 mode, UINTN* sizeOfInfo, EFI_GRAPHICS_OUTPUT_MODE_INFORMATION** info)
{
    ++m_queryModeCalls;
    if (sizeOfInfo == nullptr || info == nullptr || mode >= m_mode.MaxMode)
        return EFI_INVALID_PARAMETER;
    // Taken only after the arguments pass, so a malformed call does not use up an armed failure.
    if (auto fault = m_queryModeFaults.Take(mode))
        return *fault;
    void* buffer = nullptr;
    // The outputs are written only once the allocation has succeeded, so a failed call leaves them
    // as they were.
    if (m_pool.AllocatePool(EfiBootServicesData, sizeof(EFI_GRAPHICS_OUTPUT_MODE_INFORMATION), &buffer) != EFI_SUCCESS)
        return EFI_OUT_OF_RESOURCES;
    *static_cast<EFI_GRAPHICS_OUTPUT_MODE_INFORMATION*>(buffer) = InformationOf(mode);
    *info = static_cast<EFI_GRAPHICS_OUTPUT_MODE_INFORMATION*>(buffer);
    *sizeOfInfo = sizeof(EFI_GRAPHICS_OUTPUT_MODE_INFORMATION);
    return EFI_SUCCESS;
}

EFI_STATUS GopController::SetMode(UINT32 mode)
{
    ++m_setModeCalls;
    if (mode >= m_mode.MaxMode)
        return EFI_UNSUPPORTED;
    // Returns before EnterMode, so an armed failure keeps the old mode and picture, and the mode
    // is not added to m_modesSet.
    if (auto fault = m_setModeFaults.Take(mode))
        return *fault;
    EnterMode(mode);
    m_modesSet.push_back(mode);
    return EFI_SUCCESS;
}

// Shares only the range check and EnterMode with SetMode: it spends no armed fault and leaves
// m_modesSet alone.
ErrorOr<void> GopController::SwitchMode(uint32_t mode)
{
    if (mode >= m_mode.MaxMode)
        return Error { EFI_UNSUPPORTED, "the GOP has no such mode" };
    EnterMode(mode);
    return {};
}

void GopController::ClearFaults()
{
    m_queryModeFaults.Clear();
    m_setModeFaults.Clear();
    m_bltFaults.Clear();
}

EFI_STATUS GopController::Blt(EFI_GRAPHICS_OUTPUT_BLT_PIXEL* buffer, uint32_t operation, UINTN sourceX, UINTN sourceY,
    UINTN destinationX, UINTN destinationY, UINTN width, UINTN height, UINTN delta)
{
    // The armed fault is consulted only if the environment injects nothing, so one call never
    // consumes both. The result goes down as an argument instead of being returned here, which
    // lets the frame buffer count and log the call.
    auto injected = InjectedProtocolFailure(UefiService::GraphicsOutputBlt);
    if (!injected)
        injected = m_bltFaults.Take(operation);
    return m_frameBuffer.Blt(
        buffer, operation, sourceX, sourceY, destinationX, destinationY, width, height, delta, injected, CallerTpl());
}

std::optional<PngError> GopController::WritePng(std::filesystem::path const& path) const
{
    // The qualified name is needed: a plain WritePng would find this member and hide the free
    // function.
    return Emulator::WritePng(path, Screen());
}

}
