/** @file
  The platform logo protocol: a logo in the splash's run-length format and its
  position. The driver calls slot 1 only.
**/
#pragma once
#include <Uefi.h>

// clang-format off
#define PLATFORM_LOGO_PROTOCOL_GUID \
  { 0x0EC0600C, 0x20E3, 0x4F0E, { 0xA6, 0x71, 0x05, 0xA2, 0x68, 0x27, 0x86, 0x86 } }
// clang-format on

typedef struct _PLATFORM_LOGO_PROTOCOL PLATFORM_LOGO_PROTOCOL;

/// A Column of 0xFFFF means no position; the logo stays owned by the provider.
typedef EFI_STATUS (EFIAPI *PLATFORM_LOGO_GET_LOGO) (
  IN PLATFORM_LOGO_PROTOCOL *This,
  OUT CONST UINT32         **Logo,
  OUT UINT16                *Column,
  OUT UINT16                *Row);

struct _PLATFORM_LOGO_PROTOCOL {
  VOID                  *Slot0;    ///< not used by the driver
  PLATFORM_LOGO_GET_LOGO GetLogo;  ///< slot 1
};

static_assert (OFFSET_OF (PLATFORM_LOGO_PROTOCOL, GetLogo) == sizeof (VOID *), "slot 1");

extern EFI_GUID gPlatformLogoProtocolGuid;
