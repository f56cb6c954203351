/** @file
  Root include of a UEFI module.
**/
#pragma once
#include <Uefi/UefiBaseType.h>
#include <Uefi/UefiTables.h>
