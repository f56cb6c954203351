/** @file
  The console's Simple Text Output operations: string output with wrapping and
  scrolling, string test, mode query and set, attributes, cursor position and cursor
  visibility, and the attribute colours that every console drawing uses.

  The cursor is an XOR pattern: every operation that changes what it covers flips it
  off first, with the colours it was drawn in, and on again afterwards.
**/
#include "GraphicsConsole.h"
#include <Library/UefiBootServicesTableLib.h>
#include <Library/MemoryAllocationLib.h>

/// Foreground by index (attribute & 0x0F), background by index ((attribute & 0x7F) >> 4).
STATIC CONST EFI_GRAPHICS_OUTPUT_BLT_PIXEL mGraphicsColors[16] = {
  // Blue  Green Red   Reserved
  { 0x00, 0x00, 0x00, 0x00 },  // black
  { 0x98, 0x00, 0x00, 0x00 },  // blue
  { 0x00, 0x98, 0x00, 0x00 },  // green
  { 0x98, 0x98, 0x00, 0x00 },  // cyan
  { 0x00, 0x00, 0x98, 0x00 },  // red
  { 0x98, 0x00, 0x98, 0x00 },  // magenta
  { 0x00, 0x98, 0x98, 0x00 },  // brown
  { 0x98, 0x98, 0x98, 0x00 },  // light grey
  { 0x30, 0x30, 0x30, 0x00 },  // dark grey
  { 0xFF, 0x00, 0x00, 0x00 },  // light blue
  { 0x00, 0xFF, 0x00, 0x00 },  // light green
  { 0xFF, 0xFF, 0x00, 0x00 },  // light cyan
  { 0x00, 0x00, 0xFF, 0x00 },  // light red
  { 0xFF, 0x00, 0xFF, 0x00 },  // light magenta
  { 0x00, 0xFF, 0xFF, 0x00 },  // yellow
  { 0xFF, 0xFF, 0xFF, 0x00 },  // white
};

/// A narrow space, and the line end.
STATIC CHAR16 mSpaceStr[]   = { GRAPHICS_CONSOLE_NARROW_CHAR, 0x0020, 0x0000 };
STATIC CHAR16 mCrLfString[] = { GRAPHICS_CONSOLE_CHAR_CARRIAGE_RETURN, GRAPHICS_CONSOLE_CHAR_LINEFEED, 0x0000 };

GRAPHICS_CONSOLE_TEXT_MODE *
GraphicsConsoleCurrentTextMode (
  IN GRAPHICS_CONSOLE_DEV *Private)
{
  return &Private->TextModes[Private->TextOutMode.Mode];
}

VOID
GraphicsConsoleScreenSize (
  IN GRAPHICS_CONSOLE_DEV *Private,
  OUT UINTN               *Width,
  OUT UINTN               *Height)
{
  UINT32 HorizontalResolution;
  UINT32 VerticalResolution;
  UINT32 ColorDepth;
  UINT32 RefreshRate;

  if (Private->GraphicsOutput != NULL) {
    *Width  = Private->GraphicsOutput->Mode->Info->HorizontalResolution;
    *Height = Private->GraphicsOutput->Mode->Info->VerticalResolution;
    return;
  }

  *Width  = GRAPHICS_CONSOLE_SCREEN_WIDTH;
  *Height = GRAPHICS_CONSOLE_SCREEN_HEIGHT;
  if (Private->TextModes != NULL) {
    *Width  = GraphicsConsoleCurrentTextMode (Private)->ScreenWidth;
    *Height = GraphicsConsoleCurrentTextMode (Private)->ScreenHeight;
  }

  // UGA Draw tells no one of a mode set: its screen is only known by asking.
  if ((Private->UgaDraw != NULL) &&
      !EFI_ERROR (Private->UgaDraw->GetMode (Private->UgaDraw, &HorizontalResolution, &VerticalResolution, &ColorDepth, &RefreshRate)))
  {
    *Width  = HorizontalResolution;
    *Height = VerticalResolution;
  }
}

BOOLEAN
GraphicsConsoleTextAreaFits (
  IN GRAPHICS_CONSOLE_DEV             *Private,
  IN CONST GRAPHICS_CONSOLE_TEXT_MODE *Mode)
{
  UINTN ScreenWidth;
  UINTN ScreenHeight;

  GraphicsConsoleScreenSize (Private, &ScreenWidth, &ScreenHeight);
  return (BOOLEAN)((Mode->OffsetX >= 0) && (Mode->OffsetY >= 0) &&
                   ((UINTN)Mode->OffsetX + Mode->Columns * EFI_GLYPH_WIDTH <= ScreenWidth) &&
                   ((UINTN)Mode->OffsetY + Mode->Rows * EFI_GLYPH_HEIGHT <= ScreenHeight));
}

