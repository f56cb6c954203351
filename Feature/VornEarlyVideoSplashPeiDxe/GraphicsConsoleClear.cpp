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

BOOLEAN mShowUpdateMessage = TRUE;
CHAR16  mUpdateLineWide[GRAPHICS_CONSOLE_UPDATE_LINE_SIZE];

/// The address line as the pre-memory phase leaves it while no address is known.
STATIC CONST CHAR8 mBmcIpPlaceholder[] = "TAVRO IP:  . . . .";

STATIC CONST CHAR16 mLineEnd[]            = u"\r\n";
STATIC CONST CHAR16 mUpdateDurationLine[] = u"BIOS update will take several minutes, Please wait!";
STATIC CONST CHAR16 mUpdatePowerLine[]    = u"DO NOT POWER DOWN THE SYSTEM";

/// Colours of the window frame and of the text screen's border.
#define WINDOW_INTERIOR_COLOR 0x000000
#define WINDOW_SHADE_COLOR    0xC0C0C0  ///< top and left
#define WINDOW_LIGHT_COLOR    0xFFFFFF  ///< bottom and right
#define SCREEN_BORDER_COLOR   0x0C0C0C

/// The window frames an 80 x 25 text area with two black pixels on every side.
#define WINDOW_INTERIOR_WIDTH  644
#define WINDOW_INTERIOR_HEIGHT 479
#define WINDOW_FRAME_WIDTH     646
#define WINDOW_FRAME_HEIGHT    481

static_assert (sizeof (mBmcIpPlaceholder) == 19, "the placeholder is compared with its terminator");

/**
  Sends the update warning to the serial console, once per boot. Nothing is sent, and
  the warning stays pending, while there is no serial console to send it to.
**/
STATIC
VOID
GraphicsConsoleEchoUpdateWarning (
  VOID)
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
  VOID)
{
  if (AsciiStrnCmp (mSplashState.BmcIpLine, mBmcIpPlaceholder, sizeof (mBmcIpPlaceholder)) == 0) {
    return;
  }

  // A line not terminated within its field cannot be converted: nothing is sent, rather
  // than whatever the shared buffer held from an earlier echo.
  if (RETURN_ERROR (AsciiStrToUnicodeStrS (mSplashState.BmcIpLine, mWideLine, SPLASH_LINE_SIZE))) {
    return;
  }

  // The echo is best effort; a missing serial console is normal.
  SerialConsoleEcho (mLineEnd);
  SerialConsoleEcho (mWideLine);
  SerialConsoleEcho (mLineEnd);
  SerialConsoleEcho (mLineEnd);
}

/**
  Takes over a graphics mode that another agent set behind the console's back (a GOP
  mode, or a UGA Draw resolution): the text area stays and is centred on the new screen.
  A screen too small for the text area gives no sensible place for it: the text mode is
  then kept as it was (a later SetMode goes back to its own resolution), and FALSE says
  that the console cannot show text now.
**/
STATIC
BOOLEAN
GraphicsConsoleAdoptScreen (
  IN GRAPHICS_CONSOLE_DEV       *Private,
  IN GRAPHICS_CONSOLE_TEXT_MODE *Mode)
{
  UINTN  Width;
  UINTN  Height;
  UINT32 GopMode;

  GraphicsConsoleScreenSize (Private, &Width, &Height);
  GopMode = (Private->GraphicsOutput != NULL) ? Private->GraphicsOutput->Mode->Mode : Mode->GopMode;
  if ((Mode->GopMode == GopMode) && (Mode->ScreenWidth == Width) && (Mode->ScreenHeight == Height)) {
    return TRUE;
  }

  if ((Width < Mode->Columns * EFI_GLYPH_WIDTH) || (Height < Mode->Rows * EFI_GLYPH_HEIGHT)) {
    return FALSE;
  }

  Mode->ScreenWidth  = (UINT32)Width;
  Mode->ScreenHeight = (UINT32)Height;
  Mode->GopMode      = GopMode;
  Mode->OffsetX      = ((INTN)Width - (INTN)(Mode->Columns * EFI_GLYPH_WIDTH)) / 2;
  Mode->OffsetY      = ((INTN)Height - (INTN)(Mode->Rows * EFI_GLYPH_HEIGHT)) / 2;
  return TRUE;
}

