/*
 * Loads a driver's shared object through the dynamic loader and gives each boot an image whose
 * globals are in their just-loaded state. Load chooses between two ways: LoadCopy opens a
 * temporary copy that the destructor closes and deletes, while LoadFromResident keeps one mapping
 * per path and writes saved bytes back over its data. For the second way, the ELF helpers work out
 * which address ranges may be saved and rewritten. The resident mappings and the mode flag are
 * shared by the whole process and have no lock here, so loads must not run at the same time.
 */
#include "HostImage.h"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace Emulator {

namespace {

constexpr char AttachSymbol[] = "HostMachineAttach";

// dlerror() hands over the pending message and clears it, so a second call in a row gives null.
// The text is copied because later loader calls may overwrite it.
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
    // mkstemp writes the chosen name over the X characters, so it needs a writable buffer with its
    // own terminator.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int const descriptor = mkstemp(name.data());
    if (descriptor < 0)
        return Error { EFI_OUT_OF_RESOURCES, "cannot create a temporary file in " + directory.string() };
    // Only the unique name is needed from here on; the copy below goes by path.
    close(descriptor);
    std::filesystem::path copy(name.data());
    // mkstemp has already created the file, so without overwrite_existing the copy would fail.
    std::filesystem::copy_file(imagePath, copy, std::filesystem::copy_options::overwrite_existing, error);
    if (error) {
        std::filesystem::remove(copy, error);
        return Error { EFI_LOAD_ERROR, "cannot copy " + imagePath.string() + ": " + error.message() };
    }
    return copy;
}

// An address range of a mapped image: [Start, End).
struct AddressRange {
    uintptr_t Start { 0 };
    uintptr_t End { 0 };
};

// Ranges minus the parts that lie in any of Holes.
std::vector<AddressRange> Subtract(std::vector<AddressRange> ranges, std::vector<AddressRange> const& holes)
{
    // Each hole is cut from what the earlier holes left, and one range may become two: [0x1000,
    // 0x5000) minus [0x2000, 0x3000) leaves [0x1000, 0x2000) and [0x3000, 0x5000). A hole covering
    // the whole range leaves nothing, and one that merely touches an end changes nothing.
    for (auto const& hole : holes) {
        std::vector<AddressRange> kept;
        for (auto const& range : ranges) {
            if (hole.End <= range.Start || hole.Start >= range.End) {
                kept.push_back(range);
                continue;
            }
            if (range.Start < hole.Start)
                kept.push_back({ range.Start, hole.Start });
            if (hole.End < range.End)
                kept.push_back({ hole.End, range.End });
        }
        ranges = std::move(kept);
    }
    return ranges;
}

// The sections of an ELF file whose names start with Prefix, as offsets from its base.
std::vector<AddressRange> SectionsNamed(std::filesystem::path const& file, std::string const& prefix)
{
    // Opened at the end, so that tellg() gives the file's size. A file that cannot be read ends up
    // as an empty buffer and yields no sections.
    std::ifstream stream(file, std::ios::binary | std::ios::ate);
    std::vector<char> bytes(stream ? static_cast<size_t>(stream.tellg()) : 0);
    stream.seekg(0);
    stream.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!stream)
        bytes.clear();
    std::vector<AddressRange> sections;
    Elf64_Ehdr header {};
    if (bytes.size() < sizeof(header))
        return sections;
    std::memcpy(&header, bytes.data(), sizeof(header));
    // sectionAt steps through the table by sizeof(Elf64_Shdr), so a file with another entry size
    // is turned away along with files that lack the ELF magic.
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_shentsize != sizeof(Elf64_Shdr))
        return sections;
    auto sectionAt = [&](size_t index, Elf64_Shdr& section) {
        size_t const offset = header.e_shoff + index * sizeof(Elf64_Shdr);
        if (offset + sizeof(Elf64_Shdr) > bytes.size())
            return false;
        std::memcpy(&section, bytes.data() + offset, sizeof(section));
        return true;
    };
    // The section that e_shstrndx points to holds the names; each sh_name is an offset into it.
    Elf64_Shdr names {};
    if (!sectionAt(header.e_shstrndx, names))
        return sections;
    for (size_t index = 0; index < header.e_shnum; ++index) {
        Elf64_Shdr section {};
        if (!sectionAt(index, section) || names.sh_offset + section.sh_name >= bytes.size())
            continue;
        char const* name = bytes.data() + names.sh_offset + section.sh_name;
        size_t const room = bytes.size() - (names.sh_offset + section.sh_name);
        // strnlen equals room when no terminator comes before the end of the file, and such a name
        // is skipped. An address of 0 marks a section that is not mapped at run time, such as
        // debug data.
        if (strnlen(name, room) < room && std::string(name).starts_with(prefix) && section.sh_addr != 0)
            sections.push_back({ section.sh_addr, section.sh_addr + section.sh_size });
    }
    return sections;
}