EFI_STATUS
GraphicsConsoleGetTextColors (
  IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This,
  OUT EFI_GRAPHICS_OUTPUT_BLT_PIXEL  *Foreground,
  OUT EFI_GRAPHICS_OUTPUT_BLT_PIXEL  *Background)
{
  INTN Attribute;

  // Bit 7 is the wide state, not a colour.
  Attribute   = This->Mode->Attribute & 0x7F;
  *Foreground = mGraphicsColors[Attribute & 0x0F];
  *Background = mGraphicsColors[Attribute >> 4];
  return EFI_SUCCESS;
}

/**
  Resets the console: the background to black, the foreground kept, and text mode 0 set
  again.

  @param[in] This                  The console's Simple Text Output protocol.
  @param[in] ExtendedVerification  Not used.

  @retval EFI_SUCCESS           Text mode 0 is set and the screen cleared.
  @retval EFI_UNSUPPORTED       The device cannot show text mode 0.
  @retval EFI_OUT_OF_RESOURCES  The row buffer of the mode could not be allocated.
  @retval EFI_DEVICE_ERROR      The controller failed to set the graphics mode.
**/
EFI_STATUS
EFIAPI
GraphicsConsoleConOutReset (
  IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This,
  IN BOOLEAN                          ExtendedVerification)
{
  (VOID) ExtendedVerification;

  // Keeps the foreground, puts the background to black.
  This->SetAttribute (This, (UINTN)(This->Mode->Attribute & 0x0F));
  return This->SetMode (This, 0);
}

/**
  Moves the text area up one row, all rows but the first, and fills the freed last row
  with Background.
**/
STATIC
VOID
GraphicsConsoleScrollUp (
  IN GRAPHICS_CONSOLE_DEV             *Private,
  IN CONST GRAPHICS_CONSOLE_TEXT_MODE *Mode,
  IN EFI_GRAPHICS_OUTPUT_BLT_PIXEL    *Background)
{
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL_UNION Fill;
  UINTN                               Width;
  UINTN                               Height;

  if (!GraphicsConsoleTextAreaFits (Private, Mode)) {
    return;
  }

  Width      = Mode->Columns * EFI_GLYPH_WIDTH;
  Height     = (Mode->Rows - 1) * EFI_GLYPH_HEIGHT;
  Fill.Pixel = *Background;

  // Failures here cannot be reported to anyone meaningfully; the text just stays.
  GraphicsConsoleMove (
    Private,
    (UINTN)Mode->OffsetX,
    (UINTN)Mode->OffsetY + EFI_GLYPH_HEIGHT,
    (UINTN)Mode->OffsetX,
    (UINTN)Mode->OffsetY,
    Width,
    Height);
  GraphicsConsoleFill (Private, (UINTN)Mode->OffsetX, (UINTN)Mode->OffsetY + Height, Width, EFI_GLYPH_HEIGHT, Fill.Raw);
}

/**
  Whether OutputString acts on a unit instead of drawing it: the end of the string, the
  backspace, the line feed, the carriage return and the two width switches. A run of
  drawn characters ends at the first of them.

  @param[in] Unit  A UCS-2 unit of the string.

  @retval TRUE   OutputString acts on the unit.
  @retval FALSE  The unit is drawn as a character.
**/
STATIC
BOOLEAN
GraphicsConsoleIsControlUnit (
  IN CHAR16 Unit)
{
  switch (Unit) {
    case 0x0000:
    case GRAPHICS_CONSOLE_CHAR_BACKSPACE:
    case GRAPHICS_CONSOLE_CHAR_LINEFEED:
    case GRAPHICS_CONSOLE_CHAR_CARRIAGE_RETURN:
    case GRAPHICS_CONSOLE_WIDE_CHAR:
    case GRAPHICS_CONSOLE_NARROW_CHAR:
      return TRUE;
    default:
      return FALSE;
  }
}

