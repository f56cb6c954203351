/** @file
  Runs of pixel stores shared by the two hardware back ends.
**/
#include <Uefi.h>
#include <Library/IoLib.h>
#include "EarlyVideoBackEnd.h"

/// Pixels one buffered store of a fill carries: a row of the bar or of an erase is a few
/// such runs, and the buffer stays small on the boot-service stack.
#define FILL_RUN_PIXELS 64

VOID
EarlyVideoStoreFill (
  IN UINTN  Address,
  IN UINTN  Count,
  IN UINT32 Color)
{
  UINT32 Run[FILL_RUN_PIXELS];
  UINTN  Index;
  UINTN  Length;

  for (Index = 0; Index < MIN (Count, (UINTN)FILL_RUN_PIXELS); Index++) {
    Run[Index] = Color;
  }

  for (Index = 0; Index < Count; Index += Length) {
    Length = MIN (Count - Index, (UINTN)FILL_RUN_PIXELS);
    MmioWriteBuffer32 (Address + Index * 4, Length * 4, Run);
  }
}
