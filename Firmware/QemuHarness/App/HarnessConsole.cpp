/** @file
  Consoles. The serial console: OVMF names a terminal on COM1 and one on COM2 in
  ConOut, and the driver's DebugLib writes COM1's UART directly. As on the real server,
  where the debug UART and the serial console are two ports, the harness makes COM2 the
  serial console: ConOut keeps its display instances and COM2's, and COM1's terminal is
  stopped, so COM1 carries the driver's debug output alone and COM2 the console echo.

  The graphics console: OVMF's GOP on QEMU's VGA. OVMF's own graphics console holds it
  and has its font in the HII database under the package-list GUID the driver's console
  uses for its own font, with no driver handle, as the driver adds its own; the database
  refuses a second list under one GUID for the same driver handle, so the driver's font
  would be refused. The server has no such console: before the driver's entry, which is
  when the driver adds its font, the harness stops OVMF's on the GOP and removes its font
  list; later it connects the driver's console to the GOP.
**/
#include <Uefi.h>
#include <Guid/GlobalVariable.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
#include <Protocol/DevicePath.h>
#include <Protocol/DriverBinding.h>
#include <Protocol/GraphicsOutput.h>
#include <Protocol/HiiDatabase.h>
#include <Protocol/SimpleTextOut.h>
#include "QemuHarness.h"

// clang-format off
#define EFI_SERIAL_IO_PROTOCOL_GUID \
  { 0xBB25CF6F, 0xF1D4, 0x11D2, { 0x9A, 0x0C, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0xFD } }
// clang-format on

EFI_GUID gHarnessSerialIoProtocolGuid = EFI_SERIAL_IO_PROTOCOL_GUID;

STATIC
UINTN
NodeLength (
  IN CONST EFI_DEVICE_PATH_PROTOCOL *Node)
{
  return (UINTN)Node->Length[0] | ((UINTN)Node->Length[1] << 8);
}

/// The ACPI UID of the path's PNP0501 node, or MAX_UINT32 when it has none.
STATIC
UINT32
SerialUid (
  IN CONST EFI_DEVICE_PATH_PROTOCOL *Path,
  IN CONST UINT8                    *Limit)
{
  CONST ACPI_HID_DEVICE_PATH *Acpi;

  while (((CONST UINT8 *)Path + sizeof (*Path) <= Limit) && (Path->Type != END_DEVICE_PATH_TYPE) &&
         (NodeLength (Path) >= sizeof (*Path)))
  {
    if ((Path->Type == ACPI_DEVICE_PATH) && (Path->SubType == ACPI_DP) && (NodeLength (Path) >= sizeof (ACPI_HID_DEVICE_PATH))) {
      Acpi = (CONST ACPI_HID_DEVICE_PATH *)Path;
      if (Acpi->HID == HARNESS_PNP0501_HID) {
        return Acpi->UID;
      }
    }

    Path = (CONST EFI_DEVICE_PATH_PROTOCOL *)((CONST UINT8 *)Path + NodeLength (Path));
  }

  return MAX_UINT32;
}

