#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include <PiDxe.h>
#include <Protocol/ReportStatusCodeHandler.h>

#include "ErrorOr.h"

namespace Emulator {

class EventDispatcher;
class HandleDatabase;

// The report-status-code router: listeners register through EFI_RSC_HANDLER_PROTOCOL and
// the host reports codes as the firmware's drivers would. A listener registered at
// TPL_HIGH_LEVEL is called at once, at the reporter's TPL; one registered lower is called
// from a notify event at its TPL, so its reports wait while the TPL is at or above it.
class StatusCodeRouter {
public:
    StatusCodeRouter(HandleDatabase& handles, EventDispatcher& events);
    ~StatusCodeRouter();
    StatusCodeRouter(StatusCodeRouter const&) = delete;
    StatusCodeRouter& operator=(StatusCodeRouter const&) = delete;

    // Puts the handler protocol in the handle database; once per environment.
    [[nodiscard]] ErrorOr<EFI_HANDLE> Install();
    [[nodiscard]] EFI_RSC_HANDLER_PROTOCOL const& Protocol() const;

    // The protocol's services, with their EFI statuses.
    [[nodiscard]] EFI_STATUS Register(EFI_RSC_HANDLER_CALLBACK callback, EFI_TPL tpl);
    [[nodiscard]] EFI_STATUS Unregister(EFI_RSC_HANDLER_CALLBACK callback);

    // Host side: reports a status code to every listener. The data, if any, is copied, so
    // a deferred listener sees it even after the caller's buffer is gone.
    void Report(EFI_STATUS_CODE_TYPE codeType, EFI_STATUS_CODE_VALUE value, uint32_t instance = 0,
        EFI_GUID const* callerId = nullptr, EFI_STATUS_CODE_DATA const* data = nullptr);

    [[nodiscard]] size_t RegisteredCallbacks() const;
    [[nodiscard]] bool IsRegistered(EFI_RSC_HANDLER_CALLBACK callback) const;
    [[nodiscard]] std::optional<EFI_TPL> RegisteredTpl(EFI_RSC_HANDLER_CALLBACK callback) const;
    [[nodiscard]] uint64_t ReportsMade() const { return m_reports; }
    // Reports queued for deferred listeners and not yet delivered.
    [[nodiscard]] size_t PendingDeliveries() const;

private:
    struct PendingReport {
        EFI_STATUS_CODE_TYPE CodeType;
        EFI_STATUS_CODE_VALUE Value;
        uint32_t Instance;
        std::optional<EFI_GUID> CallerId;
        std::vector<uint64_t> Data;
        bool HasData;
    };
    struct Listener {
        EFI_RSC_HANDLER_CALLBACK Callback { nullptr };
        EFI_TPL Tpl { TPL_HIGH_LEVEL };
        EFI_EVENT Event { nullptr };
        std::deque<PendingReport> Pending;
        bool Registered { true };
    };

    static void EFIAPI DeliverPending(EFI_EVENT event, void* context);
    [[nodiscard]] Listener* Find(EFI_RSC_HANDLER_CALLBACK callback) const;

    HandleDatabase& m_handles;
    EventDispatcher& m_events;
    // Unregistered listeners stay, marked, so a notify that is running still finds its own.
    std::vector<std::unique_ptr<Listener>> m_listeners;
    uint64_t m_reports { 0 };
    EFI_HANDLE m_handle { nullptr };
};

}
