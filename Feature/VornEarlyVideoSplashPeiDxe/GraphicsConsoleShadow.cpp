/** @file
  The screen copy of a console device. The splash composition calls FillRect and
  WriteRow hundreds of times for one progress update, and the console draws text runs,
  the cursor and scrolls; each of those used to be a Blt call of its own, which costs a
  GOP more than the pixels it moves. Every drawing now changes the copy, which keeps the
  changed pixels as a few rectangles, and the end of the drawing operation sends those,
  one Blt each. A drawing that repaints what is already there sends nothing.

  The copy is trusted only while it holds what the screen shows. It starts unknown (a new
  device, another graphics mode, a Blt that failed); a clear-screen, which repaints every
  pixel, makes it known again. Until then every drawing goes to Blt directly, as without
  a copy; so does everything when the copy cannot be allocated.
**/
#include "GraphicsConsole.h"
#include <Library/UefiBootServicesTableLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/UefiLib.h>

/**
  A Blt call costs about as much as this many pixels (2 us for the call, 10 ns a pixel):
  two changed rectangles are sent as one when the unchanged pixels that adds are fewer.
**/
#define BLT_CALL_PIXELS 200

/// Within one row, unchanged pixels up to this many still belong to the same changed run.
#define RUN_GAP_PIXELS 8

/// No copy for a screen beyond this on either side; it is drawn on directly.
#define SHADOW_MAXIMUM_SIDE 4096

STATIC
UINTN
RectArea (
  IN CONST GRAPHICS_CONSOLE_RECT *Rect)
{
  return (Rect->Right - Rect->Left) * (Rect->Bottom - Rect->Top);
}

STATIC
GRAPHICS_CONSOLE_RECT
RectJoin (
  IN CONST GRAPHICS_CONSOLE_RECT *A,
  IN CONST GRAPHICS_CONSOLE_RECT *B)
{
  GRAPHICS_CONSOLE_RECT Box;

  Box.Left   = MIN (A->Left, B->Left);
  Box.Top    = MIN (A->Top, B->Top);
  Box.Right  = MAX (A->Right, B->Right);
  Box.Bottom = MAX (A->Bottom, B->Bottom);
  return Box;
}

/// Pixels A and B have in common.
STATIC
UINTN
RectOverlap (
  IN CONST GRAPHICS_CONSOLE_RECT *A,
  IN CONST GRAPHICS_CONSOLE_RECT *B)
{
  UINTN Left;
  UINTN Top;
  UINTN Right;
  UINTN Bottom;

  Left   = MAX (A->Left, B->Left);
  Top    = MAX (A->Top, B->Top);
  Right  = MIN (A->Right, B->Right);
  Bottom = MIN (A->Bottom, B->Bottom);
  return ((Right > Left) && (Bottom > Top)) ? (Right - Left) * (Bottom - Top) : 0;
}

/**
  Whether A and B go out as one rectangle. Normally when that costs less than two calls:
  the pixels the joined rectangle adds are fewer than a call's worth (two overlapping
  rectangles sent apart send their overlap twice, which counts too). While the copy is
  being repainted, its pixels outside what was drawn are not known, so only rectangles
  whose union is a rectangle join; the others are sent apart.
**/
STATIC
BOOLEAN
RectsJoin (
  IN CONST GRAPHICS_CONSOLE_SHADOW *Shadow,
  IN CONST GRAPHICS_CONSOLE_RECT   *A,
  IN CONST GRAPHICS_CONSOLE_RECT   *B)
{
  GRAPHICS_CONSOLE_RECT Box;

  Box = RectJoin (A, B);
  if (Shadow->Resynchronising) {
    return (BOOLEAN)(RectArea (&Box) == RectArea (A) + RectArea (B) - RectOverlap (A, B));
  }

  return (BOOLEAN)(RectArea (&Box) <= RectArea (A) + RectArea (B) + BLT_CALL_PIXELS);
}

