/** @file
  GUID values of the platform providers the splash composition asks.
**/
#include <Uefi.h>
#include <Protocol/PlatformSettings.h>
#include <Protocol/PersonalityModule.h>
#include <Protocol/PlatformLogo.h>

EFI_GUID gPlatformSettingsProtocolGuid  = PLATFORM_SETTINGS_PROTOCOL_GUID;
EFI_GUID gPlatformSettingsNamespaceGuid = PLATFORM_SETTINGS_NAMESPACE_GUID;
EFI_GUID gPersonalityModuleProtocolGuid = PERSONALITY_MODULE_PROTOCOL_GUID;
EFI_GUID gPlatformLogoProtocolGuid      = PLATFORM_LOGO_PROTOCOL_GUID;
