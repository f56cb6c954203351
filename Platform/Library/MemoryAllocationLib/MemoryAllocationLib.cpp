/** @file
  MemoryAllocationLib over the boot-services pool. Every allocation is
  EfiBootServicesData; a failed allocation gives NULL.
**/
#include <Uefi.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/UefiBootServicesTableLib.h>

// The zeroing, copying and resizing variants all obtain memory through AllocatePool, so its gBS
// check covers them too and each only tests the pointer for NULL. Buffers go back through
// FreePool, which ReallocatePool also calls on the old block once its bytes are copied.
VOID *EFIAPI
AllocatePool (
  IN UINTN AllocationSize)
{
  EFI_STATUS Status;
  VOID      *Buffer;

  if (gBS == NULL) {
    return NULL;
  }

  Buffer = NULL;
  Status = gBS->AllocatePool (EfiBootServicesData, AllocationSize, &Buffer);
  if (EFI_ERROR (Status)) {
    return NULL;
  }

  return Buffer;
}

VOID *EFIAPI
AllocateZeroPool (
  IN UINTN AllocationSize)
{
  VOID *Buffer;

  Buffer = AllocatePool (AllocationSize);
  if (Buffer != NULL) {
    ZeroMem (Buffer, AllocationSize);
  }

  return Buffer;
}

VOID *EFIAPI
AllocateCopyPool (
  IN UINTN       AllocationSize,
  IN CONST VOID *Buffer)
{
  VOID *Copy;

  ASSERT (Buffer != NULL);
  // ASSERT can compile to nothing, so this test is what keeps CopyMem from a NULL source.
  if (Buffer == NULL) {
    return NULL;
  }

  Copy = AllocatePool (AllocationSize);
  if (Copy != NULL) {
    CopyMem (Copy, Buffer, AllocationSize);
  }

  return Copy;
}

VOID *EFIAPI
ReallocatePool (
  IN UINTN OldSize,
  IN UINTN NewSize,
  IN VOID *OldBuffer OPTIONAL)
{
  VOID *NewBuffer;

  // On failure the old buffer stays the caller's, untouched.
  NewBuffer = AllocateZeroPool (NewSize);
  if ((NewBuffer != NULL) && (OldBuffer != NULL)) {
    // Growing 16 bytes to 24 copies 16 and leaves the last 8 zero; shrinking 24 to 16 copies 16.
    CopyMem (NewBuffer, OldBuffer, MIN (OldSize, NewSize));
    FreePool (OldBuffer);
  }

  return NewBuffer;
}

VOID EFIAPI
FreePool (
  IN VOID *Buffer)
{
  EFI_STATUS Status;

  if (gBS == NULL) {
    return;
  }

  Status = gBS->FreePool (Buffer);
  // With no return value, a failed free shows only through this assertion.
  ASSERT_EFI_ERROR (Status);
}
