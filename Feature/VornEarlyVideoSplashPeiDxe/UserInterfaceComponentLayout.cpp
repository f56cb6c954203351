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
#include <Library/PcdLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Guid/MdeModulePkgTokenSpace.h>
#include <Protocol/PlatformSettings.h>
#include "UserInterfaceComponent.h"
#include "GraphicsConsole.h"
#include "VornEarlyVideoSplashDxe.h"

#define LAYOUT_WHITE            0xFFFFFF
#define LAYOUT_GREY             0x909090
#define LAYOUT_STATUS_GREY      0x606060
#define LAYOUT_YELLOW           0xFFFF00
#define LAYOUT_BLACK            0x000000
#define LAYOUT_BLUE             0x0000FF
#define LAYOUT_ON_BLUE          0xFF0000FFu     ///< opaque blue text background
#define LAYOUT_ON_YELLOW        0xFFFFFF00u     ///< opaque yellow text background
#define LAYOUT_TRANSPARENT      0x00000000u
#define LAYOUT_BAR_LIGHT        0xC5E0F4
#define LAYOUT_BAR_DARK         0x1F4A6C
#define LAYOUT_TAG_ERASE        0x05080C

#define HEADER_X                440
#define NOTICE_BOX_X            438
#define MESSAGE_AREA_X          148
#define MESSAGE_TEXT_X          150
#define MESSAGE_ROW_Y(Row)      (36 + 19 * (Row))
#define PROGRESS_X              255
#define PROGRESS_TEXT_Y         701
#define PROGRESS_FIELD          512
#define PROGRESS_BAR_X          257
#define PROGRESS_BAR_Y          722
#define PROGRESS_BAR_ROWS       8
#define PROGRESS_BAR_WIDTH      510
#define STATUS_Y                736
#define LOGO_SPLASH_Y           374
#define LOGO_WINDOW_Y           645      ///< below the console's text window
#define SETTING_BUFFER_SIZE     62

/// The eight rows of the filled part of the progress bar, top to bottom.
CONST UINT32  mProgressBarColours[8] = {
  0xE6F4FF, 0xDEEFFD, 0xD3E9FA, 0xC5E1F6, 0xB6D8F2, 0xA4CDEE, 0x81B7E8, 0x5CA0E3
};

PLATFORM_SETTINGS_PROTOCOL  *mPlatformSettings = NULL;

STATIC CONST CHAR8  mPowerDownWarning[]  = "DO NOT POWER DOWN THE SYSTEM";
STATIC CONST CHAR8  mBiosUpdateLine[]    = "BIOS update will take several minutes, Please wait!";
STATIC CONST CHAR8  mFirmwareUpdateLine[] = "Firmware update could take several minutes, Please wait!";
STATIC CONST CHAR8  mTagEraseString[]    = "0000000000000000000000";
#define TAG_ERASE_WIDTH  198

/**
  Copies the longest prefix of Text (at most Length characters, up to its terminator)
  that measures at most MaxWidth pixels into Buffer (SPLASH_LINE_SIZE bytes) and
  returns its width.
**/
STATIC
UINTN
FitText (
  OUT CHAR8        *Buffer,
  IN  CONST CHAR8  *Text,
  IN  UINTN        Length,
  IN  UINTN        MaxWidth
  )
{
  UINTN  Count;
  UINTN  Width;

  Count = FitProportionalString (Text, MIN (Length, (UINTN)(SPLASH_LINE_SIZE - 1)), MaxWidth, &Width);
  CopyMem (Buffer, Text, Count);
  Buffer[Count] = '\0';
  return Width;
}

/// Draws what of Text fits between X and the right screen edge; returns its width.
STATIC
UINTN
DrawFittedText (
  IN EarlyVideoOps  *Ops,
  IN UINTN          X,
  IN UINTN          Y,
  IN CONST CHAR8    *Text,
  IN UINTN          Length,
  IN UINT32         Foreground,
  IN UINT32         Background,
  IN CONST UINT32   *RowColours
  )
{
  CHAR8  Buffer[SPLASH_LINE_SIZE];
  UINTN  Width;

  if (X >= SPLASH_SCREEN_WIDTH) {
    return 0;
  }

  Width = FitText (Buffer, Text, Length, SPLASH_SCREEN_WIDTH - X);
  DrawProportionalString (Ops, X, Y, Buffer, Foreground, Background, RowColours);
  return Width;
}