/**
  The screen's size and, with a GOP, its mode: the copy belongs to exactly that screen.
  FALSE while the device has no screen to speak of.
**/
STATIC
BOOLEAN
GraphicsConsoleScreenShape (
  IN GRAPHICS_CONSOLE_DEV *Private,
  OUT UINT32              *Width,
  OUT UINT32              *Height,
  OUT UINT32              *GopMode)
{
  UINTN ScreenWidth;
  UINTN ScreenHeight;

  if (Private->GraphicsOutput != NULL) {
    if ((Private->GraphicsOutput->Mode == NULL) || (Private->GraphicsOutput->Mode->Info == NULL)) {
      return FALSE;
    }

    *GopMode = Private->GraphicsOutput->Mode->Mode;
  } else {
    // UGA has no mode list, only a size, which another agent may have set.
    if ((Private->UgaDraw == NULL) || (Private->TextModes == NULL)) {
      return FALSE;
    }

    *GopMode = 0;
  }

  // Both report their sides as UINT32.
  GraphicsConsoleScreenSize (Private, &ScreenWidth, &ScreenHeight);
  *Width  = (UINT32)ScreenWidth;
  *Height = (UINT32)ScreenHeight;
  return (BOOLEAN)((*Width != 0) && (*Height != 0) && (*Width <= SHADOW_MAXIMUM_SIDE) && (*Height <= SHADOW_MAXIMUM_SIDE));
}

/**
  Fits the copy to the screen as it is now. A screen of another shape (a mode set by the
  console or by someone else) makes the copy unknown, and what waited to be sent belonged
  to a screen that is gone. Only an operation that repaints every pixel allocates a copy:
  nothing else could make it trusted. A copy that cannot be had leaves the device drawing
  directly.
**/
STATIC
VOID
GraphicsConsolePrepareShadow (
  IN GRAPHICS_CONSOLE_DEV *Private,
  IN BOOLEAN               RepaintsAll)
{
  GRAPHICS_CONSOLE_SHADOW *Shadow;
  UINT32                   Width;
  UINT32                   Height;
  UINT32                   GopMode;
  UINTN                    Needed;
  UINTN                    PixelBytes;
  BOOLEAN                  Fits;

  Shadow = &Private->Shadow;
  if (!GraphicsConsoleScreenShape (Private, &Width, &Height, &GopMode)) {
    Shadow->Width           = 0;
    Shadow->Height          = 0;
    Shadow->Synchronised    = FALSE;
    Shadow->Resynchronising = FALSE;
    Shadow->DirtyCount      = 0;
    return;
  }

  if ((Shadow->Pixels != NULL) && (Shadow->Width == Width) && (Shadow->Height == Height) && (Shadow->GopMode == GopMode)) {
    return;
  }

  Shadow->Synchronised    = FALSE;
  Shadow->Resynchronising = FALSE;
  Shadow->Covered         = FALSE;
  Shadow->DirtyCount      = 0;
  Shadow->Width           = 0;
  Shadow->Height          = 0;

  Needed = (UINTN)Width * Height;
  Fits   = (BOOLEAN)((Needed <= Shadow->Capacity) && (Height <= Shadow->RowCapacity));
  if (!Fits && !RepaintsAll) {
    return;
  }

  if (!Fits) {
    // One block: the pixels, then per row its hash and its state.
    if (Shadow->Pixels != NULL) {
      FreePool (Shadow->Pixels);
    }

    PixelBytes          = ALIGN_VALUE (Needed * sizeof (UINT32), sizeof (UINT64));
    Shadow->Pixels      = (UINT32 *)AllocatePool (PixelBytes + (UINTN)Height * (sizeof (UINT64) + sizeof (UINT8)));
    Shadow->Capacity    = (Shadow->Pixels != NULL) ? Needed : 0;
    Shadow->RowCapacity = (Shadow->Pixels != NULL) ? Height : 0;
    Shadow->RowHashes   = (Shadow->Pixels != NULL) ? (UINT64 *)((UINT8 *)Shadow->Pixels + PixelBytes) : NULL;
    Shadow->RowStates   = (Shadow->Pixels != NULL) ? (UINT8 *)(Shadow->RowHashes + Height) : NULL;
  }

  if (Shadow->Pixels == NULL) {
    // Drawn on directly; the next clear-screen tries again.
    return;
  }

  Shadow->Width   = Width;
  Shadow->Height  = Height;
  Shadow->GopMode = GopMode;
  SetMem (Shadow->RowStates, Height, GRAPHICS_CONSOLE_ROW_UNWRITTEN);
}

