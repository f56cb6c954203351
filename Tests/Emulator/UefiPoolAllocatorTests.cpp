/*
 * Exercises pool and page allocation through the boot services table while watching the
 * allocator's own counters. The tests cover the fill pattern, the balance of blocks and bytes,
 * refused requests and frees, writes past a block, and injected failures that make chosen calls
 * run out of resources. Each test gets a fresh environment, so counters and call numbers start
 * from zero. Injected faults stay set until cleared, and call numbers count from one.
 */
#include "UefiTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

using Emulator::PoolAllocator;
using Emulator::UefiEnvironment;

class UefiPool : public ::testing::Test {
protected:
    // Declared first because the two references below are bound to parts of it during
    // construction.
    UefiEnvironment m_environment;
    EFI_BOOT_SERVICES& m_bootServices { *m_environment.BootServices() };
    PoolAllocator& m_pool { m_environment.Pool() };

    [[nodiscard]] void* Allocate(UINTN size, EFI_STATUS expected = EFI_SUCCESS)
    {
        void* buffer = nullptr;
        // A non-fatal check, since fatal ones cannot be used in a function that returns a value;
        // after a failure the caller gets whatever the service left in buffer, null at the start.
        EXPECT_EQ(m_bootServices.AllocatePool(EfiBootServicesData, size, &buffer), expected);
        return buffer;
    }
};

TEST_F(UefiPool, NewBlocksCarryTheFillPatternForEverySmallSize)
{
    // Sizes sit on and around multiples of 8 and 64. Size 0 must still give a non-null block that
    // can be freed, and its fill check passes over an empty range.
    for (UINTN size : { 0u, 1u, 7u, 8u, 63u, 64u, 65u, 4096u }) {
        auto* buffer = static_cast<UINT8*>(Allocate(size));
        ASSERT_NE(buffer, nullptr) << size;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer) % 8, 0u) << "pool memory is 8-byte aligned";
        EXPECT_TRUE(std::all_of(buffer, buffer + size, [](UINT8 b) { return b == PoolAllocator::FillPattern; }))
            << size;
        EXPECT_EQ(m_bootServices.FreePool(buffer), EFI_SUCCESS);
    }
}

TEST_F(UefiPool, BalanceFollowsAllocationsAndFrees)
{
    auto* first = Allocate(100);
    auto* second = Allocate(28);
    EXPECT_EQ(m_pool.OutstandingBlocks(), 2u);
    // 100 + 28 = 128: the balance counts requested bytes, without any rounding or overhead.
    EXPECT_EQ(m_pool.OutstandingBytes(), 128u);
    EXPECT_EQ(m_bootServices.FreePool(first), EFI_SUCCESS);
    EXPECT_EQ(m_pool.OutstandingBytes(), 28u);
    EXPECT_EQ(m_bootServices.FreePool(second), EFI_SUCCESS);
    EXPECT_EQ(m_pool.OutstandingBlocks(), 0u);
    EXPECT_EQ(m_pool.OutstandingBytes(), 0u);
    // The peak stays at 128 after everything is freed.
    EXPECT_EQ(m_pool.PeakBytes(), 128u);
    EXPECT_EQ(m_pool.AllocationCalls(), 2u);
    EXPECT_EQ(m_pool.FreeCalls(), 2u);
    EXPECT_EQ(m_pool.InvalidFrees(), 0u);
}

TEST_F(UefiPool, BadFreesAreRefusedAndCounted)
{
    auto* block = Allocate(16);
    // Its address is valid memory but not a pool block, so the pool must recognise its own blocks
    // without relying on what lies at the pointer.
    int onTheStack = 0;
    struct Case {
        char const* What;
        void* Pointer;
    } const cases[] = {
        { "NULL", nullptr },
        { "a pointer the pool never gave out", &onTheStack },
        { "a pointer into a block", static_cast<UINT8*>(block) + 8 },
    };
    // The block is still live during these calls, so the interior pointer is refused for not being
    // a block's start.
    for (auto const& c : cases)
        EXPECT_EQ(m_bootServices.FreePool(c.Pointer), EFI_INVALID_PARAMETER) << c.What;
    EXPECT_EQ(m_bootServices.FreePool(block), EFI_SUCCESS);
    EXPECT_EQ(m_bootServices.FreePool(block), EFI_INVALID_PARAMETER) << "already freed";
    // Three cases and the repeated free make four; the one good free is not counted.
    EXPECT_EQ(m_pool.InvalidFrees(), std::size(cases) + 1);
    EXPECT_EQ(m_pool.OutstandingBlocks(), 0u);
}

