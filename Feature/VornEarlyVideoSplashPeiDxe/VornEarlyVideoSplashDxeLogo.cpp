/** @file
  Logo and option sources: the personality-module and platform logo providers, asked
  in that order of preference at every call. The composition draws its built-in logo
  and its defaults where neither gives anything.
**/
#include <Uefi.h>
#include <Library/DebugLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/PersonalityModule.h>
#include <Protocol/PlatformLogo.h>
#include "UserInterfaceComponent.h"

// Nothing is cached between calls, so a provider installed later is seen by the next call.
// GetSplashOptions consults the personality module alone and reports its absence by status.
// GetSplashLogo queries both providers before deciding anything, then settles image and position
// separately, reporting a missing one as NULL or SPLASH_NO_POSITION.
EFI_STATUS
GetSplashOptions (
  IN OUT SPLASH_OPTIONS *Options)
{
  EFI_STATUS                   Status;
  PERSONALITY_MODULE_PROTOCOL *PersonalityModule;

  PersonalityModule = NULL;
  Status            = gBS->LocateProtocol (&gPersonalityModuleProtocolGuid, NULL, (VOID **)&PersonalityModule);
  if (EFI_ERROR (Status) || (PersonalityModule == NULL)) {
    // No provider is normal: the caller's defaults stand.
    return EFI_NOT_FOUND;
  }

  // The provider works on the caller's own structure, and its status goes back unchanged.
  return PersonalityModule->GetSplashOptions (PersonalityModule, Options);
}

// A NULL result can still come with a usable position, so callers must look at both. The image is
// the provider's own pointer; nothing is copied here.
CONST UINT32 *
GetSplashLogo (
  OUT UINT16 *LogoX,
  OUT UINT16 *LogoY)
{
  EFI_STATUS                   Status;
  PERSONALITY_MODULE_PROTOCOL *PersonalityModule;
  PLATFORM_LOGO_PROTOCOL      *PlatformLogo;
  EFI_STATUS                   ModuleStatus;
  CONST UINT32                *ModuleLogo;
  UINT16                       ModuleX;
  UINT16                       ModuleY;
  EFI_STATUS                   PlatformStatus;
  CONST UINT32                *PlatformLogoImage;
  UINT16                       PlatformX;
  UINT16                       PlatformY;
  CONST UINT32                *Logo;

  if ((LogoX == NULL) || (LogoY == NULL)) {
    return NULL;
  }

  *LogoX = SPLASH_NO_POSITION;
  *LogoY = SPLASH_NO_POSITION;

  // Presetting a failure status lets an absent provider fail the same tests below as one that
  // returned an error.
  ModuleStatus      = EFI_NOT_FOUND;
  ModuleLogo        = NULL;
  ModuleX           = SPLASH_NO_POSITION;
  ModuleY           = SPLASH_NO_POSITION;
  PersonalityModule = NULL;
  Status            = gBS->LocateProtocol (&gPersonalityModuleProtocolGuid, NULL, (VOID **)&PersonalityModule);
  if (!EFI_ERROR (Status) && (PersonalityModule != NULL)) {
    // This provider's GetLogo takes no interface pointer.
    ModuleStatus = PersonalityModule->GetLogo (NULL, &ModuleLogo, &ModuleX, &ModuleY);
  }

  // The platform is asked even when the module supplied an image, since its position may still be
  // needed.
  PlatformStatus    = EFI_NOT_FOUND;
  PlatformLogoImage = NULL;
  PlatformX         = SPLASH_NO_POSITION;
  PlatformY         = SPLASH_NO_POSITION;
  PlatformLogo      = NULL;
  Status            = gBS->LocateProtocol (&gPlatformLogoProtocolGuid, NULL, (VOID **)&PlatformLogo);
  if (!EFI_ERROR (Status) && (PlatformLogo != NULL)) {
    PlatformStatus = PlatformLogo->GetLogo (PlatformLogo, &PlatformLogoImage, &PlatformX, &PlatformY);
  }

  // Success with a NULL image counts as no image and falls through to the platform.
  if (!EFI_ERROR (ModuleStatus) && (ModuleLogo != NULL)) {
    DEBUG ((DEBUG_INFO, "Splash Logo: Provided by Personality Module.\n"));
    Logo = ModuleLogo;
  } else if (!EFI_ERROR (PlatformStatus) && (PlatformLogoImage != NULL)) {
    DEBUG ((DEBUG_INFO, "Splash Logo: Provided by Platform.\n"));
    Logo = PlatformLogoImage;
  } else {
    DEBUG ((DEBUG_INFO, "Splash Logo: Provided by Default.\n"));
    Logo = NULL;
  }

  // The position is chosen on its own: one provider may place another's logo.
  if (!EFI_ERROR (ModuleStatus) && (ModuleX != SPLASH_NO_POSITION)) {
    // X alone decides whether a position was given; Y then comes from the same provider, so pairs
    // are never mixed.
    DEBUG ((DEBUG_INFO, "Splash Logo Position: Provided by Personality Module (%d, %d).\n", ModuleX, ModuleY));
    *LogoX = ModuleX;
    *LogoY = ModuleY;
  } else if (!EFI_ERROR (PlatformStatus) && (PlatformX != SPLASH_NO_POSITION)) {
    // For example, a module image with X left at SPLASH_NO_POSITION and a platform answer of (40,
    // 30) yields the module's image at (40, 30).
    DEBUG ((DEBUG_INFO, "Splash Logo Position: Provided by Platform (%d, %d).\n", PlatformX, PlatformY));
    *LogoX = PlatformX;
    *LogoY = PlatformY;
  } else {
    // Both outputs keep the SPLASH_NO_POSITION stored at the start.
    DEBUG ((DEBUG_INFO, "Splash Logo Position: Provided by Default.\n"));
  }

  return Logo;
}