VOID
GraphicsConsoleFreeShadow (
  IN GRAPHICS_CONSOLE_DEV *Private)
{
  if (Private->Shadow.Pixels != NULL) {
    FreePool (Private->Shadow.Pixels);
  }

  ZeroMem (&Private->Shadow, sizeof (Private->Shadow));
}

/// TRUE when drawings go into the copy rather than to Blt.
STATIC
BOOLEAN
ShadowHoldsScreen (
  IN CONST GRAPHICS_CONSOLE_SHADOW *Shadow)
{
  return (BOOLEAN)((Shadow->Pixels != NULL) && (Shadow->Width != 0) && (Shadow->Synchronised || Shadow->Resynchronising));
}

/// Whether the rectangle lies on the copy's screen; written so that no sum can wrap.
STATIC
BOOLEAN
ShadowContains (
  IN CONST GRAPHICS_CONSOLE_SHADOW *Shadow,
  IN UINTN                          X,
  IN UINTN                          Y,
  IN UINTN                          Width,
  IN UINTN                          Height)
{
  return (BOOLEAN)((Width != 0) && (Height != 0) && (X <= Shadow->Width) && (Width <= Shadow->Width - X) &&
                   (Y <= Shadow->Height) && (Height <= Shadow->Height - Y));
}

/**
  A hash of row Y of the copy. What a drawing erases and draws back the same (the splash's
  text under a full redraw, the border of the text screen) comes back to the hash the row
  had before, and the flush leaves it out; 64 bits make two different rows with the same
  hash a matter of 1 in 2^64.
**/
STATIC
UINT64
ShadowRowHash (
  IN CONST GRAPHICS_CONSOLE_SHADOW *Shadow,
  IN UINTN                          Y)
{
  CONST UINT32 *Row;
  UINT64        Hash;
  UINTN         X;

  Row  = Shadow->Pixels + Y * Shadow->Width;
  Hash = 0x9E3779B97F4A7C15ULL ^ Y;
  for (X = 0; X < Shadow->Width; X++) {
    Hash ^= Row[X];
    Hash *= 0xFF51AFD7ED558CCDULL;
    Hash ^= Hash >> 29;
  }

  return Hash;
}

/// Before the first write to row Y since the last flush: what the row was.
STATIC
VOID
ShadowNoteRowWrite (
  IN GRAPHICS_CONSOLE_SHADOW *Shadow,
  IN UINTN                    Y)
{
  if (Shadow->RowStates[Y] == GRAPHICS_CONSOLE_ROW_UNWRITTEN) {
    Shadow->RowHashes[Y] = ShadowRowHash (Shadow, Y);
    Shadow->RowStates[Y] = GRAPHICS_CONSOLE_ROW_WRITTEN;
  }
}

/// Whether row Y differs from what it was at the last flush.
STATIC
BOOLEAN
ShadowRowChanged (
  IN GRAPHICS_CONSOLE_SHADOW *Shadow,
  IN UINTN                    Y)
{
  if (Shadow->RowStates[Y] == GRAPHICS_CONSOLE_ROW_WRITTEN) {
    Shadow->RowStates[Y] = (ShadowRowHash (Shadow, Y) == Shadow->RowHashes[Y]) ? GRAPHICS_CONSOLE_ROW_SAME : GRAPHICS_CONSOLE_ROW_CHANGED;
  }

  return (BOOLEAN)(Shadow->RowStates[Y] == GRAPHICS_CONSOLE_ROW_CHANGED);
}

