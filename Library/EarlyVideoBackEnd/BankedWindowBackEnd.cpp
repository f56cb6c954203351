/** @file
  The banked-window back end: an adapter with the Bochs VBE "DISPI" interface, drawn
  through the legacy 64 KiB window at 0xA0000, sixteen rows per bank.
**/
#include <Uefi.h>
#include <Library/IoLib.h>
#include <VornEarlyVideoPlatformLib.h>
#include "EarlyVideoBackEnd.h"

#define DISPI_INDEX_ID     0
#define DISPI_INDEX_XRES   1
#define DISPI_INDEX_YRES   2
#define DISPI_INDEX_BPP    3
#define DISPI_INDEX_ENABLE 4
#define DISPI_INDEX_BANK   5

#define DISPI_ID_MAGIC       0xB0C5
#define DISPI_DISABLED       0x00
#define DISPI_ENABLED_BANKED 0x01

// BAR values while the path is open: the adapter's own apertures out of the way of
// the legacy window it is drawn through.
#define BANKED_BAR0             0x90000000u
#define BANKED_BAR_UNUSED       0xFFFFFFFFu
#define BANKED_DECODE_IO_MEMORY 0x00000003u

#define NO_BANK MAX_UINTN

//
// The DISPI index and data registers are 16 bits wide, and an adapter built to that
// interface takes only 16-bit accesses to them: QEMU's drops byte-wide writes to either
// port, so a byte-wide bank write would leave every row in the first bank. Every access
// here is 16 bits wide, the register values of the mode program included.
//
STATIC
VOID
DispiWrite (
  IN UINT16 Index,
  IN UINT16 Value)
{
  IoWrite16 (DISPI_INDEX_PORT, Index);
  IoWrite16 (DISPI_DATA_PORT, Value);
}

STATIC
UINTN
WindowAddress (
  IN UINTN X,
  IN UINTN Y)
{
  return BANKED_WINDOW_BASE + ((Y * SPLASH_SCREEN_WIDTH + X) * 4) % BANKED_WINDOW_SIZE;
}

/**
  Opens the path to the DISPI adapter for drawing through the 0xA0000 window.

  @param[in]     This      Not used.
  @param[in,out] SaveArea  Receives the path's state, for Close.

  @retval EFI_SUCCESS    The path is open and the adapter decodes its ports and the window.
  @retval EFI_NOT_FOUND  The video function did not answer; the path is closed again.
**/
STATIC
EFI_STATUS
EFIAPI
BankedOpen (
  IN EarlyVideoOps               *This,
  IN OUT EARLY_VIDEO_DEVICE_INFO *SaveArea)
{
  EFI_STATUS Status;

  (VOID) This;
  // This back end keeps no device information: the caller's save area carries it.
  Status = VornEarlyVideoEnableDecode (SaveArea);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  VornEarlyVideoConfigWrite32 (0, VIDEO_BAR0_OFFSET, BANKED_BAR0);
  VornEarlyVideoConfigWrite32 (0, VIDEO_BAR1_OFFSET, BANKED_BAR_UNUSED);
  VornEarlyVideoConfigWrite32 (0, VIDEO_BAR2_OFFSET, BANKED_BAR_UNUSED);
  // I/O and memory decoding on, bus mastering off, status bits written as 0.
  VornEarlyVideoConfigWrite32 (0, VIDEO_COMMAND_OFFSET, BANKED_DECODE_IO_MEMORY);
  return EFI_SUCCESS;
}

STATIC
VOID EFIAPI
BankedClose (
  IN EarlyVideoOps           *This,
  IN EARLY_VIDEO_DEVICE_INFO *SaveArea)
{
  (VOID) This;
  VornEarlyVideoConfigWrite32 (0, VIDEO_COMMAND_OFFSET, 0);
  VornEarlyVideoConfigWrite32 (0, VIDEO_BAR0_OFFSET, 0);
  VornEarlyVideoConfigWrite32 (0, VIDEO_BAR1_OFFSET, 0);
  VornEarlyVideoConfigWrite32 (0, VIDEO_BAR2_OFFSET, 0);
  VornEarlyVideoDisableDecode (SaveArea);
}

/**
  Programs the DISPI adapter for 1024 x 768 at 32 bits, banked, through a path the caller
  opened.

  @param[in] This  Not used.

  @retval EFI_SUCCESS  Always.
**/
STATIC
EFI_STATUS
EFIAPI
BankedSetMode (
  IN EarlyVideoOps *This)
{
  (VOID) This;
  DispiWrite (DISPI_INDEX_ENABLE, DISPI_DISABLED);  // display off while the geometry changes
  DispiWrite (DISPI_INDEX_ID, DISPI_ID_MAGIC);
  DispiWrite (DISPI_INDEX_XRES, SPLASH_SCREEN_WIDTH);
  DispiWrite (DISPI_INDEX_YRES, SPLASH_SCREEN_HEIGHT);
  DispiWrite (DISPI_INDEX_BPP, 32);
  DispiWrite (DISPI_INDEX_BANK, 0);
  DispiWrite (DISPI_INDEX_ENABLE, DISPI_ENABLED_BANKED);  // display on, banked access
  return EFI_SUCCESS;
}

STATIC
VOID EFIAPI
BankedFillRect (
  IN EarlyVideoOps *This,
  IN UINTN          X,
  IN UINTN          Y,
  IN UINTN          Width,
  IN UINTN          Height,
  IN UINT32         Color)
{
  UINTN Row;
  UINTN Bank;
  UINTN CurrentBank;

  (VOID) This;
  // A bank switch costs two port writes: only switch when the row's bank changes.
  CurrentBank = NO_BANK;
  for (Row = Y; Row < Y + Height; Row++) {
    Bank = (Row * EARLY_VIDEO_STRIDE_BYTES) / BANKED_WINDOW_SIZE;
    if (Bank != CurrentBank) {
      DispiWrite (DISPI_INDEX_BANK, (UINT16)Bank);
      CurrentBank = Bank;
    }

    EarlyVideoStoreFill (WindowAddress (X, Row), Width, Color);
  }
}

STATIC
VOID EFIAPI
BankedWriteRow (
  IN EarlyVideoOps *This,
  IN UINTN          X,
  IN UINTN          Y,
  IN UINTN          Count,
  IN CONST UINT32  *Pixels)
{
  (VOID) This;
  DispiWrite (DISPI_INDEX_BANK, (UINT16)(Y / ROWS_PER_BANK));
  MmioWriteBuffer32 (WindowAddress (X, Y), Count * 4, Pixels);
}

EarlyVideoOps mBankedWindowOps = {
  BankedOpen,
  BankedClose,
  BankedSetMode,
  BankedFillRect,
  BankedWriteRow,
  {}
};
