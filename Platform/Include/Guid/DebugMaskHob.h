/** @file
  Debug-mask HOB: a platform that wants other debug settings than the delivered ones
  leaves this HOB; DebugLib's constructor takes both masks from it.
**/
#pragma once
#include <Uefi/UefiBaseType.h>

// clang-format off
#define VORN_DEBUG_MASK_HOB_GUID \
  { 0x5B3E4A61, 0x2C7D, 0x4E19, { 0x9A, 0x4B, 0x71, 0x0C, 0x3D, 0x52, 0xE8, 0x16 } }
// clang-format on

typedef struct {
  UINT32 ErrorLevel;    ///< DEBUG_* levels printed
  UINT32 PropertyMask;  ///< DEBUG_PROPERTY_* bits
} VORN_DEBUG_MASK_HOB_DATA;

extern EFI_GUID gVornDebugMaskHobGuid;
