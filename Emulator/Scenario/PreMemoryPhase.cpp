#include "PreMemoryPhase.h"

#include <Emulator/Machine/Machine.h>
#include <Emulator/Uefi/UefiEnvironment.h>

#include <Host/HostMachine.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiDriverEntryPoint.h>
#include <Library/UefiHiiServicesLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
#include <UserInterfaceComponent.h>

namespace Emulator {

PreMemoryResult RunPreMemoryPhase(
    UefiEnvironment& uefi, Machine& machine, bool banked, bool updateMode, bool biosUpdateWording, EarlyVideoSplashState const& state)
{
    PreMemoryResult result;
    // One copy of the phase serves every boot of the process: start each boot with the
    // module state a fresh load would have, so nothing points into an earlier boot.
    mPlatformSettings = nullptr;
    mTextBoxLineCount = 0;
    HostMachineAttach(machine.HostInterface());
    ProcessLibraryConstructorList(nullptr, uefi.SystemTable());

    EarlyVideoOps* hardware = banked ? &mBankedWindowOps : &mLinearFrameBufferOps;
    EARLY_VIDEO_DEVICE_INFO saveArea {};

    // Mode first: the linear SetMode opens the path itself and leaves it open, the banked
    // one programs the adapter through a path the caller opened.
    if (banked) {
        result.OpenStatus = hardware->Open(hardware, &saveArea);
        if (result.OpenStatus != EFI_SUCCESS) {
            ReleaseStaticDriverCopy();
            return result;
        }
        result.SetModeStatus = hardware->SetMode(hardware);
    } else {
        result.SetModeStatus = hardware->SetMode(hardware);
        if (result.SetModeStatus == EFI_SUCCESS)
            hardware->Close(hardware, &saveArea);
        result.OpenStatus = hardware->Open(hardware, &saveArea);
        if (result.OpenStatus != EFI_SUCCESS) {
            ReleaseStaticDriverCopy();
            return result;
        }
    }

    SPLASH_DRAWING_CONTEXT canvas {};
    canvas.Ops = hardware;
    canvas.UpdateMode = updateMode;
    canvas.BiosUpdateWording = biosUpdateWording;
    EarlyVideoSplashState copy = state;
    DrawSplashScreen(&canvas, &copy);

    hardware->Close(hardware, &saveArea);
    ReleaseStaticDriverCopy();
    return result;
}

void ReleaseStaticDriverCopy()
{
    HostMachineAttach(nullptr);
    gImageHandle = nullptr;
    gST = nullptr;
    gBS = nullptr;
    gRT = nullptr;
    gHiiDatabase = nullptr;
    gHiiString = nullptr;
    gHiiFont = nullptr;
    gHiiImage = nullptr;
    gHiiConfigRouting = nullptr;
    mPlatformSettings = nullptr;
    mTextBoxLineCount = 0;
}

}
