/** @file
  The silicon kit's system-information library: its constructor only (the module's AutoGen lists it).
**/
#pragma once
#include <Uefi.h>

EFI_STATUS EFIAPI SystemInfoLibConstructor (IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
