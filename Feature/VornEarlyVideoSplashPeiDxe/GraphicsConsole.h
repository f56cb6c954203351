/** @file
  The graphics console: a text console on every GOP (or UGA Draw) controller that
  shares its screen with the splash. The per-controller record, the list of bound
  devices, and the functions the console's source files share.

  The splash composition finds a device from its embedded VideoOps and reads its
  SplashMode; the splash core walks the list to draw on every device.
**/
#pragma once
#include <Uefi.h>
#include <Uefi/UefiInternalFormRepresentation.h>
#include <Library/BaseLib.h>
#include <Library/DebugLib.h>
#include <Protocol/SimpleTextOut.h>
#include <Protocol/GraphicsOutput.h>
#include <Protocol/UgaDraw.h>
#include <Protocol/DriverBinding.h>
#include <Protocol/ComponentName.h>
#include <Protocol/ComponentName2.h>
#include <Protocol/HiiDatabase.h>
#include <Protocol/HiiFont.h>
#include <EarlyVideoOps.h>

#define GRAPHICS_CONSOLE_DEV_SIGNATURE SIGNATURE_32 ('g', 's', 't', 'o')

#define GRAPHICS_CONSOLE_MODE_CANDIDATES 16

/// GopMode of a candidate not yet looked up, and of one the device cannot show.
#define GRAPHICS_CONSOLE_GOP_MODE_UNKNOWN 0xFFFF
#define GRAPHICS_CONSOLE_GOP_MODE_ABSENT  0xFFFE

/// The resolution every console device starts in: the splash screen's.
#define GRAPHICS_CONSOLE_SCREEN_WIDTH  1024
#define GRAPHICS_CONSOLE_SCREEN_HEIGHT 768
#define GRAPHICS_CONSOLE_COLOR_DEPTH   32
#define GRAPHICS_CONSOLE_REFRESH_RATE  60

/// Text mode 1 (80 x 50) does not fit on its screen; it is listed but never set.
#define GRAPHICS_CONSOLE_UNUSABLE_MODE 1

/// Attribute bit 7: the wide-character state inside one output call.
#define GRAPHICS_CONSOLE_WIDE_ATTRIBUTE 0x80

/// Control units of the output string.
#define GRAPHICS_CONSOLE_CHAR_BACKSPACE       0x0008
#define GRAPHICS_CONSOLE_CHAR_LINEFEED        0x000A
#define GRAPHICS_CONSOLE_CHAR_CARRIAGE_RETURN 0x000D
#define GRAPHICS_CONSOLE_NARROW_CHAR          0xFFF0
#define GRAPHICS_CONSOLE_WIDE_CHAR            0xFFF1

/// The font package: 242 narrow glyphs, the last one the empty record of character 0.
#define GRAPHICS_CONSOLE_GLYPH_COUNT 242

typedef struct {
  UINT16 Columns;
  UINT16 Rows;
  UINT16 Width;  ///< screen resolution the text mode needs
  UINT16 Height;
  UINT32 GopMode;  ///< the GOP mode of that resolution, or one of the two markers above
} GRAPHICS_CONSOLE_MODE_CANDIDATE;

typedef struct {
  UINTN  Columns;
  UINTN  Rows;
  INTN   OffsetX;  ///< top-left pixel of the text area
  INTN   OffsetY;
  UINT32 ScreenWidth;
  UINT32 ScreenHeight;
  UINT32 GopMode;
} GRAPHICS_CONSOLE_TEXT_MODE;

/// A rectangle of screen pixels, right and bottom exclusive.
typedef struct {
  UINTN Left;
  UINTN Top;
  UINTN Right;
  UINTN Bottom;
} GRAPHICS_CONSOLE_RECT;

/**
  At most this many changed rectangles wait to be sent; past it the two that cost least to
  send as one join. Clearing a screenful of text lines is that many pieces far apart.
**/
#define GRAPHICS_CONSOLE_DIRTY_RECTS 64

/**
  A copy of the device's screen that every console drawing composes into; the end of a
  drawing operation sends what changed, a few rectangles with one Blt each. The copy is
  trusted only while Synchronised; until a clear-screen has repainted it (a new device,
  another graphics mode) drawings go to Blt directly.
**/
/// What the flush knows of a row of the copy, in RowStates.
#define GRAPHICS_CONSOLE_ROW_UNWRITTEN 0  ///< not written since the last flush
#define GRAPHICS_CONSOLE_ROW_WRITTEN   1  ///< written; RowHashes holds what it was before
#define GRAPHICS_CONSOLE_ROW_CHANGED   2
#define GRAPHICS_CONSOLE_ROW_SAME      3  ///< written, and back to what it was

