/** @file
  The BMC video path of a multi-socket server: the UPI host data says which stack
  decodes legacy VGA; the root port of that stack, the BMC's PCI-to-PCI bridge and the
  G200 behind it get their bus numbers, windows and decode enables from us, for the
  duration of each drawing only.
**/
#include <Uefi.h>
#include <Library/BaseLib.h>
#include <Library/DebugLib.h>
#include <Library/HobLib.h>
#include <Library/PciSegmentLib.h>
#include <Library/UpiHostDataLib.h>
#include "VornEarlyVideoPlatformLib.h"

#define DISCOVERY_NAME "VornGetFrameBufferMmioBaseAndBus"
#define OPENING_NAME   "VornEarlyVideoEnableDecode"

// Fixed values used when the legacy-VGA stack is not the one the early video sits on;
// they match what the pre-memory phase programs.
#define SEC_SEGMENT   0
#define SEC_BUS_BASE  9
#define SEC_MMIO_BASE 0xC9000000u

#define SERIAL_SAVE_DATA_SIZE 16

// clang-format off
EFI_GUID  gVornSerialSaveExVariableGuid = {
  0xD389A7E1, 0x5CB2, 0x4355, { 0xAA, 0xCB, 0x70, 0x07, 0x39, 0xB7, 0x34, 0x56 }
};
// clang-format on

/**
  TRUE once the missing serial-save HOB has been reported. The discovery runs several
  times for every drawing, and in DXE the HOB can never be built: one line per image says
  all there is to say, where one per discovery cost a production boot seconds of UART.
**/
STATIC BOOLEAN mSerialSaveHobFailureReported;

//
// Configuration registers the path programs.
//
#define PCI_COMMAND_OFFSET        0x04
#define PCI_BAR0_OFFSET           0x10
#define PCI_BUS_NUMBER_OFFSET     0x18
#define PCI_IO_BASE_OFFSET        0x1C
#define PCI_MEMORY_BASE_OFFSET    0x20
#define PCI_BRIDGE_CONTROL_OFFSET 0x3E
#define ROOT_PORT_PRIVATE_OFFSET  0x50
#define BMC_BRIDGE_PRIVATE_OFFSET 0x90

#define DECODE_IO_MEMORY_MASTER   0x0007
#define BRIDGE_CONTROL_VGA_ENABLE 0x0008
#define NO_IO_WINDOW              0x00F0

/**
  One configuration address on the path. The segment term is left out for segment 0,
  so that platforms with a single segment see plain bus/device/function addresses.
**/
STATIC
UINT64
PathAddress (
  IN UINT32 Segment,
  IN UINT32 Bus,
  IN UINT32 Device,
  IN UINT32 Function,
  IN UINT32 Register)
{
  UINT64 Address;

  Address = PCI_SEGMENT_LIB_ADDRESS (0, Bus & 0xFF, Device, Function, Register);
  if ((Segment & 0xFFFF) != 0) {
    Address += LShiftU64 (Segment & 0xFFFF, 32);
  }

  return Address;
}

STATIC
UINT64
RootPortAddress (
  IN CONST EARLY_VIDEO_DEVICE_INFO *Info,
  IN UINT32                         Register)
{
  return PathAddress (Info->Segment, Info->BusBase, VORN_ROOT_PORT_DEVICE, 0, Register);
}

STATIC
UINT64
BmcBridgeAddress (
  IN CONST EARLY_VIDEO_DEVICE_INFO *Info,
  IN UINT32                         Register)
{
  return PathAddress (Info->Segment, (Info->BusBase + 1) & 0xFF, 0, 0, Register);
}

STATIC
UINT64
VideoFunctionAddress (
  IN CONST EARLY_VIDEO_DEVICE_INFO *Info,
  IN UINT32                         Function,
  IN UINT32                         Register)
{
  return PathAddress (Info->Segment, (Info->BusBase + 2) & 0xFF, 0, Function & 7, Register & 0xFFF);
}

