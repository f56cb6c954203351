/** @file
  PcdLib: dynamic-ex PCDs read through the PI PCD protocol.
**/
#pragma once
#include <Uefi/UefiBaseType.h>

BOOLEAN EFIAPI LibPcdGetExBool (IN CONST GUID *Guid, IN UINTN TokenNumber);
UINT8 EFIAPI   LibPcdGetEx8 (IN CONST GUID *Guid, IN UINTN TokenNumber);
UINT16 EFIAPI  LibPcdGetEx16 (IN CONST GUID *Guid, IN UINTN TokenNumber);
UINT32 EFIAPI  LibPcdGetEx32 (IN CONST GUID *Guid, IN UINTN TokenNumber);
