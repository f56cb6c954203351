/** @file
  Start of the graphics console; the console's driver binding replaces this file.
**/
#include <PiDxe.h>
#include "VornEarlyVideoSplashDxe.h"

EFI_STATUS
EFIAPI
GraphicsConsoleInitialize (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  (VOID)ImageHandle;
  (VOID)SystemTable;
  return EFI_SUCCESS;
}