EFI_STATUS
HarnessSeparateSerialConsole (
  VOID)
{
  EFI_STATUS                Status;
  UINTN                     Size;
  UINT32                    Attributes;
  UINT8                    *ConOut;
  UINT8                    *NewConOut;
  UINTN                     NewSize;
  UINT8                    *Instance;
  UINT8                    *Node;
  UINT8                    *Limit;
  BOOLEAN                   HasCom2;
  UINTN                     Count;
  EFI_HANDLE               *Handles;
  EFI_DEVICE_PATH_PROTOCOL *Path;

  Size   = 0;
  Status = gRT->GetVariable ((CHAR16 *)u"ConOut", &gEfiGlobalVariableGuid, &Attributes, &Size, NULL);
  if (Status != EFI_BUFFER_TOO_SMALL) {
    return EFI_NOT_FOUND;
  }

  ConOut    = (UINT8 *)AllocateZeroPool (Size);
  NewConOut = (UINT8 *)AllocateZeroPool (Size);
  if ((ConOut == NULL) || (NewConOut == NULL)) {
    return EFI_OUT_OF_RESOURCES;
  }

  Status = gRT->GetVariable ((CHAR16 *)u"ConOut", &gEfiGlobalVariableGuid, &Attributes, &Size, ConOut);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  // Every instance but COM1's, each followed by an end-of-instance node.
  NewSize  = 0;
  HasCom2  = FALSE;
  Limit    = ConOut + Size;
  Instance = ConOut;
  while (Instance + sizeof (EFI_DEVICE_PATH_PROTOCOL) <= Limit) {
    Node = Instance;
    while ((Node + sizeof (EFI_DEVICE_PATH_PROTOCOL) <= Limit) && (((EFI_DEVICE_PATH_PROTOCOL *)Node)->Type != END_DEVICE_PATH_TYPE) &&
           (NodeLength ((EFI_DEVICE_PATH_PROTOCOL *)Node) >= sizeof (EFI_DEVICE_PATH_PROTOCOL)))
    {
      Node += NodeLength ((EFI_DEVICE_PATH_PROTOCOL *)Node);
    }

    if (Node + sizeof (EFI_DEVICE_PATH_PROTOCOL) > Limit) {
      break;
    }

    if (SerialUid ((EFI_DEVICE_PATH_PROTOCOL *)Instance, Limit) != 0) {
      HasCom2 = (BOOLEAN)(HasCom2 || (SerialUid ((EFI_DEVICE_PATH_PROTOCOL *)Instance, Limit) == 1));
      CopyMem (NewConOut + NewSize, Instance, (UINTN)(Node - Instance) + sizeof (EFI_DEVICE_PATH_PROTOCOL));
      NewSize += (UINTN)(Node - Instance);
      ((EFI_DEVICE_PATH_PROTOCOL *)(NewConOut + NewSize))->SubType = END_INSTANCE_DEVICE_PATH_SUBTYPE;
      NewSize += sizeof (EFI_DEVICE_PATH_PROTOCOL);
    }

    if (((EFI_DEVICE_PATH_PROTOCOL *)Node)->SubType == END_ENTIRE_DEVICE_PATH_SUBTYPE) {
      break;
    }

    Instance = Node + sizeof (EFI_DEVICE_PATH_PROTOCOL);
  }

  if (!HasCom2 || (NewSize == 0)) {
    HarnessLog ("console: ConOut names no terminal on COM2; the echo stays on COM1 with the debug output");
    return EFI_NOT_FOUND;
  }

  ((EFI_DEVICE_PATH_PROTOCOL *)(NewConOut + NewSize - sizeof (EFI_DEVICE_PATH_PROTOCOL)))->SubType = END_ENTIRE_DEVICE_PATH_SUBTYPE;
  Status                                                                                           = gRT->SetVariable ((CHAR16 *)u"ConOut", &gEfiGlobalVariableGuid, Attributes, NewSize, NewConOut);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  // COM1's terminal goes, so that nothing but DebugLib writes that UART.
  Status = gBS->LocateHandleBuffer (ByProtocol, &gHarnessSerialIoProtocolGuid, NULL, &Count, &Handles);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  for (UINTN Index = 0; Index < Count; Index++) {
    if (!EFI_ERROR (gBS->HandleProtocol (Handles[Index], &gEfiDevicePathProtocolGuid, (VOID **)&Path)) &&
        (SerialUid (Path, (CONST UINT8 *)MAX_UINTN) == 0))
    {
      Status = gBS->DisconnectController (Handles[Index], NULL, NULL);
      HarnessLog ("console: COM1's terminal stopped: %r", Status);
    }
  }

  FreePool (Handles);
  HarnessLog ("console: ConOut is %d bytes without COM1 (was %d)", NewSize, Size);
  return EFI_SUCCESS;
}

//
// OVMF's GOP on the VGA: the handle that carries a device path (the console splitter's
// GOP has none).
//
EFI_HANDLE
HarnessFindGopHandle (
  VOID)
{
  UINTN       Count;
  EFI_HANDLE *Handles;
  EFI_HANDLE  Found;
  VOID       *Path;

  Found = NULL;
  if (EFI_ERROR (gBS->LocateHandleBuffer (ByProtocol, &gEfiGraphicsOutputProtocolGuid, NULL, &Count, &Handles))) {
    return NULL;
  }

  for (UINTN Index = 0; (Index < Count) && (Found == NULL); Index++) {
    if (!EFI_ERROR (gBS->HandleProtocol (Handles[Index], &gEfiDevicePathProtocolGuid, &Path))) {
      Found = Handles[Index];
    }
  }

  FreePool (Handles);
  return Found;
}

