/** @file
  Discovery, opening and closing of the PCI path to the BMC video function, and
  configuration access to it. All the library knows about the path lives in the caller's
  EARLY_VIDEO_DEVICE_INFO; its one state of its own is whether the missing serial-save
  HOB has been reported yet, which its constructor clears.
**/
#pragma once
#include <Uefi.h>
#include <EarlyVideoOps.h>

/// Where the path sits: root port, BMC bridge and video function.
#define VORN_ROOT_PORT_DEVICE        6
#define VORN_DECODE_CONTROL_BUS      255
#define VORN_DECODE_CONTROL_DEVICE   12
#define VORN_DECODE_CONTROL_FUNCTION 6
#define VORN_DECODE_CONTROL_REGISTER 0x4C

extern EFI_GUID gVornSerialSaveExVariableGuid;

EFI_STATUS EFIAPI VornEarlyVideoPlatformLibConstructor (IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
VOID EFIAPI       VornGetFrameBufferMmioBaseAndBus (IN OUT EARLY_VIDEO_DEVICE_INFO *Info);
EFI_STATUS EFIAPI VornEarlyVideoEnableDecode (IN OUT EARLY_VIDEO_DEVICE_INFO *Info);
VOID EFIAPI       VornEarlyVideoDisableDecode (IN OUT EARLY_VIDEO_DEVICE_INFO *Info);
UINT32 EFIAPI     VornEarlyVideoConfigRead32 (IN UINT8 Function, IN UINTN Register);
VOID EFIAPI       VornEarlyVideoConfigWrite32 (IN UINT8 Function, IN UINTN Register, IN UINT32 Value);

/**
  A configuration write to the video function on the path that Info already holds,
  without discovering it again: for a back end that keeps the path open across a
  program of writes.
**/
VOID EFIAPI VornEarlyVideoPathConfigWrite32 (
  IN CONST EARLY_VIDEO_DEVICE_INFO *Info,
  IN UINT8                          Function,
  IN UINTN                          Register,
  IN UINT32                         Value);
