/** @file
  Characters and the cursor on the console's screen, and the console's font package.

  The console does not rasterise text: it hands runs of characters to the HII font
  protocol, which draws them with the system font, and it adds its own 8 x 19 simple
  font to the HII database so that the system font has every glyph the console needs.
**/
#include "GraphicsConsole.h"
#include <Library/UefiBootServicesTableLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/HiiLib.h>

EFI_HII_DATABASE_PROTOCOL *mHiiDatabase;
EFI_HII_FONT_PROTOCOL     *mHiiFont;
EFI_HII_HANDLE             mHiiHandle;
VOID                      *mHiiRegistration;

// clang-format off
EFI_GUID  mFontPackageListGuid = {
  0xF5F219D3, 0x7006, 0x4648, { 0xAC, 0x8D, 0xD6, 0x1D, 0xFB, 0x7B, 0xC6, 0xAD }
};
// clang-format on

/// The font package in the form HiiAddPackages takes: its length first, the prefix included.
#define FONT_PACKAGE_PREFIX_SIZE sizeof (UINT32)

static_assert (sizeof (EFI_NARROW_GLYPH) == 22, "the package's glyph records are 22 bytes");
static_assert (sizeof (EFI_HII_SIMPLE_FONT_PACKAGE_HDR) == 8, "the simple-font header is 8 bytes");

/// The cursor: a bar across the bottom three rows of the cell.
STATIC CONST EFI_NARROW_GLYPH mCursorGlyph = {
  0x0000,
  0x00,
  { 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF }
};

/**
  Registers the console's font with the HII database once the database is there; runs at
  every HII database install and once at the console's start.

  @param[in] Event    The HII database notification event.
  @param[in] Context  Not used.
**/
VOID EFIAPI
GraphicsConsoleRegisterFontPackage (
  IN EFI_EVENT Event,
  IN VOID     *Context)
{
  EFI_STATUS                       Status;
  EFI_HII_DATABASE_PROTOCOL       *HiiDatabase;
  EFI_HII_SIMPLE_FONT_PACKAGE_HDR *SimplifiedFont;
  UINT32                           PackageLength;
  UINT8                           *Package;

  (VOID) Event;
  (VOID) Context;

  // Not there yet: the notify runs again when the database is installed.
  Status = gBS->LocateProtocol (&gEfiHiiDatabaseProtocolGuid, NULL, (VOID **)&HiiDatabase);
  if (EFI_ERROR (Status)) {
    return;
  }

  PackageLength = mGraphicsConsoleGlyphDataSize + FONT_PACKAGE_PREFIX_SIZE + sizeof (EFI_HII_SIMPLE_FONT_PACKAGE_HDR);
  Package       = (UINT8 *)AllocateZeroPool (PackageLength);
  ASSERT (Package != NULL);
  if (Package == NULL) {
    return;
  }

  // The prefix sits at the block's start, the header right behind it, unaligned.
  CopyMem (Package, &PackageLength, sizeof (PackageLength));
  SimplifiedFont                       = (EFI_HII_SIMPLE_FONT_PACKAGE_HDR *)(Package + FONT_PACKAGE_PREFIX_SIZE);
  SimplifiedFont->Header.Length        = (UINT32)(PackageLength - FONT_PACKAGE_PREFIX_SIZE);
  SimplifiedFont->Header.Type          = EFI_HII_PACKAGE_SIMPLE_FONTS;
  SimplifiedFont->NumberOfNarrowGlyphs = (UINT16)(mGraphicsConsoleGlyphDataSize / sizeof (EFI_NARROW_GLYPH));
  CopyMem (SimplifiedFont + 1, mGraphicsConsoleGlyphs, mGraphicsConsoleGlyphDataSize);

  mHiiHandle = HiiAddPackages (&mFontPackageListGuid, NULL, Package, NULL);
  ASSERT (mHiiHandle != NULL);

  // The database keeps its own copy.
  FreePool (Package);
}

