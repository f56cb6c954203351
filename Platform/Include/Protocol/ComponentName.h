/** @file
  Component Name protocol: driver and controller names in ISO 639-2 languages
  ("eng"), the language list being the three-letter codes written back to back.
**/
#pragma once
#include <Uefi/UefiBaseType.h>

// clang-format off
#define EFI_COMPONENT_NAME_PROTOCOL_GUID \
  { 0x107A772C, 0xD5E1, 0x11D4, { 0x9A, 0x46, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D } }
// clang-format on

typedef struct _EFI_COMPONENT_NAME_PROTOCOL EFI_COMPONENT_NAME_PROTOCOL;

typedef EFI_STATUS (EFIAPI *EFI_COMPONENT_NAME_GET_DRIVER_NAME) (
  IN EFI_COMPONENT_NAME_PROTOCOL *This,
  IN CHAR8                       *Language,
  OUT CHAR16                    **DriverName);

typedef EFI_STATUS (EFIAPI *EFI_COMPONENT_NAME_GET_CONTROLLER_NAME) (
  IN EFI_COMPONENT_NAME_PROTOCOL *This,
  IN EFI_HANDLE                   ControllerHandle,
  IN EFI_HANDLE                   ChildHandle OPTIONAL,
  IN CHAR8                       *Language,
  OUT CHAR16                    **ControllerName);

struct _EFI_COMPONENT_NAME_PROTOCOL {
  EFI_COMPONENT_NAME_GET_DRIVER_NAME     GetDriverName;
  EFI_COMPONENT_NAME_GET_CONTROLLER_NAME GetControllerName;
  CHAR8                                 *SupportedLanguages;
};
static_assert (sizeof (EFI_COMPONENT_NAME_PROTOCOL) == 24, "Component Name layout");

extern EFI_GUID gEfiComponentNameProtocolGuid;