/// A highlight box behind a text of Width pixels at X + 2, its corners cut, cut at the screen edge.
STATIC
VOID
DrawHighlightBox (
  IN EarlyVideoOps  *Ops,
  IN UINTN          X,
  IN UINTN          Y,
  IN UINTN          Width
  )
{
  Ops->FillRect (Ops, X, Y, MIN (Width + 3, SPLASH_SCREEN_WIDTH - X), 16, LAYOUT_BLUE);
  Ops->FillRect (Ops, X + 1, Y - 1, MIN (Width + 1, SPLASH_SCREEN_WIDTH - X - 1), 1, LAYOUT_BLUE);
  Ops->FillRect (Ops, X + 1, Y + 16, MIN (Width + 1, SPLASH_SCREEN_WIDTH - X - 1), 1, LAYOUT_BLUE);
}

/// A picture is drawn only where it lies wholly on the screen; a provider may place it anywhere.
STATIC
VOID
DrawImageOnScreen (
  IN EarlyVideoOps  *Ops,
  IN UINTN          X,
  IN UINTN          Y,
  IN CONST UINT32   *Image,
  IN CONST UINT32   *RowColours
  )
{
  CONST RLE_IMAGE_HEADER  *Header;

  Header = (CONST RLE_IMAGE_HEADER *)Image;
  if ((X + Header->Width > SPLASH_SCREEN_WIDTH) || (Y + Header->Height > SPLASH_SCREEN_HEIGHT)) {
    return;
  }

  DrawRleImage (Ops, X, Y, Image, RowColours);
}

STATIC
VOID
DrawCentredLine (
  IN EarlyVideoOps  *Ops,
  IN UINTN          Y,
  IN CONST CHAR8    *Text,
  IN UINT32         Foreground,
  IN CONST UINT32   *RowColours
  )
{
  CHAR8  Buffer[SPLASH_LINE_SIZE];
  UINTN  Width;

  Width = FitText (Buffer, Text, SPLASH_LINE_SIZE - 1, SPLASH_SCREEN_WIDTH);
  DrawProportionalString (Ops, (SPLASH_SCREEN_WIDTH - Width) / 2, Y, Buffer, Foreground, LAYOUT_TRANSPARENT, RowColours);
}

VOID
DrawSplashScreen (
  IN EarlyVideoOps          *Ops,
  IN EarlyVideoSplashState  *State
  )
{
  SPLASH_OPTIONS          Options;
  CONST UINT32            *Logo;
  UINT16                  LogoX;
  UINT16                  LogoY;
  UINTN                   X;
  UINTN                   Y;
  CONST RLE_IMAGE_HEADER  *Header;
  GRAPHICS_CONSOLE_DEV    *Device;
  CONST UINT32            *Rows;

  Options.EnergyStarX  = 933;
  Options.EnergyStarY  = 35;
  Options.Reserved1    = 0;
  Options.Flags        = 0;
  Options.Reserved2[0] = 0;
  Options.Reserved2[1] = 0;
  // Without a provider the defaults stand; there is nothing else to do about it.
  (VOID)GetSplashOptions (&Options);

  Logo = GetSplashLogo (&LogoX, &LogoY);
  if (Logo == NULL) {
    Logo = mDefaultLogoImage;
  }

  X = LogoX;
  Y = LogoY;
  if (LogoX == SPLASH_NO_POSITION) {
    // Centred; below the text window when the console has one open. A provider's logo
    // without a position gets the same place as the built-in one.
    Device = GRAPHICS_CONSOLE_DEV_FROM_VIDEO_OPS (Ops);
    Header = (CONST RLE_IMAGE_HEADER *)Logo;
    X      = (Header->Width < SPLASH_SCREEN_WIDTH) ? (SPLASH_SCREEN_WIDTH - Header->Width) / 2 : 0;
    Y      = Device->SplashMode ? LOGO_SPLASH_Y : LOGO_WINDOW_Y;
    if ((Header->Height <= SPLASH_SCREEN_HEIGHT) && (Y + Header->Height > SPLASH_SCREEN_HEIGHT)) {
      Y = SPLASH_SCREEN_HEIGHT - Header->Height;
    }
  }

  Rows = State->RowBackground;
  FillBackground (Ops, 0, 0, SPLASH_SCREEN_WIDTH, SPLASH_SCREEN_HEIGHT, Rows);
  if ((Options.Flags & SPLASH_OPTION_NO_LOGO) == 0) {
    DrawImageOnScreen (Ops, X, Y, Logo, Rows);
  }

  DrawMessageLines (Ops, State);

  if (LibPcdGetExBool (&gEfiMdeModulePkgTokenSpaceGuid, PCD_TOKEN_UPDATE_MODE)) {
    DrawCentredLine (Ops, 36, State->TitleLine, LAYOUT_WHITE, Rows);
    DrawCentredLine (Ops, 55, State->SubtitleLine, LAYOUT_GREY, Rows);
    DrawCentredLine (Ops, 74, State->UpdateLine, LAYOUT_WHITE, Rows);
    DrawCentredLine (
      Ops,
      93,
      LibPcdGetExBool (&gEfiMdeModulePkgTokenSpaceGuid, PCD_TOKEN_BIOS_UPDATE) ? mBiosUpdateLine : mFirmwareUpdateLine,
      LAYOUT_WHITE,
      Rows
      );
    DrawCentredLine (Ops, 112, mPowerDownWarning, LAYOUT_YELLOW, Rows);
    return;
  }

  DrawFittedText (Ops, HEADER_X, 36, State->TitleLine, SPLASH_LINE_SIZE - 1, LAYOUT_WHITE, LAYOUT_TRANSPARENT, Rows);
  DrawFittedText (Ops, HEADER_X, 55, State->SubtitleLine, SPLASH_LINE_SIZE - 1, LAYOUT_GREY, LAYOUT_TRANSPARENT, Rows);
  DrawNoticeLine (Ops, State);
  DrawBmcIpLine (Ops, State);
  DrawInfoLine (Ops, State);

  if ((State->ShowEnergyStar != 0) &&
      ((Options.Flags & SPLASH_OPTION_NO_ENERGY_STAR) == 0) &&
      IsSettingEqual (u"EnergyStarDisplay", u"Enabled", NULL))
  {
    DrawImageOnScreen (Ops, Options.EnergyStarX, Options.EnergyStarY, mEnergyStarImage, Rows);
  }
}

