/** @file
  Driver binding protocol: how a driver-model driver is offered controllers.
**/
#pragma once
#include <Uefi/UefiTables.h>

// clang-format off
#define EFI_DRIVER_BINDING_PROTOCOL_GUID \
  { 0x18A031AB, 0xB443, 0x4D1A, { 0xA5, 0xC0, 0x0C, 0x09, 0x26, 0x1E, 0x9F, 0x71 } }
// clang-format on

typedef struct _EFI_DRIVER_BINDING_PROTOCOL EFI_DRIVER_BINDING_PROTOCOL;

// May be called many times for the same controller, so it has to leave the device and its open
// protocols as it found them.
typedef EFI_STATUS (EFIAPI *EFI_DRIVER_BINDING_SUPPORTED) (
  IN EFI_DRIVER_BINDING_PROTOCOL *This,
  IN EFI_HANDLE                   ControllerHandle,
  IN EFI_DEVICE_PATH_PROTOCOL    *RemainingDevicePath OPTIONAL);

// Called after Supported has accepted the same handle and path; on failure it must release
// whatever it acquired.
typedef EFI_STATUS (EFIAPI *EFI_DRIVER_BINDING_START) (
  IN EFI_DRIVER_BINDING_PROTOCOL *This,
  IN EFI_HANDLE                   ControllerHandle,
  IN EFI_DEVICE_PATH_PROTOCOL    *RemainingDevicePath OPTIONAL);

// With NumberOfChildren above zero, only the listed children are stopped. Zero asks the driver to
// let go of the controller itself, which comes after its children are gone.
typedef EFI_STATUS (EFIAPI *EFI_DRIVER_BINDING_STOP) (
  IN EFI_DRIVER_BINDING_PROTOCOL *This,
  IN EFI_HANDLE                   ControllerHandle,
  IN UINTN                        NumberOfChildren,
  IN EFI_HANDLE                  *ChildHandleBuffer OPTIONAL);

struct _EFI_DRIVER_BINDING_PROTOCOL {
  EFI_DRIVER_BINDING_SUPPORTED Supported;
  EFI_DRIVER_BINDING_START     Start;
  EFI_DRIVER_BINDING_STOP      Stop;
  // Among drivers that could manage a controller, higher versions are tried first, unless an
  // override protocol decides otherwise.
  UINT32                       Version;
  EFI_HANDLE                   ImageHandle;
  // May differ from ImageHandle when one image installs several driver bindings.
  EFI_HANDLE                   DriverBindingHandle;
};

extern EFI_GUID gEfiDriverBindingProtocolGuid;
