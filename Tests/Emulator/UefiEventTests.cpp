/*
 * Tests the emulated event services: when notify functions run, in what order, and at which task
 * priority level (TPL). Tests create events whose notify appends a name and the current TPL to a
 * shared log, then signal them with the TPL raised or not and compare the log. Raising the TPL is
 * the means of keeping notifies queued; RestoreTPL or DispatchPendingNotifications releases them.
 * Polling of plain events, event groups and refused arguments are covered too.
 */
#include "UefiTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using Emulator::UefiEnvironment;
using UefiTest::LoggedNotify;
using UefiTest::LogNotify;
using UefiTest::NotifyLog;
using Names = std::vector<std::string>;

class UefiEvents : public ::testing::Test {
protected:
    UefiEnvironment m_environment;
    EFI_BOOT_SERVICES& m_bootServices { *m_environment.BootServices() };
    NotifyLog m_log;
    // Owns the contexts handed to the events. They are allocated singly so that their addresses
    // hold when the vector grows.
    std::vector<std::unique_ptr<LoggedNotify>> m_contexts;

    // Makes a notify-signal event that logs its name when it runs. A null group gives an event
    // that belongs to no group. The caller may drop the returned event, as it stays open in the
    // environment.
    EFI_EVENT Create(std::string name, EFI_TPL tpl, EFI_GUID const* group = nullptr)
    {
        m_contexts.push_back(std::make_unique<LoggedNotify>(LoggedNotify { &m_log, std::move(name) }));
        EFI_EVENT event = nullptr;
        EXPECT_EQ(
            m_bootServices.CreateEventEx(EVT_NOTIFY_SIGNAL, tpl, LogNotify, m_contexts.back().get(), group, &event),
            EFI_SUCCESS);
        return event;
    }
};

// The test runs at TPL_APPLICATION, below TPL_CALLBACK, so the notify has finished by the time
// SignalEvent returns and the TPL is back where it was.
TEST_F(UefiEvents, SignalBelowTheNotifyTplRunsAtOnceAtTheNotifyTpl)
{
    auto* event = Create("callback", TPL_CALLBACK);
    ASSERT_EQ(m_bootServices.SignalEvent(event), EFI_SUCCESS);
    ASSERT_EQ(m_log.Entries.size(), 1u);
    EXPECT_EQ(m_log.Entries[0].Tpl, static_cast<EFI_TPL>(TPL_CALLBACK));
    EXPECT_EQ(m_environment.Events().CurrentTpl(), static_cast<EFI_TPL>(TPL_APPLICATION));
}

TEST_F(UefiEvents, PendingNotifiesRunHighestTplFirstAndInSignalOrderWithinALevel)
{
    auto* callbackA = Create("callback A", TPL_CALLBACK);
    auto* notifyA = Create("notify A", TPL_NOTIFY);
    auto* callbackB = Create("callback B", TPL_CALLBACK);
    auto* notifyB = Create("notify B", TPL_NOTIFY);

    // Holds all four notifies in the queue. They are signalled with the levels interleaved, so the
    // sorted result cannot come from signal order alone.
    auto const old = m_bootServices.RaiseTPL(TPL_HIGH_LEVEL);
    for (auto* event : { callbackA, notifyA, callbackB, notifyB })
        ASSERT_EQ(m_bootServices.SignalEvent(event), EFI_SUCCESS);
    EXPECT_TRUE(m_log.Entries.empty()) << "nothing runs at TPL_HIGH_LEVEL";
    m_bootServices.RestoreTPL(old);

    EXPECT_EQ(m_log.Names(), (Names { "notify A", "notify B", "callback A", "callback B" }));
    EXPECT_EQ(m_log.Entries[0].Tpl, static_cast<EFI_TPL>(TPL_NOTIFY));
    EXPECT_EQ(m_log.Entries[3].Tpl, static_cast<EFI_TPL>(TPL_CALLBACK));
}

