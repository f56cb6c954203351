#pragma once

#include <Uefi.h>
#include <Emulator/Uefi/ErrorOr.h>

#include "GraphicsControllerPath.h"

namespace Emulator {

class HandleDatabase;

// The handle a display controller's driver leaves: the output's device path (when the
// path is present) and the controller's drawing protocol, on one new handle.
[[nodiscard]] ErrorOr<EFI_HANDLE> InstallGraphicsController(
    HandleDatabase& handles, GraphicsControllerPath const& path, EFI_GUID const& protocolGuid, void* protocol);

}
