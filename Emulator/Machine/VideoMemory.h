#pragma once

#include "MappedBytes.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace Emulator {

// An adapter's on-board memory, byte addressed, little endian. Accesses past the end read
// all ones and are dropped.
//
// Every write stamps the blocks it touches with a new version, so that whoever shows the
// memory (the adapter's screen) rescans only what was written since it last looked.
class VideoMemory {
public:
    static constexpr size_t BlockBytes = 1024;
    // Blocks are grouped in regions stamped alongside them, so that a look at a screen whose
    // rows mostly did not change passes over a region at a time.
    static constexpr size_t RegionBytes = 64 * BlockBytes;

    explicit VideoMemory(size_t size)
        : m_bytes(size)
        , m_blockVersions((size + BlockBytes - 1) / BlockBytes, 0)
        , m_regionVersions((size + RegionBytes - 1) / RegionBytes, 0)
    {
    }

    [[nodiscard]] size_t Size() const { return m_bytes.size(); }
    [[nodiscard]] uint64_t Read(uint64_t offset, uint8_t width) const;
    void Write(uint64_t offset, uint8_t width, uint64_t value);
    // Length bytes at offset as one write; false, writing nothing, if they do not all fit.
    [[nodiscard]] bool WriteBytes(uint64_t offset, void const* bytes, size_t length);

    [[nodiscard]] uint32_t Read32(uint64_t offset) const { return static_cast<uint32_t>(Read(offset, 4)); }
    // Count 32-bit words from offset on, wrapping at the end as the adapters' address counters do.
    void Read32s(uint64_t offset, uint32_t* words, size_t count) const;
    void Fill(uint8_t value);

    // Guard bands: a range set to one value, and how many of its bytes hold another since.
    // The parts of a range past the end are left out.
    void Fill(uint64_t offset, size_t size, uint8_t value);
    [[nodiscard]] size_t CountOther(uint64_t offset, size_t size, uint8_t value) const;

    // The version of the latest write; 0 before any.
    [[nodiscard]] uint64_t Version() const { return m_version; }
    // Whether any byte of [offset, offset + length) was written after version Since; a range
    // past the end wraps around to the start, as the adapters' address counters do.
    [[nodiscard]] bool WrittenSince(uint64_t since, uint64_t offset, uint64_t length) const;
    [[nodiscard]] size_t RegionCount() const { return m_regionVersions.size(); }
    [[nodiscard]] bool RegionWrittenSince(uint64_t since, size_t region) const
    {
        return m_regionVersions[region] > since;
    }
    // The part of [offset, offset + length) over the blocks written after version Since, as
    // [first, second) from offset; nothing if none was. A range that wraps is given whole.
    [[nodiscard]] std::optional<std::pair<uint64_t, uint64_t>> WrittenRange(
        uint64_t since, uint64_t offset, uint64_t length) const;

private:
    // A new version for a write of [offset, offset + length), on every block and region it touches.
    void Stamp(uint64_t offset, uint64_t length);
    // The first and last block written after version Since among those [from, to) touches.
    [[nodiscard]] std::optional<std::pair<uint64_t, uint64_t>> WrittenBlocks(
        uint64_t since, uint64_t from, uint64_t to) const;

    MappedBytes m_bytes;
    std::vector<uint64_t> m_blockVersions;
    std::vector<uint64_t> m_regionVersions;
    uint64_t m_version { 0 };
};

}
