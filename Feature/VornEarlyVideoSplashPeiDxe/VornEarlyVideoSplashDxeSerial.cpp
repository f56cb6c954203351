/** @file
  Serial console echo: progress, header and message lines written as text to the
  serial terminal that the ConOut variable names. The console is looked up afresh on
  every call, since terminals come and go while consoles connect.
**/
#include <PiDxe.h>
#include <Library/DebugLib.h>
#include <Library/DevicePathLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
#include <Guid/GlobalVariable.h>
#include <Protocol/DevicePath.h>
#include "VornEarlyVideoSplashDxe.h"

EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *mSerialTextOut;
CHAR16                           mSerialLine[SERIAL_LINE_SIZE];
CHAR16                           mWideLine[SPLASH_LINE_SIZE];
BOOLEAN                          mHeaderEchoed;

VOID *
ReadVariableAlloc (
  IN CONST CHAR16   *Name,
  IN CONST EFI_GUID *Guid,
  OUT UINTN         *Size)
{
  EFI_STATUS Status;
  UINTN      BufferSize;
  VOID      *Buffer;

  *Size      = 0;
  BufferSize = 0;
  Status     = gRT->GetVariable ((CHAR16 *)Name, (EFI_GUID *)Guid, NULL, &BufferSize, NULL);
  if (Status != EFI_BUFFER_TOO_SMALL) {
    return NULL;
  }

  Buffer = AllocateZeroPool (BufferSize);
  if (Buffer == NULL) {
    return NULL;
  }

  Status = gRT->GetVariable ((CHAR16 *)Name, (EFI_GUID *)Guid, NULL, &BufferSize, Buffer);
  if (EFI_ERROR (Status)) {
    FreePool (Buffer);
    return NULL;
  }

  *Size = BufferSize;
  return Buffer;
}

/**
  TRUE when a node after the first one of Instance is a UART node: the instance leads
  to a serial terminal. A UART as the very first node is not a path to a terminal.
**/
STATIC
BOOLEAN
IsSerialConsoleInstance (
  IN CONST EFI_DEVICE_PATH_PROTOCOL *Instance)
{
  CONST EFI_DEVICE_PATH_PROTOCOL *Node;

  for (Node = Instance; !IsDevicePathEnd (Node);) {
    Node = NextDevicePathNode (Node);
    if ((DevicePathType (Node) == MESSAGING_DEVICE_PATH) && (DevicePathSubType (Node) == MSG_UART_DP)) {
      return TRUE;
    }
  }

  return FALSE;
}

/**
  The first instance of ConOut that leads to a serial terminal, as a pool copy the
  caller frees, or NULL.
**/
STATIC
EFI_DEVICE_PATH_PROTOCOL *
FindSerialConsolePath (
  VOID)
{
  EFI_DEVICE_PATH_PROTOCOL *ConOut;
  EFI_DEVICE_PATH_PROTOCOL *Remaining;
  EFI_DEVICE_PATH_PROTOCOL *Instance;
  UINTN                     ConOutSize;
  UINTN                     InstanceSize;

  ConOut = (EFI_DEVICE_PATH_PROTOCOL *)ReadVariableAlloc (u"ConOut", &gEfiGlobalVariableGuid, &ConOutSize);
  if (ConOut == NULL) {
    return NULL;
  }

  // The variable is outside data: a truncated or unterminated path must not lead the
  // walk past the end of what GetVariable returned.
  if (!IsDevicePathValid (ConOut, ConOutSize)) {
    FreePool (ConOut);
    return NULL;
  }

  // No instance left, or no memory for a copy: either way there is no console.
  Remaining = ConOut;
  while ((Instance = GetNextDevicePathInstance (&Remaining, &InstanceSize)) != NULL) {
    if (IsSerialConsoleInstance (Instance)) {
      break;
    }

    FreePool (Instance);
  }

  FreePool (ConOut);
  return Instance;
}

VOID
SetSerialLine (
  IN CONST CHAR8 *Text,
  IN UINTN        MaxLength)
{
  UINTN Index;

  // The line end and terminator must still fit behind the longest line.
  ASSERT (MaxLength <= SERIAL_LINE_SIZE - 3);
  for (Index = 0; (Index < MaxLength) && (Text[Index] != '\0'); Index++) {
    mSerialLine[Index] = (CHAR16)(UINT8)Text[Index];
  }

  mSerialLine[Index++] = u'\r';
  mSerialLine[Index++] = u'\n';
  mSerialLine[Index]   = u'\0';
}

EFI_STATUS
SerialConsoleEcho (
  IN CONST CHAR16 *String)
{
  EFI_STATUS                Status;
  EFI_DEVICE_PATH_PROTOCOL *SerialPath;
  EFI_DEVICE_PATH_PROTOCOL *DevicePath;
  EFI_HANDLE                Handle;

  if (String == NULL) {
    return EFI_INVALID_PARAMETER;
  }

  SerialPath = FindSerialConsolePath ();
  if (SerialPath == NULL) {
    return EFI_UNSUPPORTED;
  }

  Status = gBS->LocateProtocol (&gEfiSimpleTextOutProtocolGuid, NULL, (VOID **)&mSerialTextOut);
  if (EFI_ERROR (Status)) {
    FreePool (SerialPath);
    return Status;
  }

  // The terminal is the text output nearest to the end of the serial path.
  DevicePath = SerialPath;
  Status     = gBS->LocateDevicePath (&gEfiSimpleTextOutProtocolGuid, &DevicePath, &Handle);
  if (EFI_ERROR (Status)) {
    FreePool (SerialPath);
    return Status;
  }

  // Without the terminal's own protocol, mSerialTextOut would still be whatever text
  // output LocateProtocol found first, quite possibly a screen: write nothing then.
  Status = gBS->HandleProtocol (Handle, &gEfiSimpleTextOutProtocolGuid, (VOID **)&mSerialTextOut);
  if (EFI_ERROR (Status)) {
    FreePool (SerialPath);
    return Status;
  }

  Status = mSerialTextOut->OutputString (mSerialTextOut, (CHAR16 *)String);
  FreePool (SerialPath);
  return Status;
}
