/** @file
  HII configuration routing protocol.
  Only the GUID and the protocol's name for now; the layout is added with its first user.
**/
#pragma once
#include <Uefi/UefiBaseType.h>

// clang-format off
#define EFI_HII_CONFIG_ROUTING_PROTOCOL_GUID \
  { 0x587E72D7, 0xCC50, 0x4F79, { 0x82, 0x09, 0xCA, 0x29, 0x1F, 0xC1, 0xA1, 0x0F } }
// clang-format on

typedef struct _EFI_HII_CONFIG_ROUTING_PROTOCOL EFI_HII_CONFIG_ROUTING_PROTOCOL;

extern EFI_GUID gEfiHiiConfigRoutingProtocolGuid;
