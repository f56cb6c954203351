/*
 * Implements UEFI events and task priority levels by calling notify functions directly, on the
 * caller's stack. Signalling marks an event and, if it is of the notify-signal kind, queues it at
 * its notify TPL; DispatchAbove then empties the queues above a given level. Signalling, checking,
 * group signals and RestoreTpl all end in that one loop, which also sets the current TPL. Since
 * notify functions may call back into the dispatcher, flags and queues are put in order before
 * each call.
 */
#include "EventDispatcher.h"

#include "Guid.h"
#include "KnownGuids.h"

#include <algorithm>

namespace Emulator {

namespace {

constexpr uint32_t NotifyKinds = EVT_NOTIFY_SIGNAL | EVT_NOTIFY_WAIT;

[[nodiscard]] bool IsValidType(uint32_t type)
{
    // These two values have bits outside the known flags, so they must be accepted before the mask
    // test.
    if (type == EVT_SIGNAL_EXIT_BOOT_SERVICES || type == EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE)
        return true;
    constexpr uint32_t known = EVT_TIMER | EVT_RUNTIME | EVT_NOTIFY_WAIT | EVT_NOTIFY_SIGNAL;
    if ((type & ~known) != 0)
        return false;
    // An event may notify on signal or on wait, but not both.
    return (type & NotifyKinds) != NotifyKinds;
}

// A notify at TPL_APPLICATION could never run and one at TPL_HIGH_LEVEL would preempt
// everything; firmware offers only the levels in between.
[[nodiscard]] bool IsValidNotifyTpl(EFI_TPL tpl)
{
    return tpl > TPL_APPLICATION && tpl < TPL_HIGH_LEVEL;
}

}

EventDispatcher::Event* EventDispatcher::Find(EFI_EVENT event) const
{
    if (event == nullptr)
        return nullptr;
    // Compares addresses without dereferencing the handle, so a stale or invented value is simply
    // not found.
    for (auto const& candidate : m_events) {
        if (candidate.get() == event)
            return candidate->Closed ? nullptr : candidate.get();
    }
    return nullptr;
}

EFI_TPL EventDispatcher::RaiseTpl(EFI_TPL newTpl)
{
    auto const previous = m_currentTpl;
    // Raising to the current level is allowed. A refused raise still returns the current TPL,
    // leaving the level as it was.
    if (newTpl < m_currentTpl || newTpl > TPL_HIGH_LEVEL) {
        ++m_tplFaults;
        return previous;
    }
    m_currentTpl = newTpl;
    return previous;
}

void EventDispatcher::RestoreTpl(EFI_TPL oldTpl)
{
    if (oldTpl > m_currentTpl || oldTpl < TPL_APPLICATION) {
        ++m_tplFaults;
        return;
    }
    // The TPL is not lowered first: the loop runs what was held back, highest level first, and
    // settles on oldTpl at the end.
    DispatchAbove(oldTpl);
}

void EventDispatcher::DispatchPending()
{
    DispatchAbove(m_currentTpl);
}

// Nesting is expected: a notify function that signals a higher-level event re-enters here and runs
// it at once, before returning to its own work.
void EventDispatcher::DispatchAbove(EFI_TPL level)
{
    for (;;) {
        Event* next = nullptr;
        EFI_TPL nextTpl = 0;
        // The scan restarts from the top after each notification, because the one just run may
        // have queued something higher. With events waiting at 8 and 16 and level 4, 16 runs
        // first, then 8.
        for (EFI_TPL tpl = TPL_HIGH_LEVEL; tpl > level; --tpl) {
            if (!m_queues[tpl].empty()) {
                next = m_queues[tpl].front();
                m_queues[tpl].pop_front();
                nextTpl = tpl;
                break;
            }
        }
        if (next == nullptr)
            break;
        // Cleared before the call so that the function can signal its own event again. That signal
        // queues it once more at its own level, and it runs after the function returns.
        next->Queued = false;
        // Delivery uses up the signal of this kind; left set, it would make SignalOne ignore later
        // signals. Notify-wait events keep theirs for CheckEvent.
        if ((next->Type & EVT_NOTIFY_SIGNAL) != 0)
            next->Signalled = false;
        m_currentTpl = nextTpl;
        ++m_notificationsDelivered;
        next->NotifyFunction(next, next->NotifyContext);
    }
    // Sets the level even when nothing ran, and undoes any TPL a notify function left behind.
    m_currentTpl = level;
}

EFI_STATUS EventDispatcher::CreateEvent(uint32_t type, EFI_TPL notifyTpl, EFI_EVENT_NOTIFY notifyFunction,
    void const* notifyContext, EFI_GUID const* eventGroup, EFI_EVENT* event)
{
    if (event == nullptr || !IsValidType(type))
        return EFI_INVALID_PARAMETER;

    std::optional<EFI_GUID> group;
    if (eventGroup != nullptr)
        group = *eventGroup;
    // The two special types are members of their platform groups.
    if (type == EVT_SIGNAL_EXIT_BOOT_SERVICES || type == EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE) {
        // The type already implies the group, so a caller may not name one as well.
        if (eventGroup != nullptr)
            return EFI_INVALID_PARAMETER;
        group = type == EVT_SIGNAL_EXIT_BOOT_SERVICES ? KnownGuids::ExitBootServicesEventGroup
                                                      : KnownGuids::VirtualAddressChangeEventGroup;
    }

    if ((type & NotifyKinds) != 0) {
        if (notifyFunction == nullptr || !IsValidNotifyTpl(notifyTpl))
            return EFI_INVALID_PARAMETER;
    } else {
        // Without a notify kind these arguments are ignored, not checked, and the event never
        // enters a queue.
        notifyFunction = nullptr;
        notifyContext = nullptr;
        notifyTpl = 0;
    }

    // The record's own address serves as the handle. It is allocated separately, so growth of the
    // vector does not move it.
    auto record = std::make_unique<Event>();
    record->Type = type;
    record->NotifyTpl = notifyTpl;
    record->NotifyFunction = notifyFunction;
    record->NotifyContext = const_cast<void*>(notifyContext);
    record->Group = group;
    *event = record.get();
    m_events.push_back(std::move(record));
    return EFI_SUCCESS;
}

void EventDispatcher::Queue(Event& event)
{
    // The flag mirrors presence in the queue, so an event has one entry at most.
    if (event.Queued)
        return;
    event.Queued = true;
    m_queues[event.NotifyTpl].push_back(&event);
}

void EventDispatcher::SignalOne(Event& event)
{
    // Signals do not add up: a second one before the first is consumed has no effect.
    if (event.Signalled)
        return;
    event.Signalled = true;
    if ((event.Type & EVT_NOTIFY_SIGNAL) != 0)
        Queue(event);
}

EFI_STATUS EventDispatcher::SignalEvent(EFI_EVENT handle)
{
    auto* event = Find(handle);
    if (event == nullptr)
        return EFI_INVALID_PARAMETER;
    // Signalling one member signals the whole group, this event included.
    if (event->Group.has_value()) {
        SignalGroup(*event->Group);
        return EFI_SUCCESS;
    }
    SignalOne(*event);
    DispatchAbove(m_currentTpl);
    return EFI_SUCCESS;
}

void EventDispatcher::SignalGroup(EFI_GUID const& group)
{
    for (auto const& event : m_events) {
        if (!event->Closed && event->Group.has_value() && SameGuid(*event->Group, group))
            SignalOne(*event);
    }
    // Dispatched only after the loop, so members run by TPL rather than creation order, and a
    // notify function that creates events cannot disturb the iteration.
    DispatchAbove(m_currentTpl);
}

EFI_STATUS EventDispatcher::CloseEvent(EFI_EVENT handle)
{
    auto* event = Find(handle);
    if (event == nullptr)
        return EFI_INVALID_PARAMETER;
    // A queued entry must go, or the notify function would still run after the close.
    if (event->Queued) {
        auto& queue = m_queues[event->NotifyTpl];
        queue.erase(std::remove(queue.begin(), queue.end(), event), queue.end());
        event->Queued = false;
    }
    event->Closed = true;
    // The observer runs last, when the handle already counts as closed and unqueued.
    if (m_closeObserver)
        m_closeObserver(handle);
    return EFI_SUCCESS;
}

EFI_STATUS EventDispatcher::CheckEvent(EFI_EVENT handle)
{
    auto* event = Find(handle);
    if (event == nullptr || (event->Type & EVT_NOTIFY_SIGNAL) != 0)
        return EFI_INVALID_PARAMETER;
    // The notify function gets its chance to signal the event, which the test below then sees. If
    // its TPL is not above the current one, it stays queued for later.
    if (!event->Signalled && (event->Type & EVT_NOTIFY_WAIT) != 0) {
        Queue(*event);
        DispatchAbove(m_currentTpl);
    }
    if (event->Signalled) {
        // A successful check consumes the signal, so the next check starts afresh.
        event->Signalled = false;
        return EFI_SUCCESS;
    }
    return EFI_NOT_READY;
}

EFI_STATUS EventDispatcher::WaitForEvent(UINTN numberOfEvents, EFI_EVENT const* events, UINTN* index)
{
    if (numberOfEvents == 0 || events == nullptr || index == nullptr)
        return EFI_INVALID_PARAMETER;
    if (m_currentTpl != TPL_APPLICATION)
        return EFI_UNSUPPORTED;
    // One pass in array order: the first signalled or invalid event ends it and sets index, and
    // later ones are not checked. If none is ready, index is left unwritten.
    for (UINTN i = 0; i < numberOfEvents; ++i) {
        auto const status = CheckEvent(events[i]);
        if (status == EFI_SUCCESS) {
            *index = i;
            return EFI_SUCCESS;
        }
        if (status == EFI_INVALID_PARAMETER) {
            *index = i;
            return EFI_INVALID_PARAMETER;
        }
    }
    return EFI_NOT_READY;
}

bool EventDispatcher::IsPending(EFI_EVENT handle) const
{
    auto const* event = Find(handle);
    return event != nullptr && event->Queued;
}

size_t EventDispatcher::PendingNotifications() const
{
    size_t count = 0;
    for (auto const& queue : m_queues)
        count += queue.size();
    return count;
}

size_t EventDispatcher::OpenEvents() const
{
    return static_cast<size_t>(
        std::count_if(m_events.begin(), m_events.end(), [](auto const& event) { return !event->Closed; }));
}

size_t EventDispatcher::GroupMembers(EFI_GUID const& group) const
{
    return static_cast<size_t>(std::count_if(m_events.begin(), m_events.end(), [&](auto const& event) {
        return !event->Closed && event->Group.has_value() && SameGuid(*event->Group, group);
    }));
}

}
