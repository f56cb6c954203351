/** @file
  The splash protocol other drivers call: eleven slots, none with a This pointer. Each
  drawing slot changes its state lines first and then draws its one area, on the
  hardware back end while no console exists, else on every console device.
**/
#include <PiDxe.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/PcdLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Guid/BmcSupportTokenSpace.h>
#include <Protocol/HeaderText.h>
#include "VornEarlyVideoSplashDxe.h"
#include "UserInterfaceComponent.h"
#include "GraphicsConsole.h"

/// With this BMC the product name stays in texts.
#define BMC_LEVEL_KEEPS_PRODUCT_NAME 8

EFI_GUID gHeaderTextProtocolGuid   = HEADER_TEXT_PROTOCOL_GUID;
EFI_GUID gBmcSupportTokenSpaceGuid = BMC_SUPPORT_TOKEN_SPACE_GUID;

BOOLEAN mProgressAreaPending;
BOOLEAN mProgressAreaCleared;

/// TRUE between Open and Close of mVideoOps.
STATIC BOOLEAN mVideoBackEndOpen;

STATIC CONST CHAR16 mLineEnd[] = u"\r\n";

//
// The drawing rule.
//

EFI_STATUS
DrawOnVideoBackEnd (
  IN SPLASH_DRAWING Drawing,
  IN VOID          *Context)
{
  EFI_STATUS              Status;
  EFI_TPL                 OldTpl;
  EARLY_VIDEO_DEVICE_INFO SaveArea;
  SPLASH_DRAWING_CONTEXT  Canvas;

  //
  // A progress code reported at a higher TPL would otherwise open a second bracket in
  // the middle of this one, and its Close would take the path away under our feet.
  //
  OldTpl = gBS->RaiseTPL (TPL_HIGH_LEVEL);
  if (mVideoBackEndOpen) {
    gBS->RestoreTPL (OldTpl);
    return EFI_ALREADY_STARTED;
  }

  ZeroMem (&SaveArea, sizeof (SaveArea));
  Status = mVideoOps->Open (mVideoOps, &SaveArea);
  if (Status == EFI_SUCCESS) {
    mVideoBackEndOpen = TRUE;
    // Any drawing may cover the progress area; the progress drawing records it again.
    mHardwareProgressShown.Known = FALSE;
    InitSplashDrawingContext (&Canvas, mVideoOps, FALSE);
    Drawing (&Canvas, Context);
    // A progress line reported while we drew goes on before the path closes.
    if (mProgressAreaPending) {
      mProgressAreaPending         = FALSE;
      mHardwareProgressShown.Known = FALSE;
      InitSplashDrawingContext (&Canvas, mVideoOps, FALSE);
      DrawProgressArea (&Canvas, &mSplashState);
    }

    mVideoBackEndOpen = FALSE;
    mVideoOps->Close (mVideoOps, &SaveArea);
  }

  gBS->RestoreTPL (OldTpl);
  return Status;
}

/**
  Runs Drawing once on the hardware back end while no console device exists, else on
  every console device in list order.
**/
STATIC
EFI_STATUS
RunSplashDrawing (
  IN SPLASH_DRAWING Drawing,
  IN VOID          *Context)
{
  LIST_ENTRY            *Link;
  GRAPHICS_CONSOLE_DEV  *Device;
  SPLASH_DRAWING_CONTEXT Canvas;

  if (IsListEmpty (&mGraphicsConsoleDeviceList)) {
    return DrawOnVideoBackEnd (Drawing, Context);
  }

  for (Link = GetFirstNode (&mGraphicsConsoleDeviceList);
       !IsNull (&mGraphicsConsoleDeviceList, Link);
       Link = GetNextNode (&mGraphicsConsoleDeviceList, Link))
  {
    Device = GRAPHICS_CONSOLE_DEV_FROM_LINK (Link);
    InitSplashDrawingContext (&Canvas, &Device->VideoOps, (BOOLEAN)!Device->SplashMode);
    // The device composes the drawing in its screen copy and shows it at Close.
    Device->VideoOps.Open (&Device->VideoOps, NULL);
    Drawing (&Canvas, Context);
    Device->VideoOps.Close (&Device->VideoOps, NULL);
  }

  return EFI_SUCCESS;
}