/// One Blt of rows [Top, Bottom) of Rect from the copy; a failure leaves the copy untrusted.
STATIC
VOID
ShadowSendRows (
  IN GRAPHICS_CONSOLE_DEV        *Private,
  IN CONST GRAPHICS_CONSOLE_RECT *Rect,
  IN UINTN                        Top,
  IN UINTN                        Bottom)
{
  GRAPHICS_CONSOLE_SHADOW *Shadow;
  EFI_STATUS               Status;

  Shadow = &Private->Shadow;
  Status = GraphicsConsoleBlt (
    Private,
    (EFI_GRAPHICS_OUTPUT_BLT_PIXEL *)Shadow->Pixels,
    EfiBltBufferToVideo,
    Rect->Left,
    Top,
    Rect->Left,
    Top,
    Rect->Right - Rect->Left,
    Bottom - Top,
    (UINTN)Shadow->Width * sizeof (UINT32));
  if (EFI_ERROR (Status)) {
    Shadow->Synchronised    = FALSE;
    Shadow->Resynchronising = FALSE;
    Shadow->Covered         = FALSE;
  } else if ((Rect->Left == 0) && (Top == 0) && (Rect->Right == Shadow->Width) && (Bottom == Shadow->Height)) {
    Shadow->Covered = TRUE;
  }
}

/**
  Sends the changed rectangles after a last look for neighbours that grew cheap to send as
  one. Of a trusted copy's rectangle only the rows that differ from what they were go out:
  a band of rows drawn back as they were is left out where that saves more than a call.
  While the copy is being repainted every row written goes out.
**/
STATIC
VOID
GraphicsConsoleSendChanges (
  IN GRAPHICS_CONSOLE_DEV *Private)
{
  GRAPHICS_CONSOLE_SHADOW *Shadow;
  GRAPHICS_CONSOLE_RECT   *Rect;
  UINTN                    Index;
  UINTN                    Other;
  UINTN                    Y;
  UINTN                    RunTop;
  UINTN                    RunBottom;
  BOOLEAN                  Joined;
  BOOLEAN                  Filter;

  Shadow = &Private->Shadow;
  do {
    Joined = FALSE;
    for (Index = 0; (Index < Shadow->DirtyCount) && !Joined; Index++) {
      for (Other = Index + 1; Other < Shadow->DirtyCount; Other++) {
        if (RectsJoin (Shadow, &Shadow->Dirty[Index], &Shadow->Dirty[Other])) {
          Shadow->Dirty[Index] = RectJoin (&Shadow->Dirty[Index], &Shadow->Dirty[Other]);
          Shadow->Dirty[Other] = Shadow->Dirty[--Shadow->DirtyCount];
          Joined               = TRUE;
          break;
        }
      }
    }
  } while (Joined);

  Filter = (BOOLEAN)(Shadow->Synchronised && !Shadow->Resynchronising);
  for (Index = 0; Index < Shadow->DirtyCount; Index++) {
    Rect = &Shadow->Dirty[Index];
    if (!Filter) {
      ShadowSendRows (Private, Rect, Rect->Top, Rect->Bottom);
      continue;
    }

    RunTop    = Rect->Bottom;
    RunBottom = Rect->Bottom;
    for (Y = Rect->Top; Y < Rect->Bottom; Y++) {
      if (!ShadowRowChanged (Shadow, Y)) {
        continue;
      }

      if (RunTop == Rect->Bottom) {
        RunTop = Y;
      } else if ((Y - RunBottom) * (Rect->Right - Rect->Left) > BLT_CALL_PIXELS) {
        ShadowSendRows (Private, Rect, RunTop, RunBottom);
        RunTop = Y;
      }

      RunBottom = Y + 1;
    }

    if (RunTop != Rect->Bottom) {
      ShadowSendRows (Private, Rect, RunTop, RunBottom);
    }
  }

  Shadow->DirtyCount = 0;
  if (Shadow->RowStates != NULL) {
    SetMem (Shadow->RowStates, Shadow->Height, GRAPHICS_CONSOLE_ROW_UNWRITTEN);
  }
}

