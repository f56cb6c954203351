/** @file
  HII database protocol: package lists and their notifications.
  Only the GUID and the protocol's name for now; the layout is added with its first user.
**/
#pragma once
#include <Uefi/UefiBaseType.h>

#define EFI_HII_DATABASE_PROTOCOL_GUID \
  { 0xEF9FC172, 0xA1B2, 0x4693, { 0xB3, 0x27, 0x6D, 0x32, 0xFC, 0x41, 0x60, 0x42 } }

typedef struct _EFI_HII_DATABASE_PROTOCOL EFI_HII_DATABASE_PROTOCOL;

extern EFI_GUID  gEfiHiiDatabaseProtocolGuid;
