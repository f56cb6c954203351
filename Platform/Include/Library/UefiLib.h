/** @file
  UefiLib: the driver-model installation, protocol-notify events and the
  component-name string lookup of a UEFI driver.
**/
#pragma once
#include <Uefi.h>
#include <Protocol/DriverBinding.h>
#include <Protocol/ComponentName.h>
#include <Protocol/ComponentName2.h>

#define ISO_639_2_ENTRY_SIZE 3

///
/// One row of a name table: a language list ("eng;en") and the name in it.
/// A table ends with a row whose Language is NULL.
///
typedef struct {
  CHAR8  *Language;
  CHAR16 *UnicodeString;
} EFI_UNICODE_STRING_TABLE;

/**
  The TPL the caller runs at: raised to TPL_HIGH_LEVEL and restored at once, since the
  boot services have no call that only reads it.
**/
EFI_TPL
EFIAPI
EfiGetCurrentTpl (
  VOID);

/**
  Creates an event of NotifyTpl that runs NotifyFunction whenever ProtocolGuid is
  installed, registers it for the protocol, and signals it once so that the
  function also sees an instance that is already installed.

  @return The event, or NULL if it could not be created or registered.
**/
EFI_EVENT
EFIAPI
EfiCreateProtocolNotifyEvent (
  IN EFI_GUID        *ProtocolGuid,
  IN EFI_TPL          NotifyTpl,
  IN EFI_EVENT_NOTIFY NotifyFunction,
  IN VOID            *NotifyContext OPTIONAL,
  OUT VOID          **Registration);

/**
  Fills in the image and driver-binding handles of DriverBinding and installs it,
  with the component-name protocols that are given, on DriverBindingHandle.
**/
EFI_STATUS
EFIAPI
EfiLibInstallDriverBindingComponentName2 (
  IN CONST EFI_HANDLE                    ImageHandle,
  IN CONST EFI_SYSTEM_TABLE             *SystemTable,
  IN EFI_DRIVER_BINDING_PROTOCOL        *DriverBinding,
  IN EFI_HANDLE                          DriverBindingHandle,
  IN CONST EFI_COMPONENT_NAME_PROTOCOL  *ComponentName OPTIONAL,
  IN CONST EFI_COMPONENT_NAME2_PROTOCOL *ComponentName2 OPTIONAL);

/**
  Finds the string for Language in UnicodeStringTable, provided Language is one
  of SupportedLanguages: ISO 639-2 codes back to back when Iso639Language is
  TRUE, RFC 4646 codes separated by ';' otherwise.

  @retval EFI_SUCCESS            *UnicodeString points at the table's string.
  @retval EFI_INVALID_PARAMETER  Language, SupportedLanguages or UnicodeString is NULL.
  @retval EFI_UNSUPPORTED        No table, a language not supported, or no row for it.
**/
EFI_STATUS
EFIAPI
LookupUnicodeString2 (
  IN CONST CHAR8                    *Language,
  IN CONST CHAR8                    *SupportedLanguages,
  IN CONST EFI_UNICODE_STRING_TABLE *UnicodeStringTable,
  OUT CHAR16                       **UnicodeString,
  IN BOOLEAN                         Iso639Language);
