/** @file
  The memory functions the compiler emits calls to (struct zeroing and copies).
  The image links no C library, so they live here.

  They are written with the string instructions, so that the optimiser has no loop
  it could recognise and turn back into a call to the function being defined.
**/
#include <Base.h>

extern "C" {

void *
memset (
  void *Destination,
  int   Value,
  UINTN Length)
{
  void *Cursor;

  Cursor = Destination;
  __asm__ __volatile__(
    "rep stosb"
    : "+D"(Cursor), "+c"(Length)
    : "a"((UINT8)Value)
    : "memory");
  return Destination;
}

void *
memcpy (
  void       *Destination,
  const void *Source,
  UINTN       Length)
{
  void       *To;
  const void *From;

  To   = Destination;
  From = Source;
  __asm__ __volatile__(
    "rep movsb"
    : "+D"(To), "+S"(From), "+c"(Length)
    :
    : "memory");
  return Destination;
}

void *
memmove (
  void       *Destination,
  const void *Source,
  UINTN       Length)
{
  UINT8       *To;
  const UINT8 *From;

  To   = (UINT8 *)Destination;
  From = (const UINT8 *)Source;
  if ((To <= From) || (To >= From + Length)) {
    // No overlap that a forward copy would trample.
    return memcpy (Destination, Source, Length);
  }

  // Overlapping with the destination above: copy from the last byte down. The
  // direction flag is clear on entry by the calling convention and must be again on exit.
  To += Length - 1;
  From += Length - 1;
  __asm__ __volatile__(
    "std\n\t"
    "rep movsb\n\t"
    "cld"
    : "+D"(To), "+S"(From), "+c"(Length)
    :
    : "memory");
  return Destination;
}

int
memcmp (
  const void *Left,
  const void *Right,
  UINTN       Length)
{
  const volatile UINT8 *A;
  const volatile UINT8 *B;
  UINTN                 Index;
  UINT8                 ByteA;
  UINT8                 ByteB;

  // Volatile reads keep the loop a loop: no idiom the optimiser could replace with memcmp.
  A = (const volatile UINT8 *)Left;
  B = (const volatile UINT8 *)Right;
  for (Index = 0; Index < Length; Index++) {
    ByteA = A[Index];
    ByteB = B[Index];
    if (ByteA != ByteB) {
      return (int)ByteA - (int)ByteB;
    }
  }

  return 0;
}
}
