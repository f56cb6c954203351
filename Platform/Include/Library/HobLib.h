/** @file
  HobLib for DXE: the HOB list from the configuration table.
**/
#pragma once
#include <Uefi/UefiBaseType.h>
#include <Pi/PiHob.h>

VOID *EFIAPI GetHobList (VOID);
VOID *EFIAPI GetNextGuidHob (IN CONST EFI_GUID *Guid, IN CONST VOID *HobStart);
VOID *EFIAPI GetFirstGuidHob (IN CONST EFI_GUID *Guid);
/// HOBs cannot be created once DXE runs: always NULL.
VOID *EFIAPI      BuildGuidHob (IN CONST EFI_GUID *Guid, IN UINTN DataLength);
EFI_STATUS EFIAPI HobLibConstructor (IN VOID *ImageHandle, IN VOID *SystemTable);
