// What a fuzz target reads its choices from: the input's bytes, front to back. Past the end
// every read gives zeros, so each input is a complete, reproducible run however short it is.

#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

namespace Fuzz {

class FuzzInput {
public:
    FuzzInput(uint8_t const* data, size_t size)
        : m_bytes(data, size)
    {
    }

    [[nodiscard]] bool Empty() const { return m_next >= m_bytes.size(); }
    [[nodiscard]] size_t Remaining() const { return Empty() ? 0 : m_bytes.size() - m_next; }

    [[nodiscard]] uint8_t Byte() { return Empty() ? 0 : m_bytes[m_next++]; }
    [[nodiscard]] bool Bool() { return (Byte() & 1) != 0; }

    // Little-endian, as wide as the type.
    template<typename Integer>
    [[nodiscard]] Integer Take()
    {
        uint64_t value = 0;
        for (size_t index = 0; index < sizeof(Integer); ++index)
            value |= uint64_t { Byte() } << (8 * index);
        return static_cast<Integer>(value);
    }

    // A value from Low to High, both included, from as few bytes as the range needs.
    [[nodiscard]] uint64_t Range(uint64_t low, uint64_t high)
    {
        if (high <= low)
            return low;
        uint64_t const span = high - low;
        uint64_t value = 0;
        for (uint64_t left = span; left != 0; left >>= 8)
            value = (value << 8) | Byte();
        return span == UINT64_MAX ? value : low + value % (span + 1);
    }

    // One of the entries of a table.
    template<typename Entry, size_t Count>
    [[nodiscard]] Entry const& Pick(Entry const (&table)[Count])
    {
        return table[Range(0, Count - 1)];
    }

    // Up to Count bytes, fewer when the input runs out.
    [[nodiscard]] std::vector<uint8_t> Bytes(size_t count)
    {
        count = std::min(count, Remaining());
        std::vector<uint8_t> bytes(m_bytes.begin() + m_next, m_bytes.begin() + m_next + count);
        m_next += count;
        return bytes;
    }
    [[nodiscard]] std::vector<uint8_t> Rest() { return Bytes(Remaining()); }

    // A length-prefixed run of bytes of at most Limit: the length comes first, then as many
    // bytes as are left for it.
    [[nodiscard]] std::vector<uint8_t> Block(size_t limit) { return Bytes(Range(0, limit)); }

    [[nodiscard]] std::string Text(size_t limit)
    {
        auto const bytes = Block(limit);
        return std::string(bytes.begin(), bytes.end());
    }

    // CHAR16 text of at most Limit units, each any value but 0.
    [[nodiscard]] std::u16string WideText(size_t limit)
    {
        size_t const count = Range(0, limit);
        std::u16string text;
        for (size_t index = 0; index < count && !Empty(); ++index) {
            auto const unit = Take<char16_t>();
            text.push_back(unit == 0 ? u' ' : unit);
        }
        return text;
    }

private:
    std::span<uint8_t const> m_bytes;
    size_t m_next { 0 };
};

}
