/** @file
  IoLib: port I/O and memory-mapped I/O.
**/
#pragma once
#include <Uefi/UefiBaseType.h>

UINT8 EFIAPI  IoRead8 (IN UINTN Port);
UINT16 EFIAPI IoRead16 (IN UINTN Port);
UINT32 EFIAPI IoRead32 (IN UINTN Port);
UINT8 EFIAPI  IoWrite8 (IN UINTN Port, IN UINT8 Value);
UINT16 EFIAPI IoWrite16 (IN UINTN Port, IN UINT16 Value);
UINT32 EFIAPI IoWrite32 (IN UINTN Port, IN UINT32 Value);
/// Count bytes of Buffer to one port in order, as one string output.
VOID EFIAPI   IoWriteFifo8 (IN UINTN Port, IN UINTN Count, IN VOID *Buffer);
UINT8 EFIAPI  MmioRead8 (IN UINTN Address);
UINT16 EFIAPI MmioRead16 (IN UINTN Address);
UINT32 EFIAPI MmioRead32 (IN UINTN Address);
UINT8 EFIAPI  MmioWrite8 (IN UINTN Address, IN UINT8 Value);
UINT16 EFIAPI MmioWrite16 (IN UINTN Address, IN UINT16 Value);
UINT32 EFIAPI MmioWrite32 (IN UINTN Address, IN UINT32 Value);
/// Length bytes of Buffer stored as 32-bit writes from StartAddress up, in order; returns Buffer.
UINT32 *EFIAPI MmioWriteBuffer32 (IN UINTN StartAddress, IN UINTN Length, IN CONST UINT32 *Buffer);
