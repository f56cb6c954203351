/** @file
  PI report-status-code handler protocol: lets a driver listen to status codes.
**/
#pragma once
#include <Pi/PiStatusCode.h>

// clang-format off
#define EFI_RSC_HANDLER_PROTOCOL_GUID \
  { 0x86212936, 0x0E76, 0x41C8, { 0xA0, 0x3A, 0x2A, 0xF2, 0xFC, 0x1C, 0x39, 0xE2 } }
// clang-format on

typedef EFI_STATUS (EFIAPI *EFI_RSC_HANDLER_CALLBACK) (
  IN EFI_STATUS_CODE_TYPE  CodeType,
  IN EFI_STATUS_CODE_VALUE Value,
  IN UINT32                Instance,
  IN EFI_GUID             *CallerId,
  IN EFI_STATUS_CODE_DATA *Data);

// The callback's address identifies the registration. Tpl is the task priority level at which it
// is to be called, which limits the services it may use.
typedef EFI_STATUS (EFIAPI *EFI_RSC_HANDLER_REGISTER) (IN EFI_RSC_HANDLER_CALLBACK Callback, IN EFI_TPL Tpl);
// Needs the same address as the registration; call it before the listener's code is unloaded.
typedef EFI_STATUS (EFIAPI *EFI_RSC_HANDLER_UNREGISTER) (IN EFI_RSC_HANDLER_CALLBACK Callback);

// Neither function takes a This pointer.
typedef struct {
  EFI_RSC_HANDLER_REGISTER   Register;
  EFI_RSC_HANDLER_UNREGISTER Unregister;
} EFI_RSC_HANDLER_PROTOCOL;

extern EFI_GUID gEfiRscHandlerProtocolGuid;