/// Every state line takes at most 99 characters, so its terminator always fits.
STATIC
VOID
CopyStateLine (
  OUT CHAR8      *Field,
  IN CONST CHAR8 *Text)
{
  AsciiStrnCpyS (Field, SPLASH_LINE_SIZE, Text, SPLASH_LINE_SIZE - 1);
}

//
// Drawings of the slots, in the shape the drawing rule runs them.
//

//
// The line drawings take the text the screen showed before the state changed, so that
// what of it the new text does not cover is erased.
//
STATIC VOID EFIAPI
NoticeLineDrawing (IN CONST SPLASH_DRAWING_CONTEXT *Canvas, IN VOID *Context)
{
  DrawNoticeLine (Canvas, &mSplashState, (CONST CHAR8 *)Context);
}
STATIC VOID EFIAPI
BmcIpLineDrawing (IN CONST SPLASH_DRAWING_CONTEXT *Canvas, IN VOID *Context)
{
  DrawBmcIpLine (Canvas, &mSplashState, (CONST CHAR8 *)Context);
}
STATIC VOID EFIAPI
MessageLinesDrawing (IN CONST SPLASH_DRAWING_CONTEXT *Canvas, IN VOID *Context)
{
  (VOID) Context;
  DrawMessageLines (Canvas, &mSplashState);
}
STATIC VOID EFIAPI
InfoLineDrawing (IN CONST SPLASH_DRAWING_CONTEXT *Canvas, IN VOID *Context)
{
  DrawInfoLine (Canvas, &mSplashState, (CONST CHAR8 *)Context);
}
STATIC VOID EFIAPI
ClearProgressDrawing (IN CONST SPLASH_DRAWING_CONTEXT *Canvas, IN VOID *Context)
{
  (VOID) Context;
  ClearProgressArea (Canvas, &mSplashState);
}
STATIC VOID EFIAPI
TagLineDrawing (IN CONST SPLASH_DRAWING_CONTEXT *Canvas, IN VOID *Context)
{
  DrawTagLine (Canvas, &mSplashState, (CONST CHAR8 *)Context);
}
typedef struct {
  CONST CHAR8 *Text;
  UINTN        Rows;            ///< the rows of the new box
  UINT64       ShownLineCount;  ///< the rows of the box the targets show now
} TEXT_BOX_CALL;

/**
  Every target first gives the rows of a longer previous box back to the splash, then
  draws the new box over the rest. Over an open text window the rows stay: what lies
  below them there is the console's text, which only the console can draw again.
**/
STATIC
VOID EFIAPI
TextBoxDrawing (
  IN CONST SPLASH_DRAWING_CONTEXT *Canvas,
  IN VOID                         *Context)
{
  TEXT_BOX_CALL *Call;
  UINTN          Bottom;
  UINTN          ShownBottom;

  Call = (TEXT_BOX_CALL *)Context;
  if ((Call->ShownLineCount > Call->Rows) && !Canvas->Windowed) {
    Bottom      = SPLASH_TEXT_BOX_Y + SPLASH_TEXT_BOX_HEIGHT (Call->Rows);
    ShownBottom = SPLASH_TEXT_BOX_Y + SPLASH_TEXT_BOX_HEIGHT ((UINTN)MIN (Call->ShownLineCount, (UINT64)SPLASH_TEXT_BOX_ROWS));
    RestoreSplashRectangle (Canvas, &mSplashState, SPLASH_TEXT_BOX_X, Bottom, SPLASH_TEXT_BOX_WIDTH, ShownBottom - Bottom);
  }

  DrawTextBox (Canvas->Ops, Call->Text);
}

STATIC VOID EFIAPI
StatusLineDrawing (IN CONST SPLASH_DRAWING_CONTEXT *Canvas, IN VOID *Context)
{
  DrawStatusLine (Canvas, &mSplashState, (CHAR8 *)Context);
}

