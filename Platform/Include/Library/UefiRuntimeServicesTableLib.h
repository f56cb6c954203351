/*
 * Declares the module-wide runtime services pointer and the constructor that is given the system
 * table.
 */
#pragma once
#include <Uefi.h>
extern EFI_RUNTIME_SERVICES *gRT;
EFI_STATUS EFIAPI            UefiRuntimeServicesTableLibConstructor (IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
