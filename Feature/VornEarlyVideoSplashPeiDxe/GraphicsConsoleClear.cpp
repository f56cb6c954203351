/** @file
  Where the console meets the splash. Clear-screen repaints the whole splash while the
  splash is active (and echoes the update warning and the BMC address line to the serial
  console), or blanks the screen for plain text once it is not; the first output after a
  splash repaint opens a framed text window in the middle of the splash.
**/
#include "GraphicsConsole.h"
#include <Library/UefiBootServicesTableLib.h>
#include <Library/PcdLib.h>
#include <Guid/MdeModulePkgTokenSpace.h>
#include "VornEarlyVideoSplashDxe.h"
#include "UserInterfaceComponent.h"

BOOLEAN  mShowUpdateMessage = TRUE;
CHAR16   mUpdateLineWide[GRAPHICS_CONSOLE_UPDATE_LINE_SIZE];

/// The address line as the pre-memory phase leaves it while no address is known.
STATIC CONST CHAR8  mBmcIpPlaceholder[] = "TAVRO IP:  . . . .";

STATIC CONST CHAR16  mLineEnd[]            = u"\r\n";
STATIC CONST CHAR16  mUpdateDurationLine[] = u"BIOS update will take several minutes, Please wait!";
STATIC CONST CHAR16  mUpdatePowerLine[]    = u"DO NOT POWER DOWN THE SYSTEM";

/// Colours of the window frame and of the text screen's border.
#define WINDOW_INTERIOR_COLOR  0x000000
#define WINDOW_SHADE_COLOR     0xC0C0C0    ///< top and left
#define WINDOW_LIGHT_COLOR     0xFFFFFF    ///< bottom and right
#define SCREEN_BORDER_COLOR    0x0C0C0C

/// The window frames an 80 x 25 text area with two black pixels on every side.
#define WINDOW_INTERIOR_WIDTH   644
#define WINDOW_INTERIOR_HEIGHT  479
#define WINDOW_FRAME_WIDTH      646
#define WINDOW_FRAME_HEIGHT     481

static_assert (sizeof (mBmcIpPlaceholder) == 19, "the placeholder is compared with its terminator");

/**
  Sends the update warning to the serial console, once per boot. Nothing is sent, and
  the warning stays pending, while there is no serial console to send it to.
**/
STATIC
VOID
GraphicsConsoleEchoUpdateWarning (
  VOID
  )
{
  if (EFI_ERROR (SerialConsoleEcho (mLineEnd))) {
    return;
  }

  mShowUpdateMessage = FALSE;
  // A line too long for the buffer keeps the previous contents, as any failed conversion.
  AsciiStrToUnicodeStrS (mSplashState.UpdateLine, mUpdateLineWide, GRAPHICS_CONSOLE_UPDATE_LINE_SIZE);

  // The console is known to be there now; later lines are best effort.
  SerialConsoleEcho (mUpdateLineWide);
  SerialConsoleEcho (mLineEnd);
  SerialConsoleEcho (mUpdateDurationLine);
  SerialConsoleEcho (mLineEnd);
  SerialConsoleEcho (mUpdatePowerLine);
  SerialConsoleEcho (mLineEnd);
  SerialConsoleEcho (mLineEnd);
}

/// Sends the BMC address line to the serial console, unless it is still the placeholder.
STATIC
VOID
GraphicsConsoleEchoBmcIpLine (
  VOID
  )
{
  if (AsciiStrnCmp (mSplashState.BmcIpLine, mBmcIpPlaceholder, sizeof (mBmcIpPlaceholder)) == 0) {
    return;
  }

  AsciiStrToUnicodeStrS (mSplashState.BmcIpLine, mWideLine, SPLASH_LINE_SIZE);
  // The echo is best effort; a missing serial console is normal.
  SerialConsoleEcho (mLineEnd);
  SerialConsoleEcho (mWideLine);
  SerialConsoleEcho (mLineEnd);
  SerialConsoleEcho (mLineEnd);
}

/**
  Takes over a graphics mode that another agent set behind the console's back: the text
  area stays, centred on the new screen. A screen too small for the text area gets the
  offsets 0; the console then draws no text on it (GraphicsConsoleTextAreaFits).
**/
STATIC
VOID
GraphicsConsoleAdoptGopMode (
  IN GRAPHICS_CONSOLE_DEV        *Private,
  IN GRAPHICS_CONSOLE_TEXT_MODE  *Mode
  )
{
  EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE  *GopMode;
  INTN                               OffsetX;
  INTN                               OffsetY;

  GopMode = Private->GraphicsOutput->Mode;
  if ((Mode->GopMode == GopMode->Mode) &&
      (Mode->ScreenWidth == GopMode->Info->HorizontalResolution) &&
      (Mode->ScreenHeight == GopMode->Info->VerticalResolution))
  {
    return;
  }

  Mode->ScreenWidth  = GopMode->Info->HorizontalResolution;
  Mode->ScreenHeight = GopMode->Info->VerticalResolution;
  Mode->GopMode      = GopMode->Mode;
  OffsetX            = ((INTN)Mode->ScreenWidth - (INTN)(Mode->Columns * EFI_GLYPH_WIDTH)) / 2;
  OffsetY            = ((INTN)Mode->ScreenHeight - (INTN)(Mode->Rows * EFI_GLYPH_HEIGHT)) / 2;
  if ((OffsetX < 0) || (OffsetY < 0)) {
    OffsetX = 0;
    OffsetY = 0;
  }

  Mode->OffsetX = OffsetX;
  Mode->OffsetY = OffsetY;
}

