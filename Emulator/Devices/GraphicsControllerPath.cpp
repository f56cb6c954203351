#include "GraphicsControllerPath.h"

#include <Emulator/Uefi/DevicePath.h>

namespace Emulator {

namespace {

// EISA ID of a PCI host bridge, PNP0A03, as ACPI encodes it.
constexpr uint32_t PciRootHid = 0x0A0341D0;

}

std::vector<uint8_t> GraphicsControllerPath::Build() const
{
    return DevicePathBuilder().AcpiHid(PciRootHid, 0).Pci(PciDevice, PciFunction).AcpiAdr(AcpiAdr).Build();
}

}
