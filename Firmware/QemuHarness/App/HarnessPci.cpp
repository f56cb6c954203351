/** @file
  The video path's PCI resources, and a watch on every other function. The driver's path
  opening programs the root port, the bridge and the video function itself and its
  closing takes bus numbers, windows and BARs away again, as it must before enumeration
  on the real server. On OVMF, enumeration has already run; the harness, in the role of
  that later enumeration, keeps what OVMF assigned to the path's functions before the
  driver runs and puts it back before OVMF's GOP is used again.

  The path is the one the driver opens from the host data's BusBase: the root port at
  BusBase:06.0, the bridge at (BusBase + 1):00.0, the video function at (BusBase + 2):00.0,
  and the decode-control register at 255:0C.6. Every other function must come out of the
  driver's phase with its configuration space as OVMF left it: the harness keeps a copy
  of each one's first 256 bytes and compares when the phase ends, so a write of the path
  opening that lands on a device it was not meant for is seen, not repaired.
**/
#include <Uefi.h>
#include <Library/BaseLib.h>
#include <Library/PciSegmentLib.h>
#include "QemuHarness.h"

#define PCI_ADDRESS(Bus, Device, Function, Register) \
  (((UINT64)(Bus) << 20) | ((UINT64)(Device) << 15) | ((UINT64)(Function) << 12) | (Register))

#define PCI_HEADER_TYPE_BRIDGE    1
#define PCI_HEADER_MULTI_FUNCTION 0x80
#define PCI_CONFIG_DWORDS         64

#define DECODE_CONTROL_BUS      255
#define DECODE_CONTROL_DEVICE   12
#define DECODE_CONTROL_FUNCTION 6

//
// The path.
//
typedef struct {
  CONST CHAR8 *Name;
  UINT8        Bus;
  UINT8        Device;
  UINT8        Function;
  UINT16       AndRegister;  ///< the register the opening changes by AND, or 0
} PATH_MEMBER;

// clang-format off
STATIC PATH_MEMBER  mPath[] = {
  { "root port",      0,                 6,                     0,                       0x50 },
  { "bridge",         0,                 0,                     0,                       0x90 },
  { "video function", 0,                 0,                     0,                       0    },
  { "decode control", DECODE_CONTROL_BUS, DECODE_CONTROL_DEVICE, DECODE_CONTROL_FUNCTION, 0    },
};
// clang-format on

#define PATH_VIDEO_FUNCTION HARNESS_PATH_VIDEO_FUNCTION

VOID
HarnessSetVideoPath (
  IN UINT8 BusBase)
{
  mPath[0].Bus = BusBase;
  mPath[1].Bus = (UINT8)(BusBase + 1);
  mPath[2].Bus = (UINT8)(BusBase + 2);
}

STATIC
UINT64
MemberAddress (
  IN CONST PATH_MEMBER *Member,
  IN UINT16             Register)
{
  return PCI_ADDRESS (Member->Bus, Member->Device, Member->Function, Register);
}

STATIC
BOOLEAN
IsPresent (
  IN UINT8 Bus,
  IN UINT8 Device,
  IN UINT8 Function)
{
  return (BOOLEAN)(PciSegmentRead32 (PCI_ADDRESS (Bus, Device, Function, 0)) != MAX_UINT32);
}

STATIC
BOOLEAN
IsBridge (
  IN CONST PATH_MEMBER *Member)
{
  return (BOOLEAN)(IsPresent (Member->Bus, Member->Device, Member->Function) &&
                   ((PciSegmentRead8 (MemberAddress (Member, 0x0E)) & 0x7F) == PCI_HEADER_TYPE_BRIDGE));
}

STATIC
BOOLEAN
IsOnThePath (
  IN UINT8 Bus,
  IN UINT8 Device,
  IN UINT8 Function)
{
  for (UINTN Index = 0; Index < ARRAY_SIZE (mPath); Index++) {
    if ((mPath[Index].Bus == Bus) && (mPath[Index].Device == Device) && (mPath[Index].Function == Function)) {
      return TRUE;
    }
  }

  return FALSE;
}

BOOLEAN
HarnessVideoPathMemberPresent (
  IN UINTN Member)
{
  return IsPresent (mPath[Member].Bus, mPath[Member].Device, mPath[Member].Function);
}

