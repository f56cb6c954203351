/*
 * Checks what a protocol notify created through UefiLib sees of the emulated HII database and font
 * protocols. Register ties LookForHii to the database protocol, and each run appends a Sighting to
 * the fixture's vector, which the tests then inspect. The tests call DispatchPendingNotifications
 * after registering or installing, before they count the runs.
 */
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>
#include <Protocol/HiiDatabase.h>
#include <Protocol/HiiFont.h>

#include <Emulator/Devices/HiiServices.h>
#include <Emulator/Uefi/KnownGuids.h>
#include <Emulator/Uefi/UefiEnvironment.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

// What a notify on the HII database saw each time it ran.
struct Sighting {
    // Task priority level during the run, compared with the TPL_CALLBACK the event was created
    // with.
    EFI_TPL Tpl;
    bool Database;
    bool Font;
};

// The context is the fixture's m_sightings, so the vector has to outlive the event. Both protocols
// are looked up in the same run, which shows whether the font was already there when the database
// was announced.
VOID EFIAPI LookForHii(EFI_EVENT, VOID* context)
{
    auto* sightings = static_cast<std::vector<Sighting>*>(context);
    void* database = nullptr;
    void* font = nullptr;
    bool const haveDatabase
        = gBS->LocateProtocol(const_cast<EFI_GUID*>(&Emulator::KnownGuids::HiiDatabaseProtocol), nullptr, &database)
        == EFI_SUCCESS;
    bool const haveFont
        = gBS->LocateProtocol(const_cast<EFI_GUID*>(&Emulator::KnownGuids::HiiFontProtocol), nullptr, &font)
        == EFI_SUCCESS;
    sightings->push_back({ Emulator::UefiEnvironment::Current()->Events().CurrentTpl(), haveDatabase, haveFont });
}

class HiiNotify : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Points the library globals gBS and gST at the emulated tables. LookForHii calls through
        // gBS, so this has to come before any registration.
        ASSERT_EQ(UefiBootServicesTableLibConstructor(nullptr, m_uefi.SystemTable()), EFI_SUCCESS);
    }
    void TearDown() override
    {
        // The globals outlive the fixture but the tables belong to m_uefi. Clearing them keeps a
        // later test from calling into a destroyed environment.
        gBS = nullptr;
        gST = nullptr;
    }

    EFI_EVENT Register()
    {
        void* registration = nullptr;
        // UefiLib signals the new event once itself, which is where the first run comes from even
        // when no database is installed.
        auto* event = EfiCreateProtocolNotifyEvent(const_cast<EFI_GUID*>(&Emulator::KnownGuids::HiiDatabaseProtocol),
            TPL_CALLBACK, LookForHii, &m_sightings, &registration);
        EXPECT_NE(registration, nullptr);
        return event;
    }

    Emulator::UefiEnvironment m_uefi;
    // Declared after m_uefi because it takes that environment's pool; it is also destroyed before
    // it.
    Emulator::HiiServices m_hii { m_uefi.Pool() };
    std::vector<Sighting> m_sightings;
};

TEST_F(HiiNotify, RunsOnceAtOnceAndAgainWhenTheHiiArrivesWithBothProtocols)
{
    ASSERT_NE(Register(), nullptr);
    m_uefi.DispatchPendingNotifications();
    ASSERT_EQ(m_sightings.size(), 1u) << "the one run right after registration";
    EXPECT_FALSE(m_sightings[0].Database);
    EXPECT_EQ(m_sightings[0].Tpl, TPL_CALLBACK);

    ASSERT_FALSE(m_hii.Install(m_uefi.Handles()).IsError());
    m_uefi.DispatchPendingNotifications();
    ASSERT_EQ(m_sightings.size(), 2u);
    EXPECT_TRUE(m_sightings[1].Database);
    EXPECT_TRUE(m_sightings[1].Font) << "the font is there by the time the database is announced";
    EXPECT_EQ(m_sightings[1].Tpl, TPL_CALLBACK);
    EXPECT_TRUE(m_hii.Install(m_uefi.Handles()).IsError()) << "installed once";
}

TEST_F(HiiNotify, AnHiiAlreadyThereIsSeenByTheFirstRun)
{
    ASSERT_FALSE(m_hii.Install(m_uefi.Handles()).IsError());
    ASSERT_NE(Register(), nullptr);
    // The install came before the registration and adds no run of its own, so one sighting is
    // expected, not two.
    m_uefi.DispatchPendingNotifications();
    ASSERT_EQ(m_sightings.size(), 1u);
    EXPECT_TRUE(m_sightings[0].Database);
}

TEST_F(HiiNotify, AFailedRegistrationGivesNoEvent)
{
    // RegisterProtocolNotify takes an existing event, so this failure comes after the event was
    // created. The empty vector below shows that no run was left behind.
    m_uefi.Faults().FailCall(Emulator::UefiService::RegisterProtocolNotify, EFI_OUT_OF_RESOURCES);
    void* registration = nullptr;
    EXPECT_EQ(EfiCreateProtocolNotifyEvent(const_cast<EFI_GUID*>(&Emulator::KnownGuids::HiiDatabaseProtocol),
                  TPL_CALLBACK, LookForHii, &m_sightings, &registration),
        nullptr);
    m_uefi.DispatchPendingNotifications();
    EXPECT_TRUE(m_sightings.empty());
    // Now the earlier step fails, and there is no event to register at all.
    m_uefi.Faults().FailCall(Emulator::UefiService::CreateEvent, EFI_OUT_OF_RESOURCES);
    EXPECT_EQ(EfiCreateProtocolNotifyEvent(const_cast<EFI_GUID*>(&Emulator::KnownGuids::HiiDatabaseProtocol),
                  TPL_CALLBACK, LookForHii, &m_sightings, &registration),
        nullptr);
}

}
