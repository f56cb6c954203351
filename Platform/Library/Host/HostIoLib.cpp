/** @file
  IoLib of the host image: every port and MMIO access goes to the emulated machine.
  With no machine attached nothing decodes the access, as on an empty bus: reads
  give all ones and writes are dropped.
**/
#include <Base.h>
#include <Uefi/UefiBaseType.h>
#include <Library/IoLib.h>
#include "HostMachine.h"

// Turns the same port and memory access functions into callbacks on gHostMachine. The sized
// functions go through four helpers, which pass the machine's Context, the address and a width in
// bytes. The machine pointer and the callback are tested on every access, so a machine may leave
// out callbacks it doesn't support. Ports are cut to 16 bits, while memory addresses pass through
// whole. The two bulk writes prefer a bulk callback and otherwise fall back to single writes.
STATIC
UINT64
HostIoRead (
  IN UINTN Port,
  IN UINT8 Width)
{
  if ((gHostMachine == NULL) || (gHostMachine->IoRead == NULL)) {
    // The callers narrow this to their width, so an 8-bit read gives 0xFF and a 16-bit read
    // 0xFFFF.
    return MAX_UINT64;
  }

  return gHostMachine->IoRead (gHostMachine->Context, (UINT16)Port, Width);
}

STATIC
VOID
HostIoWrite (
  IN UINTN  Port,
  IN UINT8  Width,
  IN UINT64 Value)
{
  if ((gHostMachine != NULL) && (gHostMachine->IoWrite != NULL)) {
    gHostMachine->IoWrite (gHostMachine->Context, (UINT16)Port, Width, Value);
  }
}

STATIC
UINT64
HostMmioRead (
  IN UINTN Address,
  IN UINT8 Width)
{
  // The machine pointer has to be tested first, since the callback is read through it.
  if ((gHostMachine == NULL) || (gHostMachine->MmioRead == NULL)) {
    return MAX_UINT64;
  }

  return gHostMachine->MmioRead (gHostMachine->Context, Address, Width);
}

STATIC
VOID
HostMmioWrite (
  IN UINTN  Address,
  IN UINT8  Width,
  IN UINT64 Value)
{
  if ((gHostMachine != NULL) && (gHostMachine->MmioWrite != NULL)) {
    gHostMachine->MmioWrite (gHostMachine->Context, Address, Width, Value);
  }
}

UINT8 EFIAPI
IoRead8 (IN UINTN Port)
{
  return (UINT8)HostIoRead (Port, 1);
}
UINT16 EFIAPI
IoRead16 (IN UINTN Port)
{
  return (UINT16)HostIoRead (Port, 2);
}
UINT32 EFIAPI
IoRead32 (IN UINTN Port)
{
  return (UINT32)HostIoRead (Port, 4);
}

UINT8
EFIAPI
IoWrite8 (
  IN UINTN Port,
  IN UINT8 Value)
{
  HostIoWrite (Port, 1, Value);
  return Value;
}

UINT16
EFIAPI
IoWrite16 (
  IN UINTN  Port,
  IN UINT16 Value)
{
  HostIoWrite (Port, 2, Value);
  return Value;
}

UINT32
EFIAPI
IoWrite32 (
  IN UINTN  Port,
  IN UINT32 Value)
{
  HostIoWrite (Port, 4, Value);
  return Value;
}

VOID EFIAPI
IoWriteFifo8 (
  IN UINTN Port,
  IN UINTN Count,
  IN VOID *Buffer)
{
  if ((gHostMachine != NULL) && (gHostMachine->IoWriteFifo != NULL)) {
    // The 1 is the element width and Count the number of elements; the machine gets the whole
    // buffer in one call.
    gHostMachine->IoWriteFifo (gHostMachine->Context, (UINT16)Port, 1, Count, Buffer);
    return;
  }

  for (UINTN Index = 0; Index < Count; Index++) {
    // The port stays the same for every byte, as a FIFO expects. With no machine attached the
    // helper drops each one.
    HostIoWrite (Port, 1, ((UINT8 *)Buffer)[Index]);
  }
}

UINT8 EFIAPI
MmioRead8 (IN UINTN Address)
{
  return (UINT8)HostMmioRead (Address, 1);
}
UINT16 EFIAPI
MmioRead16 (IN UINTN Address)
{
  return (UINT16)HostMmioRead (Address, 2);
}
UINT32 EFIAPI
MmioRead32 (IN UINTN Address)
{
  return (UINT32)HostMmioRead (Address, 4);
}

UINT8
EFIAPI
MmioWrite8 (
  IN UINTN Address,
  IN UINT8 Value)
{
  HostMmioWrite (Address, 1, Value);
  return Value;
}

UINT16
EFIAPI
MmioWrite16 (
  IN UINTN  Address,
  IN UINT16 Value)
{
  HostMmioWrite (Address, 2, Value);
  return Value;
}

UINT32
EFIAPI
MmioWrite32 (
  IN UINTN  Address,
  IN UINT32 Value)
{
  HostMmioWrite (Address, 4, Value);
  return Value;
}

UINT32 *EFIAPI
MmioWriteBuffer32 (
  IN UINTN         StartAddress,
  IN UINTN         Length,
  IN CONST UINT32 *Buffer)
{
  UINTN Count;

  // Bytes become whole words, so a Length of 10 gives 2 and the last 2 bytes are not written.
  Count = Length / sizeof (UINT32);
  if ((gHostMachine != NULL) && (gHostMachine->MmioWriteBuffer != NULL)) {
    // Count is in words here, not bytes, to match the width of 4.
    gHostMachine->MmioWriteBuffer (gHostMachine->Context, StartAddress, 4, Count, Buffer);
    return (UINT32 *)Buffer;
  }

  for (UINTN Index = 0; Index < Count; Index++) {
    // Unlike the port loop, the address moves on by 4 for each word: index 2 goes to StartAddress
    // + 8.
    HostMmioWrite (StartAddress + Index * sizeof (UINT32), 4, Buffer[Index]);
  }

  return (UINT32 *)Buffer;
}
