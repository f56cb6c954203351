/** @file
  UefiRuntimeServicesTableLib: the runtime services of the image.
**/
#include <Uefi.h>
#include <Library/UefiRuntimeServicesTableLib.h>
#include <Library/DebugLib.h>

// Keeps the image's runtime services pointer in gRT, which is NULL until the constructor runs and
// stays so if SystemTable is NULL.
EFI_RUNTIME_SERVICES *gRT = NULL;

EFI_STATUS
EFIAPI
UefiRuntimeServicesTableLibConstructor (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE *SystemTable)
{
  (VOID) ImageHandle;
  gRT = (SystemTable != NULL) ? SystemTable->RuntimeServices : NULL;
  ASSERT (gRT != NULL);
  return EFI_SUCCESS;
}
