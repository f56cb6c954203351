/** @file
  The silicon kit's system-host pointer library. It holds nothing the driver reads;
  its constructor stands in the module's list where the kit's own would.
**/
#include <Uefi.h>
#include <Library/SystemHostPointerLib.h>

EFI_STATUS
EFIAPI
SystemHostPointerLibConstructor (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE *SystemTable)
{
  (VOID) ImageHandle;
  (VOID) SystemTable;
  return EFI_SUCCESS;
}
