/** @file
  The platform's part around the driver, as OVMF cannot play it: the pre-memory phase's
  hand-over (state record and silicon host data in the HOB list, the initial splash on
  the screen), the platform-information protocol and the driver's PCDs.
**/
#include <Uefi.h>
#include <Pi/PiHob.h>
#include <Guid/HobList.h>
#include <Guid/MdeModulePkgTokenSpace.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/PciSegmentLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UpiHostDataLib.h>
#include <Protocol/PiPcd.h>
#include <Protocol/PlatformInfo.h>
#include <GraphicsConsole.h>
#include <UserInterfaceComponent.h>
#include "QemuHarness.h"

#define PCI_ADDRESS(Bus, Device, Function, Register) \
  (((UINT64)(Bus) << 20) | ((UINT64)(Device) << 15) | ((UINT64)(Function) << 12) | (Register))

//
// Topology.
//

/// The device number of the root port the driver's path opening programs.
#define VIDEO_PATH_ROOT_PORT_DEVICE 6

/**
  Where the driver's path opening finds the video function: the host data's BusBase, with
  the root port at BusBase:06.0, the bridge at (BusBase + 1):00.0 and the video function
  at (BusBase + 2):00.0. Every configuration write of the opening and the closing lands
  on those three functions or on the decode-control register at 255:0C.6, which neither
  machine has; no other function is written (the harness checks: see HarnessPci.cpp).

  Linear, on the q35 machine: the runner puts QEMU's standard VGA behind a root port at
  00:06.0 and a PCI-to-PCI bridge, which OVMF numbers 0 -> 1 -> 2: exactly the path the
  driver opens with BusBase 0, and the path carries the frame-buffer window.

  Banked, on the pc machine: the adapter's DISPI ports must reach it, and no bridge of
  QEMU's forwards them by VGA Enable, nor a root port whose I/O window the opening closes.
  So the path has no root port: the runner gives the VGA a root bus of its own (a PCI
  expander bridge, ExpanderBus), on which QEMU puts its PCI-to-PCI bridge at device 0 with
  the VGA behind it at device 0 of the next bus. BusBase is ExpanderBus - 1: the root
  port's bus holds nothing, so its writes reach no device, the bridge the opening programs
  is the one in front of the VGA (with the bus numbers OVMF gave it) and the video function
  is the VGA. The platform has that bridge forward the DISPI ports (see
  HarnessForwardDispiPorts); a path whose bridges and video function all sat on empty
  buses would keep the host bridge out as well, but the opening's presence check would
  then fail and the banked back end would draw nothing.
  The host data's low MMIO base is chosen on both machines so that the driver's 16 MiB
  window lands on the frame-buffer BAR OVMF assigned: the two splash-protocol slots that
  draw through the linear back end whatever the choice store into the same video memory.
**/
EFI_STATUS
HarnessFindTopology (
  IN CONST HARNESS_OPTIONS *Options,
  OUT HARNESS_TOPOLOGY     *Topology)
{
  UINT32 Bridge;
  UINT32 Secondary;
  UINT32 Video;
  UINT32 Bar0;

  if (Options->Banked) {
    if (Options->ExpanderBus < 1) {
      HarnessLog ("topology: the runner named no expander bus for the VGA");
      return EFI_NOT_FOUND;
    }

    Topology->BusBase = (UINT8)(Options->ExpanderBus - 1);
    HarnessSetVideoPath (Topology->BusBase);
    if (HarnessVideoPathMemberPresent (HARNESS_PATH_ROOT_PORT)) {
      HarnessLog ("topology: a function answers where the banked path's root port would be");
      return EFI_UNSUPPORTED;
    }

    if (!HarnessVideoPathMemberPresent (HARNESS_PATH_BRIDGE)) {
      HarnessLog ("topology: no bridge at %02x:00.0 in front of the VGA", Options->ExpanderBus);
      return EFI_NOT_FOUND;
    }
  } else {
    if (PciSegmentRead32 (PCI_ADDRESS (0, VIDEO_PATH_ROOT_PORT_DEVICE, 0, 0)) == MAX_UINT32) {
      HarnessLog ("topology: no root port at 00:%02x.0", VIDEO_PATH_ROOT_PORT_DEVICE);
      return EFI_NOT_FOUND;
    }

    Bridge    = PciSegmentRead32 (PCI_ADDRESS (0, VIDEO_PATH_ROOT_PORT_DEVICE, 0, 0x18));
    Secondary = (Bridge >> 8) & 0xFF;
    Bridge    = PciSegmentRead32 (PCI_ADDRESS (Secondary, 0, 0, 0x18));
    Video     = (Bridge >> 8) & 0xFF;
    if ((Secondary != 1) || (Video != 2)) {
      HarnessLog ("topology: OVMF numbered the path 0 -> %d -> %d, the driver opens it as 0 -> 1 -> 2", Secondary, Video);
      return EFI_UNSUPPORTED;
    }

    Topology->BusBase = 0;
    HarnessSetVideoPath (Topology->BusBase);
  }

  if (!HarnessVideoPathMemberPresent (HARNESS_PATH_VIDEO_FUNCTION)) {
    HarnessLog ("topology: no video function at %02x:00.0", Topology->BusBase + 2);
    return EFI_NOT_FOUND;
  }

  if (HarnessVideoPathMemberPresent (HARNESS_PATH_DECODE_CONTROL)) {
    HarnessLog ("topology: a function answers at 255:0C.6, where the opening writes the decode control");
    return EFI_UNSUPPORTED;
  }

  Bar0 = PciSegmentRead32 (PCI_ADDRESS (Topology->BusBase + 2, 0, 0, 0x10)) & 0xFFFFFFF0;
  if ((Bar0 == 0) || ((Bar0 & 0x00FFFFFF) != 0)) {
    HarnessLog ("topology: frame-buffer BAR 0x%08x is not on a 16 MiB boundary", Bar0);
    return EFI_UNSUPPORTED;
  }

  // The driver rounds (Raw + 1 MiB) up to 16 MiB: one window below the BAR gives the BAR.
  Topology->MmioLowBase = Bar0 - 0x01000000;
  return EFI_SUCCESS;
}