// Base and Name are filled in by the caller and select the image; CollectSegments adds the ranges,
// as absolute addresses. Name is borrowed from the loader's link map, so it is good only while the
// image is mapped.
struct ImageSegments {
    uintptr_t Base { 0 };
    char const* Name { nullptr };
    std::vector<AddressRange> Writable;
    std::vector<AddressRange> ReadOnlyAfterRelocation;
};

// Called by dl_iterate_phdr once for each loaded object: 0 moves on to the next, and 1 ends the
// walk once the image is found.
int CollectSegments(dl_phdr_info* info, size_t, void* context)
{
    auto& image = *static_cast<ImageSegments*>(context);
    if (info->dlpi_addr != image.Base || info->dlpi_name == nullptr || std::strcmp(info->dlpi_name, image.Name) != 0)
        return 0;
    for (size_t index = 0; index < info->dlpi_phnum; ++index) {
        auto const& segment = info->dlpi_phdr[index];
        AddressRange const range { image.Base + segment.p_vaddr, image.Base + segment.p_vaddr + segment.p_memsz };
        // p_memsz rather than the file size, so that the zero-filled tail (.bss) is in the range
        // too. The RELRO range overlaps a writable segment, but the loader makes it read-only
        // after relocation, and writing there would fault; it is collected apart to be subtracted.
        if (segment.p_type == PT_LOAD && (segment.p_flags & PF_W) != 0)
            image.Writable.push_back(range);
        else if (segment.p_type == PT_GNU_RELRO)
            image.ReadOnlyAfterRelocation.push_back(range);
    }
    return 1;
}

// Plain byte copies: the image's data holds the redzones of an instrumented build, which an
// instrumented copy would report.
__attribute__((no_sanitize("address"))) void CopyBytes(volatile uint8_t* to, uint8_t const volatile* from, size_t count)
{
    for (size_t index = 0; index < count; ++index)
        to[index] = from[index];
}

// Load looks at this on each call, so a change affects later loads only.
bool g_loadResident = false;

}

// A resident mapping: loaded once, its writable data kept as it was right after the load.
struct HostImage::Resident {
    std::filesystem::path SourcePath;
    void* Library { nullptr };
    void* Base { nullptr };
    MachineAttach Attach { nullptr };
    // Start is an absolute address in the live mapping, which stays good because a resident image
    // is not unmapped.
    struct Snapshot {
        uintptr_t Start;
        std::vector<uint8_t> Bytes;
    };
    std::vector<Snapshot> Data;
    bool InUse { false };

    // Overwrites the image's live globals, so no code of the image may be running and no boot may
    // still rely on them; InUse guards the latter.
    void Restore() const
    {
        for (auto const& part : Data)
            CopyBytes(reinterpret_cast<volatile uint8_t*>(part.Start), part.Bytes.data(), part.Bytes.size());
    }
};

namespace {

// Never unloaded: the process ends with them mapped.
std::vector<HostImage::Resident*>& ResidentImages()
{
    static auto* images = new std::vector<HostImage::Resident*>;
    return *images;
}

}

void HostImage::LoadResident(bool resident)
{
    g_loadResident = resident;
}

