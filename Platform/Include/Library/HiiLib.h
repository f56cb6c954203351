/** @file
  HiiLib: package lists for the HII database, built from the packages as the
  build tools emit them (each block starts with a UINT32 holding its own length,
  that UINT32 included).
**/
#pragma once
#include <Uefi.h>
#include <Uefi/UefiInternalFormRepresentation.h>

/**
  Builds one package list with the GUID PackageListGuid from the packages that
  follow DeviceHandle (pointers to length-prefixed blocks, ended by NULL), adds an
  end package and hands the list to the HII database.

  @return The HII handle of the new package list, or NULL if no HII database is
          present, the memory ran out or the database refused the list.
**/
EFI_HII_HANDLE
EFIAPI
HiiAddPackages (
  IN CONST EFI_GUID *PackageListGuid,
  IN EFI_HANDLE      DeviceHandle OPTIONAL,
  ...);

/**
  Removes a package list that HiiAddPackages added.
**/
VOID EFIAPI
HiiRemovePackages (
  IN EFI_HII_HANDLE HiiHandle);
