/** @file
  The linear frame-buffer back end: plain 32-bit stores into the G200's frame-buffer
  aperture, which the path opening places at MmioBase.
**/
#include <Uefi.h>
#include <Library/IoLib.h>
#include <VornEarlyVideoPlatformLib.h>
#include "EarlyVideoBackEnd.h"

STATIC
UINTN
PixelAddress (
  IN CONST EarlyVideoOps *This,
  IN UINTN                X,
  IN UINTN                Y)
{
  return (UINTN)This->Device.MmioBase + (Y * SPLASH_SCREEN_WIDTH + X) * 4;
}

/**
  Opens the path to the G200 for drawing through its linear frame buffer.

  @param[in]     This      The linear back end; its Device receives the path's state.
  @param[in,out] SaveArea  Not used.

  @retval EFI_SUCCESS    The path is open.
  @retval EFI_NOT_FOUND  The video function did not answer; the path is closed again.
**/
STATIC
EFI_STATUS
EFIAPI
LinearOpen (
  IN EarlyVideoOps               *This,
  IN OUT EARLY_VIDEO_DEVICE_INFO *SaveArea)
{
  // The path state lives in the back end's own Device; the save area is not needed.
  (VOID) SaveArea;
  return VornEarlyVideoEnableDecode (&This->Device);
}

STATIC
VOID EFIAPI
LinearClose (
  IN EarlyVideoOps           *This,
  IN EARLY_VIDEO_DEVICE_INFO *SaveArea)
{
  (VOID) SaveArea;
  // Take the video function off the bus before the bridges lose their numbers.
  VornEarlyVideoConfigWrite32 (0, VIDEO_COMMAND_OFFSET, 0);
  VornEarlyVideoConfigWrite32 (0, VIDEO_BAR0_OFFSET, 0);
  VornEarlyVideoConfigWrite32 (0, VIDEO_BAR1_OFFSET, 0);
  VornEarlyVideoConfigWrite32 (0, VIDEO_BAR2_OFFSET, 0);
  VornEarlyVideoDisableDecode (&This->Device);
}

/**
  Opens the path and programs the G200 for 1024 x 768 at 32 bits.

  @param[in] This  The linear back end.

  @retval EFI_SUCCESS    The G200 shows 1024 x 768 at 32 bits; the path stays open.
  @retval EFI_NOT_FOUND  The video function did not answer; the path is closed again and no
                         G200 register is written.
**/
STATIC
EFI_STATUS
EFIAPI
LinearSetMode (
  IN EarlyVideoOps *This)
{
  EFI_STATUS Status;

  Status = VornEarlyVideoEnableDecode (&This->Device);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  // The control registers answer in the window instead of the frame buffer meanwhile.
  VornEarlyVideoPathConfigWrite32 (&This->Device, 0, VIDEO_BAR0_OFFSET, 0);
  VornEarlyVideoPathConfigWrite32 (&This->Device, 0, VIDEO_BAR1_OFFSET, This->Device.MmioBase);
  G200ProgramMode (&This->Device);
  VornEarlyVideoPathConfigWrite32 (&This->Device, 0, VIDEO_BAR1_OFFSET, 0);
  VornEarlyVideoPathConfigWrite32 (&This->Device, 0, VIDEO_BAR0_OFFSET, This->Device.MmioBase);
  return EFI_SUCCESS;
}

STATIC
VOID EFIAPI
LinearFillRect (
  IN EarlyVideoOps *This,
  IN UINTN          X,
  IN UINTN          Y,
  IN UINTN          Width,
  IN UINTN          Height,
  IN UINT32         Color)
{
  UINTN Row;

  for (Row = Y; Row < Y + Height; Row++) {
    EarlyVideoStoreFill (PixelAddress (This, X, Row), Width, Color);
  }
}

STATIC
VOID EFIAPI
LinearWriteRow (
  IN EarlyVideoOps *This,
  IN UINTN          X,
  IN UINTN          Y,
  IN UINTN          Count,
  IN CONST UINT32  *Pixels)
{
  MmioWriteBuffer32 (PixelAddress (This, X, Y), Count * 4, Pixels);
}

EarlyVideoOps mLinearFrameBufferOps = {
  LinearOpen,
  LinearClose,
  LinearSetMode,
  LinearFillRect,
  LinearWriteRow,
  {}
};