//
// HOB list: a copy of OVMF's with the pre-memory phase's GUID HOBs before the end.
//

STATIC EFI_GUID mSplashStateHobGuid = EARLY_VIDEO_SPLASH_STATE_HOB_GUID;

STATIC
UINT8 *
AppendGuidHob (
  IN UINT8          *At,
  IN CONST EFI_GUID *Name,
  IN CONST VOID     *Data,
  IN UINTN           Size,
  IN CONST VOID     *Data2 OPTIONAL,
  IN UINTN           Size2)
{
  EFI_HOB_GUID_TYPE *Hob;
  UINTN              Length;

  // HOB lengths are multiples of 8.
  Length = ALIGN_VALUE (sizeof (EFI_HOB_GUID_TYPE) + Size + Size2, 8);
  Hob    = (EFI_HOB_GUID_TYPE *)At;
  ZeroMem (Hob, Length);
  Hob->Header.HobType   = EFI_HOB_TYPE_GUID_EXTENSION;
  Hob->Header.HobLength = (UINT16)Length;
  CopyGuid (&Hob->Name, Name);
  CopyMem (Hob + 1, Data, Size);
  if (Data2 != NULL) {
    CopyMem ((UINT8 *)(Hob + 1) + Size, Data2, Size2);
  }

  return At + Length;
}

