/** @file
  Token space of the platform's BMC PCDs.
**/
#pragma once
#include <Uefi/UefiBaseType.h>

// clang-format off
#define BMC_SUPPORT_TOKEN_SPACE_GUID \
  { 0x3DF141BA, 0x47EB, 0x45B3, { 0x98, 0xC2, 0x30, 0x41, 0xAF, 0x59, 0xDA, 0x19 } }
// clang-format on

/// Dynamic-ex UINT8: which BMC the platform carries; 8 keeps the product name in texts.
#define PCD_TOKEN_BMC_SUPPORT_LEVEL 0x50000028

extern EFI_GUID gBmcSupportTokenSpaceGuid;
