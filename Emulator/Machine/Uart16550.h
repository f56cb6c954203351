#pragma once

#include "BusDevice.h"
#include "MappedBytes.h"

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace Emulator {

// A 16550 serial port: eight byte-wide registers from its base port. The transmitter is
// always ready, so every byte written to THR is on the wire at once; Received() is what a
// terminal at the other end would have seen.
class Uart16550 : public BusDevice {
public:
    static constexpr uint16_t DefaultBase = 0x3F8;

    explicit Uart16550(uint16_t base = DefaultBase, std::string label = "UART");

    [[nodiscard]] std::optional<uint64_t> Read(AccessSpace space, uint64_t address, uint8_t width) override;
    [[nodiscard]] bool Write(AccessSpace space, uint64_t address, uint8_t width, uint64_t value) override;
    [[nodiscard]] bool WritePortBytes(uint64_t port, uint8_t const* bytes, size_t count) override;

    // The line-status read and the FIFO load a driver makes for every 16 bytes it sends, as
    // Read and WritePortBytes take them, when no log wants them: inline and without a call,
    // so that the machine's way in from the driver saves no registers for them (a verbose
    // boot makes hundreds of thousands). std::nullopt or false: take the access the
    // ordinary way.
    [[nodiscard]] std::optional<uint8_t> QuickRead(uint64_t port)
    {
        if (port != m_base + LineStatusOffset || LogWants())
            return std::nullopt;
        ++MutableCounters().portReads;
        return LineStatus();
    }
    [[nodiscard]] bool QuickTransmit(uint64_t port, uint8_t const* bytes, size_t count)
    {
        if (port != m_base || DivisorLatch() || LogWants() || count == 0 || !m_transmitted.AppendSmall(bytes, count))
            return false;
        MutableCounters().portWrites += count;
        return true;
    }

    // Bytes the port transmitted.
    [[nodiscard]] std::string_view Received() const { return m_transmitted.View(); }
    void ClearReceived() { m_transmitted.Clear(); }
    // The bytes themselves, the port left with none.
    [[nodiscard]] MappedBytes TakeReceived() { return std::exchange(m_transmitted, MappedBytes()); }

    // Bytes that arrive from the other end, for RBR reads.
    void QueueInput(std::string_view bytes) { m_input.insert(m_input.end(), bytes.begin(), bytes.end()); }

    [[nodiscard]] uint16_t Base() const { return m_base; }
    [[nodiscard]] uint16_t Divisor() const { return static_cast<uint16_t>(m_divisorHigh << 8 | m_divisorLow); }
    [[nodiscard]] uint8_t LineControl() const { return m_lineControl; }

private:
    [[nodiscard]] bool Decodes(AccessSpace space, uint64_t address, uint8_t width) const
    {
        return space == AccessSpace::Port && width == 1 && address >= m_base && address < m_base + 8u;
    }
    [[nodiscard]] bool DivisorLatch() const { return m_lineControl & 0x80; }
    // THR empty and the transmitter idle, always; data ready while input waits.
    [[nodiscard]] uint8_t LineStatus() const { return static_cast<uint8_t>(0x60 | (m_input.empty() ? 0 : 0x01)); }

    // The registers from the base port; the header's inline read needs them too.
    enum RegisterOffset : unsigned {
        DataOffset = 0,                      // RBR / THR, DLL with DLAB
        InterruptEnableOffset = 1,           // IER, DLM with DLAB
        InterruptIdentificationOffset = 2,   // IIR on read, FCR on write
        LineControlOffset = 3,
        ModemControlOffset = 4,
        LineStatusOffset = 5,
        ModemStatusOffset = 6,
        ScratchOffset = 7,
    };
    [[nodiscard]] std::string RegisterName(unsigned offset, AccessDirection direction) const;

    uint16_t m_base;
    MappedBytes m_transmitted;
    std::deque<char> m_input;
    uint8_t m_interruptEnable { 0 };
    uint8_t m_fifoControl { 0 };
    uint8_t m_lineControl { 0 };
    uint8_t m_modemControl { 0 };
    uint8_t m_scratch { 0 };
    uint8_t m_divisorLow { 0x01 };
    uint8_t m_divisorHigh { 0x00 };
};

}
