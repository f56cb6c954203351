/*
 * Models the register side of a serial port whose output is collected in memory and whose input
 * comes from a queue. Read and Write turn a port address into a register offset, and the top bit
 * of the line control register switches the first two offsets to the divisor. WritePortBytes is a
 * shortcut for bulk output that must leave the same bytes and write count as single writes. The
 * divisor is stored and read back but doesn't pace the output.
 */
#include "Uart16550.h"

namespace Emulator {

namespace {

constexpr uint8_t ModemStatusLinesUp = 0xB0;   // DCD, DSR, CTS: a terminal is attached
constexpr uint8_t NoInterruptPending = 0x01;
constexpr uint8_t FifosEnabled = 0xC0;

}

Uart16550::Uart16550(uint16_t base, std::string label)
    : BusDevice(std::move(label))
    , m_base(base)
{
}

std::optional<uint64_t> Uart16550::Read(AccessSpace space, uint64_t address, uint8_t width)
{
    if (!Decodes(space, address, width))
        return std::nullopt;
    unsigned const offset = static_cast<unsigned>(address - m_base);
    uint8_t value = 0;
    switch (offset) {
    case DataOffset:
        if (DivisorLatch()) {
            value = m_divisorLow;
        } else if (!m_input.empty()) {
            // Reading takes the byte off the queue, so a second read gets the next one. With
            // nothing queued the result is 0, which line status bit 0 tells apart from a received
            // zero.
            value = static_cast<uint8_t>(m_input.front());
            m_input.pop_front();
        }
        break;
    case InterruptEnableOffset:
        value = DivisorLatch() ? m_divisorHigh : m_interruptEnable;
        break;
    case InterruptIdentificationOffset:
        // No interrupt is ever reported, whatever the enable register holds: the value is 0x01, or
        // 0xC1 once bit 0 of the FIFO control has been set.
        value = NoInterruptPending | ((m_fifoControl & 0x01) ? FifosEnabled : 0);
        break;
    case LineControlOffset:
        value = m_lineControl;
        break;
    case ModemControlOffset:
        value = m_modemControl;
        break;
    case LineStatusOffset:
        value = LineStatus();
        break;
    case ModemStatusOffset:
        value = ModemStatusLinesUp;
        break;
    case ScratchOffset:
        value = m_scratch;
        break;
    }
    NoteAccess(space, AccessDirection::Read, address, width, value,
        [&] { return RegisterName(offset, AccessDirection::Read); });
    return value;
}

bool Uart16550::Write(AccessSpace space, uint64_t address, uint8_t width, uint64_t value)
{
    if (!Decodes(space, address, width))
        return false;
    // Decodes has limited the address to eight ports, so the offset is 0 to 7.
    unsigned const offset = static_cast<unsigned>(address - m_base);
    auto const byte = static_cast<uint8_t>(value);
    NoteAccess(space, AccessDirection::Write, address, width, byte,
        [&] { return RegisterName(offset, AccessDirection::Write); });
    switch (offset) {
    case DataOffset:
        if (DivisorLatch())
            m_divisorLow = byte;
        else
            m_transmitted.Append(byte);
        break;
    case InterruptEnableOffset:
        // The enable register keeps its low four bits, so writing 0xFF reads back as 0x0F; the
        // divisor byte is kept whole.
        if (DivisorLatch())
            m_divisorHigh = byte;
        else
            m_interruptEnable = byte & 0x0F;
        break;
    case InterruptIdentificationOffset:
        m_fifoControl = byte;
        break;
    case LineControlOffset:
        m_lineControl = byte;
        break;
    case ModemControlOffset:
        m_modemControl = byte & 0x1F;
        break;
    case ScratchOffset:
        m_scratch = byte;
        break;
    default:
        break;   // LSR and MSR are read-only
    }
    // True means the port claimed the access, even when the register ignored the value.
    return true;
}

bool Uart16550::WritePortBytes(uint64_t port, uint8_t const* bytes, size_t count)
{
    // A verbose boot's debug output is millions of bytes: a FIFO load nobody traces goes on
    // the wire in one piece, counted as the byte writes it is.
    if (count == 0 || !Decodes(AccessSpace::Port, port, 1) || port - m_base != DataOffset || DivisorLatch()
        || LogWants())
        return BusDevice::WritePortBytes(port, bytes, count);
    // Only plain transmit data gets here: with the divisor latch set, these bytes would have to go
    // to the divisor instead.
    m_transmitted.Append(bytes, count);
    MutableCounters().portWrites += count;
    return true;
}

// The name depends on the latch and the direction as well as the offset: offset 0 is DLL with the
// latch set, otherwise RBR for reads and THR for writes.
std::string Uart16550::RegisterName(unsigned offset, AccessDirection direction) const
{
    bool const read = direction == AccessDirection::Read;
    std::string name = Label() + ' ';
    switch (offset) {
    case DataOffset:
        return name + (DivisorLatch() ? "DLL" : (read ? "RBR" : "THR"));
    case InterruptEnableOffset:
        return name + (DivisorLatch() ? "DLM" : "IER");
    case InterruptIdentificationOffset:
        return name + (read ? "IIR" : "FCR");
    case LineControlOffset:
        return name + "LCR";
    case ModemControlOffset:
        return name + "MCR";
    case LineStatusOffset:
        return name + "LSR";
    case ModemStatusOffset:
        return name + "MSR";
    default:
        return name + "SCR";
    }
}

}