TEST_F(UefiPool, InvalidRequestsAreRefused)
{
    void* buffer = nullptr;
    EXPECT_EQ(m_bootServices.AllocatePool(EfiBootServicesData, 8, nullptr), EFI_INVALID_PARAMETER);
    // These memory types are not ones a caller may allocate from, and they are refused as bad
    // parameters rather than as a lack of memory.
    EXPECT_EQ(m_bootServices.AllocatePool(EfiConventionalMemory, 8, &buffer), EFI_INVALID_PARAMETER);
    EXPECT_EQ(m_bootServices.AllocatePool(EfiMaxMemoryType, 8, &buffer), EFI_INVALID_PARAMETER);
    // One byte over the largest request is a resource failure, not a parameter error.
    EXPECT_EQ(m_bootServices.AllocatePool(EfiBootServicesData, PoolAllocator::MaximumRequest + 1, &buffer),
        EFI_OUT_OF_RESOURCES);
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(m_pool.OutstandingBlocks(), 0u);
}

TEST_F(UefiPool, ChosenCallFailsOnceAndLaterCallsSucceed)
{
    // Call 1 succeeds, call 2 fails, and call 3 succeeds without clearing the fault.
    m_pool.FailAllocationNumber(2);
    auto* first = Allocate(8);
    // Starts as null so that the check below shows the failed call left no pointer behind.
    void* second = nullptr;
    EXPECT_EQ(m_bootServices.AllocatePool(EfiBootServicesData, 8, &second), EFI_OUT_OF_RESOURCES);
    EXPECT_EQ(second, nullptr);
    auto* third = Allocate(8);
    EXPECT_EQ(m_pool.FailedAllocations(), 1u);
    EXPECT_EQ(m_bootServices.FreePool(first), EFI_SUCCESS);
    EXPECT_EQ(m_bootServices.FreePool(third), EFI_SUCCESS);
}

TEST_F(UefiPool, EveryCallFromTheChosenOneFails)
{
    // Calls 1 and 2 succeed, and 3, 4 and 5 fail.
    m_pool.FailAllocationsFrom(3);
    std::vector<EFI_STATUS> statuses;
    std::vector<void*> blocks;
    for (int i = 0; i < 5; ++i) {
        void* buffer = nullptr;
        statuses.push_back(m_bootServices.AllocatePool(EfiBootServicesData, 8, &buffer));
        // Only successful calls yield a block, so the cleanup at the end frees two of these and
        // the one allocated after the faults are cleared.
        if (buffer != nullptr)
            blocks.push_back(buffer);
    }
    EXPECT_EQ(statuses,
        (std::vector<EFI_STATUS> {
            EFI_SUCCESS, EFI_SUCCESS, EFI_OUT_OF_RESOURCES, EFI_OUT_OF_RESOURCES, EFI_OUT_OF_RESOURCES }));
    m_pool.ClearAllocationFaults();
    blocks.push_back(Allocate(8));
    for (auto* block : blocks)
        EXPECT_EQ(m_bootServices.FreePool(block), EFI_SUCCESS);
}

TEST_F(UefiPool, RequestsAboveTheLimitFailUntilTheFaultsAreCleared)
{
    // The limit is inclusive: 4096 bytes succeed and 4097 fail.
    m_pool.FailAllocationsAbove(4096);
    auto* fits = Allocate(4096);
    void* tooLarge = nullptr;
    EXPECT_EQ(m_bootServices.AllocatePool(EfiBootServicesData, 4097, &tooLarge), EFI_OUT_OF_RESOURCES);
    EXPECT_EQ(tooLarge, nullptr);
    EXPECT_EQ(m_bootServices.AllocatePool(EfiBootServicesData, 1 << 20, &tooLarge), EFI_OUT_OF_RESOURCES);
    // Requests refused by the limit count as failed allocations, here 4097 bytes and 1 MiB.
    EXPECT_EQ(m_pool.FailedAllocations(), 2u);
    m_pool.ClearAllocationFaults();
    auto* large = Allocate(4097);
    EXPECT_EQ(m_bootServices.FreePool(fits), EFI_SUCCESS);
    EXPECT_EQ(m_bootServices.FreePool(large), EFI_SUCCESS);
}

