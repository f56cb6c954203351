/** @file
  UefiDriverEntryPoint: the image entry that runs the library constructors, the
  driver's entry and, when the entry fails, the library destructors.
  The module provides the three lists (its AutoGen) and its entry.
**/
#pragma once
#include <Uefi.h>

extern "C" EFI_STATUS EFIAPI _ModuleEntryPoint (IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
extern CONST UINT32          _gUefiDriverRevision;
extern CONST UINT8           _gDriverUnloadImageCount;
extern CONST CHAR8          *gEfiCallerBaseName;

VOID EFIAPI       ProcessLibraryConstructorList (IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
VOID EFIAPI       ProcessLibraryDestructorList (IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
EFI_STATUS EFIAPI ProcessModuleEntryPointList (IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