EFI_STATUS
HarnessInstallHobList (
  IN CONST EarlyVideoSplashState *State,
  IN CONST HARNESS_TOPOLOGY      *Topology)
{
  VOID                    *Original;
  EFI_PEI_HOB_POINTERS     Hob;
  UINTN                    Used;
  UINT8                   *Copy;
  UINT8                   *End;
  STATIC UINT8             HostIn[KTI_HOST_IN_DATA_SIZE];
  STATIC UINT8             HostOut[KTI_HOST_OUT_DATA_SIZE];
  KTI_HOST_DATA_HOB_HEADER Header;
  UINTN                    Socket;
  UINTN                    Slot;
  UINTN                    Stack;

  Original = NULL;
  for (UINTN Index = 0; Index < gST->NumberOfTableEntries; Index++) {
    if (CompareGuid (&gST->ConfigurationTable[Index].VendorGuid, &gEfiHobListGuid)) {
      Original = gST->ConfigurationTable[Index].VendorTable;
    }
  }

  if (Original == NULL) {
    return EFI_NOT_FOUND;
  }

  // Everything up to the end HOB is copied as it is.
  Hob.Raw = (UINT8 *)Original;
  while (Hob.Header->HobType != EFI_HOB_TYPE_END_OF_HOB_LIST) {
    Hob.Raw += Hob.Header->HobLength;
  }

  Used = (UINTN)(Hob.Raw - (UINT8 *)Original);

  // Host data as the silicon kit leaves it: socket 0's legacy-VGA stack is stack 1 in
  // slot 1; every other slot carries an ID that is not the legacy-VGA one.
  ZeroMem (HostIn, sizeof (HostIn));
  ZeroMem (HostOut, sizeof (HostOut));
  HostIn[KTI_HOST_IN_CPU_INDEX]        = 0;
  HostIn[KTI_HOST_IN_LEGACY_VGA_STACK] = 1;
  for (Socket = 0; Socket < MAX_SOCKET; Socket++) {
    for (Slot = 0; Slot < MAX_IIO_STACK; Slot++) {
      HostOut[KTI_SOCKET_BLOCK_SIZE * Socket + KTI_STACK_SLOT_SIZE * Slot + KTI_STACK_ID] = (UINT8)(0x80 + Slot);
    }
  }

  Stack                               = KTI_STACK_SLOT_SIZE * 1;
  HostOut[Stack + KTI_STACK_ID]       = 1;
  HostOut[Stack + KTI_STACK_SEGMENT]  = 0;
  HostOut[Stack + KTI_STACK_BUS_BASE] = Topology->BusBase;
  CopyMem (&HostOut[Stack + KTI_STACK_MMIO_LOW_BASE], &Topology->MmioLowBase, sizeof (UINT32));

  Copy = (UINT8 *)AllocateZeroPool (Used + 3 * 24 + sizeof (*State) + sizeof (HostIn) + sizeof (HostOut) + 64);
  if (Copy == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }

  CopyMem (Copy, Original, Used);
  End             = AppendGuidHob (Copy + Used, &mSplashStateHobGuid, State, sizeof (*State), NULL, 0);
  Header.HostType = KtiHostInDataType;
  Header.Size     = sizeof (HostIn);
  End             = AppendGuidHob (End, &gKtiHostDataHobGuid, &Header, sizeof (Header), HostIn, sizeof (HostIn));
  Header.HostType = KtiHostOutDataType;
  Header.Size     = sizeof (HostOut);
  End             = AppendGuidHob (End, &gKtiHostDataHobGuid, &Header, sizeof (Header), HostOut, sizeof (HostOut));

  Hob.Raw               = End;
  Hob.Header->HobType   = EFI_HOB_TYPE_END_OF_HOB_LIST;
  Hob.Header->HobLength = sizeof (EFI_HOB_GENERIC_HEADER);
  Hob.Header->Reserved  = 0;
  Hob.Raw               = Copy;
  if (Hob.Header->HobType == EFI_HOB_TYPE_HANDOFF) {
    Hob.HandoffInformationTable->EfiEndOfHobList = (EFI_PHYSICAL_ADDRESS)(UINTN)End;
  }

  HarnessLog ("hob list: %d bytes of OVMF's, the state record and two host-data HOBs appended", Used);
  return gBS->InstallConfigurationTable (&gEfiHobListGuid, Copy);
}

//
// Platform information: a record whose byte 81 chooses the banked back end.
//

