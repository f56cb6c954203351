/** @file
  The splash screen's fixed layout: one operation per area, each painting only its own
  area from the state record, and the full redraw. Texts that would not fit their field
  are cut at its end, so that nothing is ever drawn outside the screen.
**/
#include <Uefi.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/PlatformSettings.h>
#include "UserInterfaceComponent.h"

#define LAYOUT_WHITE       0xFFFFFF
#define LAYOUT_GREY        0x909090
#define LAYOUT_STATUS_GREY 0x606060
#define LAYOUT_YELLOW      0xFFFF00
#define LAYOUT_BLACK       0x000000
#define LAYOUT_BLUE        0x0000FF
#define LAYOUT_ON_BLUE     0xFF0000FFu  ///< opaque blue text background
#define LAYOUT_ON_YELLOW   0xFFFFFF00u  ///< opaque yellow text background
#define LAYOUT_TRANSPARENT 0x00000000u
#define LAYOUT_BAR_LIGHT   0xC5E0F4
#define LAYOUT_BAR_DARK    0x1F4A6C

#define HEADER_X          440
#define NOTICE_BOX_X      438
#define MESSAGE_AREA_X    148
#define MESSAGE_TEXT_X    150
#define MESSAGE_FIELD_END 419  ///< texts end here, so a highlight box stays left of the separator
/// The rows of the header column and of the message area: a 16-row cell and 3 rows apart.
#define LINE_ROW_Y(Row)     (36 + 19 * (Row))
#define MESSAGE_ROW_Y(Row)  LINE_ROW_Y (Row)
#define TITLE_Y             LINE_ROW_Y (0)
#define SUBTITLE_Y          LINE_ROW_Y (1)
#define BMC_IP_Y            LINE_ROW_Y (2)
#define INFO_Y              LINE_ROW_Y (3)
#define TAG_Y               TITLE_Y
#define PROGRESS_X          255
#define PROGRESS_TEXT_Y     701
#define PROGRESS_FIELD      512
#define PROGRESS_BAR_X      257
#define PROGRESS_BAR_Y      722
#define PROGRESS_BAR_ROWS   8
#define PROGRESS_BAR_WIDTH  510
#define STATUS_Y            736
#define LOGO_SPLASH_Y       374
#define LOGO_WINDOW_Y       638  ///< below the console's text window, above the progress text
#define SETTING_BUFFER_SIZE 62

/// The eight rows of the filled part of the progress bar, top to bottom.
CONST UINT32 mProgressBarColours[8] = {
  0xE6F4FF, 0xDEEFFD, 0xD3E9FA, 0xC5E1F6, 0xB6D8F2, 0xA4CDEE, 0x81B7E8, 0x5CA0E3
};

PLATFORM_SETTINGS_PROTOCOL *mPlatformSettings = NULL;

STATIC CONST CHAR8 mPowerDownWarning[]   = "DO NOT POWER DOWN THE SYSTEM";
STATIC CONST CHAR8 mBiosUpdateLine[]     = "BIOS update will take several minutes, Please wait!";
STATIC CONST CHAR8 mFirmwareUpdateLine[] = "Firmware update could take several minutes, Please wait!";
/// The strip a tag line first gives back to the row colours: 22 digits' worth.
#define TAG_ERASE_WIDTH 198

/**
  Copies the longest prefix of Text (at most Length characters, up to its terminator)
  that measures at most MaxWidth pixels into Buffer (SPLASH_LINE_SIZE bytes) and
  returns its width.
**/
STATIC
UINTN
FitText (
  OUT CHAR8      *Buffer,
  IN CONST CHAR8 *Text,
  IN UINTN        Length,
  IN UINTN        MaxWidth)
{
  UINTN Count;
  UINTN Width;

  Count = FitProportionalString (Text, MIN (Length, (UINTN)(SPLASH_LINE_SIZE - 1)), MaxWidth, &Width);
  CopyMem (Buffer, Text, Count);
  Buffer[Count] = '\0';
  return Width;
}

/// Draws what of Text fits between X and Right; returns its width.
STATIC
UINTN
DrawTextInField (
  IN EarlyVideoOps *Ops,
  IN UINTN          X,
  IN UINTN          Right,
  IN UINTN          Y,
  IN CONST CHAR8   *Text,
  IN UINTN          Length,
  IN UINT32         Foreground,
  IN UINT32         Background,
  IN CONST UINT32  *RowColours)
{
  CHAR8 Buffer[SPLASH_LINE_SIZE];
  UINTN Width;

  if (X >= Right) {
    return 0;
  }

  Width = FitText (Buffer, Text, Length, Right - X);
  DrawProportionalString (Ops, X, Y, Buffer, Foreground, Background, RowColours);
  return Width;
}

/// Draws what of Text fits between X and the right screen edge; returns its width.
STATIC
UINTN
DrawFittedText (
  IN EarlyVideoOps *Ops,
  IN UINTN          X,
  IN UINTN          Y,
  IN CONST CHAR8   *Text,
  IN UINTN          Length,
  IN UINT32         Foreground,
  IN UINT32         Background,
  IN CONST UINT32  *RowColours)
{
  return DrawTextInField (Ops, X, SPLASH_SCREEN_WIDTH, Y, Text, Length, Foreground, Background, RowColours);
}

