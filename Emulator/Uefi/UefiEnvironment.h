#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include <Uefi.h>
#include <Host/HostMachine.h>
#include <Protocol/LoadedImage.h>

#include "ConfigurationTables.h"
#include "DriverConnection.h"
#include "ErrorOr.h"
#include "EventDispatcher.h"
#include "HandleDatabase.h"
#include "HobListBuilder.h"
#include "HostImage.h"
#include "PcdDatabase.h"
#include "PoolAllocator.h"
#include "ServiceFaults.h"
#include "StatusCodeRouter.h"
#include "VariableStore.h"

namespace Emulator {

// One boot's UEFI environment: system table, boot and runtime services and what stands
// behind them. Construct one per boot and destroy it afterwards; there is no reset. The
// services carry no context pointer, so they reach the live environment through Current(),
// and only one environment may be alive at a time on each thread.
class UefiEnvironment {
public:
    struct StartedImage {
        EFI_HANDLE ImageHandle { nullptr };
        EFI_STATUS EntryStatus { EFI_SUCCESS };
    };

    UefiEnvironment();
    ~UefiEnvironment();
    UefiEnvironment(UefiEnvironment const&) = delete;
    UefiEnvironment& operator=(UefiEnvironment const&) = delete;

    [[nodiscard]] static UefiEnvironment* Current();

    [[nodiscard]] PoolAllocator& Pool() { return m_pool; }
    [[nodiscard]] EventDispatcher& Events() { return m_events; }
    [[nodiscard]] HandleDatabase& Handles() { return m_handles; }
    [[nodiscard]] VariableStore& Variables() { return m_variables; }
    [[nodiscard]] ConfigurationTables& Tables() { return m_tables; }
    [[nodiscard]] HobListBuilder& Hobs() { return m_hobs; }
    [[nodiscard]] PcdDatabase& Pcds() { return m_pcds; }
    [[nodiscard]] StatusCodeRouter& StatusCodes() { return m_statusCodes; }
    [[nodiscard]] ServiceFaults& Faults() { return m_faults; }
    [[nodiscard]] DriverConnection& Drivers() { return m_drivers; }

    [[nodiscard]] EFI_SYSTEM_TABLE* SystemTable() { return &m_systemTable; }
    [[nodiscard]] EFI_BOOT_SERVICES* BootServices() { return &m_bootServices; }
    [[nodiscard]] EFI_RUNTIME_SERVICES* RuntimeServices() { return &m_runtimeServices; }

    // The console the system table names; both may be NULL, as before consoles connect.
    void SetConsoleOut(EFI_HANDLE handle, EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* protocol);

    // Loads the image afresh, hands it the machine, gives it an image handle with a loaded
    // image protocol and calls its entry point. The image stays loaded until the
    // environment ends. A load failure is an error; the entry's status is a value.
    [[nodiscard]] ErrorOr<StartedImage> StartImage(
        HOST_MACHINE_INTERFACE const* machine, std::filesystem::path const& imagePath = DefaultHostImagePath());
    [[nodiscard]] static std::filesystem::path DefaultHostImagePath();
    // A global of the last image started, as its loader exported it; NULL without one.
    [[nodiscard]] void const* ImageSymbol(char const* name) const
    {
        return m_images.empty() ? nullptr : m_images.back()->Symbol(name);
    }

    // Offers the controller to every driver binding, as BDS does when it connects a console.
    [[nodiscard]] EFI_STATUS ConnectController(EFI_HANDLE controller, bool recursive = false);
    [[nodiscard]] EFI_STATUS DisconnectController(EFI_HANDLE controller);

    // For scenario steps: drops the TPL to TPL_APPLICATION, running every pending notify.
    void DispatchPendingNotifications();
    void SignalEventGroup(EFI_GUID const& group);
    void SignalReadyToBoot();

    // Calls of a service above the highest TPL UEFI allows it at: on a real DXE core they
    // trip an assertion or corrupt its locks. Here they are served and recorded.
    struct TplViolation {
        UefiService service;
        EFI_TPL tpl;
        uint64_t calls;
    };
    void NoteServiceCall(UefiService service);
    [[nodiscard]] std::vector<TplViolation> const& TplViolations() const { return m_tplViolations; }

    // Observations of services that have no other effect here.
    [[nodiscard]] uint64_t StalledMicroseconds() const { return m_stalledMicroseconds; }
    [[nodiscard]] uint64_t ResetRequests() const { return m_resetRequests; }

    // Bookkeeping of the services themselves.
    void AddStall(uint64_t microseconds) { m_stalledMicroseconds += microseconds; }
    void NoteResetRequest() { ++m_resetRequests; }
    [[nodiscard]] uint64_t NextMonotonicCount() { return ++m_monotonicCount; }

private:
    void InitializeSystemTable();

    EFI_SYSTEM_TABLE m_systemTable {};
    EFI_BOOT_SERVICES m_bootServices {};
    EFI_RUNTIME_SERVICES m_runtimeServices {};
    ServiceFaults m_faults;
    std::vector<TplViolation> m_tplViolations;
    PoolAllocator m_pool;
    EventDispatcher m_events;
    HandleDatabase m_handles;
    VariableStore m_variables;
    ConfigurationTables m_tables;
    HobListBuilder m_hobs;
    PcdDatabase m_pcds;
    StatusCodeRouter m_statusCodes;
    DriverConnection m_drivers;
    std::vector<std::unique_ptr<EFI_LOADED_IMAGE_PROTOCOL>> m_loadedImages;
    uint64_t m_stalledMicroseconds { 0 };
    uint64_t m_resetRequests { 0 };
    uint64_t m_monotonicCount { 0 };
    // Last, so images are unloaded before anything they could still point into goes.
    std::vector<std::unique_ptr<HostImage>> m_images;
};

// For the emulated protocols' operations: counts the call in the live environment's
// faults and returns the status it is to fail with, if a test armed one.
[[nodiscard]] std::optional<EFI_STATUS> InjectedProtocolFailure(UefiService call);
// The task priority the live environment runs at (TPL_APPLICATION without one).
[[nodiscard]] EFI_TPL CallerTpl();

}
