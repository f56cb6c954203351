/*
 * Loads a host image, resolves the functions it exports and calls them with the boot's system
 * table. Load makes the instances, filling the image and the function pointers before Run or
 * Compose can be reached. Run lends the machine to the image for the length of one call, while
 * Compose attaches nothing and draws on the target it is given.
 */
#include "PreMemoryPhase.h"

#include <Emulator/Machine/Machine.h>
#include <Emulator/Uefi/HostImage.h>
#include <Emulator/Uefi/UefiEnvironment.h>

namespace Emulator {

ErrorOr<std::unique_ptr<PreMemoryImage>> PreMemoryImage::Load(std::filesystem::path const& imagePath)
{
    auto loaded = TRY(HostImage::Load(imagePath, HOST_PRE_MEMORY_ENTRY_POINT_NAME));
    std::unique_ptr<PreMemoryImage> image(new PreMemoryImage);
    image->m_image = std::move(loaded);
    image->m_entry = reinterpret_cast<HOST_PRE_MEMORY_ENTRY_POINT>(
        const_cast<void*>(image->m_image->Symbol(HOST_PRE_MEMORY_ENTRY_POINT_NAME)));
    image->m_compose = reinterpret_cast<HOST_PRE_MEMORY_COMPOSE_STATE>(
        const_cast<void*>(image->m_image->Symbol(HOST_PRE_MEMORY_COMPOSE_STATE_NAME)));
    // A missing composition export becomes a load error naming the file, so Compose needs no null
    // check of its own.
    if (image->m_compose == nullptr)
        return Error { EFI_LOAD_ERROR, imagePath.string() + " exports no " + HOST_PRE_MEMORY_COMPOSE_STATE_NAME };
    return image;
}

PreMemoryImage::~PreMemoryImage() = default;

PreMemoryResult PreMemoryImage::Run(UefiEnvironment& uefi, Machine& machine, bool banked, bool updateMode,
    bool biosUpdateWording, EarlyVideoSplashState const& state)
{
    HOST_PRE_MEMORY_REQUEST request {};
    request.Banked = banked;
    request.UpdateMode = updateMode;
    request.BiosUpdateWording = biosUpdateWording;
    request.State = &state;
    m_image->Attach(machine.HostInterface());
    (void)m_entry(uefi.SystemTable(), &request);
    // Detached before returning, so a later Compose finds no machine behind the image.
    m_image->Attach(nullptr);
    return { request.SetModeStatus, request.OpenStatus };
}

void PreMemoryImage::Compose(UefiEnvironment& uefi, EarlyVideoSplashState const& state,
    HOST_COMPOSITION_FLAGS const& flags, EarlyVideoOps* target) const
{
    m_compose(uefi.SystemTable(), &state, &flags, target);
}

}
