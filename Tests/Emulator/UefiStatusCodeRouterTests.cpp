/*
 * Checks how the status code router takes on listeners and when it calls them. Tests register
 * through the EFI_RSC_HANDLER_PROTOCOL and report through the router itself, and both work on the
 * same set of listeners. The listeners append to the global g_deliveries, which the tests read by
 * index, so order of arrival is part of what is checked. A TPL_HIGH_LEVEL listener runs inside
 * Report(), while one with a lower TPL may have its delivery held back until RestoreTPL.
 */
#include "UefiTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Emulator::StatusCodeRouter;
using Emulator::UefiEnvironment;

// Callbacks carry no context, so they write into one log for the test that runs.
struct Delivery {
    std::string Listener;
    EFI_STATUS_CODE_VALUE Value;
    EFI_TPL Tpl;
    UINT32 DataWord;
};
// Outlives the single test, which is why SetUp empties it.
std::vector<Delivery> g_deliveries;

// Logs the TPL in force during the call, not the one the listener registered with. The word is
// read directly behind the header, so data that is passed must carry at least four bytes there;
// without data it is logged as 0.
EFI_STATUS Record(char const* listener, EFI_STATUS_CODE_VALUE value, EFI_STATUS_CODE_DATA* data)
{
    UINT32 word = 0;
    if (data != nullptr)
        std::memcpy(&word, reinterpret_cast<UINT8*>(data) + data->HeaderSize, sizeof word);
    g_deliveries.push_back({ listener, value, UefiEnvironment::Current()->Events().CurrentTpl(), word });
    return EFI_SUCCESS;
}

// The listeners are separate functions because the router tells them apart by function pointer.
// Their log names are mere labels: the TPL is chosen at Register.
EFI_STATUS EFIAPI HighListener(
    EFI_STATUS_CODE_TYPE, EFI_STATUS_CODE_VALUE value, UINT32, EFI_GUID*, EFI_STATUS_CODE_DATA* data)
{
    return Record("high", value, data);
}

EFI_STATUS EFIAPI CallbackListener(
    EFI_STATUS_CODE_TYPE, EFI_STATUS_CODE_VALUE value, UINT32, EFI_GUID*, EFI_STATUS_CODE_DATA* data)
{
    return Record("callback", value, data);
}

// Removes itself before it logs, so the router's set of listeners changes while a report is still
// being delivered.
EFI_STATUS EFIAPI LeavingListener(
    EFI_STATUS_CODE_TYPE, EFI_STATUS_CODE_VALUE value, UINT32, EFI_GUID*, EFI_STATUS_CODE_DATA* data)
{
    (void)UefiEnvironment::Current()->StatusCodes().Unregister(LeavingListener);
    return Record("leaving", value, data);
}

// Puts the payload right behind the header, where Record looks for it when HeaderSize is
// sizeof(EFI_STATUS_CODE_DATA).
struct CodeData {
    EFI_STATUS_CODE_DATA Header;
    UINT32 Word;
};

class UefiStatusCodes : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_deliveries.clear();
        // The router has to be installed first: that is what makes the protocol available to the
        // LocateProtocol call below.
        ASSERT_FALSE(m_router.Install().IsError());
        void* interface = nullptr;
        ASSERT_EQ(m_environment.BootServices()->LocateProtocol(
                      UefiTest::Mutable(Emulator::KnownGuids::RscHandlerProtocol), nullptr, &interface),
            EFI_SUCCESS);
        m_protocol = static_cast<EFI_RSC_HANDLER_PROTOCOL*>(interface);
    }

    UefiEnvironment m_environment;
    StatusCodeRouter& m_router { m_environment.StatusCodes() };
    EFI_BOOT_SERVICES& m_bootServices { *m_environment.BootServices() };
    EFI_RSC_HANDLER_PROTOCOL* m_protocol { nullptr };
};

TEST_F(UefiStatusCodes, RegisterAndUnregisterStatuses)
{
    EXPECT_EQ(m_protocol->Register(HighListener, TPL_HIGH_LEVEL), EFI_SUCCESS);
    EXPECT_EQ(m_protocol->Register(HighListener, TPL_HIGH_LEVEL), EFI_ALREADY_STARTED);
    EXPECT_EQ(m_protocol->Register(HighListener, TPL_CALLBACK), EFI_ALREADY_STARTED)
        << "another TPL is no new listener";
    EXPECT_EQ(m_protocol->Register(nullptr, TPL_HIGH_LEVEL), EFI_INVALID_PARAMETER);
    // TPL_APPLICATION is refused as a listener's TPL; TPL_CALLBACK is accepted in the tests below.
    EXPECT_EQ(m_protocol->Register(CallbackListener, TPL_APPLICATION), EFI_INVALID_PARAMETER);
    // Of the five attempts just the first added a listener.
    EXPECT_EQ(m_router.RegisteredCallbacks(), 1u);

    EXPECT_EQ(m_protocol->Unregister(CallbackListener), EFI_NOT_FOUND);
    EXPECT_EQ(m_protocol->Unregister(HighListener), EFI_SUCCESS);
    EXPECT_EQ(m_protocol->Unregister(HighListener), EFI_NOT_FOUND);
    EXPECT_EQ(m_router.RegisteredCallbacks(), 0u);
    EXPECT_EQ(m_protocol->Register(HighListener, TPL_HIGH_LEVEL), EFI_SUCCESS) << "may register again";
}

