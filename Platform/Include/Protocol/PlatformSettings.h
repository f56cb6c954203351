/** @file
  The platform's settings protocol: named settings by namespace. The driver calls
  slot 1 only.
**/
#pragma once
#include <Uefi.h>

// clang-format off
#define PLATFORM_SETTINGS_PROTOCOL_GUID \
  { 0x85A3C2A8, 0x0B8A, 0x41D9, { 0x91, 0x53, 0x14, 0x47, 0xAC, 0x37, 0x5E, 0xFF } }
// clang-format on

/// The namespace of every setting the splash reads.
// clang-format off
#define PLATFORM_SETTINGS_NAMESPACE_GUID \
  { 0xDB4B9AA9, 0x459A, 0x488C, { 0xA3, 0xE6, 0x07, 0xE6, 0x3C, 0xF2, 0x03, 0x08 } }
// clang-format on

typedef struct _PLATFORM_SETTINGS_PROTOCOL PLATFORM_SETTINGS_PROTOCOL;

/**
  Reads a setting's value. On entry *Size is the buffer's size in bytes; on success it
  is the value's size. A value larger than the buffer is an error.
**/
typedef EFI_STATUS (EFIAPI *PLATFORM_SETTINGS_GET_SETTING) (
  IN PLATFORM_SETTINGS_PROTOCOL *This,
  IN CONST EFI_GUID             *Namespace,
  IN CONST CHAR16               *Name,
  IN VOID                       *Reserved OPTIONAL,
  IN OUT UINT16                 *Size,
  OUT VOID                      *Buffer);

struct _PLATFORM_SETTINGS_PROTOCOL {
  VOID                         *Slot0;       ///< not used by the driver
  PLATFORM_SETTINGS_GET_SETTING GetSetting;  ///< slot 1
};

extern EFI_GUID gPlatformSettingsProtocolGuid;
extern EFI_GUID gPlatformSettingsNamespaceGuid;
