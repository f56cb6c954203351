/** @file
  The silicon kit's system-information library. It holds nothing the driver reads;
  its constructor stands in the module's list where the kit's own would.
**/
#include <Uefi.h>
#include <Library/SystemInfoLib.h>

EFI_STATUS
EFIAPI
SystemInfoLibConstructor (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE *SystemTable)
{
  (VOID) ImageHandle;
  (VOID) SystemTable;
  return EFI_SUCCESS;
}
