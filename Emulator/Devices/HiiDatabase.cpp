/*
 * Keeps HII package lists in memory and serves them to UEFI callers through a table of function
 * pointers. A supported call enters a static function in Services, which finds the HiiDatabase
 * behind the This pointer and hands over to its member. New lists go through Add, which parses
 * them, copies their bytes and indexes their glyphs; the address of the stored entry is then the
 * handle for the other calls. Queries walk m_lists from front to back, so registration order
 * decides the order of results and which glyph wins.
 */
#include "HiiDatabase.h"

#include "ProtocolInstance.h"

#include <Emulator/Uefi/Guid.h>
#include <Emulator/Uefi/PoolAllocator.h>
#include <Emulator/Uefi/UefiEnvironment.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace Emulator {

namespace {

constexpr uint64_t InstanceSignature = 0x424449494C554D45ULL;   // "EMULIIDB"

}

struct HiiDatabase::Instance : ProtocolInstance<EFI_HII_DATABASE_PROTOCOL, HiiDatabase, InstanceSignature> {};

// The protocol table holds plain function pointers, so these are static and get the object from
// This. Those that answer EFI_UNSUPPORTED do so before looking at any argument, even a null one.
struct HiiDatabase::Services {
    static EFI_STATUS EFIAPI NewPackageList(EFI_HII_DATABASE_PROTOCOL const* This,
        EFI_HII_PACKAGE_LIST_HEADER const* packageList, EFI_HANDLE driverHandle, EFI_HII_HANDLE* handle)
    {
        // An injected failure returns before the owner is reached, so neither m_newCalls nor
        // m_refused counts such a call.
        if (auto const failure = InjectedProtocolFailure(UefiService::HiiNewPackageList))
            return *failure;
        auto* owner = Instance::OwnerOf(This);
        return owner == nullptr ? EFI_INVALID_PARAMETER : owner->NewPackageList(packageList, driverHandle, handle);
    }

    static EFI_STATUS EFIAPI RemovePackageList(EFI_HII_DATABASE_PROTOCOL const* This, EFI_HII_HANDLE handle)
    {
        if (auto const failure = InjectedProtocolFailure(UefiService::HiiRemovePackageList))
            return *failure;
        auto* owner = Instance::OwnerOf(This);
        return owner == nullptr ? EFI_INVALID_PARAMETER : owner->RemovePackageList(handle);
    }

    static EFI_STATUS EFIAPI UpdatePackageList(
        EFI_HII_DATABASE_PROTOCOL const*, EFI_HII_HANDLE, EFI_HII_PACKAGE_LIST_HEADER const*)
    {
        return EFI_UNSUPPORTED;
    }

    static EFI_STATUS EFIAPI ListPackageLists(EFI_HII_DATABASE_PROTOCOL const* This, UINT8 packageType,
        EFI_GUID const* packageGuid, UINTN* handleBufferLength, EFI_HII_HANDLE* handles)
    {
        auto* owner = Instance::OwnerOf(This);
        return owner == nullptr ? EFI_INVALID_PARAMETER
                                : owner->ListPackageLists(packageType, packageGuid, handleBufferLength, handles);
    }

    static EFI_STATUS EFIAPI ExportPackageLists(EFI_HII_DATABASE_PROTOCOL const* This, EFI_HII_HANDLE handle,
        UINTN* bufferSize, EFI_HII_PACKAGE_LIST_HEADER* buffer)
    {
        auto* owner = Instance::OwnerOf(This);
        return owner == nullptr ? EFI_INVALID_PARAMETER : owner->ExportPackageLists(handle, bufferSize, buffer);
    }

    static EFI_STATUS EFIAPI RegisterPackageNotify(EFI_HII_DATABASE_PROTOCOL const*, UINT8, EFI_GUID const*,
        EFI_HII_DATABASE_NOTIFY, EFI_HII_DATABASE_NOTIFY_TYPE, EFI_HANDLE*)
    {
        return EFI_UNSUPPORTED;
    }

    static EFI_STATUS EFIAPI UnregisterPackageNotify(EFI_HII_DATABASE_PROTOCOL const*, EFI_HANDLE)
    {
        return EFI_UNSUPPORTED;
    }

