/** @file
  SerialPortLib: the debug UART (a 16550 at I/O 0x3F8, reached through IoLib).
**/
#pragma once
#include <Uefi/UefiBaseType.h>

RETURN_STATUS EFIAPI SerialPortInitialize (VOID);
UINTN EFIAPI         SerialPortWrite (IN UINT8 *Buffer, IN UINTN NumberOfBytes);
