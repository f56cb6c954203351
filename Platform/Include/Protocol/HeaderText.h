/** @file
  The header-text protocol of the platform: one line of text for the splash header's
  serial echo. The driver calls slot 2 only; no slot takes a This pointer.
**/
#pragma once
#include <Uefi.h>

// clang-format off
#define HEADER_TEXT_PROTOCOL_GUID \
  { 0x0187D2B4, 0x8892, 0x4322, { 0x8E, 0x68, 0x27, 0xD6, 0xDD, 0x2D, 0x6C, 0xB2 } }
// clang-format on

/// Buffer size the driver hands over: 99 characters and the terminator.
#define HEADER_TEXT_BUFFER_SIZE 100

/**
  Fills Buffer (Size bytes) with a NUL-terminated line of at most Size - 1 characters.
  On an error the buffer's contents are not to be used.
**/
typedef EFI_STATUS (EFIAPI *HEADER_TEXT_GET_HEADER_TEXT) (
  OUT CHAR8 *Buffer,
  IN UINT8   Size);

typedef struct {
  VOID                       *Slot0;          ///< not used by the driver
  VOID                       *Slot1;          ///< not used by the driver
  HEADER_TEXT_GET_HEADER_TEXT GetHeaderText;  ///< slot 2
} HEADER_TEXT_PROTOCOL;

static_assert (OFFSET_OF (HEADER_TEXT_PROTOCOL, GetHeaderText) == 2 * sizeof (VOID *), "slot 2");

extern EFI_GUID gHeaderTextProtocolGuid;
