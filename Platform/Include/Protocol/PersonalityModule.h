/** @file
  The personality-module protocol of the platform: it may hand the splash a logo, its
  position and placement switches. The driver calls slots 3 and 6 only.
**/
#pragma once
#include <Uefi.h>

// clang-format off
#define PERSONALITY_MODULE_PROTOCOL_GUID \
  { 0xE8DEEEB0, 0x8804, 0x4CB9, { 0xA2, 0x29, 0x08, 0xD4, 0xF3, 0xB5, 0x9E, 0x12 } }
// clang-format on

typedef struct _PERSONALITY_MODULE_PROTOCOL PERSONALITY_MODULE_PROTOCOL;

/**
  Hands out a logo in the splash's run-length format, owned by the provider, and may
  write its position; a Column of 0xFFFF means no position. Called with a NULL This.
**/
typedef EFI_STATUS (EFIAPI *PERSONALITY_MODULE_GET_LOGO) (
  IN PERSONALITY_MODULE_PROTOCOL *This OPTIONAL,
  OUT CONST UINT32              **Logo,
  OUT UINT16                     *Column,
  OUT UINT16                     *Row);

/// Changes the fields of the 12-byte splash options record the provider wants changed.
typedef EFI_STATUS (EFIAPI *PERSONALITY_MODULE_GET_SPLASH_OPTIONS) (
  IN PERSONALITY_MODULE_PROTOCOL *This,
  IN OUT VOID                    *Options);

struct _PERSONALITY_MODULE_PROTOCOL {
  VOID                                 *Slot0;  ///< not used by the driver
  VOID                                 *Slot1;
  VOID                                 *Slot2;
  PERSONALITY_MODULE_GET_LOGO           GetLogo;  ///< slot 3
  VOID                                 *Slot4;
  VOID                                 *Slot5;
  PERSONALITY_MODULE_GET_SPLASH_OPTIONS GetSplashOptions;  ///< slot 6
};

static_assert (OFFSET_OF (PERSONALITY_MODULE_PROTOCOL, GetLogo) == 3 * sizeof (VOID *), "slot 3");
static_assert (OFFSET_OF (PERSONALITY_MODULE_PROTOCOL, GetSplashOptions) == 6 * sizeof (VOID *), "slot 6");

extern EFI_GUID gPersonalityModuleProtocolGuid;
