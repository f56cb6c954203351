/*
 * Supplies the ready-to-boot event group GUID in two forms: a brace initialiser for definitions
 * and an extern object whose address callers can pass.
 */
#pragma once
#include <Uefi/UefiBaseType.h>
#define EFI_EVENT_GROUP_READY_TO_BOOT                \
  {                                                  \
    0x7CE88FB3, 0x4BD7, 0x4679,                      \
    {                                                \
      0x87, 0xA8, 0xA8, 0xD8, 0xDE, 0xE5, 0x0D, 0x2B \
    }                                                \
  }
extern EFI_GUID gEfiEventReadyToBootGuid;