/// Draws what of a message text fits before the separator, inside the area's erase.
STATIC
UINTN
DrawMessageText (
  IN EarlyVideoOps *Ops,
  IN UINTN          X,
  IN UINTN          Y,
  IN CONST CHAR8   *Text,
  IN UINTN          Length,
  IN UINT32         Foreground,
  IN UINT32         Background,
  IN CONST UINT32  *RowColours)
{
  return DrawTextInField (Ops, X, MESSAGE_FIELD_END, Y, Text, Length, Foreground, Background, RowColours);
}

/// A highlight box behind a text of Width pixels at X + 2, its corners cut, cut at the screen edge.
STATIC
VOID
DrawHighlightBox (
  IN EarlyVideoOps *Ops,
  IN UINTN          X,
  IN UINTN          Y,
  IN UINTN          Width)
{
  Ops->FillRect (Ops, X, Y, MIN (Width + 3, SPLASH_SCREEN_WIDTH - X), 16, LAYOUT_BLUE);
  Ops->FillRect (Ops, X + 1, Y - 1, MIN (Width + 1, SPLASH_SCREEN_WIDTH - X - 1), 1, LAYOUT_BLUE);
  Ops->FillRect (Ops, X + 1, Y + 16, MIN (Width + 1, SPLASH_SCREEN_WIDTH - X - 1), 1, LAYOUT_BLUE);
}

/// A picture is drawn only where it lies wholly on the screen; a provider may place it anywhere.
STATIC
VOID
DrawImageOnScreen (
  IN EarlyVideoOps *Ops,
  IN UINTN          X,
  IN UINTN          Y,
  IN CONST UINT32  *Image,
  IN CONST UINT32  *RowColours)
{
  CONST RLE_IMAGE_HEADER *Header;

  Header = (CONST RLE_IMAGE_HEADER *)Image;
  if ((X + Header->Width > SPLASH_SCREEN_WIDTH) || (Y + Header->Height > SPLASH_SCREEN_HEIGHT)) {
    return;
  }

  DrawRleImage (Ops, X, Y, Image, RowColours);
}

STATIC
VOID
DrawCentredLine (
  IN EarlyVideoOps *Ops,
  IN UINTN          Y,
  IN CONST CHAR8   *Text,
  IN UINT32         Foreground,
  IN CONST UINT32  *RowColours)
{
  CHAR8 Buffer[SPLASH_LINE_SIZE];
  UINTN Width;

  Width = FitText (Buffer, Text, SPLASH_LINE_SIZE - 1, SPLASH_SCREEN_WIDTH);
  DrawProportionalString (Ops, (SPLASH_SCREEN_WIDTH - Width) / 2, Y, Buffer, Foreground, LAYOUT_TRANSPARENT, RowColours);
}

/// The width a header line at X takes on the screen: what of it fits before the right edge.
STATIC
UINTN
GetFittedWidth (
  IN UINTN        X,
  IN CONST CHAR8 *Text OPTIONAL)
{
  CHAR8 Buffer[SPLASH_LINE_SIZE];

  if ((Text == NULL) || (X >= SPLASH_SCREEN_WIDTH)) {
    return 0;
  }

  return FitText (Buffer, Text, SPLASH_LINE_SIZE - 1, SPLASH_SCREEN_WIDTH - X);
}

/// Erases the columns from X to X + Width - 1 of a 16-row text cell, cut at the screen edge.
STATIC
VOID
EraseCells (
  IN EarlyVideoOps *Ops,
  IN UINTN          X,
  IN UINTN          Y,
  IN UINTN          Width,
  IN CONST UINT32  *RowColours)
{
  if (X >= SPLASH_SCREEN_WIDTH) {
    return;
  }

  Width = MIN (Width, SPLASH_SCREEN_WIDTH - X);
  if (Width != 0) {
    FillBackground (Ops, X, Y, Width, 16, RowColours);
  }
}

/**
  A header line drawn over its previous text: the new text paints its own cells, and
  what of the previous text reached further is erased after it.
**/
STATIC
VOID
DrawHeaderLine (
  IN EarlyVideoOps *Ops,
  IN UINTN          Y,
  IN CONST CHAR8   *Text,
  IN CONST CHAR8   *Previous OPTIONAL,
  IN CONST UINT32  *RowColours)
{
  UINTN Width;
  UINTN Shown;

  Width = 0;
  if (Text[0] != '\0') {
    Width = DrawFittedText (Ops, HEADER_X, Y, Text, SPLASH_LINE_SIZE - 1, LAYOUT_GREY, LAYOUT_TRANSPARENT, RowColours);
  }

  Shown = GetFittedWidth (HEADER_X, Previous);
  if (Shown > Width) {
    EraseCells (Ops, HEADER_X + Width, Y, Shown - Width, RowColours);
  }
}

