// PcdLib through a fake PI PCD protocol behind fake boot services.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <utility>

#include <Uefi.h>
#include <Protocol/PiPcd.h>
#include <Guid/MdeModulePkgTokenSpace.h>
#include <Library/PcdLib.h>
#include <Library/UefiBootServicesTableLib.h>

#include "TestSupport.h"

namespace {

// Token values of the fake, by token number, and the calls it saw.
std::map<UINTN, UINT64> gTokenValues;
// The GUID is stored by value, so the tests compare its content and not its address.
std::vector<std::pair<EFI_GUID, UINTN>> gReads;

// Shared by the four getters below: records the call, then looks the value up. The token number
// alone selects the value; the GUID is just recorded. A number missing from the map is inserted
// with value 0.
UINT64
Read(const EFI_GUID* Guid, UINTN Token)
{
    gReads.emplace_back(*Guid, Token);
    return gTokenValues[Token];
}

BOOLEAN EFIAPI FakeGetBool(CONST EFI_GUID* Guid, UINTN Token)
{
    // Compares with zero instead of casting, because a cast to the one-byte BOOLEAN would turn
    // 0x100 into FALSE.
    return static_cast<BOOLEAN>(Read(Guid, Token) != 0);
}
UINT8 EFIAPI FakeGet8(CONST EFI_GUID* Guid, UINTN Token)
{
    // The cast keeps the low byte, so 0x1234ABCD reads as 0xCD here and as 0xABCD through
    // FakeGet16.
    return static_cast<UINT8>(Read(Guid, Token));
}
UINT16 EFIAPI FakeGet16(CONST EFI_GUID* Guid, UINTN Token)
{
    return static_cast<UINT16>(Read(Guid, Token));
}
UINT32 EFIAPI FakeGet32(CONST EFI_GUID* Guid, UINTN Token)
{
    return static_cast<UINT32>(Read(Guid, Token));
}

EFI_PCD_PROTOCOL
MakeFakePcd()
{
    EFI_PCD_PROTOCOL Pcd;

    // Members not set below stay null, so a call through one of them would crash rather than give
    // a made-up value.
    std::memset(&Pcd, 0, sizeof(Pcd));
    Pcd.GetBool = FakeGetBool;
    Pcd.Get8 = FakeGet8;
    Pcd.Get16 = FakeGet16;
    Pcd.Get32 = FakeGet32;
    return Pcd;
}

// The tables keep a pointer to this object across cases, so it has static lifetime.
EFI_PCD_PROTOCOL gFakePcd = MakeFakePcd();

const EFI_GUID kBmcTokenSpace = { 0x3DF141BA, 0x47EB, 0x45B3, { 0x98, 0xC2, 0x30, 0x41, 0xAF, 0x59, 0xDA, 0x19 } };

// PcdLib keeps the protocol per boot-services table, so each case has a table of
// its own that outlives it (a table at a reused address would find the old one).
class PcdLibTest : public testing::Test {
protected:
    // The call record is global and would otherwise carry over from the previous case.
    // gTokenValues is not cleared; the cases that need values assign the whole map.
    void SetUp() override { gReads.clear(); }
    // The tables are static and are not destroyed between cases, so the global pointers to them
    // are cleared by hand. Otherwise a later test that expects no boot services would find one.
    void TearDown() override
    {
        gBS = nullptr;
        gST = nullptr;
        FakeBootServices::Current = nullptr;
    }

    // Which must be 0 to 2, and a new case needs an index of its own and a larger array. The three
    // tables are built together on the first call, so Install selects the one in use. LocateCalls
    // is reset because a table keeps its state when the tests are repeated in one process.
    static FakeBootServices& Table(int Which)
    {
        static FakeBootServices Tables[3];

        Tables[Which].Install();
        Tables[Which].LocateCalls = 0;
        return Tables[Which];
    }
};

TEST_F(PcdLibTest, ReadsThroughTheProtocol)
{
    FakeBootServices& Services = Table(0);

    // On a repeated run the static table already has the protocol, so it is added once.
    if (Services.Protocols.empty()) {
        Services.AddProtocol(gEfiPcdProtocolGuid, &gFakePcd);
    }

    gTokenValues = { { 0x30017, 1 }, { 0x30018, 0 }, { 0x50000028, 0x1234ABCD } };
    EXPECT_TRUE(LibPcdGetExBool(&gEfiMdeModulePkgTokenSpaceGuid, 0x30017));
    EXPECT_FALSE(LibPcdGetExBool(&gEfiMdeModulePkgTokenSpaceGuid, 0x30018));
    // The same stored value is read at three widths, which shows that each size uses its own
    // getter.
    EXPECT_EQ(LibPcdGetEx8(&kBmcTokenSpace, 0x50000028), 0xCDu);
    EXPECT_EQ(LibPcdGetEx16(&kBmcTokenSpace, 0x50000028), 0xABCDu);
    EXPECT_EQ(LibPcdGetEx32(&kBmcTokenSpace, 0x50000028), 0x1234ABCDu);

    // Token space and number reach the protocol unchanged.
    ASSERT_EQ(gReads.size(), 5u);
    EXPECT_EQ(std::memcmp(&gReads[0].first, &gEfiMdeModulePkgTokenSpaceGuid, sizeof(EFI_GUID)), 0);
    EXPECT_EQ(gReads[0].second, 0x30017u);
    EXPECT_EQ(std::memcmp(&gReads[4].first, &kBmcTokenSpace, sizeof(EFI_GUID)), 0);
    EXPECT_EQ(gReads[4].second, 0x50000028u);
}

TEST_F(PcdLibTest, AbsentProtocolGivesZeroAndIsAskedForAgain)
{
    FakeBootServices& Services = Table(1);

    EXPECT_FALSE(LibPcdGetExBool(&gEfiMdeModulePkgTokenSpaceGuid, 0x30017));
    EXPECT_EQ(LibPcdGetEx8(&kBmcTokenSpace, 0x50000028), 0u);
    EXPECT_EQ(LibPcdGetEx16(&kBmcTokenSpace, 1), 0u);
    EXPECT_EQ(LibPcdGetEx32(&kBmcTokenSpace, 1), 0u);
    // Four reads make four lookups: a failed lookup must not be remembered.
    EXPECT_EQ(Services.LocateCalls, 4u);
    EXPECT_TRUE(gReads.empty());
}

TEST_F(PcdLibTest, ProtocolInstalledLaterIsFoundOnTheNextRead)
{
    FakeBootServices& Services = Table(2);

    // The read before installation can fail only on the first run; on a repeat the table already
    // has the protocol.
    if (Services.Protocols.empty()) {
        EXPECT_FALSE(LibPcdGetExBool(&gEfiMdeModulePkgTokenSpaceGuid, 0x30017));
        Services.AddProtocol(gEfiPcdProtocolGuid, &gFakePcd);
    }

    gTokenValues = { { 0x30017, 1 } };
    EXPECT_TRUE(LibPcdGetExBool(&gEfiMdeModulePkgTokenSpaceGuid, 0x30017));
}

}   // namespace
