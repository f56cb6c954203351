/** @file
  The platform's drivers the splash asks, as the scenario describes them: the
  personality module (logo, its position, the placement switches), the platform logo
  driver, the settings store ("EnergyStarDisplay") and the header-text driver. Each
  answers exactly as the emulator's providers of the same scenario answer: a failing
  status, a logo (the run-length words the runner put on the volume) or none, a position
  or none, only the placement fields the scenario gives.

  Script options (before "start"):
    personality-module STATUS OPTIONS-STATUS     installs it
    personality-module-logo                      its logo is \splash\personality-logo.bin
    personality-module-position COLUMN ROW
    personality-module-energy-star-x X
    personality-module-energy-star-y Y
    personality-module-flags FLAGS
    platform-logo STATUS                         installs it
    platform-logo-logo                           its logo is \splash\platform-logo.bin
    platform-logo-position COLUMN ROW
    settings PRESENT STATUS
    setting-energy-star-display HEX              the value's bytes, UCS-2 with its terminator
    header-text "LINE"                           installs it
**/
#include <Uefi.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/HeaderText.h>
#include <Protocol/PersonalityModule.h>
#include <Protocol/PlatformLogo.h>
#include <Protocol/PlatformSettings.h>
#include <SplashOptions.h>
#include "QemuHarness.h"

// Turns the scenario's option lines into a HARNESS_PROVIDERS record and publishes protocols that
// answer from it. HarnessReadProviderOption fills the record line by line; HarnessInstallProviders
// then loads the logo files, fills the protocol tables and installs the ones the scenario asked
// for. The callbacks reach the record only through this pointer, so it is set before the first
// install, and the caller's record has to stay valid for as long as one of the protocols can be
// called.
STATIC HARNESS_PROVIDERS *mProviders;

// Gives 0 for a character that is no hex digit, so a bad digit in a setting's value becomes a zero
// nibble and does not end the value.
STATIC
UINT8
HexDigitValue (
  IN CHAR8 Character)
{
  if ((Character >= '0') && (Character <= '9')) {
    return (UINT8)(Character - '0');
  }

  if ((Character >= 'a') && (Character <= 'f')) {
    return (UINT8)(Character - 'a' + 10);
  }

  if ((Character >= 'A') && (Character <= 'F')) {
    return (UINT8)(Character - 'A' + 10);
  }

  return 0;
}

