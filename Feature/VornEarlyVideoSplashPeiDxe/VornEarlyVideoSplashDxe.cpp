/** @file
  Driver entry: takes the splash state over from the pre-memory phase, picks the video
  back end, draws the first DXE progress line and wires up the listener, the splash
  protocol and the graphics console.
**/
#include <PiDxe.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/HobLib.h>
#include <Library/PcdLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiDriverEntryPoint.h>
#include <Guid/EventGroup.h>
#include <Guid/MdeModulePkgTokenSpace.h>
#include <Protocol/PlatformInfo.h>
#include "VornEarlyVideoSplashDxe.h"
#include "UserInterfaceComponent.h"

EarlyVideoSplashState mSplashState;
EarlyVideoOps        *mVideoOps;
EFI_HANDLE            mSplashHandle;
BOOLEAN               mUpdateMode;
BOOLEAN               mBiosUpdateWording;
EFI_EVENT             mReadyToBootEvent;
EFI_EVENT             mProgressRedrawEvent;

EarlyVideoOps *
SelectVideoBackEnd (
  VOID)
{
  EFI_STATUS              Status;
  PLATFORM_INFO_PROTOCOL *PlatformInfo;
  UINT8                  *Record;

  Status = gBS->LocateProtocol (&gPlatformInfoProtocolGuid, NULL, (VOID **)&PlatformInfo);
  if (EFI_ERROR (Status)) {
    return NULL;
  }

  Record = NULL;
  Status = PlatformInfo->GetPlatformInfo ((VOID **)&Record);
  if (EFI_ERROR (Status) || (Record == NULL)) {
    return NULL;
  }

  if (Record[PLATFORM_INFO_USE_BANKED_DISPLAY_OFFSET] != 0) {
    DEBUG ((DEBUG_INFO, "Early video: banked window\n"));
    return &mBankedWindowOps;
  }

  DEBUG ((DEBUG_INFO, "Early video: linear frame buffer\n"));
  return &mLinearFrameBufferOps;
}

VOID
ReadUpdateModePcds (
  OUT BOOLEAN *UpdateMode,
  OUT BOOLEAN *BiosUpdateWording)
{
  *UpdateMode        = LibPcdGetExBool (&gEfiMdeModulePkgTokenSpaceGuid, PCD_TOKEN_UPDATE_MODE);
  *BiosUpdateWording = FALSE;
  // The wording matters only to the warning, which only update mode shows.
  if (*UpdateMode) {
    *BiosUpdateWording = LibPcdGetExBool (&gEfiMdeModulePkgTokenSpaceGuid, PCD_TOKEN_BIOS_UPDATE);
  }
}

VOID
InitSplashDrawingContext (
  OUT SPLASH_DRAWING_CONTEXT *Context,
  IN EarlyVideoOps           *Ops,
  IN BOOLEAN                  Windowed)
{
  Context->Ops               = Ops;
  Context->Windowed          = Windowed;
  Context->UpdateMode        = mUpdateMode;
  Context->BiosUpdateWording = mBiosUpdateWording;
  Context->ProgressCleared   = mProgressAreaCleared;
}

