/** @file
  PcdLib: dynamic-ex PCDs through the PI PCD protocol. When the protocol is absent
  every read asserts and gives 0 (FALSE).
**/
#include <Uefi.h>
#include <Protocol/PiPcd.h>
#include <Library/PcdLib.h>
#include <Library/DebugLib.h>
#include <Library/UefiBootServicesTableLib.h>

//
// The protocol is looked up on every read rather than kept: the driver reads a PCD only
// a handful of times per boot, and a kept pointer would outlive a PCD driver that goes.
//
STATIC
EFI_PCD_PROTOCOL *
GetPiPcdProtocol (
  VOID)
{
  EFI_STATUS Status;
  VOID      *Interface;

  if (gBS == NULL) {
    ASSERT (gBS != NULL);
    return NULL;
  }

  Interface = NULL;
  Status    = gBS->LocateProtocol (&gEfiPcdProtocolGuid, NULL, &Interface);
  ASSERT_EFI_ERROR (Status);
  if (EFI_ERROR (Status) || (Interface == NULL)) {
    return NULL;
  }

  return (EFI_PCD_PROTOCOL *)Interface;
}

BOOLEAN
EFIAPI
LibPcdGetExBool (
  IN CONST GUID *Guid,
  IN UINTN       TokenNumber)
{
  EFI_PCD_PROTOCOL *Pcd;

  ASSERT (Guid != NULL);
  Pcd = GetPiPcdProtocol ();
  return (Pcd != NULL) ? Pcd->GetBool (Guid, TokenNumber) : (BOOLEAN)FALSE;
}

UINT8
EFIAPI
LibPcdGetEx8 (
  IN CONST GUID *Guid,
  IN UINTN       TokenNumber)
{
  EFI_PCD_PROTOCOL *Pcd;

  ASSERT (Guid != NULL);
  Pcd = GetPiPcdProtocol ();
  return (Pcd != NULL) ? Pcd->Get8 (Guid, TokenNumber) : (UINT8)0;
}

UINT16
EFIAPI
LibPcdGetEx16 (
  IN CONST GUID *Guid,
  IN UINTN       TokenNumber)
{
  EFI_PCD_PROTOCOL *Pcd;

  ASSERT (Guid != NULL);
  Pcd = GetPiPcdProtocol ();
  return (Pcd != NULL) ? Pcd->Get16 (Guid, TokenNumber) : (UINT16)0;
}

UINT32
EFIAPI
LibPcdGetEx32 (
  IN CONST GUID *Guid,
  IN UINTN       TokenNumber)
{
  EFI_PCD_PROTOCOL *Pcd;

  ASSERT (Guid != NULL);
  Pcd = GetPiPcdProtocol ();
  return (Pcd != NULL) ? Pcd->Get32 (Guid, TokenNumber) : (UINT32)0;
}