// Stores one script line in the record. It returns FALSE, with the record untouched, for a line
// that is no provider option and for a setting value or header text without its word. Words[0] is
// read unchecked, so the line needs at least one word.
BOOLEAN
HarnessReadProviderOption (
  IN CONST HARNESS_LINE    *Line,
  IN OUT HARNESS_PROVIDERS *Providers)
{
  CONST CHAR8 *Name;
  UINT64       Values[2];

  Name      = Line->Words[0];
  // A missing number counts as 0: a bare "personality-module" gives EFI_SUCCESS for both statuses.
  Values[0] = (Line->Count > 1) ? HarnessNumber (Line->Words[1]) : 0;
  Values[1] = (Line->Count > 2) ? HarnessNumber (Line->Words[2]) : 0;
  // Names are compared whole, so "personality-module" does not catch "personality-module-logo" and
  // the order of the branches does not matter.
  if (HarnessWordIs (Name, "personality-module")) {
    Providers->PersonalityModule.Present = TRUE;
    // The callbacks test this with EFI_ERROR, which looks at the top bit. A failure therefore has
    // to be scripted in full, on a 64-bit build 0x800000000000000E for EFI_NOT_FOUND; a plain 14
    // would count as no error and the logo would be handed out.
    Providers->PersonalityModule.Status  = (EFI_STATUS)Values[0];
    Providers->OptionsStatus             = (EFI_STATUS)Values[1];
  } else if (HarnessWordIs (Name, "personality-module-logo")) {
    Providers->PersonalityModule.HasLogo = TRUE;
  } else if (HarnessWordIs (Name, "personality-module-position")) {
    Providers->PersonalityModule.HasPosition = TRUE;
    // Positions keep their low 16 bits: 0x10005 becomes 5.
    Providers->PersonalityModule.Column      = (UINT16)Values[0];
    Providers->PersonalityModule.Row         = (UINT16)Values[1];
  } else if (HarnessWordIs (Name, "personality-module-energy-star-x")) {
    Providers->HasEnergyStarX = TRUE;
    Providers->EnergyStarX    = (UINT16)Values[0];
  } else if (HarnessWordIs (Name, "personality-module-energy-star-y")) {
    Providers->HasEnergyStarY = TRUE;
    Providers->EnergyStarY    = (UINT16)Values[0];
  } else if (HarnessWordIs (Name, "personality-module-flags")) {
    Providers->HasFlags = TRUE;
    Providers->Flags    = (UINT16)Values[0];
  } else if (HarnessWordIs (Name, "platform-logo")) {
    Providers->PlatformLogo.Present = TRUE;
    Providers->PlatformLogo.Status  = (EFI_STATUS)Values[0];
  } else if (HarnessWordIs (Name, "platform-logo-logo")) {
    Providers->PlatformLogo.HasLogo = TRUE;
  } else if (HarnessWordIs (Name, "platform-logo-position")) {
    Providers->PlatformLogo.HasPosition = TRUE;
    Providers->PlatformLogo.Column      = (UINT16)Values[0];
    Providers->PlatformLogo.Row         = (UINT16)Values[1];
  } else if (HarnessWordIs (Name, "settings")) {
    Providers->SettingsPresent = (BOOLEAN)(Values[0] != 0);
    Providers->SettingsStatus  = (EFI_STATUS)Values[1];
  } else if ((HarnessWordIs (Name, "setting-energy-star-display")) && (Line->Count > 1)) {
    CONST CHAR8 *Hex;
    UINTN        Size;

    Hex  = Line->Words[1];
    Size = 0;
    // Two digits make one byte: "31000000" gives 31 00 00 00, the UCS-2 string "1" with its
    // terminator, and a size of 4. A last digit without a partner is dropped, and the value is cut
    // at the size of the field.
    while ((Hex[0] != '\0') && (Hex[1] != '\0') && (Size < sizeof (Providers->EnergyStarDisplay))) {
      Providers->EnergyStarDisplay[Size++] = (UINT8)((HexDigitValue (Hex[0]) << 4) | HexDigitValue (Hex[1]));
      Hex += 2;
    }

    Providers->HasEnergyStarDisplay  = TRUE;
    Providers->EnergyStarDisplaySize = Size;
  } else if ((HarnessWordIs (Name, "header-text")) && (Line->Count > 1)) {
    Providers->HeaderTextPresent = TRUE;
    AsciiStrCpyS (Providers->HeaderText, sizeof (Providers->HeaderText), Line->Words[1]);
  } else {
    return FALSE;
  }

  return TRUE;
}

//
// The logo providers.
//
STATIC
EFI_STATUS
HandOutLogo (
  IN CONST HARNESS_LOGO_PROVIDER *Provider,
  OUT CONST UINT32              **Logo,
  OUT UINT16                     *Column,
  OUT UINT16                     *Row)
{
  // The scripted failure comes before the argument checks, so the caller sees it even when it
  // passed NULL pointers.
  if (EFI_ERROR (Provider->Status)) {
    return Provider->Status;
  }

  if ((Logo == NULL) || (Column == NULL) || (Row == NULL)) {
    return EFI_INVALID_PARAMETER;
  }

  *Logo = Provider->Logo;
  // Without a scripted position, Column and Row keep whatever the caller put there.
  if (Provider->HasPosition) {
    *Column = Provider->Column;
    *Row    = Provider->Row;
  }

  // A provider without a logo succeeds too; the caller can tell only by the NULL in *Logo.
  return EFI_SUCCESS;
}

STATIC
EFI_STATUS
EFIAPI
PersonalityGetLogo (
  IN PERSONALITY_MODULE_PROTOCOL *This OPTIONAL,
  OUT CONST UINT32              **Logo,
  OUT UINT16                     *Column,
  OUT UINT16                     *Row)
{
  (VOID) This;
  return HandOutLogo (&mProviders->PersonalityModule, Logo, Column, Row);
}

