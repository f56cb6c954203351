/*
 * Hands each reported status code to the registered listeners, either by calling them straight
 * away or by queuing a copy and signalling a notify event. Firmware enters through the two
 * functions in the protocol table, which look up the live environment because the protocol passes
 * no context, while the host calls the methods directly. Report fills a listener's queue and
 * DeliverPending empties it later at that listener's TPL. Each deferred listener's address is its
 * event's context, so an entry is marked on unregistering and freed only with the router.
 */
#include "StatusCodeRouter.h"

#include "EventDispatcher.h"
#include "HandleDatabase.h"
#include "KnownGuids.h"
#include "UefiEnvironment.h"

#include <algorithm>
#include <cstring>

namespace Emulator {

namespace {

EFI_STATUS EFIAPI RouterRegister(EFI_RSC_HANDLER_CALLBACK callback, EFI_TPL tpl)
{
    auto* environment = UefiEnvironment::Current();
    if (environment == nullptr)
        return EFI_NOT_READY;
    // The injected status is returned before the router is touched, so a call that is made to fail
    // leaves the listener list as it was.
    if (auto const failure = InjectedProtocolFailure(UefiService::RscHandlerRegister))
        return *failure;
    return environment->StatusCodes().Register(callback, tpl);
}

EFI_STATUS EFIAPI RouterUnregister(EFI_RSC_HANDLER_CALLBACK callback)
{
    auto* environment = UefiEnvironment::Current();
    if (environment == nullptr)
        return EFI_NOT_READY;
    if (auto const failure = InjectedProtocolFailure(UefiService::RscHandlerUnregister))
        return *failure;
    return environment->StatusCodes().Unregister(callback);
}

EFI_RSC_HANDLER_PROTOCOL const RouterProtocol = { RouterRegister, RouterUnregister };

}

StatusCodeRouter::StatusCodeRouter(HandleDatabase& handles, EventDispatcher& events)
    : m_handles(handles)
    , m_events(events)
{
}

StatusCodeRouter::~StatusCodeRouter() = default;

EFI_RSC_HANDLER_PROTOCOL const& StatusCodeRouter::Protocol() const
{
    return RouterProtocol;
}

ErrorOr<EFI_HANDLE> StatusCodeRouter::Install()
{
    // The handle doubles as the installed flag. It is assigned only when the install succeeds, so
    // a failed attempt can be repeated.
    if (m_handle != nullptr)
        return Error { EFI_ALREADY_STARTED, "the status-code handler protocol is installed already" };
    m_handle = TRY(
        m_handles.Install(KnownGuids::RscHandlerProtocol, const_cast<EFI_RSC_HANDLER_PROTOCOL*>(&RouterProtocol)));
    return m_handle;
}

StatusCodeRouter::Listener* StatusCodeRouter::Find(EFI_RSC_HANDLER_CALLBACK callback) const
{
    for (auto const& listener : m_listeners) {
        // Marked entries are passed over, so a callback that has unregistered can register again
        // and gets a fresh entry beside its old one.
        if (listener->Registered && listener->Callback == callback)
            return listener.get();
    }
    return nullptr;
}

EFI_STATUS StatusCodeRouter::Register(EFI_RSC_HANDLER_CALLBACK callback, EFI_TPL tpl)
{
    // The accepted range is above TPL_APPLICATION (4) up to and including TPL_HIGH_LEVEL (31), so
    // TPL_CALLBACK (8) passes and 4 is refused.
    if (callback == nullptr || tpl <= TPL_APPLICATION || tpl > TPL_HIGH_LEVEL)
        return EFI_INVALID_PARAMETER;
    if (Find(callback) != nullptr)
        return EFI_ALREADY_STARTED;
    auto listener = std::make_unique<Listener>();
    listener->Callback = callback;
    listener->Tpl = tpl;
    // Only a deferred listener needs an event; at TPL_HIGH_LEVEL the field stays null, which
    // Unregister checks before closing. The context pointer stays valid when the vector grows,
    // because each listener is its own heap allocation.
    if (tpl < TPL_HIGH_LEVEL) {
        auto const status
            = m_events.CreateEvent(EVT_NOTIFY_SIGNAL, tpl, DeliverPending, listener.get(), nullptr, &listener->Event);
        // Whatever the cause, the caller sees EFI_OUT_OF_RESOURCES. The listener is not in the
        // list yet, so it is freed on return.
        if (status != EFI_SUCCESS)
            return EFI_OUT_OF_RESOURCES;
    }
    m_listeners.push_back(std::move(listener));
    return EFI_SUCCESS;
}

EFI_STATUS StatusCodeRouter::Unregister(EFI_RSC_HANDLER_CALLBACK callback)
{
    if (callback == nullptr)
        return EFI_INVALID_PARAMETER;
    auto* listener = Find(callback);
    if (listener == nullptr)
        return EFI_NOT_FOUND;
    // Clearing the flag ends the loop in DeliverPending, even when a callback unregisters itself
    // from inside it. Erasing the entry instead would leave that loop with a dangling pointer and
    // shift the indexes Report is walking.
    listener->Registered = false;
    listener->Pending.clear();
    if (listener->Event != nullptr)
        (void)m_events.CloseEvent(listener->Event);
    return EFI_SUCCESS;
}

void StatusCodeRouter::Report(EFI_STATUS_CODE_TYPE codeType, EFI_STATUS_CODE_VALUE value, uint32_t instance,
    EFI_GUID const* callerId, EFI_STATUS_CODE_DATA const* data)
{
    ++m_reports;
    // Indexes, not iterators: a listener may register or unregister others while it runs.
    for (size_t i = 0; i < m_listeners.size(); ++i) {
        // The pointer survives a callback that registers another listener, since growing the
        // vector moves only the unique_ptrs. The size is read again on each pass, so that new
        // listener also receives this report.
        auto* listener = m_listeners[i].get();
        if (!listener->Registered)
            continue;
        if (listener->Tpl == TPL_HIGH_LEVEL) {
            (void)listener->Callback(
                codeType, value, instance, const_cast<EFI_GUID*>(callerId), const_cast<EFI_STATUS_CODE_DATA*>(data));
            continue;
        }
        PendingReport report { codeType, value, instance, std::nullopt, {}, data != nullptr };
        if (callerId != nullptr)
            report.CallerId = *callerId;
        if (data != nullptr) {
            auto const bytes = static_cast<size_t>(data->HeaderSize) + data->Size;
            // The copy is held in 64-bit words to keep it aligned for the cast in DeliverPending.
            // A 20-byte header with 5 bytes of data is 25 bytes, and (25 + 7) / 8 gives 4 words.
            // Shorter sizes are raised to a whole EFI_STATUS_CODE_DATA, with the rest left zero.
            report.Data.resize((std::max(bytes, sizeof(EFI_STATUS_CODE_DATA)) + 7) / 8);
            std::memcpy(report.Data.data(), data, bytes);
        }
        // Queued before the signal, so a notify that runs at once already finds the report.
        listener->Pending.push_back(std::move(report));
        (void)m_events.SignalEvent(listener->Event);
    }
}

// One run drains the whole queue, so several reports signalled while the TPL was too high are
// delivered together, oldest first.
void EFIAPI StatusCodeRouter::DeliverPending(EFI_EVENT, void* context)
{
    auto* listener = static_cast<Listener*>(context);
    while (listener->Registered && !listener->Pending.empty()) {
        // The report is moved out and popped before the call, because the callback may unregister,
        // which clears the queue, or cause new reports to be queued. The local copy keeps the
        // caller GUID and data alive until the callback returns.
        auto report = std::move(listener->Pending.front());
        listener->Pending.pop_front();
        auto* callerId = report.CallerId.has_value() ? &*report.CallerId : nullptr;
        auto* data = report.HasData ? reinterpret_cast<EFI_STATUS_CODE_DATA*>(report.Data.data()) : nullptr;
        (void)listener->Callback(report.CodeType, report.Value, report.Instance, callerId, data);
    }
}

size_t StatusCodeRouter::RegisteredCallbacks() const
{
    return static_cast<size_t>(std::count_if(
        m_listeners.begin(), m_listeners.end(), [](auto const& listener) { return listener->Registered; }));
}

bool StatusCodeRouter::IsRegistered(EFI_RSC_HANDLER_CALLBACK callback) const
{
    return Find(callback) != nullptr;
}

std::optional<EFI_TPL> StatusCodeRouter::RegisteredTpl(EFI_RSC_HANDLER_CALLBACK callback) const
{
    auto const* listener = Find(callback);
    if (listener == nullptr)
        return std::nullopt;
    return listener->Tpl;
}

size_t StatusCodeRouter::PendingDeliveries() const
{
    // A report being delivered is no longer counted, as it left the queue before its callback ran.
    size_t count = 0;
    for (auto const& listener : m_listeners)
        count += listener->Pending.size();
    return count;
}

}
