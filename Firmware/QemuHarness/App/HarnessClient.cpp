/** @file
  Real clients on the driver's console: OVMF's UEFI Shell and its front page write
  through OVMF's console splitter to the driver's console on the GOP and to the serial
  terminal on COM2, while the runner on the host sends keys and takes the screens.

  Preparing the run:
  - OVMF's graphics console driver is retired for good (its driver binding uninstalled):
    a client that reconnects the consoles (the front page does when it changes the text
    mode) would otherwise bind it to the GOP again beside the driver's console;
  - the terminal on COM2 becomes a VT-UTF8 one (the vendor node of its path in ConOut,
    ConIn and ErrOut, and the terminal restarted with that node): its stream carries
    every character as UTF-8, box drawing included, which a terminal emulator on the host
    replays exactly, where PC-ANSI sends code-page bytes and VT100 sends ASCII stand-ins;
  - the consoles are connected, so that OVMF's console platform driver names the
    driver's console and the terminal as ConOut devices and the splitter takes both;
  - the splitter's text output is wrapped: each call a client makes is sent to the runner
    as a "req" line before and after it runs (the runner keeps them in requests.log),
    which tells the runner the text mode and what the client asked for, also where no
    serial terminal listens.
**/
#include <Uefi.h>
#include <Guid/GlobalVariable.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/PrintLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
#include <Protocol/DevicePath.h>
#include <Protocol/DriverBinding.h>
#include <Protocol/GraphicsOutput.h>
#include <Protocol/LoadedImage.h>
#include <Protocol/SimpleTextOut.h>
#include "QemuHarness.h"

// clang-format off
/// The terminal types a serial console path names in its vendor node.
#define TERMINAL_PC_ANSI_GUID \
  { 0xE0C14753, 0xF9BE, 0x11D2, { 0x9A, 0x0C, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D } }
#define TERMINAL_VT100_GUID \
  { 0xDFA66065, 0xB419, 0x11D3, { 0x9A, 0x2D, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D } }
#define TERMINAL_VT100_PLUS_GUID \
  { 0x7BAEC70B, 0x57E0, 0x4C76, { 0x8E, 0x87, 0x2F, 0x9E, 0x28, 0x08, 0x83, 0x43 } }
#define TERMINAL_VT_UTF8_GUID \
  { 0xAD15A0D6, 0x8BEC, 0x4ACF, { 0xA0, 0x73, 0xD0, 0x1D, 0xE7, 0x7E, 0x2D, 0x88 } }
// clang-format on

STATIC EFI_GUID mTerminalTypes[] = { TERMINAL_PC_ANSI_GUID, TERMINAL_VT100_GUID, TERMINAL_VT100_PLUS_GUID, TERMINAL_VT_UTF8_GUID };
STATIC EFI_GUID mVtUtf8Guid      = TERMINAL_VT_UTF8_GUID;

/// The driver that held the GOP by driver before the harness released it: OVMF's console.
EFI_HANDLE mStockConsoleDriver;

STATIC
UINTN
ClientNodeLength (
  IN CONST EFI_DEVICE_PATH_PROTOCOL *Node)
{
  return (UINTN)Node->Length[0] | ((UINTN)Node->Length[1] << 8);
}

STATIC
BOOLEAN
IsTerminalNode (
  IN CONST EFI_DEVICE_PATH_PROTOCOL *Node)
{
  CONST VENDOR_DEVICE_PATH *Vendor;

  if ((Node->Type != MESSAGING_DEVICE_PATH) || (Node->SubType != MSG_VENDOR_DP) || (ClientNodeLength (Node) != sizeof (VENDOR_DEVICE_PATH))) {
    return FALSE;
  }

  Vendor = (CONST VENDOR_DEVICE_PATH *)Node;
  for (UINTN Index = 0; Index < ARRAY_SIZE (mTerminalTypes); Index++) {
    if (CompareGuid (&Vendor->Guid, &mTerminalTypes[Index])) {
      return TRUE;
    }
  }

  return FALSE;
}