STATIC
EFI_STATUS
EFIAPI
PersonalityGetSplashOptions (
  IN PERSONALITY_MODULE_PROTOCOL *This,
  IN OUT VOID                    *Record)
{
  // Record is untyped, so its bytes go through a typed local, which asks nothing of its alignment.
  // The whole structure is read and written back: Record must hold a full SPLASH_OPTIONS, and
  // fields without a scripted value return as they came.
  SPLASH_OPTIONS Options;

  (VOID) This;
  if (EFI_ERROR (mProviders->OptionsStatus)) {
    return mProviders->OptionsStatus;
  }

  if (Record == NULL) {
    return EFI_INVALID_PARAMETER;
  }

  // Only the fields this provider wants changed.
  CopyMem (&Options, Record, sizeof (Options));
  if (mProviders->HasEnergyStarX) {
    Options.EnergyStarX = mProviders->EnergyStarX;
  }

  if (mProviders->HasEnergyStarY) {
    Options.EnergyStarY = mProviders->EnergyStarY;
  }

  if (mProviders->HasFlags) {
    Options.Flags = mProviders->Flags;
  }

  CopyMem (Record, &Options, sizeof (Options));
  return EFI_SUCCESS;
}

STATIC
EFI_STATUS
EFIAPI
PlatformGetLogo (
  IN PLATFORM_LOGO_PROTOCOL *This,
  OUT CONST UINT32         **Logo,
  OUT UINT16                *Column,
  OUT UINT16                *Row)
{
  (VOID) This;
  return HandOutLogo (&mProviders->PlatformLogo, Logo, Column, Row);
}

//
// The settings store.
//
STATIC CONST CHAR16 mEnergyStarName[] = u"EnergyStarDisplay";

// Follows the usual UEFI size protocol: *Size is the buffer's capacity in bytes on entry, and the
// value's size on success or when the buffer is too small.
STATIC
EFI_STATUS
EFIAPI
GetSetting (
  IN PLATFORM_SETTINGS_PROTOCOL *This,
  IN CONST EFI_GUID             *Namespace,
  IN CONST CHAR16               *Name,
  IN VOID                       *Reserved OPTIONAL,
  IN OUT UINT16                 *Size,
  OUT VOID                      *Buffer)
{
  (VOID) This;
  (VOID) Reserved;
  if (EFI_ERROR (mProviders->SettingsStatus)) {
    return mProviders->SettingsStatus;
  }

  if ((Namespace == NULL) || (Name == NULL) || (Size == NULL)) {
    return EFI_INVALID_PARAMETER;
  }

  // The store knows a single setting; another namespace, another spelling or case of the name, or
  // a scenario without the value all give EFI_NOT_FOUND.
  if (!CompareGuid (Namespace, &gPlatformSettingsNamespaceGuid) || !mProviders->HasEnergyStarDisplay ||
      (StrCmp (Name, mEnergyStarName) != 0))
  {
    return EFI_NOT_FOUND;
  }

  // Tested before Buffer, so a caller can ask for the size with *Size 0 and no buffer. For the
  // 4-byte value "1", a *Size of 2 comes back as 4 with EFI_BUFFER_TOO_SMALL.
  if (mProviders->EnergyStarDisplaySize > *Size) {
    *Size = (UINT16)mProviders->EnergyStarDisplaySize;
    return EFI_BUFFER_TOO_SMALL;
  }

  // An empty value copies nothing and so needs no buffer.
  if ((Buffer == NULL) && (mProviders->EnergyStarDisplaySize != 0)) {
    return EFI_INVALID_PARAMETER;
  }

  CopyMem (Buffer, mProviders->EnergyStarDisplay, mProviders->EnergyStarDisplaySize);
  *Size = (UINT16)mProviders->EnergyStarDisplaySize;
  return EFI_SUCCESS;
}

//
// The header-text driver: its line, cut to the caller's buffer with its terminator.
//
STATIC
EFI_STATUS
EFIAPI
GetHeaderText (
  OUT CHAR8 *Buffer,
  IN UINT8   Size)
{
  UINTN Length;

  if ((Buffer == NULL) || (Size == 0)) {
    return EFI_INVALID_PARAMETER;
  }

  Length = AsciiStrLen (mProviders->HeaderText);
  // One byte is kept for the terminator: a 20-character line in a buffer of 8 gives 7 characters
  // and the NUL, and a Size of 1 gives an empty string.
  if (Length > (UINTN)Size - 1) {
    Length = (UINTN)Size - 1;
  }

  CopyMem (Buffer, mProviders->HeaderText, Length);
  Buffer[Length] = '\0';
  return EFI_SUCCESS;
}