typedef struct {
  CONST CHAR8 *Heading;
  CONST CHAR8 *Body;
} MESSAGE_BOX_TEXTS;

STATIC
VOID EFIAPI
MessageBoxDrawing (
  IN CONST SPLASH_DRAWING_CONTEXT *Canvas,
  IN VOID                         *Context)
{
  MESSAGE_BOX_TEXTS *Texts;

  Texts = (MESSAGE_BOX_TEXTS *)Context;
  DrawMessageBox (Canvas->Ops, Texts->Heading, Texts->Body);
}

//
// Serial echo of the header and message lines.
//

/// Echoes a state line and a line end; a line that does not convert is left out.
STATIC
VOID
EchoStateLine (
  IN CONST CHAR8 *Line)
{
  if (!RETURN_ERROR (AsciiStrToUnicodeStrS (Line, mWideLine, SPLASH_LINE_SIZE))) {
    SerialConsoleEcho (mWideLine);
  }

  SerialConsoleEcho (mLineEnd);
}

STATIC
VOID
EchoHeader (
  VOID)
{
  EFI_STATUS            Status;
  HEADER_TEXT_PROTOCOL *HeaderText;
  CHAR8                 Buffer[HEADER_TEXT_BUFFER_SIZE];

  EchoStateLine (mSplashState.TitleLine);

  // The header-text line is another driver's; without that driver it is left out.
  Status = gBS->LocateProtocol (&gHeaderTextProtocolGuid, NULL, (VOID **)&HeaderText);
  if (!EFI_ERROR (Status)) {
    ZeroMem (Buffer, sizeof (Buffer));
    Status = HeaderText->GetHeaderText (Buffer, HEADER_TEXT_BUFFER_SIZE);
    if (!EFI_ERROR (Status)) {
      Buffer[HEADER_TEXT_BUFFER_SIZE - 1] = '\0';
      EchoStateLine (Buffer);
    }
  }

  EchoStateLine (mSplashState.SubtitleLine);
  EchoStateLine (mSplashState.NoticeLine);
  SerialConsoleEcho (mLineEnd);
}

/// The caller's line as CHAR16 (at most 100 characters) with CR LF, into mSerialLine.
STATIC
VOID
EchoMessageLine (
  IN CONST CHAR8 *Text)
{
  SetSerialLine (Text, SPLASH_LINE_SIZE);
  SerialConsoleEcho (mSerialLine);
}

/// Highlighted lines alone when there are any, else all five (an empty one as an empty line).
STATIC
VOID
EchoMessages (
  IN CONST UINT8        *Kinds,
  IN CONST CHAR8 *CONST *Texts)
{
  UINTN   Index;
  BOOLEAN Highlighted;

  Highlighted = FALSE;
  for (Index = 0; Index < SPLASH_MESSAGE_LINES; Index++) {
    Highlighted = Highlighted || (Kinds[Index] == SPLASH_MESSAGE_HIGHLIGHTED);
  }

  for (Index = 0; Index < SPLASH_MESSAGE_LINES; Index++) {
    if (!Highlighted || (Kinds[Index] == SPLASH_MESSAGE_HIGHLIGHTED)) {
      EchoMessageLine (Texts[Index]);
    }
  }
}

//
// BMC name substitution.
//

UINT8
GetBmcSupportLevel (
  VOID)
{
  UINT8 Level;

  Level = LibPcdGetEx8 (&gBmcSupportTokenSpaceGuid, PCD_TOKEN_BMC_SUPPORT_LEVEL);
  DEBUG ((DEBUG_INFO, "[%a] Get BmcType = %d.\n", "GetBmcSupportLevel", Level));
  return Level;
}

