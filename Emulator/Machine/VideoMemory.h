#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>

namespace Emulator {

// An adapter's on-board memory, byte addressed, little endian. Accesses past the end read
// all ones and are dropped. It starts zeroed; the host commits its pages only as they are
// touched, so a server whose drawing reaches a few megabytes of 16 costs no more.
class VideoMemory {
public:
    explicit VideoMemory(size_t size)
        : m_bytes(static_cast<uint8_t*>(std::calloc(size == 0 ? 1 : size, 1)))
        , m_size(size)
    {
        if (!m_bytes)
            throw std::bad_alloc();
    }

    [[nodiscard]] size_t Size() const { return m_size; }
    [[nodiscard]] uint64_t Read(uint64_t offset, uint8_t width) const;
    void Write(uint64_t offset, uint8_t width, uint64_t value);

    [[nodiscard]] uint32_t Read32(uint64_t offset) const { return static_cast<uint32_t>(Read(offset, 4)); }
    void Fill(uint8_t value);

    // Guard bands: a range set to one value, and how many of its bytes hold another since.
    // The parts of a range past the end are left out.
    void Fill(uint64_t offset, size_t size, uint8_t value);
    [[nodiscard]] size_t CountOther(uint64_t offset, size_t size, uint8_t value) const;

private:
    struct Release {
        void operator()(uint8_t* bytes) const { std::free(bytes); }
    };
    std::unique_ptr<uint8_t[], Release> m_bytes;
    size_t m_size { 0 };
};

}