typedef struct {
  UINT32               *Pixels;       ///< Width x Height, rows Width pixels apart
  UINTN                 Capacity;     ///< pixels allocated
  UINT64               *RowHashes;    ///< per row, a hash of its pixels before its first write
  UINT8                *RowStates;    ///< per row, one of GRAPHICS_CONSOLE_ROW_*
  UINTN                 RowCapacity;  ///< rows allocated
  UINT32                Width;
  UINT32                Height;
  UINT32                GopMode;          ///< the GOP mode the copy belongs to
  BOOLEAN               Synchronised;     ///< every pixel is what the screen shows
  BOOLEAN               Resynchronising;  ///< a clear-screen repaints it: every write counts
  BOOLEAN               Covered;          ///< the whole screen was sent in this operation
  BOOLEAN               RaisedTpl;        ///< the outermost Begin raised to TPL_NOTIFY
  EFI_TPL               SavedTpl;
  UINTN                 Depth;  ///< drawing operations open
  UINTN                 DirtyCount;
  GRAPHICS_CONSOLE_RECT Dirty[GRAPHICS_CONSOLE_DIRTY_RECTS];
} GRAPHICS_CONSOLE_SHADOW;

typedef struct {
  UINTN                           Signature;
  EFI_GRAPHICS_OUTPUT_PROTOCOL   *GraphicsOutput;  ///< NULL when driven through UGA
  EFI_UGA_DRAW_PROTOCOL          *UgaDraw;         ///< used only without a GOP
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL TextOut;
  EFI_SIMPLE_TEXT_OUTPUT_MODE     TextOutMode;
  GRAPHICS_CONSOLE_TEXT_MODE     *TextModes;       ///< MaxMode entries, text mode n is entry n
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL  *RowPixelBuffer;  ///< one text row; the font renders runs into it
  LIST_ENTRY                      Link;
  EarlyVideoOps                   VideoOps;    ///< the drawing target of this device
  BOOLEAN                         SplashMode;  ///< the splash shows without a text window
  GRAPHICS_CONSOLE_MODE_CANDIDATE ModeCandidates[GRAPHICS_CONSOLE_MODE_CANDIDATES];
  GRAPHICS_CONSOLE_SHADOW         Shadow;  ///< the screen copy the drawings compose into
} GRAPHICS_CONSOLE_DEV;

#define GRAPHICS_CONSOLE_CON_OUT_DEV_FROM_THIS(a) \
  CR (a, GRAPHICS_CONSOLE_DEV, TextOut, GRAPHICS_CONSOLE_DEV_SIGNATURE)
#define GRAPHICS_CONSOLE_DEV_FROM_LINK(a) \
  CR (a, GRAPHICS_CONSOLE_DEV, Link, GRAPHICS_CONSOLE_DEV_SIGNATURE)
#define GRAPHICS_CONSOLE_DEV_FROM_VIDEO_OPS(a) \
  CR (a, GRAPHICS_CONSOLE_DEV, VideoOps, GRAPHICS_CONSOLE_DEV_SIGNATURE)

extern LIST_ENTRY mGraphicsConsoleDeviceList;

//
// Driver binding, component names and the embedded drawing target (GraphicsConsole.cpp).
//
extern EFI_DRIVER_BINDING_PROTOCOL  mGraphicsConsoleDriverBinding;
extern EFI_COMPONENT_NAME_PROTOCOL  mGraphicsConsoleComponentName;
extern EFI_COMPONENT_NAME2_PROTOCOL mGraphicsConsoleComponentName2;

EFI_STATUS EFIAPI GraphicsConsoleInitialize (IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);

EFI_STATUS EFIAPI GraphicsConsoleDriverBindingSupported (
  IN EFI_DRIVER_BINDING_PROTOCOL *This,
  IN EFI_HANDLE                   Controller,
  IN EFI_DEVICE_PATH_PROTOCOL    *RemainingDevicePath);
EFI_STATUS EFIAPI GraphicsConsoleDriverBindingStart (
  IN EFI_DRIVER_BINDING_PROTOCOL *This,
  IN EFI_HANDLE                   Controller,
  IN EFI_DEVICE_PATH_PROTOCOL    *RemainingDevicePath);
EFI_STATUS EFIAPI GraphicsConsoleDriverBindingStop (
  IN EFI_DRIVER_BINDING_PROTOCOL *This,
  IN EFI_HANDLE                   Controller,
  IN UINTN                        NumberOfChildren,
  IN EFI_HANDLE                  *ChildHandleBuffer);