/// The pixels that sending A and B as one rectangle adds to sending them apart.
STATIC
UINTN
RectJoinCost (
  IN CONST GRAPHICS_CONSOLE_RECT *A,
  IN CONST GRAPHICS_CONSOLE_RECT *B)
{
  GRAPHICS_CONSOLE_RECT Box;

  Box = RectJoin (A, B);
  return RectArea (&Box) + RectOverlap (A, B) - RectArea (A) - RectArea (B);
}

/**
  Remembers that the pixels of Rect changed, joined with the rectangles it is cheap to
  send together with. A full list joins the pair that costs least as one, or, while the
  copy is being repainted, is sent at once.
**/
STATIC
VOID
ShadowAddChange (
  IN GRAPHICS_CONSOLE_DEV *Private,
  IN GRAPHICS_CONSOLE_RECT Rect)
{
  GRAPHICS_CONSOLE_SHADOW *Shadow;
  GRAPHICS_CONSOLE_RECT   *Dirty;
  UINTN                    Index;
  UINTN                    Other;
  UINTN                    First;
  UINTN                    Second;
  UINTN                    Cost;
  UINTN                    LeastCost;
  BOOLEAN                  Joined;

  Shadow = &Private->Shadow;
  Dirty  = Shadow->Dirty;
  for (;;) {
    do {
      Joined = FALSE;
      for (Index = 0; Index < Shadow->DirtyCount; Index++) {
        if (RectsJoin (Shadow, &Dirty[Index], &Rect)) {
          Rect         = RectJoin (&Dirty[Index], &Rect);
          Dirty[Index] = Dirty[--Shadow->DirtyCount];
          Joined       = TRUE;
          break;
        }
      }
    } while (Joined);

    if (Shadow->DirtyCount < GRAPHICS_CONSOLE_DIRTY_RECTS) {
      Dirty[Shadow->DirtyCount++] = Rect;
      return;
    }

    if (Shadow->Resynchronising) {
      GraphicsConsoleSendChanges (Private);
      continue;
    }

    //
    // Of all pairs, the new rectangle among them, the one that adds the fewest pixels
    // joins; the new rectangle is Dirty[DirtyCount] for the search, as if it were listed.
    //
    First     = 0;
    Second    = 0;
    LeastCost = MAX_UINTN;
    for (Index = 0; Index < Shadow->DirtyCount; Index++) {
      Cost = RectJoinCost (&Dirty[Index], &Rect);
      if (Cost < LeastCost) {
        LeastCost = Cost;
        First     = Index;
        Second    = Shadow->DirtyCount;
      }

      for (Other = Index + 1; Other < Shadow->DirtyCount; Other++) {
        Cost = RectJoinCost (&Dirty[Index], &Dirty[Other]);
        if (Cost < LeastCost) {
          LeastCost = Cost;
          First     = Index;
          Second    = Other;
        }
      }
    }

    if (Second == Shadow->DirtyCount) {
      Rect         = RectJoin (&Dirty[First], &Rect);
      Dirty[First] = Dirty[--Shadow->DirtyCount];
    } else {
      // Two listed ones join and make room; the new rectangle is placed in the next round.
      Dirty[First]  = RectJoin (&Dirty[First], &Dirty[Second]);
      Dirty[Second] = Dirty[--Shadow->DirtyCount];
      Joined        = FALSE;
      for (Index = 0; Index < Shadow->DirtyCount; Index++) {
        if ((Index != First) && RectsJoin (Shadow, &Dirty[Index], &Dirty[First])) {
          Joined = TRUE;
          break;
        }
      }

      if (Joined) {
        // The joined pair may now touch a third one cheaply; it goes through the list again.
        Rect         = RectJoin (&Dirty[First], &Rect);
        Dirty[First] = Dirty[--Shadow->DirtyCount];
      }
    }
  }
}