VOID
DrawProgressArea (
  IN EarlyVideoOps          *Ops,
  IN EarlyVideoSplashState  *State
  )
{
  CHAR8  Buffer[SPLASH_LINE_SIZE];
  UINTN  Width;
  UINTN  Filled;
  UINTN  Row;

  if (mUpdateMode) {
    return;
  }

  // The text field is 512 pixels wide; a longer text is cut at its end.
  Width = FitText (Buffer, State->ProgressText, SPLASH_LINE_SIZE - 1, PROGRESS_FIELD);
  DrawProportionalString (Ops, PROGRESS_X, PROGRESS_TEXT_Y, Buffer, LAYOUT_WHITE, LAYOUT_TRANSPARENT, State->RowBackground);
  if (Width < PROGRESS_FIELD) {
    FillBackground (Ops, PROGRESS_X + Width, PROGRESS_TEXT_Y, PROGRESS_FIELD - Width, 16, State->RowBackground);
  }

  // A light outer outline with cut corners around a dark inner one.
  Ops->FillRect (Ops, 255, 721, 1, 10, LAYOUT_BAR_LIGHT);
  Ops->FillRect (Ops, 256, 722, 1, 8, LAYOUT_BAR_DARK);
  Ops->FillRect (Ops, 767, 722, 1, 8, LAYOUT_BAR_DARK);
  Ops->FillRect (Ops, 768, 721, 1, 10, LAYOUT_BAR_LIGHT);
  Ops->FillRect (Ops, 256, 720, 512, 1, LAYOUT_BAR_LIGHT);
  Ops->FillRect (Ops, 256, 721, 512, 1, LAYOUT_BAR_DARK);
  Ops->FillRect (Ops, 256, 730, 512, 1, LAYOUT_BAR_DARK);
  Ops->FillRect (Ops, 256, 731, 512, 1, LAYOUT_BAR_LIGHT);

  // Two pixels per unit: 255 fills all 510.
  Filled = 2 * (UINTN)State->ProgressValue;
  for (Row = 0; Row < PROGRESS_BAR_ROWS; Row++) {
    Ops->FillRect (Ops, PROGRESS_BAR_X, PROGRESS_BAR_Y + Row, Filled, 1, mProgressBarColours[Row]);
    Ops->FillRect (Ops, PROGRESS_BAR_X + Filled, PROGRESS_BAR_Y + Row, PROGRESS_BAR_WIDTH - Filled, 1, LAYOUT_BAR_DARK);
  }
}

VOID
ClearProgressArea (
  IN EarlyVideoOps          *Ops,
  IN EarlyVideoSplashState  *State
  )
{
  FillBackground (Ops, PROGRESS_X, PROGRESS_TEXT_Y, 514, 31, State->RowBackground);
}

