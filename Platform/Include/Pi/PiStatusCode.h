/** @file
  PI status codes: types, values and the data header.
**/
#pragma once
#include <Uefi/UefiBaseType.h>

typedef UINT32 EFI_STATUS_CODE_TYPE;
typedef UINT32 EFI_STATUS_CODE_VALUE;

#define EFI_STATUS_CODE_TYPE_MASK 0x000000FF
#define EFI_PROGRESS_CODE         0x00000001
#define EFI_ERROR_CODE            0x00000002
#define EFI_DEBUG_CODE            0x00000003

/* The three masks split a value without overlap: EFI_SOFTWARE_DXE_CORE | EFI_SW_PC_INIT_BEGIN is
   0x03040002, giving class 0x03, subclass 0x04 and operation 0x0002. */
#define EFI_STATUS_CODE_CLASS_MASK     0xFF000000
#define EFI_STATUS_CODE_SUBCLASS_MASK  0x00FF0000
#define EFI_STATUS_CODE_OPERATION_MASK 0x0000FFFF

#define EFI_SOFTWARE               0x03000000
#define EFI_SOFTWARE_DXE_CORE      (EFI_SOFTWARE | 0x00040000)
#define EFI_SOFTWARE_DXE_BS_DRIVER (EFI_SOFTWARE | 0x00050000)
#define EFI_SW_PC_INIT_BEGIN       0x00000002
#define EFI_OEM_SPECIFIC           0x8000

/* Size counts only the data after the header, so a reader finds that data by adding HeaderSize to
   the start. */
typedef struct {
  UINT16   HeaderSize;
  UINT16   Size;
  EFI_GUID Type;
} EFI_STATUS_CODE_DATA;
