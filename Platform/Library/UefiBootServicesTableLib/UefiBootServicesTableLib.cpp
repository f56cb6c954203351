/** @file
  UefiBootServicesTableLib: the image handle, system table and boot services of the
  image, set once by the library constructor.
**/
#include <Uefi.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/DebugLib.h>

EFI_HANDLE         gImageHandle = NULL;
EFI_SYSTEM_TABLE  *gST          = NULL;
EFI_BOOT_SERVICES *gBS          = NULL;

EFI_STATUS
EFIAPI
UefiBootServicesTableLibConstructor (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE *SystemTable)
{
  gImageHandle = ImageHandle;
  ASSERT (gImageHandle != NULL);
  gST = SystemTable;
  ASSERT (gST != NULL);
  gBS = (SystemTable != NULL) ? SystemTable->BootServices : NULL;
  ASSERT (gBS != NULL);
  return EFI_SUCCESS;
}