// The firmware records the address of an installed interface, not a copy, so these tables need
// static storage.
STATIC PERSONALITY_MODULE_PROTOCOL mPersonalityModule;
STATIC PLATFORM_LOGO_PROTOCOL      mPlatformLogo;
STATIC PLATFORM_SETTINGS_PROTOCOL  mPlatformSettings;
STATIC HEADER_TEXT_PROTOCOL        mHeaderText;

STATIC
EFI_STATUS
Install (
  IN EFI_GUID *Guid,
  IN VOID     *Protocol)
{
  EFI_HANDLE Handle;

  // A NULL handle makes the firmware create a new one, so each provider sits on a handle of its
  // own.
  Handle = NULL;
  return gBS->InstallProtocolInterface (&Handle, Guid, EFI_NATIVE_INTERFACE, Protocol);
}

// HasLogo alone decides whether the file is read. A logo option without the option that installs
// its provider still needs its file on the volume.
STATIC
EFI_STATUS
LoadLogo (
  IN EFI_HANDLE                 ImageHandle,
  IN CONST CHAR16              *Path,
  IN OUT HARNESS_LOGO_PROVIDER *Provider)
{
  EFI_STATUS Status;
  UINTN      Size;

  Provider->Logo = NULL;
  if (!Provider->HasLogo) {
    return EFI_SUCCESS;
  }

  Status = HarnessReadFile (ImageHandle, Path, (VOID **)&Provider->Logo, &Size);
  // The callers get a bare UINT32 pointer without a length, so the size is checked here: whole
  // words and at least three of them. 12 bytes pass, 8 are too few and 14 are no whole number of
  // words.
  if (!EFI_ERROR (Status) && ((Size < 3 * sizeof (UINT32)) || ((Size % sizeof (UINT32)) != 0))) {
    Status = EFI_VOLUME_CORRUPTED;
  }

  return Status;
}

EFI_STATUS
HarnessInstallProviders (
  IN EFI_HANDLE         ImageHandle,
  IN HARNESS_PROVIDERS *Providers)
{
  EFI_STATUS Status;

  mProviders = Providers;
  Status     = LoadLogo (ImageHandle, u"\\splash\\personality-logo.bin", &Providers->PersonalityModule);
  if (!EFI_ERROR (Status)) {
    Status = LoadLogo (ImageHandle, u"\\splash\\platform-logo.bin", &Providers->PlatformLogo);
  }

  // No protocol is installed yet, so a bad logo file leaves nothing behind in the system.
  if (EFI_ERROR (Status)) {
    HarnessLog ("providers: a logo file is missing or not run-length words: %r", Status);
    return Status;
  }

  mPersonalityModule.GetLogo          = PersonalityGetLogo;
  mPersonalityModule.GetSplashOptions = PersonalityGetSplashOptions;
  mPlatformLogo.GetLogo               = PlatformGetLogo;
  mPlatformSettings.GetSetting        = GetSetting;
  mHeaderText.GetHeaderText           = GetHeaderText;
  // Status runs through the four installs: the first failure keeps the later ones from being tried
  // and is what the caller gets, while protocols already installed stay.
  if (Providers->PersonalityModule.Present && !EFI_ERROR (Status)) {
    Status = Install (&gPersonalityModuleProtocolGuid, &mPersonalityModule);
  }

  if (Providers->PlatformLogo.Present && !EFI_ERROR (Status)) {
    Status = Install (&gPlatformLogoProtocolGuid, &mPlatformLogo);
  }

  if (Providers->SettingsPresent && !EFI_ERROR (Status)) {
    Status = Install (&gPlatformSettingsProtocolGuid, &mPlatformSettings);
  }

  if (Providers->HeaderTextPresent && !EFI_ERROR (Status)) {
    Status = Install (&gHeaderTextProtocolGuid, &mHeaderText);
  }

  HarnessLog (
    "providers: personality module %d (logo %d), platform logo %d (logo %d), settings %d, header text %d: %r",
    Providers->PersonalityModule.Present,
    Providers->PersonalityModule.Logo != NULL,
    Providers->PlatformLogo.Present,
    Providers->PlatformLogo.Logo != NULL,
    Providers->SettingsPresent,
    Providers->HeaderTextPresent,
    Status);
  return Status;
}
