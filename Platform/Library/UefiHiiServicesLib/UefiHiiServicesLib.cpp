/** @file
  UefiHiiServicesLib: locates the HII protocols once. Their absence is only asserted;
  each user checks its own pointer.
**/
#include <Uefi.h>
#include <Library/UefiHiiServicesLib.h>
#include <Library/DebugLib.h>

// Holds the HII protocol pointers that the constructor fills through LocateHiiProtocol, one lookup
// for each. They are NULL until the constructor has run, and a failed lookup leaves its own
// pointer NULL without affecting the others.
EFI_HII_DATABASE_PROTOCOL       *gHiiDatabase      = NULL;
EFI_HII_STRING_PROTOCOL         *gHiiString        = NULL;
EFI_HII_FONT_PROTOCOL           *gHiiFont          = NULL;
EFI_HII_IMAGE_PROTOCOL          *gHiiImage         = NULL;
EFI_HII_CONFIG_ROUTING_PROTOCOL *gHiiConfigRouting = NULL;

// Turns a failed lookup into NULL whatever LocateProtocol left in Interface, so the result holds
// even where the assertion is compiled out.
STATIC
VOID *
LocateHiiProtocol (
  IN EFI_BOOT_SERVICES *BootServices,
  IN EFI_GUID          *Guid)
{
  EFI_STATUS Status;
  VOID      *Interface;

  Interface = NULL;
  Status    = BootServices->LocateProtocol (Guid, NULL, &Interface);
  ASSERT_EFI_ERROR (Status);
  return EFI_ERROR (Status) ? NULL : Interface;
}

EFI_STATUS
EFIAPI
UefiHiiServicesLibConstructor (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE *SystemTable)
{
  EFI_BOOT_SERVICES *BootServices;

  (VOID) ImageHandle;
  // Clearing comes before the boot services check, so the early return below leaves five NULL
  // pointers and no old values.
  gHiiDatabase      = NULL;
  gHiiString        = NULL;
  gHiiFont          = NULL;
  gHiiImage         = NULL;
  gHiiConfigRouting = NULL;
  BootServices      = (SystemTable != NULL) ? SystemTable->BootServices : NULL;
  ASSERT (BootServices != NULL);
  if (BootServices == NULL) {
    // Success is reported here too, so the constructor's status says nothing about whether a
    // protocol was found.
    return EFI_SUCCESS;
  }

  gHiiDatabase      = (EFI_HII_DATABASE_PROTOCOL *)LocateHiiProtocol (BootServices, &gEfiHiiDatabaseProtocolGuid);
  gHiiString        = (EFI_HII_STRING_PROTOCOL *)LocateHiiProtocol (BootServices, &gEfiHiiStringProtocolGuid);
  gHiiFont          = (EFI_HII_FONT_PROTOCOL *)LocateHiiProtocol (BootServices, &gEfiHiiFontProtocolGuid);
  gHiiImage         = (EFI_HII_IMAGE_PROTOCOL *)LocateHiiProtocol (BootServices, &gEfiHiiImageProtocolGuid);
  gHiiConfigRouting = (EFI_HII_CONFIG_ROUTING_PROTOCOL *)LocateHiiProtocol (BootServices, &gEfiHiiConfigRoutingProtocolGuid);
  return EFI_SUCCESS;
}