STATIC
UINT64
DecodeControlAddress (
  IN UINT32 Segment,
  IN UINT32 Bus)
{
  return PathAddress (Segment, Bus & 0xFF, VORN_DECODE_CONTROL_DEVICE, VORN_DECODE_CONTROL_FUNCTION, VORN_DECODE_CONTROL_REGISTER);
}

STATIC
UINT8
HostByte (
  IN CONST UINT8 *Data,
  IN UINTN        Offset)
{
  return Data[Offset];
}

STATIC
UINT32
HostDword (
  IN CONST UINT8 *Data,
  IN UINTN        Offset)
{
  // Unaligned in the host data record, so assemble it byte by byte.
  return (UINT32)Data[Offset] | ((UINT32)Data[Offset + 1] << 8) |
         ((UINT32)Data[Offset + 2] << 16) | ((UINT32)Data[Offset + 3] << 24);
}

/**
  Leaves the root port and window of the early video in the serial-save debug HOB, for
  tools that read the debug trail. In DXE the HOB cannot be built, which is reported.
**/
STATIC
VOID
RecordSerialSaveDebugData (
  IN UINT8  BusBase,
  IN UINT32 MmioBase)
{
  UINT8 *Data;
  UINT32 Window;

  if (GetFirstGuidHob (&gVornSerialSaveExVariableGuid) != NULL) {
    return;
  }

  Data = (UINT8 *)BuildGuidHob (&gVornSerialSaveExVariableGuid, SERIAL_SAVE_DATA_SIZE);
  if (Data == NULL) {
    if (!mSerialSaveHobFailureReported) {
      mSerialSaveHobFailureReported = TRUE;
      DEBUG ((DEBUG_ERROR, "[%a] Failed to BuildGuidHob(gVornSerialSaveExVariableGuid)\n", DISCOVERY_NAME));
    }

    return;
  }

  DEBUG ((DEBUG_VERBOSE, "Create SerialSaveDebugData \n"));
  Window   = ((MmioBase + 0xF00000) & 0xFFFF0000) | (MmioBase >> 16);
  Data[0]  = 0;
  Data[1]  = BusBase;
  Data[2]  = VORN_ROOT_PORT_DEVICE;
  Data[3]  = 0;
  Data[4]  = (UINT8)Window;
  Data[5]  = (UINT8)(Window >> 8);
  Data[6]  = (UINT8)(Window >> 16);
  Data[7]  = (UINT8)(Window >> 24);
  Data[8]  = (UINT8)MmioBase;
  Data[9]  = (UINT8)(MmioBase >> 8);
  Data[10] = (UINT8)(MmioBase >> 16);
  Data[11] = (UINT8)(MmioBase >> 24);
}

/**
  The library's constructor: a fresh image reports a missing serial-save HOB once again.

  @param[in] ImageHandle  The image handle, not used.
  @param[in] SystemTable  The system table, not used.

  @retval EFI_SUCCESS  Always.
**/
EFI_STATUS
EFIAPI
VornEarlyVideoPlatformLibConstructor (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE *SystemTable)
{
  (VOID) ImageHandle;
  (VOID) SystemTable;
  // Each image reports the missing serial-save HOB once, at its first discovery.
  mSerialSaveHobFailureReported = FALSE;
  return EFI_SUCCESS;
}

