/** @file
  HII font protocol: glyphs and rendered strings.
  Only the GUID and the protocol's name for now; the layout is added with its first user.
**/
#pragma once
#include <Uefi/UefiBaseType.h>

#define EFI_HII_FONT_PROTOCOL_GUID \
  { 0xE9CA4775, 0x8657, 0x47FC, { 0x97, 0xE7, 0x7E, 0xD6, 0x5A, 0x08, 0x43, 0x24 } }

typedef struct _EFI_HII_FONT_PROTOCOL EFI_HII_FONT_PROTOCOL;

extern EFI_GUID  gEfiHiiFontProtocolGuid;
