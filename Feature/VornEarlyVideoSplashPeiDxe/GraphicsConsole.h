/** @file
  The graphics console's per-controller record and the list of bound devices.
  The splash composition finds a device from its embedded VideoOps; the splash core
  walks the list to draw on every device.
**/
#pragma once
#include <Uefi.h>
#include <Library/BaseLib.h>
#include <Library/DebugLib.h>
#include <Protocol/SimpleTextOut.h>
#include <EarlyVideoOps.h>

#define GRAPHICS_CONSOLE_DEV_SIGNATURE  SIGNATURE_32 ('g', 's', 't', 'o')

#define GRAPHICS_CONSOLE_MODE_CANDIDATES  16

/// GopMode of a candidate not yet looked up, and of one the device cannot show.
#define GRAPHICS_CONSOLE_GOP_MODE_UNKNOWN  0xFFFF
#define GRAPHICS_CONSOLE_GOP_MODE_ABSENT   0xFFFE

typedef struct {
  UINT16    Columns;
  UINT16    Rows;
  UINT16    Width;      ///< screen resolution the text mode needs
  UINT16    Height;
  UINT32    GopMode;
} GRAPHICS_CONSOLE_MODE_CANDIDATE;

typedef struct {
  UINTN     Columns;
  UINTN     Rows;
  INTN      OffsetX;    ///< top-left pixel of the text area
  INTN      OffsetY;
  UINT32    ScreenWidth;
  UINT32    ScreenHeight;
  UINT32    GopMode;
} GRAPHICS_CONSOLE_TEXT_MODE;

typedef struct {
  UINTN                              Signature;
  // The console adds GraphicsOutput and UgaDraw here with the GOP and UGA Draw protocols.
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL    TextOut;
  EFI_SIMPLE_TEXT_OUTPUT_MODE        TextOutMode;
  GRAPHICS_CONSOLE_TEXT_MODE         *TextModes;
  // The console adds RowPixelBuffer here with the GOP's pixel type.
  LIST_ENTRY                         Link;
  EarlyVideoOps                      VideoOps;      ///< the drawing target of this device
  BOOLEAN                            SplashMode;    ///< the splash shows without a text window
  GRAPHICS_CONSOLE_MODE_CANDIDATE    ModeCandidates[GRAPHICS_CONSOLE_MODE_CANDIDATES];
} GRAPHICS_CONSOLE_DEV;

#define GRAPHICS_CONSOLE_CON_OUT_DEV_FROM_THIS(a) \
  CR (a, GRAPHICS_CONSOLE_DEV, TextOut, GRAPHICS_CONSOLE_DEV_SIGNATURE)
#define GRAPHICS_CONSOLE_DEV_FROM_LINK(a) \
  CR (a, GRAPHICS_CONSOLE_DEV, Link, GRAPHICS_CONSOLE_DEV_SIGNATURE)
#define GRAPHICS_CONSOLE_DEV_FROM_VIDEO_OPS(a) \
  CR (a, GRAPHICS_CONSOLE_DEV, VideoOps, GRAPHICS_CONSOLE_DEV_SIGNATURE)

extern LIST_ENTRY  mGraphicsConsoleDeviceList;
