/** @file
  The splash composition's primitives: the background blend, the row-background erase,
  the 16-row proportional font and the run-length image decoder. They keep no state and
  never read the screen: transparency is always resolved against the row's own colour.
**/
#include "UserInterfaceComponent.h"

#define SPLASH_FONT_FIRST_CODE 0x20
#define SPLASH_FONT_LAST_CODE  0x7E
#define SPLASH_FONT_SUBSTITUTE ('?' - SPLASH_FONT_FIRST_CODE)
#define SPLASH_FONT_ROWS       16
#define SPLASH_FONT_GAP        2
#define SPLASH_FONT_MAX_WIDTH  31  // a 5-bit width field

#define RLE_HISTORY_SIZE 256
#define RLE_RUN_SIZE     64

/**
  Mixes Paint into RowColour, channel by channel, at Alpha (0 keeps RowColour, 255 gives
  Paint). Bits 24-31 of both colours are ignored; the result's are 0.
**/
UINT32
SplashBlend (
  IN UINT32 RowColour,
  IN UINT32 Paint,
  IN UINT32 Alpha)
{
  UINT32 Result;
  UINT32 Shift;
  UINT32 Back;
  UINT32 Front;

  Alpha &= 0xFF;
  Result = 0;
  for (Shift = 0; Shift <= 16; Shift += 8) {
    Back  = (RowColour >> Shift) & 0xFF;
    Front = (Paint >> Shift) & 0xFF;
    Result |= ((Back * (255 - Alpha) + Front * Alpha) / 255) << Shift;
  }

  return Result;
}

VOID
FillBackground (
  IN EarlyVideoOps *Ops,
  IN UINTN          X,
  IN UINTN          Y,
  IN UINTN          Width,
  IN UINTN          Height,
  IN CONST UINT32  *RowColours)
{
  UINTN Row;

  for (Row = Y; Row < Y + Height; Row++) {
    Ops->FillRect (Ops, X, Row, Width, 1, RowColours[Row]);
  }
}

/// The glyph entry a byte is drawn with; bytes without a glyph take the question mark.
STATIC
UINT16
SplashFontEntry (
  IN CHAR8 Character)
{
  UINT8 Code;

  Code = (UINT8)Character;
  if ((Code < SPLASH_FONT_FIRST_CODE) || (Code > SPLASH_FONT_LAST_CODE)) {
    return mSplashFontGlyphs[SPLASH_FONT_SUBSTITUTE];
  }

  return mSplashFontGlyphs[Code - SPLASH_FONT_FIRST_CODE];
}

UINTN
GetProportionalCharacterWidth (
  IN CHAR8 Character)
{
  return (SplashFontEntry (Character) >> 11) + SPLASH_FONT_GAP;
}

UINTN
GetProportionalStringWidth (
  IN CONST CHAR8 *String)
{
  UINTN Width;

  Width = 0;
  for (; *String != '\0'; String++) {
    Width += GetProportionalCharacterWidth (*String);
  }

  return Width;
}

UINTN
FitProportionalString (
  IN CONST CHAR8 *String,
  IN UINTN        Length,
  IN UINTN        MaxWidth,
  OUT UINTN      *Width)
{
  UINTN Count;
  UINTN Advance;

  *Width = 0;
  for (Count = 0; (Count < Length) && (String[Count] != '\0'); Count++) {
    Advance = GetProportionalCharacterWidth (String[Count]);
    if (*Width + Advance > MaxWidth) {
      break;
    }

    *Width += Advance;
  }

  return Count;
}