ErrorOr<std::unique_ptr<HostImage>> HostImage::LoadFromResident(
    std::filesystem::path const& imagePath, char const* entrySymbol)
{
    Resident* resident = nullptr;
    for (auto* candidate : ResidentImages()) {
        // Paths are compared as written: two spellings of one file count as two images.
        if (candidate->SourcePath == imagePath)
            resident = candidate;
    }
    if (resident == nullptr) {
        // Mapped once for the process, so the image's own file serves: no copy to clean up,
        // and its symbols stay readable for the sanitizers' and libFuzzer's reports.
        auto image = TRY(LoadCopy(imagePath, entrySymbol, false));

        link_map* map = nullptr;
        if (dlinfo(image->m_library, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr)
            return Error { EFI_LOAD_ERROR,
                "cannot find the mapping of " + imagePath.string() + ": " + LoaderMessage() };
        ImageSegments segments;
        segments.Base = map->l_addr;
        segments.Name = map->l_name;
        dl_iterate_phdr(CollectSegments, &segments);
        // The section addresses come from the file and are relative to its base, so the load
        // address is added to match the segment ranges.
        auto counters = SectionsNamed(imagePath, "__sancov");
        for (auto& section : counters) {
            section.Start += segments.Base;
            section.End += segments.Base;
        }
        auto holes = segments.ReadOnlyAfterRelocation;
        holes.insert(holes.end(), counters.begin(), counters.end());

        auto* kept = new Resident;
        kept->SourcePath = imagePath;
        // Takes the library handle away from the temporary image, whose destructor would otherwise
        // dlclose the mapping at the end of this block.
        kept->Library = std::exchange(image->m_library, nullptr);
        kept->Base = image->m_base;
        kept->Attach = image->m_attach;
        // Taken before any caller can attach or start the image, so the bytes hold relocated data
        // and the results of static constructors, but nothing from a boot.
        for (auto const& range : Subtract(segments.Writable, holes)) {
            auto const* start = reinterpret_cast<uint8_t const volatile*>(range.Start);
            Resident::Snapshot part { range.Start, std::vector<uint8_t>(range.End - range.Start) };
            CopyBytes(part.Bytes.data(), start, part.Bytes.size());
            kept->Data.push_back(std::move(part));
        }
        ResidentImages().push_back(kept);
        resident = kept;
    }
    // Checked before Restore, which would otherwise wipe the globals of a boot still under way.
    if (resident->InUse)
        return Error { EFI_ACCESS_DENIED, "the resident copy of " + imagePath.string() + " is in use by another boot" };

    // Looked up on each load, as a later load of the same path may name another entry. A failure
    // here leaves InUse unset, so the mapping can still be borrowed.
    auto const entry = reinterpret_cast<EntryPoint>(dlsym(resident->Library, entrySymbol));
    if (entry == nullptr)
        return Error { EFI_LOAD_ERROR, imagePath.string() + " exports no " + entrySymbol };

    resident->Restore();
    resident->InUse = true;
    // m_library and m_loadedPath stay empty in a borrowed image, so its destructor clears InUse
    // and neither closes nor deletes anything.
    std::unique_ptr<HostImage> image(new HostImage);
    image->m_sourcePath = imagePath;
    image->m_base = resident->Base;
    image->m_entryPoint = entry;
    image->m_attach = resident->Attach;
    image->m_resident = resident;
    return image;
}

ErrorOr<std::unique_ptr<HostImage>> HostImage::Load(std::filesystem::path const& imagePath, char const* entrySymbol)
{
    return g_loadResident ? LoadFromResident(imagePath, entrySymbol) : LoadCopy(imagePath, entrySymbol, true);
}

ErrorOr<std::unique_ptr<HostImage>> HostImage::LoadCopy(
    std::filesystem::path const& imagePath, char const* entrySymbol, bool privateCopy)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(imagePath, error))
        return Error { EFI_NOT_FOUND, "no host image at " + imagePath.string() };

    // Created before the copy and the dlopen, so on each later error return the destructor closes
    // the library and removes the temporary file.
    std::unique_ptr<HostImage> image(new HostImage);
    image->m_sourcePath = imagePath;
    std::filesystem::path opened = imagePath;
    if (privateCopy) {
        image->m_loadedPath = TRY(CopyToPrivateFile(imagePath));
        opened = image->m_loadedPath;
    }
    // RTLD_NOW makes an unresolved symbol fail here instead of in the middle of a boot; RTLD_LOCAL
    // keeps this image's symbols from satisfying those of images loaded later.
    image->m_library = dlopen(opened.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (image->m_library == nullptr)
        return Error { EFI_LOAD_ERROR, "cannot load " + imagePath.string() + ": " + LoaderMessage() };

    image->m_entryPoint = reinterpret_cast<EntryPoint>(dlsym(image->m_library, entrySymbol));
    if (image->m_entryPoint == nullptr)
        return Error { EFI_LOAD_ERROR, imagePath.string() + " exports no " + entrySymbol };
    image->m_attach = reinterpret_cast<MachineAttach>(dlsym(image->m_library, AttachSymbol));
    if (image->m_attach == nullptr)
        return Error { EFI_LOAD_ERROR, imagePath.string() + " exports no " + AttachSymbol };

    Dl_info info {};
    // dladdr returns 0 on failure, unlike most loader calls; the base then stays null and the load
    // still succeeds.
    if (dladdr(reinterpret_cast<void*>(image->m_entryPoint), &info) != 0)
        image->m_base = info.dli_fbase;
    return image;
}

HostImage::~HostImage()
{
    if (m_resident != nullptr)
        m_resident->InUse = false;
    if (m_library != nullptr)
        dlclose(m_library);
    std::error_code error;
    if (!m_loadedPath.empty())
        std::filesystem::remove(m_loadedPath, error);
}

void const* HostImage::Symbol(char const* name) const
{
    // A borrowed image has no library handle of its own, so the lookup goes through the resident
    // mapping's.
    void* library = m_resident != nullptr ? m_resident->Library : m_library;
    return library != nullptr ? dlsym(library, name) : nullptr;
}

}
