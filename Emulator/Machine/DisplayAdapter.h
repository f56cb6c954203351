#pragma once

#include "PciFunction.h"
#include "ScreenCache.h"
#include "ScreenImage.h"
#include "VideoMemory.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

namespace Emulator {

// A video function: a PCI function with video memory and a visible screen.
//
// The screen is kept between looks: a look rescans the rows whose video memory was written
// since the last one, and every row once the display's registers changed. A driver that
// redraws a progress line costs the next look that line, not the whole screen.
class DisplayAdapter : public PciFunction {
public:
    DisplayAdapter(std::string label, PciIdentity const& identity, size_t videoMemorySize)
        : PciFunction(std::move(label), identity, PciHeaderType::Endpoint)
        , m_videoMemory(videoMemorySize)
    {
    }

    [[nodiscard]] virtual uint32_t ScreenWidth() const = 0;
    [[nodiscard]] virtual uint32_t ScreenHeight() const = 0;

    // The pixel the monitor shows at (x, y) as 0x00RRGGBB; 0 outside the screen.
    [[nodiscard]] virtual uint32_t Pixel(uint32_t x, uint32_t y) const = 0;

    // The whole visible screen, up to date.
    [[nodiscard]] ScreenImage const& Screen() const
    {
        Refresh();
        return m_screen.Image();
    }
    [[nodiscard]] ScreenImage Pixels() const { return Screen(); }
    // The version of the look that last changed row y, and of the last look that changed any.
    [[nodiscard]] uint64_t RowVersion(uint32_t y) const { return m_screen.RowVersion(y); }
    [[nodiscard]] uint64_t ScreenVersion() const { return m_screen.Version(); }
    [[nodiscard]] std::vector<ScreenCache::RowChange> const* ChangesSince(uint64_t seen) const
    {
        return m_screen.ChangesSince(seen);
    }

    [[nodiscard]] VideoMemory& Memory() { return m_videoMemory; }
    [[nodiscard]] VideoMemory const& Memory() const { return m_videoMemory; }

protected:
    // Counts a change of anything but video memory that the screen depends on (registers,
    // palette, mode): the next look rescans every row.
    [[nodiscard]] virtual uint64_t DisplayVersion() const = 0;

    // The video memory row y of the screen shows, as offset and length, and the bytes of each
    // pixel in it from the left (0: the pixels cannot be told apart, the row is looked at
    // whole); nothing while the screen is blank.
    struct MemorySpan {
        uint64_t offset { 0 };
        uint64_t length { 0 };
        uint64_t bytesPerPixel { 0 };
    };
    [[nodiscard]] virtual std::optional<MemorySpan> RowMemory(uint32_t y) const = 0;

    // Columns [first, end) of row y into pixels, pixels[0] being column first; by default
    // pixel by pixel.
    virtual void ScanColumns(uint32_t y, uint32_t first, uint32_t end, uint32_t* pixels) const
    {
        for (uint32_t x = first; x < end; ++x)
            pixels[x - first] = Pixel(x, y);
    }

private:
    void Refresh() const
    {
        uint64_t const display = DisplayVersion();
        uint64_t const memory = m_videoMemory.Version();
        if (m_scanned && display == m_scannedDisplay && memory == m_scannedMemory)
            return;
        bool const everyRow = !m_scanned || display != m_scannedDisplay;
        uint64_t const since = m_scannedMemory;
        uint32_t const height = ScreenHeight();
        if (everyRow || m_rowSpans.size() != height)
            MapRows(height);
        // The rows over the regions written since, and those that cannot be placed in one.
        m_candidates = m_unplacedRows;
        if (!everyRow) {
            ++m_candidateStamp;
            for (size_t region = 0; region < m_regionRows.size(); ++region) {
                if (!m_videoMemory.RegionWrittenSince(since, region))
                    continue;
                for (uint32_t y : m_regionRows[region]) {
                    if (m_candidateStamps[y] != m_candidateStamp) {
                        m_candidateStamps[y] = m_candidateStamp;
                        m_candidates.push_back(y);
                    }
                }
            }
        }
        uint32_t const width = ScreenWidth();
        // Only the columns over the blocks written since: a progress update rescans its text
        // and bar, not the whole width of their rows.
        m_screen.RefreshColumns(
            width, height,
            [&](uint32_t y) -> ColumnRange {
                if (everyRow)
                    return { 0, width };
                auto const& span = m_rowSpans[y];
                if (!span)
                    return {};
                auto const written = m_videoMemory.WrittenRange(since, span->offset, span->length);
                if (!written)
                    return {};
                if (span->bytesPerPixel == 0)
                    return { 0, width };
                auto const perPixel = span->bytesPerPixel;
                return { static_cast<uint32_t>(std::min<uint64_t>(written->first / perPixel, width)),
                    static_cast<uint32_t>(std::min<uint64_t>((written->second + perPixel - 1) / perPixel, width)) };
            },
            [&](uint32_t y, uint32_t first, uint32_t end, uint32_t* pixels) { ScanColumns(y, first, end, pixels); },
            everyRow ? nullptr : &m_candidates);
        m_scanned = true;
        m_scannedDisplay = display;
        m_scannedMemory = memory;
    }

    // Where each row lies in video memory follows the registers alone: worked out again only
    // when they changed, with the rows each region of the memory shows, so that a look asks
    // only about the rows over regions written since.
    void MapRows(uint32_t height) const
    {
        m_rowSpans.resize(height);
        m_regionRows.assign(m_videoMemory.RegionCount(), {});
        m_unplacedRows.clear();
        m_candidateStamps.assign(height, 0);
        m_candidateStamp = 0;
        uint64_t const size = m_videoMemory.Size();
        for (uint32_t y = 0; y < height; ++y) {
            auto const& span = m_rowSpans[y] = RowMemory(y);
            if (!span || span->length == 0)
                continue;
            if (span->length >= size || span->offset % size + span->length > size) {
                m_unplacedRows.push_back(y);   // wraps around the end: asked every time
                continue;
            }
            uint64_t const offset = span->offset % size;
            for (uint64_t region = offset / VideoMemory::RegionBytes;
                 region <= (offset + span->length - 1) / VideoMemory::RegionBytes; ++region)
                m_regionRows[region].push_back(y);
        }
    }

    VideoMemory m_videoMemory;
    mutable ScreenCache m_screen;
    mutable bool m_scanned { false };
    mutable uint64_t m_scannedDisplay { 0 };
    mutable uint64_t m_scannedMemory { 0 };
    mutable std::vector<std::optional<MemorySpan>> m_rowSpans;   // RowMemory, as of m_scannedDisplay
    mutable std::vector<std::vector<uint32_t>> m_regionRows;     // the rows over each region
    mutable std::vector<uint32_t> m_unplacedRows;                // rows over the end of memory
    mutable std::vector<uint32_t> m_candidates;                  // the rows a look asks about
    mutable std::vector<uint64_t> m_candidateStamps;             // a row's last look as a candidate
    mutable uint64_t m_candidateStamp { 0 };
};

}
