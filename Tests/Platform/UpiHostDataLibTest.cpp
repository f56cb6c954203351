// The silicon kit's UPI host data over hand-built host-data HOBs.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <Uefi.h>
#include <Guid/HobList.h>
#include <Library/HobLib.h>
#include <Library/UpiHostDataLib.h>

#include "TestSupport.h"

namespace {

// Checks lookups of host data by type and of stack slots by ID, over records laid out byte by
// byte. A test edits the HostIn and HostOut images, packs them into HOBs with AddRecord, then
// calls Construct, which publishes the list and runs the library constructors. AddRecord copies
// the image, so edits must come before it, and records must be added before Construct. This helper
// gives the position of a slot's ID byte within HostOut.
size_t StackIdOffset(UINTN Socket, UINTN Slot)
{
    return KTI_SOCKET_BLOCK_SIZE * Socket + KTI_STACK_SLOT_SIZE * Slot + KTI_STACK_ID;
}

class UpiHostDataLibTest : public testing::Test {
protected:
    UpiHostDataLibTest()
    {
        HostIn.assign(KTI_HOST_IN_DATA_SIZE, 0);
        HostIn[KTI_HOST_IN_CPU_INDEX] = 1;
        HostIn[KTI_HOST_IN_LEGACY_VGA_STACK] = 2;
        // Every slot's stack ID byte is 0xEE but where a case says otherwise.
        HostOut.assign(KTI_HOST_OUT_DATA_SIZE, 0);
        // Left at zero, every slot would carry stack ID 0 and could match a lookup by accident.
        for (UINTN Socket = 0; Socket < MAX_SOCKET; Socket++) {
            for (UINTN Slot = 0; Slot < MAX_IIO_STACK; Slot++) {
                HostOut[StackIdOffset(Socket, Slot)] = 0xEE;
            }
        }
    }

    void TearDown() override
    {
        // Runs while Hobs is still alive: without a system table the libraries let go of the list
        // before the fixture frees its storage.
        HobLibConstructor(nullptr, nullptr);
        UpiHostDataLibConstructor(nullptr, nullptr);
    }

    // DeclaredSize goes into the header apart from the real length of Record, so a test can make
    // the two disagree.
    void AddRecord(UINT32 Type, const std::vector<UINT8>& Record, UINT32 DeclaredSize)
    {
        std::vector<UINT8> Data(sizeof(KTI_HOST_DATA_HOB_HEADER) + Record.size());
        KTI_HOST_DATA_HOB_HEADER Header = { Type, DeclaredSize };

        std::memcpy(Data.data(), &Header, sizeof(Header));
        std::memcpy(Data.data() + sizeof(Header), Record.data(), Record.size());
        Hobs.AddGuidHob(gKtiHostDataHobGuid, Data.data(), Data.size());
    }

    void Construct()
    {
        Services.AddConfigurationTable(gEfiHobListGuid, Hobs.Finish());
        // The HOB library comes first because the host data is looked up in the list it holds.
        HobLibConstructor(nullptr, &Services.SystemTable);
        // A failed ASSERT leaves only this helper; the calling test carries on.
        ASSERT_EQ(UpiHostDataLibConstructor(nullptr, &Services.SystemTable), EFI_SUCCESS);
    }