/// Where the built-in logo, or a provider's logo without a position, is placed.
STATIC
VOID
GetDefaultLogoPosition (
  IN CONST SPLASH_DRAWING_CONTEXT *Context,
  IN CONST RLE_IMAGE_HEADER       *Header,
  OUT UINTN                       *X,
  OUT UINTN                       *Y)
{
  *X = (Header->Width < SPLASH_SCREEN_WIDTH) ? (SPLASH_SCREEN_WIDTH - Header->Width) / 2 : 0;
  if (!Context->Windowed) {
    *Y = LOGO_SPLASH_Y;
  } else if (Header->Height <= PROGRESS_TEXT_Y - LOGO_WINDOW_Y) {
    *Y = LOGO_WINDOW_Y;
  } else if (Header->Height <= PROGRESS_TEXT_Y) {
    // Below the window, ending just above the progress text, which would cut its rows.
    *Y = PROGRESS_TEXT_Y - Header->Height;
  } else {
    *Y = LOGO_WINDOW_Y;
  }

  if ((Header->Height <= SPLASH_SCREEN_HEIGHT) && (*Y + Header->Height > SPLASH_SCREEN_HEIGHT)) {
    *Y = SPLASH_SCREEN_HEIGHT - Header->Height;
  }
}

VOID
DrawSplashScreen (
  IN CONST SPLASH_DRAWING_CONTEXT *Context,
  IN CONST EarlyVideoSplashState  *State)
{
  SPLASH_OPTIONS Options;
  CONST UINT32  *Logo;
  UINT16         LogoX;
  UINT16         LogoY;
  UINTN          X;
  UINTN          Y;
  EarlyVideoOps *Ops;
  CONST UINT32  *Rows;

  Options.EnergyStarX  = 933;
  Options.EnergyStarY  = 35;
  Options.Reserved1    = 0;
  Options.Flags        = 0;
  Options.Reserved2[0] = 0;
  Options.Reserved2[1] = 0;
  // Without a provider the defaults stand; there is nothing else to do about it.
  (VOID) GetSplashOptions (&Options);

  Logo = GetSplashLogo (&LogoX, &LogoY);
  if (Logo == NULL) {
    Logo = mDefaultLogoImage;
  }

  X = LogoX;
  Y = LogoY;
  if (LogoX == SPLASH_NO_POSITION) {
    // Centred; below the text window when the console has one open. A provider's logo
    // without a position gets the same place as the built-in one.
    GetDefaultLogoPosition (Context, (CONST RLE_IMAGE_HEADER *)Logo, &X, &Y);
  }

  Ops  = Context->Ops;
  Rows = State->RowBackground;
  FillBackground (Ops, 0, 0, SPLASH_SCREEN_WIDTH, SPLASH_SCREEN_HEIGHT, Rows);
  if ((Options.Flags & SPLASH_OPTION_NO_LOGO) == 0) {
    DrawImageOnScreen (Ops, X, Y, Logo, Rows);
  }

  DrawMessageLines (Context, State);

  if (Context->UpdateMode) {
    DrawCentredLine (Ops, LINE_ROW_Y (0), State->TitleLine, LAYOUT_WHITE, Rows);
    DrawCentredLine (Ops, LINE_ROW_Y (1), State->SubtitleLine, LAYOUT_GREY, Rows);
    DrawCentredLine (Ops, LINE_ROW_Y (2), State->UpdateLine, LAYOUT_WHITE, Rows);
    DrawCentredLine (Ops, LINE_ROW_Y (3), Context->BiosUpdateWording ? mBiosUpdateLine : mFirmwareUpdateLine, LAYOUT_WHITE, Rows);
    DrawCentredLine (Ops, LINE_ROW_Y (4), mPowerDownWarning, LAYOUT_YELLOW, Rows);
    // The notice stays on the screen in update mode too; a repaint must not lose it.
    DrawNoticeLine (Context, State, NULL);
    return;
  }

  DrawFittedText (Ops, HEADER_X, TITLE_Y, State->TitleLine, SPLASH_LINE_SIZE - 1, LAYOUT_WHITE, LAYOUT_TRANSPARENT, Rows);
  DrawFittedText (Ops, HEADER_X, SUBTITLE_Y, State->SubtitleLine, SPLASH_LINE_SIZE - 1, LAYOUT_GREY, LAYOUT_TRANSPARENT, Rows);
  DrawNoticeLine (Context, State, NULL);
  DrawBmcIpLine (Context, State, NULL);
  DrawInfoLine (Context, State, NULL);

  if ((State->ShowEnergyStar != 0) &&
      ((Options.Flags & SPLASH_OPTION_NO_ENERGY_STAR) == 0) &&
      IsSettingEqual (u"EnergyStarDisplay", u"Enabled", NULL))
  {
    DrawImageOnScreen (Ops, Options.EnergyStarX, Options.EnergyStarY, mEnergyStarImage, Rows);
  }

  // The areas whose owners draw them between repaints: a repaint shows them as the state
  // holds them, so nothing vanishes until its owner draws again.
  if (!Context->ProgressCleared) {
    DrawProgressArea (Context, State);
  }

  DrawTagLine (Context, State, NULL);
}

