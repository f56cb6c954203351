/** @file
  The entry of the pre-memory image: the emulator's stand-in for the feature's pre-memory
  phase. That phase shares the feature's back ends and screen composition, so the image is
  built from the same sources; only this entry is its own. A copy is loaded fresh for each
  boot, so every module global starts as a load leaves it.
**/
#include <Uefi.h>
#include <Host/HostPreMemory.h>
#include <Library/BaseMemoryLib.h>
#include <Library/UefiDriverEntryPoint.h>
#include <UserInterfaceComponent.h>

/**
  Plays the pre-memory phase on the emulated machine: sets the adapter's mode with the
  chosen back end and paints the initial splash of the state.

  @param[in]     SystemTable  The emulated system table the libraries are constructed with.
  @param[in,out] Request      The back end, the state and update mode to paint; receives the
                              status of Open and SetMode.

  @retval EFI_SUCCESS    The initial splash is painted.
  @retval EFI_NOT_FOUND  The video function did not answer when its path was opened; nothing
                         is painted.
**/
EFI_STATUS
EFIAPI
PreMemoryEntryPoint (
  IN EFI_SYSTEM_TABLE            *SystemTable,
  IN OUT HOST_PRE_MEMORY_REQUEST *Request)
{
  EarlyVideoOps          *Hardware;
  EARLY_VIDEO_DEVICE_INFO SaveArea;
  SPLASH_DRAWING_CONTEXT  Canvas;
  EarlyVideoSplashState   Copy;

  ProcessLibraryConstructorList (NULL, SystemTable);
  Hardware = Request->Banked ? &mBankedWindowOps : &mLinearFrameBufferOps;
  SetMem (&SaveArea, sizeof (SaveArea), 0);
  Request->OpenStatus    = EFI_SUCCESS;
  Request->SetModeStatus = EFI_SUCCESS;

  //
  // Mode first: the linear SetMode opens the path itself and leaves it open, the banked
  // one programs the adapter through a path the caller opened.
  //
  if (Request->Banked) {
    Request->OpenStatus = Hardware->Open (Hardware, &SaveArea);
    if (EFI_ERROR (Request->OpenStatus)) {
      return Request->OpenStatus;
    }

    Request->SetModeStatus = Hardware->SetMode (Hardware);
  } else {
    Request->SetModeStatus = Hardware->SetMode (Hardware);
    if (Request->SetModeStatus == EFI_SUCCESS) {
      Hardware->Close (Hardware, &SaveArea);
    }

    Request->OpenStatus = Hardware->Open (Hardware, &SaveArea);
    if (EFI_ERROR (Request->OpenStatus)) {
      return Request->OpenStatus;
    }
  }

  SetMem (&Canvas, sizeof (Canvas), 0);
  Canvas.Ops               = Hardware;
  Canvas.UpdateMode        = Request->UpdateMode;
  Canvas.BiosUpdateWording = Request->BiosUpdateWording;
  CopyMem (&Copy, Request->State, sizeof (Copy));
  DrawSplashScreen (&Canvas, &Copy);

  Hardware->Close (Hardware, &SaveArea);
  return EFI_SUCCESS;
}

VOID EFIAPI
PreMemoryComposeState (
  IN EFI_SYSTEM_TABLE             *SystemTable,
  IN CONST EarlyVideoSplashState  *State,
  IN CONST HOST_COMPOSITION_FLAGS *Flags,
  IN EarlyVideoOps                *Target)
{
  SPLASH_DRAWING_CONTEXT Context;

  ProcessLibraryConstructorList (NULL, SystemTable);
  SetMem (&Context, sizeof (Context), 0);
  Context.Ops               = Target;
  Context.Windowed          = Flags->Windowed;
  Context.UpdateMode        = Flags->UpdateMode;
  Context.BiosUpdateWording = Flags->BiosUpdateWording;
  Context.ProgressCleared   = Flags->ProgressCleared;
  DrawSplashScreen (&Context, State);
}