VOID
DrawNoticeLine (
  IN EarlyVideoOps          *Ops,
  IN EarlyVideoSplashState  *State
  )
{
  CHAR8  Buffer[SPLASH_LINE_SIZE];
  UINTN  Width;

  // The notice stays visible in update mode too.
  if (State->NoticeLine[0] == '\0') {
    return;
  }

  Width = FitText (Buffer, State->NoticeLine, SPLASH_LINE_SIZE - 1, SPLASH_SCREEN_WIDTH - HEADER_X);
  DrawHighlightBox (Ops, NOTICE_BOX_X, 112, Width);
  DrawProportionalString (Ops, HEADER_X, 112, Buffer, LAYOUT_WHITE, LAYOUT_ON_BLUE, State->RowBackground);
}

VOID
DrawBmcIpLine (
  IN EarlyVideoOps          *Ops,
  IN EarlyVideoSplashState  *State
  )
{
  if (mUpdateMode || (State->BmcIpLine[0] == '\0')) {
    return;
  }

  DrawFittedText (Ops, HEADER_X, 74, State->BmcIpLine, SPLASH_LINE_SIZE - 1, LAYOUT_GREY, LAYOUT_TRANSPARENT, State->RowBackground);
}

VOID
DrawInfoLine (
  IN EarlyVideoOps          *Ops,
  IN EarlyVideoSplashState  *State
  )
{
  if (mUpdateMode || (State->InfoLine[0] == '\0')) {
    return;
  }

  DrawFittedText (Ops, HEADER_X, 93, State->InfoLine, SPLASH_LINE_SIZE - 1, LAYOUT_GREY, LAYOUT_TRANSPARENT, State->RowBackground);
}

VOID
DrawTagLine (
  IN EarlyVideoOps          *Ops,
  IN EarlyVideoSplashState  *State
  )
{
  CHAR8  Buffer[SPLASH_LINE_SIZE];
  UINTN  SubtitleWidth;
  UINTN  X;
  UINTN  Strip;
  UINTN  Erased;

  if (mUpdateMode || (State->TagLine[0] == '\0')) {
    return;
  }

  // 90 pixels right of where the subtitle would end if it were centred.
  SubtitleWidth = FitText (Buffer, State->SubtitleLine, SPLASH_LINE_SIZE - 1, SPLASH_SCREEN_WIDTH);
  X             = (SPLASH_SCREEN_WIDTH - SubtitleWidth) / 2 + SubtitleWidth + 90;
  if (X >= SPLASH_SCREEN_WIDTH) {
    return;
  }

  // The digits repaint the previous tag in a colour close to the background; where the
  // strip meets the screen edge, the rest of it is erased plainly.
  Strip  = MIN ((UINTN)TAG_ERASE_WIDTH, SPLASH_SCREEN_WIDTH - X);
  Erased = DrawFittedText (Ops, X, 36, mTagEraseString, sizeof (mTagEraseString) - 1, LAYOUT_TAG_ERASE, LAYOUT_TRANSPARENT, State->RowBackground);
  if (Erased < Strip) {
    FillBackground (Ops, X + Erased, 36, Strip - Erased, 16, State->RowBackground);
  }

  DrawFittedText (Ops, X, 36, State->TagLine, SPLASH_LINE_SIZE - 1, LAYOUT_GREY, LAYOUT_TRANSPARENT, State->RowBackground);
}

VOID
DrawStatusLine (
  IN     EarlyVideoOps          *Ops,
  IN     EarlyVideoSplashState  *State,
  IN OUT CHAR8                  *Text
  )
{
  UINTN  Count;
  UINTN  Width;

  if (mUpdateMode || (Text == NULL)) {
    return;
  }

  // The caller's text is shortened in place to the longest prefix that fits the screen.
  Count = FitProportionalString (Text, MAX_UINTN, SPLASH_SCREEN_WIDTH, &Width);
  if (Text[Count] != '\0') {
    Text[Count] = '\0';
  }

  DrawProportionalString (Ops, 0, STATUS_Y, Text, LAYOUT_STATUS_GREY, LAYOUT_TRANSPARENT, State->RowBackground);
  if (Width < SPLASH_SCREEN_WIDTH) {
    FillBackground (Ops, Width, STATUS_Y, SPLASH_SCREEN_WIDTH - Width, 16, State->RowBackground);
  }
}

