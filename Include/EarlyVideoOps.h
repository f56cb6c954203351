/** @file
  The drawing target: five operations over one fixed 1024 x 768 x 32 screen, and the
  back-end context that describes where the BMC video function sits.
**/
#pragma once
#include <Uefi.h>

/// The one geometry of every drawing target: there is no mode query.
#define SPLASH_SCREEN_WIDTH  1024
#define SPLASH_SCREEN_HEIGHT 768

typedef struct {
  UINT32 ControlBus;    ///< bus of the decode-control register; always 255
  UINT32 SavedControl;  ///< its value before the path was opened
  UINT32 Segment;       ///< PCI segment of the video path (low 16 bits)
  UINT32 BusBase;       ///< root port bus (low 8 bits); bridge +1, video function +2
  UINT32 Reserved1[2];
  UINT32 MmioBase;  ///< 16 MiB window routed to the video function; pixel (0,0)
  UINT32 Reserved2[9];
} EARLY_VIDEO_DEVICE_INFO;

static_assert (sizeof (EARLY_VIDEO_DEVICE_INFO) == 16 * sizeof (UINT32), "sixteen words");
static_assert (OFFSET_OF (EARLY_VIDEO_DEVICE_INFO, ControlBus) == 0, "ControlBus");
static_assert (OFFSET_OF (EARLY_VIDEO_DEVICE_INFO, SavedControl) == 4, "SavedControl");
static_assert (OFFSET_OF (EARLY_VIDEO_DEVICE_INFO, Segment) == 8, "Segment");
static_assert (OFFSET_OF (EARLY_VIDEO_DEVICE_INFO, BusBase) == 12, "BusBase");
static_assert (OFFSET_OF (EARLY_VIDEO_DEVICE_INFO, MmioBase) == 24, "MmioBase");

typedef struct _EarlyVideoOps EarlyVideoOps;

typedef EFI_STATUS (EFIAPI *EARLY_VIDEO_OPEN) (IN EarlyVideoOps *This, IN OUT EARLY_VIDEO_DEVICE_INFO *SaveArea);
typedef VOID (EFIAPI *EARLY_VIDEO_CLOSE) (IN EarlyVideoOps *This, IN EARLY_VIDEO_DEVICE_INFO *SaveArea);
typedef EFI_STATUS (EFIAPI *EARLY_VIDEO_SET_MODE) (IN EarlyVideoOps *This);
typedef VOID (EFIAPI *EARLY_VIDEO_FILL_RECT) (IN EarlyVideoOps *This, IN UINTN X, IN UINTN Y, IN UINTN Width, IN UINTN Height, IN UINT32 Color);
typedef VOID (EFIAPI *EARLY_VIDEO_WRITE_ROW) (IN EarlyVideoOps *This, IN UINTN X, IN UINTN Y, IN UINTN Count, IN CONST UINT32 *Pixels);

struct _EarlyVideoOps {
  EARLY_VIDEO_OPEN        Open;
  EARLY_VIDEO_CLOSE       Close;
  EARLY_VIDEO_SET_MODE    SetMode;
  EARLY_VIDEO_FILL_RECT   FillRect;
  EARLY_VIDEO_WRITE_ROW   WriteRow;
  EARLY_VIDEO_DEVICE_INFO Device;
};

static_assert (OFFSET_OF (EarlyVideoOps, Device) == 5 * sizeof (VOID *), "five slots, then the context");

/// The two hardware back ends (Library/EarlyVideoBackEnd).
extern EarlyVideoOps mLinearFrameBufferOps;
extern EarlyVideoOps mBankedWindowOps;
