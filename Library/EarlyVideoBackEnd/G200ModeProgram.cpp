/** @file
  The G200 mode program: 1024 x 768 at 60 Hz (1344 x 806 total, 65 MHz pixel clock),
  32 bits per pixel, a 4096-byte line and the frame buffer from offset 0.

  A fixed, straight-line list of register writes: no delays, no polls, no read-backs
  but the one read-modify-write of configuration register 0x0C. The screen goes off
  first and on again last, so nothing half-programmed is ever shown.
**/
#include <Uefi.h>
#include <Library/IoLib.h>
#include <VornEarlyVideoPlatformLib.h>
#include "EarlyVideoBackEnd.h"

//
// Register access paths in the control-register aperture (BAR1).
//
#define G200_MISC_WRITE    0x1FC2
#define G200_SEQ_INDEX     0x1FC4
#define G200_SEQ_DATA      0x1FC5
#define G200_CRTC_INDEX    0x1FD4
#define G200_CRTC_DATA     0x1FD5
#define G200_CRTCEXT_INDEX 0x1FDE
#define G200_CRTCEXT_DATA  0x1FDF
#define G200_PALWTADD      0x3C00
#define G200_PALDATA       0x3C01
#define G200_PIXRDMSK      0x3C02
#define G200_X_DATAREG     0x3C0A

//
// Memory and drawing registers, 32 bits wide.
//
#define G200_MACCESS      0x1C04
#define G200_MCTLWTST     0x1C08
#define G200_PLNWT        0x1C1C
#define G200_YDSTORG      0x1C94
#define G200_DRAWING_1E4C 0x1E4C

//
// Configuration registers of the video function.
//
#define G200_CONFIG_0C 0x0C  ///< cache line size, latency timer, header type, BIST
#define G200_OPTION    0x40

#define G200_LATENCY_TIMER_BIT6 0x00004000u

//
// Sequencer and CRTC indices (the standard VGA ones).
//
#define SEQ_CLOCKING_MODE       0x01
#define CRTC_HORIZONTAL_TOTAL   0x00
#define CRTC_HORIZONTAL_DISPLAY 0x01
#define CRTC_HBLANK_START       0x02
#define CRTC_HBLANK_END         0x03
#define CRTC_HRETRACE_START     0x04
#define CRTC_HRETRACE_END       0x05
#define CRTC_VERTICAL_TOTAL     0x06
#define CRTC_OVERFLOW           0x07
#define CRTC_PRESET_ROW_SCAN    0x08
#define CRTC_MAXIMUM_SCAN_LINE  0x09
#define CRTC_START_ADDRESS_HIGH 0x0C
#define CRTC_START_ADDRESS_LOW  0x0D
#define CRTC_VRETRACE_START     0x10
#define CRTC_VRETRACE_END       0x11
#define CRTC_VERTICAL_DISPLAY   0x12
#define CRTC_OFFSET             0x13
#define CRTC_VBLANK_START       0x15
#define CRTC_VBLANK_END         0x16
#define CRTC_MODE_CONTROL       0x17
#define CRTC_LINE_COMPARE       0x18

//
// CRTC extension indices.
//
#define CRTCEXT_ADDRESS_GENERATOR  0x00
#define CRTCEXT_HORIZONTAL_COUNTER 0x01
#define CRTCEXT_VERTICAL_COUNTER   0x02
#define CRTCEXT_MISCELLANEOUS      0x03
#define CRTCEXT_05                 0x05
#define CRTCEXT_31                 0x31
#define CRTCEXT_34                 0x34

//
// DAC indexed registers. 0x30, 0x4F and 0xB6 to 0xB8 belong to the BMC's G200 variant
// and are known here only by their index.
//
#define DAC_XVREFCTRL    0x18
#define DAC_XMULCTRL     0x19
#define DAC_XPIXCLKCTRL  0x1A
#define DAC_XGENCTRL     0x1D
#define DAC_XMISCCTRL    0x1E
#define DAC_30           0x30
#define DAC_XZOOMCTRL    0x38
#define DAC_4F           0x4F
#define DAC_PIXEL_PLL_B6 0xB6
#define DAC_PIXEL_PLL_B7 0xB7
#define DAC_PIXEL_PLL_B8 0xB8

//
// The transport: byte and dword stores into the control aperture.
//
STATIC
VOID
G200Write8 (
  IN UINTN ControlBase,
  IN UINTN Offset,
  IN UINT8 Value)
{
  MmioWrite8 (ControlBase + Offset, Value);
}

STATIC
VOID
G200Write32 (
  IN UINTN  ControlBase,
  IN UINTN  Offset,
  IN UINT32 Value)
{
  MmioWrite32 (ControlBase + Offset, Value);
}

