/*
 * Builds the system table with its boot and runtime services, publishes the environment as the
 * thread's current one, and starts images against it. The table functions find their state through
 * s_current, which is set in the constructor and cleared in the destructor. StartImage links the
 * parts: it loads an image, installs its loaded image protocol, attaches the machine and calls the
 * entry point with the system table. The remaining methods mostly forward to the member that does
 * the work.
 */
#include "UefiEnvironment.h"

#include "Crc32.h"
#include "KnownGuids.h"
#include "ServiceTables.h"

#include <cstdio>
#include <cstdlib>

namespace Emulator {

namespace {

// One alive per thread: the command plays its two runs side by side.
thread_local UefiEnvironment* s_current = nullptr;

constexpr UINT64 SystemTableSignature = 0x5453595320494249ULL;
constexpr UINT64 RuntimeServicesSignature = 0x56524553544E5552ULL;
// The major revision sits in the upper 16 bits and the minor in the lower, so this is 0x00020046,
// UEFI 2.7.
constexpr UINT32 SystemTableRevision = (2u << 16) | 70u;
constexpr char16_t FirmwareVendor[] = u"Splash Emulator";

}

// Members are built in the header's declaration order, whatever the order here, so the ones passed
// by reference should stay declared ahead of those that take them.
UefiEnvironment::UefiEnvironment()
    : m_handles(m_pool, m_events)
    , m_tables(m_systemTable)
    , m_hobs(m_tables)
    , m_pcds(m_handles)
    , m_statusCodes(m_handles, m_events)
    , m_drivers(m_handles)
{
    // A second environment would take over s_current and the first one's services would then act
    // on the wrong state, so the process stops instead, in release builds too.
    if (s_current != nullptr) {
        std::fprintf(stderr, "UefiEnvironment: a second environment while one is alive\n");
        std::abort();
    }
    s_current = this;
    // The observer captures this, so the environment must stay at its address; its copy operations
    // are deleted.
    m_events.SetCloseObserver([this](EFI_EVENT event) { m_handles.ForgetEvent(event); });
    InitializeSystemTable();
}

UefiEnvironment::~UefiEnvironment()
{
    // This runs before the members are destroyed, so a service reached during teardown sees no
    // environment; the router's functions, for one, then return EFI_NOT_READY.
    s_current = nullptr;
}

UefiEnvironment* UefiEnvironment::Current()
{
    return s_current;
}

void UefiEnvironment::InitializeSystemTable()
{
    FillBootServices(m_bootServices);
    m_bootServices.Hdr = { EFI_BOOT_SERVICES_SIGNATURE, SystemTableRevision, sizeof(EFI_BOOT_SERVICES), 0, 0 };
    // The checksum comes last because it covers the header and the filled-in entries; changing the
    // table afterwards means computing it again.
    UpdateTableCrc(m_bootServices.Hdr, &m_bootServices);

    FillRuntimeServices(m_runtimeServices);
    m_runtimeServices.Hdr = { RuntimeServicesSignature, SystemTableRevision, sizeof(EFI_RUNTIME_SERVICES), 0, 0 };
    UpdateTableCrc(m_runtimeServices.Hdr, &m_runtimeServices);

    m_systemTable.Hdr = { SystemTableSignature, SystemTableRevision, sizeof(EFI_SYSTEM_TABLE), 0, 0 };
    m_systemTable.FirmwareVendor = const_cast<CHAR16*>(FirmwareVendor);
    m_systemTable.FirmwareRevision = 0x00010000;
    m_systemTable.BootServices = &m_bootServices;
    m_systemTable.RuntimeServices = &m_runtimeServices;
    UpdateTableCrc(m_systemTable.Hdr, &m_systemTable);
}

void UefiEnvironment::SetConsoleOut(EFI_HANDLE handle, EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* protocol)
{
    m_systemTable.ConsoleOutHandle = handle;
    m_systemTable.ConOut = protocol;
    // Both console fields lie inside the checksummed table, so its CRC has to follow them.
    UpdateTableCrc(m_systemTable.Hdr, &m_systemTable);
}

std::filesystem::path UefiEnvironment::DefaultHostImagePath()
{
#ifdef SPLASH_HOST_IMAGE_PATH
    return SPLASH_HOST_IMAGE_PATH;
#else
    return {};
#endif
}

ErrorOr<UefiEnvironment::StartedImage> UefiEnvironment::StartImage(
    HOST_MACHINE_INTERFACE const* machine, std::filesystem::path const& imagePath)
{
    auto image = TRY(HostImage::Load(imagePath));

    auto loadedImage = std::make_unique<EFI_LOADED_IMAGE_PROTOCOL>();
    loadedImage->Revision = EFI_LOADED_IMAGE_PROTOCOL_REVISION;
    loadedImage->SystemTable = &m_systemTable;
    loadedImage->ImageBase = image->Base();
    loadedImage->ImageCodeType = EfiBootServicesCode;
    loadedImage->ImageDataType = EfiBootServicesData;
    // The database is given the raw pointer, so the protocol must outlive this call; moving its
    // unique_ptr into m_loadedImages keeps the address. If the install fails, both the protocol
    // and the image are released on return.
    auto handle = TRY(m_handles.Install(KnownGuids::LoadedImageProtocol, loadedImage.get()));
    m_loadedImages.push_back(std::move(loadedImage));

    image->Attach(machine);
    auto* started = image.get();
    // Stored before the entry point runs, so ImageSymbol already refers to this image during the
    // call, and the image stays loaded even if the entry returns an error status.
    m_images.push_back(std::move(image));
    auto const status = started->Start(handle, &m_systemTable);
    return StartedImage { handle, status };
}

EFI_STATUS UefiEnvironment::ConnectController(EFI_HANDLE controller, bool recursive)
{
    return m_drivers.ConnectController(controller, nullptr, nullptr, recursive);
}

EFI_STATUS UefiEnvironment::DisconnectController(EFI_HANDLE controller)
{
    return m_drivers.DisconnectController(controller, nullptr, nullptr);
}

void UefiEnvironment::NoteServiceCall(UefiService service)
{
    auto const tpl = m_events.CurrentTpl();
    if (tpl <= HighestServiceTpl(service))
        return;
    // There is one record per pair of service and TPL. Three calls of a service at TPL_NOTIFY,
    // above its limit, give one record with calls at 3, and a later call at TPL_HIGH_LEVEL adds a
    // second.
    for (auto& violation : m_tplViolations) {
        if (violation.service == service && violation.tpl == tpl) {
            ++violation.calls;
            return;
        }
    }
    m_tplViolations.push_back({ service, tpl, 1 });
}

void UefiEnvironment::DispatchPendingNotifications()
{
    m_events.RestoreTpl(TPL_APPLICATION);
}

void UefiEnvironment::SignalEventGroup(EFI_GUID const& group)
{
    m_events.SignalGroup(group);
}

void UefiEnvironment::SignalReadyToBoot()
{
    SignalEventGroup(KnownGuids::ReadyToBootEventGroup);
}

EFI_TPL CallerTpl()
{
    auto* environment = UefiEnvironment::Current();
    return environment == nullptr ? TPL_APPLICATION : environment->Events().CurrentTpl();
}

std::optional<EFI_STATUS> InjectedProtocolFailure(UefiService call)
{
    auto* environment = UefiEnvironment::Current();
    // Without an environment there is nothing to inject, so the caller carries on as if no fault
    // were armed.
    if (environment == nullptr)
        return std::nullopt;
    return environment->Faults().Intercept(call);
}

}