EFI_STATUS
EFIAPI
GraphicsConsoleConOutClearScreen (
  IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL  *This
  )
{
  GRAPHICS_CONSOLE_DEV                 *Private;
  GRAPHICS_CONSOLE_TEXT_MODE           *Mode;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL        Foreground;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL_UNION  Background;
  EarlyVideoOps                        *Ops;
  EFI_TPL                              OldTpl;
  BOOLEAN                              UpdateMode;

  DEBUG ((DEBUG_VERBOSE, "GraphicsConsoleConOutClearScreen\n"));
  OldTpl  = gBS->RaiseTPL (TPL_NOTIFY);
  Private = GRAPHICS_CONSOLE_CON_OUT_DEV_FROM_THIS (This);
  Mode    = GraphicsConsoleCurrentTextMode (Private);
  Ops     = &Private->VideoOps;
  GraphicsConsoleGetTextColors (This, &Foreground, &Background.Pixel);

  if (mSplashState.SplashActive != 0) {
    Private->SplashMode = TRUE;
    DrawSplashScreen (Ops, &mSplashState);

    UpdateMode = LibPcdGetExBool (&gEfiMdeModulePkgTokenSpaceGuid, PCD_TOKEN_UPDATE_MODE);
    DEBUG ((
      DEBUG_VERBOSE,
      "Valid Capsule == %s, Need To Show BIOS Update Message == %s.\n",
      UpdateMode ? u"TRUE" : u"FALSE",
      mShowUpdateMessage ? u"TRUE" : u"FALSE"
      ));
    if (UpdateMode && mShowUpdateMessage) {
      GraphicsConsoleEchoUpdateWarning ();
    }

    GraphicsConsoleEchoBmcIpLine ();
  } else {
    Private->SplashMode = FALSE;
    if (Private->GraphicsOutput != NULL) {
      GraphicsConsoleAdoptGopMode (Private, Mode);
    }

    Background.Pixel.Reserved = 0;
    Ops->FillRect (Ops, 0, 0, Mode->ScreenWidth, Mode->ScreenHeight, Background.Raw);
    if ((Mode->OffsetX > 1) && (Mode->OffsetY > 1)) {
      Ops->FillRect (Ops, 0, 0, Mode->ScreenWidth, 1, SCREEN_BORDER_COLOR);
      Ops->FillRect (Ops, 0, 0, 1, Mode->ScreenHeight, SCREEN_BORDER_COLOR);
      Ops->FillRect (Ops, 0, Mode->ScreenHeight - 1, Mode->ScreenWidth, 1, SCREEN_BORDER_COLOR);
      Ops->FillRect (Ops, Mode->ScreenWidth - 1, 0, 1, Mode->ScreenHeight, SCREEN_BORDER_COLOR);
    }
  }

  This->Mode->CursorColumn = 0;
  This->Mode->CursorRow    = 0;
  GraphicsConsoleFlipCursor (This);
  gBS->RestoreTPL (OldTpl);
  return EFI_SUCCESS;
}

VOID
GraphicsConsoleOpenTextWindow (
  IN GRAPHICS_CONSOLE_DEV  *Private
  )
{
  GRAPHICS_CONSOLE_TEXT_MODE  *Mode;
  EarlyVideoOps               *Ops;
  UINTN                       X;
  UINTN                       Y;

  // With SplashMode FALSE the composition lays the splash out around the window.
  Private->SplashMode = FALSE;
  Ops                 = &Private->VideoOps;
  DrawSplashScreen (Ops, &mSplashState);

  Mode = GraphicsConsoleCurrentTextMode (Private);
  X    = (UINTN)Mode->OffsetX;
  Y    = (UINTN)Mode->OffsetY;
  Ops->FillRect (Ops, X - 2, Y - 2, WINDOW_INTERIOR_WIDTH, WINDOW_INTERIOR_HEIGHT, WINDOW_INTERIOR_COLOR);
  Ops->FillRect (Ops, X - 3, Y - 3, WINDOW_FRAME_WIDTH, 1, WINDOW_SHADE_COLOR);
  Ops->FillRect (Ops, X - 3, Y + 477, WINDOW_FRAME_WIDTH, 1, WINDOW_LIGHT_COLOR);
  Ops->FillRect (Ops, X - 3, Y - 3, 1, WINDOW_FRAME_HEIGHT, WINDOW_SHADE_COLOR);
  Ops->FillRect (Ops, X + 642, Y - 3, 1, WINDOW_FRAME_HEIGHT, WINDOW_LIGHT_COLOR);
}