    static EFI_STATUS EFIAPI FindKeyboardLayouts(EFI_HII_DATABASE_PROTOCOL*, UINT16*, EFI_GUID*)
    {
        return EFI_UNSUPPORTED;
    }

    static EFI_STATUS EFIAPI GetKeyboardLayout(
        EFI_HII_DATABASE_PROTOCOL*, EFI_GUID const*, UINT16*, EFI_HII_KEYBOARD_LAYOUT*)
    {
        return EFI_UNSUPPORTED;
    }

    static EFI_STATUS EFIAPI SetKeyboardLayout(EFI_HII_DATABASE_PROTOCOL*, EFI_GUID const*) { return EFI_UNSUPPORTED; }

    static EFI_STATUS EFIAPI GetPackageListHandle(
        EFI_HII_DATABASE_PROTOCOL* This, EFI_HII_HANDLE handle, EFI_HANDLE* driverHandle)
    {
        auto* owner = Instance::OwnerOf(This);
        return owner == nullptr ? EFI_INVALID_PARAMETER : owner->GetPackageListHandle(handle, driverHandle);
    }
};

// The unsupported services get a slot too, so calling one yields a status. The pool may be null,
// which turns off the block size check in NewPackageList.
HiiDatabase::HiiDatabase(PoolAllocator const* pool)
    : m_pool(pool)
    , m_instance(std::make_unique<Instance>())
{
    auto& protocol = m_instance->Protocol;
    protocol.NewPackageList = Services::NewPackageList;
    protocol.RemovePackageList = Services::RemovePackageList;
    protocol.UpdatePackageList = Services::UpdatePackageList;
    protocol.ListPackageLists = Services::ListPackageLists;
    protocol.ExportPackageLists = Services::ExportPackageLists;
    protocol.RegisterPackageNotify = Services::RegisterPackageNotify;
    protocol.UnregisterPackageNotify = Services::UnregisterPackageNotify;
    protocol.FindKeyboardLayouts = Services::FindKeyboardLayouts;
    protocol.GetKeyboardLayout = Services::GetKeyboardLayout;
    protocol.SetKeyboardLayout = Services::SetKeyboardLayout;
    protocol.GetPackageListHandle = Services::GetPackageListHandle;
    m_instance->Bind(this);
}

HiiDatabase::~HiiDatabase()
{
    m_instance->Unbind();
}

EFI_HII_DATABASE_PROTOCOL* HiiDatabase::Protocol()
{
    return &m_instance->Protocol;
}

// Compares the handle with the address of each entry and does not dereference it, so a null or
// foreign value simply gives nullptr.
HiiDatabase::StoredList* HiiDatabase::FindList(EFI_HII_HANDLE handle) const
{
    for (auto const& list : m_lists) {
        if (list.get() == handle)
            return list.get();
    }
    return nullptr;
}

// Shared by the protocol call and the host's AddPackageList. Parsing and the duplicate check come
// before anything is stored, so a refused list leaves the database as it was.
ErrorOr<EFI_HII_HANDLE> HiiDatabase::Add(std::span<uint8_t const> bytes, EFI_HANDLE driverHandle)
{
    auto parsed = TRY(ParseHiiPackageList(bytes));
    for (auto const& list : m_lists) {
        if (SameGuid(list->Parsed.Guid, parsed.Guid) && list->DriverHandle == driverHandle)
            return Error { EFI_INVALID_PARAMETER,
                "a package list with this GUID is registered for this driver already" };
    }
    auto stored = std::make_unique<StoredList>();
    stored->Parsed = std::move(parsed);
    stored->DriverHandle = driverHandle;
    // Listing and exporting read this copy, not the caller's buffer; the package offsets in Parsed
    // count from its first byte.
    stored->Bytes.assign(bytes.begin(), bytes.end());
    // Within one list, too, the first glyph of a character is the one that counts.
    for (auto const& glyph : stored->Parsed.NarrowGlyphs)
        stored->Narrow.emplace(glyph.UnicodeWeight, glyph);
    for (auto const& glyph : stored->Parsed.WideGlyphs)
        stored->Wide.emplace(glyph.UnicodeWeight, glyph);
    // m_lists holds pointers, so an entry stays in place when the vector grows or another entry is
    // erased. That is what lets its address serve as a lasting handle.
    m_lists.push_back(std::move(stored));
    return static_cast<EFI_HII_HANDLE>(m_lists.back().get());
}

