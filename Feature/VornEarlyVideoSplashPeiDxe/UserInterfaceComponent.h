/** @file
  The splash screen composition: every drawing of the splash, on a drawing target.
  Drawing operations return nothing and report nothing; callers keep every area inside
  the 1024 x 768 screen and bracket hardware targets with Open and Close themselves.
**/
#pragma once
#include <Uefi.h>
#include <EarlyVideoOps.h>
#include <EarlyVideoSplashState.h>
#include <SplashOptions.h>

#define SPLASH_NO_POSITION 0xFFFF

/// Run-length image header; the code stream follows at offset 8.
typedef struct {
  UINT32 Width;
  UINT32 Height;
} RLE_IMAGE_HEADER;
static_assert (sizeof (RLE_IMAGE_HEADER) == 8, "code stream at offset 8");

//
// Primitives and the proportional font.
//
extern CONST UINT16 mSplashFontGlyphs[95];
extern CONST UINT16 mSplashFontColumns[630];

UINT32 SplashBlend (IN UINT32 RowColour, IN UINT32 Paint, IN UINT32 Alpha);
VOID   FillBackground (IN EarlyVideoOps *Ops, IN UINTN X, IN UINTN Y, IN UINTN Width, IN UINTN Height, IN CONST UINT32 *RowColours);
VOID   DrawProportionalString (IN EarlyVideoOps *Ops, IN UINTN X, IN UINTN Y, IN CONST CHAR8 *String, IN UINT32 Foreground, IN UINT32 Background, IN CONST UINT32 *RowColours);
UINTN  GetProportionalStringWidth (IN CONST CHAR8 *String);
UINTN  GetProportionalCharacterWidth (IN CHAR8 Character);
/// How many leading characters of String (at most Length) fit in MaxWidth pixels; Width gets theirs.
UINTN FitProportionalString (IN CONST CHAR8 *String, IN UINTN Length, IN UINTN MaxWidth, OUT UINTN *Width);

//
// Run-length images.
//
extern CONST UINT32 mDefaultLogoImage[];
extern CONST UINT32 mEnergyStarImage[];
extern CONST UINT32 mMessageBoxHeaderImage[];
extern CONST UINT32 mMessageBoxIconImage[];

VOID DrawRleImage (IN EarlyVideoOps *Ops, IN UINTN X, IN UINTN Y, IN CONST UINT32 *Image, IN CONST UINT32 *RowColours);

//
// Logo and option sources (the platform's providers).
//
EFI_STATUS    GetSplashOptions (IN OUT SPLASH_OPTIONS *Options);
CONST UINT32 *GetSplashLogo (OUT UINT16 *LogoX, OUT UINT16 *LogoY);

//
// Layout and redraw.
//
extern CONST UINT32 mProgressBarColours[8];

/**
  What a drawing of the layout draws on and how the screen is laid out: the composition
  is handed this and the state record, and knows nothing of who owns the target.
**/
typedef struct {
  EarlyVideoOps *Ops;                ///< the drawing target
  BOOLEAN        Windowed;           ///< a console text window is open: a logo placed by default goes below it
  BOOLEAN        UpdateMode;         ///< the firmware-update warning replaces the header column
  BOOLEAN        BiosUpdateWording;  ///< the warning speaks of a BIOS update, else of other firmware
  BOOLEAN        ProgressCleared;    ///< the progress area was cleared and stays empty until the next progress line
} SPLASH_DRAWING_CONTEXT;

/// The update warning's lines are drawn at these rows; the notice line moves below them.
#define SPLASH_NOTICE_Y        (36 + 19 * 4)
#define SPLASH_UPDATE_NOTICE_Y (36 + 19 * 5)

VOID DrawSplashScreen (IN CONST SPLASH_DRAWING_CONTEXT *Context, IN CONST EarlyVideoSplashState *State);
VOID DrawProgressArea (IN CONST SPLASH_DRAWING_CONTEXT *Context, IN CONST EarlyVideoSplashState *State);
/// What a screen's progress area shows; not Known when nothing there can be built on.
typedef struct {
  BOOLEAN Known;
  UINT8   Value;
  CHAR8   Text[SPLASH_LINE_SIZE];
} SPLASH_PROGRESS_SHOWN;

