/** @file
  The platform-information protocol of the platform. The driver calls slot 1 only,
  and reads one byte of the record it hands out.
**/
#pragma once
#include <Uefi.h>

// clang-format off
#define PLATFORM_INFO_PROTOCOL_GUID \
  { 0x87C6B749, 0x63CF, 0x430D, { 0x87, 0xB8, 0xE8, 0xCB, 0xDC, 0x87, 0x39, 0xE2 } }
// clang-format on

/// Byte of the record that selects the banked-window back end when nonzero.
#define PLATFORM_INFO_USE_BANKED_DISPLAY_OFFSET 81

typedef EFI_STATUS (EFIAPI *PLATFORM_INFO_GET_PLATFORM_INFO) (OUT VOID **PlatformInfo);

typedef struct {
  VOID                           *Slot0;            ///< not used by the driver
  PLATFORM_INFO_GET_PLATFORM_INFO GetPlatformInfo;  ///< slot 1
} PLATFORM_INFO_PROTOCOL;

extern EFI_GUID gPlatformInfoProtocolGuid;
