/*
 * Declares the image handle, system table and boot services pointers shared across a module, with
 * the library constructor that receives the first two.
 */
#pragma once
#include <Uefi.h>
extern EFI_HANDLE         gImageHandle;
extern EFI_SYSTEM_TABLE  *gST;
extern EFI_BOOT_SERVICES *gBS;
EFI_STATUS EFIAPI         UefiBootServicesTableLibConstructor (IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
