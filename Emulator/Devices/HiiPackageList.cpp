/*
 * Takes HII package lists apart and builds them, both over plain bytes. The parser steps from
 * package to package by the length in each package header and hands simple-font packages to a
 * reader that copies their glyphs into the result. The builders go the other way: glyphs become a
 * length-prefixed block, and blocks become a list closed by an end package. Headers and glyphs are
 * moved with memcpy, since a byte buffer promises no alignment.
 */
#include "HiiPackageList.h"

#include <cstring>
#include <string>

namespace Emulator {

namespace {

Error Malformed(std::string message)
{
    return Error { EFI_INVALID_PARAMETER, "malformed HII package list: " + message };
}

EFI_HII_PACKAGE_HEADER ReadPackageHeader(std::span<uint8_t const> bytes, size_t offset)
{
    EFI_HII_PACKAGE_HEADER header;
    std::memcpy(&header, bytes.data() + offset, sizeof(header));
    return header;
}

// Appends to the glyphs already in the list, so several font packages add up in list order. The
// span must be exactly one package, its header included.
ErrorOr<void> ReadSimpleFont(std::span<uint8_t const> package, HiiPackageList& list)
{
    if (package.size() < sizeof(EFI_HII_SIMPLE_FONT_PACKAGE_HDR))
        return Malformed("simple-font package shorter than its header");
    EFI_HII_SIMPLE_FONT_PACKAGE_HDR header;
    std::memcpy(&header, package.data(), sizeof(header));
    // The 16-bit counts are widened to size_t before multiplying, so the sum cannot overflow. With
    // 2 narrow glyphs of 22 bytes and 1 wide glyph of 44 after the 8-byte header it is 96.
    // Requiring an exact match keeps the copies below inside the span.
    size_t const expected = sizeof(header) + size_t { header.NumberOfNarrowGlyphs } * sizeof(EFI_NARROW_GLYPH)
        + size_t { header.NumberOfWideGlyphs } * sizeof(EFI_WIDE_GLYPH);
    if (expected != package.size())
        return Malformed("simple-font package of " + std::to_string(package.size()) + " bytes holds "
            + std::to_string(header.NumberOfNarrowGlyphs) + " narrow and " + std::to_string(header.NumberOfWideGlyphs)
            + " wide glyphs");
    size_t offset = sizeof(header);
    for (unsigned index = 0; index < header.NumberOfNarrowGlyphs; ++index, offset += sizeof(EFI_NARROW_GLYPH)) {
        EFI_NARROW_GLYPH glyph;
        std::memcpy(&glyph, package.data() + offset, sizeof(glyph));
        list.NarrowGlyphs.push_back(glyph);
    }
    for (unsigned index = 0; index < header.NumberOfWideGlyphs; ++index, offset += sizeof(EFI_WIDE_GLYPH)) {
        EFI_WIDE_GLYPH glyph;
        std::memcpy(&glyph, package.data() + offset, sizeof(glyph));
        list.WideGlyphs.push_back(glyph);
    }
    return {};
}

void Append(std::vector<uint8_t>& bytes, void const* data, size_t size)
{
    auto const* first = static_cast<uint8_t const*>(data);
    bytes.insert(bytes.end(), first, first + size);
}

}

ErrorOr<HiiPackageList> ParseHiiPackageList(std::span<uint8_t const> bytes)
{
    constexpr size_t headerSize = sizeof(EFI_HII_PACKAGE_LIST_HEADER);
    constexpr size_t packageHeaderSize = sizeof(EFI_HII_PACKAGE_HEADER);
    if (bytes.size() < headerSize + packageHeaderSize)
        return Malformed("shorter than a header and an end package");
    EFI_HII_PACKAGE_LIST_HEADER header;
    std::memcpy(&header, bytes.data(), sizeof(header));
    if (header.PackageLength != bytes.size())
        return Malformed("PackageLength " + std::to_string(header.PackageLength) + " for a list of "
            + std::to_string(bytes.size()) + " bytes");

    HiiPackageList list;
    list.Guid = header.PackageListGuid;
    size_t offset = headerSize;
    while (true) {
        // The subtraction cannot wrap: each length is checked against the bytes left before it is
        // added to offset.
        if (bytes.size() - offset < packageHeaderSize)
            return Malformed("no end package");
        auto const package = ReadPackageHeader(bytes, offset);
        // A length of 0 would keep the loop on the same package for ever, and 1 to 3 would land
        // inside this header.
        if (package.Length < packageHeaderSize)
            return Malformed(
                "a package of " + std::to_string(package.Length) + " bytes at offset " + std::to_string(offset));
        if (package.Length > bytes.size() - offset)
            return Malformed("a package at offset " + std::to_string(offset) + " runs past the list");
        if (package.Type == EFI_HII_PACKAGE_END) {
            if (package.Length != packageHeaderSize || offset + packageHeaderSize != bytes.size())
                return Malformed("the end package is not the list's last 4 bytes");
            return list;
        }
        if (package.Type == EFI_HII_PACKAGE_SIMPLE_FONTS)
            TRY(ReadSimpleFont(bytes.subspan(offset, package.Length), list));
        // Font packages are recorded here too, once their glyphs are read; other types are
        // recorded without a look at their contents.
        list.Packages.push_back({ static_cast<uint8_t>(package.Type), static_cast<uint32_t>(offset), package.Length });
        offset += package.Length;
    }
}

std::vector<uint8_t> SimpleFontPackageBlock(
    std::span<EFI_NARROW_GLYPH const> narrow, std::span<EFI_WIDE_GLYPH const> wide)
{
    EFI_HII_SIMPLE_FONT_PACKAGE_HDR header {};
    uint32_t const packageLength = static_cast<uint32_t>(sizeof(header) + narrow.size_bytes() + wide.size_bytes());
    header.Header.Length = packageLength;
    header.Header.Type = EFI_HII_PACKAGE_SIMPLE_FONTS;
    header.NumberOfNarrowGlyphs = static_cast<UINT16>(narrow.size());
    header.NumberOfWideGlyphs = static_cast<UINT16>(wide.size());
    // The prefix counts itself: a 96-byte package gives a block length of 100.
    uint32_t const blockLength = packageLength + sizeof(uint32_t);

    std::vector<uint8_t> block;
    Append(block, &blockLength, sizeof(blockLength));
    Append(block, &header, sizeof(header));
    Append(block, narrow.data(), narrow.size_bytes());
    Append(block, wide.data(), wide.size_bytes());
    return block;
}

std::vector<uint8_t> BuildHiiPackageList(EFI_GUID const& guid, std::span<std::vector<uint8_t> const> blocks)
{
    // Room for the header, which is written last because the length is known only once the end
    // package is on. One 96-byte package gives 20 + 96 + 4 = 120.
    std::vector<uint8_t> list(sizeof(EFI_HII_PACKAGE_LIST_HEADER));
    for (auto const& block : blocks) {
        // Drops the length prefix; a block of 4 bytes or less holds no package and adds nothing.
        if (block.size() > sizeof(uint32_t))
            list.insert(list.end(), block.begin() + sizeof(uint32_t), block.end());
    }
    EFI_HII_PACKAGE_HEADER end {};
    end.Length = sizeof(end);
    end.Type = EFI_HII_PACKAGE_END;
    Append(list, &end, sizeof(end));
    EFI_HII_PACKAGE_LIST_HEADER header { guid, static_cast<UINT32>(list.size()) };
    std::memcpy(list.data(), &header, sizeof(header));
    return list;
}

}
