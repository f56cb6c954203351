/** @file
  Simple File System protocol and the file protocol it opens: enough to read a file
  from the volume an image was loaded from.
**/
#pragma once
#include <Uefi/UefiBaseType.h>

// clang-format off
#define EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID \
  { 0x964E5B22, 0x6459, 0x11D2, { 0x8E, 0x39, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B } }
// clang-format on

#define EFI_FILE_MODE_READ   0x0000000000000001ULL
// Writing is not requested alone: the accepted modes are read, read with write, and all three bits
// together.
#define EFI_FILE_MODE_WRITE  0x0000000000000002ULL
// Bit 63, so a mode kept in 32 bits would lose it.
#define EFI_FILE_MODE_CREATE 0x8000000000000000ULL

typedef struct _EFI_FILE_PROTOCOL EFI_FILE_PROTOCOL;

// FileName is relative to This, which may be a directory. Each handle opened must be closed;
// Attributes matter only when a file is created.
typedef EFI_STATUS (EFIAPI *EFI_FILE_OPEN) (IN EFI_FILE_PROTOCOL *This, OUT EFI_FILE_PROTOCOL **NewHandle, IN CHAR16 *FileName, IN UINT64 OpenMode, IN UINT64 Attributes);
typedef EFI_STATUS (EFIAPI *EFI_FILE_CLOSE) (IN EFI_FILE_PROTOCOL *This);
// Closes the handle even when the deletion fails, so it must not be closed again.
typedef EFI_STATUS (EFIAPI *EFI_FILE_DELETE) (IN EFI_FILE_PROTOCOL *This);
// BufferSize is in bytes and returns the amount read. At the end of a file the call succeeds with
// 0, so a read loop has to test the size as well as the status.
typedef EFI_STATUS (EFIAPI *EFI_FILE_READ) (IN EFI_FILE_PROTOCOL *This, IN OUT UINTN *BufferSize, OUT VOID *Buffer);
typedef EFI_STATUS (EFIAPI *EFI_FILE_WRITE) (IN EFI_FILE_PROTOCOL *This, IN OUT UINTN *BufferSize, IN VOID *Buffer);
typedef EFI_STATUS (EFIAPI *EFI_FILE_GET_POSITION) (IN EFI_FILE_PROTOCOL *This, OUT UINT64 *Position);
// A Position of all one bits seeks to the end of the file.
typedef EFI_STATUS (EFIAPI *EFI_FILE_SET_POSITION) (IN EFI_FILE_PROTOCOL *This, IN UINT64 Position);
// InformationType selects the record's format; a buffer that is too small gets the needed size
// back in BufferSize.
typedef EFI_STATUS (EFIAPI *EFI_FILE_GET_INFO) (IN EFI_FILE_PROTOCOL *This, IN EFI_GUID *InformationType, IN OUT UINTN *BufferSize, OUT VOID *Buffer);
typedef EFI_STATUS (EFIAPI *EFI_FILE_SET_INFO) (IN EFI_FILE_PROTOCOL *This, IN EFI_GUID *InformationType, IN UINTN BufferSize, IN VOID *Buffer);
typedef EFI_STATUS (EFIAPI *EFI_FILE_FLUSH) (IN EFI_FILE_PROTOCOL *This);

struct _EFI_FILE_PROTOCOL {
  UINT64                Revision;
  EFI_FILE_OPEN         Open;
  EFI_FILE_CLOSE        Close;
  EFI_FILE_DELETE       Delete;
  EFI_FILE_READ         Read;
  EFI_FILE_WRITE        Write;
  EFI_FILE_GET_POSITION GetPosition;
  EFI_FILE_SET_POSITION SetPosition;
  EFI_FILE_GET_INFO     GetInfo;
  EFI_FILE_SET_INFO     SetInfo;
  EFI_FILE_FLUSH        Flush;
  // Revision 2 adds the asynchronous calls after these; nothing here uses them.
};
// The 8-byte Revision and nine 8-byte pointers precede Flush: 8 + 72 = 80.
static_assert (OFFSET_OF (EFI_FILE_PROTOCOL, Flush) == 80, "file protocol layout");

typedef struct _EFI_SIMPLE_FILE_SYSTEM_PROTOCOL EFI_SIMPLE_FILE_SYSTEM_PROTOCOL;

// Root is an open handle like any other, and the caller closes it.
typedef EFI_STATUS (EFIAPI *EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_OPEN_VOLUME) (IN EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *This, OUT EFI_FILE_PROTOCOL **Root);

struct _EFI_SIMPLE_FILE_SYSTEM_PROTOCOL {
  UINT64                                      Revision;
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_OPEN_VOLUME OpenVolume;
};

extern EFI_GUID gEfiSimpleFileSystemProtocolGuid;