// A pending notify runs only if its TPL is above the one restored to. At TPL_CALLBACK that lets
// the TPL_NOTIFY event through, while the TPL_CALLBACK event, being equal, stays pending.
TEST_F(UefiEvents, RestoreRunsOnlyWhatTheNewTplLetsThrough)
{
    auto* callback = Create("callback", TPL_CALLBACK);
    auto* notify = Create("notify", TPL_NOTIFY);
    m_bootServices.RaiseTPL(TPL_HIGH_LEVEL);
    (void)m_bootServices.SignalEvent(callback);
    (void)m_bootServices.SignalEvent(notify);

    m_bootServices.RestoreTPL(TPL_CALLBACK);
    EXPECT_EQ(m_log.Names(), (Names { "notify" }));
    EXPECT_TRUE(m_environment.Events().IsPending(callback));

    // Delivers the callback that was held back, without a further RestoreTPL.
    m_environment.DispatchPendingNotifications();
    EXPECT_EQ(m_log.Names(), (Names { "notify", "callback" }));
    EXPECT_EQ(m_environment.Events().PendingNotifications(), 0u);
}

TEST_F(UefiEvents, SignallingAPendingEventQueuesItOnce)
{
    auto* event = Create("once", TPL_NOTIFY);
    // An event cannot preempt its own level, so at TPL_NOTIFY the three signals meet an event that
    // is still pending and leave one queue entry.
    m_bootServices.RaiseTPL(TPL_NOTIFY);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(m_bootServices.SignalEvent(event), EFI_SUCCESS);
    EXPECT_EQ(m_environment.Events().PendingNotifications(), 1u);
    m_bootServices.RestoreTPL(TPL_APPLICATION);
    EXPECT_EQ(m_log.Names(), (Names { "once" }));

    // Once delivered, the next signal queues it again.
    (void)m_bootServices.SignalEvent(event);
    EXPECT_EQ(m_log.Names(), (Names { "once", "once" }));
}

// The signalled member has the lower TPL, yet "second" is logged first: the whole group is queued
// before delivery starts, and the higher TPL then goes first. The other group's event and the
// groupless one stay silent.
TEST_F(UefiEvents, SignallingOneMemberSignalsTheWholeGroup)
{
    auto const group = UefiTest::MakeTestGuid(40);
    auto const otherGroup = UefiTest::MakeTestGuid(41);
    auto* first = Create("first", TPL_CALLBACK, &group);
    Create("second", TPL_NOTIFY, &group);
    Create("outsider", TPL_NOTIFY, &otherGroup);
    Create("plain", TPL_NOTIFY);

    ASSERT_EQ(m_bootServices.SignalEvent(first), EFI_SUCCESS);
    EXPECT_EQ(m_log.Names(), (Names { "second", "first" }));
    EXPECT_EQ(m_environment.Events().GroupMembers(group), 2u);
}

TEST_F(UefiEvents, ReadyToBootReachesItsGroupOnly)
{
    Create("ready", TPL_NOTIFY, &Emulator::KnownGuids::ReadyToBootEventGroup);
    Create("plain", TPL_NOTIFY);
    m_environment.SignalReadyToBoot();
    EXPECT_EQ(m_log.Names(), (Names { "ready" }));
}

// TPL_NOTIFY keeps the TPL_CALLBACK event pending, so the close happens between signal and
// delivery. Lowering the TPL afterwards must not run the notify of an event that is gone.
TEST_F(UefiEvents, ClosedEventIsDroppedFromTheQueueAndRefusedAfterwards)
{
    auto* event = Create("closed", TPL_CALLBACK);
    m_bootServices.RaiseTPL(TPL_NOTIFY);
    (void)m_bootServices.SignalEvent(event);
    EXPECT_EQ(m_bootServices.CloseEvent(event), EFI_SUCCESS);
    m_bootServices.RestoreTPL(TPL_APPLICATION);
    EXPECT_TRUE(m_log.Entries.empty());

    EXPECT_EQ(m_bootServices.SignalEvent(event), EFI_INVALID_PARAMETER);
    EXPECT_EQ(m_bootServices.CloseEvent(event), EFI_INVALID_PARAMETER);
    EXPECT_EQ(m_environment.Events().OpenEvents(), 0u);
}

