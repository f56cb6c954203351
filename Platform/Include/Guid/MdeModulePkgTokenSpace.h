#pragma once
#include <Uefi/UefiBaseType.h>
// clang-format off
#define MDEMODULEPKG_TOKEN_SPACE_GUID { 0xA1AFF049, 0xFDEB, 0x442A, { 0xB3, 0x20, 0x13, 0xAB, 0x4C, 0xB7, 0x2B, 0xBC } }
// clang-format on
extern EFI_GUID gEfiMdeModulePkgTokenSpaceGuid;