/**
  Writes WString at the cursor: printable runs, backspace, line feed, carriage return and
  the wide and narrow markers, scrolling at the last row.

  @param[in] This     The console's Simple Text Output protocol.
  @param[in] WString  The NUL-terminated string.

  @retval EFI_SUCCESS             Every character was drawn.
  @retval EFI_WARN_UNKNOWN_GLYPH  At least one character had no glyph; the others were
                                  drawn.
**/
EFI_STATUS
EFIAPI
GraphicsConsoleConOutOutputString (
  IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This,
  IN CHAR16                          *WString)
{
  GRAPHICS_CONSOLE_DEV         *Private;
  GRAPHICS_CONSOLE_TEXT_MODE   *Mode;
  EFI_SIMPLE_TEXT_OUTPUT_MODE  *TextMode;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL Foreground;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL Background;
  EFI_STATUS                    Status;
  EFI_TPL                       OldTpl;
  INT32                         OriginAttribute;
  INTN                          MaxColumn;
  INTN                          MaxRow;
  UINTN                         Count;
  INTN                          Index;
  CHAR16                        Unit;
  BOOLEAN                       Warning;

  Status  = EFI_SUCCESS;
  OldTpl  = gBS->RaiseTPL (TPL_NOTIFY);
  Private = GRAPHICS_CONSOLE_CON_OUT_DEV_FROM_THIS (This);
  // The window, the runs, the scrolls and the cursor go out together when the call ends.
  GraphicsConsoleBeginDrawing (Private, FALSE);

  TextMode  = This->Mode;
  Mode      = GraphicsConsoleCurrentTextMode (Private);
  MaxColumn = (INTN)Mode->Columns;
  MaxRow    = (INTN)Mode->Rows;
  // The colours as the call begins: a scroll fills with this background.
  GraphicsConsoleGetTextColors (This, &Foreground, &Background);

  GraphicsConsoleFlipCursor (This);
  Warning         = FALSE;
  OriginAttribute = TextMode->Attribute;

  if (Private->SplashMode) {
    GraphicsConsoleOpenTextWindow (Private);
  }

  while (*WString != 0) {
    Unit = *WString;
    if (Unit == GRAPHICS_CONSOLE_CHAR_BACKSPACE) {
      //
      // The erasing space moves the cursor on (and wraps it at the end of a row);
      // the second step puts it back onto the erased cell.
      //
      if ((TextMode->CursorColumn == 0) && (TextMode->CursorRow > 0)) {
        TextMode->CursorRow--;
        TextMode->CursorColumn = (INT32)(MaxColumn - 1);
        This->OutputString (This, mSpaceStr);
        GraphicsConsoleFlipCursor (This);
        TextMode->CursorRow--;
        TextMode->CursorColumn = (INT32)(MaxColumn - 1);
      } else if (TextMode->CursorColumn > 0) {
        TextMode->CursorColumn--;
        This->OutputString (This, mSpaceStr);
        GraphicsConsoleFlipCursor (This);
        TextMode->CursorColumn--;
      }

      WString++;
    } else if (Unit == GRAPHICS_CONSOLE_CHAR_LINEFEED) {
      if (TextMode->CursorRow != (INT32)(MaxRow - 1)) {
        TextMode->CursorRow++;
      } else {
        GraphicsConsoleScrollUp (Private, Mode, &Background);
      }

      WString++;
    } else if (Unit == GRAPHICS_CONSOLE_CHAR_CARRIAGE_RETURN) {
      TextMode->CursorColumn = 0;
      WString++;
    } else if (Unit == GRAPHICS_CONSOLE_WIDE_CHAR) {
      TextMode->Attribute |= GRAPHICS_CONSOLE_WIDE_ATTRIBUTE;
      WString++;
    } else if (Unit == GRAPHICS_CONSOLE_NARROW_CHAR) {
      TextMode->Attribute &= ~GRAPHICS_CONSOLE_WIDE_ATTRIBUTE;
      WString++;
    } else {
      //
      // A run of printable units on this row, drawn in one call. A wide character
      // that does not fit at the end of the row ends the run and is drawn on the next.
      //
      Count = 0;
      Index = 0;
      while (TextMode->CursorColumn + Index < MaxColumn) {
        if (GraphicsConsoleIsControlUnit (WString[Count])) {
          break;
        }

        if ((TextMode->Attribute & GRAPHICS_CONSOLE_WIDE_ATTRIBUTE) != 0) {
          Index++;
          if (TextMode->CursorColumn + Index + 1 > MaxColumn) {
            Index++;
            break;
          }
        }

        Count++;
        Index++;
      }

      Status = GraphicsConsoleDrawCharacters (This, WString, Count);
      if (EFI_ERROR (Status)) {
        Warning = TRUE;
      }

      WString += Count;
      TextMode->CursorColumn += (INT32)Index;

      if (TextMode->CursorColumn > (INT32)MaxColumn) {
        // The last cell gets a narrow space, which wraps the cursor. The nested output
        // flips the cursor on its way in and out, as around the line end below: without
        // the pair it would leave the cursor drawn where the wide character goes, and a
        // character without a glyph would not paint it over.
        TextMode->CursorColumn -= 2;
        GraphicsConsoleFlipCursor (This);
        This->OutputString (This, mSpaceStr);
        GraphicsConsoleFlipCursor (This);
      }

      if (TextMode->CursorColumn >= (INT32)MaxColumn) {
        GraphicsConsoleFlipCursor (This);
        This->OutputString (This, mCrLfString);
        GraphicsConsoleFlipCursor (This);
      }
    }
  }

  // The wide state lasts only for this call.
  TextMode->Attribute = OriginAttribute;

  GraphicsConsoleFlipCursor (This);
  GraphicsConsoleEndDrawing (Private);
  gBS->RestoreTPL (OldTpl);

  if (Warning) {
    return EFI_WARN_UNKNOWN_GLYPH;
  }

  return Status;
}

