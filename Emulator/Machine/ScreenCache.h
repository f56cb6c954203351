#pragma once

#include "ScreenImage.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace Emulator {

// Columns [first, end) of a row.
struct ColumnRange {
    uint32_t first { 0 };
    uint32_t end { 0 };
};

// A screen kept between looks at it. Refresh rescans only the rows its owner says may have
// changed (every row when the shape is new), and each row carries the version of its last
// real change, so that a watcher remembering the version it saw compares only those rows.
class ScreenCache {
public:
    // mayHaveChanged(y) -> bool; scanRow(y, uint32_t* row) fills the width pixels of row y.
    template<typename MayHaveChanged, typename ScanRow>
    void Refresh(uint32_t width, uint32_t height, MayHaveChanged const& mayHaveChanged, ScanRow const& scanRow)
    {
        RefreshColumns(
            width, height,
            [&](uint32_t y) {
                return mayHaveChanged(y) ? ColumnRange { 0, width } : ColumnRange {};
            },
            [&](uint32_t y, uint32_t first, uint32_t end, uint32_t* pixels) {
                (void)first;
                (void)end;
                scanRow(y, pixels);
            });
    }

    // changedColumns(y) -> ColumnRange: the columns of row y that may have changed, empty for
    // none; scanColumns(y, first, end, uint32_t* pixels) fills those columns, pixels[0] being
    // column first. Rows, when given, are the only ones that may have changed (each once, in
    // any order). A new shape rescans every column of every row.
    template<typename ChangedColumns, typename ScanColumns>
    void RefreshColumns(uint32_t width, uint32_t height, ChangedColumns const& changedColumns,
        ScanColumns const& scanColumns, std::vector<uint32_t> const* rows = nullptr)
    {
        bool const reshaped = width != m_image.width || height != m_image.height;
        if (reshaped) {
            m_image = { width, height, std::vector<uint32_t>(size_t { width } * height, 0) };
            m_rowVersions.assign(height, 0);
        }
        m_scratch.resize(width);
        uint64_t const version = m_version + 1;
        bool changed = reshaped;
        m_changing.clear();
        size_t const count = reshaped || rows == nullptr ? height : rows->size();
        for (size_t at = 0; at < count; ++at) {
            uint32_t const y = reshaped || rows == nullptr ? static_cast<uint32_t>(at) : (*rows)[at];
            if (y >= height)
                continue;
            ColumnRange const columns = reshaped ? ColumnRange { 0, width } : changedColumns(y);
            uint32_t const end = std::min(columns.end, width);
            if (columns.first >= end)
                continue;
            size_t const bytes = size_t { end - columns.first } * sizeof(uint32_t);
            scanColumns(y, columns.first, end, m_scratch.data());
            uint32_t* row = m_image.pixels.data() + size_t { y } * width + columns.first;
            if (!reshaped && std::memcmp(row, m_scratch.data(), bytes) == 0)
                continue;
            std::memcpy(row, m_scratch.data(), bytes);
            m_rowVersions[y] = version;
            m_changing.push_back({ y, { columns.first, end } });
            changed = true;
        }
        if (reshaped) {
            for (auto& rowVersion : m_rowVersions)
                rowVersion = version;
        }
        if (changed) {
            m_changesFrom = m_version;
            m_version = version;
            std::swap(m_changes, m_changing);
        }
    }

    [[nodiscard]] ScreenImage const& Image() const { return m_image; }
    // The version of the refresh that last changed row y, and of the latest one that changed any.
    [[nodiscard]] uint64_t RowVersion(uint32_t y) const
    {
        return y < m_rowVersions.size() ? m_rowVersions[y] : m_version;
    }
    [[nodiscard]] uint64_t Version() const { return m_version; }

    // What the latest refresh that changed anything changed: each row once, with the columns
    // rescanned (the change lies within them).
    struct RowChange {
        uint32_t y { 0 };
        ColumnRange columns;
    };
    // The rows that changed since version Seen, or nullptr when that is not the version just
    // before the latest: a watcher that saw every version compares only those.
    [[nodiscard]] std::vector<RowChange> const* ChangesSince(uint64_t seen) const
    {
        return m_version > 0 && seen == m_changesFrom ? &m_changes : nullptr;
    }

private:
    ScreenImage m_image;
    std::vector<uint64_t> m_rowVersions;
    std::vector<uint32_t> m_scratch;
    uint64_t m_version { 0 };
    std::vector<RowChange> m_changes;    // from m_changesFrom to m_version
    std::vector<RowChange> m_changing;   // the refresh under way
    uint64_t m_changesFrom { 0 };
};

}
