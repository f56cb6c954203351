/*
 * Builds the handle in two steps: the device path, if present, creates it, and otherwise the null
 * handle makes the protocol's install do so.
 */
#include "GraphicsControllerHandle.h"

#include <Emulator/Uefi/HandleDatabase.h>

namespace Emulator {

ErrorOr<EFI_HANDLE> InstallGraphicsController(
    HandleDatabase& handles, GraphicsControllerPath const& path, EFI_GUID const& protocolGuid, void* protocol)
{
    EFI_HANDLE handle = nullptr;
    if (path.Present)
        handle = TRY(handles.InstallDevicePath(path.Build()));
    return handles.Install(protocolGuid, protocol, handle);
}

}
