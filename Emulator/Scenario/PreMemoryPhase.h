#pragma once

// The emulator's stand-in for the pre-memory phase of the splash feature. That phase is
// part of the same feature and shares its back ends and screen composition, so the stand-in
// is a host image of its own built from the feature's sources (cmake/HostImage.cmake),
// loaded afresh for every boot as the driver is: before the driver is loaded, it brings the
// adapter up with the chosen back end's SetMode and paints the initial splash.

#include <EarlyVideoSplashState.h>
#include <Host/HostPreMemory.h>

#include "Emulator/Uefi/ErrorOr.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace Emulator {

class HostImage;
class UefiEnvironment;
class Machine;

struct PreMemoryResult {
    uint64_t SetModeStatus { 0 };
    uint64_t OpenStatus { 0 };
};

// One fresh copy of the pre-memory image, for one boot.
class PreMemoryImage {
public:
    [[nodiscard]] static ErrorOr<std::unique_ptr<PreMemoryImage>> Load(
        std::filesystem::path const& imagePath = SPLASH_PRE_MEMORY_IMAGE_PATH);
    ~PreMemoryImage();
    PreMemoryImage(PreMemoryImage const&) = delete;
    PreMemoryImage& operator=(PreMemoryImage const&) = delete;

    // Runs before the driver's entry; the HOB list, PCDs and providers must already be in
    // place. The image sees the machine only while the phase runs.
    [[nodiscard]] PreMemoryResult Run(UefiEnvironment& uefi, Machine& machine, bool banked, bool updateMode,
        bool biosUpdateWording, EarlyVideoSplashState const& state);

    // Draws the state on the target with the feature's composition, detached from the
    // machine, so it draws only into the target. The composition keeps nothing of a call
    // but what the library constructors and the located settings protocol leave, all of
    // them this boot's: the image goes with the boot's server.
    void Compose(UefiEnvironment& uefi, EarlyVideoSplashState const& state, HOST_COMPOSITION_FLAGS const& flags,
        EarlyVideoOps* target) const;

private:
    PreMemoryImage() = default;

    std::unique_ptr<HostImage> m_image;
    HOST_PRE_MEMORY_ENTRY_POINT m_entry { nullptr };
    HOST_PRE_MEMORY_COMPOSE_STATE m_compose { nullptr };
};

}
