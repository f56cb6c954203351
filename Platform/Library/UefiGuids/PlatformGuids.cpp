/** @file
  GUID values of the UEFI, PI and platform interfaces that the library classes and
  modules of this tree name.
**/
#include <Uefi.h>
#include <Guid/HobList.h>
#include <Guid/EventGroup.h>
#include <Guid/GlobalVariable.h>
#include <Guid/MdeModulePkgTokenSpace.h>
#include <Guid/DebugMaskHob.h>
#include <Protocol/ReportStatusCodeHandler.h>
#include <Protocol/PiPcd.h>
#include <Protocol/PlatformInfo.h>
#include <Library/UpiHostDataLib.h>
#include <Protocol/HiiDatabase.h>
#include <Protocol/HiiString.h>
#include <Protocol/HiiFont.h>
#include <Protocol/HiiImage.h>
#include <Protocol/HiiConfigRouting.h>
#include <Protocol/GraphicsOutput.h>
#include <Protocol/UgaDraw.h>
#include <Protocol/DriverBinding.h>
#include <Protocol/ComponentName.h>
#include <Protocol/ComponentName2.h>

// Gives storage to the GUIDs that other code refers to by address, each initialised from a macro
// of the included headers. A macro has no address, while calls such as LocateProtocol and
// GetFirstGuidHob take a pointer, so callers pass the address of one of these objects. They are
// plain constant data, so a library constructor can use them however the constructors are ordered.
// They are not const, so users must treat them as read-only: a write would change the value for
// the whole image.
EFI_GUID gEfiHobListGuid                  = EFI_HOB_LIST_GUID;
EFI_GUID gEfiEventReadyToBootGuid         = EFI_EVENT_GROUP_READY_TO_BOOT;
EFI_GUID gEfiGlobalVariableGuid           = EFI_GLOBAL_VARIABLE;
EFI_GUID gEfiMdeModulePkgTokenSpaceGuid   = MDEMODULEPKG_TOKEN_SPACE_GUID;
EFI_GUID gEfiDevicePathProtocolGuid       = EFI_DEVICE_PATH_PROTOCOL_GUID;
EFI_GUID gEfiSimpleTextOutProtocolGuid    = EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL_GUID;
EFI_GUID gEfiRscHandlerProtocolGuid       = EFI_RSC_HANDLER_PROTOCOL_GUID;
EFI_GUID gEfiPcdProtocolGuid              = EFI_PCD_PROTOCOL_GUID;
EFI_GUID gVornDebugMaskHobGuid            = VORN_DEBUG_MASK_HOB_GUID;
EFI_GUID gPlatformInfoProtocolGuid        = PLATFORM_INFO_PROTOCOL_GUID;
// UpiHostDataLibConstructor walks the HOB list with this value. It has to equal the one the HOBs
// were built with, or GetUpiHostDataPtr returns NULL for each type.
EFI_GUID gKtiHostDataHobGuid              = KTI_HOST_DATA_HOB_GUID;
EFI_GUID gEfiHiiDatabaseProtocolGuid      = EFI_HII_DATABASE_PROTOCOL_GUID;
EFI_GUID gEfiHiiStringProtocolGuid        = EFI_HII_STRING_PROTOCOL_GUID;
EFI_GUID gEfiHiiFontProtocolGuid          = EFI_HII_FONT_PROTOCOL_GUID;
EFI_GUID gEfiHiiImageProtocolGuid         = EFI_HII_IMAGE_PROTOCOL_GUID;
EFI_GUID gEfiHiiConfigRoutingProtocolGuid = EFI_HII_CONFIG_ROUTING_PROTOCOL_GUID;
EFI_GUID gEfiGraphicsOutputProtocolGuid   = EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID;
EFI_GUID gEfiUgaDrawProtocolGuid          = EFI_UGA_DRAW_PROTOCOL_GUID;
// EfiLibInstallDriverBindingComponentName2 installs this GUID together with one, both or neither
// of the two component name GUIDs below.
EFI_GUID gEfiDriverBindingProtocolGuid    = EFI_DRIVER_BINDING_PROTOCOL_GUID;
EFI_GUID gEfiComponentNameProtocolGuid    = EFI_COMPONENT_NAME_PROTOCOL_GUID;
EFI_GUID gEfiComponentName2ProtocolGuid   = EFI_COMPONENT_NAME2_PROTOCOL_GUID;
