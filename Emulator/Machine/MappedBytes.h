#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

namespace Emulator {

// Zeroed bytes in host pages of their own, which cost host memory only where they are
// touched and grow where they are. An adapter has 16 MiB of which a boot draws on a few, and a
// verbose boot's debug UART sends tens of megabytes: clearing the one up front and copying
// the other at every doubling (each copy touching fresh pages, which are dear on a virtual
// machine) was most of what the emulator spent outside the driver.
class MappedBytes {
public:
    MappedBytes() = default;
    // Size zero bytes.
    explicit MappedBytes(size_t size);
    ~MappedBytes();
    MappedBytes(MappedBytes&& other) noexcept
        : m_data(std::exchange(other.m_data, nullptr))
        , m_size(std::exchange(other.m_size, 0))
        , m_capacity(std::exchange(other.m_capacity, 0))
    {
    }
    MappedBytes& operator=(MappedBytes&& other) noexcept
    {
        std::swap(m_data, other.m_data);
        std::swap(m_size, other.m_size);
        std::swap(m_capacity, other.m_capacity);
        return *this;
    }
    MappedBytes(MappedBytes const&) = delete;
    MappedBytes& operator=(MappedBytes const&) = delete;

    [[nodiscard]] uint8_t* data() { return m_data; }
    [[nodiscard]] uint8_t const* data() const { return m_data; }
    [[nodiscard]] size_t size() const { return m_size; }
    [[nodiscard]] bool empty() const { return m_size == 0; }
    [[nodiscard]] uint8_t* begin() { return m_data; }
    [[nodiscard]] uint8_t* end() { return m_data + m_size; }
    [[nodiscard]] uint8_t const* begin() const { return m_data; }
    [[nodiscard]] uint8_t const* end() const { return m_data + m_size; }
    [[nodiscard]] uint8_t operator[](size_t index) const { return m_data[index]; }
    [[nodiscard]] std::string_view View() const { return { reinterpret_cast<char const*>(m_data), m_size }; }

    // Count bytes at the end; the bytes before stay where they are or move with their pages.
    // Inline while they fit: a debug UART appends every FIFO load of a verbose boot.
    void Append(void const* bytes, size_t count)
    {
        if (count == 0 || count > m_capacity - m_size) {
            AppendGrowing(bytes, count);
            return;
        }
        std::memcpy(m_data + m_size, bytes, count);
        m_size += count;
    }
    void Append(uint8_t byte) { Append(&byte, 1); }
    // At most 16 bytes, if they fit in the pages held (false, and nothing appended, if not):
    // copied without a call, for callers that must make none.
    [[nodiscard]] bool AppendSmall(uint8_t const* bytes, size_t count)
    {
        if (count > 16 || count > m_capacity - m_size)
            return false;
        uint8_t* to = m_data + m_size;
        // Two overlapping words cover every length from one word to two.
        if (count >= 8) {
            uint64_t head;
            uint64_t tail;
            std::memcpy(&head, bytes, 8);
            std::memcpy(&tail, bytes + count - 8, 8);
            std::memcpy(to, &head, 8);
            std::memcpy(to + count - 8, &tail, 8);
        } else {
            for (size_t index = 0; index < count; ++index)
                to[index] = bytes[index];
        }
        m_size += count;
        return true;
    }
    // Nothing held; the pages are kept for what comes next.
    void Clear() { m_size = 0; }
    // The first Size bytes only (no more than are held).
    void Truncate(size_t size) { m_size = size < m_size ? size : m_size; }

private:
    void AppendGrowing(void const* bytes, size_t count);
    void Reserve(size_t capacity);

    uint8_t* m_data { nullptr };
    size_t m_size { 0 };
    size_t m_capacity { 0 };
};

}
