/** @file
  Internals shared by the two hardware back ends and the G200 mode program.
**/
#pragma once
#include <Uefi.h>
#include <EarlyVideoOps.h>

#define EARLY_VIDEO_STRIDE_BYTES 4096  ///< 1024 pixels of 4 bytes
#define DISPI_INDEX_PORT         0x1CE
#define DISPI_DATA_PORT          0x1CF
#define BANKED_WINDOW_BASE       0xA0000
#define BANKED_WINDOW_SIZE       SIZE_64KB
#define ROWS_PER_BANK            (BANKED_WINDOW_SIZE / EARLY_VIDEO_STRIDE_BYTES)

/// Video-function configuration registers the back ends write.
#define VIDEO_COMMAND_OFFSET 0x04
#define VIDEO_BAR0_OFFSET    0x10
#define VIDEO_BAR1_OFFSET    0x14
#define VIDEO_BAR2_OFFSET    0x18

/**
  Sets the G200 to 1024 x 768 at 60 Hz, 32 bits per pixel, through its control
  registers (BAR1, placed at Device->MmioBase by the caller; BAR0 at 0) and its
  configuration space. Only MmioBase of the record is used.
**/
VOID G200ProgramMode (IN CONST EARLY_VIDEO_DEVICE_INFO *Device);

/**
  Stores Color into Count pixels from Address up, in order, as runs of buffered stores:
  the same stores as one MmioWrite32 each, fewer calls.
**/
VOID EarlyVideoStoreFill (IN UINTN Address, IN UINTN Count, IN UINT32 Color);
