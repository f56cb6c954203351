/** @file
  The video path's PCI resources. The driver's path opening programs the root port,
  the bridge and the video function itself and its closing takes bus numbers, windows
  and BARs away again, as it must before enumeration on the real server. On OVMF,
  enumeration has already run; the harness, in the role of that later enumeration,
  keeps what OVMF assigned before the driver runs and puts it back before OVMF's GOP
  is used again.
**/
#include <Uefi.h>
#include <Library/BaseLib.h>
#include <Library/PciSegmentLib.h>
#include "QemuHarness.h"

#define PCI_ADDRESS(Bus, Device, Function, Register) \
  (((UINT64)(Bus) << 20) | ((UINT64)(Device) << 15) | ((UINT64)(Function) << 12) | (Register))

#define PCI_HEADER_TYPE_BRIDGE  1

typedef struct {
  UINT64    Address;
  UINT8     Width;        ///< 2 or 4 bytes
  UINT32    Value;
} SAVED_REGISTER;

#define SAVED_REGISTERS_MAX  64

STATIC SAVED_REGISTER  mSaved[SAVED_REGISTERS_MAX];
STATIC UINTN           mSavedCount;

STATIC
VOID
Save (
  IN UINT64  Address,
  IN UINT8   Width
  )
{
  if (mSavedCount == SAVED_REGISTERS_MAX) {
    return;
  }

  mSaved[mSavedCount].Address = Address;
  mSaved[mSavedCount].Width   = Width;
  mSaved[mSavedCount].Value   = (Width == 2) ? PciSegmentRead16 (Address) : PciSegmentRead32 (Address);
  mSavedCount++;
}

//
// What enumeration assigns: bus numbers, windows and bridge control of a bridge, BARs of
// a function. The registers the opening changes by AND (0x50 of the root port, 0x90 of
// the bridge) are kept too. Command registers are saved last, so that they are written
// back last, when every window and BAR is in place again.
//
STATIC
VOID
SaveBridge (
  IN UINT8   Bus,
  IN UINT8   Device,
  IN UINT16  AndRegister
  )
{
  STATIC CONST UINT8  Registers[] = { 0x18, 0x20, 0x24, 0x28, 0x2C, 0x30 };

  for (UINTN Index = 0; Index < ARRAY_SIZE (Registers); Index++) {
    Save (PCI_ADDRESS (Bus, Device, 0, Registers[Index]), 4);
  }

  Save (PCI_ADDRESS (Bus, Device, 0, 0x1C), 2);
  Save (PCI_ADDRESS (Bus, Device, 0, 0x3C), 2);
  Save (PCI_ADDRESS (Bus, Device, 0, 0x3E), 2);
  Save (PCI_ADDRESS (Bus, Device, 0, AndRegister), 2);
}

STATIC
VOID
SaveFunction (
  IN UINT8  Bus,
  IN UINT8  Device
  )
{
  for (UINT16 Register = 0x10; Register <= 0x24; Register += 4) {
    Save (PCI_ADDRESS (Bus, Device, 0, Register), 4);
  }

  Save (PCI_ADDRESS (Bus, Device, 0, 0x30), 4);
  Save (PCI_ADDRESS (Bus, Device, 0, 0x3C), 2);
}

STATIC
BOOLEAN
IsBridge (
  IN UINT8  Bus,
  IN UINT8  Device
  )
{
  return (BOOLEAN)((PciSegmentRead32 (PCI_ADDRESS (Bus, Device, 0, 0)) != MAX_UINT32) &&
                   ((PciSegmentRead8 (PCI_ADDRESS (Bus, Device, 0, 0x0E)) & 0x7F) == PCI_HEADER_TYPE_BRIDGE));
}