/**
  Replaces every occurrence of Search in *String by Replace; *String is a pool string
  that is replaced by a new one for every occurrence. If memory runs out after the old
  string was released, *String is NULL.
**/
EFI_STATUS
ReplaceAsciiString (
  IN CONST CHAR8 *Search,
  IN CONST CHAR8 *Replace,
  IN OUT CHAR8  **String)
{
  RETURN_STATUS Status;
  CHAR8        *Found;
  CHAR8        *Buffer;
  CHAR8        *NewString;
  UINTN         BufferSize;
  UINTN         SearchLength;
  UINTN         ReplaceLength;
  UINTN         Prefix;

  if ((Search == NULL) || (Replace == NULL) || (String == NULL) || (*String == NULL)) {
    return EFI_INVALID_PARAMETER;
  }

  // An empty search text would match forever.
  SearchLength = AsciiStrLen (Search);
  if (SearchLength == 0) {
    return EFI_INVALID_PARAMETER;
  }

  ReplaceLength = AsciiStrLen (Replace);
  Found         = AsciiStrStr (*String, Search);
  if (Found == NULL) {
    return EFI_NOT_FOUND;
  }

  while (Found != NULL) {
    BufferSize = AsciiStrSize (*String) + AsciiStrSize (Replace) - AsciiStrSize (Search) + 1;
    Buffer     = (CHAR8 *)AllocateZeroPool (BufferSize);
    if (Buffer == NULL) {
      return EFI_OUT_OF_RESOURCES;
    }

    Prefix = (UINTN)(Found - *String);
    Status = AsciiStrnCpyS (Buffer, BufferSize, *String, Prefix);
    if (RETURN_ERROR (Status)) {
      DEBUG ((DEBUG_INFO, "Error !!! String copy returned error.\r\n"));
      FreePool (Buffer);
      return Status;
    }

    Status = AsciiStrnCatS (Buffer, BufferSize, Replace, ReplaceLength);
    if (!RETURN_ERROR (Status)) {
      Status = AsciiStrnCatS (Buffer, BufferSize, Found + SearchLength, AsciiStrLen (Found + SearchLength));
    }

    if (RETURN_ERROR (Status)) {
      DEBUG ((DEBUG_INFO, "Error !!! String concatenate returned error.\r\n"));
      FreePool (Buffer);
      return Status;
    }

    FreePool (*String);
    NewString = (CHAR8 *)AllocateZeroPool (AsciiStrLen (Buffer) + 1);
    *String   = NewString;
    if (NewString == NULL) {
      FreePool (Buffer);
      return EFI_OUT_OF_RESOURCES;
    }

    Status = AsciiStrCpyS (NewString, AsciiStrLen (Buffer) + 1, Buffer);
    FreePool (Buffer);
    if (RETURN_ERROR (Status)) {
      DEBUG ((DEBUG_INFO, "Error !!! String copy returned error.\r\n"));
      return Status;
    }

    // On after the inserted text, so a Replace that holds Search is not replaced again.
    Found = AsciiStrStr (NewString + Prefix + ReplaceLength, Search);
  }

  return EFI_SUCCESS;
}

//
// The slots.
//

/**
  Sets whether the splash is shown: the next clear of a console screen shows the splash or a
  text screen.

  @param[in] Active  The new value of SplashActive, kept as given.
**/
STATIC
VOID EFIAPI
SetSplashActive (
  IN BOOLEAN Active)
{
  mSplashState.SplashActive = Active;
}

/**
  Tells whether the splash is shown.

  @retval TRUE   SplashActive is not 0.
  @retval FALSE  SplashActive is 0.
**/
STATIC
BOOLEAN
EFIAPI
IsSplashActive (
  VOID)
{
  return (BOOLEAN)(mSplashState.SplashActive != 0);
}

