#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <vector>

#include <Uefi.h>
#include <Host/HostMachine.h>

#include "ErrorOr.h"

namespace Emulator {

// The driver's host image, loaded the way a DXE core loads a PE image: afresh. The shared
// object is copied to a file of its own before it is opened, so the dynamic loader maps a
// new copy with zeroed globals even while an earlier copy is still mapped.
//
// Resident loading, for fuzz targets that boot thousands of times in one process: an image
// built with coverage counters cannot be unmapped under libFuzzer, which keeps reading the
// counters of every module it has seen. The first load of a path (the file itself, as no
// second copy is ever mapped) then stays mapped for the life of the process, and every
// later load of it writes the image's writable data back as it was right after that first
// load, which is what a fresh copy would hold: an image keeps all of its state in its
// globals and in the boot-services pool. The coverage counters are left alone. One boot at
// a time may hold a resident image of a path.
class HostImage {
public:
    using EntryPoint = EFI_STATUS(EFIAPI*)(EFI_HANDLE imageHandle, EFI_SYSTEM_TABLE* systemTable);
    using MachineAttach = VOID(EFIAPI*)(HOST_MACHINE_INTERFACE const* machine);

    // The image must export its entry (the DXE driver's _ModuleEntryPoint, or the named
    // entry of another host image) and HostMachineAttach.
    [[nodiscard]] static ErrorOr<std::unique_ptr<HostImage>> Load(
        std::filesystem::path const& imagePath, char const* entrySymbol = "_ModuleEntryPoint");
    // For the whole process from here on; images loaded before are not affected.
    static void LoadResident(bool resident);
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

    struct Resident;

private:
    HostImage() = default;
    [[nodiscard]] static ErrorOr<std::unique_ptr<HostImage>> LoadCopy(
        std::filesystem::path const& imagePath, char const* entrySymbol, bool privateCopy);
    [[nodiscard]] static ErrorOr<std::unique_ptr<HostImage>> LoadFromResident(
        std::filesystem::path const& imagePath, char const* entrySymbol);

    std::filesystem::path m_sourcePath;
    std::filesystem::path m_loadedPath;
    void* m_library { nullptr };
    void* m_base { nullptr };
    EntryPoint m_entryPoint { nullptr };
    MachineAttach m_attach { nullptr };
    Resident* m_resident { nullptr };   // the mapping this load borrows, in resident loading
};

}