EFI_STATUS
HarnessSetGopMode1024x768 (
  VOID)
{
  EFI_STATUS                            Status;
  EFI_HANDLE                            Handle;
  EFI_GRAPHICS_OUTPUT_PROTOCOL         *Gop;
  EFI_GRAPHICS_OUTPUT_MODE_INFORMATION *Info;
  UINTN                                 InfoSize;

  Handle = HarnessFindGopHandle ();
  if (Handle == NULL) {
    return EFI_NOT_FOUND;
  }

  Status = gBS->HandleProtocol (Handle, &gEfiGraphicsOutputProtocolGuid, (VOID **)&Gop);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  for (UINT32 Mode = 0; Mode < Gop->Mode->MaxMode; Mode++) {
    if (EFI_ERROR (Gop->QueryMode (Gop, Mode, &InfoSize, &Info))) {
      continue;
    }

    if ((Info->HorizontalResolution == SPLASH_SCREEN_WIDTH) && (Info->VerticalResolution == SPLASH_SCREEN_HEIGHT)) {
      Status = Gop->SetMode (Gop, Mode);
      HarnessLog (
        "gop: mode %d of %d, %dx%d, %d pixels a line, format %d, frame buffer 0x%lx: %r",
        Mode,
        Gop->Mode->MaxMode,
        Gop->Mode->Info->HorizontalResolution,
        Gop->Mode->Info->VerticalResolution,
        Gop->Mode->Info->PixelsPerScanLine,
        Gop->Mode->Info->PixelFormat,
        Gop->Mode->FrameBufferBase,
        Status);
      if (!EFI_ERROR (Status) && (Gop->Mode->Info->PixelsPerScanLine != SPLASH_SCREEN_WIDTH)) {
        return EFI_UNSUPPORTED;
      }

      return Status;
    }
  }

  return EFI_NOT_FOUND;
}

/// The driver's font package-list GUID, which OVMF's own console shares.
extern EFI_GUID mFontPackageListGuid;

/// Removes every package list under the driver's font GUID; the number removed.
STATIC
UINTN
RemoveFontPackageLists (
  IN EFI_HII_DATABASE_PROTOCOL *Database)
{
  EFI_STATUS                   Status;
  UINTN                        Size;
  EFI_HII_HANDLE              *Handles;
  UINTN                        Count;
  UINTN                        Removed;
  EFI_HII_PACKAGE_LIST_HEADER *List;
  UINTN                        ListSize;

  Size   = 0;
  Status = Database->ListPackageLists (Database, EFI_HII_PACKAGE_TYPE_ALL, NULL, &Size, NULL);
  if (Status != EFI_BUFFER_TOO_SMALL) {
    HarnessLog ("console: no HII package lists to look through: %r", Status);
    return 0;
  }

  Handles = (EFI_HII_HANDLE *)AllocateZeroPool (Size);
  if (Handles == NULL) {
    return 0;
  }

  Removed = 0;
  Status  = Database->ListPackageLists (Database, EFI_HII_PACKAGE_TYPE_ALL, NULL, &Size, Handles);
  Count   = EFI_ERROR (Status) ? 0 : Size / sizeof (EFI_HII_HANDLE);
  for (UINTN Index = 0; Index < Count; Index++) {
    // Exported whole: the database gives no header alone.
    ListSize = 0;
    if (Database->ExportPackageLists (Database, Handles[Index], &ListSize, NULL) != EFI_BUFFER_TOO_SMALL) {
      continue;
    }

    List = (EFI_HII_PACKAGE_LIST_HEADER *)AllocateZeroPool (ListSize);
    if (List == NULL) {
      continue;
    }

    if (!EFI_ERROR (Database->ExportPackageLists (Database, Handles[Index], &ListSize, List)) &&
        CompareGuid (&List->PackageListGuid, &mFontPackageListGuid))
    {
      Status = Database->RemovePackageList (Database, Handles[Index]);
      HarnessLog ("console: OVMF's console font list (%d bytes) removed from the HII database: %r", ListSize, Status);
      Removed += EFI_ERROR (Status) ? 0 : 1;
    }

    FreePool (List);
  }

  FreePool (Handles);
  return Removed;
}

/// A package list of the harness's own: no packages, just the end marker.
STATIC
VOID
BuildProbeList (
  OUT UINT8 *List,
  IN UINTN   Size)
{
  STATIC CONST EFI_GUID        ProbeGuid = { 0x3B0C7A52, 0x5E1D, 0x4F6A, { 0x8C, 0x27, 0x91, 0xD4, 0x0B, 0x6E, 0xA3, 0x58 } };
  EFI_HII_PACKAGE_LIST_HEADER *Header;
  EFI_HII_PACKAGE_HEADER       End;

  ZeroMem (List, Size);
  Header = (EFI_HII_PACKAGE_LIST_HEADER *)List;
  CopyGuid (&Header->PackageListGuid, &ProbeGuid);
  Header->PackageLength = (UINT32)Size;
  ZeroMem (&End, sizeof (End));
  End.Length = sizeof (End);
  End.Type   = EFI_HII_PACKAGE_END;
  CopyMem (List + sizeof (*Header), &End, sizeof (End));
}