/**
  Rewrites, in the named console variable, the terminal type of every instance on the
  UART with ACPI UID Uid to VT-UTF8. The number of nodes changed.
**/
STATIC
UINTN
RetypeTerminalInVariable (
  IN CONST CHAR16 *Name,
  IN UINT32        Uid)
{
  EFI_STATUS                  Status;
  UINTN                       Size;
  UINT32                      Attributes;
  UINT8                      *Data;
  UINT8                      *Node;
  UINT8                      *Limit;
  BOOLEAN                     OnUart;
  UINTN                       Changed;
  CONST ACPI_HID_DEVICE_PATH *Acpi;

  Size = 0;
  if (gRT->GetVariable ((CHAR16 *)Name, &gEfiGlobalVariableGuid, &Attributes, &Size, NULL) != EFI_BUFFER_TOO_SMALL) {
    return 0;
  }

  Data = (UINT8 *)AllocateZeroPool (Size);
  if ((Data == NULL) || EFI_ERROR (gRT->GetVariable ((CHAR16 *)Name, &gEfiGlobalVariableGuid, &Attributes, &Size, Data))) {
    return 0;
  }

  Changed = 0;
  OnUart  = FALSE;
  Limit   = Data + Size;
  for (Node = Data; Node + sizeof (EFI_DEVICE_PATH_PROTOCOL) <= Limit;) {
    EFI_DEVICE_PATH_PROTOCOL *Header = (EFI_DEVICE_PATH_PROTOCOL *)Node;
    UINTN                     Length = ClientNodeLength (Header);

    if ((Length < sizeof (EFI_DEVICE_PATH_PROTOCOL)) || (Node + Length > Limit)) {
      break;
    }

    if (Header->Type == END_DEVICE_PATH_TYPE) {
      OnUart = FALSE;
    } else if ((Header->Type == ACPI_DEVICE_PATH) && (Header->SubType == ACPI_DP) && (Length >= sizeof (ACPI_HID_DEVICE_PATH))) {
      Acpi   = (CONST ACPI_HID_DEVICE_PATH *)Node;
      OnUart = (BOOLEAN)((Acpi->HID == HARNESS_PNP0501_HID) && (Acpi->UID == Uid));
    } else if (OnUart && IsTerminalNode (Header)) {
      CopyGuid (&((VENDOR_DEVICE_PATH *)Node)->Guid, &mVtUtf8Guid);
      Changed++;
    }

    Node += Length;
  }

  if (Changed != 0) {
    Status = gRT->SetVariable ((CHAR16 *)Name, &gEfiGlobalVariableGuid, Attributes, Size, Data);
    HarnessLog ("client: %s names a VT-UTF8 terminal on COM%d: %r", Name, Uid + 1, Status);
  }

  FreePool (Data);
  return Changed;
}

/// The UART with ACPI UID Uid among the serial I/O handles, or NULL.
STATIC
EFI_HANDLE
FindSerialHandle (
  IN UINT32 Uid)
{
  UINTN                     Count;
  EFI_HANDLE               *Handles;
  EFI_HANDLE                Found;
  EFI_DEVICE_PATH_PROTOCOL *Path;
  UINT8                    *Node;

  Found = NULL;
  if (EFI_ERROR (gBS->LocateHandleBuffer (ByProtocol, &gHarnessSerialIoProtocolGuid, NULL, &Count, &Handles))) {
    return NULL;
  }

  for (UINTN Index = 0; (Index < Count) && (Found == NULL); Index++) {
    if (EFI_ERROR (gBS->HandleProtocol (Handles[Index], &gEfiDevicePathProtocolGuid, (VOID **)&Path))) {
      continue;
    }

    for (Node = (UINT8 *)Path; ((EFI_DEVICE_PATH_PROTOCOL *)Node)->Type != END_DEVICE_PATH_TYPE;
         Node += ClientNodeLength ((EFI_DEVICE_PATH_PROTOCOL *)Node))
    {
      CONST ACPI_HID_DEVICE_PATH *Acpi = (CONST ACPI_HID_DEVICE_PATH *)Node;

      if (ClientNodeLength ((EFI_DEVICE_PATH_PROTOCOL *)Node) < sizeof (EFI_DEVICE_PATH_PROTOCOL)) {
        break;
      }

      if ((Acpi->Header.Type == ACPI_DEVICE_PATH) && (Acpi->Header.SubType == ACPI_DP) &&
          (Acpi->HID == HARNESS_PNP0501_HID) && (Acpi->UID == Uid))
      {
        Found = Handles[Index];
        break;
      }
    }
  }

  FreePool (Handles);
  return Found;
}

