#pragma once

#include "Access.h"

#include <cstdint>
#include <string>

namespace Emulator {

// One access as a model saw it. For PCI configuration the address is in
// PCI_SEGMENT_LIB_ADDRESS form (segment << 32 | bus << 20 | device << 15 | function << 12 | register).
struct AccessRecord {
    AccessSpace space { AccessSpace::Memory };
    AccessDirection direction { AccessDirection::Read };
    uint8_t width { 0 };
    uint64_t address { 0 };
    uint64_t value { 0 };
    // Who answered ("RP", "G200", ...); empty when nothing decoded the access.
    std::string device;
    // The register as the model knows it ("RP 0x18 bus numbers", "DISPI bank", "G200 FB").
    std::string registerName;

    [[nodiscard]] bool Claimed() const { return !device.empty(); }
};

// One readable line, e.g. "cfg write 4 0000:09:06.0+018 = 0x000b0a09  RP 0x18 bus numbers".
[[nodiscard]] std::string FormatAccessRecord(AccessRecord const& record);

}