//
// Saving and restoring what enumeration assigned to the path's functions.
//
typedef struct {
  UINT64 Address;
  UINT8  Width;  ///< 2 or 4 bytes
  UINT32 Value;
} SAVED_REGISTER;

#define SAVED_REGISTERS_MAX 64

STATIC SAVED_REGISTER mSaved[SAVED_REGISTERS_MAX];
STATIC UINTN          mSavedCount;

STATIC
VOID
Save (
  IN UINT64 Address,
  IN UINT8  Width)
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
// a function, and the register the opening changes by AND. Command registers are saved
// last, so that they are written back last, when every window and BAR is in place again.
//
STATIC
VOID
SaveMember (
  IN CONST PATH_MEMBER *Member)
{
  STATIC CONST UINT8 BridgeRegisters[] = { 0x18, 0x20, 0x24, 0x28, 0x2C, 0x30 };

  if (IsBridge (Member)) {
    for (UINTN Index = 0; Index < ARRAY_SIZE (BridgeRegisters); Index++) {
      Save (MemberAddress (Member, BridgeRegisters[Index]), 4);
    }

    Save (MemberAddress (Member, 0x1C), 2);
    Save (MemberAddress (Member, 0x3C), 2);
    Save (MemberAddress (Member, 0x3E), 2);
  } else {
    for (UINT16 Register = 0x10; Register <= 0x24; Register += 4) {
      Save (MemberAddress (Member, Register), 4);
    }

    Save (MemberAddress (Member, 0x30), 4);
    Save (MemberAddress (Member, 0x3C), 2);
  }

  if (Member->AndRegister != 0) {
    Save (MemberAddress (Member, Member->AndRegister), 2);
  }
}

VOID
HarnessSavePciResources (
  VOID)
{
  UINTN Index;

  // In path order, so that the root port's bus numbers come back first and the bridge
  // and the function behind it can be reached; the command registers after everything.
  mSavedCount = 0;
  for (Index = 0; Index <= PATH_VIDEO_FUNCTION; Index++) {
    if (HarnessVideoPathMemberPresent (Index)) {
      SaveMember (&mPath[Index]);
    }
  }

  for (Index = PATH_VIDEO_FUNCTION + 1; Index-- > 0;) {
    if (HarnessVideoPathMemberPresent (Index)) {
      Save (MemberAddress (&mPath[Index], 0x04), 2);
    }
  }

  HarnessLog ("pci: kept %d registers of the video path", mSavedCount);
}

VOID
HarnessRestorePciResources (
  VOID)
{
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
  IN CONST CHAR8 *When)
{
  for (UINTN Index = 0; Index < ARRAY_SIZE (mPath); Index++) {
    CONST PATH_MEMBER *Member;

    Member = &mPath[Index];
    if (!HarnessVideoPathMemberPresent (Index)) {
      HarnessLog ("pci %a: %a %02x:%02x.%x absent", When, Member->Name, Member->Bus, Member->Device, Member->Function);
    } else if (IsBridge (Member)) {
      HarnessLog (
        "pci %a: %a %02x:%02x.%x id %08x buses %08x window %08x control %04x command %04x",
        When,
        Member->Name,
        Member->Bus,
        Member->Device,
        Member->Function,
        PciSegmentRead32 (MemberAddress (Member, 0x00)),
        PciSegmentRead32 (MemberAddress (Member, 0x18)),
        PciSegmentRead32 (MemberAddress (Member, 0x20)),
        PciSegmentRead16 (MemberAddress (Member, 0x3E)),
        PciSegmentRead16 (MemberAddress (Member, 0x04)));
    } else {
      HarnessLog (
        "pci %a: %a %02x:%02x.%x id %08x bar0 %08x bar2 %08x command %04x",
        When,
        Member->Name,
        Member->Bus,
        Member->Device,
        Member->Function,
        PciSegmentRead32 (MemberAddress (Member, 0x00)),
        PciSegmentRead32 (MemberAddress (Member, 0x10)),
        PciSegmentRead32 (MemberAddress (Member, 0x18)),
        PciSegmentRead16 (MemberAddress (Member, 0x04)));
    }
  }
}