/**
  Writes Count pixels of row Y from X on, from Source (or Fill when Source is NULL), and
  remembers the runs that changed. Backwards walks from the right end, for a move within
  one row to the right.
**/
STATIC
VOID
ShadowWriteRow (
  IN GRAPHICS_CONSOLE_DEV *Private,
  IN UINTN                 X,
  IN UINTN                 Y,
  IN UINTN                 Count,
  IN CONST UINT32         *Source OPTIONAL,
  IN UINT32                Fill,
  IN BOOLEAN               Backwards)
{
  GRAPHICS_CONSOLE_SHADOW *Shadow;
  GRAPHICS_CONSOLE_RECT    Run;
  UINT32                  *Row;
  UINT32                   Pixel;
  UINTN                    Step;
  UINTN                    Index;
  UINTN                    RunFirst;
  UINTN                    RunLast;
  BOOLEAN                  InRun;

  Shadow = &Private->Shadow;
  Row    = Shadow->Pixels + Y * Shadow->Width + X;
  if (Shadow->Resynchronising) {
    // What the screen shows is not known: every pixel written is a change.
    for (Step = 0; Step < Count; Step++) {
      Index      = Backwards ? Count - 1 - Step : Step;
      Row[Index] = (Source != NULL) ? Source[Index] : Fill;
    }

    Run.Left   = X;
    Run.Right  = X + Count;
    Run.Top    = Y;
    Run.Bottom = Y + 1;
    ShadowAddChange (Private, Run);
    return;
  }

  ShadowNoteRowWrite (Shadow, Y);

  // Runs are kept as the first and last index of the walk; the rectangle takes both ends.
  InRun    = FALSE;
  RunFirst = 0;
  RunLast  = 0;
  for (Step = 0; Step < Count; Step++) {
    Index = Backwards ? Count - 1 - Step : Step;
    Pixel = (Source != NULL) ? Source[Index] : Fill;
    if (Row[Index] == Pixel) {
      continue;
    }

    Row[Index] = Pixel;
    if (InRun && (Step - RunLast > RUN_GAP_PIXELS + 1)) {
      Run.Left   = X + MIN (Backwards ? Count - 1 - RunFirst : RunFirst, Backwards ? Count - 1 - RunLast : RunLast);
      Run.Right  = X + 1 + MAX (Backwards ? Count - 1 - RunFirst : RunFirst, Backwards ? Count - 1 - RunLast : RunLast);
      Run.Top    = Y;
      Run.Bottom = Y + 1;
      ShadowAddChange (Private, Run);
      InRun = FALSE;
    }

    if (!InRun) {
      InRun    = TRUE;
      RunFirst = Step;
    }

    RunLast = Step;
  }

  if (InRun) {
    Run.Left   = X + MIN (Backwards ? Count - 1 - RunFirst : RunFirst, Backwards ? Count - 1 - RunLast : RunLast);
    Run.Right  = X + 1 + MAX (Backwards ? Count - 1 - RunFirst : RunFirst, Backwards ? Count - 1 - RunLast : RunLast);
    Run.Top    = Y;
    Run.Bottom = Y + 1;
    ShadowAddChange (Private, Run);
  }
}

VOID
GraphicsConsoleBeginDrawing (
  IN GRAPHICS_CONSOLE_DEV *Private,
  IN BOOLEAN               RepaintsAll)
{
  GRAPHICS_CONSOLE_SHADOW *Shadow;
  EFI_TPL                  Tpl;

  Shadow = &Private->Shadow;
  if (Shadow->Depth == 0) {
    // Console drawings run at TPL_NOTIFY, so the progress redraw cannot cut into one.
    Tpl = EfiGetCurrentTpl ();
    if (Tpl < TPL_NOTIFY) {
      Shadow->SavedTpl  = gBS->RaiseTPL (TPL_NOTIFY);
      Shadow->RaisedTpl = TRUE;
    }
  }

  Shadow->Depth++;
  GraphicsConsolePrepareShadow (Private, RepaintsAll);
  if (RepaintsAll && (Shadow->Pixels != NULL) && (Shadow->Width != 0) && !Shadow->Synchronised) {
    Shadow->Resynchronising = TRUE;
  }
}

