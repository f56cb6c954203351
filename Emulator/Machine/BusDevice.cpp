/*
 * Turns one access to a device into a log record that owns its strings.
 */
#include "BusDevice.h"

namespace Emulator {

void BusDevice::Record(AccessSpace space, AccessDirection direction, uint64_t address, uint8_t width, uint64_t value,
    std::string_view registerName)
{
    // m_log must be set; NoteAccess checks that first.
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