VOID EFIAPI
VornGetFrameBufferMmioBaseAndBus (
  IN OUT EARLY_VIDEO_DEVICE_INFO *Info)
{
  CONST UINT8 *KtiHostInData;
  CONST UINT8 *KtiHostOutData;
  UINT8        CpuIndex;
  UINT8        LegacyVgaStack;
  UINT8        StackIndex;
  UINTN        Slot;
  UINT8        StackId;
  UINT32       Raw;
  UINT32       Base;

  KtiHostInData  = (CONST UINT8 *)GetUpiHostDataPtr (KtiHostInDataType);
  KtiHostOutData = (CONST UINT8 *)GetUpiHostDataPtr (KtiHostOutDataType);
  ASSERT (KtiHostInData != ((void *)0));
  ASSERT (KtiHostOutData != ((void *)0));

  if ((KtiHostInData == NULL) || (KtiHostOutData == NULL)) {
    //
    // A platform without host data has nothing to say about the legacy-VGA stack:
    // take the same fixed values as for a stack that is not the early-video one.
    //
    DEBUG ((DEBUG_ERROR, "[%a] UPI host data not available, use SEC Data\n", DISCOVERY_NAME));
    Info->Segment  = SEC_SEGMENT;
    Info->BusBase  = SEC_BUS_BASE;
    Info->MmioBase = SEC_MMIO_BASE;
    return;
  }

  CpuIndex = HostByte (KtiHostInData, KTI_HOST_IN_CPU_INDEX);
  DEBUG ((DEBUG_VERBOSE, "[%a] CpuIndex = %d\n", DISCOVERY_NAME, CpuIndex));
  if (CpuIndex > 3) {
    CpuIndex = 0;
    DEBUG ((DEBUG_ERROR, "Invalid CpuIndex value, set it as 0 \n"));
  }

  LegacyVgaStack = HostByte (KtiHostInData, KTI_HOST_IN_LEGACY_VGA_STACK);
  StackIndex     = GetStackIndexByStackId (CpuIndex, LegacyVgaStack);
  DEBUG ((DEBUG_VERBOSE, "[%a] StackIndex = %d\n", DISCOVERY_NAME, StackIndex));
  if (StackIndex > 15) {
    StackIndex = 0;
    DEBUG ((DEBUG_ERROR, "Invalid StackIndex value, set it as 0 \n"));
  }

  Slot    = (UINTN)KTI_SOCKET_BLOCK_SIZE * CpuIndex + (UINTN)KTI_STACK_SLOT_SIZE * StackIndex;
  StackId = HostByte (KtiHostOutData, Slot + KTI_STACK_ID);
  Raw     = HostDword (KtiHostOutData, Slot + KTI_STACK_MMIO_LOW_BASE);

  if (StackId == 1) {
    DEBUG ((DEBUG_VERBOSE, "[%a]  EarlyVideoAddress = 0x%x\n", DISCOVERY_NAME, Raw));
    // The first 16 MiB boundary at or above Raw + 1 MiB, in 32-bit arithmetic.
    Base           = ((Raw + 0x100000u) + 0xFFFFFFu) & 0xFF000000u;
    Info->Segment  = HostByte (KtiHostOutData, Slot + KTI_STACK_SEGMENT);
    Info->BusBase  = HostByte (KtiHostOutData, Slot + KTI_STACK_BUS_BASE);
    Info->MmioBase = Base;
    RecordSerialSaveDebugData ((UINT8)Info->BusBase, Base);
    DEBUG ((DEBUG_VERBOSE, "[%a]  16MB EarlyVideoAddress = 0x%x\n", DISCOVERY_NAME, Base));
  } else {
    Info->Segment  = SEC_SEGMENT;
    Info->BusBase  = SEC_BUS_BASE;
    Info->MmioBase = SEC_MMIO_BASE;
    DEBUG ((DEBUG_VERBOSE, "[%a]  VGA Stack is not the same, use SEC Data\n", DISCOVERY_NAME));
  }

  DEBUG ((DEBUG_VERBOSE, "[%a]  LegacyVgaStack = %x, Found. MMIO LOW = 0x%x\n", DISCOVERY_NAME, LegacyVgaStack, Raw));
  DEBUG ((DEBUG_VERBOSE, "[%a]  Segment        = 0x%x\n", DISCOVERY_NAME, Info->Segment));
  DEBUG ((DEBUG_VERBOSE, "[%a]  BusBase        = 0x%x\n", DISCOVERY_NAME, Info->BusBase));
  DEBUG ((DEBUG_VERBOSE, "[%a]  MmioBase       = 0x%x\n", DISCOVERY_NAME, Info->MmioBase));
  DEBUG ((DEBUG_VERBOSE, "[%a]  StackIndex     = 0x%x\n", DISCOVERY_NAME, StackIndex));
  DEBUG ((DEBUG_VERBOSE, "[%a]  Hob Stack ID   = 0x%x\n", DISCOVERY_NAME, StackId));
}

