/** @file
  MemoryAllocationLib: boot-services pool through gBS.
**/
#pragma once
#include <Uefi/UefiBaseType.h>

VOID *EFIAPI AllocatePool (IN UINTN AllocationSize);
VOID *EFIAPI AllocateZeroPool (IN UINTN AllocationSize);
VOID *EFIAPI AllocateCopyPool (IN UINTN AllocationSize, IN CONST VOID *Buffer);
/* The caller supplies OldSize because UEFI pool services have no call that reports the size of an
   allocated buffer. */
VOID *EFIAPI ReallocatePool (IN UINTN OldSize, IN UINTN NewSize, IN VOID *OldBuffer OPTIONAL);
VOID EFIAPI  FreePool (IN VOID *Buffer);