/// Position of the first TAB of a message line, MAX_UINTN without one; FALSE for a full line without a TAB.
STATIC
BOOLEAN
FindMessageTab (
  IN  CONST CHAR8  *Line,
  OUT UINTN        *TabPosition
  )
{
  UINTN  Index;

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
  IN  CONST CHAR8  *Line,
  OUT BOOLEAN      *Broken
  )
{
  UINTN  Length;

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
  IN EarlyVideoOps          *Ops,
  IN EarlyVideoSplashState  *State
  )
{
  CHAR8         Label[SPLASH_LINE_SIZE];
  CHAR8         Value[SPLASH_LINE_SIZE];
  CONST CHAR8   *Line;
  CONST UINT32  *Rows;
  UINTN         Slot;
  UINTN         LineIndex;
  UINTN         Skip;
  UINTN         TabColumn;
  UINTN         Tab;
  UINTN         Length;
  UINTN         Width;
  UINTN         Y;
  BOOLEAN       Broken;
  BOOLEAN       AnyKind;
  UINT8         Kind;

  if (mUpdateMode) {
    return;
  }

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
          DrawFittedText (Ops, MESSAGE_TEXT_X, Y, Line, Length, LAYOUT_GREY, LAYOUT_TRANSPARENT, Rows);
          break;
        case SPLASH_MESSAGE_WHITE:
          DrawFittedText (Ops, MESSAGE_TEXT_X, Y, Line, Length, LAYOUT_WHITE, LAYOUT_TRANSPARENT, Rows);
          break;
        case SPLASH_MESSAGE_HIGHLIGHTED:
          Width = FitText (Label, Line, Length, SPLASH_SCREEN_WIDTH - MESSAGE_TEXT_X);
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
        DrawFittedText (Ops, MESSAGE_TEXT_X, Y, Line, Tab, LAYOUT_GREY, LAYOUT_TRANSPARENT, Rows);
        DrawFittedText (Ops, MESSAGE_TEXT_X + TabColumn, Y, Value, MAX_UINTN, LAYOUT_GREY, LAYOUT_TRANSPARENT, Rows);
        break;
      case SPLASH_MESSAGE_WHITE:
        DrawFittedText (Ops, MESSAGE_TEXT_X, Y, Line, Tab, LAYOUT_WHITE, LAYOUT_TRANSPARENT, Rows);
        DrawFittedText (Ops, MESSAGE_TEXT_X + TabColumn, Y, Value, MAX_UINTN, LAYOUT_WHITE, LAYOUT_TRANSPARENT, Rows);
        // The free row below takes the following line, shown in full.
        if (Broken && (LineIndex + 1 < SPLASH_MESSAGE_LINES)) {
          DrawFittedText (
            Ops,
            MESSAGE_TEXT_X,
            Y + 19,
            State->MessageText[LineIndex + 1],
            SPLASH_LINE_SIZE - 1,
            LAYOUT_WHITE,
            LAYOUT_TRANSPARENT,
            Rows
            );
        }

        break;
      case SPLASH_MESSAGE_HIGHLIGHTED:
        Width = 0;
        if (MESSAGE_TEXT_X + TabColumn < SPLASH_SCREEN_WIDTH) {
          Width = FitText (Label, Value, MAX_UINTN, SPLASH_SCREEN_WIDTH - MESSAGE_TEXT_X - TabColumn);
        }

        DrawHighlightBox (Ops, MESSAGE_AREA_X, Y, TabColumn + Width);
        DrawFittedText (Ops, MESSAGE_TEXT_X, Y, Line, Tab, LAYOUT_BLACK, LAYOUT_ON_YELLOW, Rows);
        DrawFittedText (Ops, MESSAGE_TEXT_X + TabColumn, Y, Value, MAX_UINTN, LAYOUT_WHITE, LAYOUT_ON_BLUE, Rows);
        break;
      default:
        break;
    }
  }
}

BOOLEAN
IsSettingEqual (
  IN CONST CHAR16  *Name,
  IN CONST VOID    *Expected,
  IN UINT16        *Size OPTIONAL
  )
{
  EFI_STATUS                  Status;
  PLATFORM_SETTINGS_PROTOCOL  *Settings;
  UINT8                       StackBuffer[SETTING_BUFFER_SIZE];
  UINT8                       *Buffer;
  VOID                        *Allocated;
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
  Status = mPlatformSettings->GetSetting (mPlatformSettings, &gPlatformSettingsNamespaceGuid, Name, NULL, &BufferSize, Buffer);
  Result = FALSE;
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
