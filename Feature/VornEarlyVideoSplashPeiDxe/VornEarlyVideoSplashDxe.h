/** @file
  The driver core's globals and functions shared between its source files.
**/
#pragma once
#include <PiDxe.h>
#include <EarlyVideoOps.h>
#include <EarlyVideoSplashState.h>
#include <EarlyVideoSplashProtocol.h>
#include <Protocol/ReportStatusCodeHandler.h>

/// Dynamic-ex PCDs of the MdeModulePkg token space.
#define PCD_TOKEN_UPDATE_MODE     0x30017
#define PCD_TOKEN_BIOS_UPDATE     0x30018

/// Rows of the driver-load ladder and the progress of the entry's first line.
#define DRIVER_LOAD_LADDER_ROWS   12

typedef struct {
  UINT8                    Progress;
  CONST CHAR8              *Message;
  EFI_STATUS_CODE_VALUE    StatusCode;
} PROGRESS_MESSAGE_ENTRY;

extern EarlyVideoSplashState         mSplashState;
extern EarlyVideoOps                 *mVideoOps;
extern EFI_HANDLE                    mSplashHandle;
extern BOOLEAN                       mUpdateMode;
extern EFI_EVENT                     mReadyToBootEvent;
extern EFI_EVENT                     mProgressRedrawEvent;
extern CONST PROGRESS_MESSAGE_ENTRY  mDriverLoadLadder[DRIVER_LOAD_LADDER_ROWS];
extern EarlyVideoSplashProtocol      mEarlyVideoSplashProtocol;

EFI_STATUS EFIAPI VornEarlyVideoSplashDxeEntry (IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
EarlyVideoOps *SelectVideoBackEnd (VOID);

EFI_STATUS EFIAPI ProgressCodeListener (
  IN EFI_STATUS_CODE_TYPE   CodeType,
  IN EFI_STATUS_CODE_VALUE  Value,
  IN UINT32                 Instance,
  IN EFI_GUID               *CallerId,
  IN EFI_STATUS_CODE_DATA   *Data
  );
VOID EFIAPI ProgressRedrawNotify (IN EFI_EVENT Event, IN VOID *Context);
VOID EFIAPI ReadyToBootNotify (IN EFI_EVENT Event, IN VOID *Context);

EFI_STATUS EFIAPI GraphicsConsoleInitialize (IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