EFI_STATUS EFIAPI GraphicsConsoleComponentNameGetDriverName (
  IN EFI_COMPONENT_NAME_PROTOCOL *This,
  IN CHAR8                       *Language,
  OUT CHAR16                    **DriverName);
EFI_STATUS EFIAPI GraphicsConsoleComponentNameGetControllerName (
  IN EFI_COMPONENT_NAME_PROTOCOL *This,
  IN EFI_HANDLE                   ControllerHandle,
  IN EFI_HANDLE                   ChildHandle,
  IN CHAR8                       *Language,
  OUT CHAR16                    **ControllerName);

EFI_STATUS EFIAPI GraphicsConsoleVideoOpen (IN EarlyVideoOps *This, IN OUT EARLY_VIDEO_DEVICE_INFO *SaveArea);
VOID EFIAPI       GraphicsConsoleVideoClose (IN EarlyVideoOps *This, IN EARLY_VIDEO_DEVICE_INFO *SaveArea);
EFI_STATUS EFIAPI GraphicsConsoleVideoSetMode (IN EarlyVideoOps *This);
VOID EFIAPI       GraphicsConsoleVideoFillRect (IN EarlyVideoOps *This, IN UINTN X, IN UINTN Y, IN UINTN Width, IN UINTN Height, IN UINT32 Color);
VOID EFIAPI       GraphicsConsoleVideoWriteRow (IN EarlyVideoOps *This, IN UINTN X, IN UINTN Y, IN UINTN Count, IN CONST UINT32 *Pixels);

//
// Text output (GraphicsConsoleText.cpp; ClearScreen in GraphicsConsoleClear.cpp).
//
EFI_STATUS EFIAPI GraphicsConsoleConOutReset (IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, IN BOOLEAN ExtendedVerification);
EFI_STATUS EFIAPI GraphicsConsoleConOutOutputString (IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, IN CHAR16 *WString);
EFI_STATUS EFIAPI GraphicsConsoleConOutTestString (IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, IN CHAR16 *WString);
EFI_STATUS EFIAPI GraphicsConsoleConOutQueryMode (IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, IN UINTN ModeNumber, OUT UINTN *Columns, OUT UINTN *Rows);
EFI_STATUS EFIAPI GraphicsConsoleConOutSetMode (IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, IN UINTN ModeNumber);
EFI_STATUS EFIAPI GraphicsConsoleConOutSetAttribute (IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, IN UINTN Attribute);
EFI_STATUS EFIAPI GraphicsConsoleConOutClearScreen (IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This);
EFI_STATUS EFIAPI GraphicsConsoleConOutSetCursorPosition (IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, IN UINTN Column, IN UINTN Row);
EFI_STATUS EFIAPI GraphicsConsoleConOutEnableCursor (IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, IN BOOLEAN Visible);

/// The foreground and background of the current attribute; always succeeds.
EFI_STATUS GraphicsConsoleGetTextColors (
  IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This,
  OUT EFI_GRAPHICS_OUTPUT_BLT_PIXEL  *Foreground,
  OUT EFI_GRAPHICS_OUTPUT_BLT_PIXEL  *Background);

/// The current text mode of a device.
GRAPHICS_CONSOLE_TEXT_MODE *GraphicsConsoleCurrentTextMode (IN GRAPHICS_CONSOLE_DEV *Private);

/**
  The device's screen as it is now: the GOP's current mode, or the resolution UGA Draw
  reports. Another agent may have set either behind the console's back. A UGA Draw that
  cannot say leaves the current text mode's screen, the one the console set.
**/
VOID GraphicsConsoleScreenSize (IN GRAPHICS_CONSOLE_DEV *Private, OUT UINTN *Width, OUT UINTN *Height);

/**
  TRUE when the whole text area of Mode lies on the screen as it is now. Another agent
  may have put the GOP or UGA Draw into a mode too small for the text area; the console
  then draws no text, cursor or scroll at all rather than anything outside the screen.
**/
BOOLEAN GraphicsConsoleTextAreaFits (IN GRAPHICS_CONSOLE_DEV *Private, IN CONST GRAPHICS_CONSOLE_TEXT_MODE *Mode);

