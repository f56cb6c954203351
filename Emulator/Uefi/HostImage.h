#pragma once

#include <filesystem>
#include <memory>

#include <Uefi.h>
#include <Host/HostMachine.h>

#include "ErrorOr.h"

namespace Emulator {

// The driver's host image, loaded the way a DXE core loads a PE image: afresh. The shared
// object is copied to a file of its own before it is opened, so the dynamic loader maps a
// new copy with zeroed globals even while an earlier copy is still mapped.
class HostImage {
public:
    using EntryPoint = EFI_STATUS(EFIAPI*)(EFI_HANDLE imageHandle, EFI_SYSTEM_TABLE* systemTable);
    using MachineAttach = VOID(EFIAPI*)(HOST_MACHINE_INTERFACE const* machine);

    // The image must export its entry (the DXE driver's _ModuleEntryPoint, or the named
    // entry of another host image) and HostMachineAttach.
    [[nodiscard]] static ErrorOr<std::unique_ptr<HostImage>> Load(
        std::filesystem::path const& imagePath, char const* entrySymbol = "_ModuleEntryPoint");
    ~HostImage();
    HostImage(HostImage const&) = delete;
    HostImage& operator=(HostImage const&) = delete;

    void Attach(HOST_MACHINE_INTERFACE const* machine) const { m_attach(machine); }
    // Only for an image whose entry is _ModuleEntryPoint.
    [[nodiscard]] EFI_STATUS Start(EFI_HANDLE imageHandle, EFI_SYSTEM_TABLE* systemTable) const
    {
        return m_entryPoint(imageHandle, systemTable);
    }

    [[nodiscard]] std::filesystem::path const& SourcePath() const { return m_sourcePath; }
    [[nodiscard]] std::filesystem::path const& LoadedPath() const { return m_loadedPath; }
    // Where the loader mapped the image; what a loaded-image protocol reports as its base.
    [[nodiscard]] void* Base() const { return m_base; }
    // A global or function the image exports (see cmake/HostImage.map and
    // cmake/HostPreMemoryImage.map), or NULL.
    [[nodiscard]] void const* Symbol(char const* name) const;

private:
    HostImage() = default;

    std::filesystem::path m_sourcePath;
    std::filesystem::path m_loadedPath;
    void* m_library { nullptr };
    void* m_base { nullptr };
    EntryPoint m_entryPoint { nullptr };
    MachineAttach m_attach { nullptr };
};

}