// The sanitizer build reports the write itself; this is what the other builds catch.
#if !defined(__SANITIZE_ADDRESS__)
TEST_F(UefiPool, WriteBeyondTheBlockIsCaughtWhenItIsFreed)
{
    auto* block = static_cast<UINT8*>(Allocate(10));
    // Index 10 is the first byte past the ten requested, so even a one-byte overrun inside the
    // alignment padding must be noticed.
    block[10] = 0;
    // The free still succeeds; the damage shows only in the violation counter.
    EXPECT_EQ(m_bootServices.FreePool(block), EFI_SUCCESS);
    EXPECT_EQ(m_pool.GuardViolations(), 1u);
}
#else
TEST(UefiPoolDeathTest, WriteBeyondTheBlockIsReportedWhereItHappens)
{
    // The statement runs in a child process, so it builds its own environment there. The volatile
    // access keeps the compiler from dropping a store whose result is unused, and the text is
    // matched against the child's error output.
    EXPECT_DEATH(
        {
            UefiEnvironment environment;
            void* buffer = nullptr;
            (void)environment.BootServices()->AllocatePool(EfiBootServicesData, 10, &buffer);
            static_cast<volatile UINT8*>(buffer)[10] = 0;
        },
        "use-after-poison");
}
#endif

TEST_F(UefiPool, ServicesThatAllocateDrawFromThePoolAndFailWithIt)
{
    int interface = 0;
    auto const protocol = UefiTest::MakeTestGuid(1);
    ASSERT_FALSE(m_environment.Handles().Install(protocol, &interface).IsError());

    UINTN count = 0;
    EFI_HANDLE* handles = nullptr;
    ASSERT_EQ(m_bootServices.LocateHandleBuffer(ByProtocol, UefiTest::Mutable(protocol), nullptr, &count, &handles),
        EFI_SUCCESS);
    // The handle buffer must come from the pool, because the caller releases it with FreePool.
    EXPECT_TRUE(m_pool.Owns(handles));
    EXPECT_EQ(m_bootServices.FreePool(handles), EFI_SUCCESS);

    // Counts from the calls made so far, so the next allocation fails however many came before it.
    m_pool.FailAllocationNumber(m_pool.AllocationCalls() + 1);
    // The old value points to the freed buffer, so it is reset to make the null check below
    // meaningful.
    handles = nullptr;
    EXPECT_EQ(m_bootServices.LocateHandleBuffer(ByProtocol, UefiTest::Mutable(protocol), nullptr, &count, &handles),
        EFI_OUT_OF_RESOURCES);
    EXPECT_EQ(handles, nullptr);
    EXPECT_EQ(m_pool.OutstandingBlocks(), 0u);
}

TEST_F(UefiPool, PagesAreAlignedFilledAndFreedByTheirCount)
{
    EFI_PHYSICAL_ADDRESS memory = 0;
    ASSERT_EQ(m_bootServices.AllocatePages(AllocateAnyPages, EfiBootServicesData, 2, &memory), EFI_SUCCESS);
    EXPECT_EQ(memory % PoolAllocator::PageSize, 0u);
    // The last byte of the second page shows that the fill covers the whole range.
    EXPECT_EQ(reinterpret_cast<UINT8*>(memory)[2 * PoolAllocator::PageSize - 1], PoolAllocator::FillPattern);
    EXPECT_EQ(m_pool.OutstandingPages(), 2u);
    // The range was allocated as two pages and cannot be freed in part. The start with a wrong
    // count is a bad parameter, while an address inside the range is not found at all.
    EXPECT_EQ(m_bootServices.FreePages(memory, 1), EFI_INVALID_PARAMETER);
    EXPECT_EQ(m_bootServices.FreePages(memory + PoolAllocator::PageSize, 1), EFI_NOT_FOUND);
    EXPECT_EQ(m_bootServices.FreePages(memory, 2), EFI_SUCCESS);
    EXPECT_EQ(m_pool.OutstandingPages(), 0u);
    // Both refused frees are counted, and neither kept the correct one from succeeding.
    EXPECT_EQ(m_pool.InvalidPageFrees(), 2u);

    // Asking for a fixed address is refused, even one the pool has just given back.
    EXPECT_EQ(m_bootServices.AllocatePages(AllocateAddress, EfiBootServicesData, 1, &memory), EFI_NOT_FOUND);
    EXPECT_EQ(m_bootServices.AllocatePages(AllocateAnyPages, EfiBootServicesData, 1, nullptr), EFI_INVALID_PARAMETER);
}

}
