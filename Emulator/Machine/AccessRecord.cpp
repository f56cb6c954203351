/*
 * Formats one access record as a line of text, with the address written in the style of its
 * address space.
 */
#include "AccessRecord.h"

#include "PciAddress.h"

#include <cstdio>

namespace Emulator {

static char const* SpaceName(AccessSpace space)
{
    switch (space) {
    case AccessSpace::Memory:
        return "mem";
    case AccessSpace::Port:
        // Padded to three characters so that the columns after it line up.
        return "io ";
    case AccessSpace::PciConfiguration:
        return "cfg";
    }
    return "?";
}

std::string FormatAccessRecord(AccessRecord const& record)
{
    char address[48];
    switch (record.space) {
    case AccessSpace::Memory:
        // Nine hex digits are a minimum; a longer address widens the field.
        std::snprintf(address, sizeof(address), "0x%09llx", static_cast<unsigned long long>(record.address));
        break;
    case AccessSpace::Port:
        std::snprintf(address, sizeof(address), "0x%04llx", static_cast<unsigned long long>(record.address));
        break;
    case AccessSpace::PciConfiguration: {
        // Splits the packed address: 0x930018 is bus 9, device 6, function 0, register 0x18,
        // printed as 0000:09:06.0+018.
        auto const pci = PciAddress::FromSegmentLibAddress(record.address);
        std::snprintf(address, sizeof(address), "%04x:%02x:%02x.%x+%03x", pci.segment, pci.bus, pci.device,
            pci.function, pci.offset);
        break;
    }
    }

    char value[24];
    // Two hex digits per byte of width, so a 2-byte 0x1F prints as 0x001f.
    std::snprintf(value, sizeof(value), "0x%0*llx", record.width * 2, static_cast<unsigned long long>(record.value));

    std::string line = SpaceName(record.space);
    line += record.direction == AccessDirection::Read ? " read  " : " write ";
    line += std::to_string(record.width);
    line += ' ';
    line += address;
    line += record.direction == AccessDirection::Read ? " -> " : " = ";
    line += value;
    line += "  ";
    line += record.Claimed() ? record.registerName : std::string("(nothing decodes)");
    return line;
}

}
