/** @file
  BaseMemoryLib: copying, filling and comparing memory.
**/
#pragma once
#include <Uefi/UefiBaseType.h>

VOID *EFIAPI   CopyMem (OUT VOID *DestinationBuffer, IN CONST VOID *SourceBuffer, IN UINTN Length);
/* Length comes before Value, the reverse of C memset; swapped integer arguments can still compile. */
VOID *EFIAPI   SetMem (OUT VOID *Buffer, IN UINTN Length, IN UINT8 Value);
/* Length counts bytes, not 32-bit values: filling 8 entries takes a Length of 32. */
VOID *EFIAPI   SetMem32 (OUT VOID *Buffer, IN UINTN Length, IN UINT32 Value);
VOID *EFIAPI   ZeroMem (OUT VOID *Buffer, IN UINTN Length);
INTN EFIAPI    CompareMem (IN CONST VOID *DestinationBuffer, IN CONST VOID *SourceBuffer, IN UINTN Length);
BOOLEAN EFIAPI CompareGuid (IN CONST GUID *Guid1, IN CONST GUID *Guid2);
GUID *EFIAPI   CopyGuid (OUT GUID *DestinationGuid, IN CONST GUID *SourceGuid);