VOID
HarnessSavePciResources (
  IN UINT8  RootBus
  )
{
  UINT8  Secondary;
  UINT8  Video;

  mSavedCount = 0;
  if (!IsBridge (RootBus, 6)) {
    // No bridge to open: the path ends on the host bridge (see the topology), whose
    // command register is the only one the back end writes.
    Save (PCI_ADDRESS (0, 0, 0, 0x04), 2);
    HarnessLog ("pci: kept the command register of 00:00.0");
    return;
  }

  Secondary = PciSegmentRead8 (PCI_ADDRESS (RootBus, 6, 0, 0x19));
  SaveBridge (RootBus, 6, 0x50);
  if (IsBridge (Secondary, 0)) {
    Video = PciSegmentRead8 (PCI_ADDRESS (Secondary, 0, 0, 0x19));
    SaveBridge (Secondary, 0, 0x90);
    if (PciSegmentRead32 (PCI_ADDRESS (Video, 0, 0, 0)) != MAX_UINT32) {
      SaveFunction (Video, 0);
      Save (PCI_ADDRESS (Video, 0, 0, 0x04), 2);
    }

    Save (PCI_ADDRESS (Secondary, 0, 0, 0x04), 2);
  }

  Save (PCI_ADDRESS (RootBus, 6, 0, 0x04), 2);
  HarnessLog ("pci: kept %d registers of the video path", mSavedCount);
}

VOID
HarnessRestorePciResources (
  VOID
  )
{
  // In the order they were saved: the root port's bus numbers come first, so that
  // the bridge and the function behind it can be reached; command registers last.
  for (UINTN Index = 0; Index < mSavedCount; Index++) {
    if (mSaved[Index].Width == 2) {
      PciSegmentWrite16 (mSaved[Index].Address, (UINT16)mSaved[Index].Value);
    } else {
      PciSegmentWrite32 (mSaved[Index].Address, mSaved[Index].Value);
    }
  }

  HarnessLog ("pci: put back %d registers", mSavedCount);
}

VOID
HarnessLogVideoPath (
  IN CONST CHAR8  *When,
  IN UINT8        RootBus
  )
{
  UINT8  Secondary;
  UINT8  Video;

  if (!IsBridge (RootBus, 6)) {
    HarnessLog (
      "pci %a: 00:00.0 id %08x command %04x",
      When,
      PciSegmentRead32 (PCI_ADDRESS (0, 0, 0, 0)),
      PciSegmentRead16 (PCI_ADDRESS (0, 0, 0, 0x04))
      );
    return;
  }

  Secondary = PciSegmentRead8 (PCI_ADDRESS (RootBus, 6, 0, 0x19));
  Video     = PciSegmentRead8 (PCI_ADDRESS (Secondary, 0, 0, 0x19));
  HarnessLog (
    "pci %a: root port %02x:06.0 buses %08x window %08x control %04x command %04x [50] %04x",
    When,
    RootBus,
    PciSegmentRead32 (PCI_ADDRESS (RootBus, 6, 0, 0x18)),
    PciSegmentRead32 (PCI_ADDRESS (RootBus, 6, 0, 0x20)),
    PciSegmentRead16 (PCI_ADDRESS (RootBus, 6, 0, 0x3E)),
    PciSegmentRead16 (PCI_ADDRESS (RootBus, 6, 0, 0x04)),
    PciSegmentRead16 (PCI_ADDRESS (RootBus, 6, 0, 0x50))
    );
  HarnessLog (
    "pci %a: bridge %02x:00.0 id %08x buses %08x window %08x control %04x command %04x [90] %04x",
    When,
    Secondary,
    PciSegmentRead32 (PCI_ADDRESS (Secondary, 0, 0, 0)),
    PciSegmentRead32 (PCI_ADDRESS (Secondary, 0, 0, 0x18)),
    PciSegmentRead32 (PCI_ADDRESS (Secondary, 0, 0, 0x20)),
    PciSegmentRead16 (PCI_ADDRESS (Secondary, 0, 0, 0x3E)),
    PciSegmentRead16 (PCI_ADDRESS (Secondary, 0, 0, 0x04)),
    PciSegmentRead16 (PCI_ADDRESS (Secondary, 0, 0, 0x90))
    );
  HarnessLog (
    "pci %a: video %02x:00.0 id %08x bar0 %08x bar2 %08x command %04x",
    When,
    Video,
    PciSegmentRead32 (PCI_ADDRESS (Video, 0, 0, 0)),
    PciSegmentRead32 (PCI_ADDRESS (Video, 0, 0, 0x10)),
    PciSegmentRead32 (PCI_ADDRESS (Video, 0, 0, 0x18)),
    PciSegmentRead16 (PCI_ADDRESS (Video, 0, 0, 0x04))
    );
}
