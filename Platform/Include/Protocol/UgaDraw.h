/** @file
  UGA Draw protocol: the older drawing interface of a display controller, a single
  current mode and a block transfer.
**/
#pragma once
#include <Uefi/UefiBaseType.h>

// clang-format off
#define EFI_UGA_DRAW_PROTOCOL_GUID \
  { 0x982C298B, 0xF4FA, 0x41CB, { 0xB8, 0x38, 0x77, 0xAA, 0x68, 0x8F, 0xB8, 0x39 } }
// clang-format on

typedef struct _EFI_UGA_DRAW_PROTOCOL EFI_UGA_DRAW_PROTOCOL;

typedef EFI_STATUS (EFIAPI *EFI_UGA_DRAW_PROTOCOL_GET_MODE) (
  IN EFI_UGA_DRAW_PROTOCOL *This,
  OUT UINT32               *HorizontalResolution,
  OUT UINT32               *VerticalResolution,
  OUT UINT32               *ColorDepth,
  OUT UINT32               *RefreshRate);

typedef EFI_STATUS (EFIAPI *EFI_UGA_DRAW_PROTOCOL_SET_MODE) (
  IN EFI_UGA_DRAW_PROTOCOL *This,
  IN UINT32                 HorizontalResolution,
  IN UINT32                 VerticalResolution,
  IN UINT32                 ColorDepth,
  IN UINT32                 RefreshRate);

// The byte order in memory is blue first, so on a little-endian machine full red reads as
// 0x00FF0000 through the union's Raw.
typedef struct {
  UINT8 Blue;
  UINT8 Green;
  UINT8 Red;
  UINT8 Reserved;
} EFI_UGA_PIXEL;
static_assert (sizeof (EFI_UGA_PIXEL) == 4, "UGA pixel layout");

typedef union {
  EFI_UGA_PIXEL Pixel;
  UINT32        Raw;
} EFI_UGA_PIXEL_UNION;

typedef enum {
  // Uses only the first pixel of BltBuffer as the fill color.
  EfiUgaVideoFill,
  EfiUgaVideoToBltBuffer,
  EfiUgaBltBufferToVideo,
  EfiUgaVideoToVideo,
  // The number of operations (4), usable as a bound but not as an operation.
  EfiUgaBltMax
} EFI_UGA_BLT_OPERATION;

// Delta is the length of a BltBuffer row in bytes. Zero means that the rows are exactly Width
// pixels long; to copy part of a 640-pixel-wide buffer, pass 640 * 4 = 2560, or the rows come out
// skewed. Coordinates and sizes are in pixels.
typedef EFI_STATUS (EFIAPI *EFI_UGA_DRAW_PROTOCOL_BLT) (
  IN EFI_UGA_DRAW_PROTOCOL *This,
  IN OUT EFI_UGA_PIXEL     *BltBuffer OPTIONAL,
  IN EFI_UGA_BLT_OPERATION  BltOperation,
  IN UINTN                  SourceX,
  IN UINTN                  SourceY,
  IN UINTN                  DestinationX,
  IN UINTN                  DestinationY,
  IN UINTN                  Width,
  IN UINTN                  Height,
  IN UINTN                  Delta OPTIONAL);

struct _EFI_UGA_DRAW_PROTOCOL {
  EFI_UGA_DRAW_PROTOCOL_GET_MODE GetMode;
  EFI_UGA_DRAW_PROTOCOL_SET_MODE SetMode;
  EFI_UGA_DRAW_PROTOCOL_BLT      Blt;
};
// Three 8-byte pointers; their order is not checked.
static_assert (sizeof (EFI_UGA_DRAW_PROTOCOL) == 24, "UGA Draw layout");

extern EFI_GUID gEfiUgaDrawProtocolGuid;
