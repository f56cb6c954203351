#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include <Uefi.h>
#include <Protocol/HiiDatabase.h>

#include <Emulator/Uefi/ErrorOr.h>

#include "HiiPackageList.h"

namespace Emulator {

class PoolAllocator;

// The HII database protocol, as far as a console needs it: NewPackageList takes package
// lists in the form HiiAddPackages builds and refuses malformed ones (EFI_INVALID_PARAMETER,
// see ParseHiiPackageList) without reading past their PackageLength; a list whose GUID is
// already registered for the same driver handle is refused too, and taken from another
// handle, as OVMF's database does (two lists added with no driver handle are the same
// handle's). RemovePackageList,
// ListPackageLists, ExportPackageLists and GetPackageListHandle work; package notifications,
// updates and keyboard layouts are EFI_UNSUPPORTED.
//
// Given the pool, it also refuses a list that starts a pool block shorter than its
// PackageLength: a real database would read past the block, this one says so instead.
//
// Simple-font glyphs are kept by code point. When two lists define the same character the
// earlier list's glyph stays in force: the platform's system font is not overridden by
// whoever registers later.
class HiiDatabase {
public:
    explicit HiiDatabase(PoolAllocator const* pool = nullptr);
    ~HiiDatabase();
    HiiDatabase(HiiDatabase const&) = delete;
    HiiDatabase& operator=(HiiDatabase const&) = delete;

    [[nodiscard]] EFI_HII_DATABASE_PROTOCOL* Protocol();

    // Host side: a list added as a platform driver would, e.g. a system font.
    [[nodiscard]] ErrorOr<EFI_HII_HANDLE> AddPackageList(
        std::span<uint8_t const> list, EFI_HANDLE driverHandle = nullptr);

    [[nodiscard]] std::optional<EFI_NARROW_GLYPH> FindNarrowGlyph(char16_t character) const;
    [[nodiscard]] std::optional<EFI_WIDE_GLYPH> FindWideGlyph(char16_t character) const;

    [[nodiscard]] size_t PackageListCount() const { return m_lists.size(); }
    [[nodiscard]] std::vector<EFI_HII_HANDLE> PackageLists() const;
    [[nodiscard]] bool IsPackageList(EFI_HII_HANDLE handle) const { return FindList(handle) != nullptr; }
    // The list's bytes as it was added, and its parts.
    [[nodiscard]] std::optional<std::vector<uint8_t>> PackageListBytes(EFI_HII_HANDLE handle) const;
    [[nodiscard]] HiiPackageList const* Parsed(EFI_HII_HANDLE handle) const;
    [[nodiscard]] uint64_t NewPackageListCalls() const { return m_newCalls; }
    [[nodiscard]] uint64_t RefusedPackageLists() const { return m_refused; }

private:
    struct Instance;
    struct Services;
    struct StoredList {
        HiiPackageList Parsed;
        EFI_HANDLE DriverHandle { nullptr };
        std::vector<uint8_t> Bytes;
        std::unordered_map<char16_t, EFI_NARROW_GLYPH> Narrow;
        std::unordered_map<char16_t, EFI_WIDE_GLYPH> Wide;
    };

    [[nodiscard]] StoredList* FindList(EFI_HII_HANDLE handle) const;
    [[nodiscard]] ErrorOr<EFI_HII_HANDLE> Add(std::span<uint8_t const> bytes, EFI_HANDLE driverHandle);

    [[nodiscard]] EFI_STATUS NewPackageList(
        EFI_HII_PACKAGE_LIST_HEADER const* packageList, EFI_HANDLE driverHandle, EFI_HII_HANDLE* handle);
    [[nodiscard]] EFI_STATUS RemovePackageList(EFI_HII_HANDLE handle);
    [[nodiscard]] EFI_STATUS ListPackageLists(
        uint8_t packageType, EFI_GUID const* packageGuid, UINTN* handleBufferLength, EFI_HII_HANDLE* handles);
    [[nodiscard]] EFI_STATUS ExportPackageLists(
        EFI_HII_HANDLE handle, UINTN* bufferSize, EFI_HII_PACKAGE_LIST_HEADER* buffer);
    [[nodiscard]] EFI_STATUS GetPackageListHandle(EFI_HII_HANDLE handle, EFI_HANDLE* driverHandle);

    PoolAllocator const* m_pool;
    std::unique_ptr<Instance> m_instance;
    // Registration order, which is also the order glyphs are looked up in.
    std::vector<std::unique_ptr<StoredList>> m_lists;
    uint64_t m_newCalls { 0 };
    uint64_t m_refused { 0 };
};

}
