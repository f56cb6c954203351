/** @file
  HiiLib: package lists from length-prefixed packages.
**/
#include <Uefi.h>
#include <Library/HiiLib.h>
#include <Library/UefiHiiServicesLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>

/**
  The HII database to add to. The services library locates it in its constructor;
  when the database came later than this driver, it is looked up now.
**/
STATIC
EFI_HII_DATABASE_PROTOCOL *
HiiLibDatabase (
  VOID)
{
  EFI_STATUS Status;
  VOID      *Interface;

  if ((gHiiDatabase == NULL) && (gBS != NULL)) {
    Interface = NULL;
    Status    = gBS->LocateProtocol (&gEfiHiiDatabaseProtocolGuid, NULL, &Interface);
    if (!EFI_ERROR (Status)) {
      gHiiDatabase = (EFI_HII_DATABASE_PROTOCOL *)Interface;
    }
  }

  return gHiiDatabase;
}

STATIC
UINT32
ReadPackageBlockLength (
  IN CONST VOID *Block)
{
  UINT32 Length;

  // The build tools do not align the blocks.
  CopyMem (&Length, Block, sizeof (Length));
  return Length;
}

EFI_HII_HANDLE
EFIAPI
HiiAddPackages (
  IN CONST EFI_GUID *PackageListGuid,
  IN EFI_HANDLE      DeviceHandle OPTIONAL,
  ...)
{
  VA_LIST                      Args;
  CONST UINT8                 *Block;
  UINT32                       BlockLength;
  UINT64                       ListLength;
  EFI_HII_PACKAGE_LIST_HEADER *List;
  UINT8                       *Data;
  EFI_HII_PACKAGE_HEADER       End;
  EFI_HII_DATABASE_PROTOCOL   *Database;
  EFI_HII_HANDLE               HiiHandle;
  EFI_STATUS                   Status;

  ASSERT (PackageListGuid != NULL);
  if (PackageListGuid == NULL) {
    return NULL;
  }

  Database = HiiLibDatabase ();
  if (Database == NULL) {
    DEBUG ((DEBUG_ERROR, "HiiAddPackages: no HII database\n"));
    return NULL;
  }

  //
  // First pass: the total length. Each block contributes its package, without
  // the UINT32 that prefixes it.
  //
  ListLength = sizeof (EFI_HII_PACKAGE_LIST_HEADER);
  VA_START (Args, DeviceHandle);
  for (Block = VA_ARG (Args, CONST UINT8 *); Block != NULL; Block = VA_ARG (Args, CONST UINT8 *)) {
    BlockLength = ReadPackageBlockLength (Block);
    if (BlockLength < sizeof (UINT32)) {
      VA_END (Args);
      DEBUG ((DEBUG_ERROR, "HiiAddPackages: package block of %u bytes\n", BlockLength));
      return NULL;
    }

    ListLength += BlockLength - sizeof (UINT32);
  }

  VA_END (Args);
  ListLength += sizeof (EFI_HII_PACKAGE_HEADER);
  if (ListLength > MAX_UINT32) {
    return NULL;
  }

  List = (EFI_HII_PACKAGE_LIST_HEADER *)AllocateZeroPool ((UINTN)ListLength);
  if (List == NULL) {
    return NULL;
  }

  CopyMem (&List->PackageListGuid, PackageListGuid, sizeof (EFI_GUID));
  List->PackageLength = (UINT32)ListLength;

  //
  // Second pass: the packages one after the other, then the end package.
  //
  Data = (UINT8 *)(List + 1);
  VA_START (Args, DeviceHandle);
  for (Block = VA_ARG (Args, CONST UINT8 *); Block != NULL; Block = VA_ARG (Args, CONST UINT8 *)) {
    BlockLength = ReadPackageBlockLength (Block) - sizeof (UINT32);
    CopyMem (Data, Block + sizeof (UINT32), BlockLength);
    Data += BlockLength;
  }

  VA_END (Args);
  End.Length = sizeof (EFI_HII_PACKAGE_HEADER);
  End.Type   = EFI_HII_PACKAGE_END;
  CopyMem (Data, &End, sizeof (End));

  HiiHandle = NULL;
  Status    = Database->NewPackageList (Database, List, DeviceHandle, &HiiHandle);
  FreePool (List);
  if (EFI_ERROR (Status)) {
    DEBUG ((DEBUG_ERROR, "HiiAddPackages: NewPackageList - %r\n", Status));
    return NULL;
  }

  return HiiHandle;
}

VOID EFIAPI
HiiRemovePackages (
  IN EFI_HII_HANDLE HiiHandle)
{
  EFI_HII_DATABASE_PROTOCOL *Database;

  ASSERT (HiiHandle != NULL);
  Database = HiiLibDatabase ();
  if ((HiiHandle == NULL) || (Database == NULL)) {
    return;
  }

  Database->RemovePackageList (Database, HiiHandle);
}
