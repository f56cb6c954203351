/** @file
  The silicon kit's UPI host data: KtiHostInData (type 0) and KtiHostOutData (type 1),
  and the stack lookup by stack ID.

  The pre-memory phase hands the host data over in GUID HOBs named gKtiHostDataHobGuid,
  one per type: a KTI_HOST_DATA_HOB_HEADER followed by the record. The library
  constructor finds them; a type without a HOB gives NULL.
**/
#pragma once
#include <Uefi.h>

typedef enum {
  KtiHostInDataType  = 0,
  KtiHostOutDataType = 1,
  KtiHostNvramType   = 2,
  KtiHostMax         = 3
} KTI_HOST_TYPE;

#define MAX_SOCKET                   4
#define MAX_IIO_STACK                16
#define KTI_SOCKET_BLOCK_SIZE        0x4AA  ///< bytes of KtiHostOutData per socket
#define KTI_STACK_SLOT_SIZE          0x30   ///< bytes per stack slot inside a socket block
#define KTI_STACK_SEGMENT            0x123
#define KTI_STACK_BUS_BASE           0x124
#define KTI_STACK_MMIO_LOW_BASE      0x132
#define KTI_STACK_ID                 0x14E
#define KTI_HOST_IN_CPU_INDEX        4
#define KTI_HOST_IN_LEGACY_VGA_STACK 5
#define KTI_HOST_IN_DATA_SIZE        0x40
#define KTI_HOST_OUT_DATA_SIZE       (KTI_SOCKET_BLOCK_SIZE * MAX_SOCKET)
#define KTI_STACK_NOT_FOUND          0xFF

// clang-format off
#define KTI_HOST_DATA_HOB_GUID \
  { 0x8E1D6C2A, 0x57B4, 0x4F0E, { 0xB1, 0x3C, 0x2D, 0x96, 0xA0, 0x74, 0x5E, 0xC8 } }
// clang-format on

typedef struct {
  UINT32 HostType;  ///< KTI_HOST_TYPE
  UINT32 Size;      ///< bytes of the record that follows
} KTI_HOST_DATA_HOB_HEADER;

extern EFI_GUID gKtiHostDataHobGuid;

/// Pointer to the host data of one type, or NULL when the platform left none.
VOID *EFIAPI GetUpiHostDataPtr (IN KTI_HOST_TYPE KtiHostType);

/// First stack slot 0-15 of Socket whose stack ID byte is StackId; 255 when none
/// (also for a StackId of 16 or more).
UINT8 EFIAPI GetStackIndexByStackId (IN UINT8 Socket, IN UINT8 StackId);

EFI_STATUS EFIAPI UpiHostDataLibConstructor (IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
