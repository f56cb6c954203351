// Shared by the platform library tests: the record of the entry-point lists.
#pragma once
#include <string>
#include <Uefi.h>

struct ENTRY_POINT_RECORD {
  std::string  Calls;                      // "C", "E", "D" in the order they ran
  EFI_STATUS   EntryStatus = EFI_SUCCESS;  // what the module entry returns
};

extern ENTRY_POINT_RECORD  gEntryPointRecord;