/**
  Opens the PCI path to the video function: finds it from the host data, then programs the
  decode control, the root port, the bridge and the function.

  @param[in,out] Info  Receives the segment, bus base and MMIO base of the video function, and
                       the decode-control value to put back at the closing.

  @retval EFI_SUCCESS    The path is open and the video function answers.
  @retval EFI_NOT_FOUND  The video function reads all ones; the path is closed again.
**/
EFI_STATUS
EFIAPI
VornEarlyVideoEnableDecode (
  IN OUT EARLY_VIDEO_DEVICE_INFO *Info)
{
  UINT32 Value;
  UINT32 Window;
  UINT32 BusBase;

  VornGetFrameBufferMmioBaseAndBus (Info);
  BusBase = Info->BusBase & 0xFF;

  Value = PciSegmentRead32 (RootPortAddress (Info, PCI_BUS_NUMBER_OFFSET));
  if (Value != 0) {
    DEBUG ((DEBUG_ERROR, "[%a] temp = 0x%x\n", OPENING_NAME, Value));
  }

  // The platform's decode control must let the legacy ranges through while we draw.
  Info->ControlBus   = VORN_DECODE_CONTROL_BUS;
  Info->SavedControl = PciSegmentRead32 (DecodeControlAddress (Info->Segment, Info->ControlBus));
  PciSegmentWrite32 (DecodeControlAddress (Info->Segment, Info->ControlBus), Info->SavedControl & 0xFFFFFFBF);

  // Memory base = MmioBase bits 31-16, memory limit = (MmioBase + 15 MiB) bits 31-16.
  Window = ((Info->MmioBase + 0xF00000) & 0xFFFF0000) | (Info->MmioBase >> 16);
  DEBUG ((
    DEBUG_VERBOSE,
    "[%a]  VORN_EARLY_VIDEO_ADDRESS = 0x%x , 0x%x, 0x%x, 0x%x return.\n",
    OPENING_NAME,
    Info->MmioBase,
    Window,
    Window,
    Info->BusBase));

  // Root port: primary, secondary, subordinate; VGA forwarding, no I/O window.
  PciSegmentAnd16 (RootPortAddress (Info, ROOT_PORT_PRIVATE_OFFSET), 0xFFEF);
  PciSegmentWrite32 (
    RootPortAddress (Info, PCI_BUS_NUMBER_OFFSET),
    BusBase | (((BusBase + 1) & 0xFF) << 8) | (((BusBase + 2) & 0xFF) << 16));
  PciSegmentWrite16 (RootPortAddress (Info, PCI_BRIDGE_CONTROL_OFFSET), BRIDGE_CONTROL_VGA_ENABLE);
  PciSegmentWrite16 (RootPortAddress (Info, PCI_IO_BASE_OFFSET), NO_IO_WINDOW);
  PciSegmentWrite32 (RootPortAddress (Info, PCI_MEMORY_BASE_OFFSET), Window);
  PciSegmentWrite16 (RootPortAddress (Info, PCI_COMMAND_OFFSET), DECODE_IO_MEMORY_MASTER);

  // BMC bridge: its own bus numbers below the root port, the same window.
  PciSegmentAnd16 (BmcBridgeAddress (Info, BMC_BRIDGE_PRIVATE_OFFSET), 0xFFEF);
  PciSegmentWrite32 (
    BmcBridgeAddress (Info, PCI_BUS_NUMBER_OFFSET),
    ((BusBase + 1) & 0xFF) | (((BusBase + 2) & 0xFF) << 8) | (((BusBase + 2) & 0xFF) << 16));
  PciSegmentWrite16 (BmcBridgeAddress (Info, PCI_BRIDGE_CONTROL_OFFSET), BRIDGE_CONTROL_VGA_ENABLE);
  PciSegmentWrite32 (BmcBridgeAddress (Info, PCI_MEMORY_BASE_OFFSET), Window);
  PciSegmentWrite16 (BmcBridgeAddress (Info, PCI_COMMAND_OFFSET), DECODE_IO_MEMORY_MASTER);

  // Video function: the frame-buffer aperture at the start of the window.
  PciSegmentWrite32 (VideoFunctionAddress (Info, 0, PCI_BAR0_OFFSET), Info->MmioBase);
  PciSegmentWrite16 (VideoFunctionAddress (Info, 0, PCI_COMMAND_OFFSET), DECODE_IO_MEMORY_MASTER);

  Value = PciSegmentRead32 (RootPortAddress (Info, PCI_BUS_NUMBER_OFFSET));
  DEBUG ((DEBUG_VERBOSE, "[%a] ROOT BRIDGE 18 19 1A temp = %x \n", OPENING_NAME, Value));
  Value = PciSegmentRead32 (BmcBridgeAddress (Info, PCI_BUS_NUMBER_OFFSET));
  DEBUG ((DEBUG_VERBOSE, "[%a] BMC BRIDGE 18 19 1A temp = %x \n", OPENING_NAME, Value));
  Value = PciSegmentRead32 (VideoFunctionAddress (Info, 0, 0x00));
  DEBUG ((DEBUG_VERBOSE, "[%a] BMC VID DID = %x \n", OPENING_NAME, Value));

  // Only a dword of all ones counts as absent: no vendor or device ID is compared.
  if (VornEarlyVideoConfigRead32 (0, 0x00) != 0xFFFFFFFF) {
    return EFI_SUCCESS;
  }

  VornEarlyVideoDisableDecode (Info);
  DEBUG ((DEBUG_ERROR, "[%a] G200 graphics adapter is not visible \n", OPENING_NAME));
  return EFI_NOT_FOUND;
}

