/** @file
  A tiny host image for the image loader's tests: it proves that its globals start at zero
  on every load, that the machine and the image handle reach it, and that it can call the
  boot services through the table it is given.
**/
#include <Uefi.h>
#include <Host/HostMachine.h>
#include <Protocol/LoadedImage.h>

#define EXPORT extern "C" __attribute__((visibility("default")))

STATIC CONST HOST_MACHINE_INTERFACE* mMachine;

EXPORT VOID EFIAPI HostMachineAttach(IN CONST HOST_MACHINE_INTERFACE* Machine)
{
    mMachine = Machine;
}

#ifndef UEFI_TEST_IMAGE_WITHOUT_ENTRY_POINT

STATIC UINTN mEntryCount;
STATIC UINTN mTestInterface;

STATIC EFI_GUID mTestImageProtocolGuid
    = { 0x5E5710FF, 0x7E57, 0x4E57, { 0x8A, 0x11, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF } };
STATIC EFI_GUID mLoadedImageProtocolGuid = EFI_LOADED_IMAGE_PROTOCOL_GUID;

EXPORT EFI_STATUS EFIAPI _ModuleEntryPoint(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE* SystemTable)
{
    EFI_STATUS Status;
    VOID* LoadedImage;
    EFI_HANDLE Handle;

    //
    // A second entry into the same copy would mean the loader reused a mapping.
    //
    mEntryCount++;
    if (mEntryCount != 1) {
        return EFI_ALREADY_STARTED;
    }

    Status = SystemTable->BootServices->HandleProtocol(ImageHandle, &mLoadedImageProtocolGuid, &LoadedImage);
    if (EFI_ERROR(Status)) {
        return Status;
    }

    if (mMachine != NULL) {
        mMachine->IoWrite(mMachine->Context, 0x80, 1, 0x5A);
    }

    Handle = NULL;
    return SystemTable->BootServices->InstallMultipleProtocolInterfaces(
        &Handle, &mTestImageProtocolGuid, &mTestInterface, NULL);
}

#endif