// A notify that signals others: a higher one preempts it, an equal or lower one waits.
struct ChainContext {
    NotifyLog* Log;
    EFI_EVENT Higher;
    EFI_EVENT Lower;
};

// Signals the lower event before the higher one, so the logged order can only come from their
// TPLs. The entries before and after show whether another notify ran in between.
VOID EFIAPI SignalOthers(EFI_EVENT, VOID* context)
{
    auto* chain = static_cast<ChainContext*>(context);
    auto* bootServices = UefiEnvironment::Current()->BootServices();
    chain->Log->Entries.push_back({ "chain begins", UefiEnvironment::Current()->Events().CurrentTpl() });
    (void)bootServices->SignalEvent(chain->Lower);
    (void)bootServices->SignalEvent(chain->Higher);
    chain->Log->Entries.push_back({ "chain ends", UefiEnvironment::Current()->Events().CurrentTpl() });
}

// The chain runs at TPL_CALLBACK. "higher" at TPL_NOTIFY runs inside its SignalEvent call, before
// "chain ends"; "lower" has the chain's own level and waits until the chain has returned.
TEST_F(UefiEvents, NotifySignallingOthersIsPreemptedOnlyByHigherTpls)
{
    ChainContext chain { &m_log, Create("higher", TPL_NOTIFY), Create("lower", TPL_CALLBACK) };
    EFI_EVENT event = nullptr;
    ASSERT_EQ(m_bootServices.CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, SignalOthers, &chain, &event), EFI_SUCCESS);
    ASSERT_EQ(m_bootServices.SignalEvent(event), EFI_SUCCESS);
    EXPECT_EQ(m_log.Names(), (Names { "chain begins", "higher", "chain ends", "lower" }));
}

TEST_F(UefiEvents, InvalidArgumentsAreRefused)
{
    EFI_EVENT event = nullptr;
    // Each case breaks one argument or combination, and What names it when the check fails.
    struct Case {
        char const* What;
        UINT32 Type;
        EFI_TPL Tpl;
        EFI_EVENT_NOTIFY Notify;
        EFI_EVENT* Out;
    } const cases[] = {
        { "no output", EVT_NOTIFY_SIGNAL, TPL_CALLBACK, LogNotify, nullptr },
        { "no notify function", EVT_NOTIFY_SIGNAL, TPL_CALLBACK, nullptr, &event },
        { "notify at TPL_APPLICATION", EVT_NOTIFY_SIGNAL, TPL_APPLICATION, LogNotify, &event },
        { "notify at TPL_HIGH_LEVEL", EVT_NOTIFY_SIGNAL, TPL_HIGH_LEVEL, LogNotify, &event },
        { "wait and signal at once", EVT_NOTIFY_SIGNAL | EVT_NOTIFY_WAIT, TPL_CALLBACK, LogNotify, &event },
        { "unknown type bit", 0x00000400, TPL_CALLBACK, LogNotify, &event },
    };
    for (auto const& c : cases)
        EXPECT_EQ(m_bootServices.CreateEvent(c.Type, c.Tpl, c.Notify, nullptr, c.Out), EFI_INVALID_PARAMETER) << c.What;
    // A refused creation must not leave an event behind.
    EXPECT_EQ(m_environment.Events().OpenEvents(), 0u);

    // A non-null pointer that no create call returned must be refused just as null is.
    int notAnEvent = 0;
    EXPECT_EQ(m_bootServices.SignalEvent(nullptr), EFI_INVALID_PARAMETER);
    EXPECT_EQ(m_bootServices.SignalEvent(&notAnEvent), EFI_INVALID_PARAMETER);
    EXPECT_EQ(m_bootServices.CloseEvent(&notAnEvent), EFI_INVALID_PARAMETER);
    EXPECT_EQ(m_bootServices.CheckEvent(&notAnEvent), EFI_INVALID_PARAMETER);
}

