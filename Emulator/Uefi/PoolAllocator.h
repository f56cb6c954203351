#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>

#include <Uefi.h>

namespace Emulator {

// Boot-services pool and pages, backed by host memory. New memory is filled with a pattern
// so that a read of uninitialised memory shows, and a guard band after every pool block
// catches writes past its end. A test can make chosen allocation calls fail, and reads the
// balance afterwards: a driver that frees what it allocates leaves zero blocks behind.
class PoolAllocator {
public:
    static constexpr uint8_t FillPattern = 0xAF;
    static constexpr uint8_t GuardPattern = 0xFB;
    static constexpr size_t GuardBytes = 16;
    static constexpr size_t PageSize = 4096;
    // Larger requests fail as a real pool would on a server of modest memory.
    static constexpr size_t MaximumRequest = size_t { 1 } << 30;

    PoolAllocator() = default;
    ~PoolAllocator();
    PoolAllocator(PoolAllocator const&) = delete;
    PoolAllocator& operator=(PoolAllocator const&) = delete;

    // The services, with their EFI statuses.
    [[nodiscard]] EFI_STATUS AllocatePool(EFI_MEMORY_TYPE type, UINTN size, void** buffer);
    [[nodiscard]] EFI_STATUS FreePool(void* buffer);
    [[nodiscard]] EFI_STATUS AllocatePages(
        EFI_ALLOCATE_TYPE type, EFI_MEMORY_TYPE memoryType, UINTN pages, EFI_PHYSICAL_ADDRESS* memory);
    [[nodiscard]] EFI_STATUS FreePages(EFI_PHYSICAL_ADDRESS memory, UINTN pages);

    // Fault injection. Calls are numbered from 1 over the allocator's life, counting every
    // AllocatePool call, failed ones included.
    void FailAllocationNumber(uint64_t callNumber) { m_failOnlyCall = callNumber; }
    void FailAllocationsFrom(uint64_t callNumber) { m_failFromCall = callNumber; }
    // Requests above this many bytes fail, as in a pool too fragmented for them, until
    // the faults are cleared.
    void FailAllocationsAbove(size_t bytes) { m_largestRequest = bytes; }
    void ClearAllocationFaults();

    // What a test reads back.
    [[nodiscard]] uint64_t AllocationCalls() const { return m_allocationCalls; }
    [[nodiscard]] uint64_t FailedAllocations() const { return m_failedAllocations; }
    [[nodiscard]] uint64_t FreeCalls() const { return m_freeCalls; }
    [[nodiscard]] size_t OutstandingBlocks() const { return m_blocks.size(); }
    [[nodiscard]] size_t OutstandingBytes() const { return m_outstandingBytes; }
    [[nodiscard]] size_t PeakBytes() const { return m_peakBytes; }
    // FreePool of NULL, of a pointer the pool never gave out, or of one already freed.
    [[nodiscard]] uint64_t InvalidFrees() const { return m_invalidFrees; }
    // Blocks whose guard band was found overwritten when they were freed.
    [[nodiscard]] uint64_t GuardViolations() const { return m_guardViolations; }
    [[nodiscard]] size_t OutstandingPages() const { return m_outstandingPages; }
    [[nodiscard]] uint64_t InvalidPageFrees() const { return m_invalidPageFrees; }

    [[nodiscard]] bool Owns(void const* buffer) const { return m_blocks.contains(const_cast<void*>(buffer)); }
    [[nodiscard]] std::optional<size_t> BlockSize(void const* buffer) const;
    [[nodiscard]] std::optional<EFI_MEMORY_TYPE> BlockType(void const* buffer) const;

private:
    struct Block {
        std::unique_ptr<std::byte[]> Storage;
        size_t Size { 0 };
        EFI_MEMORY_TYPE Type { EfiBootServicesData };
    };
    struct PageRun {
        void* Storage { nullptr };
        size_t Pages { 0 };
    };

    [[nodiscard]] bool ShouldFail(uint64_t callNumber) const;

    std::unordered_map<void*, Block> m_blocks;
    std::unordered_map<EFI_PHYSICAL_ADDRESS, PageRun> m_pages;
    uint64_t m_allocationCalls { 0 };
    uint64_t m_failedAllocations { 0 };
    uint64_t m_freeCalls { 0 };
    uint64_t m_invalidFrees { 0 };
    uint64_t m_guardViolations { 0 };
    uint64_t m_invalidPageFrees { 0 };
    size_t m_outstandingBytes { 0 };
    size_t m_peakBytes { 0 };
    size_t m_outstandingPages { 0 };
    uint64_t m_failOnlyCall { 0 };
    uint64_t m_failFromCall { 0 };
    size_t m_largestRequest { MaximumRequest };
};

}