STATIC UINT8                  mPlatformInfoRecord[128];
STATIC PLATFORM_INFO_PROTOCOL mPlatformInfo;

STATIC
EFI_STATUS
EFIAPI
HarnessGetPlatformInfo (
  OUT VOID **PlatformInfo)
{
  if (PlatformInfo == NULL) {
    return EFI_INVALID_PARAMETER;
  }

  *PlatformInfo = mPlatformInfoRecord;
  return EFI_SUCCESS;
}

EFI_STATUS
HarnessInstallPlatformInfo (
  IN BOOLEAN Banked)
{
  EFI_HANDLE Handle;

  mPlatformInfoRecord[PLATFORM_INFO_USE_BANKED_DISPLAY_OFFSET] = Banked ? 1 : 0;
  mPlatformInfo.GetPlatformInfo                                = HarnessGetPlatformInfo;
  Handle                                                       = NULL;
  return gBS->InstallProtocolInterface (&Handle, &gPlatformInfoProtocolGuid, EFI_NATIVE_INTERFACE, &mPlatformInfo);
}

//
// PCDs. OVMF's PCD driver defines none of the driver's dynamic-ex tokens, and reading a
// token it does not define is not safe. The platform of the real server defines them in
// its PCD database; here the harness stands in for that database: it reinstalls the PI
// PCD protocol on OVMF's handle with a table that answers the driver's tokens itself and
// forwards every other call to OVMF's table. The driver's PcdLib is left as it is.
//

// clang-format off
#define BMC_TOKEN_SPACE_GUID \
  { 0x3DF141BA, 0x47EB, 0x45B3, { 0x98, 0xC2, 0x30, 0x41, 0xAF, 0x59, 0xDA, 0x19 } }
// clang-format on

typedef struct {
  EFI_GUID TokenSpace;
  UINTN    Token;
  UINTN    Size;
  UINT64   Value;
} HARNESS_PCD;

// clang-format off
STATIC HARNESS_PCD  mPcds[] = {
  { MDEMODULEPKG_TOKEN_SPACE_GUID, 0x30017,    1, 0 },
  { MDEMODULEPKG_TOKEN_SPACE_GUID, 0x30018,    1, 1 },
  { BMC_TOKEN_SPACE_GUID,          0x50000028, 1, 3 },
};
// clang-format on

STATIC EFI_PCD_PROTOCOL *mOvmfPcd;
STATIC EFI_PCD_PROTOCOL  mHarnessPcd;

STATIC
HARNESS_PCD *
FindPcd (
  IN CONST EFI_GUID *Guid,
  IN UINTN           Token)
{
  if (Guid == NULL) {
    return NULL;
  }

  for (UINTN Index = 0; Index < ARRAY_SIZE (mPcds); Index++) {
    if ((mPcds[Index].Token == Token) && CompareGuid (&mPcds[Index].TokenSpace, Guid)) {
      return &mPcds[Index];
    }
  }

  return NULL;
}

STATIC UINT8 EFIAPI
HarnessGet8 (IN CONST EFI_GUID *Guid, IN UINTN Token)
{
  HARNESS_PCD *Pcd = FindPcd (Guid, Token);
  return (Pcd != NULL) ? (UINT8)Pcd->Value : mOvmfPcd->Get8 (Guid, Token);
}

STATIC UINT16 EFIAPI
HarnessGet16 (IN CONST EFI_GUID *Guid, IN UINTN Token)
{
  HARNESS_PCD *Pcd = FindPcd (Guid, Token);
  return (Pcd != NULL) ? (UINT16)Pcd->Value : mOvmfPcd->Get16 (Guid, Token);
}

STATIC UINT32 EFIAPI
HarnessGet32 (IN CONST EFI_GUID *Guid, IN UINTN Token)
{
  HARNESS_PCD *Pcd = FindPcd (Guid, Token);
  return (Pcd != NULL) ? (UINT32)Pcd->Value : mOvmfPcd->Get32 (Guid, Token);
}