/// COM2's terminal restarted as a VT-UTF8 one.
STATIC
EFI_STATUS
MakeSerialTerminalVtUtf8 (
  VOID)
{
  EFI_STATUS Status;
  EFI_HANDLE Serial;
  struct {
    VENDOR_DEVICE_PATH       Vendor;
    EFI_DEVICE_PATH_PROTOCOL End;
  } Remaining;

  if (RetypeTerminalInVariable (u"ConOut", 1) == 0) {
    return EFI_NOT_FOUND;
  }

  RetypeTerminalInVariable (u"ConIn", 1);
  RetypeTerminalInVariable (u"ErrOut", 1);
  Serial = FindSerialHandle (1);
  if (Serial == NULL) {
    return EFI_NOT_FOUND;
  }

  Status = gBS->DisconnectController (Serial, NULL, NULL);
  HarnessLog ("client: COM2's PC-ANSI terminal stopped: %r", Status);
  ZeroMem (&Remaining, sizeof (Remaining));
  Remaining.Vendor.Header.Type      = MESSAGING_DEVICE_PATH;
  Remaining.Vendor.Header.SubType   = MSG_VENDOR_DP;
  Remaining.Vendor.Header.Length[0] = sizeof (VENDOR_DEVICE_PATH);
  CopyGuid (&Remaining.Vendor.Guid, &mVtUtf8Guid);
  Remaining.End.Type      = END_DEVICE_PATH_TYPE;
  Remaining.End.SubType   = END_ENTIRE_DEVICE_PATH_SUBTYPE;
  Remaining.End.Length[0] = sizeof (EFI_DEVICE_PATH_PROTOCOL);
  Status                  = gBS->ConnectController (Serial, NULL, (EFI_DEVICE_PATH_PROTOCOL *)&Remaining, TRUE);
  HarnessLog ("client: COM2's terminal started as VT-UTF8: %r", Status);
  // The console platform driver tags the new terminal; the splitter takes it on the
  // next pass over the child.
  gBS->ConnectController (Serial, NULL, NULL, TRUE);
  return Status;
}

STATIC
EFI_STATUS
RetireStockConsoleDriver (
  VOID)
{
  EFI_STATUS                   Status;
  EFI_DRIVER_BINDING_PROTOCOL *Binding;

  if (mStockConsoleDriver == NULL) {
    return EFI_NOT_FOUND;
  }

  Status = gBS->HandleProtocol (mStockConsoleDriver, &gEfiDriverBindingProtocolGuid, (VOID **)&Binding);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  return gBS->UninstallProtocolInterface (mStockConsoleDriver, &gEfiDriverBindingProtocolGuid, Binding);
}

//
// The splitter's text output, wrapped. Each call goes to the runner as
//   req NAME ARGUMENTS          before the call
//   req NAME -> STATUS ...      after it (SetMode adds the mode's columns and rows)
// with OutputString's text quoted: printable ASCII as it is, '"' and '\' escaped, every
// other unit as \uXXXX; a long text comes in several consecutive OutputString lines.
//
STATIC EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *mSplitter;
STATIC EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL  mOriginal;

#define CLIENT_TEXT_CHUNK 64

STATIC
VOID
SendTextChunks (
  IN CONST CHAR16 *String)
{
  CHAR8 Line[CLIENT_TEXT_CHUNK * 6 + 32];
  UINTN Length;
  UINTN Units;

  do {
    AsciiStrCpyS (Line, sizeof (Line), "OutputString \"");
    Length = AsciiStrLen (Line);
    for (Units = 0; (*String != 0) && (Units < CLIENT_TEXT_CHUNK); Units++, String++) {
      if ((*String >= 0x20) && (*String < 0x7F) && (*String != '"') && (*String != '\\')) {
        Line[Length++] = (CHAR8)*String;
      } else if ((*String == '"') || (*String == '\\')) {
        Line[Length++] = '\\';
        Line[Length++] = (CHAR8)*String;
      } else {
        AsciiSPrint (Line + Length, sizeof (Line) - Length, "\\u%04x", *String);
        Length += 6;
      }
    }

    Line[Length++] = '"';
    Line[Length]   = '\0';
    HarnessSendRequest ("%a", Line);
  } while (*String != 0);
}

STATIC
EFI_STATUS
EFIAPI
WrappedReset (
  IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This,
  IN BOOLEAN                          ExtendedVerification)
{
  EFI_STATUS Status;

  HarnessSendRequest ("Reset %d", ExtendedVerification);
  Status = mOriginal.Reset (This, ExtendedVerification);
  HarnessSendRequest ("Reset -> %r mode %d", Status, This->Mode->Mode);
  return Status;
}

STATIC
EFI_STATUS
EFIAPI
WrappedOutputString (
  IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This,
  IN CHAR16                          *String)
{
  EFI_STATUS Status;

  if (String != NULL) {
    SendTextChunks (String);
  }

  Status = mOriginal.OutputString (This, String);
  HarnessSendRequest ("OutputString -> %r", Status);
  return Status;
}

