#pragma once

#include "Access.h"
#include "AccessCounters.h"
#include "AccessLog.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace Emulator {

class VideoMemory;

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

    // A string output of byte-wide writes to one port, Count of them in order: true when the
    // device took all of them. The device only has to decode the first: a port's decoding
    // does not change while a string goes to it, and nothing else reaches the bus meanwhile.
    [[nodiscard]] virtual bool WritePortBytes(uint64_t port, uint8_t const* bytes, size_t count)
    {
        if (count > 0 && !Write(AccessSpace::Port, port, 1, bytes[0]))
            return false;
        for (size_t index = 1; index < count; ++index)
            (void)Write(AccessSpace::Port, port, 1, bytes[index]);
        return true;
    }

    // Where a memory store to [address, address + width) goes, for the machine to send the
    // next ones straight there: narrows Bounds to the addresses decoded the same way and
    // returns the device that takes them, or nullptr when the device cannot tell (its
    // decoding depends on more than its configuration space). Exact only for a device
    // that would be asked first on its bus.
    [[nodiscard]] virtual BusDevice* MemoryStoreRoute(
        uint64_t address, uint8_t width, uint64_t& lowest, uint64_t& highest)
    {
        (void)address;
        (void)width;
        (void)lowest;
        (void)highest;
        return nullptr;
    }

    // The memory a routed store lands in as it is, with nothing else to it (a frame buffer):
    // the machine writes it there and counts it as the device would. Base is the bus address
    // of the memory's first byte. nullptr for everything else.
    [[nodiscard]] virtual VideoMemory* PlainStoreMemory(uint64_t address, uint64_t& base)
    {
        (void)address;
        (void)base;
        return nullptr;
    }
    // The count plain stores make, and whether the log would want to see them instead.
    void CountFrameBufferStore(uint64_t stores = 1)
    {
        m_counters.memoryWrites += stores;
        m_counters.frameBufferStores += stores;
    }
    [[nodiscard]] bool LogsFrameBufferStores() const { return LogWants(true); }

    // Short name in log records: "RP", "BR", "G200", "DISPI", "UART".
    [[nodiscard]] std::string const& Label() const { return m_label; }
    [[nodiscard]] AccessCounters const& Counters() const { return m_counters; }
    void ResetCounters() { m_counters = {}; }

    void AttachLog(AccessLog* log) { m_log = log; }

protected:
    // Counts the access and, if the log wants it, records it under the given register name.
    void NoteAccess(AccessSpace space, AccessDirection direction, uint64_t address, uint8_t width, uint64_t value,
        std::string_view registerName, bool isFrameBuffer = false)
    {
        m_counters.Count(space, direction, isFrameBuffer);
        if (m_log != nullptr && m_log->Wants(isFrameBuffer))
            Record(space, direction, address, width, value, registerName);
    }

    // The same, with the register name made by NameOf only for a log that wants the record:
    // most accesses are only counted, and a name is a string built from parts.
    template<typename NameOf>
    requires std::is_invocable_r_v<std::string, NameOf const&>
    void NoteAccess(AccessSpace space, AccessDirection direction, uint64_t address, uint8_t width, uint64_t value,
        NameOf const& nameOf, bool isFrameBuffer = false)
    {
        m_counters.Count(space, direction, isFrameBuffer);
        if (m_log != nullptr && m_log->Wants(isFrameBuffer))
            Record(space, direction, address, width, value, nameOf());
    }

    [[nodiscard]] AccessCounters& MutableCounters() { return m_counters; }

private:
    void Record(AccessSpace space, AccessDirection direction, uint64_t address, uint8_t width, uint64_t value,
        std::string_view registerName);

protected:
    // Lets a model skip building a register name nobody will read.
    [[nodiscard]] bool LogWants(bool isFrameBuffer = false) const { return m_log && m_log->Wants(isFrameBuffer); }

private:
    std::string m_label;
    AccessCounters m_counters;
    AccessLog* m_log { nullptr };
};

}