/**
  The driver's entry: takes the splash state from its HOB, draws the first progress line,
  creates the ReadyToBoot and redraw events, registers the progress listener, installs the
  splash protocol and starts the graphics console.

  @param[in] ImageHandle  The driver's image handle; the console's driver binding is
                          installed on it.
  @param[in] SystemTable  The UEFI system table.

  @retval EFI_SUCCESS            The splash protocol is installed and the listener
                                 registered; the console's start failing does not change
                                 this.
  @retval EFI_NOT_FOUND          No hardware back end was chosen, the status-code handler
                                 protocol is missing, or the splash state HOB is missing;
                                 nothing is set up.
  @retval EFI_OUT_OF_RESOURCES   An event or the protocol could not be created or installed;
                                 what was set up before is taken back.
  @retval EFI_INVALID_PARAMETER  LocateProtocol, CreateEventEx, CreateEvent or
                                 InstallMultipleProtocolInterfaces refused its arguments;
                                 passed on, with what was set up before taken back.
  @retval EFI_ALREADY_STARTED    InstallMultipleProtocolInterfaces found the protocol
                                 already installed; passed on, with what was set up before
                                 taken back.
**/
EFI_STATUS
EFIAPI
VornEarlyVideoSplashDxeEntry (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE *SystemTable)
{
  EFI_STATUS                Status;
  EFI_RSC_HANDLER_PROTOCOL *RscHandler;
  VOID                     *GuidHob;
  EFI_TPL                   OldTpl;
  EARLY_VIDEO_DEVICE_INFO   SaveArea;
  SPLASH_DRAWING_CONTEXT    Canvas;

  mVideoOps = SelectVideoBackEnd ();
  if (mVideoOps == NULL) {
    ASSERT_EFI_ERROR (EFI_NOT_FOUND);
    return EFI_NOT_FOUND;
  }

  Status = gBS->LocateProtocol (&gEfiRscHandlerProtocolGuid, NULL, (VOID **)&RscHandler);
  ASSERT_EFI_ERROR (Status);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  GuidHob = GetFirstGuidHob (&gEarlyVideoSplashStateHobGuid);
  ASSERT (GuidHob != ((void *)0));
  if (GuidHob == NULL) {
    //
    // Without the record there is nothing to continue: no header, no row colours.
    // Stop before anything is set up, so the platform runs as if we were absent.
    //
    DEBUG ((DEBUG_ERROR, "%a: splash state HOB not found\n", gEfiCallerBaseName));
    return EFI_NOT_FOUND;
  }

  // The record follows the GUID HOB header; its length is fixed by the format.
  CopyMem (&mSplashState, GET_GUID_HOB_DATA (GuidHob), sizeof (mSplashState));

  mSplashState.ProgressValue = mDriverLoadLadder[0].Progress;
  AsciiStrnCpyS (mSplashState.ProgressText, SPLASH_LINE_SIZE, mDriverLoadLadder[0].Message, SPLASH_LINE_SIZE - 1);

  ReadUpdateModePcds (&mUpdateMode, &mBiosUpdateWording);

  if (!mUpdateMode) {
    OldTpl = gBS->RaiseTPL (TPL_HIGH_LEVEL);
    if (mVideoOps->Open (mVideoOps, &SaveArea) == EFI_SUCCESS) {
      InitSplashDrawingContext (&Canvas, mVideoOps, FALSE);
      DrawProgressChange (&Canvas, &mSplashState, &mHardwareProgressShown);
      mVideoOps->Close (mVideoOps, &SaveArea);
    }

    gBS->RestoreTPL (OldTpl);
  }

  Status = gBS->CreateEventEx (
    EVT_NOTIFY_SIGNAL,
    TPL_NOTIFY,
    ReadyToBootNotify,
    NULL,
    &gEfiEventReadyToBootGuid,
    &mReadyToBootEvent);
  ASSERT_EFI_ERROR (Status);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  //
  // A DXE core unloads a driver whose entry fails: from here on a failure first takes
  // back every event and registration that would call into the unloaded image.
  //
  Status = gBS->CreateEvent (EVT_NOTIFY_SIGNAL, TPL_NOTIFY, ProgressRedrawNotify, NULL, &mProgressRedrawEvent);
  ASSERT_EFI_ERROR (Status);
  if (EFI_ERROR (Status)) {
    gBS->CloseEvent (mReadyToBootEvent);
    mReadyToBootEvent = NULL;
    return Status;
  }

  // A second registration of the same listener is the only failure; nothing to undo.
  RscHandler->Register (ProgressCodeListener, TPL_HIGH_LEVEL);

  Status = gBS->InstallMultipleProtocolInterfaces (
    &mSplashHandle,
    &gEarlyVideoSplashProtocolGuid,
    &mEarlyVideoSplashProtocol,
    NULL);
  ASSERT_EFI_ERROR (Status);
  if (EFI_ERROR (Status)) {
    RscHandler->Unregister (ProgressCodeListener);
    gBS->CloseEvent (mProgressRedrawEvent);
    gBS->CloseEvent (mReadyToBootEvent);
    mProgressRedrawEvent = NULL;
    mReadyToBootEvent    = NULL;
    return Status;
  }

  // The splash works without the console; its failure only costs the text console.
  GraphicsConsoleInitialize (ImageHandle, SystemTable);
  return EFI_SUCCESS;
}