/**
  Tests whether every character of WString has a glyph in the HII font.

  @param[in] This     The console's Simple Text Output protocol.
  @param[in] WString  The NUL-terminated string.

  @retval EFI_SUCCESS      Every character has a glyph.
  @retval EFI_UNSUPPORTED  The HII font gave no glyph for one of the characters.
**/
EFI_STATUS
EFIAPI
GraphicsConsoleConOutTestString (
  IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This,
  IN CHAR16                          *WString)
{
  EFI_STATUS        Status;
  EFI_IMAGE_OUTPUT *Blt;

  (VOID) This;

  while (*WString != 0) {
    Blt    = NULL;
    Status = mHiiFont->GetGlyph (mHiiFont, *WString, NULL, &Blt, NULL);
    if (Blt != NULL) {
      if (Blt->Image.Bitmap != NULL) {
        FreePool (Blt->Image.Bitmap);
      }

      FreePool (Blt);
    }

    if (EFI_ERROR (Status)) {
      return EFI_UNSUPPORTED;
    }

    WString++;
  }

  return EFI_SUCCESS;
}

/**
  The columns and rows of a text mode.

  @param[in]  This        The console's Simple Text Output protocol.
  @param[in]  ModeNumber  The text mode.
  @param[out] Columns     Receives the columns.
  @param[out] Rows        Receives the rows.

  @retval EFI_SUCCESS      Columns and Rows hold the mode's size.
  @retval EFI_UNSUPPORTED  ModeNumber is mode 1, which never fits its screen, is past the
                           last mode, or is a mode the device cannot show.
**/
EFI_STATUS
EFIAPI
GraphicsConsoleConOutQueryMode (
  IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This,
  IN UINTN                            ModeNumber,
  OUT UINTN                          *Columns,
  OUT UINTN                          *Rows)
{
  GRAPHICS_CONSOLE_DEV *Private;
  EFI_STATUS            Status;
  EFI_TPL               OldTpl;

  if ((ModeNumber == GRAPHICS_CONSOLE_UNUSABLE_MODE) || (ModeNumber >= (UINTN)This->Mode->MaxMode)) {
    return EFI_UNSUPPORTED;
  }

  OldTpl  = gBS->RaiseTPL (TPL_NOTIFY);
  Private = GRAPHICS_CONSOLE_CON_OUT_DEV_FROM_THIS (This);

  *Columns = Private->TextModes[ModeNumber].Columns;
  *Rows    = Private->TextModes[ModeNumber].Rows;
  Status   = ((*Columns == 0) || (*Rows == 0)) ? EFI_UNSUPPORTED : EFI_SUCCESS;

  gBS->RestoreTPL (OldTpl);
  return Status;
}

