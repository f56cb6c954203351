#include "HostImage.h"

#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <system_error>
#include <vector>

namespace Emulator {

namespace {

constexpr char AttachSymbol[] = "HostMachineAttach";

std::string LoaderMessage()
{
    char const* message = dlerror();
    return message == nullptr ? std::string("unknown dynamic loader error") : std::string(message);
}

ErrorOr<std::filesystem::path> CopyToPrivateFile(std::filesystem::path const& imagePath)
{
    std::error_code error;
    auto directory = std::filesystem::temp_directory_path(error);
    if (error)
        directory = "/tmp";
    auto pattern = (directory / "splash-host-image-XXXXXX").string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int const descriptor = mkstemp(name.data());
    if (descriptor < 0)
        return Error { EFI_OUT_OF_RESOURCES, "cannot create a temporary file in " + directory.string() };
    close(descriptor);
    std::filesystem::path copy(name.data());
    std::filesystem::copy_file(imagePath, copy, std::filesystem::copy_options::overwrite_existing, error);
    if (error) {
        std::filesystem::remove(copy, error);
        return Error { EFI_LOAD_ERROR, "cannot copy " + imagePath.string() + ": " + error.message() };
    }
    return copy;
}

}

ErrorOr<std::unique_ptr<HostImage>> HostImage::Load(std::filesystem::path const& imagePath, char const* entrySymbol)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(imagePath, error))
        return Error { EFI_NOT_FOUND, "no host image at " + imagePath.string() };

    auto copy = CopyToPrivateFile(imagePath);
    if (copy.IsError())
        return copy.GetError();

    std::unique_ptr<HostImage> image(new HostImage);
    image->m_sourcePath = imagePath;
    image->m_loadedPath = copy.ReleaseValue();
    image->m_library = dlopen(image->m_loadedPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (image->m_library == nullptr)
        return Error { EFI_LOAD_ERROR, "cannot load " + imagePath.string() + ": " + LoaderMessage() };

    image->m_entryPoint = reinterpret_cast<EntryPoint>(dlsym(image->m_library, entrySymbol));
    if (image->m_entryPoint == nullptr)
        return Error { EFI_LOAD_ERROR, imagePath.string() + " exports no " + entrySymbol };
    image->m_attach = reinterpret_cast<MachineAttach>(dlsym(image->m_library, AttachSymbol));
    if (image->m_attach == nullptr)
        return Error { EFI_LOAD_ERROR, imagePath.string() + " exports no " + AttachSymbol };

    Dl_info info {};
    if (dladdr(reinterpret_cast<void*>(image->m_entryPoint), &info) != 0)
        image->m_base = info.dli_fbase;
    return image;
}

HostImage::~HostImage()
{
    if (m_library != nullptr)
        dlclose(m_library);
    std::error_code error;
    if (!m_loadedPath.empty())
        std::filesystem::remove(m_loadedPath, error);
}

void const* HostImage::Symbol(char const* name) const
{
    return m_library != nullptr ? dlsym(m_library, name) : nullptr;
}

}