/**
  Sets the notice line of the state record and redraws that line on every screen that shows
  the splash.

  @param[in] Text  The new line; at most 99 characters are kept.

  @retval EFI_SUCCESS            The line is set and drawn.
  @retval EFI_INVALID_PARAMETER  Text is NULL; nothing changed.
  @retval EFI_NOT_FOUND          No console device exists yet and the video function did not
                                 answer when its path was opened: nothing is drawn, the
                                 state record keeps the change.
  @retval EFI_ALREADY_STARTED    No console device exists yet and another drawing on the
                                 hardware back end is in progress (a call from inside it):
                                 nothing is drawn, the state record keeps the change.
**/
STATIC
EFI_STATUS
EFIAPI
SetNoticeLine (
  IN CONST CHAR8 *Text)
{
  CHAR8 Previous[SPLASH_LINE_SIZE];

  if (Text == NULL) {
    return EFI_INVALID_PARAMETER;
  }

  CopyMem (Previous, mSplashState.NoticeLine, sizeof (Previous));
  CopyStateLine (mSplashState.NoticeLine, Text);
  return RunSplashDrawing (NoticeLineDrawing, Previous);
}

/**
  Sets the BMC address line of the state record and redraws that line on every screen that
  shows the splash.

  @param[in] Text  The new line; at most 99 characters are kept.

  @retval EFI_SUCCESS            The line is set and drawn.
  @retval EFI_INVALID_PARAMETER  Text is NULL; nothing changed.
  @retval EFI_NOT_FOUND          No console device exists yet and the video function did not
                                 answer when its path was opened: nothing is drawn, the
                                 state record keeps the change.
  @retval EFI_ALREADY_STARTED    No console device exists yet and another drawing on the
                                 hardware back end is in progress (a call from inside it):
                                 nothing is drawn, the state record keeps the change.
**/
STATIC
EFI_STATUS
EFIAPI
SetBmcIpLine (
  IN CONST CHAR8 *Text)
{
  CHAR8 Previous[SPLASH_LINE_SIZE];

  if (Text == NULL) {
    return EFI_INVALID_PARAMETER;
  }

  CopyMem (Previous, mSplashState.BmcIpLine, sizeof (Previous));
  CopyStateLine (mSplashState.BmcIpLine, Text);
  return RunSplashDrawing (BmcIpLineDrawing, Previous);
}

/**
  Sets the five message lines and their kinds and draws them; once a console exists, also
  echoes them to the serial console.

  @param[in] Kinds  Five message kinds, one per line.
  @param[in] Texts  Five lines; of each, at most 99 characters are kept.

  @retval EFI_SUCCESS            The lines are set and drawn.
  @retval EFI_INVALID_PARAMETER  Kinds or Texts is NULL, or one of the five texts is NULL;
                                 nothing changed.
  @retval EFI_NOT_FOUND          No console device exists yet and the video function did not
                                 answer when its path was opened: nothing is drawn, the
                                 state record keeps the change.
  @retval EFI_ALREADY_STARTED    No console device exists yet and another drawing on the
                                 hardware back end is in progress (a call from inside it):
                                 nothing is drawn, the state record keeps the change.
**/
STATIC
EFI_STATUS
EFIAPI
ShowMessages (
  IN CONST UINT8        *Kinds,
  IN CONST CHAR8 *CONST *Texts)
{
  UINTN                  Index;
  BOOLEAN                FirstDevice;
  LIST_ENTRY            *Link;
  GRAPHICS_CONSOLE_DEV  *Device;
  SPLASH_DRAWING_CONTEXT Canvas;

  if ((Kinds == NULL) || (Texts == NULL)) {
    return EFI_INVALID_PARAMETER;
  }

  for (Index = 0; Index < SPLASH_MESSAGE_LINES; Index++) {
    if (Texts[Index] == NULL) {
      return EFI_INVALID_PARAMETER;
    }
  }

  for (Index = 0; Index < SPLASH_MESSAGE_LINES; Index++) {
    mSplashState.MessageKind[Index] = Kinds[Index];
    CopyStateLine (mSplashState.MessageText[Index], Texts[Index]);
  }

  // Before any console exists the terminal shows the firmware's own output: no echo.
  if (IsListEmpty (&mGraphicsConsoleDeviceList)) {
    return DrawOnVideoBackEnd (MessageLinesDrawing, NULL);
  }

  FirstDevice = TRUE;
  for (Link = GetFirstNode (&mGraphicsConsoleDeviceList);
       !IsNull (&mGraphicsConsoleDeviceList, Link);
       Link = GetNextNode (&mGraphicsConsoleDeviceList, Link))
  {
    Device = GRAPHICS_CONSOLE_DEV_FROM_LINK (Link);
    InitSplashDrawingContext (&Canvas, &Device->VideoOps, (BOOLEAN)!Device->SplashMode);
    Device->VideoOps.Open (&Device->VideoOps, NULL);
    DrawMessageLines (&Canvas, &mSplashState);
    Device->VideoOps.Close (&Device->VideoOps, NULL);
    if (!mHeaderEchoed) {
      EchoHeader ();
      mHeaderEchoed = TRUE;
    }

    if (FirstDevice) {
      EchoMessages (Kinds, Texts);
      FirstDevice = FALSE;
    }
  }

  return EFI_SUCCESS;
}