/**
  QEMU's PCI-to-PCI bridges forward the VGA ranges under VGA Enable, and the legacy I/O
  ports only through their I/O window; the DISPI ports 0x1CE and 0x1CF are no VGA range.
  The banked platform's chipset carries them to the adapter as its own ports: here the
  path's bridge is given the I/O window 0x0000-0x0FFF, which in QEMU forwards no more than
  the ports the functions behind it claim (the VGA's). The driver's opening leaves that
  register of the bridge alone and turns its I/O decoding on; the harness's restore puts
  OVMF's window back.
**/
VOID
HarnessForwardDispiPorts (
  VOID)
{
  CONST PATH_MEMBER *Bridge;

  Bridge = &mPath[HARNESS_PATH_BRIDGE];
  PciSegmentWrite16 (MemberAddress (Bridge, 0x1C), 0x0000);
  HarnessLog (
    "pci: bridge %02x:%02x.%x forwards I/O 0x0000-0x0FFF for the DISPI ports (window register %04x)",
    Bridge->Bus,
    Bridge->Device,
    Bridge->Function,
    PciSegmentRead16 (MemberAddress (Bridge, 0x1C)));
}

//
// The watch on every function off the path.
//
typedef struct {
  UINT8  Bus;
  UINT8  Device;
  UINT8  Function;
  UINT32 Config[PCI_CONFIG_DWORDS];
} FUNCTION_COPY;

#define FUNCTION_COPIES_MAX 48

STATIC FUNCTION_COPY mCopies[FUNCTION_COPIES_MAX];
STATIC UINTN         mCopyCount;
STATIC BOOLEAN       mCopyOverflow;

STATIC
VOID
CopyFunction (
  IN UINT8 Bus,
  IN UINT8 Device,
  IN UINT8 Function)
{
  if (mCopyCount == FUNCTION_COPIES_MAX) {
    mCopyOverflow = TRUE;
    return;
  }

  mCopies[mCopyCount].Bus      = Bus;
  mCopies[mCopyCount].Device   = Device;
  mCopies[mCopyCount].Function = Function;
  for (UINT16 Dword = 0; Dword < PCI_CONFIG_DWORDS; Dword++) {
    mCopies[mCopyCount].Config[Dword] = PciSegmentRead32 (PCI_ADDRESS (Bus, Device, Function, Dword * 4));
  }

  mCopyCount++;
}

VOID
HarnessCopyFunctionsOffThePath (
  VOID)
{
  mCopyCount    = 0;
  mCopyOverflow = FALSE;
  for (UINTN Bus = 0; Bus <= MAX_UINT8; Bus++) {
    for (UINT8 Device = 0; Device < 32; Device++) {
      if (!IsPresent ((UINT8)Bus, Device, 0)) {
        continue;
      }

      UINT8 Functions;

      Functions = ((PciSegmentRead8 (PCI_ADDRESS (Bus, Device, 0, 0x0E)) & PCI_HEADER_MULTI_FUNCTION) != 0) ? 8 : 1;
      for (UINT8 Function = 0; Function < Functions; Function++) {
        if (IsPresent ((UINT8)Bus, Device, Function) && !IsOnThePath ((UINT8)Bus, Device, Function)) {
          CopyFunction ((UINT8)Bus, Device, Function);
        }
      }
    }
  }

  HarnessLog ("pci: kept a copy of %d functions off the video path%a", mCopyCount, mCopyOverflow ? " (more not kept)" : "");
}

BOOLEAN
HarnessCheckFunctionsOffThePath (
  IN CONST CHAR8 *When)
{
  UINTN  Changed;
  UINT32 Now;

  Changed = 0;
  for (UINTN Index = 0; Index < mCopyCount; Index++) {
    CONST FUNCTION_COPY *Copy;

    Copy = &mCopies[Index];
    for (UINT16 Dword = 0; Dword < PCI_CONFIG_DWORDS; Dword++) {
      Now = PciSegmentRead32 (PCI_ADDRESS (Copy->Bus, Copy->Device, Copy->Function, Dword * 4));
      if (Now != Copy->Config[Dword]) {
        HarnessLog (
          "pci %a: %02x:%02x.%x off the video path CHANGED at 0x%02x: %08x -> %08x",
          When,
          Copy->Bus,
          Copy->Device,
          Copy->Function,
          Dword * 4,
          Copy->Config[Dword],
          Now);
        Changed++;
      }
    }
  }

  if (Changed == 0) {
    HarnessLog ("pci %a: the %d functions off the video path are as OVMF left them", When, mCopyCount);
  }

  return (BOOLEAN)(Changed == 0);
}
