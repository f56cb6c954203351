// MemoryAllocationLib over a counting fake pool: zeroing, copying, reallocation,
// and the failure paths that must give NULL and lose nothing.
#include <gtest/gtest.h>

#include <cstring>

#include <Uefi.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>

#include "TestSupport.h"

namespace {

// Runs the pool functions over fake boot services that count allocations and can make a chosen one
// fail. Each fixture case gets a new Services object and must free what it allocated, since
// TearDown requires the live count to be back at zero. The last test uses no fixture, so that it
// runs without boot services.
class MemoryAllocationLibTest : public testing::Test {
protected:
    void TearDown() override { EXPECT_EQ(Services.LiveAllocations, 0u) << "pool leaked"; }

    FakeBootServices Services;
};

TEST_F(MemoryAllocationLibTest, ZeroAndCopyPools)
{
    auto* Zeroed = static_cast<UINT8*>(AllocateZeroPool(33));
    ASSERT_NE(Zeroed, nullptr);
    for (int Index = 0; Index < 33; Index++) {
        EXPECT_EQ(Zeroed[Index], 0) << Index;
    }

    const char Text[] = "Loading BIOS Drivers.";
    // sizeof(Text) includes the terminator, so the copy can be compared as a string.
    auto* Copy = static_cast<char*>(AllocateCopyPool(sizeof(Text), Text));
    ASSERT_NE(Copy, nullptr);
    EXPECT_STREQ(Copy, Text);
    EXPECT_EQ(Services.LiveAllocations, 2u);
    FreePool(Zeroed);
    FreePool(Copy);
}

TEST_F(MemoryAllocationLibTest, ReallocateKeepsTheContentAndZeroesTheRest)
{
    auto* Old = static_cast<UINT8*>(AllocatePool(4));
    ASSERT_NE(Old, nullptr);
    std::memcpy(Old, "abcd", 4);

    // The arguments are old size, new size and old buffer. The old buffer is freed on success, as
    // the live count of 1 shows, so Old must not be used afterwards.
    auto* Grown = static_cast<UINT8*>(ReallocatePool(4, 8, Old));
    ASSERT_NE(Grown, nullptr);
    EXPECT_EQ(std::memcmp(Grown, "abcd\0\0\0\0", 8), 0);
    EXPECT_EQ(Services.LiveAllocations, 1u);

    // When shrinking, the smaller size limits the copy: 2 of the 8 bytes.
    auto* Shrunk = static_cast<UINT8*>(ReallocatePool(8, 2, Grown));
    ASSERT_NE(Shrunk, nullptr);
    EXPECT_EQ(std::memcmp(Shrunk, "ab", 2), 0);

    // With no old buffer the call is a plain allocation.
    auto* Fresh = ReallocatePool(0, 16, nullptr);
    ASSERT_NE(Fresh, nullptr);
    FreePool(Shrunk);
    FreePool(Fresh);
}

TEST_F(MemoryAllocationLibTest, FailedAllocationsGiveNullAndKeepTheOldBuffer)
{
    // FailAllocation holds the number of the allocation to fail, so the count so far plus one
    // means the next. It hits one call: the copy further down succeeds without a reset.
    Services.FailAllocation = Services.Allocations + 1;
    EXPECT_EQ(AllocatePool(8), nullptr);
    Services.FailAllocation = Services.Allocations + 1;
    EXPECT_EQ(AllocateZeroPool(8), nullptr);
    Services.FailAllocation = Services.Allocations + 1;
    EXPECT_EQ(AllocateCopyPool(4, "abc"), nullptr);

    auto* Old = static_cast<char*>(AllocateCopyPool(4, "abc"));
    ASSERT_NE(Old, nullptr);
    Services.FailAllocation = Services.Allocations + 1;
    EXPECT_EQ(ReallocatePool(4, 64, Old), nullptr);
    // After a failed reallocation the caller still owns the old buffer and has to free it.
    EXPECT_STREQ(Old, "abc");
    EXPECT_EQ(Services.LiveAllocations, 1u);
    FreePool(Old);
}

TEST(MemoryAllocationLib, NoBootServicesGiveNull)
{
    // Holds only if earlier tests in the same program have cleared gBS.
    ASSERT_EQ(gBS, nullptr);
    EXPECT_EQ(AllocatePool(8), nullptr);
    EXPECT_EQ(AllocateZeroPool(8), nullptr);
}

}   // namespace
