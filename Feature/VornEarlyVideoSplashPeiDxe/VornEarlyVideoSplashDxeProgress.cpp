/** @file
  Progress codes into progress lines: the listener, its tables and its two events.
**/
#include <PiDxe.h>
#include <Library/DebugLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include "VornEarlyVideoSplashDxe.h"

#define NO_STATUS_CODE  0xFFFFFFFF

/// Row n is shown at the (10 x n)-th driver start; row 0 is the entry's first line.
CONST PROGRESS_MESSAGE_ENTRY  mDriverLoadLadder[DRIVER_LOAD_LADDER_ROWS] = {
  { 48, "Loading BIOS Drivers.",                               NO_STATUS_CODE },
  { 52, "Loading BIOS Drivers. .",                             NO_STATUS_CODE },
  { 52, "Loading BIOS Drivers. . .",                           NO_STATUS_CODE },
  { 57, "Loading BIOS Drivers. . . .",                         NO_STATUS_CODE },
  { 57, "Loading BIOS Drivers. . . . .",                       NO_STATUS_CODE },
  { 58, "Loading BIOS Drivers. . . . . .",                     NO_STATUS_CODE },
  { 58, "Loading BIOS Drivers. . . . . . .",                   NO_STATUS_CODE },
  { 59, "Loading BIOS Drivers. . . . . . . .",                 NO_STATUS_CODE },
  { 62, "Loading BIOS Drivers. . . . . . . . .",               NO_STATUS_CODE },
  { 72, "Loading BIOS Drivers. . . . . . . . . .",             NO_STATUS_CODE },
  { 74, "Loading BIOS Drivers. . . . . . . . . . .",           NO_STATUS_CODE },
  { 74, "Loading BIOS Drivers. . . . . . . . . . . .",         NO_STATUS_CODE },
};

EFI_STATUS
EFIAPI
ProgressCodeListener (
  IN EFI_STATUS_CODE_TYPE   CodeType,
  IN EFI_STATUS_CODE_VALUE  Value,
  IN UINT32                 Instance,
  IN EFI_GUID               *CallerId,
  IN EFI_STATUS_CODE_DATA   *Data
  )
{
  // The translation of codes into lines joins here with the message table.
  (VOID)CodeType;
  (VOID)Value;
  (VOID)Instance;
  (VOID)CallerId;
  (VOID)Data;
  return EFI_SUCCESS;
}

VOID
EFIAPI
ProgressRedrawNotify (
  IN EFI_EVENT  Event,
  IN VOID       *Context
  )
{
  (VOID)Event;
  (VOID)Context;
}

VOID
EFIAPI
ReadyToBootNotify (
  IN EFI_EVENT  Event,
  IN VOID       *Context
  )
{
  EFI_STATUS                Status;
  EFI_RSC_HANDLER_PROTOCOL  *RscHandler;

  (VOID)Event;
  (VOID)Context;
  Status = gBS->LocateProtocol (&gEfiRscHandlerProtocolGuid, NULL, (VOID **)&RscHandler);
  if (EFI_ERROR (Status)) {
    return;
  }

  // A later signal of the group repeats this; the second Unregister fails harmlessly.
  RscHandler->Unregister (ProgressCodeListener);
}
