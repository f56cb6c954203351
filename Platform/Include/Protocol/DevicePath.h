/** @file
  Device path protocol: the generic node header and the node types the driver reads.
**/
#pragma once
#include <Uefi/UefiBaseType.h>

// clang-format off
#define EFI_DEVICE_PATH_PROTOCOL_GUID \
  { 0x09576E91, 0x6D3F, 0x11D2, { 0x8E, 0x39, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B } }
// clang-format on

#pragma pack(push, 1)
typedef struct {
  UINT8 Type;
  UINT8 SubType;
  // Little-endian node size that includes this 4-byte header; a PCI node stores 06 00. It is kept
  // as two bytes because nodes are packed back to back and may start at an odd address.
  UINT8 Length[2];
} EFI_DEVICE_PATH_PROTOCOL;

// clang-format off
#define HARDWARE_DEVICE_PATH   0x01
#define   HW_PCI_DP              0x01
#define   HW_VENDOR_DP           0x04
#define   HW_CONTROLLER_DP       0x05
#define ACPI_DEVICE_PATH       0x02
#define   ACPI_DP                0x01
#define   ACPI_ADR_DP            0x03
#define MESSAGING_DEVICE_PATH  0x03
#define   MSG_UART_DP            0x0E
#define   MSG_VENDOR_DP          0x0A
#define MEDIA_DEVICE_PATH      0x04
#define END_DEVICE_PATH_TYPE   0x7F
// Ends the whole path, whereas the instance subtype below only separates one instance from the
// next in a multi-instance path. A walk that stops at any end node would miss the later instances.
#define   END_ENTIRE_DEVICE_PATH_SUBTYPE    0xFF
#define   END_INSTANCE_DEVICE_PATH_SUBTYPE  0x01
#define END_DEVICE_PATH_LENGTH  (sizeof (EFI_DEVICE_PATH_PROTOCOL))
// clang-format on

typedef struct {
  EFI_DEVICE_PATH_PROTOCOL Header;
  // Function comes before Device, the reverse of the usual bus/device/function order.
  UINT8                    Function;
  UINT8                    Device;
} PCI_DEVICE_PATH;

typedef struct {
  EFI_DEVICE_PATH_PROTOCOL Header;
  // Holds a compressed EISA-style ID as a number, not text; UID tells apart devices that share the
  // same HID.
  UINT32                   HID;
  UINT32                   UID;
} ACPI_HID_DEVICE_PATH;

typedef struct {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT32                   ADR;
} ACPI_ADR_DEVICE_PATH;

typedef struct {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT32                   Reserved;
  // Sits at offset 8 only while Reserved stays in front of it.
  UINT64                   BaudRate;
  UINT8                    DataBits;
  UINT8                    Parity;
  UINT8                    StopBits;
} UART_DEVICE_PATH;

typedef struct {
  EFI_DEVICE_PATH_PROTOCOL Header;
  // Vendor data may follow the GUID, so the header Length can exceed 20.
  EFI_GUID                 Guid;
} VENDOR_DEVICE_PATH;

typedef struct {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT32                   ControllerNumber;
} CONTROLLER_DEVICE_PATH;
#pragma pack(pop)

static_assert (sizeof (EFI_DEVICE_PATH_PROTOCOL) == 4, "node header");
static_assert (sizeof (PCI_DEVICE_PATH) == 6, "PCI node");
static_assert (sizeof (ACPI_HID_DEVICE_PATH) == 12, "ACPI node");
static_assert (sizeof (UART_DEVICE_PATH) == 19, "UART node");
static_assert (sizeof (VENDOR_DEVICE_PATH) == 20, "vendor node");

extern EFI_GUID gEfiDevicePathProtocolGuid;