    std::vector<UINT8> HostIn;
    std::vector<UINT8> HostOut;
    FakeBootServices Services;
    HobListBuilder Hobs;
};

TEST_F(UpiHostDataLibTest, PointersByTypeAndStackLookup)
{
    HostOut[StackIdOffset(1, 3)] = 2;
    HostOut[StackIdOffset(1, 9)] = 2;   // a later slot with the same ID is not taken
    HostOut[StackIdOffset(0, 5)] = 2;   // nor one of another socket
    // Added ahead of the in data, so a lookup that went by position instead of type would return
    // the wrong record.
    AddRecord(KtiHostOutDataType, HostOut, KTI_HOST_OUT_DATA_SIZE);
    AddRecord(KtiHostInDataType, HostIn, KTI_HOST_IN_DATA_SIZE);
    Construct();

    auto* In = static_cast<UINT8*>(GetUpiHostDataPtr(KtiHostInDataType));
    auto* Out = static_cast<UINT8*>(GetUpiHostDataPtr(KtiHostOutDataType));
    ASSERT_NE(In, nullptr);
    ASSERT_NE(Out, nullptr);
    EXPECT_EQ(In[KTI_HOST_IN_CPU_INDEX], 1);
    EXPECT_EQ(In[KTI_HOST_IN_LEGACY_VGA_STACK], 2);
    EXPECT_EQ(std::memcmp(Out, HostOut.data(), HostOut.size()), 0);
    EXPECT_EQ(GetUpiHostDataPtr(KtiHostNvramType), nullptr);
    // The end marker and a value outside the enumeration must give null too.
    EXPECT_EQ(GetUpiHostDataPtr(KtiHostMax), nullptr);
    EXPECT_EQ(GetUpiHostDataPtr(static_cast<KTI_HOST_TYPE>(77)), nullptr);

    // The result is the slot, not the ID: ID 2 sits in slots 3 and 9 of socket 1, and the lower
    // slot wins.
    EXPECT_EQ(GetStackIndexByStackId(1, 2), 3);
    EXPECT_EQ(GetStackIndexByStackId(0, 2), 5);
    EXPECT_EQ(GetStackIndexByStackId(1, 7), KTI_STACK_NOT_FOUND);
    EXPECT_EQ(GetStackIndexByStackId(1, 16), KTI_STACK_NOT_FOUND);
    // Nearly every slot holds this byte, so not found means the ID itself is refused, not that the
    // search came up empty.
    EXPECT_EQ(GetStackIndexByStackId(1, 0xEE), KTI_STACK_NOT_FOUND);
    // The first socket past the table; its block would begin where the last one ends.
    EXPECT_EQ(GetStackIndexByStackId(MAX_SOCKET, 2), KTI_STACK_NOT_FOUND);
    EXPECT_EQ(GetStackIndexByStackId(255, 2), KTI_STACK_NOT_FOUND);
}

TEST_F(UpiHostDataLibTest, LastSlotOfTheLastSocketIsFound)
{
    // The highest slot of the highest socket, which a loop or bounds check that stops one short
    // would miss.
    HostOut[StackIdOffset(MAX_SOCKET - 1, MAX_IIO_STACK - 1)] = 15;
    AddRecord(KtiHostOutDataType, HostOut, KTI_HOST_OUT_DATA_SIZE);
    Construct();
    EXPECT_EQ(GetStackIndexByStackId(MAX_SOCKET - 1, 15), MAX_IIO_STACK - 1);
}

TEST_F(UpiHostDataLibTest, NoHostDataGivesNullAndNotFound)
{
    // The list holds nothing but its end HOB, and Construct still expects the constructor to
    // succeed.
    Construct();
    EXPECT_EQ(GetUpiHostDataPtr(KtiHostInDataType), nullptr);
    EXPECT_EQ(GetUpiHostDataPtr(KtiHostOutDataType), nullptr);
    EXPECT_EQ(GetStackIndexByStackId(0, 1), KTI_STACK_NOT_FOUND);
}

TEST_F(UpiHostDataLibTest, RecordsShorterThanTheirTypeOrTheirHobAreIgnored)
{
    // Out data that stops short of the stack table, and in data that claims more
    // bytes than its HOB holds.
    std::vector<UINT8> ShortOut(HostOut.begin(), HostOut.begin() + 0x200);
    // The declared size matches the 0x200 bytes present, so only the minimum for the type can rule
    // this record out.
    AddRecord(KtiHostOutDataType, ShortOut, static_cast<UINT32>(ShortOut.size()));
    // AddGuidHob pads by at most 7 bytes, so an excess of 64 cannot be covered by padding.
    AddRecord(KtiHostInDataType, HostIn, KTI_HOST_IN_DATA_SIZE + 64);
    // A type that neither lookup below asks for, with a full-sized body; it must not be taken for
    // in data.
    AddRecord(9, HostIn, KTI_HOST_IN_DATA_SIZE);
    Construct();
    EXPECT_EQ(GetUpiHostDataPtr(KtiHostOutDataType), nullptr);
    EXPECT_EQ(GetUpiHostDataPtr(KtiHostInDataType), nullptr);
    EXPECT_EQ(GetStackIndexByStackId(0, 1), KTI_STACK_NOT_FOUND);
}

}   // namespace
