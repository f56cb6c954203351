/** @file
  The silicon kit's UPI host data, handed over by the pre-memory phase in GUID HOBs
  (a KTI_HOST_DATA_HOB_HEADER, then the record). The constructor keeps a pointer to
  the first record of each type; a record shorter than what its readers index is
  ignored, so that a type is either usable in full or absent.
**/
#include <Uefi.h>
#include <Pi/PiHob.h>
#include <Library/UpiHostDataLib.h>
#include <Library/HobLib.h>
#include <Library/DebugLib.h>

STATIC VOID *mUpiHostData[KtiHostMax];

//
// Least record size of each type: the host-in fields and the whole per-socket
// stack table are read without further checks.
//
STATIC CONST UINT32 mUpiHostDataMinSize[KtiHostMax] = {
  KTI_HOST_IN_DATA_SIZE,
  KTI_HOST_OUT_DATA_SIZE,
  0
};

EFI_STATUS
EFIAPI
UpiHostDataLibConstructor (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE *SystemTable)
{
  EFI_PEI_HOB_POINTERS      Hob;
  KTI_HOST_DATA_HOB_HEADER *Header;
  UINTN                     DataSize;

  (VOID) ImageHandle;
  (VOID) SystemTable;
  for (UINTN Type = 0; Type < KtiHostMax; Type++) {
    mUpiHostData[Type] = NULL;
  }

  for (Hob.Raw = (UINT8 *)GetFirstGuidHob (&gKtiHostDataHobGuid);
       Hob.Raw != NULL;
       Hob.Raw = (UINT8 *)GetNextGuidHob (&gKtiHostDataHobGuid, Hob.Raw + Hob.Header->HobLength))
  {
    DataSize = Hob.Header->HobLength - sizeof (EFI_HOB_GUID_TYPE);
    if (DataSize < sizeof (KTI_HOST_DATA_HOB_HEADER)) {
      continue;
    }

    Header = (KTI_HOST_DATA_HOB_HEADER *)(Hob.Raw + sizeof (EFI_HOB_GUID_TYPE));
    if ((Header->HostType >= KtiHostMax) || (mUpiHostData[Header->HostType] != NULL) ||
        (Header->Size < mUpiHostDataMinSize[Header->HostType]) ||
        (Header->Size > DataSize - sizeof (KTI_HOST_DATA_HOB_HEADER)))
    {
      DEBUG ((DEBUG_ERROR, "UpiHostDataLib: host data HOB of type %d and %d bytes ignored\n", Header->HostType, Header->Size));
      continue;
    }

    mUpiHostData[Header->HostType] = Header + 1;
  }

  return EFI_SUCCESS;
}

VOID *EFIAPI
GetUpiHostDataPtr (
  IN KTI_HOST_TYPE KtiHostType)
{
  ASSERT (KtiHostType < KtiHostMax);
  if ((UINT32)KtiHostType >= KtiHostMax) {
    return NULL;
  }

  return mUpiHostData[KtiHostType];
}

UINT8
EFIAPI
GetStackIndexByStackId (
  IN UINT8 Socket,
  IN UINT8 StackId)
{
  CONST UINT8 *HostOut;

  HostOut = (CONST UINT8 *)mUpiHostData[KtiHostOutDataType];
  if ((StackId >= MAX_IIO_STACK) || (HostOut == NULL) || (Socket >= MAX_SOCKET)) {
    return KTI_STACK_NOT_FOUND;
  }

  for (UINT8 Slot = 0; Slot < MAX_IIO_STACK; Slot++) {
    if (HostOut[KTI_SOCKET_BLOCK_SIZE * Socket + KTI_STACK_SLOT_SIZE * Slot + KTI_STACK_ID] == StackId) {
      return Slot;
    }
  }

  return KTI_STACK_NOT_FOUND;
}