VOID
DrawProgressArea (
  IN CONST SPLASH_DRAWING_CONTEXT *Context,
  IN CONST EarlyVideoSplashState  *State)
{
  CHAR8          Buffer[SPLASH_LINE_SIZE];
  EarlyVideoOps *Ops;
  UINTN          Width;
  UINTN          Filled;
  UINTN          Row;

  if (Context->UpdateMode) {
    return;
  }

  // The text field is 512 pixels wide; a longer text is cut at its end.
  Ops   = Context->Ops;
  Width = FitText (Buffer, State->ProgressText, SPLASH_LINE_SIZE - 1, PROGRESS_FIELD);
  DrawProportionalString (Ops, PROGRESS_X, PROGRESS_TEXT_Y, Buffer, LAYOUT_WHITE, LAYOUT_TRANSPARENT, State->RowBackground);
  if (Width < PROGRESS_FIELD) {
    FillBackground (Ops, PROGRESS_X + Width, PROGRESS_TEXT_Y, PROGRESS_FIELD - Width, 16, State->RowBackground);
  }

  // A light outer outline with cut corners around a dark inner one.
  // Two outlines around the interior, each one pixel further out.
  Ops->FillRect (Ops, PROGRESS_BAR_X - 2, PROGRESS_BAR_Y - 1, 1, PROGRESS_BAR_ROWS + 2, LAYOUT_BAR_LIGHT);
  Ops->FillRect (Ops, PROGRESS_BAR_X - 1, PROGRESS_BAR_Y, 1, PROGRESS_BAR_ROWS, LAYOUT_BAR_DARK);
  Ops->FillRect (Ops, PROGRESS_BAR_X + PROGRESS_BAR_WIDTH, PROGRESS_BAR_Y, 1, PROGRESS_BAR_ROWS, LAYOUT_BAR_DARK);
  Ops->FillRect (Ops, PROGRESS_BAR_X + PROGRESS_BAR_WIDTH + 1, PROGRESS_BAR_Y - 1, 1, PROGRESS_BAR_ROWS + 2, LAYOUT_BAR_LIGHT);
  Ops->FillRect (Ops, PROGRESS_BAR_X - 1, PROGRESS_BAR_Y - 2, PROGRESS_BAR_WIDTH + 2, 1, LAYOUT_BAR_LIGHT);
  Ops->FillRect (Ops, PROGRESS_BAR_X - 1, PROGRESS_BAR_Y - 1, PROGRESS_BAR_WIDTH + 2, 1, LAYOUT_BAR_DARK);
  Ops->FillRect (Ops, PROGRESS_BAR_X - 1, PROGRESS_BAR_Y + PROGRESS_BAR_ROWS, PROGRESS_BAR_WIDTH + 2, 1, LAYOUT_BAR_DARK);
  Ops->FillRect (Ops, PROGRESS_BAR_X - 1, PROGRESS_BAR_Y + PROGRESS_BAR_ROWS + 1, PROGRESS_BAR_WIDTH + 2, 1, LAYOUT_BAR_LIGHT);

  // Two pixels per unit: 255 fills all 510.
  Filled = 2 * (UINTN)State->ProgressValue;
  for (Row = 0; Row < PROGRESS_BAR_ROWS; Row++) {
    Ops->FillRect (Ops, PROGRESS_BAR_X, PROGRESS_BAR_Y + Row, Filled, 1, mProgressBarColours[Row]);
    Ops->FillRect (Ops, PROGRESS_BAR_X + Filled, PROGRESS_BAR_Y + Row, PROGRESS_BAR_WIDTH - Filled, 1, LAYOUT_BAR_DARK);
  }
}

VOID
DrawProgressChange (
  IN CONST SPLASH_DRAWING_CONTEXT *Context,
  IN CONST EarlyVideoSplashState  *State,
  IN OUT SPLASH_PROGRESS_SHOWN    *Shown)
{
  CHAR8          Buffer[SPLASH_LINE_SIZE];
  CHAR8          ShownBuffer[SPLASH_LINE_SIZE];
  EarlyVideoOps *Ops;
  UINTN          Width;
  UINTN          ShownWidth;
  UINTN          Same;
  UINTN          Left;
  UINTN          From;
  UINTN          To;
  UINTN          Row;

  if (Context->UpdateMode) {
    Shown->Known = FALSE;
    return;
  }

  if (!Shown->Known) {
    DrawProgressArea (Context, State);
  } else {
    Ops        = Context->Ops;
    Width      = FitText (Buffer, State->ProgressText, SPLASH_LINE_SIZE - 1, PROGRESS_FIELD);
    ShownWidth = FitText (ShownBuffer, Shown->Text, SPLASH_LINE_SIZE - 1, PROGRESS_FIELD);

    // Every character paints its whole cell, so the cells of the common beginning stand
    // where they stood: the text is drawn from the first one that differs.
    Left = PROGRESS_X;
    for (Same = 0; (Buffer[Same] != '\0') && (Buffer[Same] == ShownBuffer[Same]); Same++) {
      Left += GetProportionalCharacterWidth (Buffer[Same]);
    }

    if (Buffer[Same] != '\0') {
      DrawProportionalString (Ops, Left, PROGRESS_TEXT_Y, &Buffer[Same], LAYOUT_WHITE, LAYOUT_TRANSPARENT, State->RowBackground);
    }

    // Beyond the old text the field already shows the row colours.
    if (ShownWidth > Width) {
      FillBackground (Ops, PROGRESS_X + Width, PROGRESS_TEXT_Y, ShownWidth - Width, 16, State->RowBackground);
    }

    // The outlines stay; of the bar only the columns between the old and the new fill.
    From = 2 * (UINTN)MIN (Shown->Value, State->ProgressValue);
    To   = 2 * (UINTN)MAX (Shown->Value, State->ProgressValue);
    if (To > From) {
      for (Row = 0; Row < PROGRESS_BAR_ROWS; Row++) {
        Ops->FillRect (
          Ops,
          PROGRESS_BAR_X + From,
          PROGRESS_BAR_Y + Row,
          To - From,
          1,
          (State->ProgressValue > Shown->Value) ? mProgressBarColours[Row] : LAYOUT_BAR_DARK);
      }
    }
  }

  Shown->Known = TRUE;
  Shown->Value = State->ProgressValue;
  CopyMem (Shown->Text, State->ProgressText, sizeof (Shown->Text));
}

