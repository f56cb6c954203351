/** @file
  The host image's window onto the emulated machine.

  Only the lowest back ends of the host build (IoLib, PciSegmentLib) use it: every port,
  MMIO and configuration access of the driver goes through these operations, so the
  emulator routes it as the real bus would. The emulator hands the table over through
  HostMachineAttach, exported by the host image, before it calls the entry point.
**/
#pragma once
#include <Base.h>

typedef struct {
  VOID *Context;
  UINT64 (EFIAPI *IoRead)
  (VOID *Context, UINT16 Port, UINT8 Width);
  VOID (EFIAPI *IoWrite)
  (VOID *Context, UINT16 Port, UINT8 Width, UINT64 Value);
  UINT64 (EFIAPI *MmioRead)
  (VOID *Context, UINT64 Address, UINT8 Width);
  VOID (EFIAPI *MmioWrite)
  (VOID *Context, UINT64 Address, UINT8 Width, UINT64 Value);
  UINT64 (EFIAPI *PciRead)
  (VOID *Context, UINT64 Address, UINT8 Width);
  VOID (EFIAPI *PciWrite)
  (VOID *Context, UINT64 Address, UINT8 Width, UINT64 Value);
  // A string output (rep outs): Count accesses of Width bytes to one port, taken from
  // Buffer in order. NULL: IoLib makes the accesses one by one through IoWrite.
  VOID (EFIAPI *IoWriteFifo)
  (VOID *Context, UINT16 Port, UINT8 Width, UINTN Count, CONST VOID *Buffer);
  // Count stores of Width bytes from Address up, taken from Buffer in order. NULL: IoLib
  // makes the stores one by one through MmioWrite.
  VOID (EFIAPI *MmioWriteBuffer)
  (VOID *Context, UINT64 Address, UINT8 Width, UINTN Count, CONST VOID *Buffer);
} HOST_MACHINE_INTERFACE;

/// Width is in bytes: 1, 2, 4 or 8. PCI addresses are in PCI_SEGMENT_LIB_ADDRESS form.
extern "C" VOID EFIAPI               HostMachineAttach (IN CONST HOST_MACHINE_INTERFACE *Machine);
extern CONST HOST_MACHINE_INTERFACE *gHostMachine;