VOID EFIAPI
VornEarlyVideoDisableDecode (
  IN OUT EARLY_VIDEO_DEVICE_INFO *Info)
{
  VornGetFrameBufferMmioBaseAndBus (Info);

  PciSegmentWrite32 (BmcBridgeAddress (Info, PCI_BUS_NUMBER_OFFSET), 0);
  PciSegmentWrite16 (BmcBridgeAddress (Info, PCI_COMMAND_OFFSET), 0);
  PciSegmentWrite16 (BmcBridgeAddress (Info, PCI_BRIDGE_CONTROL_OFFSET), 0);
  PciSegmentWrite16 (RootPortAddress (Info, PCI_COMMAND_OFFSET), 0);
  PciSegmentWrite16 (RootPortAddress (Info, PCI_IO_BASE_OFFSET), 0);
  PciSegmentWrite16 (RootPortAddress (Info, PCI_BRIDGE_CONTROL_OFFSET), 0);
  PciSegmentWrite32 (RootPortAddress (Info, PCI_BUS_NUMBER_OFFSET), 0);
  PciSegmentWrite32 (DecodeControlAddress (Info->Segment, Info->ControlBus), Info->SavedControl);
}

UINT32
EFIAPI
VornEarlyVideoConfigRead32 (
  IN UINT8 Function,
  IN UINTN Register)
{
  EARLY_VIDEO_DEVICE_INFO Info;
  UINTN                   Offset;

  Offset = Register;
  ASSERT (((Offset) & (0xffff0000f0000000ULL | (3))) == 0);
  // Every access repeats the discovery, so the path is always the current one.
  VornGetFrameBufferMmioBaseAndBus (&Info);
  return PciSegmentRead32 (VideoFunctionAddress (&Info, Function, (UINT32)Register));
}

VOID EFIAPI
VornEarlyVideoConfigWrite32 (
  IN UINT8  Function,
  IN UINTN  Register,
  IN UINT32 Value)
{
  EARLY_VIDEO_DEVICE_INFO Info;
  UINTN                   Offset;

  Offset = Register;
  ASSERT (((Offset) & (0xffff0000f0000000ULL | (3))) == 0);
  VornGetFrameBufferMmioBaseAndBus (&Info);
  VornEarlyVideoPathConfigWrite32 (&Info, Function, Register, Value);
}

VOID EFIAPI
VornEarlyVideoPathConfigWrite32 (
  IN CONST EARLY_VIDEO_DEVICE_INFO *Info,
  IN UINT8                          Function,
  IN UINTN                          Register,
  IN UINT32                         Value)
{
  PciSegmentWrite32 (VideoFunctionAddress (Info, Function, (UINT32)Register), Value);
}
