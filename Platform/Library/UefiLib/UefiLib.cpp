/** @file
  UefiLib: driver-model installation, protocol-notify events, name lookup.
**/
#include <Uefi.h>
#include <Library/UefiLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/BaseLib.h>
#include <Library/DebugLib.h>

// Wraps boot services for drivers and looks up display names by language. The current TPL is read
// by raising to TPL_HIGH_LEVEL, which returns the previous level, and restoring that level at
// once. Notify events and driver binding installation go through gBS, which must be set before any
// of them is called. LookupUnicodeString2 first has IsLanguageSupported accept the language, then
// searches the string table itself.
EFI_TPL
EFIAPI
EfiGetCurrentTpl (
  VOID)
{
  EFI_TPL Tpl;

  Tpl = gBS->RaiseTPL (TPL_HIGH_LEVEL);
  gBS->RestoreTPL (Tpl);
  return Tpl;
}

// Returns an event that the caller owns, or NULL on failure. NotifyFunction is also signalled once
// without any new installation, so it must cope with finding no instance of the protocol.
EFI_EVENT
EFIAPI
EfiCreateProtocolNotifyEvent (
  IN EFI_GUID        *ProtocolGuid,
  IN EFI_TPL          NotifyTpl,
  IN EFI_EVENT_NOTIFY NotifyFunction,
  IN VOID            *NotifyContext OPTIONAL,
  OUT VOID          **Registration)
{
  EFI_STATUS Status;
  EFI_EVENT  Event;

  ASSERT (ProtocolGuid != NULL);
  ASSERT (NotifyFunction != NULL);
  ASSERT (Registration != NULL);

  Event  = NULL;
  Status = gBS->CreateEvent (EVT_NOTIFY_SIGNAL, NotifyTpl, NotifyFunction, NotifyContext, &Event);
  ASSERT_EFI_ERROR (Status);
  if (EFI_ERROR (Status)) {
    return NULL;
  }

  // Registering before the signal below leaves no gap: an instance installed in between signals
  // the event itself.
  Status = gBS->RegisterProtocolNotify (ProtocolGuid, Event, Registration);
  ASSERT_EFI_ERROR (Status);
  if (EFI_ERROR (Status)) {
    // The event is of no use without its registration, and the caller gets no handle to close it
    // with.
    gBS->CloseEvent (Event);
    return NULL;
  }

  // Once now, for an instance installed before the registration.
  gBS->SignalEvent (Event);
  return Event;
}

EFI_STATUS
EFIAPI
EfiLibInstallDriverBindingComponentName2 (
  IN CONST EFI_HANDLE                    ImageHandle,
  IN CONST EFI_SYSTEM_TABLE             *SystemTable,
  IN EFI_DRIVER_BINDING_PROTOCOL        *DriverBinding,
  IN EFI_HANDLE                          DriverBindingHandle,
  IN CONST EFI_COMPONENT_NAME_PROTOCOL  *ComponentName OPTIONAL,
  IN CONST EFI_COMPONENT_NAME2_PROTOCOL *ComponentName2 OPTIONAL)
{
  EFI_STATUS Status;

  (VOID) SystemTable;
  ASSERT (DriverBinding != NULL);
  if (DriverBinding == NULL) {
    return EFI_INVALID_PARAMETER;
  }

  // Both fields are set before the installation, because the protocol can be found by others as
  // soon as it is installed. The handle field is also the in/out argument: if it is NULL, the boot
  // service creates a handle and stores it there.
  DriverBinding->ImageHandle         = ImageHandle;
  DriverBinding->DriverBindingHandle = DriverBindingHandle;

  // The argument list ends at the first NULL GUID, and an absent name protocol must not be
  // installed as a NULL interface, so each combination has its own call. Each call installs its
  // whole set or nothing.
  if ((ComponentName != NULL) && (ComponentName2 != NULL)) {
    Status = gBS->InstallMultipleProtocolInterfaces (
      &DriverBinding->DriverBindingHandle,
      &gEfiDriverBindingProtocolGuid,
      DriverBinding,
      &gEfiComponentNameProtocolGuid,
      ComponentName,
      &gEfiComponentName2ProtocolGuid,
      ComponentName2,
      NULL);
  } else if (ComponentName != NULL) {
    Status = gBS->InstallMultipleProtocolInterfaces (
      &DriverBinding->DriverBindingHandle,
      &gEfiDriverBindingProtocolGuid,
      DriverBinding,
      &gEfiComponentNameProtocolGuid,
      ComponentName,
      NULL);
  } else if (ComponentName2 != NULL) {
    Status = gBS->InstallMultipleProtocolInterfaces (
      &DriverBinding->DriverBindingHandle,
      &gEfiDriverBindingProtocolGuid,
      DriverBinding,
      &gEfiComponentName2ProtocolGuid,
      ComponentName2,
      NULL);
  } else {
    Status = gBS->InstallMultipleProtocolInterfaces (
      &DriverBinding->DriverBindingHandle,
      &gEfiDriverBindingProtocolGuid,
      DriverBinding,
      NULL);
  }

  ASSERT_EFI_ERROR (Status);
  return Status;
}