VOID
ClearProgressArea (
  IN CONST SPLASH_DRAWING_CONTEXT *Context,
  IN CONST EarlyVideoSplashState  *State)
{
  // The text field and the bar with its outlines.
  FillBackground (Context->Ops, PROGRESS_X, PROGRESS_TEXT_Y, PROGRESS_BAR_X + PROGRESS_BAR_WIDTH + 2 - PROGRESS_X, PROGRESS_BAR_Y + PROGRESS_BAR_ROWS + 2 - PROGRESS_TEXT_Y, State->RowBackground);
}

/**
  Erases what a highlight box at X around a text of ShownWidth pixels showed beyond the
  box of Width pixels now there, or all of it when none is there now (HasBox FALSE).
**/
STATIC
VOID
EraseHighlightBoxTail (
  IN EarlyVideoOps *Ops,
  IN UINTN          X,
  IN UINTN          Y,
  IN BOOLEAN        HasBox,
  IN UINTN          Width,
  IN UINTN          ShownWidth,
  IN CONST UINT32  *RowColours)
{
  UINTN Right;

  Right = MIN (X + ShownWidth + 3, (UINTN)SPLASH_SCREEN_WIDTH);
  if (!HasBox) {
    FillBackground (Ops, X, Y - 1, Right - X, 18, RowColours);
    return;
  }

  if (ShownWidth <= Width) {
    return;
  }

  // The body ends after the text and one more pixel; the lines above and below end one
  // pixel earlier, so their corner pixel beside the body goes back to the background too.
  if (X + Width + 3 < Right) {
    FillBackground (Ops, X + Width + 3, Y, Right - (X + Width + 3), 16, RowColours);
  }

  if (X + Width + 2 < Right) {
    FillBackground (Ops, X + Width + 2, Y - 1, Right - (X + Width + 2), 1, RowColours);
    FillBackground (Ops, X + Width + 2, Y + 16, Right - (X + Width + 2), 1, RowColours);
  }
}

VOID
DrawNoticeLine (
  IN CONST SPLASH_DRAWING_CONTEXT *Context,
  IN CONST EarlyVideoSplashState  *State,
  IN CONST CHAR8                  *Previous OPTIONAL)
{
  CHAR8          Buffer[SPLASH_LINE_SIZE];
  EarlyVideoOps *Ops;
  UINTN          Width;
  UINTN          Y;
  BOOLEAN        HasBox;

  // The notice stays visible in update mode too, below the warning it would cover.
  Ops    = Context->Ops;
  Y      = Context->UpdateMode ? SPLASH_UPDATE_NOTICE_Y : SPLASH_NOTICE_Y;
  HasBox = (BOOLEAN)(State->NoticeLine[0] != '\0');
  Width  = 0;
  if (HasBox) {
    Width = FitText (Buffer, State->NoticeLine, SPLASH_LINE_SIZE - 1, SPLASH_SCREEN_WIDTH - HEADER_X);
    DrawHighlightBox (Ops, NOTICE_BOX_X, Y, Width);
    DrawProportionalString (Ops, HEADER_X, Y, Buffer, LAYOUT_WHITE, LAYOUT_ON_BLUE, State->RowBackground);
  }

  if ((Previous != NULL) && (Previous[0] != '\0')) {
    EraseHighlightBoxTail (Ops, NOTICE_BOX_X, Y, HasBox, Width, GetFittedWidth (HEADER_X, Previous), State->RowBackground);
  }
}

VOID
DrawBmcIpLine (
  IN CONST SPLASH_DRAWING_CONTEXT *Context,
  IN CONST EarlyVideoSplashState  *State,
  IN CONST CHAR8                  *Previous OPTIONAL)
{
  if (Context->UpdateMode) {
    return;
  }

  DrawHeaderLine (Context->Ops, BMC_IP_Y, State->BmcIpLine, Previous, State->RowBackground);
}

VOID
DrawInfoLine (
  IN CONST SPLASH_DRAWING_CONTEXT *Context,
  IN CONST EarlyVideoSplashState  *State,
  IN CONST CHAR8                  *Previous OPTIONAL)
{
  if (Context->UpdateMode) {
    return;
  }

  DrawHeaderLine (Context->Ops, INFO_Y, State->InfoLine, Previous, State->RowBackground);
}