//
// One accessor per access path; every indexed write is the index, then the data.
//
STATIC
VOID
G200Seq (
  IN UINTN ControlBase,
  IN UINT8 Index,
  IN UINT8 Value)
{
  G200Write8 (ControlBase, G200_SEQ_INDEX, Index);
  G200Write8 (ControlBase, G200_SEQ_DATA, Value);
}

STATIC
VOID
G200Crtc (
  IN UINTN ControlBase,
  IN UINT8 Index,
  IN UINT8 Value)
{
  G200Write8 (ControlBase, G200_CRTC_INDEX, Index);
  G200Write8 (ControlBase, G200_CRTC_DATA, Value);
}

STATIC
VOID
G200CrtcExt (
  IN UINTN ControlBase,
  IN UINT8 Index,
  IN UINT8 Value)
{
  G200Write8 (ControlBase, G200_CRTCEXT_INDEX, Index);
  G200Write8 (ControlBase, G200_CRTCEXT_DATA, Value);
}

STATIC
VOID
G200Dac (
  IN UINTN ControlBase,
  IN UINT8 Index,
  IN UINT8 Value)
{
  G200Write8 (ControlBase, G200_PALWTADD, Index);
  G200Write8 (ControlBase, G200_X_DATAREG, Value);
}

STATIC
VOID
G200Misc (
  IN UINTN ControlBase,
  IN UINT8 Value)
{
  G200Write8 (ControlBase, G200_MISC_WRITE, Value);
}

STATIC
VOID
G200PixelReadMask (
  IN UINTN ControlBase,
  IN UINT8 Value)
{
  G200Write8 (ControlBase, G200_PIXRDMSK, Value);
}

STATIC
VOID
G200Register32 (
  IN UINTN  ControlBase,
  IN UINTN  Offset,
  IN UINT32 Value)
{
  G200Write32 (ControlBase, Offset, Value);
}

STATIC
VOID
G200Option (
  IN UINT32 Value)
{
  VornEarlyVideoConfigWrite32 (0, G200_OPTION, Value);
}

/**
  Sets bit 6 of the latency timer, keeping every other bit of its dword.
**/
STATIC
VOID
G200RaiseLatencyTimer (
  VOID)
{
  UINT32 Value;

  Value = VornEarlyVideoConfigRead32 (0, G200_CONFIG_0C);
  VornEarlyVideoConfigWrite32 (0, G200_CONFIG_0C, Value | G200_LATENCY_TIMER_BIT6);
}

/**
  Loads the identity ramp: entry i is (i, i, i), so 32-bit pixels pass unchanged.
**/
STATIC
VOID
G200LoadIdentityPalette (
  IN UINTN ControlBase)
{
  UINTN Entry;

  G200Write8 (ControlBase, G200_PALWTADD, 0);
  for (Entry = 0; Entry < 256; Entry++) {
    G200Write8 (ControlBase, G200_PALDATA, (UINT8)Entry);  // red
    G200Write8 (ControlBase, G200_PALDATA, (UINT8)Entry);  // green
    G200Write8 (ControlBase, G200_PALDATA, (UINT8)Entry);  // blue
  }
}

