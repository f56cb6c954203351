#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <Uefi.h>

namespace Emulator {

// Events and task priority levels. Notify functions of signalled events wait in one queue per
// TPL and run, highest TPL first and in signalling order within a level, as soon as the
// current TPL is below their notify TPL: at once when signalled from below, else when
// RestoreTPL drops the TPL under them.
class EventDispatcher {
public:
    EventDispatcher() = default;
    EventDispatcher(EventDispatcher const&) = delete;
    EventDispatcher& operator=(EventDispatcher const&) = delete;

    // The services, with their EFI statuses.
    EFI_TPL RaiseTpl(EFI_TPL newTpl);
    void RestoreTpl(EFI_TPL oldTpl);
    [[nodiscard]] EFI_STATUS CreateEvent(uint32_t type, EFI_TPL notifyTpl, EFI_EVENT_NOTIFY notifyFunction,
        void const* notifyContext, EFI_GUID const* eventGroup, EFI_EVENT* event);
    [[nodiscard]] EFI_STATUS SignalEvent(EFI_EVENT event);
    [[nodiscard]] EFI_STATUS CloseEvent(EFI_EVENT event);
    [[nodiscard]] EFI_STATUS CheckEvent(EFI_EVENT event);
    // There is no time in the emulator: an event that nothing signals would be waited for
    // forever, so the wait returns EFI_NOT_READY instead.
    [[nodiscard]] EFI_STATUS WaitForEvent(UINTN numberOfEvents, EFI_EVENT const* events, UINTN* index);

    // Host side.
    [[nodiscard]] EFI_TPL CurrentTpl() const { return m_currentTpl; }
    // Signals every event of the group, as a platform phase does (BDS with ReadyToBoot).
    void SignalGroup(EFI_GUID const& group);
    // Runs every pending notification the current TPL lets through.
    void DispatchPending();
    [[nodiscard]] bool IsEvent(EFI_EVENT event) const { return Find(event) != nullptr; }
    [[nodiscard]] bool IsPending(EFI_EVENT event) const;
    [[nodiscard]] size_t PendingNotifications() const;
    [[nodiscard]] size_t OpenEvents() const;
    [[nodiscard]] size_t GroupMembers(EFI_GUID const& group) const;
    [[nodiscard]] uint64_t NotificationsDelivered() const { return m_notificationsDelivered; }
    // RaiseTPL to a lower TPL, or RestoreTPL to a higher one: refused and counted.
    [[nodiscard]] uint64_t TplFaults() const { return m_tplFaults; }
    // Told about every closed event, so that services holding events can let go of them.
    void SetCloseObserver(std::function<void(EFI_EVENT)> observer) { m_closeObserver = std::move(observer); }

private:
    struct Event {
        uint32_t Type { 0 };
        EFI_TPL NotifyTpl { 0 };
        EFI_EVENT_NOTIFY NotifyFunction { nullptr };
        void* NotifyContext { nullptr };
        std::optional<EFI_GUID> Group;
        bool Signalled { false };
        bool Queued { false };
        bool Closed { false };
    };

    [[nodiscard]] Event* Find(EFI_EVENT event) const;
    void SignalOne(Event& event);
    void Queue(Event& event);
    void DispatchAbove(EFI_TPL level);

    // Closed events stay here, marked, so a stale EFI_EVENT never aliases a new one.
    std::vector<std::unique_ptr<Event>> m_events;
    std::array<std::deque<Event*>, TPL_HIGH_LEVEL + 1> m_queues;
    EFI_TPL m_currentTpl { TPL_APPLICATION };
    uint64_t m_notificationsDelivered { 0 };
    uint64_t m_tplFaults { 0 };
    std::function<void(EFI_EVENT)> m_closeObserver;
};

// Raises the TPL for a scope, never lowering it, the way a service holds its lock.
class ScopedTplRaise {
public:
    ScopedTplRaise(EventDispatcher& events, EFI_TPL atLeast)
        : m_events(events)
        , m_previous(events.CurrentTpl())
    {
        if (m_previous < atLeast)
            m_events.RaiseTpl(atLeast);
    }
    ~ScopedTplRaise()
    {
        if (m_events.CurrentTpl() != m_previous)
            m_events.RestoreTpl(m_previous);
    }
    ScopedTplRaise(ScopedTplRaise const&) = delete;
    ScopedTplRaise& operator=(ScopedTplRaise const&) = delete;

private:
    EventDispatcher& m_events;
    EFI_TPL m_previous;
};

}
