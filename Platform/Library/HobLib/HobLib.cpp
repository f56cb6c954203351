/** @file
  HobLib for DXE: reads the HOB list that the configuration table points at.
  Without that entry every lookup gives NULL. The walk ends at the end-of-list HOB,
  and also at a HOB too short to hold its own header, which would otherwise loop
  forever or step outside the list.
**/
#include <Uefi.h>
#include <Pi/PiHob.h>
#include <Guid/HobList.h>
#include <Library/HobLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>

STATIC VOID *mHobList = NULL;

EFI_STATUS
EFIAPI
HobLibConstructor (
  IN VOID *ImageHandle,
  IN VOID *SystemTable)
{
  EFI_SYSTEM_TABLE *Table;

  (VOID) ImageHandle;
  mHobList = NULL;
  Table    = (EFI_SYSTEM_TABLE *)SystemTable;
  if ((Table != NULL) && (Table->ConfigurationTable != NULL)) {
    for (UINTN Index = 0; Index < Table->NumberOfTableEntries; Index++) {
      if (CompareGuid (&Table->ConfigurationTable[Index].VendorGuid, &gEfiHobListGuid)) {
        mHobList = Table->ConfigurationTable[Index].VendorTable;
        break;
      }
    }
  }

  ASSERT (mHobList != NULL);
  return EFI_SUCCESS;
}

VOID *EFIAPI
GetHobList (
  VOID)
{
  return mHobList;
}

VOID *EFIAPI
GetNextGuidHob (
  IN CONST EFI_GUID *Guid,
  IN CONST VOID     *HobStart)
{
  EFI_PEI_HOB_POINTERS Hob;

  if ((Guid == NULL) || (HobStart == NULL)) {
    return NULL;
  }

  Hob.Raw = (UINT8 *)HobStart;
  while (Hob.Header->HobType != EFI_HOB_TYPE_END_OF_HOB_LIST) {
    if (Hob.Header->HobLength < sizeof (EFI_HOB_GENERIC_HEADER)) {
      return NULL;
    }

    if ((Hob.Header->HobType == EFI_HOB_TYPE_GUID_EXTENSION) &&
        (Hob.Header->HobLength >= sizeof (EFI_HOB_GUID_TYPE)) &&
        CompareGuid (Guid, &Hob.Guid->Name))
    {
      return Hob.Raw;
    }

    Hob.Raw += Hob.Header->HobLength;
  }

  return NULL;
}

VOID *EFIAPI
GetFirstGuidHob (
  IN CONST EFI_GUID *Guid)
{
  return GetNextGuidHob (Guid, GetHobList ());
}

VOID *EFIAPI
BuildGuidHob (
  IN CONST EFI_GUID *Guid,
  IN UINTN           DataLength)
{
  (VOID) Guid;
  (VOID) DataLength;
  // The HOB list is read-only once DXE runs.
  ASSERT (FALSE);
  return NULL;
}