/**
  Whether Language is one of SupportedLanguages, in the form Iso639Language selects.
**/
STATIC
BOOLEAN
IsLanguageSupported (
  IN CONST CHAR8 *Language,
  IN CONST CHAR8 *SupportedLanguages,
  IN BOOLEAN      Iso639Language)
{
  CONST CHAR8 *Entry;
  UINTN        LanguageLength;

  if (Iso639Language) {
    // Codes stand back to back without separators, as in "engfra", so the list length must be a
    // multiple of the entry size or the step would jump over the terminator.
    for (; *SupportedLanguages != 0; SupportedLanguages += ISO_639_2_ENTRY_SIZE) {
      if (AsciiStrnCmp (Language, SupportedLanguages, ISO_639_2_ENTRY_SIZE) == 0) {
        return TRUE;
      }
    }

    return FALSE;
  }

  LanguageLength = AsciiStrLen (Language);
  while (*SupportedLanguages != 0) {
    for (Entry = SupportedLanguages; *SupportedLanguages != 0 && *SupportedLanguages != ';'; SupportedLanguages++) {
    }

    // The lengths must agree as well: "en" does not match the entry "en-US", although its two
    // characters do.
    if (((UINTN)(SupportedLanguages - Entry) == LanguageLength) && (AsciiStrnCmp (Language, Entry, LanguageLength) == 0)) {
      return TRUE;
    }

    // At the end of the list the pointer stays on the terminator, which ends the outer loop.
    if (*SupportedLanguages == ';') {
      SupportedLanguages++;
    }
  }

  return FALSE;
}

EFI_STATUS
EFIAPI
LookupUnicodeString2 (
  IN CONST CHAR8                    *Language,
  IN CONST CHAR8                    *SupportedLanguages,
  IN CONST EFI_UNICODE_STRING_TABLE *UnicodeStringTable,
  OUT CHAR16                       **UnicodeString,
  IN BOOLEAN                         Iso639Language)
{
  CONST CHAR8 *Entry;
  UINTN        Index;

  if ((Language == NULL) || (SupportedLanguages == NULL) || (UnicodeString == NULL)) {
    return EFI_INVALID_PARAMETER;
  }

  if (UnicodeStringTable == NULL) {
    return EFI_UNSUPPORTED;
  }

  if (!IsLanguageSupported (Language, SupportedLanguages, Iso639Language)) {
    return EFI_UNSUPPORTED;
  }

  //
  // A row matches when one code of its language list is a prefix of Language:
  // "eng;en" serves both "eng" and "en".
  //
  for (; UnicodeStringTable->Language != NULL; UnicodeStringTable++) {
    Entry = UnicodeStringTable->Language;
    while (*Entry != 0) {
      for (Index = 0; Entry[Index] != 0 && Entry[Index] != ';'; Index++) {
      }

      // Only the Index characters of the code are compared, so a row "en" also serves "en-US":
      // Index is 2 and the rest of Language is ignored.
      if (AsciiStrnCmp (Entry, Language, Index) == 0) {
        *UnicodeString = UnicodeStringTable->UnicodeString;
        return EFI_SUCCESS;
      }

      Entry += Index;
      if (*Entry == ';') {
        Entry++;
      }
    }
  }

  return EFI_UNSUPPORTED;
}
