/** @file
  HII image protocol: images of the package lists.
  Only the GUID and the protocol's name for now; the layout is added with its first user.
**/
#pragma once
#include <Uefi/UefiBaseType.h>

// clang-format off
#define EFI_HII_IMAGE_PROTOCOL_GUID \
  { 0x31A6406A, 0x6BDF, 0x4E46, { 0xB2, 0xA2, 0xEB, 0xAA, 0x89, 0xC4, 0x09, 0x20 } }
// clang-format on

typedef struct _EFI_HII_IMAGE_PROTOCOL EFI_HII_IMAGE_PROTOCOL;

extern EFI_GUID gEfiHiiImageProtocolGuid;
