/** @file
  DebugLib over the debug serial port.

  Two module masks decide what is printed: the error-level mask (a message goes out
  when its level shares a bit with it) and the property mask (printing, assertions,
  dead loop after an assertion). Both start from the delivered configuration; the
  library constructor takes them from the debug-mask HOB when the platform leaves one.
**/
#include <Uefi.h>
#include <Pi/PiHob.h>
#include <Guid/HobList.h>
#include <Guid/DebugMaskHob.h>
#include <Library/DebugLib.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/HobLib.h>
#include <Library/PrintLib.h>
#include <Library/SerialPortLib.h>
#include <Library/UefiDriverEntryPoint.h>

/// Longest message, terminator included; longer ones are cut off.
#define MAX_DEBUG_MESSAGE_LENGTH 256

STATIC UINT32 mDebugPrintErrorLevel = DEBUG_LIB_DEFAULT_ERROR_LEVEL;
STATIC UINT32 mDebugPropertyMask    = DEBUG_LIB_DEFAULT_PROPERTY_MASK;

//
// The HOB list of the configuration table. HobLib's constructor runs after this
// library's, so the table is searched here directly.
//
STATIC
VOID *
FindHobListInSystemTable (
  IN EFI_SYSTEM_TABLE *SystemTable)
{
  if ((SystemTable == NULL) || (SystemTable->ConfigurationTable == NULL)) {
    return NULL;
  }

  for (UINTN Index = 0; Index < SystemTable->NumberOfTableEntries; Index++) {
    if (CompareGuid (&SystemTable->ConfigurationTable[Index].VendorGuid, &gEfiHobListGuid)) {
      return SystemTable->ConfigurationTable[Index].VendorTable;
    }
  }

  return NULL;
}

EFI_STATUS
EFIAPI
DebugLibConstructor (
  IN VOID *ImageHandle,
  IN VOID *SystemTable)
{
  VOID                    *HobList;
  VOID                    *Hob;
  VORN_DEBUG_MASK_HOB_DATA Masks;

  (VOID) ImageHandle;
  SerialPortInitialize ();

  mDebugPrintErrorLevel = DEBUG_LIB_DEFAULT_ERROR_LEVEL;
  mDebugPropertyMask    = DEBUG_LIB_DEFAULT_PROPERTY_MASK;
  HobList               = FindHobListInSystemTable ((EFI_SYSTEM_TABLE *)SystemTable);
  if (HobList == NULL) {
    return EFI_SUCCESS;
  }

  Hob = GetNextGuidHob (&gVornDebugMaskHobGuid, HobList);
  if ((Hob != NULL) && (GET_GUID_HOB_DATA_SIZE (Hob) >= sizeof (Masks))) {
    // HOB data is only 8-byte aligned by convention; copy rather than cast.
    CopyMem (&Masks, GET_GUID_HOB_DATA (Hob), sizeof (Masks));
    mDebugPrintErrorLevel = Masks.ErrorLevel;
    mDebugPropertyMask    = Masks.PropertyMask;
  }

  return EFI_SUCCESS;
}

VOID EFIAPI
DebugVPrint (
  IN UINTN        ErrorLevel,
  IN CONST CHAR8 *Format,
  IN VA_LIST      VaListMarker)
{
  CHAR8 Buffer[MAX_DEBUG_MESSAGE_LENGTH];
  UINTN Length;

  if ((Format == NULL) || !DebugPrintLevelEnabled (ErrorLevel)) {
    return;
  }

  Length = AsciiVSPrint (Buffer, sizeof (Buffer), Format, VaListMarker);
  SerialPortWrite ((UINT8 *)Buffer, Length);
}

VOID EFIAPI
DebugPrint (
  IN UINTN        ErrorLevel,
  IN CONST CHAR8 *Format,
  ...)
{
  VA_LIST Marker;

  VA_START (Marker, Format);
  DebugVPrint (ErrorLevel, Format, Marker);
  VA_END (Marker);
}

VOID EFIAPI
DebugAssert (
  IN CONST CHAR8 *FileName,
  IN UINTN        LineNumber,
  IN CONST CHAR8 *Description)
{
  CHAR8 Buffer[MAX_DEBUG_MESSAGE_LENGTH];
  UINTN Length;

  Length = AsciiSPrint (Buffer, sizeof (Buffer), "ASSERT [%a] %a(%d): %a\n", gEfiCallerBaseName, FileName, LineNumber, Description);
  SerialPortWrite ((UINT8 *)Buffer, Length);

  if ((mDebugPropertyMask & DEBUG_PROPERTY_ASSERT_DEADLOOP_ENABLED) != 0) {
    CpuDeadLoop ();
  }
}

BOOLEAN
EFIAPI
DebugAssertEnabled (
  VOID)
{
  return (BOOLEAN)((mDebugPropertyMask & DEBUG_PROPERTY_DEBUG_ASSERT_ENABLED) != 0);
}

BOOLEAN
EFIAPI
DebugPrintEnabled (
  VOID)
{
  return (BOOLEAN)((mDebugPropertyMask & DEBUG_PROPERTY_DEBUG_PRINT_ENABLED) != 0);
}

BOOLEAN
EFIAPI
DebugPrintLevelEnabled (
  IN CONST UINTN ErrorLevel)
{
  return (BOOLEAN)((ErrorLevel & mDebugPrintErrorLevel) != 0);
}

UINT32
EFIAPI
GetDebugPrintErrorLevel (
  VOID)
{
  return mDebugPrintErrorLevel;
}