/**
  Writes String row by row, one WriteRow per character and glyph row, each run covering
  the glyph and its two pixels of gap, so the whole cell area is painted: set bits in
  Foreground, the rest in the row colour blended with Background at Background's alpha.
**/
VOID
DrawProportionalString (
  IN EarlyVideoOps *Ops,
  IN UINTN          X,
  IN UINTN          Y,
  IN CONST CHAR8   *String,
  IN UINT32         Foreground,
  IN UINT32         Background,
  IN CONST UINT32  *RowColours)
{
  UINT32        Alpha;
  UINT32        RowBackground;
  UINTN         GlyphRow;
  UINTN         Column;
  UINTN         Left;
  UINT16        Entry;
  UINTN         Width;
  CONST UINT16 *Columns;
  CONST CHAR8  *Character;
  UINT32        Run[SPLASH_FONT_MAX_WIDTH + SPLASH_FONT_GAP];

  Alpha = Background >> 24;
  for (GlyphRow = 0; GlyphRow < SPLASH_FONT_ROWS; GlyphRow++) {
    RowBackground = SplashBlend (RowColours[Y + GlyphRow], Background, Alpha);
    Left          = X;
    for (Character = String; *Character != '\0'; Character++) {
      Entry   = SplashFontEntry (*Character);
      Width   = Entry >> 11;
      Columns = &mSplashFontColumns[Entry & 0x7FF];
      for (Column = 0; Column < Width; Column++) {
        Run[Column] = ((Columns[Column] >> GlyphRow) & 1) != 0 ? Foreground : RowBackground;
      }

      Run[Width]     = RowBackground;
      Run[Width + 1] = RowBackground;
      Ops->WriteRow (Ops, Left, Y + GlyphRow, Width + SPLASH_FONT_GAP, Run);
      Left += Width + SPLASH_FONT_GAP;
    }
  }
}

/**
  Decodes a run-length image straight to the target, blending every pixel against its
  row's colour. Pixels leave in runs of at most 64 that never span two rows. The stream
  is trusted and read only as far as the last pixel needs; nothing is clipped.

  A copy word with Count 0 produces no pixel: the decoder reads on with the next word.
**/
VOID
DrawRleImage (
  IN EarlyVideoOps *Ops,
  IN UINTN          X,
  IN UINTN          Y,
  IN CONST UINT32  *Image,
  IN CONST UINT32  *RowColours)
{
  CONST RLE_IMAGE_HEADER *Header;
  CONST UINT32           *Stream;
  UINTN                   Width;
  UINTN                   Height;
  UINTN                   Row;
  UINTN                   Column;
  UINT32                  RowColour;
  UINT32                  Word = 0;
  UINT32                  Pixel;
  UINT32                  Pending;
  UINT8                   ReadIndex;
  UINT8                   WriteIndex;
  UINTN                   RunLength;
  UINT32                  History[RLE_HISTORY_SIZE];
  UINT32                  Run[RLE_RUN_SIZE];

  Header = (CONST RLE_IMAGE_HEADER *)Image;
  Width  = Header->Width;
  Height = Header->Height;
  Stream = Image + sizeof (RLE_IMAGE_HEADER) / sizeof (UINT32);

  // A stream that reaches back to entries it never wrote gets transparent pixels, not
  // whatever the stack held.
  for (Column = 0; Column < RLE_HISTORY_SIZE; Column++) {
    History[Column] = 0;
  }

  Pending    = 0;
  ReadIndex  = 0;
  WriteIndex = 0;
  RunLength  = 0;
  for (Row = 0; Row < Height; Row++) {
    RowColour = RowColours[Y + Row];
    for (Column = 0; Column < Width; Column++) {
      while (Pending == 0) {
        Word = *Stream++;
        if (((Word & 0xFF000000) != 0) || (Word == 0)) {
          break;
        }

        ReadIndex = (UINT8)(Word >> 16);
        Pending   = Word & 0xFFFF;
      }

      if (Pending != 0) {
        Pixel = History[ReadIndex++];
        Pending--;
      } else {
        Pixel = Word;
      }

      History[WriteIndex++] = Pixel;
      Run[RunLength++]      = SplashBlend (RowColour, Pixel, Pixel >> 24);
      if ((RunLength == RLE_RUN_SIZE) || (Column == Width - 1)) {
        Ops->WriteRow (Ops, X + Column + 1 - RunLength, Y + Row, RunLength, Run);
        RunLength = 0;
      }
    }
  }
}