// RaiseTPL returns the TPL in force before the call, also when it refuses. Raising from TPL_NOTIFY
// to TPL_CALLBACK and restoring from TPL_NOTIFY to TPL_HIGH_LEVEL both leave the TPL alone and
// count as a fault, hence 2.
TEST_F(UefiEvents, TplMovesOnlyUpByRaiseAndDownByRestore)
{
    EXPECT_EQ(m_bootServices.RaiseTPL(TPL_NOTIFY), static_cast<EFI_TPL>(TPL_APPLICATION));
    EXPECT_EQ(m_bootServices.RaiseTPL(TPL_CALLBACK), static_cast<EFI_TPL>(TPL_NOTIFY)) << "refused, TPL unchanged";
    EXPECT_EQ(m_environment.Events().CurrentTpl(), static_cast<EFI_TPL>(TPL_NOTIFY));
    m_bootServices.RestoreTPL(TPL_HIGH_LEVEL);
    EXPECT_EQ(m_environment.Events().CurrentTpl(), static_cast<EFI_TPL>(TPL_NOTIFY));
    EXPECT_EQ(m_environment.Events().TplFaults(), 2u);
    m_bootServices.RestoreTPL(TPL_APPLICATION);
    EXPECT_EQ(m_environment.Events().CurrentTpl(), static_cast<EFI_TPL>(TPL_APPLICATION));
}

TEST_F(UefiEvents, CheckEventReportsAndClearsTheSignalOfAPlainEvent)
{
    EFI_EVENT event = nullptr;
    // Type 0 means no notification, so a TPL of 0 and a null notify function are accepted here.
    ASSERT_EQ(m_bootServices.CreateEvent(0, 0, nullptr, nullptr, &event), EFI_SUCCESS);
    EXPECT_EQ(m_bootServices.CheckEvent(event), EFI_NOT_READY);
    (void)m_bootServices.SignalEvent(event);
    // A successful check uses the signal up, so the next one reports EFI_NOT_READY.
    EXPECT_EQ(m_bootServices.CheckEvent(event), EFI_SUCCESS);
    EXPECT_EQ(m_bootServices.CheckEvent(event), EFI_NOT_READY);

    auto* signalEvent = Create("signal", TPL_CALLBACK);
    // An event with a signal notify cannot be polled.
    EXPECT_EQ(m_bootServices.CheckEvent(signalEvent), EFI_INVALID_PARAMETER);

    // Starts at a value that is no valid index, so the 0 below must have been written by
    // WaitForEvent.
    UINTN index = 99;
    (void)m_bootServices.SignalEvent(event);
    EXPECT_EQ(m_bootServices.WaitForEvent(1, &event, &index), EFI_SUCCESS);
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(m_bootServices.WaitForEvent(1, &event, &index), EFI_NOT_READY) << "no time passes, so no wait";
}

TEST_F(UefiEvents, ExitBootServicesTypeJoinsItsGroup)
{
    // Built by hand because Create passes EVT_NOTIFY_SIGNAL, while here the event type alone must
    // put the event in the group.
    m_contexts.push_back(std::make_unique<LoggedNotify>(LoggedNotify { &m_log, "exit" }));
    EFI_EVENT event = nullptr;
    ASSERT_EQ(m_bootServices.CreateEvent(
                  EVT_SIGNAL_EXIT_BOOT_SERVICES, TPL_NOTIFY, LogNotify, m_contexts.back().get(), &event),
        EFI_SUCCESS);
    m_environment.SignalEventGroup(Emulator::KnownGuids::ExitBootServicesEventGroup);
    EXPECT_EQ(m_log.Names(), (Names { "exit" }));
}

}
