/** @file
  HII string protocol: strings of the package lists.
  Only the GUID and the protocol's name for now; the layout is added with its first user.
**/
#pragma once
#include <Uefi/UefiBaseType.h>

// clang-format off
#define EFI_HII_STRING_PROTOCOL_GUID \
  { 0x0FD96974, 0x23AA, 0x4CDC, { 0xB9, 0xCB, 0x98, 0xD1, 0x77, 0x50, 0x32, 0x2A } }
// clang-format on

typedef struct _EFI_HII_STRING_PROTOCOL EFI_HII_STRING_PROTOCOL;

extern EFI_GUID gEfiHiiStringProtocolGuid;
