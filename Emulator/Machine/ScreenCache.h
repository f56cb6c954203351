#pragma once

#include "ScreenImage.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace Emulator {

// A screen kept between looks at it. Refresh rescans only the rows its owner says may have
// changed (every row when the shape is new), and each row carries the version of its last
// real change, so that a watcher remembering the version it saw compares only those rows.
class ScreenCache {
public:
    // mayHaveChanged(y) -> bool; scanRow(y, uint32_t* row) fills the width pixels of row y.
    template<typename MayHaveChanged, typename ScanRow>
    void Refresh(uint32_t width, uint32_t height, MayHaveChanged const& mayHaveChanged, ScanRow const& scanRow)
    {
        bool const reshaped = width != m_image.width || height != m_image.height;
        if (reshaped) {
            m_image = { width, height, std::vector<uint32_t>(size_t { width } * height, 0) };
            m_rowVersions.assign(height, 0);
        }
        m_scratch.resize(width);
        uint64_t const version = m_version + 1;
        bool changed = reshaped;
        for (uint32_t y = 0; y < height; ++y) {
            if (!reshaped && !mayHaveChanged(y))
                continue;
            scanRow(y, m_scratch.data());
            uint32_t* row = m_image.pixels.data() + size_t { y } * width;
            if (!reshaped && std::memcmp(row, m_scratch.data(), size_t { width } * sizeof(uint32_t)) == 0)
                continue;
            std::memcpy(row, m_scratch.data(), size_t { width } * sizeof(uint32_t));
            m_rowVersions[y] = version;
            changed = true;
        }
        if (reshaped) {
            for (auto& rowVersion : m_rowVersions)
                rowVersion = version;
        }
        if (changed)
            m_version = version;
    }

    [[nodiscard]] ScreenImage const& Image() const { return m_image; }
    // The version of the refresh that last changed row y, and of the latest one that changed any.
    [[nodiscard]] uint64_t RowVersion(uint32_t y) const
    {
        return y < m_rowVersions.size() ? m_rowVersions[y] : m_version;
    }
    [[nodiscard]] uint64_t Version() const { return m_version; }

private:
    ScreenImage m_image;
    std::vector<uint64_t> m_rowVersions;
    std::vector<uint32_t> m_scratch;
    uint64_t m_version { 0 };
};

}
