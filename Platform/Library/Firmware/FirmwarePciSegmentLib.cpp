/** @file
  PciSegmentLib for the firmware image: configuration mechanism #1 through the
  address port 0xCF8 and the data window 0xCFC-0xCFF.

  That mechanism reaches only segment 0 and the first 256 bytes of each function.
  A register at 0x100 or above, a nonzero segment, or an access that would straddle
  the 32-bit data window cannot be made through it: such reads return all ones, as
  an access nothing decodes does on a real bus, and such writes are dropped.
  ECAM (memory-mapped configuration) would lift the first two limits; the driver
  needs neither today.
**/
#include <Library/PciSegmentLib.h>
#include <Library/IoLib.h>

#define PCI_CONFIG_ADDRESS_PORT 0xCF8
#define PCI_CONFIG_DATA_PORT    0xCFC
#define PCI_CONFIG_ENABLE       0x80000000u
#define EFLAGS_INTERRUPT_ENABLE 0x00000200u

//
// The address-port write and the data access form one transaction; an interrupt
// between them could run a handler that moves the address port elsewhere.
//
STATIC
UINT64
PciSaveAndDisableInterrupts (
  VOID)
{
  UINT64 Flags;

  __asm__ __volatile__("pushfq\n\tpopq %0\n\tcli"
                       : "=r"(Flags)
                       :
                       : "memory");
  return Flags;
}

STATIC
VOID
PciRestoreInterrupts (
  IN UINT64 Flags)
{
  if ((Flags & EFLAGS_INTERRUPT_ENABLE) != 0) {
    __asm__ __volatile__("sti"
                         :
                         :
                         : "memory");
  }
}

/**
  Selects the register for a following data-port access.

  @param[in] Address  Segment address (PCI_SEGMENT_LIB_ADDRESS form).
  @param[in] Width    Access width in bytes: 1, 2 or 4.

  @retval TRUE   The address port is set; the data is at PCI_CONFIG_DATA_PORT + (Register & 3).
  @retval FALSE  Mechanism #1 cannot reach this register with this width.
**/
STATIC
BOOLEAN
PciSelectRegister (
  IN UINT64 Address,
  IN UINTN  Width)
{
  UINT32 Segment;
  UINT32 Bus;
  UINT32 Device;
  UINT32 Function;
  UINT32 Register;

  Segment  = (UINT32)(Address >> 32);
  Bus      = (UINT32)(Address >> 20) & 0xFF;
  Device   = (UINT32)(Address >> 15) & 0x1F;
  Function = (UINT32)(Address >> 12) & 0x07;
  Register = (UINT32)Address & 0xFFF;

  if ((Segment != 0) || (Register >= 0x100) || ((Register & (Width - 1)) != 0)) {
    return FALSE;
  }

  IoWrite32 (
    PCI_CONFIG_ADDRESS_PORT,
    PCI_CONFIG_ENABLE | (Bus << 16) | (Device << 11) | (Function << 8) | (Register & 0xFC));
  return TRUE;
}

STATIC
UINTN
PciDataPort (
  IN UINT64 Address)
{
  return PCI_CONFIG_DATA_PORT + (UINTN)(Address & 3);
}

/// One configuration read of Width bytes; all ones where mechanism #1 cannot reach.
STATIC
UINT32
PciConfigRead (
  IN UINT64 Address,
  IN UINTN  Width)
{
  UINT64 Flags;
  UINT32 Value;
  UINTN  Port;

  Value = MAX_UINT32;
  Flags = PciSaveAndDisableInterrupts ();
  if (PciSelectRegister (Address, Width)) {
    Port = PciDataPort (Address);
    switch (Width) {
      case 1:
        Value = IoRead8 (Port);
        break;
      case 2:
        Value = IoRead16 (Port);
        break;
      default:
        Value = IoRead32 (Port);
        break;
    }
  }

  PciRestoreInterrupts (Flags);
  return Value;
}

/// One configuration write of Width bytes; dropped where mechanism #1 cannot reach.
STATIC
VOID
PciConfigWrite (
  IN UINT64 Address,
  IN UINTN  Width,
  IN UINT32 Value)
{
  UINT64 Flags;
  UINTN  Port;

  Flags = PciSaveAndDisableInterrupts ();
  if (PciSelectRegister (Address, Width)) {
    Port = PciDataPort (Address);
    switch (Width) {
      case 1:
        IoWrite8 (Port, (UINT8)Value);
        break;
      case 2:
        IoWrite16 (Port, (UINT16)Value);
        break;
      default:
        IoWrite32 (Port, Value);
        break;
    }
  }

  PciRestoreInterrupts (Flags);
}

UINT8 EFIAPI
PciSegmentRead8 (IN UINT64 Address)
{
  return (UINT8)PciConfigRead (Address, 1);
}
UINT16 EFIAPI
PciSegmentRead16 (IN UINT64 Address)
{
  return (UINT16)PciConfigRead (Address, 2);
}
UINT32 EFIAPI
PciSegmentRead32 (IN UINT64 Address)
{
  return PciConfigRead (Address, 4);
}

UINT8
EFIAPI
PciSegmentWrite8 (
  IN UINT64 Address,
  IN UINT8  Value)
{
  PciConfigWrite (Address, 1, Value);
  return Value;
}

UINT16
EFIAPI
PciSegmentWrite16 (
  IN UINT64 Address,
  IN UINT16 Value)
{
  PciConfigWrite (Address, 2, Value);
  return Value;
}

UINT32
EFIAPI
PciSegmentWrite32 (
  IN UINT64 Address,
  IN UINT32 Value)
{
  PciConfigWrite (Address, 4, Value);
  return Value;
}