VOID
GraphicsConsoleEndDrawing (
  IN GRAPHICS_CONSOLE_DEV *Private)
{
  GRAPHICS_CONSOLE_SHADOW *Shadow;
  EFI_STATUS               Status;

  Shadow = &Private->Shadow;
  ASSERT (Shadow->Depth > 0);
  if (Shadow->Depth == 0) {
    return;
  }

  if (--Shadow->Depth != 0) {
    return;
  }

  if (Shadow->Pixels != NULL) {
    GraphicsConsoleSendChanges (Private);
  }

  if (Shadow->Resynchronising) {
    //
    // A repaint that did not reach every pixel (a splash drawn on a smaller screen, rows
    // refused off its edge) leaves parts of the copy unknown: take them from the screen.
    //
    Shadow->Resynchronising = FALSE;
    Shadow->Synchronised    = Shadow->Covered;
    if (!Shadow->Covered) {
      Status = GraphicsConsoleBlt (
        Private,
        (EFI_GRAPHICS_OUTPUT_BLT_PIXEL *)Shadow->Pixels,
        EfiBltVideoToBltBuffer,
        0,
        0,
        0,
        0,
        Shadow->Width,
        Shadow->Height,
        (UINTN)Shadow->Width * sizeof (UINT32));
      Shadow->Synchronised = (BOOLEAN)!EFI_ERROR (Status);
    }
  }

  Shadow->Covered = FALSE;
  if (Shadow->RaisedTpl) {
    Shadow->RaisedTpl = FALSE;
    gBS->RestoreTPL (Shadow->SavedTpl);
  }
}

VOID
GraphicsConsoleForgetScreen (
  IN GRAPHICS_CONSOLE_DEV *Private)
{
  // A mode set blanks the screen, even one of the same shape: the copy no longer holds
  // what is shown until a repaint covers it again.
  Private->Shadow.Synchronised    = FALSE;
  Private->Shadow.Resynchronising = FALSE;
  Private->Shadow.Covered         = FALSE;
  Private->Shadow.DirtyCount      = 0;
}

EFI_STATUS
GraphicsConsoleFill (
  IN GRAPHICS_CONSOLE_DEV *Private,
  IN UINTN                 X,
  IN UINTN                 Y,
  IN UINTN                 Width,
  IN UINTN                 Height,
  IN UINT32                Pixel)
{
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL_UNION Colour;
  UINTN                               Row;

  if (!ShadowHoldsScreen (&Private->Shadow)) {
    Colour.Raw = Pixel;
    return GraphicsConsoleBlt (Private, &Colour.Pixel, EfiBltVideoFill, 0, 0, X, Y, Width, Height, 0);
  }

  // A GOP refuses a rectangle that leaves its screen, and draws none of it.
  if (!ShadowContains (&Private->Shadow, X, Y, Width, Height)) {
    return EFI_INVALID_PARAMETER;
  }

  for (Row = 0; Row < Height; Row++) {
    ShadowWriteRow (Private, X, Y + Row, Width, NULL, Pixel, FALSE);
  }

  return EFI_SUCCESS;
}

