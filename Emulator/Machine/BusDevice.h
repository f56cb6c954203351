#pragma once

#include "Access.h"
#include "AccessCounters.h"
#include "AccessLog.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Emulator {

// Anything that can claim a memory or port access. A device answers an access only if it
// decodes it; std::nullopt (or false for a write) means "not mine", and the bus moves on.
class BusDevice {
public:
    explicit BusDevice(std::string label)
        : m_label(std::move(label))
    {
    }
    virtual ~BusDevice() = default;

    BusDevice(BusDevice const&) = delete;
    BusDevice& operator=(BusDevice const&) = delete;

    [[nodiscard]] virtual std::optional<uint64_t> Read(AccessSpace space, uint64_t address, uint8_t width)
    {
        (void)space;
        (void)address;
        (void)width;
        return std::nullopt;
    }

    [[nodiscard]] virtual bool Write(AccessSpace space, uint64_t address, uint8_t width, uint64_t value)
    {
        (void)space;
        (void)address;
        (void)width;
        (void)value;
        return false;
    }

    // Short name in log records: "RP", "BR", "G200", "DISPI", "UART".
    [[nodiscard]] std::string const& Label() const { return m_label; }
    [[nodiscard]] AccessCounters const& Counters() const { return m_counters; }
    void ResetCounters() { m_counters = {}; }

    void AttachLog(AccessLog* log) { m_log = log; }

protected:
    // Counts the access and, if the log wants it, records it under the given register name.
    void NoteAccess(AccessSpace space, AccessDirection direction, uint64_t address, uint8_t width, uint64_t value,
        std::string_view registerName, bool isFrameBuffer = false);

    [[nodiscard]] AccessCounters& MutableCounters() { return m_counters; }

    // Lets a model skip building a register name nobody will read.
    [[nodiscard]] bool LogWants(bool isFrameBuffer = false) const { return m_log && m_log->Wants(isFrameBuffer); }

private:
    std::string m_label;
    AccessCounters m_counters;
    AccessLog* m_log { nullptr };
};

}