/**
  Sets a text mode: switches the controller to the mode's resolution when it is not in it,
  and clears the screen. The same mode again only clears it.

  @param[in] This        The console's Simple Text Output protocol.
  @param[in] ModeNumber  The text mode.

  @retval EFI_SUCCESS           The mode is set and the screen cleared.
  @retval EFI_UNSUPPORTED       ModeNumber is mode 1, is past the last mode or is a mode the
                                device cannot show; or the controller cannot set the mode's
                                resolution.
  @retval EFI_OUT_OF_RESOURCES  The row buffer of the mode could not be allocated; the mode
                                is unchanged.
  @retval EFI_DEVICE_ERROR      The controller failed to set the resolution; the text mode
                                is unchanged.
**/
EFI_STATUS
EFIAPI
GraphicsConsoleConOutSetMode (
  IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This,
  IN UINTN                            ModeNumber)
{
  GRAPHICS_CONSOLE_DEV          *Private;
  GRAPHICS_CONSOLE_TEXT_MODE    *Mode;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *NewLineBuffer;
  EFI_GRAPHICS_OUTPUT_PROTOCOL  *GraphicsOutput;
  EFI_UGA_DRAW_PROTOCOL         *UgaDraw;
  EFI_STATUS                     Status;
  EFI_TPL                        OldTpl;
  UINT32                         HorizontalResolution;
  UINT32                         VerticalResolution;
  UINT32                         ColorDepth;
  UINT32                         RefreshRate;
  BOOLEAN                        CursorRemoved;

  OldTpl  = gBS->RaiseTPL (TPL_NOTIFY);
  Private = GRAPHICS_CONSOLE_CON_OUT_DEV_FROM_THIS (This);
  GraphicsConsoleBeginDrawing (Private, FALSE);
  GraphicsOutput = Private->GraphicsOutput;
  UgaDraw        = Private->UgaDraw;
  CursorRemoved  = FALSE;

  if ((ModeNumber == GRAPHICS_CONSOLE_UNUSABLE_MODE) || (ModeNumber >= (UINTN)This->Mode->MaxMode)) {
    Status = EFI_UNSUPPORTED;
    goto Done;
  }

  Mode = &Private->TextModes[ModeNumber];
  if ((Mode->Columns == 0) && (Mode->Rows == 0)) {
    Status = EFI_UNSUPPORTED;
    goto Done;
  }

  NewLineBuffer = (EFI_GRAPHICS_OUTPUT_BLT_PIXEL *)AllocatePool (
    Mode->Columns * EFI_GLYPH_WIDTH * EFI_GLYPH_HEIGHT *
    sizeof (EFI_GRAPHICS_OUTPUT_BLT_PIXEL));
  if (NewLineBuffer == NULL) {
    Status = EFI_OUT_OF_RESOURCES;
    goto Done;
  }

  if (Private->RowPixelBuffer != NULL) {
    if ((INT32)ModeNumber == This->Mode->Mode) {
      // The same text mode again: clear, leave the graphics mode alone.
      This->ClearScreen (This);
      FreePool (NewLineBuffer);
      Status = EFI_SUCCESS;
      goto Done;
    }

    GraphicsConsoleFlipCursor (This);
    CursorRemoved = TRUE;
    FreePool (Private->RowPixelBuffer);
  }

  Private->RowPixelBuffer = NewLineBuffer;

  if (GraphicsOutput != NULL) {
    //
    // A GOP mode of the right resolution serves, even if it is not the one the text
    // mode was matched with: a controller already in 1024 x 768 is not switched.
    //
    if ((Mode->GopMode != GraphicsOutput->Mode->Mode) &&
        ((GraphicsOutput->Mode->Info->HorizontalResolution != Mode->ScreenWidth) ||
         (GraphicsOutput->Mode->Info->VerticalResolution != Mode->ScreenHeight)))
    {
      Status = GraphicsOutput->SetMode (GraphicsOutput, Mode->GopMode);
      if (EFI_ERROR (Status)) {
        goto Done;
      }

      GraphicsConsoleForgetScreen (Private);
    }
  } else if (UgaDraw != NULL) {
    Status = UgaDraw->GetMode (UgaDraw, &HorizontalResolution, &VerticalResolution, &ColorDepth, &RefreshRate);
    if (EFI_ERROR (Status) || (HorizontalResolution != Mode->ScreenWidth) || (VerticalResolution != Mode->ScreenHeight)) {
      Status = UgaDraw->SetMode (
        UgaDraw,
        Mode->ScreenWidth,
        Mode->ScreenHeight,
        GRAPHICS_CONSOLE_COLOR_DEPTH,
        GRAPHICS_CONSOLE_REFRESH_RATE);
      if (EFI_ERROR (Status)) {
        goto Done;
      }

      GraphicsConsoleForgetScreen (Private);
    }
  }

  This->Mode->Mode         = (INT32)ModeNumber;
  This->Mode->CursorColumn = 0;
  This->Mode->CursorRow    = 0;
  CursorRemoved            = FALSE;

  // Clear-screen leaves the cursor on at the home position; another flip would take it off.
  This->ClearScreen (This);
  Status = EFI_SUCCESS;

Done:
  if (CursorRemoved) {
    // The graphics mode did not change, nor did the text mode: put the cursor back.
    GraphicsConsoleFlipCursor (This);
  }

  GraphicsConsoleEndDrawing (Private);
  gBS->RestoreTPL (OldTpl);
  return Status;
}

