/** @file
  BaseMemoryLib: copying, filling and comparing memory, in plain loops.

  The firmware image defines memcpy and memset for the compiler, possibly on top of
  these functions; clang is therefore told not to turn the loops below back into
  calls of those (which would recurse).
**/
#include <Base.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>

#if defined(__clang__)
// Applied to the functions whose own loops copy or fill, since those are the shapes a compiler
// replaces with library calls.
#define NO_MEMORY_BUILTINS __attribute__ ((no_builtin))
#else
#define NO_MEMORY_BUILTINS
#endif

NO_MEMORY_BUILTINS
VOID *EFIAPI
CopyMem (
  OUT VOID      *DestinationBuffer,
  IN CONST VOID *SourceBuffer,
  IN UINTN       Length)
{
  UINT8       *Destination;
  CONST UINT8 *Source;

  // Stands before the asserts so that a zero length is accepted even with NULL pointers.
  if ((Length == 0) || (DestinationBuffer == SourceBuffer)) {
    return DestinationBuffer;
  }

  ASSERT (DestinationBuffer != NULL && SourceBuffer != NULL);
  // Uses Length - 1, the offset of the last byte, so a buffer that ends exactly at the top of the
  // address space passes.
  ASSERT ((Length - 1) <= (MAX_UINTN - (UINTN)DestinationBuffer));
  ASSERT ((Length - 1) <= (MAX_UINTN - (UINTN)SourceBuffer));

  Destination = (UINT8 *)DestinationBuffer;
  Source      = (CONST UINT8 *)SourceBuffer;
  // Overlap: copy from the end when the destination starts inside the source.
  if (((UINTN)Destination > (UINTN)Source) && (((UINTN)Destination - (UINTN)Source) < Length)) {
    // The test sees the old Length and the body the decremented one, so indexes run from Length -
    // 1 to 0. Copying 4 bytes from 0x100 to 0x102 moves index 3 first; going forward would
    // overwrite 0x102 before it was read.
    while (Length-- != 0) {
      Destination[Length] = Source[Length];
    }
  } else {
    for (UINTN Index = 0; Index < Length; Index++) {
      Destination[Index] = Source[Index];
    }
  }

  return DestinationBuffer;
}

NO_MEMORY_BUILTINS
VOID *EFIAPI
SetMem (
  OUT VOID *Buffer,
  IN UINTN  Length,
  IN UINT8  Value)
{
  UINT8 *Bytes;

  if (Length == 0) {
    return Buffer;
  }

  ASSERT (Buffer != NULL);
  Bytes = (UINT8 *)Buffer;
  for (UINTN Index = 0; Index < Length; Index++) {
    Bytes[Index] = Value;
  }

  return Buffer;
}

NO_MEMORY_BUILTINS
VOID *EFIAPI
SetMem32 (
  OUT VOID *Buffer,
  IN UINTN  Length,
  IN UINT32 Value)
{
  UINT32 *Words;

  if (Length == 0) {
    return Buffer;
  }

  ASSERT (Buffer != NULL);
  ASSERT (((UINTN)Buffer & 3) == 0);
  ASSERT ((Length & 3) == 0);
  Words = (UINT32 *)Buffer;
  // Length is in bytes: 16 fills 4 words. The asserts above require a multiple of 4 and an aligned
  // buffer.
  for (UINTN Index = 0; Index < Length / sizeof (UINT32); Index++) {
    Words[Index] = Value;
  }

  return Buffer;
}

VOID *EFIAPI
ZeroMem (
  OUT VOID *Buffer,
  IN UINTN  Length)
{
  // Relies on SetMem for the zero length case and the loop attribute.
  return SetMem (Buffer, Length, 0);
}

INTN EFIAPI
CompareMem (
  IN CONST VOID *DestinationBuffer,
  IN CONST VOID *SourceBuffer,
  IN UINTN       Length)
{
  CONST UINT8 *Destination;
  CONST UINT8 *Source;

  if ((Length == 0) || (DestinationBuffer == SourceBuffer)) {
    return 0;
  }

  ASSERT (DestinationBuffer != NULL && SourceBuffer != NULL);
  Destination = (CONST UINT8 *)DestinationBuffer;
  Source      = (CONST UINT8 *)SourceBuffer;
  for (UINTN Index = 0; Index < Length; Index++) {
    if (Destination[Index] != Source[Index]) {
      // Bytes are compared unsigned, so 0x80 against 0x7F gives 1. The first difference decides.
      return (INTN)Destination[Index] - (INTN)Source[Index];
    }
  }

  return 0;
}

BOOLEAN
EFIAPI
CompareGuid (
  IN CONST GUID *Guid1,
  IN CONST GUID *Guid2)
{
  ASSERT (Guid1 != NULL && Guid2 != NULL);
  // In a build without asserts, two NULL pointers count as equal and a single NULL as different.
  if ((Guid1 == NULL) || (Guid2 == NULL)) {
    return (BOOLEAN)(Guid1 == Guid2);
  }

  // Comparing raw bytes is enough because a GUID is 16 bytes with no padding.
  return (BOOLEAN)(CompareMem (Guid1, Guid2, sizeof (GUID)) == 0);
}

GUID *EFIAPI
CopyGuid (
  OUT GUID      *DestinationGuid,
  IN CONST GUID *SourceGuid)
{
  CopyMem (DestinationGuid, SourceGuid, sizeof (GUID));
  return DestinationGuid;
}
