/** @file
  Graphics Output Protocol: the mode list of a display controller and its block
  transfer, with the UEFI layouts.
**/
#pragma once
#include <Uefi/UefiBaseType.h>

// clang-format off
#define EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID \
  { 0x9042A9DE, 0x23DC, 0x4A38, { 0x96, 0xFB, 0x7A, 0xDE, 0xD0, 0x80, 0x51, 0x6A } }
// clang-format on

typedef struct _EFI_GRAPHICS_OUTPUT_PROTOCOL EFI_GRAPHICS_OUTPUT_PROTOCOL;

// Meaningful only when PixelFormat is PixelBitMask; each set bit marks a bit of the pixel that
// belongs to that colour.
typedef struct {
  UINT32 RedMask;
  UINT32 GreenMask;
  UINT32 BlueMask;
  UINT32 ReservedMask;
} EFI_PIXEL_BITMASK;
static_assert (sizeof (EFI_PIXEL_BITMASK) == 16, "EFI_PIXEL_BITMASK layout");

typedef enum {
  PixelRedGreenBlueReserved8BitPerColor,
  // Names give byte order from the lowest address, so blue is byte 0 and a little-endian 32-bit
  // read has red in bits 16-23.
  PixelBlueGreenRedReserved8BitPerColor,
  PixelBitMask,
  // No linear frame buffer is available in this format, so drawing has to go through Blt.
  PixelBltOnly,
  PixelFormatMax
} EFI_GRAPHICS_PIXEL_FORMAT;
static_assert (sizeof (EFI_GRAPHICS_PIXEL_FORMAT) == 4, "enums are 32 bits in UEFI");

typedef struct {
  UINT32                    Version;
  UINT32                    HorizontalResolution;
  UINT32                    VerticalResolution;
  EFI_GRAPHICS_PIXEL_FORMAT PixelFormat;
  EFI_PIXEL_BITMASK         PixelInformation;
  // Can be larger than HorizontalResolution because of row padding, so use it for row offsets.
  // With 1366 visible and 1376 per line, row 1 of a 32-bit format starts at byte 5504.
  UINT32                    PixelsPerScanLine;
} EFI_GRAPHICS_OUTPUT_MODE_INFORMATION;
// Four 4-byte fields, 16 bytes of masks and a last 4-byte field make 36.
static_assert (sizeof (EFI_GRAPHICS_OUTPUT_MODE_INFORMATION) == 36, "mode information layout");
static_assert (OFFSET_OF (EFI_GRAPHICS_OUTPUT_MODE_INFORMATION, PixelFormat) == 12, "mode information layout");
static_assert (OFFSET_OF (EFI_GRAPHICS_OUTPUT_MODE_INFORMATION, PixelsPerScanLine) == 32, "mode information layout");

// Describes a mode without switching to it. Info is returned in a pool buffer that the caller
// frees.
typedef EFI_STATUS (EFIAPI *EFI_GRAPHICS_OUTPUT_PROTOCOL_QUERY_MODE) (
  IN EFI_GRAPHICS_OUTPUT_PROTOCOL           *This,
  IN UINT32                                  ModeNumber,
  OUT UINTN                                 *SizeOfInfo,
  OUT EFI_GRAPHICS_OUTPUT_MODE_INFORMATION **Info);

// Valid numbers run from 0 to MaxMode - 1. A successful switch also clears the visible screen, so
// callers must redraw.
typedef EFI_STATUS (EFIAPI *EFI_GRAPHICS_OUTPUT_PROTOCOL_SET_MODE) (
  IN EFI_GRAPHICS_OUTPUT_PROTOCOL *This,
  IN UINT32                        ModeNumber);

// Blt buffers use this order whatever PixelFormat the mode has; Blt does the conversion.
typedef struct {
  UINT8 Blue;
  UINT8 Green;
  UINT8 Red;
  UINT8 Reserved;
} EFI_GRAPHICS_OUTPUT_BLT_PIXEL;
static_assert (sizeof (EFI_GRAPHICS_OUTPUT_BLT_PIXEL) == 4, "BLT pixel layout");

// Lets a pixel be handled as one number: on a little-endian CPU, full red alone is Raw 0x00FF0000.
typedef union {
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL Pixel;
  UINT32                        Raw;
} EFI_GRAPHICS_OUTPUT_BLT_PIXEL_UNION;

typedef enum {
  // Reads just the first pixel of BltBuffer and repeats it over the rectangle.
  EfiBltVideoFill,
  EfiBltVideoToBltBuffer,
  EfiBltBufferToVideo,
  // Copies within the screen, so BltBuffer is not used.
  EfiBltVideoToVideo,
  EfiGraphicsOutputBltOperationMax
} EFI_GRAPHICS_OUTPUT_BLT_OPERATION;

// Coordinates, Width and Height are in pixels, but Delta is the bytes per row of BltBuffer. Zero
// means rows are exactly Width pixels long; to copy a 100-pixel-wide part of a 640-pixel-wide
// buffer, pass 640 * 4 = 2560.
typedef EFI_STATUS (EFIAPI *EFI_GRAPHICS_OUTPUT_PROTOCOL_BLT) (
  IN EFI_GRAPHICS_OUTPUT_PROTOCOL      *This,
  IN OUT EFI_GRAPHICS_OUTPUT_BLT_PIXEL *BltBuffer OPTIONAL,
  IN EFI_GRAPHICS_OUTPUT_BLT_OPERATION  BltOperation,
  IN UINTN                              SourceX,
  IN UINTN                              SourceY,
  IN UINTN                              DestinationX,
  IN UINTN                              DestinationY,
  IN UINTN                              Width,
  IN UINTN                              Height,
  IN UINTN                              Delta OPTIONAL);

typedef struct {
  UINT32                                MaxMode;
  UINT32                                Mode;
  // Describes the current mode only; other modes are read through QueryMode.
  EFI_GRAPHICS_OUTPUT_MODE_INFORMATION *Info;
  UINTN                                 SizeOfInfo;
  EFI_PHYSICAL_ADDRESS                  FrameBufferBase;
  UINTN                                 FrameBufferSize;
} EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE;
static_assert (sizeof (EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE) == 40, "GOP mode layout");
static_assert (OFFSET_OF (EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE, Info) == 8, "GOP mode layout");
// Two UINT32 fields, a pointer and a UINTN put the frame buffer address at 4 + 4 + 8 + 8 = 24.
static_assert (OFFSET_OF (EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE, FrameBufferBase) == 24, "GOP mode layout");

struct _EFI_GRAPHICS_OUTPUT_PROTOCOL {
  EFI_GRAPHICS_OUTPUT_PROTOCOL_QUERY_MODE QueryMode;
  EFI_GRAPHICS_OUTPUT_PROTOCOL_SET_MODE   SetMode;
  EFI_GRAPHICS_OUTPUT_PROTOCOL_BLT        Blt;
  // Owned by the producer and changed by SetMode, so resolution or frame buffer values copied
  // earlier must be read again after a switch.
  EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE      *Mode;
};
static_assert (sizeof (EFI_GRAPHICS_OUTPUT_PROTOCOL) == 32, "GOP layout");
static_assert (OFFSET_OF (EFI_GRAPHICS_OUTPUT_PROTOCOL, Mode) == 24, "GOP layout");

extern EFI_GUID gEfiGraphicsOutputProtocolGuid;
