#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include <Uefi.h>
#include <Uefi/UefiInternalFormRepresentation.h>

#include <Emulator/Uefi/ErrorOr.h>

namespace Emulator {

struct HiiPackageSummary {
    uint8_t Type { 0 };
    uint32_t Offset { 0 };   // from the start of the list
    uint32_t Length { 0 };   // with its header
};

// A package list taken apart: every package, and the glyphs of its simple-font packages.
struct HiiPackageList {
    EFI_GUID Guid {};
    std::vector<HiiPackageSummary> Packages;   // without the end package
    std::vector<EFI_NARROW_GLYPH> NarrowGlyphs;
    std::vector<EFI_WIDE_GLYPH> WideGlyphs;
};

// Checks a whole package list (header, packages, end package) held in exactly these bytes,
// and never reads outside them. Malformed lists are EFI_INVALID_PARAMETER errors: a
// PackageLength other than the bytes' size, a package header cut off, a package shorter
// than its header or running past the list, a missing end package or anything after it,
// a simple-font package whose glyph counts do not fill it exactly.
[[nodiscard]] ErrorOr<HiiPackageList> ParseHiiPackageList(std::span<uint8_t const> bytes);

// The form in which the build tools hand a package over: a UINT32 length of the whole
// block (itself included), then the package. For host-side tests and platform fonts.
[[nodiscard]] std::vector<uint8_t> SimpleFontPackageBlock(
    std::span<EFI_NARROW_GLYPH const> narrow, std::span<EFI_WIDE_GLYPH const> wide = {});

// A package list as HiiAddPackages builds it from such blocks.
[[nodiscard]] std::vector<uint8_t> BuildHiiPackageList(
    EFI_GUID const& guid, std::span<std::vector<uint8_t> const> blocks);

}
