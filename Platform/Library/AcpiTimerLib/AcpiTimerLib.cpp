/** @file
  The ACPI timer library. The driver uses no delay of its own; the constructor stands
  in the module's list where the platform's timer library would.
**/
#include <Uefi.h>
#include <Library/AcpiTimerLib.h>

EFI_STATUS
EFIAPI
AcpiTimerLibConstructor (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE *SystemTable)
{
  (VOID) ImageHandle;
  (VOID) SystemTable;
  return EFI_SUCCESS;
}
