#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include <Uefi/UefiInternalFormRepresentation.h>

#include <Emulator/Devices/HiiPackageList.h>

namespace HiiTest {

// The package-list GUID the tests register their fonts under.
inline constexpr EFI_GUID FontListGuid
    = { 0x7E57F047, 0x1234, 0x4321, { 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88 } };

// Capital A as the console's font draws it: three empty rows, twelve of shape, four empty.
inline constexpr std::array<uint8_t, EFI_GLYPH_HEIGHT> LetterA = { 0x00, 0x00, 0x00, 0x10, 0x38, 0x6C, 0xC6, 0xC6, 0xC6,
    0xFE, 0xC6, 0xC6, 0xC6, 0xC6, 0xC6, 0x00, 0x00, 0x00, 0x00 };

inline EFI_NARROW_GLYPH Narrow(
    char16_t character, std::array<uint8_t, EFI_GLYPH_HEIGHT> const& rows, uint8_t attributes = 0)
{
    EFI_NARROW_GLYPH glyph {};
    glyph.UnicodeWeight = character;
    glyph.Attributes = attributes;
    std::memcpy(glyph.GlyphCol1, rows.data(), rows.size());
    return glyph;
}

// A glyph whose every row is one byte.
inline EFI_NARROW_GLYPH Solid(char16_t character, uint8_t row, uint8_t attributes = 0)
{
    std::array<uint8_t, EFI_GLYPH_HEIGHT> rows;
    rows.fill(row);
    return Narrow(character, rows, attributes);
}

inline EFI_WIDE_GLYPH Wide(char16_t character, uint8_t left, uint8_t right)
{
    EFI_WIDE_GLYPH glyph {};
    glyph.UnicodeWeight = character;
    glyph.Attributes = EFI_GLYPH_WIDE;
    std::memset(glyph.GlyphCol1, left, sizeof(glyph.GlyphCol1));
    std::memset(glyph.GlyphCol2, right, sizeof(glyph.GlyphCol2));
    return glyph;
}

// A package list with one simple-font package of these glyphs, as HiiAddPackages builds it.
inline std::vector<uint8_t> FontList(std::vector<EFI_NARROW_GLYPH> const& narrow,
    std::vector<EFI_WIDE_GLYPH> const& wide = {}, EFI_GUID const& guid = FontListGuid)
{
    std::vector<std::vector<uint8_t>> blocks { Emulator::SimpleFontPackageBlock(narrow, wide) };
    return Emulator::BuildHiiPackageList(guid, blocks);
}

inline void PutUint32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value)
{
    std::memcpy(bytes.data() + offset, &value, sizeof(value));
}

inline void PutUint16(std::vector<uint8_t>& bytes, size_t offset, uint16_t value)
{
    std::memcpy(bytes.data() + offset, &value, sizeof(value));
}

// A package header: 24-bit length, then the type.
inline void PutPackageHeader(std::vector<uint8_t>& bytes, size_t offset, uint32_t length, uint8_t type)
{
    PutUint32(bytes, offset, (length & 0x00FFFFFF) | (uint32_t { type } << 24));
}

}
