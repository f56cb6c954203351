#include "BusDevice.h"

namespace Emulator {

void BusDevice::NoteAccess(AccessSpace space, AccessDirection direction, uint64_t address, uint8_t width,
    uint64_t value, std::string_view registerName, bool isFrameBuffer)
{
    bool const isWrite = direction == AccessDirection::Write;
    switch (space) {
    case AccessSpace::Memory:
        ++(isWrite ? m_counters.memoryWrites : m_counters.memoryReads);
        if (isFrameBuffer && isWrite)
            ++m_counters.frameBufferStores;
        break;
    case AccessSpace::Port:
        ++(isWrite ? m_counters.portWrites : m_counters.portReads);
        break;
    case AccessSpace::PciConfiguration:
        ++(isWrite ? m_counters.configurationWrites : m_counters.configurationReads);
        break;
    }

    if (!m_log || !m_log->Wants(isFrameBuffer))
        return;
    m_log->Append(AccessRecord {
        .space = space,
        .direction = direction,
        .width = width,
        .address = address,
        .value = value,
        .device = m_label,
        .registerName = std::string(registerName),
    });
}

}