EFI_STATUS
GraphicsConsolePut (
  IN GRAPHICS_CONSOLE_DEV *Private,
  IN CONST VOID           *Buffer,
  IN UINTN                 X,
  IN UINTN                 Y,
  IN UINTN                 Width,
  IN UINTN                 Height,
  IN UINTN                 Delta)
{
  UINTN Row;

  if (Delta == 0) {
    Delta = Width * sizeof (UINT32);
  }

  if (!ShadowHoldsScreen (&Private->Shadow)) {
    // A buffer-to-video transfer only reads the buffer.
    return GraphicsConsoleBlt (Private, (EFI_GRAPHICS_OUTPUT_BLT_PIXEL *)(UINTN)Buffer, EfiBltBufferToVideo, 0, 0, X, Y, Width, Height, Delta);
  }

  if ((Buffer == NULL) || !ShadowContains (&Private->Shadow, X, Y, Width, Height)) {
    return EFI_INVALID_PARAMETER;
  }

  for (Row = 0; Row < Height; Row++) {
    ShadowWriteRow (Private, X, Y + Row, Width, (CONST UINT32 *)((CONST UINT8 *)Buffer + Row * Delta), 0, FALSE);
  }

  return EFI_SUCCESS;
}

EFI_STATUS
GraphicsConsoleGet (
  IN GRAPHICS_CONSOLE_DEV *Private,
  OUT VOID                *Buffer,
  IN UINTN                 X,
  IN UINTN                 Y,
  IN UINTN                 Width,
  IN UINTN                 Height,
  IN UINTN                 Delta)
{
  GRAPHICS_CONSOLE_SHADOW *Shadow;
  UINTN                    Row;

  Shadow = &Private->Shadow;
  if (Delta == 0) {
    Delta = Width * sizeof (UINT32);
  }

  if (!Shadow->Synchronised || !ShadowHoldsScreen (Shadow)) {
    // The copy does not know these pixels yet: what was drawn so far goes out, and the
    // screen is read.
    if (ShadowHoldsScreen (Shadow)) {
      GraphicsConsoleSendChanges (Private);
    }

    return GraphicsConsoleBlt (Private, (EFI_GRAPHICS_OUTPUT_BLT_PIXEL *)Buffer, EfiBltVideoToBltBuffer, X, Y, 0, 0, Width, Height, Delta);
  }

  if ((Buffer == NULL) || !ShadowContains (Shadow, X, Y, Width, Height)) {
    return EFI_INVALID_PARAMETER;
  }

  for (Row = 0; Row < Height; Row++) {
    CopyMem ((UINT8 *)Buffer + Row * Delta, Shadow->Pixels + (Y + Row) * Shadow->Width + X, Width * sizeof (UINT32));
  }

  return EFI_SUCCESS;
}

EFI_STATUS
GraphicsConsoleMove (
  IN GRAPHICS_CONSOLE_DEV *Private,
  IN UINTN                 SourceX,
  IN UINTN                 SourceY,
  IN UINTN                 X,
  IN UINTN                 Y,
  IN UINTN                 Width,
  IN UINTN                 Height)
{
  GRAPHICS_CONSOLE_SHADOW *Shadow;
  UINTN                    Step;
  UINTN                    Row;
  BOOLEAN                  Upwards;

  Shadow = &Private->Shadow;
  if (Shadow->Resynchronising) {
    // A move reads pixels the copy may not know: the repaint is given up, and the copy
    // stays unknown until the next clear-screen.
    GraphicsConsoleSendChanges (Private);
    Shadow->Resynchronising = FALSE;
    Shadow->Covered         = FALSE;
  }

  if (!ShadowHoldsScreen (Shadow)) {
    return GraphicsConsoleBlt (Private, NULL, EfiBltVideoToVideo, SourceX, SourceY, X, Y, Width, Height, 0);
  }

  if (!ShadowContains (Shadow, SourceX, SourceY, Width, Height) || !ShadowContains (Shadow, X, Y, Width, Height)) {
    return EFI_INVALID_PARAMETER;
  }

  // Rows in the order that reads every source row before it is written over.
  Upwards = (BOOLEAN)(SourceY >= Y);
  for (Step = 0; Step < Height; Step++) {
    Row = Upwards ? Step : Height - 1 - Step;
    ShadowWriteRow (
      Private,
      X,
      Y + Row,
      Width,
      Shadow->Pixels + (SourceY + Row) * Shadow->Width + SourceX,
      0,
      (BOOLEAN)((SourceY == Y) && (SourceX < X)));
  }

  return EFI_SUCCESS;
}