STATIC UINT64 EFIAPI
HarnessGet64 (IN CONST EFI_GUID *Guid, IN UINTN Token)
{
  HARNESS_PCD *Pcd = FindPcd (Guid, Token);
  return (Pcd != NULL) ? Pcd->Value : mOvmfPcd->Get64 (Guid, Token);
}

STATIC BOOLEAN EFIAPI
HarnessGetBool (IN CONST EFI_GUID *Guid, IN UINTN Token)
{
  HARNESS_PCD *Pcd = FindPcd (Guid, Token);
  return (Pcd != NULL) ? (BOOLEAN)(Pcd->Value != 0) : mOvmfPcd->GetBool (Guid, Token);
}

STATIC UINTN EFIAPI
HarnessGetSize (IN CONST EFI_GUID *Guid, IN UINTN Token)
{
  HARNESS_PCD *Pcd = FindPcd (Guid, Token);
  return (Pcd != NULL) ? Pcd->Size : mOvmfPcd->GetSize (Guid, Token);
}

EFI_STATUS
HarnessInstallPcds (
  IN CONST HARNESS_OPTIONS *Options)
{
  EFI_STATUS  Status;
  UINTN       Count;
  EFI_HANDLE *Handles;

  mPcds[0].Value = Options->UpdateMode ? 1 : 0;
  mPcds[1].Value = Options->BiosUpdateWording ? 1 : 0;
  mPcds[2].Value = Options->BmcSupportLevel;

  Status = gBS->LocateHandleBuffer (ByProtocol, &gEfiPcdProtocolGuid, NULL, &Count, &Handles);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  Status = gBS->HandleProtocol (Handles[0], &gEfiPcdProtocolGuid, (VOID **)&mOvmfPcd);
  if (!EFI_ERROR (Status)) {
    mHarnessPcd         = *mOvmfPcd;
    mHarnessPcd.Get8    = HarnessGet8;
    mHarnessPcd.Get16   = HarnessGet16;
    mHarnessPcd.Get32   = HarnessGet32;
    mHarnessPcd.Get64   = HarnessGet64;
    mHarnessPcd.GetBool = HarnessGetBool;
    mHarnessPcd.GetSize = HarnessGetSize;
    Status              = gBS->ReinstallProtocolInterface (Handles[0], &gEfiPcdProtocolGuid, mOvmfPcd, &mHarnessPcd);
  }

  FreePool (Handles);
  return Status;
}

//
// The initial splash: the pre-memory phase is part of the same feature, so it paints
// with the feature's own back ends and composition, linked into this application, on
// the back end the platform chose. The mode comes first, set the way this platform sets
// it: the banked back end's own SetMode programs the DISPI adapter through the opened
// path, as the emulator's pre-memory phase does; the linear platform's mode is OVMF's
// GOP on QEMU's VGA, since the G200 program means nothing to QEMU's adapter.
//
EFI_STATUS
HarnessPaintInitialSplash (
  IN CONST HARNESS_OPTIONS       *Options,
  IN CONST EarlyVideoSplashState *State)
{
  EFI_STATUS                   Status;
  EarlyVideoOps               *Hardware;
  EARLY_VIDEO_DEVICE_INFO      SaveArea;
  SPLASH_DRAWING_CONTEXT       Canvas;
  STATIC EarlyVideoSplashState Copy;

  Hardware = Options->Banked ? &mBankedWindowOps : &mLinearFrameBufferOps;
  ZeroMem (&SaveArea, sizeof (SaveArea));
  Status = Hardware->Open (Hardware, &SaveArea);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  if (Options->Banked) {
    Status = Hardware->SetMode (Hardware);
  }

  ZeroMem (&Canvas, sizeof (Canvas));
  Canvas.Ops               = Hardware;
  Canvas.UpdateMode        = Options->UpdateMode;
  Canvas.BiosUpdateWording = Options->BiosUpdateWording;
  CopyMem (&Copy, State, sizeof (Copy));
  DrawSplashScreen (&Canvas, &Copy);
  Hardware->Close (Hardware, &SaveArea);
  return Status;
}
