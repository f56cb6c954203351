#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Emulator {

// An adapter's on-board memory, byte addressed, little endian. Accesses past the end read
// all ones and are dropped.
class VideoMemory {
public:
    explicit VideoMemory(size_t size)
        : m_bytes(size, 0)
    {
    }

    [[nodiscard]] size_t Size() const { return m_bytes.size(); }
    [[nodiscard]] uint64_t Read(uint64_t offset, uint8_t width) const;
    void Write(uint64_t offset, uint8_t width, uint64_t value);

    [[nodiscard]] uint32_t Read32(uint64_t offset) const { return static_cast<uint32_t>(Read(offset, 4)); }
    void Fill(uint8_t value);

private:
    std::vector<uint8_t> m_bytes;
};

}
