#pragma once

#include <Uefi.h>

namespace Emulator {

// Fill the tables with the emulator's services, which reach UefiEnvironment::Current().
void FillBootServices(EFI_BOOT_SERVICES& table);
void FillRuntimeServices(EFI_RUNTIME_SERVICES& table);

}
