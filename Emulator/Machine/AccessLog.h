#pragma once

#include "AccessRecord.h"

#include <vector>

namespace Emulator {

// The machine-wide record of accesses, off until a test or the trace turns it on.
// Frame-buffer stores come by the hundred thousand, so they are recorded only on request.
class AccessLog {
public:
    void Enable(bool includeFrameBuffer = false)
    {
        m_enabled = true;
        m_includeFrameBuffer = includeFrameBuffer;
    }
    void Disable() { m_enabled = false; }
    void Clear() { m_records.clear(); }

    [[nodiscard]] bool Enabled() const { return m_enabled; }
    [[nodiscard]] bool Wants(bool isFrameBuffer) const { return m_enabled && (!isFrameBuffer || m_includeFrameBuffer); }

    void Append(AccessRecord record) { m_records.push_back(std::move(record)); }

    [[nodiscard]] std::vector<AccessRecord> const& Records() const { return m_records; }

private:
    bool m_enabled { false };
    bool m_includeFrameBuffer { false };
    std::vector<AccessRecord> m_records;
};

}
