// What the module's AutoGen gives the image, for the statically linked test binary:
// the module name that assertions print, and empty library and entry lists.
#include <Uefi.h>
#include <Library/UefiDriverEntryPoint.h>

#include "TestSupport.h"

CONST UINT32  _gUefiDriverRevision     = 0;
CONST UINT8   _gDriverUnloadImageCount = 0;
CONST CHAR8   *gEfiCallerBaseName      = "PlatformLibTests";

ENTRY_POINT_RECORD  gEntryPointRecord;

VOID EFIAPI ProcessLibraryConstructorList (IN EFI_HANDLE, IN EFI_SYSTEM_TABLE *)
{
  gEntryPointRecord.Calls += "C";
}

VOID EFIAPI ProcessLibraryDestructorList (IN EFI_HANDLE, IN EFI_SYSTEM_TABLE *)
{
  gEntryPointRecord.Calls += "D";
}

EFI_STATUS EFIAPI ProcessModuleEntryPointList (IN EFI_HANDLE, IN EFI_SYSTEM_TABLE *)
{
  gEntryPointRecord.Calls += "E";
  return gEntryPointRecord.EntryStatus;
}