/**
  Brings the progress area from what Shown says the screen shows to State's line and bar,
  drawing only the cells of the text from its first changed character, the erase of what
  the old text reached beyond the new one and the bar between the old and the new fill:
  the same pixels as DrawProgressArea over that screen. Draws the whole area when Shown is
  not Known. Shown then holds State's line (not Known in update mode, which draws none).
**/
VOID DrawProgressChange (IN CONST SPLASH_DRAWING_CONTEXT *Context, IN CONST EarlyVideoSplashState *State, IN OUT SPLASH_PROGRESS_SHOWN *Shown);
VOID ClearProgressArea (IN CONST SPLASH_DRAWING_CONTEXT *Context, IN CONST EarlyVideoSplashState *State);
/// The header lines and the tag line take the text the screen shows now (Previous, NULL
/// when nothing of the line is shown) so that a shorter or empty line leaves none of it.
VOID DrawNoticeLine (IN CONST SPLASH_DRAWING_CONTEXT *Context, IN CONST EarlyVideoSplashState *State, IN CONST CHAR8 *Previous OPTIONAL);
VOID DrawBmcIpLine (IN CONST SPLASH_DRAWING_CONTEXT *Context, IN CONST EarlyVideoSplashState *State, IN CONST CHAR8 *Previous OPTIONAL);
VOID DrawInfoLine (IN CONST SPLASH_DRAWING_CONTEXT *Context, IN CONST EarlyVideoSplashState *State, IN CONST CHAR8 *Previous OPTIONAL);
VOID DrawMessageLines (IN CONST SPLASH_DRAWING_CONTEXT *Context, IN CONST EarlyVideoSplashState *State);
VOID DrawStatusLine (IN CONST SPLASH_DRAWING_CONTEXT *Context, IN CONST EarlyVideoSplashState *State, IN OUT CHAR8 *Text);
VOID DrawTagLine (IN CONST SPLASH_DRAWING_CONTEXT *Context, IN CONST EarlyVideoSplashState *State, IN CONST CHAR8 *Previous OPTIONAL);
/**
  Puts back what the splash shows in the rows from Y to Y + Height - 1 of the columns
  from X to X + Width - 1: every area of the full redraw, clipped to that rectangle.
**/
VOID    RestoreSplashRectangle (IN CONST SPLASH_DRAWING_CONTEXT *Context, IN CONST EarlyVideoSplashState *State, IN UINTN X, IN UINTN Y, IN UINTN Width, IN UINTN Height);
BOOLEAN IsSettingEqual (IN CONST CHAR16 *Name, IN CONST VOID *Expected, IN UINT16 *Size OPTIONAL);

/// The platform settings protocol, located at the first use and kept.
typedef struct _PLATFORM_SETTINGS_PROTOCOL PLATFORM_SETTINGS_PROTOCOL;
extern PLATFORM_SETTINGS_PROTOCOL         *mPlatformSettings;

//
// Message box and text box.
//
extern CONST UINT32 mDefaultRowBackground[768];
extern UINT64       mTextBoxLineCount;

/// Box text rows: at most 320 pixels and 255 characters each.
#define SPLASH_BOX_LINE_WIDTH  320
#define SPLASH_BOX_LINE_LENGTH 255
/// Rows that keep each box on the screen: it ends at 293 + 19 (n + 2) or 251 + 19 n.
#define SPLASH_MESSAGE_BOX_ROWS 22
#define SPLASH_TEXT_BOX_ROWS    27

/**
  Receives one row of box text: Line (NUL-terminated, at most 255 characters) and its
  width in pixels, or a NULL Line for a blank row left by a further line feed.
**/
typedef VOID (EFIAPI *SPLASH_BOX_ROW_SINK) (IN VOID *Context, IN UINTN Row, IN CONST CHAR8 *Line OPTIONAL, IN UINTN Width);

/// Breaks Text into rows for the boxes; hands at most MaxRows rows to Sink and returns their count.
UINTN BreakSplashBoxText (IN CONST CHAR8 *Text, IN UINTN MaxRows, IN SPLASH_BOX_ROW_SINK Sink, IN VOID *Context);

VOID DrawMessageBox (IN EarlyVideoOps *Ops, IN CONST CHAR8 *Heading, IN CONST CHAR8 *Body);
VOID DrawTextBox (IN EarlyVideoOps *Ops, IN CONST CHAR8 *Text);
/// The text rows a text box of Text has (the box is 32 + 19 rows a text row high).
UINTN GetTextBoxRows (IN CONST CHAR8 *Text);

/// Where the text box stands: its columns, its top row and its height for Rows text rows.
#define SPLASH_TEXT_BOX_X            336
#define SPLASH_TEXT_BOX_Y            220
#define SPLASH_TEXT_BOX_WIDTH        352
#define SPLASH_TEXT_BOX_HEIGHT(Rows) (32 + 19 * (Rows))