// Bypasses the counters and the pool check of NewPackageList: the span gives the length, and the
// caller receives the full Error instead of only its status.
ErrorOr<EFI_HII_HANDLE> HiiDatabase::AddPackageList(std::span<uint8_t const> list, EFI_HANDLE driverHandle)
{
    return Add(list, driverHandle);
}

// m_newCalls goes up on entry and m_refused on each failing exit, so their difference is the
// number of lists accepted through the protocol. *handle is written only on success.
EFI_STATUS HiiDatabase::NewPackageList(
    EFI_HII_PACKAGE_LIST_HEADER const* packageList, EFI_HANDLE driverHandle, EFI_HII_HANDLE* handle)
{
    ++m_newCalls;
    if (packageList == nullptr || handle == nullptr) {
        ++m_refused;
        return EFI_INVALID_PARAMETER;
    }
    // The header is all that may be read before its PackageLength says how much more there is.
    UINT32 length;
    // memcpy works at any address, whereas reading the field directly would need packageList to be
    // aligned.
    std::memcpy(&length,
        reinterpret_cast<uint8_t const*>(packageList) + offsetof(EFI_HII_PACKAGE_LIST_HEADER, PackageLength),
        sizeof(length));
    if (length < sizeof(EFI_HII_PACKAGE_LIST_HEADER)) {
        ++m_refused;
        return EFI_INVALID_PARAMETER;
    }
    if (m_pool != nullptr) {
        // Must precede Add, which reads length bytes. A block of 64 bytes with a PackageLength of
        // 80 is refused here; if BlockSize gives no value, the stated length is used as it is.
        if (auto block = m_pool->BlockSize(packageList); block && *block < length) {
            ++m_refused;
            return EFI_INVALID_PARAMETER;
        }
    }
    auto added = Add({ reinterpret_cast<uint8_t const*>(packageList), length }, driverHandle);
    if (added.IsError()) {
        ++m_refused;
        return added.GetError().Status;
    }
    *handle = added.Value();
    return EFI_SUCCESS;
}

// Erasing destroys the entry, so a pointer obtained from Parsed for this handle dangles from then
// on. A character this list defined is then taken from the next list that defines it, if there is
// one.
EFI_STATUS HiiDatabase::RemovePackageList(EFI_HII_HANDLE handle)
{
    auto found = std::find_if(m_lists.begin(), m_lists.end(), [&](auto const& list) { return list.get() == handle; });
    if (found == m_lists.end())
        return EFI_NOT_FOUND;
    m_lists.erase(found);
    return EFI_SUCCESS;
}

// Sizes are in bytes, not in handles. With 8-byte handles and three matches, an offer of 16 stores
// 24 in *handleBufferLength, copies nothing and gives EFI_BUFFER_TOO_SMALL. A length of zero with
// null handles thus serves as a size query. When nothing matches, the length keeps its value.
EFI_STATUS HiiDatabase::ListPackageLists(
    uint8_t packageType, EFI_GUID const* packageGuid, UINTN* handleBufferLength, EFI_HII_HANDLE* handles)
{
    if (handleBufferLength == nullptr)
        return EFI_INVALID_PARAMETER;
    if (*handleBufferLength > 0 && handles == nullptr)
        return EFI_INVALID_PARAMETER;
    // The GUID must be given exactly when GUID packages are asked for; either one without the
    // other is refused.
    if ((packageType == EFI_HII_PACKAGE_TYPE_GUID) != (packageGuid != nullptr))
        return EFI_INVALID_PARAMETER;
    std::vector<EFI_HII_HANDLE> matching;
    for (auto const& list : m_lists) {
        bool match = packageType == EFI_HII_PACKAGE_TYPE_ALL;
        for (auto const& package : list->Parsed.Packages) {
            if (package.Type != packageType)
                continue;
            // For other types one package of the type is enough. A GUID package must also be long
            // enough to hold a GUID after its header, which is checked first so that memcmp stays
            // inside the package.
            if (packageType != EFI_HII_PACKAGE_TYPE_GUID) {
                match = true;
            } else if (package.Length >= sizeof(EFI_HII_PACKAGE_HEADER) + sizeof(EFI_GUID)
                && std::memcmp(list->Bytes.data() + package.Offset + sizeof(EFI_HII_PACKAGE_HEADER), packageGuid,
                       sizeof(EFI_GUID))
                    == 0) {
                match = true;
            }
        }
        if (match)
            matching.push_back(list.get());
    }
    if (matching.empty())
        return EFI_NOT_FOUND;
    UINTN const needed = matching.size() * sizeof(EFI_HII_HANDLE);
    UINTN const offered = *handleBufferLength;
    *handleBufferLength = needed;
    if (offered < needed)
        return EFI_BUFFER_TOO_SMALL;
    std::copy(matching.begin(), matching.end(), handles);
    return EFI_SUCCESS;
}

