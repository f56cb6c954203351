#pragma once

#include <Uefi.h>

namespace Emulator {

class HandleDatabase;

// Connecting and disconnecting controllers: offers a controller to the driver-binding
// protocols in the handle database, as the DXE core does when BDS connects consoles.
class DriverConnection {
public:
    explicit DriverConnection(HandleDatabase& handles);
    DriverConnection(DriverConnection const&) = delete;
    DriverConnection& operator=(DriverConnection const&) = delete;

    // The services, with their EFI statuses. Without a list of driver images every
    // driver binding is tried, highest Version first: the first whose Supported succeeds
    // is started, is not offered the controller again in this call even if its Start
    // failed, and the search starts over from the top.
    [[nodiscard]] EFI_STATUS ConnectController(EFI_HANDLE controller, EFI_HANDLE const* driverImageHandles,
        EFI_DEVICE_PATH_PROTOCOL* remainingDevicePath, bool recursive);
    [[nodiscard]] EFI_STATUS DisconnectController(
        EFI_HANDLE controller, EFI_HANDLE driverImageHandle, EFI_HANDLE childHandle);

private:
    HandleDatabase& m_handles;
    unsigned m_connectDepth { 0 };
};

}
