#include "VideoMemory.h"

#include "Access.h"

#include <algorithm>
#include <cstring>

namespace Emulator {

uint64_t VideoMemory::Read(uint64_t offset, uint8_t width) const
{
    if (width > 8 || offset > m_bytes.size() || m_bytes.size() - offset < width)
        return AllOnes(width);
    uint64_t value = 0;
    std::memcpy(&value, m_bytes.data() + offset, width); // the host is little endian, like the bus
    return value;
}

void VideoMemory::Write(uint64_t offset, uint8_t width, uint64_t value)
{
    if (width > 8 || offset > m_bytes.size() || m_bytes.size() - offset < width)
        return;
    std::memcpy(m_bytes.data() + offset, &value, width);
}

void VideoMemory::Fill(uint8_t value)
{
    std::fill(m_bytes.begin(), m_bytes.end(), value);
}

}