/**
  Draws the message box with its heading and body over the splash. The box is not part of
  the state record.

  @param[in] Heading  The heading line.
  @param[in] Body     The body text, cut into rows that fit the box.

  @retval EFI_SUCCESS            The box is drawn.
  @retval EFI_INVALID_PARAMETER  Heading or Body is NULL; nothing is drawn.
  @retval EFI_NOT_FOUND          No console device exists yet and the video function did not
                                 answer when its path was opened: nothing is drawn.
  @retval EFI_ALREADY_STARTED    No console device exists yet and another drawing on the
                                 hardware back end is in progress: nothing is drawn.
**/
STATIC
EFI_STATUS
EFIAPI
ShowMessageBox (
  IN CONST CHAR8 *Heading,
  IN CONST CHAR8 *Body)
{
  MESSAGE_BOX_TEXTS Texts;

  if ((Heading == NULL) || (Body == NULL)) {
    return EFI_INVALID_PARAMETER;
  }

  Texts.Heading = Heading;
  Texts.Body    = Body;
  return RunSplashDrawing (MessageBoxDrawing, &Texts);
}

/**
  Draws the text box with Text in it, TAVRO read as BMC unless the BMC support level keeps
  the product name. A NULL Text, or no memory for the copy, draws nothing.

  @param[in] Text  The box's text.
**/
STATIC
VOID EFIAPI
ShowTextBox (
  IN CONST CHAR8 *Text)
{
  EFI_STATUS    Status;
  CHAR8        *Copy;
  TEXT_BOX_CALL Call;

  if (Text == NULL) {
    return;
  }

  Copy = NULL;
  if (GetBmcSupportLevel () != BMC_LEVEL_KEEPS_PRODUCT_NAME) {
    Copy = (CHAR8 *)AllocateCopyPool (AsciiStrSize (Text), Text);
    if (Copy == NULL) {
      DEBUG ((DEBUG_ERROR, "Error !!! String copy returned error.\n"));
      return;
    }

    Status = ReplaceAsciiString ("TAVRO", "BMC", &Copy);
    if (Status == EFI_NOT_FOUND) {
      DEBUG ((DEBUG_INFO, "Cannot find Tavro string to replace.\n"));
    } else if (EFI_ERROR (Status)) {
      DEBUG ((DEBUG_ERROR, "Error !!! String replace returned error.\n"));
    }

    // The replacement ran out of memory after it released the copy.
    if (Copy == NULL) {
      return;
    }

    Text = Copy;
  }

  Call.Text           = Text;
  Call.Rows           = GetTextBoxRows (Text);
  Call.ShownLineCount = mTextBoxLineCount;
  RunSplashDrawing (TextBoxDrawing, &Call);
  if (Copy != NULL) {
    FreePool (Copy);
  }
}