/// Logs which second list under one GUID OVMF's database takes, for the emulator's to match.
STATIC
VOID
LogHiiGuidRule (
  IN EFI_HII_DATABASE_PROTOCOL *Database,
  IN EFI_HANDLE                 OtherHandle)
{
  UINT8          List[sizeof (EFI_HII_PACKAGE_LIST_HEADER) + sizeof (EFI_HII_PACKAGE_HEADER)];
  EFI_HII_HANDLE First;
  EFI_HII_HANDLE Same;
  EFI_HII_HANDLE Other;
  EFI_STATUS     SameStatus;
  EFI_STATUS     OtherStatus;

  BuildProbeList (List, sizeof (List));
  First = Same = Other = NULL;
  if (EFI_ERROR (Database->NewPackageList (Database, (EFI_HII_PACKAGE_LIST_HEADER *)List, NULL, &First))) {
    return;
  }

  SameStatus  = Database->NewPackageList (Database, (EFI_HII_PACKAGE_LIST_HEADER *)List, NULL, &Same);
  OtherStatus = Database->NewPackageList (Database, (EFI_HII_PACKAGE_LIST_HEADER *)List, OtherHandle, &Other);
  HarnessLog ("hii: a second list under a GUID held: no driver handle again %r, another driver handle %r", SameStatus, OtherStatus);
  Database->RemovePackageList (Database, First);
  if (!EFI_ERROR (SameStatus)) {
    Database->RemovePackageList (Database, Same);
  }

  if (!EFI_ERROR (OtherStatus)) {
    Database->RemovePackageList (Database, Other);
  }
}

EFI_STATUS
HarnessReleaseStockConsole (
  VOID)
{
  EFI_STATUS                 Status;
  EFI_HANDLE                 Gop;
  EFI_HII_DATABASE_PROTOCOL *Database;

  Gop = HarnessFindGopHandle ();
  if (Gop == NULL) {
    return EFI_NOT_FOUND;
  }

  // OVMF's graphics console holds the GOP by driver; a client run retires that driver later.
  {
    EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *Entries;
    UINTN                                EntryCount;

    if (!EFI_ERROR (gBS->OpenProtocolInformation (Gop, &gEfiGraphicsOutputProtocolGuid, &Entries, &EntryCount))) {
      for (UINTN Index = 0; Index < EntryCount; Index++) {
        if ((Entries[Index].Attributes & EFI_OPEN_PROTOCOL_BY_DRIVER) != 0) {
          mStockConsoleDriver = Entries[Index].AgentHandle;
        }
      }

      FreePool (Entries);
    }
  }

  Status = gBS->DisconnectController (Gop, NULL, NULL);
  HarnessLog ("console: OVMF's console let go of the GOP: %r", Status);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  Status = gBS->LocateProtocol (&gEfiHiiDatabaseProtocolGuid, NULL, (VOID **)&Database);
  if (EFI_ERROR (Status)) {
    // No database, no font of OVMF's in the way: the driver registers when one comes.
    return EFI_SUCCESS;
  }

  LogHiiGuidRule (Database, Gop);
  return (RemoveFontPackageLists (Database) != 0) ? EFI_SUCCESS : EFI_NOT_FOUND;
}

STATIC EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *mConsole;

EFI_STATUS
HarnessConnectConsole (
  IN EFI_HANDLE DriverImage)
{
  EFI_STATUS                   Status;
  EFI_HANDLE                   Gop;
  EFI_HANDLE                   Drivers[2];
  EFI_DRIVER_BINDING_PROTOCOL *Binding;

  if (EFI_ERROR (gBS->HandleProtocol (DriverImage, &gEfiDriverBindingProtocolGuid, (VOID **)&Binding))) {
    HarnessLog ("console: the driver offers no driver binding yet; nothing to connect");
    return EFI_UNSUPPORTED;
  }

  Gop = HarnessFindGopHandle ();
  if (Gop == NULL) {
    return EFI_NOT_FOUND;
  }

  // OVMF's own console let go of the GOP before the driver's entry.
  Drivers[0] = DriverImage;
  Drivers[1] = NULL;
  Status     = gBS->ConnectController (Gop, Drivers, NULL, FALSE);
  HarnessLog ("console: the driver's console connected to the GOP: %r", Status);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  return gBS->HandleProtocol (Gop, &gEfiSimpleTextOutProtocolGuid, (VOID **)&mConsole);
}

EFI_STATUS
HarnessConsoleText (
  IN CONST CHAR8 *Text,
  IN INTN         Attribute)
{
  STATIC CHAR16 Wide[HARNESS_MAX_WORD_SIZE];
  UINTN         Index;

  if (mConsole == NULL) {
    return EFI_NOT_STARTED;
  }

  if (Attribute >= 0) {
    mConsole->SetAttribute (mConsole, (UINTN)Attribute);
  }

  for (Index = 0; (Text[Index] != '\0') && (Index + 1 < ARRAY_SIZE (Wide)); Index++) {
    Wide[Index] = (CHAR16)(UINT8)Text[Index];
  }

  Wide[Index] = 0;
  return mConsole->OutputString (mConsole, Wide);
}

EFI_STATUS
HarnessConsoleClear (
  VOID)
{
  if (mConsole == NULL) {
    return EFI_NOT_STARTED;
  }

  return mConsole->ClearScreen (mConsole);
}