STATIC
EFI_STATUS
EFIAPI
WrappedSetMode (
  IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This,
  IN UINTN                            ModeNumber)
{
  EFI_STATUS Status;
  UINTN      Columns;
  UINTN      Rows;

  HarnessSendRequest ("SetMode %d", ModeNumber);
  Status  = mOriginal.SetMode (This, ModeNumber);
  Columns = 0;
  Rows    = 0;
  mOriginal.QueryMode (This, (UINTN)This->Mode->Mode, &Columns, &Rows);
  HarnessSendRequest ("SetMode -> %r mode %d %dx%d", Status, This->Mode->Mode, Columns, Rows);
  return Status;
}

STATIC
EFI_STATUS
EFIAPI
WrappedSetAttribute (
  IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This,
  IN UINTN                            Attribute)
{
  EFI_STATUS Status;

  Status = mOriginal.SetAttribute (This, Attribute);
  HarnessSendRequest ("SetAttribute 0x%02x -> %r", Attribute, Status);
  return Status;
}

STATIC
EFI_STATUS
EFIAPI
WrappedClearScreen (
  IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This)
{
  EFI_STATUS Status;

  Status = mOriginal.ClearScreen (This);
  HarnessSendRequest ("ClearScreen -> %r", Status);
  return Status;
}

STATIC
EFI_STATUS
EFIAPI
WrappedSetCursorPosition (
  IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This,
  IN UINTN                            Column,
  IN UINTN                            Row)
{
  EFI_STATUS Status;

  Status = mOriginal.SetCursorPosition (This, Column, Row);
  HarnessSendRequest ("SetCursorPosition %d %d -> %r", Column, Row, Status);
  return Status;
}

STATIC
EFI_STATUS
EFIAPI
WrappedEnableCursor (
  IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This,
  IN BOOLEAN                          Visible)
{
  EFI_STATUS Status;

  Status = mOriginal.EnableCursor (This, Visible);
  HarnessSendRequest ("EnableCursor %d -> %r", Visible, Status);
  return Status;
}

STATIC
VOID
WrapSplitter (
  VOID)
{
  if (mSplitter != NULL) {
    return;
  }

  mSplitter = gST->ConOut;
  CopyMem (&mOriginal, mSplitter, sizeof (mOriginal));
  mSplitter->Reset             = WrappedReset;
  mSplitter->OutputString      = WrappedOutputString;
  mSplitter->SetMode           = WrappedSetMode;
  mSplitter->SetAttribute      = WrappedSetAttribute;
  mSplitter->ClearScreen       = WrappedClearScreen;
  mSplitter->SetCursorPosition = WrappedSetCursorPosition;
  mSplitter->EnableCursor      = WrappedEnableCursor;
}

STATIC
VOID
LogSplitterModes (
  IN CONST CHAR8 *When)
{
  UINTN Columns;
  UINTN Rows;

  HarnessLog ("client: the splitter %a: %d text modes, mode %d", When, gST->ConOut->Mode->MaxMode, gST->ConOut->Mode->Mode);
  for (INT32 Mode = 0; Mode < gST->ConOut->Mode->MaxMode; Mode++) {
    if (!EFI_ERROR (gST->ConOut->QueryMode (gST->ConOut, (UINTN)Mode, &Columns, &Rows))) {
      HarnessLog ("client:   text mode %d: %d x %d", Mode, Columns, Rows);
    }
  }
}

EFI_STATUS
HarnessPrepareClient (
  VOID)
{
  EFI_STATUS Status;
  EFI_HANDLE Gop;

  LogSplitterModes ("before the client's consoles");
  Status = RetireStockConsoleDriver ();
  HarnessLog ("client: OVMF's graphics console driver retired: %r", Status);
  Status = MakeSerialTerminalVtUtf8 ();
  if (EFI_ERROR (Status)) {
    return Status;
  }

  Gop = HarnessFindGopHandle ();
  if (Gop == NULL) {
    return EFI_NOT_FOUND;
  }

  // The console platform driver tags the driver's console as a ConOut device; the
  // splitter takes it on the second pass.
  gBS->ConnectController (Gop, NULL, NULL, TRUE);
  gBS->ConnectController (Gop, NULL, NULL, TRUE);
  LogSplitterModes ("with the driver's console");
  WrapSplitter ();
  return EFI_SUCCESS;
}

/**
  Takes the serial terminal out of the splitter, so that the splitter offers every text
  mode of the driver's console (it offers only the modes every console it holds has).
**/
EFI_STATUS
HarnessSerialConsoleOff (
  VOID)
{
  EFI_STATUS Status;
  EFI_HANDLE Serial;

  Serial = FindSerialHandle (1);
  if (Serial == NULL) {
    return EFI_NOT_FOUND;
  }

  Status = gBS->DisconnectController (Serial, NULL, NULL);
  HarnessLog ("client: COM2's terminal stopped: %r", Status);
  LogSplitterModes ("without the serial terminal");
  return Status;
}

