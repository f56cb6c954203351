#pragma once

#include <cstdint>
#include <vector>

namespace Emulator {

// Where an emulated display controller sits: PciRoot(0)/Pci(Device, Function)/AcpiAdr(Adr),
// the path a GOP driver gives the output it produces.
struct GraphicsControllerPath {
    uint8_t PciDevice { 2 };
    uint8_t PciFunction { 0 };
    // ACPI _ADR of a display output: a CRT-type output, the first of its kind.
    uint32_t AcpiAdr { 0x80010100 };
    // A controller without its own device path, as some test setups need.
    bool Present { true };

    [[nodiscard]] std::vector<uint8_t> Build() const;
};

}
