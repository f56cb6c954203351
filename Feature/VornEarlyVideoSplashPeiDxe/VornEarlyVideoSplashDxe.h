/** @file
  The driver core's records and globals shared between its source files.
**/
#pragma once
#include <Uefi.h>
#include <EarlyVideoOps.h>
#include <EarlyVideoSplashState.h>

extern EarlyVideoSplashState  mSplashState;
extern EarlyVideoOps          *mVideoOps;
extern BOOLEAN                mUpdateMode;

EFI_STATUS EFIAPI VornEarlyVideoSplashDxeEntry (IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
EarlyVideoOps *SelectVideoBackEnd (VOID);
