/** @file
  PciSegmentLib of the host image: configuration accesses go to the emulated machine
  with the whole PCI_SEGMENT_LIB_ADDRESS value, so the machine decodes segment, bus,
  device, function and register itself. AND and OR are a read and a write of the
  same width. With no machine attached reads give all ones and writes are dropped.
**/
#include <Base.h>
#include <Uefi/UefiBaseType.h>
#include <Library/PciSegmentLib.h>
#include "HostMachine.h"

STATIC
UINT64
HostPciRead (
  IN UINT64 Address,
  IN UINT8  Width)
{
  if ((gHostMachine == NULL) || (gHostMachine->PciRead == NULL)) {
    return MAX_UINT64;
  }

  return gHostMachine->PciRead (gHostMachine->Context, Address, Width);
}

STATIC
VOID
HostPciWrite (
  IN UINT64 Address,
  IN UINT8  Width,
  IN UINT64 Value)
{
  if ((gHostMachine != NULL) && (gHostMachine->PciWrite != NULL)) {
    gHostMachine->PciWrite (gHostMachine->Context, Address, Width, Value);
  }
}

UINT8 EFIAPI
PciSegmentRead8 (IN UINT64 Address)
{
  return (UINT8)HostPciRead (Address, 1);
}
UINT16 EFIAPI
PciSegmentRead16 (IN UINT64 Address)
{
  return (UINT16)HostPciRead (Address, 2);
}
UINT32 EFIAPI
PciSegmentRead32 (IN UINT64 Address)
{
  return (UINT32)HostPciRead (Address, 4);
}

UINT8
EFIAPI
PciSegmentWrite8 (
  IN UINT64 Address,
  IN UINT8  Value)
{
  HostPciWrite (Address, 1, Value);
  return Value;
}

UINT16
EFIAPI
PciSegmentWrite16 (
  IN UINT64 Address,
  IN UINT16 Value)
{
  HostPciWrite (Address, 2, Value);
  return Value;
}

UINT32
EFIAPI
PciSegmentWrite32 (
  IN UINT64 Address,
  IN UINT32 Value)
{
  HostPciWrite (Address, 4, Value);
  return Value;
}
