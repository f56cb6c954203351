#include "VideoMemory.h"

#include "Access.h"

#include <algorithm>
#include <cstring>

namespace Emulator {

uint64_t VideoMemory::Read(uint64_t offset, uint8_t width) const
{
    if (width > 8 || offset > m_size || m_size - offset < width)
        return AllOnes(width);
    uint64_t value = 0;
    std::memcpy(&value, m_bytes.get() + offset, width); // the host is little endian, like the bus
    return value;
}

void VideoMemory::Write(uint64_t offset, uint8_t width, uint64_t value)
{
    if (width > 8 || offset > m_size || m_size - offset < width)
        return;
    std::memcpy(m_bytes.get() + offset, &value, width);
}

void VideoMemory::Fill(uint8_t value)
{
    std::fill(m_bytes.get(), m_bytes.get() + m_size, value);
}

void VideoMemory::Fill(uint64_t offset, size_t size, uint8_t value)
{
    if (offset >= m_size)
        return;
    auto const first = m_bytes.get() + offset;
    std::fill(first, first + std::min<uint64_t>(size, m_size - offset), value);
}

size_t VideoMemory::CountOther(uint64_t offset, size_t size, uint8_t value) const
{
    if (offset >= m_size)
        return 0;
    auto const first = m_bytes.get() + offset;
    auto const last = first + std::min<uint64_t>(size, m_size - offset);
    return static_cast<size_t>(std::count_if(first, last, [value](uint8_t byte) { return byte != value; }));
}

}
