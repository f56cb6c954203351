/*
 * Stores an adapter's memory and tracks which parts were written, so a reader can ask what changed
 * since a version it remembers. Each successful, non-empty write goes through Stamp, which raises
 * one counter and copies it to the blocks and regions touched. WrittenSince and WrittenRange
 * answer from those stamps through WrittenBlocks, so their precision is a block, not a byte. A
 * write counts even if it stores the same values.
 */
#include "VideoMemory.h"

#include "Access.h"

#include <algorithm>
#include <cstring>

namespace Emulator {

uint64_t VideoMemory::Read(uint64_t offset, uint8_t width) const
{
    // The offset is checked before the subtraction so that it can't wrap, and offset + width is
    // never formed because it could overflow. With 2 bytes left, a 4-byte read gives all ones, not
    // a partial value.
    if (width > 8 || offset > m_bytes.size() || m_bytes.size() - offset < width)
        return AllOnes(width);
    uint64_t value = 0;
    std::memcpy(&value, m_bytes.data() + offset, width);   // the host is little endian, like the bus
    return value;
}

void VideoMemory::Write(uint64_t offset, uint8_t width, uint64_t value)
{
    // Zero width is refused here because Stamp works out the last byte as offset + length - 1.
    if (width == 0 || width > 8 || offset > m_bytes.size() || m_bytes.size() - offset < width)
        return;
    std::memcpy(m_bytes.data() + offset, &value, width);
    Stamp(offset, width);
}

void VideoMemory::Stamp(uint64_t offset, uint64_t length)
{
    // The caller must pass a non-empty range that lies inside the memory. A write of 8 bytes at
    // 1020 ends at 1027, so blocks 0 and 1 both get the new version.
    ++m_version;
    for (uint64_t block = offset / BlockBytes; block <= (offset + length - 1) / BlockBytes; ++block)
        m_blockVersions[block] = m_version;
    for (uint64_t region = offset / RegionBytes; region <= (offset + length - 1) / RegionBytes; ++region)
        m_regionVersions[region] = m_version;
}

bool VideoMemory::WriteBytes(uint64_t offset, void const* bytes, size_t length)
{
    if (offset > m_bytes.size() || m_bytes.size() - offset < length)
        return false;
    if (length == 0)
        return true;
    std::memcpy(m_bytes.data() + offset, bytes, length);
    Stamp(offset, length);
    return true;
}

void VideoMemory::Read32s(uint64_t offset, uint32_t* words, size_t count) const
{
    if (m_bytes.empty())
        return;
    for (size_t index = 0; index < count;) {
        uint64_t const at = (offset + index * 4) % m_bytes.size();
        // Copies as many whole words as fit before the end. In 4096 bytes, two words from 4090
        // take one copy; the next starts at 4094, where none fits, and is built from bytes 4094,
        // 4095, 0 and 1.
        size_t const whole = std::min<size_t>(count - index, (m_bytes.size() - at) / 4);
        if (whole == 0) {
            // A word across the end of memory: byte by byte, wrapping.
            uint32_t word = 0;
            for (unsigned byte = 0; byte < 4; ++byte)
                word |= uint32_t { m_bytes[(at + byte) % m_bytes.size()] } << (8 * byte);
            words[index++] = word;
            continue;
        }
        std::memcpy(words + index, m_bytes.data() + at, whole * 4);
        index += whole;
    }
}

void VideoMemory::Fill(uint8_t value)
{
    std::fill(m_bytes.begin(), m_bytes.end(), value);
    // Empty memory has no block to stamp, and a zero length would break Stamp's arithmetic, so
    // only the version moves.
    if (m_bytes.empty())
        ++m_version;
    else
        Stamp(0, m_bytes.size());
}

void VideoMemory::Fill(uint64_t offset, size_t size, uint8_t value)
{
    if (offset >= m_bytes.size() || size == 0)
        return;
    size_t const count = std::min<uint64_t>(size, m_bytes.size() - offset);
    std::fill_n(m_bytes.begin() + static_cast<std::ptrdiff_t>(offset), count, value);
    Stamp(offset, count);
}

size_t VideoMemory::CountOther(uint64_t offset, size_t size, uint8_t value) const
{
    if (offset >= m_bytes.size())
        return 0;
    auto const first = m_bytes.begin() + static_cast<std::ptrdiff_t>(offset);
    auto const last = first + static_cast<std::ptrdiff_t>(std::min<uint64_t>(size, m_bytes.size() - offset));
    return static_cast<size_t>(std::count_if(first, last, [value](uint8_t byte) { return byte != value; }));
}

// Needs from < to, with to no greater than the memory size. The result spans the first to the last
// written block, and blocks between them may be unchanged.
std::optional<std::pair<uint64_t, uint64_t>> VideoMemory::WrittenBlocks(
    uint64_t since, uint64_t from, uint64_t to) const
{
    std::optional<std::pair<uint64_t, uint64_t>> blocks;
    for (uint64_t region = from / RegionBytes; region <= (to - 1) / RegionBytes; ++region) {
        // A region's stamp is as new as its newest block, so an old one rules out all 64 blocks at
        // once.
        if (m_regionVersions[region] <= since)
            continue;
        uint64_t const first = std::max(from, region * RegionBytes) / BlockBytes;
        uint64_t const last = (std::min(to, (region + 1) * RegionBytes) - 1) / BlockBytes;
        for (uint64_t block = first; block <= last; ++block) {
            if (m_blockVersions[block] <= since)
                continue;
            if (!blocks)
                blocks = std::pair<uint64_t, uint64_t> { block, block };
            blocks->second = block;
        }
    }
    return blocks;
}

bool VideoMemory::WrittenSince(uint64_t since, uint64_t offset, uint64_t length) const
{
    if (m_bytes.empty() || length == 0 || since >= m_version)
        return false;
    // The range covers all of memory and the version has moved past since, so some byte in it was
    // written.
    if (length >= m_bytes.size())
        return true;
    offset %= m_bytes.size();
    uint64_t const end = offset + length;
    if (end <= m_bytes.size())
        return WrittenBlocks(since, offset, end).has_value();
    return WrittenBlocks(since, offset, m_bytes.size()) || WrittenBlocks(since, 0, end - m_bytes.size());
}

std::optional<std::pair<uint64_t, uint64_t>> VideoMemory::WrittenRange(
    uint64_t since, uint64_t offset, uint64_t length) const
{
    if (m_bytes.empty() || length == 0 || since >= m_version)
        return std::nullopt;
    // A wrapping range could have changes at both ends, which a single pair can't describe
    // closely, so it is reported whole or not at all.
    if (length >= m_bytes.size() || offset % m_bytes.size() + length > m_bytes.size()) {
        if (!WrittenSince(since, offset, length))
            return std::nullopt;
        return std::pair<uint64_t, uint64_t> { 0, length };
    }
    offset %= m_bytes.size();
    uint64_t const end = offset + length;
    auto const blocks = WrittenBlocks(since, offset, end);
    if (!blocks)
        return std::nullopt;
    // Block edges are clipped to the range and made relative to it. For offset 1500 and length
    // 1000 with only block 1 written (1024 to 2047), the result is [0, 548).
    return std::pair<uint64_t, uint64_t> { std::max(offset, blocks->first * BlockBytes) - offset,
        std::min(end, (blocks->second + 1) * BlockBytes) - offset };
}

}
