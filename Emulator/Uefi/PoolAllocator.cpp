/*
 * Hands out pool blocks and page runs from the host heap and keeps a record of each until it is
 * freed. The two kinds live in separate maps keyed by address, so a free looks its address up
 * first, and an unknown one is counted and refused without touching memory. Pool allocations are
 * numbered and pass the injected faults; page allocations skip both. The outstanding counters move
 * together with the maps.
 */
#include "PoolAllocator.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace Emulator {

namespace {

// In the sanitizer build the guard band is poisoned as well, so a write past a block is
// reported where it happens, not only when the block is freed (if it ever is).
void PoisonGuard(std::byte* guard)
{
#if defined(__SANITIZE_ADDRESS__)
    ASAN_POISON_MEMORY_REGION(guard, PoolAllocator::GuardBytes);
#else
    (void)guard;
#endif
}

void UnpoisonGuard(std::byte* guard)
{
#if defined(__SANITIZE_ADDRESS__)
    ASAN_UNPOISON_MEMORY_REGION(guard, PoolAllocator::GuardBytes);
#else
    (void)guard;
#endif
}

[[nodiscard]] bool IsAllocatableType(EFI_MEMORY_TYPE type)
{
    // Values from EfiMaxMemoryType up to 0x6FFFFFFF belong to no range and are refused.
    auto const value = static_cast<uint32_t>(type);
    // OEM (0x70000000...) and OS (0x80000000...) ranges are allowed as firmware allows them.
    if (value >= 0x70000000u)
        return true;
    return value < EfiMaxMemoryType && type != EfiConventionalMemory && type != EfiPersistentMemory;
}

}

PoolAllocator::~PoolAllocator()
{
    // The map releases leaked blocks itself, but their poison has to be lifted before the heap
    // takes the bytes back. Guards are not checked here, so an overrun in a leaked block is not
    // counted.
    for (auto& [address, block] : m_blocks)
        UnpoisonGuard(block.Storage.get() + block.Size);
    for (auto& [address, run] : m_pages)
        std::free(run.Storage);
}

// The call numbering runs on: after ten calls, the next one is still number 11.
void PoolAllocator::ClearAllocationFaults()
{
    m_failOnlyCall = 0;
    m_failFromCall = 0;
    m_largestRequest = MaximumRequest;
}

bool PoolAllocator::ShouldFail(uint64_t callNumber) const
{
    // Zero means off, as calls start at 1. With 3 here and 5 below, calls 3, 5, 6 and onwards fail
    // while 4 passes.
    if (m_failOnlyCall != 0 && callNumber == m_failOnlyCall)
        return true;
    return m_failFromCall != 0 && callNumber >= m_failFromCall;
}

EFI_STATUS PoolAllocator::AllocatePool(EFI_MEMORY_TYPE type, UINTN size, void** buffer)
{
    // Numbered before the arguments are checked, so a refused call uses up its number, and with it
    // a fault set for that number.
    auto const callNumber = ++m_allocationCalls;
    if (buffer == nullptr || !IsAllocatableType(type)) {
        ++m_failedAllocations;
        return EFI_INVALID_PARAMETER;
    }
    if (ShouldFail(callNumber) || size > m_largestRequest) {
        ++m_failedAllocations;
        return EFI_OUT_OF_RESOURCES;
    }

    Block block;
    // A request for 100 bytes takes 116, with the guard at offset 100. A request for 0 bytes is a
    // guard alone, which still has an address to free.
    block.Storage = std::make_unique<std::byte[]>(size + GuardBytes);
    block.Size = size;
    block.Type = type;
    std::memset(block.Storage.get(), FillPattern, size);
    std::memset(block.Storage.get() + size, GuardPattern, GuardBytes);
    PoisonGuard(block.Storage.get() + size);

    // Read before the move empties the local block; the storage itself stays where it is, so the
    // address remains valid as the key.
    void* address = block.Storage.get();
    m_blocks.emplace(address, std::move(block));
    m_outstandingBytes += size;
    m_peakBytes = std::max(m_peakBytes, m_outstandingBytes);
    *buffer = address;
    return EFI_SUCCESS;
}

EFI_STATUS PoolAllocator::FreePool(void* buffer)
{
    ++m_freeCalls;
    auto const found = m_blocks.find(buffer);
    if (found == m_blocks.end()) {
        ++m_invalidFrees;
        return EFI_INVALID_PARAMETER;
    }
    auto const& block = found->second;
    auto* guard = block.Storage.get() + block.Size;
    // The check below reads the guard, which the sanitizer would report while it is poisoned. A
    // damaged guard is only counted; the free still succeeds.
    UnpoisonGuard(guard);
    if (std::any_of(guard, guard + GuardBytes, [](std::byte b) { return b != std::byte { GuardPattern }; }))
        ++m_guardViolations;
    m_outstandingBytes -= block.Size;
    m_blocks.erase(found);
    return EFI_SUCCESS;
}

EFI_STATUS PoolAllocator::AllocatePages(
    EFI_ALLOCATE_TYPE type, EFI_MEMORY_TYPE memoryType, UINTN pages, EFI_PHYSICAL_ADDRESS* memory)
{
    if (memory == nullptr || !IsAllocatableType(memoryType) || type >= MaxAllocateType)
        return EFI_INVALID_PARAMETER;
    // Host memory cannot be placed at a chosen address.
    if (type == AllocateAddress)
        return EFI_NOT_FOUND;
    if (pages == 0 || pages > MaximumRequest / PageSize)
        return EFI_OUT_OF_RESOURCES;

    // Cannot overflow after the limit above, and is a multiple of the alignment, as aligned_alloc
    // expects.
    auto const bytes = pages * PageSize;
    void* storage = std::aligned_alloc(PageSize, bytes);
    if (storage == nullptr)
        return EFI_OUT_OF_RESOURCES;
    auto const address = reinterpret_cast<EFI_PHYSICAL_ADDRESS>(storage);
    // The last byte counts: with a limit of 0xFFFFFFFF, one page at 0xFFFFF000 just fits.
    if (type == AllocateMaxAddress && address + bytes - 1 > *memory) {
        std::free(storage);
        return EFI_NOT_FOUND;
    }
    std::memset(storage, FillPattern, bytes);
    m_pages.emplace(address, PageRun { storage, pages });
    m_outstandingPages += pages;
    *memory = address;
    return EFI_SUCCESS;
}

EFI_STATUS PoolAllocator::FreePages(EFI_PHYSICAL_ADDRESS memory, UINTN pages)
{
    auto const found = m_pages.find(memory);
    // A run goes back whole, by its start address and its full page count; a mismatch leaves it
    // allocated.
    if (found == m_pages.end() || found->second.Pages != pages) {
        ++m_invalidPageFrees;
        return found == m_pages.end() ? EFI_NOT_FOUND : EFI_INVALID_PARAMETER;
    }
    std::free(found->second.Storage);
    m_outstandingPages -= pages;
    m_pages.erase(found);
    return EFI_SUCCESS;
}

std::optional<size_t> PoolAllocator::BlockSize(void const* buffer) const
{
    auto const found = m_blocks.find(const_cast<void*>(buffer));
    if (found == m_blocks.end())
        return std::nullopt;
    return found->second.Size;
}

std::optional<EFI_MEMORY_TYPE> PoolAllocator::BlockType(void const* buffer) const
{
    auto const found = m_blocks.find(const_cast<void*>(buffer));
    if (found == m_blocks.end())
        return std::nullopt;
    return found->second.Type;
}

}
