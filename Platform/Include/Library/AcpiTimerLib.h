/** @file
  The ACPI timer library: its constructor only (the module's AutoGen lists it).
**/
#pragma once
#include <Uefi.h>

EFI_STATUS EFIAPI AcpiTimerLibConstructor (IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
