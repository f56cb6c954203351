/** @file
  SPLASH_OPTIONS: the placement record a personality-module provider may fill for the
  splash. Exchanged with another driver, so its offsets are fixed.
**/
#pragma once
#include <Uefi.h>

#pragma pack(push, 1)
/// Placement switches a personality-module provider may change; defaults are filled first.
typedef struct {
  UINT16 EnergyStarX;
  UINT16 EnergyStarY;
  UINT32 Reserved1;
  UINT16 Flags;
  UINT8  Reserved2[2];
} SPLASH_OPTIONS;
#pragma pack(pop)
static_assert (sizeof (SPLASH_OPTIONS) == 12, "exchanged with another driver");
static_assert (OFFSET_OF (SPLASH_OPTIONS, EnergyStarX) == 0, "EnergyStarX");
static_assert (OFFSET_OF (SPLASH_OPTIONS, EnergyStarY) == 2, "EnergyStarY");
static_assert (OFFSET_OF (SPLASH_OPTIONS, Flags) == 8, "Flags");

#define SPLASH_OPTION_NO_LOGO        BIT0
#define SPLASH_OPTION_NO_ENERGY_STAR BIT2