/**
  Draws a run at the cursor. The font protocol renders it into the device's row buffer,
  one text row wide, and the row goes onto the screen like any other drawing, through the
  screen copy; so GOP and UGA take the same way, and a run is one rectangle of what changed.
**/
EFI_STATUS
GraphicsConsoleDrawCharacters (
  IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This,
  IN CONST CHAR16                    *UnicodeWeight,
  IN UINTN                            Count)
{
  GRAPHICS_CONSOLE_DEV       *Private;
  GRAPHICS_CONSOLE_TEXT_MODE *Mode;
  EFI_STATUS                  Status;
  EFI_IMAGE_OUTPUT           *Blt;
  EFI_STRING                  String;
  EFI_FONT_DISPLAY_INFO      *FontInfo;
  EFI_HII_ROW_INFO           *RowInfoArray;
  UINTN                       RowInfoArraySize;
  UINTN                       PositionX;
  UINTN                       PositionY;

  Private = GRAPHICS_CONSOLE_CON_OUT_DEV_FROM_THIS (This);
  Mode    = GraphicsConsoleCurrentTextMode (Private);
  if (!GraphicsConsoleTextAreaFits (Private, Mode)) {
    return EFI_UNSUPPORTED;
  }

  // Every text mode set has its row buffer; without one no text mode was ever set.
  if (Private->RowPixelBuffer == NULL) {
    return EFI_NOT_READY;
  }

  PositionX = (UINTN)This->Mode->CursorColumn * EFI_GLYPH_WIDTH + (UINTN)Mode->OffsetX;
  PositionY = (UINTN)This->Mode->CursorRow * EFI_GLYPH_HEIGHT + (UINTN)Mode->OffsetY;

  Blt = (EFI_IMAGE_OUTPUT *)AllocateZeroPool (sizeof (EFI_IMAGE_OUTPUT));
  if (Blt == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }

  Blt->Width        = (UINT16)(Mode->Columns * EFI_GLYPH_WIDTH);
  Blt->Height       = EFI_GLYPH_HEIGHT;
  Blt->Image.Bitmap = Private->RowPixelBuffer;

  // The run need not be terminated where it ends.
  String = (EFI_STRING)AllocateZeroPool ((Count + 1) * sizeof (CHAR16));
  if (String == NULL) {
    FreePool (Blt);
    return EFI_OUT_OF_RESOURCES;
  }

  CopyMem (String, UnicodeWeight, Count * sizeof (CHAR16));

  FontInfo = (EFI_FONT_DISPLAY_INFO *)AllocateZeroPool (sizeof (EFI_FONT_DISPLAY_INFO));
  if (FontInfo == NULL) {
    FreePool (Blt);
    FreePool (String);
    return EFI_OUT_OF_RESOURCES;
  }

  // FontInfoMask 0 and no font name: the system font, in the attribute's colours.
  GraphicsConsoleGetTextColors (This, &FontInfo->ForegroundColor, &FontInfo->BackgroundColor);

  RowInfoArray     = NULL;
  RowInfoArraySize = 0;
  Status           = mHiiFont->StringToImage (
              mHiiFont,
              EFI_HII_IGNORE_IF_NO_GLYPH | EFI_HII_IGNORE_LINE_BREAK,
              String,
              FontInfo,
              &Blt,
              0,
              0,
              &RowInfoArray,
              &RowInfoArraySize,
              NULL);
  if (!EFI_ERROR (Status)) {
    // Line breaks are ignored, so the run is one row at most; and never more than the buffer.
    ASSERT (RowInfoArraySize <= 1);
    if ((RowInfoArraySize != 0) && (RowInfoArray != NULL) && (RowInfoArray[0].LineWidth != 0) && (RowInfoArray[0].LineHeight != 0)) {
      Status = GraphicsConsolePut (
        Private,
        Private->RowPixelBuffer,
        PositionX,
        PositionY,
        MIN (RowInfoArray[0].LineWidth, (UINTN)Blt->Width),
        MIN (RowInfoArray[0].LineHeight, (UINTN)Blt->Height),
        (UINTN)Blt->Width * sizeof (EFI_GRAPHICS_OUTPUT_BLT_PIXEL));
    }
  }

  if (RowInfoArray != NULL) {
    FreePool (RowInfoArray);
  }

  FreePool (Blt);
  FreePool (String);
  FreePool (FontInfo);
  return Status;
}