// A null handle exports all lists, one directly after the other in registration order. If the
// database is empty, that gives EFI_SUCCESS with a size of 0, whereas an unknown handle gives
// EFI_NOT_FOUND.
EFI_STATUS HiiDatabase::ExportPackageLists(
    EFI_HII_HANDLE handle, UINTN* bufferSize, EFI_HII_PACKAGE_LIST_HEADER* buffer)
{
    if (bufferSize == nullptr)
        return EFI_INVALID_PARAMETER;
    if (*bufferSize > 0 && buffer == nullptr)
        return EFI_INVALID_PARAMETER;
    std::vector<StoredList const*> lists;
    if (handle == nullptr) {
        for (auto const& list : m_lists)
            lists.push_back(list.get());
    } else {
        auto const* list = FindList(handle);
        if (list == nullptr)
            return EFI_NOT_FOUND;
        lists.push_back(list);
    }
    UINTN needed = 0;
    for (auto const* list : lists)
        needed += list->Bytes.size();
    UINTN const offered = *bufferSize;
    *bufferSize = needed;
    if (offered < needed)
        return EFI_BUFFER_TOO_SMALL;
    auto* out = reinterpret_cast<uint8_t*>(buffer);
    for (auto const* list : lists) {
        std::memcpy(out, list->Bytes.data(), list->Bytes.size());
        out += list->Bytes.size();
    }
    return EFI_SUCCESS;
}

// An unknown handle is EFI_INVALID_PARAMETER here, not EFI_NOT_FOUND as in RemovePackageList. The
// driver handle returned can itself be null, for a list added without one.
EFI_STATUS HiiDatabase::GetPackageListHandle(EFI_HII_HANDLE handle, EFI_HANDLE* driverHandle)
{
    if (driverHandle == nullptr)
        return EFI_INVALID_PARAMETER;
    auto const* list = FindList(handle);
    if (list == nullptr)
        return EFI_INVALID_PARAMETER;
    *driverHandle = list->DriverHandle;
    return EFI_SUCCESS;
}

// Asks each list's map in turn and stops at the first hit. The result is a copy, so it outlives
// the list.
std::optional<EFI_NARROW_GLYPH> HiiDatabase::FindNarrowGlyph(char16_t character) const
{
    for (auto const& list : m_lists) {
        if (auto found = list->Narrow.find(character); found != list->Narrow.end())
            return found->second;
    }
    return std::nullopt;
}

std::optional<EFI_WIDE_GLYPH> HiiDatabase::FindWideGlyph(char16_t character) const
{
    for (auto const& list : m_lists) {
        if (auto found = list->Wide.find(character); found != list->Wide.end())
            return found->second;
    }
    return std::nullopt;
}

std::vector<EFI_HII_HANDLE> HiiDatabase::PackageLists() const
{
    std::vector<EFI_HII_HANDLE> handles;
    for (auto const& list : m_lists)
        handles.push_back(list.get());
    return handles;
}

// The copy can be kept after the list is removed; the pointer from Parsed cannot.
std::optional<std::vector<uint8_t>> HiiDatabase::PackageListBytes(EFI_HII_HANDLE handle) const
{
    auto const* list = FindList(handle);
    if (list == nullptr)
        return std::nullopt;
    return list->Bytes;
}

HiiPackageList const* HiiDatabase::Parsed(EFI_HII_HANDLE handle) const
{
    auto const* list = FindList(handle);
    return list == nullptr ? nullptr : &list->Parsed;
}

}
