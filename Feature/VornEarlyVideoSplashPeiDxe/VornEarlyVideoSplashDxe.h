/** @file
  The driver core's globals and functions shared between its source files.
**/
#pragma once
#include <PiDxe.h>
#include <EarlyVideoOps.h>
#include <EarlyVideoSplashState.h>
#include <EarlyVideoSplashProtocol.h>
#include <Protocol/ReportStatusCodeHandler.h>
#include <Protocol/SimpleTextOut.h>
#include "UserInterfaceComponent.h"

/// Dynamic-ex PCDs of the MdeModulePkg token space.
#define PCD_TOKEN_UPDATE_MODE 0x30017
#define PCD_TOKEN_BIOS_UPDATE 0x30018

/// Rows of the driver-load ladder and the progress of the entry's first line.
#define DRIVER_LOAD_LADDER_ROWS 12

typedef struct {
  UINT8                 Progress;
  CONST CHAR8          *Message;
  EFI_STATUS_CODE_VALUE StatusCode;
} PROGRESS_MESSAGE_ENTRY;

extern EarlyVideoSplashState        mSplashState;
extern EarlyVideoOps               *mVideoOps;
extern EFI_HANDLE                   mSplashHandle;
extern BOOLEAN                      mUpdateMode;
extern BOOLEAN                      mBiosUpdateWording;
extern EFI_EVENT                    mReadyToBootEvent;
extern EFI_EVENT                    mProgressRedrawEvent;
extern CONST PROGRESS_MESSAGE_ENTRY mDriverLoadLadder[DRIVER_LOAD_LADDER_ROWS];
extern EarlyVideoSplashProtocol     mEarlyVideoSplashProtocol;

EFI_STATUS EFIAPI VornEarlyVideoSplashDxeEntry (IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);

/// Reads the update-mode PCD and the wording PCD of its warning: the one place that does.
VOID ReadUpdateModePcds (OUT BOOLEAN *UpdateMode, OUT BOOLEAN *BiosUpdateWording);
/**
  The drawing context for Ops: the layout with or without a console text window, and
  what the driver shows outside the state record (update mode, a cleared progress area).
**/
VOID           InitSplashDrawingContext (OUT SPLASH_DRAWING_CONTEXT *Context, IN EarlyVideoOps *Ops, IN BOOLEAN Windowed);
EarlyVideoOps *SelectVideoBackEnd (VOID);

EFI_STATUS EFIAPI ProgressCodeListener (
  IN EFI_STATUS_CODE_TYPE  CodeType,
  IN EFI_STATUS_CODE_VALUE Value,
  IN UINT32                Instance,
  IN EFI_GUID             *CallerId,
  IN EFI_STATUS_CODE_DATA *Data);
VOID EFIAPI ProgressRedrawNotify (IN EFI_EVENT Event, IN VOID *Context);
VOID EFIAPI ReadyToBootNotify (IN EFI_EVENT Event, IN VOID *Context);

EFI_STATUS EFIAPI GraphicsConsoleInitialize (IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);

//
// Progress-code listener: the message table, terminated by a row whose Message is NULL,
// and the listener's memory.
//
#define PROGRESS_MESSAGE_TABLE_ROWS 95
#define PROGRESS_ECHO_LENGTH        80  ///< a longer progress line is echoed cut

extern CONST PROGRESS_MESSAGE_ENTRY mProgressMessageTable[PROGRESS_MESSAGE_TABLE_ROWS + 1];
extern UINT64                       mDriverStartCount;
extern UINT8                        mLastProgressValue;
extern CONST CHAR8                 *mLastProgressText;

//
// Serial console echo.
//
#define SERIAL_LINE_SIZE 256

extern EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *mSerialTextOut;
extern CHAR16                           mSerialLine[SERIAL_LINE_SIZE];
extern CHAR16                           mWideLine[SPLASH_LINE_SIZE];
extern BOOLEAN                          mHeaderEchoed;

/// The variable's data in a pool buffer the caller frees, or NULL (Size 0).
VOID *ReadVariableAlloc (IN CONST CHAR16 *Name, IN CONST EFI_GUID *Guid, OUT UINTN *Size);
/// Writes String, which carries its own line end, to the serial console named in ConOut.
EFI_STATUS SerialConsoleEcho (IN CONST CHAR16 *String);
/// Text as CHAR16 into mSerialLine, cut to its first MaxLength characters, then CR LF.
VOID SetSerialLine (IN CONST CHAR8 *Text, IN UINTN MaxLength);

//
// Splash protocol helpers.
//
typedef VOID (EFIAPI *SPLASH_DRAWING) (IN CONST SPLASH_DRAWING_CONTEXT *Canvas, IN VOID *Context);

/**
  Runs Drawing on mVideoOps between Open and Close at TPL_HIGH_LEVEL. Returns Open's
  error, or EFI_ALREADY_STARTED without drawing when called from inside another such
  drawing, so that no two brackets ever overlap.
**/
EFI_STATUS DrawOnVideoBackEnd (IN SPLASH_DRAWING Drawing, IN VOID *Context);
/// Asks the open bracket to draw the progress area before it closes.
extern BOOLEAN mProgressAreaPending;
/// The splash protocol cleared the progress area; the next progress line draws it again.
extern BOOLEAN mProgressAreaCleared;
/**
  What the hardware's progress area shows, so that a progress line stores only what
  changed. Known only while the last drawing on the hardware was the progress area's and
  no console device drew since (it may share the video function's screen).
**/
extern SPLASH_PROGRESS_SHOWN mHardwareProgressShown;

UINT8      GetBmcSupportLevel (VOID);
EFI_STATUS ReplaceAsciiString (IN CONST CHAR8 *Search, IN CONST CHAR8 *Replace, IN OUT CHAR8 **String);
