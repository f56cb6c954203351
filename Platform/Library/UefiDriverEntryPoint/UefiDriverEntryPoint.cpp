/** @file
  UefiDriverEntryPoint: the image entry of a DXE driver. The module's AutoGen
  provides the three lists.
**/
#include <Uefi.h>
#include <Library/UefiDriverEntryPoint.h>

extern "C" EFI_STATUS EFIAPI
_ModuleEntryPoint (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE *SystemTable)
{
  EFI_STATUS Status;

  ProcessLibraryConstructorList (ImageHandle, SystemTable);
  Status = ProcessModuleEntryPointList (ImageHandle, SystemTable);
  // A driver that failed stays unloaded: give its libraries back what they took.
  if (EFI_ERROR (Status)) {
    ProcessLibraryDestructorList (ImageHandle, SystemTable);
  }

  return Status;
}