/**
  Draws the status line below the progress bar. The line is not part of the state record.

  @param[in,out] Text  The line; a line too wide for the screen is shortened in place.

  @retval EFI_SUCCESS            The line is drawn.
  @retval EFI_INVALID_PARAMETER  Text is NULL; nothing is drawn.
  @retval EFI_NOT_FOUND          No console device exists yet and the video function did not
                                 answer when its path was opened: nothing is drawn.
  @retval EFI_ALREADY_STARTED    No console device exists yet and another drawing on the
                                 hardware back end is in progress: nothing is drawn.
**/
STATIC
EFI_STATUS
EFIAPI
ShowStatusLine (
  IN OUT CHAR8 *Text)
{
  if (Text == NULL) {
    return EFI_INVALID_PARAMETER;
  }

  return RunSplashDrawing (StatusLineDrawing, Text);
}

/**
  Sets the info line of the state record and redraws that line on every screen that shows
  the splash.

  @param[in] Text  The new line; at most 99 characters are kept.

  @retval EFI_SUCCESS            The line is set and drawn.
  @retval EFI_INVALID_PARAMETER  Text is NULL; nothing changed.
  @retval EFI_NOT_FOUND          No console device exists yet and the video function did not
                                 answer when its path was opened: nothing is drawn, the
                                 state record keeps the change.
  @retval EFI_ALREADY_STARTED    No console device exists yet and another drawing on the
                                 hardware back end is in progress (a call from inside it):
                                 nothing is drawn, the state record keeps the change.
**/
STATIC
EFI_STATUS
EFIAPI
SetInfoLine (
  IN CONST CHAR8 *Text)
{
  CHAR8 Previous[SPLASH_LINE_SIZE];

  if (Text == NULL) {
    return EFI_INVALID_PARAMETER;
  }

  CopyMem (Previous, mSplashState.InfoLine, sizeof (Previous));
  CopyStateLine (mSplashState.InfoLine, Text);
  return RunSplashDrawing (InfoLineDrawing, Previous);
}

/**
  Clears the progress area on every screen that shows the splash; it stays clear, through
  repaints, until the next progress line.

  @retval EFI_SUCCESS          The area is cleared.
  @retval EFI_NOT_FOUND        No console device exists yet and the video function did not
                               answer when its path was opened: nothing is drawn, the area
                               counts as cleared.
  @retval EFI_ALREADY_STARTED  No console device exists yet and another drawing on the
                               hardware back end is in progress: nothing is drawn, the area
                               counts as cleared.
**/
STATIC
EFI_STATUS
EFIAPI
ClearProgress (
  VOID)
{
  // A repaint keeps the area empty until the next progress line draws it.
  mProgressAreaCleared = TRUE;
  return RunSplashDrawing (ClearProgressDrawing, NULL);
}

/**
  Sets the tag line of the state record and redraws that line on every screen that shows the
  splash.

  @param[in] Text  The new line; at most 99 characters are kept.

  @retval EFI_SUCCESS            The line is set and drawn.
  @retval EFI_INVALID_PARAMETER  Text is NULL; nothing changed.
  @retval EFI_NOT_FOUND          No console device exists yet and the video function did not
                                 answer when its path was opened: nothing is drawn, the
                                 state record keeps the change.
  @retval EFI_ALREADY_STARTED    No console device exists yet and another drawing on the
                                 hardware back end is in progress (a call from inside it):
                                 nothing is drawn, the state record keeps the change.
**/
STATIC
EFI_STATUS
EFIAPI
SetTagLine (
  IN CONST CHAR8 *Text)
{
  CHAR8 Previous[SPLASH_LINE_SIZE];

  if (Text == NULL) {
    return EFI_INVALID_PARAMETER;
  }

  CopyMem (Previous, mSplashState.TagLine, sizeof (Previous));
  CopyStateLine (mSplashState.TagLine, Text);
  return RunSplashDrawing (TagLineDrawing, Previous);
}

EarlyVideoSplashProtocol mEarlyVideoSplashProtocol = {
  SetSplashActive,
  IsSplashActive,
  SetNoticeLine,
  SetBmcIpLine,
  ShowMessages,
  ShowMessageBox,
  ShowTextBox,
  ShowStatusLine,
  SetInfoLine,
  ClearProgress,
  SetTagLine
};