VOID
G200ProgramMode (
  IN CONST EARLY_VIDEO_DEVICE_INFO *Device)
{
  UINTN Base;

  Base = (UINTN)Device->MmioBase;

  G200Seq (Base, SEQ_CLOCKING_MODE, 0x20);  // screen off while everything changes

  //
  // Memory interface.
  //
  G200Option (0x00000120);
  G200Dac (Base, DAC_XPIXCLKCTRL, 0x08);
  G200Dac (Base, DAC_XMISCCTRL, 0x17);
  G200RaiseLatencyTimer ();
  G200Register32 (Base, G200_PLNWT, 0x00000000);
  G200Register32 (Base, G200_PLNWT, 0xFFFFFFFF);     // all planes writable
  G200Register32 (Base, G200_MCTLWTST, 0x04244CA1);  // memory timing
  G200Option (0x00001120);
  G200Register32 (Base, G200_MACCESS, 0x00008000);
  G200Option (0x00049120);

  //
  // CRTC timings of 1024 x 768 at 60 Hz, with the sync outputs off meanwhile.
  //
  G200CrtcExt (Base, CRTCEXT_HORIZONTAL_COUNTER, 0xB8);  // sync outputs off while the timings change
  G200Dac (Base, DAC_30, 0x04);
  G200CrtcExt (Base, CRTCEXT_MISCELLANEOUS, 0x80);  // MGA (non-VGA) mode
  G200Misc (Base, 0x01);                            // colour I/O addressing
  G200Crtc (Base, CRTC_VRETRACE_END, 0x00);         // lift the write protection of CRTC 0x00-0x07
  G200Crtc (Base, CRTC_HORIZONTAL_TOTAL, 0xA3);     // 1344 pixels
  G200Crtc (Base, CRTC_HORIZONTAL_DISPLAY, 0x7F);   // 1024 pixels
  G200Crtc (Base, CRTC_HBLANK_START, 0x7F);
  G200Crtc (Base, CRTC_HBLANK_END, 0x07);
  G200Crtc (Base, CRTC_HRETRACE_START, 0x82);  // sync from pixel 1048
  G200Crtc (Base, CRTC_HRETRACE_END, 0x93);    // for 136 pixels; bit 7 extends the blanking end
  G200Crtc (Base, CRTC_VERTICAL_TOTAL, 0x24);  // 806 lines with the overflow bits
  G200Crtc (Base, CRTC_OVERFLOW, 0xE5);
  G200Crtc (Base, CRTC_PRESET_ROW_SCAN, 0x00);
  G200Crtc (Base, CRTC_MAXIMUM_SCAN_LINE, 0x20);  // one scan line per row; blanking start bit 9
  G200Crtc (Base, CRTC_VRETRACE_START, 0x02);     // sync from line 771
  G200Crtc (Base, CRTC_VRETRACE_END, 0x08);       // for 6 lines; write protection stays off
  G200Crtc (Base, CRTC_VERTICAL_DISPLAY, 0xFF);   // 768 lines
  G200Crtc (Base, CRTC_VBLANK_START, 0xFF);
  G200Crtc (Base, CRTC_VBLANK_END, 0x25);
  G200Crtc (Base, CRTC_MODE_CONTROL, 0xC3);
  G200Crtc (Base, CRTC_LINE_COMPARE, 0x00);
  G200CrtcExt (Base, CRTCEXT_34, 0x05);
  G200CrtcExt (Base, CRTCEXT_HORIZONTAL_COUNTER, 0x88);  // sync outputs on again
  G200CrtcExt (Base, CRTCEXT_VERTICAL_COUNTER, 0x00);    // no vertical counter bits 10 and 11
  G200CrtcExt (Base, CRTCEXT_MISCELLANEOUS, 0x83);       // MGA mode, 32-bit pixels
  G200CrtcExt (Base, CRTCEXT_05, 0x00);

  //
  // Pixel path: 32-bit direct colour through an identity palette.
  //
  G200PixelReadMask (Base, 0xFF);
  G200Dac (Base, DAC_XMISCCTRL, 0x1F);
  G200Dac (Base, DAC_XGENCTRL, 0x20);
  G200Misc (Base, 0xC1);               // both syncs negative
  G200Dac (Base, DAC_XMULCTRL, 0x07);  // 32-bit pixels
  G200LoadIdentityPalette (Base);

  //
  // Pixel clock: stop it, program the pixel PLL for 65 MHz, select it, start it again.
  //
  G200Dac (Base, DAC_XPIXCLKCTRL, 0x0C);  // pixel clock off while the PLL changes
  G200Misc (Base, 0xCD);                  // clock select 3
  G200Dac (Base, DAC_4F, 0x00);
  G200Dac (Base, DAC_XPIXCLKCTRL, 0x8C);
  G200Dac (Base, DAC_XVREFCTRL, 0x00);
  G200Dac (Base, DAC_PIXEL_PLL_B6, 0x5B);
  G200Dac (Base, DAC_PIXEL_PLL_B7, 0x05);
  G200Dac (Base, DAC_PIXEL_PLL_B8, 0x0F);
  G200Misc (Base, 0xC5);  // clock select 1, then back to 3
  G200Misc (Base, 0xCD);
  G200Dac (Base, DAC_XVREFCTRL, 0x04);
  G200Dac (Base, DAC_XPIXCLKCTRL, 0x8D);  // the pixel PLL drives the pixel clock
  G200Dac (Base, DAC_4F, 0x40);
  G200Dac (Base, DAC_XPIXCLKCTRL, 0x89);  // pixel clock on again

  //
  // Drawing origin and scan-out layout: 4096-byte lines from offset 0.
  //
  G200Register32 (Base, G200_YDSTORG, 0x00000000);  // drawing origin 0
  G200Register32 (Base, G200_DRAWING_1E4C, 0x00000001);
  G200Register32 (Base, G200_PLNWT, 0xFFFFFFFF);
  G200Crtc (Base, CRTC_OFFSET, 0x00);                   // line offset 256 x 16 bytes with the extension
  G200CrtcExt (Base, CRTCEXT_ADDRESS_GENERATOR, 0x10);  // line offset bits 9-8 = 01, start address bits 19-16 = 0
  G200CrtcExt (Base, CRTCEXT_31, 0x10);
  G200Dac (Base, DAC_XZOOMCTRL, 0x00);            // no zoom
  G200Crtc (Base, CRTC_START_ADDRESS_LOW, 0x00);  // scan out from offset 0
  G200Crtc (Base, CRTC_START_ADDRESS_HIGH, 0x00);

  G200Seq (Base, SEQ_CLOCKING_MODE, 0x00);  // screen on
}
