/*
 * Builds hand-off block lists through the environment and reads them back from the configuration
 * table, so the checks cover what a consumer sees rather than the builder's own state. The walker
 * turns the list into records of type, length and address, and the tests compare those with
 * expected sizes, order and alignment. Every count they expect includes the hand-off block at the
 * front and the end marker.
 */
#include "UefiTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using Emulator::HobListBuilder;
using Emulator::UefiEnvironment;

struct WalkedHob {
    UINT16 Type;
    UINT16 Length;
    UINT8 const* Start;
};

// Walks the list as a HOB library would, from the configuration table.
std::vector<WalkedHob> WalkHobList(UefiEnvironment& environment)
{
    std::vector<WalkedHob> hobs;
    EFI_PEI_HOB_POINTERS hob;
    hob.Raw = static_cast<UINT8*>(environment.Tables().Find(Emulator::KnownGuids::HobList));
    if (hob.Raw == nullptr)
        return hobs;
    // The bound of 100 stops a list without an end marker from looping forever.
    for (int guard = 0; guard < 100; ++guard) {
        // Recorded before the end check, so the end marker is part of the result.
        hobs.push_back({ GET_HOB_TYPE(hob), GET_HOB_LENGTH(hob), hob.Raw });
        // The next block is found by adding the length, so a zero length would stay on the same
        // block.
        if (END_OF_HOB_LIST(hob) || GET_HOB_LENGTH(hob) == 0)
            break;
        hob.Raw = static_cast<UINT8*>(GET_NEXT_HOB(hob));
    }
    return hobs;
}

TEST(UefiHobList, HandoffFirstThenGuidHobsPaddedToEightThenTheEnd)
{
    UefiEnvironment environment;
    auto const first = UefiTest::MakeTestGuid(70);
    auto const second = UefiTest::MakeTestGuid(71);
    std::vector<uint8_t> const fiveBytes { 1, 2, 3, 4, 5 };
    std::vector<uint8_t> sixteenBytes(16, 0x42);
    ASSERT_FALSE(environment.Hobs().AddGuidHob(first, fiveBytes).IsError());
    ASSERT_FALSE(environment.Hobs().AddGuidHob(second, sixteenBytes).IsError());

    auto const hobs = WalkHobList(environment);
    ASSERT_EQ(hobs.size(), 4u);
    EXPECT_EQ(hobs[0].Type, EFI_HOB_TYPE_HANDOFF);
    EXPECT_EQ(hobs[1].Type, EFI_HOB_TYPE_GUID_EXTENSION);
    // 24 + 5 = 29, which rounds up to 32; the second block is 24 + 16 = 40, already a multiple of
    // 8.
    EXPECT_EQ(hobs[1].Length, 32u) << "24-byte header and 5 bytes, padded to 8";
    EXPECT_EQ(hobs[2].Length, 40u);
    EXPECT_EQ(hobs[3].Type, EFI_HOB_TYPE_END_OF_HOB_LIST);

    auto const* handoff = reinterpret_cast<EFI_HOB_HANDOFF_INFO_TABLE const*>(hobs[0].Start);
    EXPECT_EQ(handoff->Version, HobListBuilder::HandoffVersion);
    // The hand-off block must hold the address of the end marker itself, not of the byte after it.
    EXPECT_EQ(handoff->EfiEndOfHobList, reinterpret_cast<EFI_PHYSICAL_ADDRESS>(hobs[3].Start));

    auto const* guidHob = reinterpret_cast<EFI_HOB_GUID_TYPE const*>(hobs[1].Start);
    EXPECT_TRUE(Emulator::SameGuid(guidHob->Name, first));
    EXPECT_EQ(std::memcmp(hobs[1].Start + sizeof(EFI_HOB_GUID_TYPE), fiveBytes.data(), fiveBytes.size()), 0);
    EXPECT_EQ(hobs[1].Start[sizeof(EFI_HOB_GUID_TYPE) + 5], 0) << "padding is zero";
    for (auto const& hob : hobs)
        EXPECT_EQ(reinterpret_cast<uintptr_t>(hob.Start) % 8, 0u);
}

TEST(UefiHobList, EveryChangePublishesANewListAndKeepsTheOldOneReadable)
{
    UefiEnvironment environment;
    auto* before = environment.Tables().Find(Emulator::KnownGuids::HobList);
    ASSERT_EQ(WalkHobList(environment).size(), 2u) << "an empty list is the hand-off and the end";
    // A header with 8 bytes of data adds one block, taking the walk from two to three.
    ASSERT_FALSE(environment.Hobs().AddHob(0x0003, std::vector<uint8_t>(8, 0)).IsError());
    auto* after = environment.Tables().Find(Emulator::KnownGuids::HobList);
    EXPECT_NE(before, after);
    EXPECT_EQ(WalkHobList(environment).size(), 3u);
    // Reads through the pointer taken before the change, so the old list has to stay allocated
    // after the new one is published.
    EXPECT_EQ(static_cast<EFI_HOB_GENERIC_HEADER*>(before)->HobType, EFI_HOB_TYPE_HANDOFF);
    // The table entry is replaced under the same GUID, not added a second time.
    EXPECT_EQ(environment.SystemTable()->NumberOfTableEntries, 1u);
}

TEST(UefiHobList, OversizedAndReservedHobsAreRefused)
{
    UefiEnvironment environment;
    // The data alone is as long as a whole block may be, so the 24-byte GUID header pushes it over
    // the limit.
    std::vector<uint8_t> const tooLarge(HobListBuilder::MaximumHobLength, 0);
    auto const guid = UefiTest::MakeTestGuid(72);
    auto const refused = environment.Hobs().AddGuidHob(guid, tooLarge);
    ASSERT_TRUE(refused.IsError());
    EXPECT_EQ(refused.GetError().Status, EFI_BAD_BUFFER_SIZE);
    // The builder places the end marker and the hand-off block itself, so callers may not add
    // either type.
    EXPECT_TRUE(environment.Hobs().AddHob(EFI_HOB_TYPE_END_OF_HOB_LIST, {}).IsError());
    EXPECT_TRUE(environment.Hobs().AddHob(EFI_HOB_TYPE_HANDOFF, {}).IsError());
    EXPECT_EQ(WalkHobList(environment).size(), 2u);

    // Header and data together come to exactly the maximum, which is still accepted.
    std::vector<uint8_t> const largest(HobListBuilder::MaximumHobLength - sizeof(EFI_HOB_GUID_TYPE), 0);
    EXPECT_FALSE(environment.Hobs().AddGuidHob(guid, largest).IsError());
}

}