EFI_STATUS
GraphicsConsoleFlipCursor (
  IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This)
{
  GRAPHICS_CONSOLE_DEV         *Private;
  GRAPHICS_CONSOLE_TEXT_MODE   *Mode;
  EFI_SIMPLE_TEXT_OUTPUT_MODE  *CurrentMode;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL Foreground;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL Background;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL BltChar[EFI_GLYPH_HEIGHT][EFI_GLYPH_WIDTH];
  UINTN                         PositionX;
  UINTN                         PositionY;
  UINTN                         Row;
  UINTN                         Bit;

  CurrentMode = This->Mode;
  if (!CurrentMode->CursorVisible) {
    return EFI_SUCCESS;
  }

  Private = GRAPHICS_CONSOLE_CON_OUT_DEV_FROM_THIS (This);
  // The full splash has no cursor.
  if (Private->SplashMode) {
    return EFI_SUCCESS;
  }

  Mode = GraphicsConsoleCurrentTextMode (Private);
  if (!GraphicsConsoleTextAreaFits (Private, Mode)) {
    return EFI_SUCCESS;
  }

  // The cursor passes column Columns only between the two flips around a line end, which
  // cancel; that cell lies in the margin, or off a screen the text area fills.
  if (((UINTN)CurrentMode->CursorColumn >= Mode->Columns) || ((UINTN)CurrentMode->CursorRow >= Mode->Rows)) {
    return EFI_SUCCESS;
  }

  PositionX = (UINTN)CurrentMode->CursorColumn * EFI_GLYPH_WIDTH + (UINTN)Mode->OffsetX;
  PositionY = (UINTN)CurrentMode->CursorRow * EFI_GLYPH_HEIGHT + (UINTN)Mode->OffsetY;

  ZeroMem (BltChar, sizeof (BltChar));
  GraphicsConsoleGet (
    Private,
    &BltChar[0][0],
    PositionX,
    PositionY,
    EFI_GLYPH_WIDTH,
    EFI_GLYPH_HEIGHT,
    EFI_GLYPH_WIDTH * sizeof (EFI_GRAPHICS_OUTPUT_BLT_PIXEL));

  GraphicsConsoleGetTextColors (This, &Foreground, &Background);
  // Black text would give an invisible XOR: use white instead.
  if ((Foreground.Blue == 0) && (Foreground.Green == 0) && (Foreground.Red == 0) && (Foreground.Reserved == 0)) {
    Foreground.Blue  = 0xFF;
    Foreground.Green = 0xFF;
    Foreground.Red   = 0xFF;
  }

  for (Row = 0; Row < EFI_GLYPH_HEIGHT; Row++) {
    for (Bit = 0; Bit < EFI_GLYPH_WIDTH; Bit++) {
      if ((mCursorGlyph.GlyphCol1[Row] & (1 << Bit)) != 0) {
        BltChar[Row][EFI_GLYPH_WIDTH - Bit - 1].Blue ^= Foreground.Blue;
        BltChar[Row][EFI_GLYPH_WIDTH - Bit - 1].Green ^= Foreground.Green;
        BltChar[Row][EFI_GLYPH_WIDTH - Bit - 1].Red ^= Foreground.Red;
      }
    }
  }

  // A failed transfer leaves the cell as it was; nothing to undo.
  GraphicsConsolePut (
    Private,
    &BltChar[0][0],
    PositionX,
    PositionY,
    EFI_GLYPH_WIDTH,
    EFI_GLYPH_HEIGHT,
    EFI_GLYPH_WIDTH * sizeof (EFI_GRAPHICS_OUTPUT_BLT_PIXEL));

  return EFI_SUCCESS;
}