/// A copy of the device path of the boot option with this description, for the caller to
/// free; NULL if there is none.
STATIC
EFI_DEVICE_PATH_PROTOCOL *
FindBootOption (
  IN CONST CHAR16 *Description)
{
  CHAR16 Name[16];
  UINT8 *Option;
  UINTN  Size;

  for (UINTN Number = 0; Number < 0x20; Number++) {
    STATIC CONST CHAR16 Digits[] = u"0123456789ABCDEF";

    CopyMem (Name, u"Boot", 4 * sizeof (CHAR16));
    for (UINTN Digit = 0; Digit < 4; Digit++) {
      Name[4 + Digit] = Digits[(Number >> (4 * (3 - Digit))) & 0xF];
    }

    Name[8] = 0;
    Size    = 0;
    if (gRT->GetVariable (Name, &gEfiGlobalVariableGuid, NULL, &Size, NULL) != EFI_BUFFER_TOO_SMALL) {
      continue;
    }

    Option = (UINT8 *)AllocateZeroPool (Size + sizeof (CHAR16));
    if (Option == NULL) {
      continue;
    }

    if (EFI_ERROR (gRT->GetVariable (Name, &gEfiGlobalVariableGuid, NULL, &Size, Option))) {
      FreePool (Option);
      continue;
    }

    // Attributes (4), the path's length (2), the description, then the path.
    CONST CHAR16 *Text       = (CONST CHAR16 *)(Option + 6);
    UINTN         PathLength = (UINTN)Option[4] | ((UINTN)Option[5] << 8);
    UINTN         TextLength = StrLen (Text);
    UINT8        *Path       = Option + 6 + (TextLength + 1) * sizeof (CHAR16);

    HarnessLog ("client: boot option %s: \"%s\"", Name, Text);
    if ((StrCmp (Text, Description) == 0) && (Path + PathLength <= Option + Size)) {
      EFI_DEVICE_PATH_PROTOCOL *Copy = (EFI_DEVICE_PATH_PROTOCOL *)AllocateCopyPool (PathLength, Path);
      FreePool (Option);
      return Copy;
    }

    FreePool (Option);
  }

  return NULL;
}

EFI_STATUS
HarnessRunClient (
  IN EFI_HANDLE    ImageHandle,
  IN CONST CHAR8  *Client,
  IN CONST CHAR16 *Description,
  IN CONST CHAR8  *Arguments)
{
  EFI_STATUS                 Status;
  EFI_DEVICE_PATH_PROTOCOL  *Path;
  EFI_HANDLE                 Image;
  EFI_LOADED_IMAGE_PROTOCOL *Loaded;
  STATIC CHAR16              Options[HARNESS_MAX_WORD_SIZE];
  UINTN                      Columns;
  UINTN                      Rows;

  Path = FindBootOption (Description);
  if (Path == NULL) {
    return EFI_NOT_FOUND;
  }

  Status = gBS->LoadImage (FALSE, ImageHandle, Path, NULL, 0, &Image);
  FreePool (Path);
  HarnessLog ("client: %a loaded: %r", Client, Status);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  if ((Arguments != NULL) && (Arguments[0] != '\0') &&
      !EFI_ERROR (gBS->HandleProtocol (Image, &gEfiLoadedImageProtocolGuid, (VOID **)&Loaded)))
  {
    AsciiStrToUnicodeStrS (Arguments, Options, ARRAY_SIZE (Options));
    Loaded->LoadOptions     = Options;
    Loaded->LoadOptionsSize = (UINT32)((StrLen (Options) + 1) * sizeof (CHAR16));
  }

  Columns = 0;
  Rows    = 0;
  gST->ConOut->QueryMode (gST->ConOut, (UINTN)gST->ConOut->Mode->Mode, &Columns, &Rows);
  if (!HarnessRequest ("client %a mode %d %dx%d", Client, gST->ConOut->Mode->Mode, Columns, Rows)) {
    return EFI_ABORTED;
  }

  // Both consoles start from the same empty screen in text mode 0, inside what the
  // runner records for the client.
  gST->ConOut->SetAttribute (gST->ConOut, EFI_TEXT_ATTR (EFI_LIGHTGRAY, EFI_BLACK));
  gST->ConOut->SetMode (gST->ConOut, 0);
  gST->ConOut->ClearScreen (gST->ConOut);

  Status = gBS->StartImage (Image, NULL, NULL);
  HarnessLog ("client: %a returned %r", Client, Status);
  return HarnessRequest ("client-end %a", Client) ? Status : EFI_ABORTED;
}