/// Block transfer on whichever of GOP and UGA Draw the device has; the operations map one to one.
EFI_STATUS GraphicsConsoleBlt (
  IN GRAPHICS_CONSOLE_DEV             *Private,
  IN EFI_GRAPHICS_OUTPUT_BLT_PIXEL    *BltBuffer,
  IN EFI_GRAPHICS_OUTPUT_BLT_OPERATION Operation,
  IN UINTN                             SourceX,
  IN UINTN                             SourceY,
  IN UINTN                             DestinationX,
  IN UINTN                             DestinationY,
  IN UINTN                             Width,
  IN UINTN                             Height,
  IN UINTN                             Delta);

//
// The screen copy (GraphicsConsoleShadow.cpp). Every console drawing runs between Begin
// and End, which nest; the outermost End sends what changed. Begin raises to TPL_NOTIFY
// when the caller is below it, so that no other console drawing cuts in, and End restores.
// RepaintsAll says that the operation draws every pixel of the screen (a clear-screen),
// which makes a copy that is not trusted yet trusted again.
//
VOID GraphicsConsoleBeginDrawing (IN GRAPHICS_CONSOLE_DEV *Private, IN BOOLEAN RepaintsAll);
VOID GraphicsConsoleEndDrawing (IN GRAPHICS_CONSOLE_DEV *Private);
/// The screen was set anew (a mode set blanks it): the copy holds it no longer.
VOID GraphicsConsoleForgetScreen (IN GRAPHICS_CONSOLE_DEV *Private);
VOID GraphicsConsoleFreeShadow (IN GRAPHICS_CONSOLE_DEV *Private);

/// A rectangle of one colour; EFI_INVALID_PARAMETER for one that leaves the screen, as a GOP's.
EFI_STATUS GraphicsConsoleFill (IN GRAPHICS_CONSOLE_DEV *Private, IN UINTN X, IN UINTN Y, IN UINTN Width, IN UINTN Height, IN UINT32 Pixel);

/// Width x Height pixels from Buffer (rows Delta bytes apart; 0: Width pixels) to (X, Y).
EFI_STATUS GraphicsConsolePut (
  IN GRAPHICS_CONSOLE_DEV *Private,
  IN CONST VOID           *Buffer,
  IN UINTN                 X,
  IN UINTN                 Y,
  IN UINTN                 Width,
  IN UINTN                 Height,
  IN UINTN                 Delta);

/// What the screen shows at (X, Y), Width x Height, into Buffer (rows Delta bytes apart).
EFI_STATUS GraphicsConsoleGet (
  IN GRAPHICS_CONSOLE_DEV *Private,
  OUT VOID                *Buffer,
  IN UINTN                 X,
  IN UINTN                 Y,
  IN UINTN                 Width,
  IN UINTN                 Height,
  IN UINTN                 Delta);

/// Moves a rectangle of the screen from (SourceX, SourceY) to (X, Y); the two may overlap.
EFI_STATUS GraphicsConsoleMove (
  IN GRAPHICS_CONSOLE_DEV *Private,
  IN UINTN                 SourceX,
  IN UINTN                 SourceY,
  IN UINTN                 X,
  IN UINTN                 Y,
  IN UINTN                 Width,
  IN UINTN                 Height);

//
// Window opening over the splash (GraphicsConsoleClear.cpp).
//
VOID GraphicsConsoleOpenTextWindow (IN GRAPHICS_CONSOLE_DEV *Private);

//
// Glyphs, cursor and the font package (GraphicsConsoleGlyphs.cpp, GraphicsConsoleFont.cpp).
//
extern EFI_HII_DATABASE_PROTOCOL *mHiiDatabase;
extern EFI_HII_FONT_PROTOCOL     *mHiiFont;
extern EFI_HII_HANDLE             mHiiHandle;
extern VOID                      *mHiiRegistration;
extern EFI_GUID                   mFontPackageListGuid;

extern CONST EFI_NARROW_GLYPH mGraphicsConsoleGlyphs[GRAPHICS_CONSOLE_GLYPH_COUNT];
extern CONST UINT32           mGraphicsConsoleGlyphDataSize;

VOID EFIAPI GraphicsConsoleRegisterFontPackage (IN EFI_EVENT Event, IN VOID *Context);
EFI_STATUS  GraphicsConsoleDrawCharacters (IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, IN CONST CHAR16 *UnicodeWeight, IN UINTN Count);
EFI_STATUS  GraphicsConsoleFlipCursor (IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This);

//
// The update warning (GraphicsConsoleClear.cpp).
//
#define GRAPHICS_CONSOLE_UPDATE_LINE_SIZE 100  ///< 99 characters and the terminator

extern BOOLEAN mShowUpdateMessage;
extern CHAR16  mUpdateLineWide[GRAPHICS_CONSOLE_UPDATE_LINE_SIZE];