/**
  Sets the colours of the text that follows.

  @param[in] This       The console's Simple Text Output protocol.
  @param[in] Attribute  Foreground in bits 0 to 3, background in bits 4 to 6.

  @retval EFI_SUCCESS      The attribute is set.
  @retval EFI_UNSUPPORTED  Attribute has a bit above bit 7 set.
**/
EFI_STATUS
EFIAPI
GraphicsConsoleConOutSetAttribute (
  IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This,
  IN UINTN                            Attribute)
{
  GRAPHICS_CONSOLE_DEV *Private;
  EFI_TPL               OldTpl;

  if ((Attribute | 0xFF) != 0xFF) {
    return EFI_UNSUPPORTED;
  }

  if ((INT32)Attribute == This->Mode->Attribute) {
    return EFI_SUCCESS;
  }

  OldTpl  = gBS->RaiseTPL (TPL_NOTIFY);
  Private = GRAPHICS_CONSOLE_CON_OUT_DEV_FROM_THIS (This);
  GraphicsConsoleBeginDrawing (Private, FALSE);
  GraphicsConsoleFlipCursor (This);
  This->Mode->Attribute = (INT32)Attribute;
  GraphicsConsoleFlipCursor (This);
  GraphicsConsoleEndDrawing (Private);
  gBS->RestoreTPL (OldTpl);
  return EFI_SUCCESS;
}

/**
  Moves the cursor.

  @param[in] This    The console's Simple Text Output protocol.
  @param[in] Column  The column, from 0.
  @param[in] Row     The row, from 0.

  @retval EFI_SUCCESS      The cursor is at Column and Row.
  @retval EFI_UNSUPPORTED  Column or Row lies outside the current text mode.
**/
EFI_STATUS
EFIAPI
GraphicsConsoleConOutSetCursorPosition (
  IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This,
  IN UINTN                            Column,
  IN UINTN                            Row)
{
  GRAPHICS_CONSOLE_DEV       *Private;
  GRAPHICS_CONSOLE_TEXT_MODE *Mode;
  EFI_STATUS                  Status;
  EFI_TPL                     OldTpl;

  Status  = EFI_SUCCESS;
  OldTpl  = gBS->RaiseTPL (TPL_NOTIFY);
  Private = GRAPHICS_CONSOLE_CON_OUT_DEV_FROM_THIS (This);
  Mode    = GraphicsConsoleCurrentTextMode (Private);

  if ((Column >= Mode->Columns) || (Row >= Mode->Rows)) {
    Status = EFI_UNSUPPORTED;
  } else if ((This->Mode->CursorColumn != (INT32)Column) || (This->Mode->CursorRow != (INT32)Row)) {
    GraphicsConsoleBeginDrawing (Private, FALSE);
    GraphicsConsoleFlipCursor (This);
    This->Mode->CursorColumn = (INT32)Column;
    This->Mode->CursorRow    = (INT32)Row;
    GraphicsConsoleFlipCursor (This);
    GraphicsConsoleEndDrawing (Private);
  }

  gBS->RestoreTPL (OldTpl);
  return Status;
}

/**
  Shows or hides the cursor.

  @param[in] This     The console's Simple Text Output protocol.
  @param[in] Visible  TRUE to show it.

  @retval EFI_SUCCESS  Always.
**/
EFI_STATUS
EFIAPI
GraphicsConsoleConOutEnableCursor (
  IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This,
  IN BOOLEAN                          Visible)
{
  GRAPHICS_CONSOLE_DEV *Private;
  EFI_TPL               OldTpl;

  OldTpl  = gBS->RaiseTPL (TPL_NOTIFY);
  Private = GRAPHICS_CONSOLE_CON_OUT_DEV_FROM_THIS (This);
  GraphicsConsoleBeginDrawing (Private, FALSE);
  GraphicsConsoleFlipCursor (This);
  This->Mode->CursorVisible = Visible;
  GraphicsConsoleFlipCursor (This);
  GraphicsConsoleEndDrawing (Private);
  gBS->RestoreTPL (OldTpl);
  return EFI_SUCCESS;
}
