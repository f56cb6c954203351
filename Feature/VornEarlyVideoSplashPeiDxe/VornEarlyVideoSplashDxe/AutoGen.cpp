/** @file
  What an EDK2 build generates for this module: its name, its GUID values, and the
  library constructor and destructor lists in the order the module's libraries need.
**/
#include <Uefi.h>
#include <Library/UefiDriverEntryPoint.h>
#include <Library/DebugLib.h>
#include <Library/HobLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
#include <Library/UpiHostDataLib.h>
#include <Library/SystemInfoLib.h>
#include <Library/SystemHostPointerLib.h>
#include <Library/AcpiTimerLib.h>
#include <Library/UefiHiiServicesLib.h>
#include <VornEarlyVideoPlatformLib.h>
#include <EarlyVideoSplashState.h>
#include <EarlyVideoSplashProtocol.h>
#include "VornEarlyVideoSplashDxe.h"

CONST UINT32 _gUefiDriverRevision     = 0;
CONST UINT8  _gDriverUnloadImageCount = 0;
CONST CHAR8 *gEfiCallerBaseName       = "VornEarlyVideoSplashDxe";

EFI_GUID gEarlyVideoSplashStateHobGuid = EARLY_VIDEO_SPLASH_STATE_HOB_GUID;
EFI_GUID gEarlyVideoSplashProtocolGuid = EARLY_VIDEO_SPLASH_PROTOCOL_GUID;

VOID EFIAPI
ProcessLibraryConstructorList (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE *SystemTable)
{
  EFI_STATUS Status;

  // Debug output first, so that every later constructor can report.
  Status = DebugLibConstructor (ImageHandle, SystemTable);
  ASSERT_EFI_ERROR (Status);
  Status = UefiRuntimeServicesTableLibConstructor (ImageHandle, SystemTable);
  ASSERT_EFI_ERROR (Status);
  Status = UefiBootServicesTableLibConstructor (ImageHandle, SystemTable);
  ASSERT_EFI_ERROR (Status);
  Status = HobLibConstructor (ImageHandle, SystemTable);
  ASSERT_EFI_ERROR (Status);
  // The silicon kit's libraries: its host data needs the HOB list.
  Status = SystemInfoLibConstructor (ImageHandle, SystemTable);
  ASSERT_EFI_ERROR (Status);
  Status = UpiHostDataLibConstructor (ImageHandle, SystemTable);
  ASSERT_EFI_ERROR (Status);
  Status = SystemHostPointerLibConstructor (ImageHandle, SystemTable);
  ASSERT_EFI_ERROR (Status);
  Status = AcpiTimerLibConstructor (ImageHandle, SystemTable);
  ASSERT_EFI_ERROR (Status);
  Status = VornEarlyVideoPlatformLibConstructor (ImageHandle, SystemTable);
  ASSERT_EFI_ERROR (Status);
  // A platform without HII yet only lacks the console's font until it arrives.
  Status = UefiHiiServicesLibConstructor (ImageHandle, SystemTable);
  ASSERT_EFI_ERROR (Status);
}

VOID EFIAPI
ProcessLibraryDestructorList (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE *SystemTable)
{
  // None of this module's libraries has anything to undo.
  (VOID) ImageHandle;
  (VOID) SystemTable;
}

/**
  The module's entry point list: the driver's entry.

  @param[in] ImageHandle  The driver's image handle.
  @param[in] SystemTable  The UEFI system table.

  @retval EFI_SUCCESS            See VornEarlyVideoSplashDxeEntry; every status it returns
                                 is returned.
  @retval EFI_NOT_FOUND          As VornEarlyVideoSplashDxeEntry.
  @retval EFI_OUT_OF_RESOURCES   As VornEarlyVideoSplashDxeEntry.
  @retval EFI_INVALID_PARAMETER  As VornEarlyVideoSplashDxeEntry.
  @retval EFI_ALREADY_STARTED    As VornEarlyVideoSplashDxeEntry.
**/
EFI_STATUS
EFIAPI
ProcessModuleEntryPointList (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE *SystemTable)
{
  return VornEarlyVideoSplashDxeEntry (ImageHandle, SystemTable);
}
