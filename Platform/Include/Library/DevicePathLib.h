/** @file
  DevicePathLib: walking, measuring and copying device paths.
**/
#pragma once
#include <Uefi.h>

UINT8 EFIAPI                     DevicePathType (IN CONST VOID *Node);
UINT8 EFIAPI                     DevicePathSubType (IN CONST VOID *Node);
UINTN EFIAPI                     DevicePathNodeLength (IN CONST VOID *Node);
EFI_DEVICE_PATH_PROTOCOL *EFIAPI NextDevicePathNode (IN CONST VOID *Node);
BOOLEAN EFIAPI                   IsDevicePathEndType (IN CONST VOID *Node);
BOOLEAN EFIAPI                   IsDevicePathEnd (IN CONST VOID *Node);
BOOLEAN EFIAPI                   IsDevicePathEndInstance (IN CONST VOID *Node);
UINT16 EFIAPI                    SetDevicePathNodeLength (IN OUT VOID *Node, IN UINTN Length);
VOID EFIAPI                      SetDevicePathEndNode (OUT VOID *Node);
BOOLEAN EFIAPI                   IsDevicePathValid (IN CONST EFI_DEVICE_PATH_PROTOCOL *DevicePath, IN UINTN MaxSize);
UINTN EFIAPI                     GetDevicePathSize (IN CONST EFI_DEVICE_PATH_PROTOCOL *DevicePath);
EFI_DEVICE_PATH_PROTOCOL *EFIAPI DuplicateDevicePath (IN CONST EFI_DEVICE_PATH_PROTOCOL *DevicePath);
/// FirstDevicePath followed by SecondDevicePath, in one new pool buffer.
EFI_DEVICE_PATH_PROTOCOL *EFIAPI AppendDevicePath (IN CONST EFI_DEVICE_PATH_PROTOCOL *FirstDevicePath OPTIONAL, IN CONST EFI_DEVICE_PATH_PROTOCOL *SecondDevicePath OPTIONAL);
EFI_DEVICE_PATH_PROTOCOL *EFIAPI AppendDevicePathNode (IN CONST EFI_DEVICE_PATH_PROTOCOL *DevicePath OPTIONAL, IN CONST EFI_DEVICE_PATH_PROTOCOL *DevicePathNode OPTIONAL);
/// Copies the instance at *DevicePath and moves *DevicePath to the next one (NULL after the last).
EFI_DEVICE_PATH_PROTOCOL *EFIAPI GetNextDevicePathInstance (IN OUT EFI_DEVICE_PATH_PROTOCOL **DevicePath, OUT UINTN *Size);