VOID
DrawTagLine (
  IN CONST SPLASH_DRAWING_CONTEXT *Context,
  IN CONST EarlyVideoSplashState  *State,
  IN CONST CHAR8                  *Previous OPTIONAL)
{
  CHAR8          Buffer[SPLASH_LINE_SIZE];
  EarlyVideoOps *Ops;
  UINTN          SubtitleWidth;
  UINTN          X;
  UINTN          Shown;

  if (Context->UpdateMode) {
    return;
  }

  // 90 pixels right of where the subtitle would end if it were centred.
  SubtitleWidth = FitText (Buffer, State->SubtitleLine, SPLASH_LINE_SIZE - 1, SPLASH_SCREEN_WIDTH);
  X             = (SPLASH_SCREEN_WIDTH - SubtitleWidth) / 2 + SubtitleWidth + 90;
  if (X >= SPLASH_SCREEN_WIDTH) {
    return;
  }

  // The strip goes back to the row colours, wide enough for a previous tag longer than
  // it; an empty tag takes the previous one away and draws nothing.
  Ops   = Context->Ops;
  Shown = GetFittedWidth (X, Previous);
  if (State->TagLine[0] == '\0') {
    EraseCells (Ops, X, TAG_Y, Shown, State->RowBackground);
    return;
  }

  EraseCells (Ops, X, TAG_Y, MAX ((UINTN)TAG_ERASE_WIDTH, Shown), State->RowBackground);
  DrawFittedText (Ops, X, TAG_Y, State->TagLine, SPLASH_LINE_SIZE - 1, LAYOUT_GREY, LAYOUT_TRANSPARENT, State->RowBackground);
}

VOID
DrawStatusLine (
  IN CONST SPLASH_DRAWING_CONTEXT *Context,
  IN CONST EarlyVideoSplashState  *State,
  IN OUT CHAR8                    *Text)
{
  EarlyVideoOps *Ops;
  UINTN          Count;
  UINTN          Width;

  if (Context->UpdateMode || (Text == NULL)) {
    return;
  }

  // The caller's text is shortened in place to the longest prefix that fits the screen.
  Ops   = Context->Ops;
  Count = FitProportionalString (Text, MAX_UINTN, SPLASH_SCREEN_WIDTH, &Width);
  if (Text[Count] != '\0') {
    Text[Count] = '\0';
  }

  DrawProportionalString (Ops, 0, STATUS_Y, Text, LAYOUT_STATUS_GREY, LAYOUT_TRANSPARENT, State->RowBackground);
  if (Width < SPLASH_SCREEN_WIDTH) {
    FillBackground (Ops, Width, STATUS_Y, SPLASH_SCREEN_WIDTH - Width, 16, State->RowBackground);
  }
}

//
// A drawing target that passes on only what falls inside one rectangle of another.
//
typedef struct {
  EarlyVideoOps  Ops;
  EarlyVideoOps *Target;
  UINTN          Left;
  UINTN          Top;
  UINTN          Right;
  UINTN          Bottom;
} CLIPPED_TARGET;

STATIC
VOID EFIAPI
ClippedFillRect (
  IN EarlyVideoOps *This,
  IN UINTN          X,
  IN UINTN          Y,
  IN UINTN          Width,
  IN UINTN          Height,
  IN UINT32         Color)
{
  CLIPPED_TARGET *Clip;
  UINTN           Left;
  UINTN           Top;
  UINTN           Right;
  UINTN           Bottom;

  Clip   = BASE_CR (This, CLIPPED_TARGET, Ops);
  Left   = MAX (X, Clip->Left);
  Top    = MAX (Y, Clip->Top);
  Right  = MIN (X + Width, Clip->Right);
  Bottom = MIN (Y + Height, Clip->Bottom);
  if ((Left < Right) && (Top < Bottom)) {
    Clip->Target->FillRect (Clip->Target, Left, Top, Right - Left, Bottom - Top, Color);
  }
}

STATIC
VOID EFIAPI
ClippedWriteRow (
  IN EarlyVideoOps *This,
  IN UINTN          X,
  IN UINTN          Y,
  IN UINTN          Count,
  IN CONST UINT32  *Pixels)
{
  CLIPPED_TARGET *Clip;
  UINTN           Left;
  UINTN           Right;

  Clip  = BASE_CR (This, CLIPPED_TARGET, Ops);
  Left  = MAX (X, Clip->Left);
  Right = MIN (X + Count, Clip->Right);
  if ((Y >= Clip->Top) && (Y < Clip->Bottom) && (Left < Right)) {
    Clip->Target->WriteRow (Clip->Target, Left, Y, Right - Left, Pixels + (Left - X));
  }
}