/**
  Clears the screen: the splash again while SplashActive is set (with the update warning and
  the BMC address line echoed), else the background colour with its border, and the cursor
  home.

  @param[in] This  The console's Simple Text Output protocol.

  @retval EFI_SUCCESS  Always.
**/
EFI_STATUS
EFIAPI
GraphicsConsoleConOutClearScreen (
  IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This)
{
  GRAPHICS_CONSOLE_DEV               *Private;
  GRAPHICS_CONSOLE_TEXT_MODE         *Mode;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL       Foreground;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL_UNION Background;
  EarlyVideoOps                      *Ops;
  EFI_TPL                             OldTpl;
  BOOLEAN                             UpdateMode;
  SPLASH_DRAWING_CONTEXT              Canvas;
  UINTN                               ScreenWidth;
  UINTN                               ScreenHeight;
  BOOLEAN                             Border;

  DEBUG ((DEBUG_VERBOSE, "GraphicsConsoleConOutClearScreen\n"));
  OldTpl  = gBS->RaiseTPL (TPL_NOTIFY);
  Private = GRAPHICS_CONSOLE_CON_OUT_DEV_FROM_THIS (This);
  // Both ways repaint every pixel, which makes a screen copy not yet trusted trusted again.
  GraphicsConsoleBeginDrawing (Private, TRUE);
  Mode = GraphicsConsoleCurrentTextMode (Private);
  Ops  = &Private->VideoOps;
  GraphicsConsoleGetTextColors (This, &Foreground, &Background.Pixel);

  if (mSplashState.SplashActive != 0) {
    Private->SplashMode = TRUE;
    InitSplashDrawingContext (&Canvas, Ops, FALSE);
    ReadUpdateModePcds (&Canvas.UpdateMode, &Canvas.BiosUpdateWording);
    DrawSplashScreen (&Canvas, &mSplashState);

    UpdateMode = Canvas.UpdateMode;
    DEBUG ((
      DEBUG_VERBOSE,
      "Valid Capsule == %s, Need To Show BIOS Update Message == %s.\n",
      UpdateMode ? u"TRUE" : u"FALSE",
      mShowUpdateMessage ? u"TRUE" : u"FALSE"));
    if (UpdateMode && mShowUpdateMessage) {
      GraphicsConsoleEchoUpdateWarning ();
    }

    GraphicsConsoleEchoBmcIpLine ();
  } else {
    Private->SplashMode = FALSE;
    if (!GraphicsConsoleAdoptScreen (Private, Mode)) {
      // Blank what the screen is now; no text will be drawn on it.
      GraphicsConsoleScreenSize (Private, &ScreenWidth, &ScreenHeight);
      Border = FALSE;
    } else {
      ScreenWidth  = Mode->ScreenWidth;
      ScreenHeight = Mode->ScreenHeight;
      Border       = (BOOLEAN)((Mode->OffsetX > 1) && (Mode->OffsetY > 1));
    }

    Background.Pixel.Reserved = 0;
    Ops->FillRect (Ops, 0, 0, ScreenWidth, ScreenHeight, Background.Raw);
    if (Border) {
      Ops->FillRect (Ops, 0, 0, ScreenWidth, 1, SCREEN_BORDER_COLOR);
      Ops->FillRect (Ops, 0, 0, 1, ScreenHeight, SCREEN_BORDER_COLOR);
      Ops->FillRect (Ops, 0, ScreenHeight - 1, ScreenWidth, 1, SCREEN_BORDER_COLOR);
      Ops->FillRect (Ops, ScreenWidth - 1, 0, 1, ScreenHeight, SCREEN_BORDER_COLOR);
    }
  }

  This->Mode->CursorColumn = 0;
  This->Mode->CursorRow    = 0;
  GraphicsConsoleFlipCursor (This);
  GraphicsConsoleEndDrawing (Private);
  gBS->RestoreTPL (OldTpl);
  return EFI_SUCCESS;
}

/**
  Fills what of the rectangle lies on the text mode's screen. The window is sized for
  80 x 25 cells whatever the mode, and a mode whose margin is below the frame's three
  pixels puts part of it off the screen: a coordinate below 0 would wrap into one that
  a GOP's range check can add its way past.
**/
STATIC
VOID
FillOnScreen (
  IN EarlyVideoOps                    *Ops,
  IN CONST GRAPHICS_CONSOLE_TEXT_MODE *Mode,
  IN INTN                              X,
  IN INTN                              Y,
  IN UINTN                             Width,
  IN UINTN                             Height,
  IN UINT32                            Color)
{
  INTN Right;
  INTN Bottom;

  Right  = MIN (X + (INTN)Width, (INTN)Mode->ScreenWidth);
  Bottom = MIN (Y + (INTN)Height, (INTN)Mode->ScreenHeight);
  X      = MAX (X, 0);
  Y      = MAX (Y, 0);
  if ((Right > X) && (Bottom > Y)) {
    Ops->FillRect (Ops, (UINTN)X, (UINTN)Y, (UINTN)(Right - X), (UINTN)(Bottom - Y), Color);
  }
}

VOID
GraphicsConsoleOpenTextWindow (
  IN GRAPHICS_CONSOLE_DEV *Private)
{
  GRAPHICS_CONSOLE_TEXT_MODE *Mode;
  EarlyVideoOps              *Ops;
  INTN                        X;
  INTN                        Y;
  SPLASH_DRAWING_CONTEXT      Canvas;

  // Without SplashMode the composition lays the splash out around the window.
  Private->SplashMode = FALSE;
  Ops                 = &Private->VideoOps;
  InitSplashDrawingContext (&Canvas, Ops, TRUE);
  ReadUpdateModePcds (&Canvas.UpdateMode, &Canvas.BiosUpdateWording);
  DrawSplashScreen (&Canvas, &mSplashState);

  Mode = GraphicsConsoleCurrentTextMode (Private);
  X    = Mode->OffsetX;
  Y    = Mode->OffsetY;
  FillOnScreen (Ops, Mode, X - 2, Y - 2, WINDOW_INTERIOR_WIDTH, WINDOW_INTERIOR_HEIGHT, WINDOW_INTERIOR_COLOR);
  FillOnScreen (Ops, Mode, X - 3, Y - 3, WINDOW_FRAME_WIDTH, 1, WINDOW_SHADE_COLOR);
  FillOnScreen (Ops, Mode, X - 3, Y + 477, WINDOW_FRAME_WIDTH, 1, WINDOW_LIGHT_COLOR);
  FillOnScreen (Ops, Mode, X - 3, Y - 3, 1, WINDOW_FRAME_HEIGHT, WINDOW_SHADE_COLOR);
  FillOnScreen (Ops, Mode, X + 642, Y - 3, 1, WINDOW_FRAME_HEIGHT, WINDOW_LIGHT_COLOR);
}
