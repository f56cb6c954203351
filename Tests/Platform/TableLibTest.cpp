// The table libraries, UefiHiiServicesLib and the silicon kit's small constructors.
#include <gtest/gtest.h>

#include <Uefi.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
#include <Library/UefiHiiServicesLib.h>
#include <Library/SystemInfoLib.h>
#include <Library/SystemHostPointerLib.h>
#include <Library/AcpiTimerLib.h>

#include "TestSupport.h"

namespace {

// Runs library constructors by hand against a FakeBootServices object and checks the globals they
// fill or the status they return; the globals outlive a test, so pointers to its locals have to be
// cleared.
TEST(TableLibs, ConstructorsTakeTheTablesOfTheSystemTable)
{
    FakeBootServices Services;
    int Handle;

    // The FakeBootServices constructor has already set both, so without this reset the checks
    // below would pass even if the library constructor did nothing.
    gBS = nullptr;
    gST = nullptr;
    EXPECT_EQ(UefiBootServicesTableLibConstructor(&Handle, &Services.SystemTable), EFI_SUCCESS);
    EXPECT_EQ(gImageHandle, &Handle);
    EXPECT_EQ(gST, &Services.SystemTable);
    EXPECT_EQ(gBS, &Services.Table);
    EXPECT_EQ(UefiRuntimeServicesTableLibConstructor(&Handle, &Services.SystemTable), EFI_SUCCESS);
    EXPECT_EQ(gRT, &Services.RuntimeServices);
    // The destructor of Services clears gBS and gST but not these two, which would keep pointing
    // at dead locals.
    gImageHandle = nullptr;
    gRT = nullptr;
}

TEST(UefiHiiServicesLib, LocatesEachProtocolAndLeavesAbsentOnesNull)
{
    FakeBootServices Services;
    int Database, Font, Image;

    Services.AddProtocol(gEfiHiiDatabaseProtocolGuid, &Database);
    Services.AddProtocol(gEfiHiiFontProtocolGuid, &Font);
    Services.AddProtocol(gEfiHiiImageProtocolGuid, &Image);
    EXPECT_EQ(UefiHiiServicesLibConstructor(nullptr, &Services.SystemTable), EFI_SUCCESS);
    EXPECT_EQ(static_cast<void*>(gHiiDatabase), &Database);
    EXPECT_EQ(static_cast<void*>(gHiiFont), &Font);
    EXPECT_EQ(static_cast<void*>(gHiiImage), &Image);
    EXPECT_EQ(gHiiString, nullptr);
    EXPECT_EQ(gHiiConfigRouting, nullptr);
    // A miss counts as well: 3 found + 2 absent = 5 lookups.
    EXPECT_EQ(Services.LocateCalls, 5u);

    // gHiiDatabase still holds &Database here, so null afterwards shows that a run without a
    // system table resets it.
    EXPECT_EQ(UefiHiiServicesLibConstructor(nullptr, nullptr), EFI_SUCCESS);
    EXPECT_EQ(gHiiDatabase, nullptr);
}

TEST(SiliconKit, SmallConstructorsSucceed)
{
    EXPECT_EQ(SystemInfoLibConstructor(nullptr, nullptr), EFI_SUCCESS);
    EXPECT_EQ(SystemHostPointerLibConstructor(nullptr, nullptr), EFI_SUCCESS);
    EXPECT_EQ(AcpiTimerLibConstructor(nullptr, nullptr), EFI_SUCCESS);
}

}   // namespace