VOID
RestoreSplashRectangle (
  IN CONST SPLASH_DRAWING_CONTEXT *Context,
  IN CONST EarlyVideoSplashState  *State,
  IN UINTN                         X,
  IN UINTN                         Y,
  IN UINTN                         Width,
  IN UINTN                         Height)
{
  CLIPPED_TARGET         Clip;
  SPLASH_DRAWING_CONTEXT Clipped;

  if ((Width == 0) || (Height == 0) || (X >= SPLASH_SCREEN_WIDTH) || (Y >= SPLASH_SCREEN_HEIGHT)) {
    return;
  }

  ZeroMem (&Clip, sizeof (Clip));
  Clip.Ops.FillRect = ClippedFillRect;
  Clip.Ops.WriteRow = ClippedWriteRow;
  Clip.Target       = Context->Ops;
  Clip.Left         = X;
  Clip.Top          = Y;
  Clip.Right        = MIN (X + Width, (UINTN)SPLASH_SCREEN_WIDTH);
  Clip.Bottom       = MIN (Y + Height, (UINTN)SPLASH_SCREEN_HEIGHT);
  Clipped           = *Context;
  Clipped.Ops       = &Clip.Ops;
  DrawSplashScreen (&Clipped, State);
}

/// Position of the first TAB of a message line, MAX_UINTN without one; FALSE for a full line without a TAB.
STATIC
BOOLEAN
FindMessageTab (
  IN CONST CHAR8 *Line,
  OUT UINTN      *TabPosition)
{
  UINTN Index;

  *TabPosition = MAX_UINTN;
  for (Index = 0; Index < SPLASH_LINE_SIZE - 1; Index++) {
    if (Line[Index] == '\t') {
      *TabPosition = Index;
      return TRUE;
    }

    if (Line[Index] == '\0') {
      return TRUE;
    }
  }

  return FALSE;
}

/// Length of a message line up to its first LF (or its end), and whether it had one.
STATIC
UINTN
MessageLineLength (
  IN CONST CHAR8 *Line,
  OUT BOOLEAN    *Broken)
{
  UINTN Length;

  *Broken = FALSE;
  for (Length = 0; (Length < SPLASH_LINE_SIZE - 1) && (Line[Length] != '\0'); Length++) {
    if (Line[Length] == '\n') {
      *Broken = TRUE;
      break;
    }
  }

  return Length;
}

VOID
DrawMessageLines (
  IN CONST SPLASH_DRAWING_CONTEXT *Context,
  IN CONST EarlyVideoSplashState  *State)
{
  EarlyVideoOps *Ops;
  CHAR8          Label[SPLASH_LINE_SIZE];
  CHAR8          Value[SPLASH_LINE_SIZE];
  CONST CHAR8   *Line;
  CONST UINT32  *Rows;
  UINTN          Slot;
  UINTN          LineIndex;
  UINTN          Skip;
  UINTN          TabColumn;
  UINTN          Tab;
  UINTN          Length;
  UINTN          Width;
  UINTN          Y;
  BOOLEAN        Broken;
  BOOLEAN        AnyKind;
  UINT8          Kind;

  if (Context->UpdateMode) {
    return;
  }

  Ops  = Context->Ops;
  Rows = State->RowBackground;
  FillBackground (Ops, MESSAGE_AREA_X, 34, 282, 100, Rows);
  AnyKind = FALSE;
  for (Slot = 0; Slot < SPLASH_MESSAGE_LINES; Slot++) {
    AnyKind = AnyKind || (State->MessageKind[Slot] != SPLASH_MESSAGE_EMPTY);
  }

  if (!AnyKind) {
    return;
  }

  // One tab column for all lines: the widest label. A TAB after the line's LF is not
  // part of what is shown, so it sets no column.
  TabColumn = 0;
  for (LineIndex = 0; LineIndex < SPLASH_MESSAGE_LINES; LineIndex++) {
    Line   = State->MessageText[LineIndex];
    Length = MessageLineLength (Line, &Broken);
    if (FindMessageTab (Line, &Tab) && (Tab < Length)) {
      FitText (Label, Line, Tab, MAX_UINTN);
      TabColumn = MAX (TabColumn, GetProportionalStringWidth (Label));
    }
  }

  Ops->FillRect (Ops, 420, 34, 1, 90, LAYOUT_WHITE);

  Skip = 0;
  for (Slot = 0; Slot < SPLASH_MESSAGE_LINES; Slot++) {
    // A line with an LF leaves the next row free: every later slot draws one line further down.
    LineIndex = Slot + Skip;
    if (LineIndex >= SPLASH_MESSAGE_LINES) {
      break;
    }

    Y      = MESSAGE_ROW_Y (LineIndex);
    Line   = State->MessageText[LineIndex];
    Length = MessageLineLength (Line, &Broken);
    if (Broken) {
      Skip++;
    }

    if (!FindMessageTab (Line, &Tab)) {
      continue;
    }

    Kind = State->MessageKind[Slot];
    if (Tab >= Length) {
      switch (Kind) {
        case SPLASH_MESSAGE_GREY:
          DrawMessageText (Ops, MESSAGE_TEXT_X, Y, Line, Length, LAYOUT_GREY, LAYOUT_TRANSPARENT, Rows);
          break;
        case SPLASH_MESSAGE_WHITE:
          DrawMessageText (Ops, MESSAGE_TEXT_X, Y, Line, Length, LAYOUT_WHITE, LAYOUT_TRANSPARENT, Rows);
          break;
        case SPLASH_MESSAGE_HIGHLIGHTED:
          Width = FitText (Label, Line, Length, MESSAGE_FIELD_END - MESSAGE_TEXT_X);
          DrawHighlightBox (Ops, MESSAGE_AREA_X, Y, Width);
          DrawProportionalString (Ops, MESSAGE_TEXT_X, Y, Label, LAYOUT_WHITE, LAYOUT_ON_BLUE, Rows);
          break;
        default:
          break;
      }

      continue;
    }

    // A label, a TAB and a value; the value stops at the LF.
    FitText (Value, &Line[Tab + 1], Length - Tab - 1, MAX_UINTN);
    switch (Kind) {
      case SPLASH_MESSAGE_GREY:
        DrawMessageText (Ops, MESSAGE_TEXT_X, Y, Line, Tab, LAYOUT_GREY, LAYOUT_TRANSPARENT, Rows);
        DrawMessageText (Ops, MESSAGE_TEXT_X + TabColumn, Y, Value, MAX_UINTN, LAYOUT_GREY, LAYOUT_TRANSPARENT, Rows);
        break;
      case SPLASH_MESSAGE_WHITE:
        DrawMessageText (Ops, MESSAGE_TEXT_X, Y, Line, Tab, LAYOUT_WHITE, LAYOUT_TRANSPARENT, Rows);
        DrawMessageText (Ops, MESSAGE_TEXT_X + TabColumn, Y, Value, MAX_UINTN, LAYOUT_WHITE, LAYOUT_TRANSPARENT, Rows);
        // The free row below takes the following line, shown in full.
        if (Broken && (LineIndex + 1 < SPLASH_MESSAGE_LINES)) {
          DrawMessageText (
            Ops,
            MESSAGE_TEXT_X,
            Y + 19,
            State->MessageText[LineIndex + 1],
            SPLASH_LINE_SIZE - 1,
            LAYOUT_WHITE,
            LAYOUT_TRANSPARENT,
            Rows);
        }

        break;
      case SPLASH_MESSAGE_HIGHLIGHTED:
        Width = 0;
        if (MESSAGE_TEXT_X + TabColumn < MESSAGE_FIELD_END) {
          Width = FitText (Label, Value, MAX_UINTN, MESSAGE_FIELD_END - MESSAGE_TEXT_X - TabColumn);
        }

        DrawHighlightBox (Ops, MESSAGE_AREA_X, Y, MIN (TabColumn + Width, (UINTN)(MESSAGE_FIELD_END - MESSAGE_TEXT_X)));
        DrawMessageText (Ops, MESSAGE_TEXT_X, Y, Line, Tab, LAYOUT_BLACK, LAYOUT_ON_YELLOW, Rows);
        DrawMessageText (Ops, MESSAGE_TEXT_X + TabColumn, Y, Value, MAX_UINTN, LAYOUT_WHITE, LAYOUT_ON_BLUE, Rows);
        break;
      default:
        break;
    }
  }
}

