/** @file
  Root include of a PI DXE module.
**/
#pragma once
#include <Uefi.h>
#include <Pi/PiHob.h>
#include <Pi/PiStatusCode.h>
