// HobLib over hand-built HOB lists reached through a fake configuration table.
#include <gtest/gtest.h>

#include <Uefi.h>
#include <Guid/HobList.h>
#include <Library/HobLib.h>

#include "TestSupport.h"

namespace {

const EFI_GUID kWanted = { 0x4EF914BB, 0x8F75, 0x4859, { 0x66, 0x9B, 0xF7, 0x78, 0x30, 0xED, 0xF2, 0xFE } };
const EFI_GUID kOther = { 0x11111111, 0x2222, 0x3333, { 0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55 } };

// The library keeps the list's address between calls, while each test builds its list with a
// builder of its own. The constructor therefore runs again without a system table before the next
// test.
class HobLibTest : public testing::Test {
protected:
    void TearDown() override { HobLibConstructor(nullptr, nullptr); }

    void* Construct(HobListBuilder& Builder)
    {
        void* List = Builder.Finish();

        // An entry with another name and no table comes first, so the search has to compare names
        // and move on.
        Services.AddConfigurationTable(kOther, nullptr);
        Services.AddConfigurationTable(gEfiHobListGuid, List);
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_EQ(HobLibConstructor(nullptr, &Services.SystemTable), EFI_SUCCESS);
        return List;
    }

    FakeBootServices Services;
};

TEST_F(HobLibTest, FindsTheFirstAndTheNextHobOfAName)
{
    const UINT32 First = 0x11111111;
    const UINT32 Second = 0x22222222;
    HobListBuilder Builder;

    // The decoy before the first match carries the value of the second, so taking the wrong HOB
    // shows in the data. The unused HOB between the matches makes the walk step over another type.
    Builder.AddHob(EFI_HOB_TYPE_HANDOFF, sizeof(EFI_HOB_HANDOFF_INFO_TABLE))
        .AddGuidHob(kOther, &Second, sizeof(Second))
        .AddGuidHob(kWanted, &First, sizeof(First))
        .AddHob(EFI_HOB_TYPE_UNUSED, 16)
        .AddGuidHob(kWanted, &Second, sizeof(Second));
    void* List = Construct(Builder);

    EXPECT_EQ(GetHobList(), List);
    auto* Hob = static_cast<EFI_HOB_GUID_TYPE*>(GetFirstGuidHob(&kWanted));
    ASSERT_NE(Hob, nullptr);
    // The data begins right behind the fixed part, the 8-byte header and the 16-byte name.
    EXPECT_EQ(*reinterpret_cast<UINT32*>(Hob + 1), First);
    // At least 24 + 4 = 28 bytes; the length may be larger because HOBs are padded to 8 bytes.
    EXPECT_GE(Hob->Header.HobLength, sizeof(EFI_HOB_GUID_TYPE) + sizeof(UINT32));

    // The search includes the HOB it is given, so the caller first steps over the match by its
    // length, or the same one would be found again.
    auto* Next = static_cast<EFI_HOB_GUID_TYPE*>(
        GetNextGuidHob(&kWanted, reinterpret_cast<UINT8*>(Hob) + Hob->Header.HobLength));
    ASSERT_NE(Next, nullptr);
    EXPECT_EQ(*reinterpret_cast<UINT32*>(Next + 1), Second);
    EXPECT_EQ(GetNextGuidHob(&kWanted, reinterpret_cast<UINT8*>(Next) + Next->Header.HobLength), nullptr);
}

TEST_F(HobLibTest, AbsentNameGivesNull)
{
    HobListBuilder Builder;
    const UINT8 Byte = 1;

    Builder.AddGuidHob(kOther, &Byte, 1);
    Construct(Builder);
    EXPECT_EQ(GetFirstGuidHob(&kWanted), nullptr);
}

TEST_F(HobLibTest, ZeroLengthHobEndsTheWalk)
{
    HobListBuilder Builder;
    const UINT8 Byte = 1;

    // The wanted HOB lies behind a HOB that claims no length at all.
    Builder.AddHob(EFI_HOB_TYPE_UNUSED, 0).AddGuidHob(kWanted, &Byte, 1);
    Construct(Builder);
    // A step of 0 would never advance, so the walk gives up there, even with a match behind it.
    EXPECT_EQ(GetFirstGuidHob(&kWanted), nullptr);
}

TEST_F(HobLibTest, GuidHobTooShortForItsNameIsSkipped)
{
    HobListBuilder Builder;
    const UINT8 Byte = 1;

    // 16 bytes hold the header and only half a name; comparing all of it would read into the next
    // HOB. Its length is still good for the step to offset 16.
    Builder.AddHob(EFI_HOB_TYPE_GUID_EXTENSION, 16).AddGuidHob(kWanted, &Byte, 1);
    Construct(Builder);
    auto* Hob = static_cast<UINT8*>(GetFirstGuidHob(&kWanted));
    EXPECT_EQ(Hob, static_cast<UINT8*>(GetHobList()) + 16);
}

TEST_F(HobLibTest, NoHobListInTheConfigurationTable)
{
    Services.AddConfigurationTable(kOther, nullptr);
    // A missing list is not an error for the constructor; the lookups afterwards simply find
    // nothing.
    EXPECT_EQ(HobLibConstructor(nullptr, &Services.SystemTable), EFI_SUCCESS);
    EXPECT_EQ(GetHobList(), nullptr);
    EXPECT_EQ(GetFirstGuidHob(&kWanted), nullptr);
    EXPECT_EQ(HobLibConstructor(nullptr, nullptr), EFI_SUCCESS);
    EXPECT_EQ(GetFirstGuidHob(&kWanted), nullptr);
}

TEST_F(HobLibTest, BuildGuidHobCannotCreateHobsInDxe)
{
    // A caller has to expect null here, even for a small size.
    EXPECT_EQ(BuildGuidHob(&kWanted, 16), nullptr);
}

}   // namespace
