#include "MappedBytes.h"

#include <algorithm>
#include <cstring>
#include <new>

#include <sys/mman.h>
#include <unistd.h>

namespace Emulator {

namespace {

size_t PageRounded(size_t size)
{
    static size_t const page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return (size + page - 1) / page * page;
}

// Large pages where the host has them: a screen's or a log's first touches are then a few
// faults instead of thousands. Without them the memory works the same.
void PreferLargePages(void* start, size_t length)
{
    (void)madvise(start, length, MADV_HUGEPAGE);
}

}

MappedBytes::MappedBytes(size_t size)
{
    Reserve(size);
    m_size = size;
}

MappedBytes::~MappedBytes()
{
    if (m_data != nullptr)
        munmap(m_data, m_capacity);
}

void MappedBytes::Reserve(size_t capacity)
{
    capacity = PageRounded(capacity);
    if (capacity <= m_capacity)
        return;
    void* mapped = m_data == nullptr
        ? mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
        : mremap(m_data, m_capacity, capacity, MREMAP_MAYMOVE);
    if (mapped == MAP_FAILED)
        throw std::bad_alloc();
    PreferLargePages(mapped, capacity);
    m_data = static_cast<uint8_t*>(mapped);
    m_capacity = capacity;
}

void MappedBytes::AppendGrowing(void const* bytes, size_t count)
{
    if (count == 0)
        return;
    if (count > m_capacity - m_size)
        Reserve(std::max(m_size + count, std::max<size_t>(m_capacity * 2, 64 * 1024)));
    std::memcpy(m_data + m_size, bytes, count);
    m_size += count;
}

}
