/*
 * Checks fault injection in the emulated UEFI services, the recording of calls made above their
 * allowed TPL, and the answers of services that have no emulation. A test arms a failure through
 * Faults(), calls the service through its table pointer as UEFI code would, then compares the
 * status, the counters and what was left behind. Faults, events and handles belong to one
 * UefiEnvironment, which the fixture builds anew per test, so an armed fault does not leak into
 * the next one. The last test stands outside the fixture because it needs the environment to be
 * gone.
 */
#include "UefiTestSupport.h"

#include <gtest/gtest.h>

namespace {

using Emulator::ServiceByName;
using Emulator::ServiceName;
using Emulator::UefiEnvironment;
using Emulator::UefiService;
using UefiTest::Mutable;

// A notify function with nothing to do, needed because an EVT_NOTIFY_SIGNAL event cannot be
// created without one.
VOID EFIAPI IgnoreNotify(EFI_EVENT, VOID*)
{
}

class UefiServiceFaults : public ::testing::Test {
protected:
    UefiEnvironment m_environment;
    // Bound from m_environment, so it has to stay declared after it: members are initialised in
    // declaration order.
    EFI_BOOT_SERVICES& m_bootServices { *m_environment.BootServices() };

    // The event is neither returned nor closed, so a successful call leaves one more open event
    // for OpenEvents() to count.
    EFI_STATUS CreateEvent()
    {
        EFI_EVENT event = nullptr;
        return m_bootServices.CreateEvent(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, IgnoreNotify, nullptr, &event);
    }
};

TEST_F(UefiServiceFaults, NamesRoundTrip)
{
    // The cast walks the values 0 to UefiServiceCount - 1, so the enumeration must have no gaps.
    // ServiceByName returns an optional, and an empty one compares unequal to a service, so a name
    // that is not found fails here too.
    for (size_t i = 0; i < Emulator::UefiServiceCount; ++i) {
        auto const service = static_cast<UefiService>(i);
        EXPECT_EQ(ServiceByName(ServiceName(service)), service) << ServiceName(service);
    }
    EXPECT_FALSE(ServiceByName("NoSuchService").has_value());
}

TEST_F(UefiServiceFaults, ChosenCallFailsOnceWithTheChosenStatus)
{
    // Calls are counted from 1: with 2 the first call passes, the second fails and uses the fault
    // up, and the third passes again.
    m_environment.Faults().FailCall(UefiService::CreateEvent, EFI_OUT_OF_RESOURCES, 2);
    EXPECT_EQ(CreateEvent(), EFI_SUCCESS);
    EXPECT_EQ(CreateEvent(), EFI_OUT_OF_RESOURCES);
    EXPECT_EQ(CreateEvent(), EFI_SUCCESS);
    // The failed call counts as a call as well: two served and one failed make 3.
    EXPECT_EQ(m_environment.Faults().Calls(UefiService::CreateEvent), 3u);
    EXPECT_EQ(m_environment.Faults().InjectedFailures(), 1u);
    EXPECT_EQ(m_environment.Events().OpenEvents(), 2u) << "the failed call made no event";
}

TEST_F(UefiServiceFaults, PersistentFailureLastsUntilCleared)
{
    // With no count given, the failure starts at the very next call and does not wear off by
    // itself.
    m_environment.Faults().FailCallsFrom(UefiService::CreateEvent, EFI_DEVICE_ERROR);
    EXPECT_EQ(CreateEvent(), EFI_DEVICE_ERROR);
    EXPECT_EQ(CreateEvent(), EFI_DEVICE_ERROR);
    m_environment.Faults().Clear();
    EXPECT_EQ(CreateEvent(), EFI_SUCCESS);
}

TEST_F(UefiServiceFaults, ProtocolNarrowedFailureHitsOnlyThatProtocol)
{
    auto const wanted = UefiTest::MakeTestGuid(90);
    auto const other = UefiTest::MakeTestGuid(91);
    int interface = 0;
    ASSERT_FALSE(m_environment.Handles().Install(wanted, &interface).IsError());
    ASSERT_FALSE(m_environment.Handles().Install(other, &interface).IsError());
    // The count of 1 applies to lookups of this GUID. The lookup of the other GUID comes first and
    // must not use the fault up.
    m_environment.Faults().FailCall(UefiService::LocateProtocol, EFI_NOT_FOUND, 1, wanted);

    void* found = nullptr;
    EXPECT_EQ(m_bootServices.LocateProtocol(Mutable(other), nullptr, &found), EFI_SUCCESS);
    EXPECT_EQ(m_bootServices.LocateProtocol(Mutable(wanted), nullptr, &found), EFI_NOT_FOUND);
    EXPECT_EQ(m_bootServices.LocateProtocol(Mutable(wanted), nullptr, &found), EFI_SUCCESS);
}

TEST_F(UefiServiceFaults, VariadicInstallMatchesAnyProtocolOfTheCall)
{
    auto const first = UefiTest::MakeTestGuid(92);
    auto const second = UefiTest::MakeTestGuid(93);
    int interface = 0;
    // The fault names the second GUID of the call, so matching the first protocol alone would miss
    // it.
    m_environment.Faults().FailCall(UefiService::InstallMultipleProtocolInterfaces, EFI_OUT_OF_RESOURCES, 1, second);
    EFI_HANDLE handle = nullptr;
    EXPECT_EQ(m_bootServices.InstallMultipleProtocolInterfaces(
                  &handle, Mutable(first), &interface, Mutable(second), &interface, nullptr),
        EFI_OUT_OF_RESOURCES);
    // The call is all or nothing: the first protocol, listed before the one that fails, must not
    // stay behind on a new handle.
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(m_environment.Handles().HandleCount(), 0u);
}

TEST_F(UefiServiceFaults, ServicesWithoutAnEmulationAnswerUnsupported)
{
    UINTN size = 0;
    EXPECT_EQ(m_bootServices.GetMemoryMap(&size, nullptr, nullptr, nullptr, nullptr), EFI_UNSUPPORTED);
    EXPECT_EQ(m_bootServices.LoadImage(FALSE, nullptr, nullptr, nullptr, 0, nullptr), EFI_UNSUPPORTED);
    EXPECT_EQ(m_bootServices.ExitBootServices(nullptr, 0), EFI_UNSUPPORTED);
    EXPECT_EQ(m_environment.RuntimeServices()->GetTime(nullptr, nullptr), EFI_UNSUPPORTED);
}

// Allocation and protocol services above TPL_NOTIFY are served but recorded, a call
// each (service, TPL) with its count; services allowed up to TPL_HIGH_LEVEL are not.
TEST_F(UefiServiceFaults, ServicesCalledAboveTheirTplAreRecorded)
{
    auto const guid = UefiTest::MakeTestGuid(95);
    void* interface = nullptr;
    void* buffer = nullptr;
    EFI_EVENT event = nullptr;
    ASSERT_EQ(m_bootServices.CreateEvent(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, IgnoreNotify, nullptr, &event), EFI_SUCCESS);

    // Kept from the first raise, so that one RestoreTPL at the end undoes both raises.
    auto const old = m_bootServices.RaiseTPL(TPL_NOTIFY);
    EXPECT_EQ(m_bootServices.AllocatePool(EfiBootServicesData, 16, &buffer), EFI_SUCCESS);
    EXPECT_EQ(m_bootServices.FreePool(buffer), EFI_SUCCESS);
    // Nothing installs this GUID, so EFI_NOT_FOUND is the ordinary answer. Getting it again at
    // TPL_HIGH_LEVEL shows that the call is still served there.
    EXPECT_EQ(m_bootServices.LocateProtocol(Mutable(guid), nullptr, &interface), EFI_NOT_FOUND);
    EXPECT_TRUE(m_environment.TplViolations().empty()) << "TPL_NOTIFY is allowed";

    (void)m_bootServices.RaiseTPL(TPL_HIGH_LEVEL);
    EXPECT_EQ(m_bootServices.AllocatePool(EfiBootServicesData, 16, &buffer), EFI_SUCCESS);
    EXPECT_EQ(m_bootServices.FreePool(buffer), EFI_SUCCESS);
    EXPECT_EQ(m_bootServices.LocateProtocol(Mutable(guid), nullptr, &interface), EFI_NOT_FOUND);
    EXPECT_EQ(m_bootServices.LocateProtocol(Mutable(guid), nullptr, &interface), EFI_NOT_FOUND);
    // Allowed at this TPL, so it must be absent from the list compared below.
    EXPECT_EQ(m_bootServices.SignalEvent(event), EFI_SUCCESS);
    m_bootServices.RestoreTPL(old);

    struct Seen {
        UefiService service;
        EFI_TPL tpl;
        uint64_t calls;
        bool operator==(Seen const&) const = default;
    };
    std::vector<Seen> seen;
    for (auto const& violation : m_environment.TplViolations())
        seen.push_back({ violation.service, violation.tpl, violation.calls });
    // The two lookups at the same TPL share one entry with a count of 2. Comparing vectors also
    // fixes the order of the entries.
    EXPECT_EQ(seen,
        (std::vector<Seen> { { UefiService::AllocatePool, TPL_HIGH_LEVEL, 1 },
            { UefiService::FreePool, TPL_HIGH_LEVEL, 1 }, { UefiService::LocateProtocol, TPL_HIGH_LEVEL, 2 } }));
}

TEST(UefiServicesWithoutEnvironment, FailSoftlyInsteadOfCrashing)
{
    // A copy of the table by value, so its function pointers can still be called after the
    // environment is destroyed at the end of the inner block.
    EFI_BOOT_SERVICES bootServices {};
    {
        UefiEnvironment environment;
        bootServices = *environment.BootServices();
    }
    void* interface = nullptr;
    auto const guid = UefiTest::MakeTestGuid(94);
    EXPECT_EQ(bootServices.LocateProtocol(Mutable(guid), nullptr, &interface), EFI_NOT_READY);
    // RaiseTPL returns the former TPL and has no status to fail with, so TPL_APPLICATION stands in
    // as the answer.
    EXPECT_EQ(bootServices.RaiseTPL(TPL_NOTIFY), static_cast<EFI_TPL>(TPL_APPLICATION));
    // Nothing is returned here; coming back from the call is the check.
    bootServices.RestoreTPL(TPL_APPLICATION);
}

}