TEST_F(UefiStatusCodes, HighLevelListenerIsCalledAtOnceAtTheReportersTpl)
{
    ASSERT_EQ(m_protocol->Register(HighListener, TPL_HIGH_LEVEL), EFI_SUCCESS);
    auto const old = m_bootServices.RaiseTPL(TPL_NOTIFY);
    // The listener registered with TPL_HIGH_LEVEL yet runs at TPL_NOTIFY: the router calls it
    // directly and does not raise the TPL for it.
    m_router.Report(EFI_PROGRESS_CODE, 0x03040002);
    ASSERT_EQ(g_deliveries.size(), 1u);
    EXPECT_EQ(g_deliveries[0].Tpl, static_cast<EFI_TPL>(TPL_NOTIFY));
    m_bootServices.RestoreTPL(old);

    m_router.Report(EFI_PROGRESS_CODE, 0x0381100F);
    ASSERT_EQ(g_deliveries.size(), 2u);
    EXPECT_EQ(g_deliveries[1].Tpl, static_cast<EFI_TPL>(TPL_APPLICATION));
}

TEST_F(UefiStatusCodes, LowerListenerWaitsWhileTheTplIsAtOrAboveIts)
{
    ASSERT_EQ(m_protocol->Register(CallbackListener, TPL_CALLBACK), EFI_SUCCESS);
    ASSERT_EQ(m_protocol->Register(HighListener, TPL_HIGH_LEVEL), EFI_SUCCESS);

    m_router.Report(EFI_PROGRESS_CODE, 1);
    ASSERT_EQ(g_deliveries.size(), 2u) << "from TPL_APPLICATION both arrive at once";
    EXPECT_EQ(g_deliveries[0].Listener, "callback");
    // The report came from TPL_APPLICATION, so the callback listener was run at its own, higher
    // TPL.
    EXPECT_EQ(g_deliveries[0].Tpl, static_cast<EFI_TPL>(TPL_CALLBACK));

    g_deliveries.clear();
    // Equal to the listener's TPL, which is already enough to hold its deliveries back.
    auto const old = m_bootServices.RaiseTPL(TPL_CALLBACK);
    {
        // One object is reused for both reports, overwritten after each and gone before the held
        // deliveries run. A router that kept the pointer would not log 0x1111 and then 0x2222.
        CodeData data { { sizeof(EFI_STATUS_CODE_DATA), sizeof(UINT32), {} }, 0x1111 };
        m_router.Report(EFI_PROGRESS_CODE, 2, 0, nullptr, &data.Header);
        data.Word = 0x2222;
        m_router.Report(EFI_PROGRESS_CODE, 3, 0, nullptr, &data.Header);
        data.Word = 0xDEAD;
    }
    ASSERT_EQ(g_deliveries.size(), 2u);
    EXPECT_EQ(g_deliveries[0].Listener, "high");
    // One waiting delivery per report, not one per listener.
    EXPECT_EQ(m_router.PendingDeliveries(), 2u);

    // Lowering the TPL runs both held deliveries before RestoreTPL returns, in the order they were
    // reported. They land behind the two entries of the high listener, at indexes 2 and 3.
    m_bootServices.RestoreTPL(old);
    ASSERT_EQ(g_deliveries.size(), 4u);
    EXPECT_EQ(g_deliveries[2].Listener, "callback");
    EXPECT_EQ(g_deliveries[2].Value, 2u);
    EXPECT_EQ(g_deliveries[2].DataWord, 0x1111u) << "the data was copied when it was reported";
    EXPECT_EQ(g_deliveries[3].Value, 3u);
    EXPECT_EQ(g_deliveries[3].DataWord, 0x2222u);
    EXPECT_EQ(g_deliveries[3].Tpl, static_cast<EFI_TPL>(TPL_CALLBACK));
}

TEST_F(UefiStatusCodes, UnregisterDropsWhatWasStillPending)
{
    ASSERT_EQ(m_protocol->Register(CallbackListener, TPL_CALLBACK), EFI_SUCCESS);
    // Above the listener's TPL, so the report below stays pending when Unregister is called.
    auto const old = m_bootServices.RaiseTPL(TPL_NOTIFY);
    m_router.Report(EFI_PROGRESS_CODE, 1);
    EXPECT_EQ(m_protocol->Unregister(CallbackListener), EFI_SUCCESS);
    m_bootServices.RestoreTPL(old);
    EXPECT_TRUE(g_deliveries.empty());
    EXPECT_EQ(m_environment.Events().OpenEvents(), 0u) << "the delivery event went with the listener";
}

TEST_F(UefiStatusCodes, ListenerMayUnregisterItselfWhileCalled)
{
    // Registered first on purpose: when it removes itself, HighListener is still to be called for
    // the same report and must not be skipped.
    ASSERT_EQ(m_protocol->Register(LeavingListener, TPL_HIGH_LEVEL), EFI_SUCCESS);
    ASSERT_EQ(m_protocol->Register(HighListener, TPL_HIGH_LEVEL), EFI_SUCCESS);
    m_router.Report(EFI_PROGRESS_CODE, 1);
    m_router.Report(EFI_PROGRESS_CODE, 2);
    // The first report reaches both listeners and the second just the one left: 2 + 1 = 3.
    ASSERT_EQ(g_deliveries.size(), 3u);
    EXPECT_EQ(g_deliveries[0].Listener, "leaving");
    EXPECT_EQ(g_deliveries[1].Listener, "high");
    EXPECT_EQ(g_deliveries[2].Listener, "high");
    // Counts reports, not the three deliveries they led to.
    EXPECT_EQ(m_router.ReportsMade(), 2u);
}

}