BOOLEAN
IsSettingEqual (
  IN CONST CHAR16 *Name,
  IN CONST VOID   *Expected,
  IN UINT16       *Size OPTIONAL)
{
  EFI_STATUS                  Status;
  PLATFORM_SETTINGS_PROTOCOL *Settings;
  UINT8                       StackBuffer[SETTING_BUFFER_SIZE];
  UINT8                      *Buffer;
  VOID                       *Allocated;
  UINT16                      Capacity;
  UINT16                      BufferSize;
  UINTN                       ExpectedSize;
  BOOLEAN                     Result;

  if ((Name == NULL) || (Expected == NULL)) {
    return FALSE;
  }

  // An absent provider is looked for again at the next call.
  if (mPlatformSettings == NULL) {
    Settings = NULL;
    Status   = gBS->LocateProtocol (&gPlatformSettingsProtocolGuid, NULL, (VOID **)&Settings);
    if (EFI_ERROR (Status) || (Settings == NULL)) {
      return FALSE;
    }

    mPlatformSettings = Settings;
  }

  Buffer    = StackBuffer;
  Capacity  = SETTING_BUFFER_SIZE;
  Allocated = NULL;
  if ((Size != NULL) && (*Size > SETTING_BUFFER_SIZE)) {
    Allocated = AllocatePool (*Size);
    if (Allocated == NULL) {
      return FALSE;
    }

    Buffer   = (UINT8 *)Allocated;
    Capacity = *Size;
  }

  BufferSize = Capacity;
  Status     = mPlatformSettings->GetSetting (mPlatformSettings, &gPlatformSettingsNamespaceGuid, Name, NULL, &BufferSize, Buffer);
  Result     = FALSE;
  if (!EFI_ERROR (Status)) {
    ExpectedSize = (Size != NULL) ? *Size : StrSize ((CONST CHAR16 *)Expected);
    // A size beyond the buffer would be a provider's fault; it never counts as equal.
    Result = (BufferSize == ExpectedSize) && (BufferSize <= Capacity) &&
             (CompareMem (Buffer, Expected, ExpectedSize) == 0);
  }

  if (Allocated != NULL) {
    FreePool (Allocated);
  }

  return Result;
}
