#pragma once

#include <cstdint>
#include <memory>

#include <Uefi.h>
#include <Protocol/HiiFont.h>

namespace Emulator {

class HiiDatabase;
class PoolAllocator;

// The HII font protocol over the simple-font glyphs of an HiiDatabase, which together are
// the one system font: every request is served with it, whatever font name, size or style
// it asks for. Glyph cells are 8 × 19 pixels (16 × 19 for wide glyphs); set bits take the
// foreground colour, the rest of the cell the background.
//
// StringToImage:
// - String or Blt NULL, CLIP_CLEAN_X or CLIP_CLEAN_Y without CLIP, or DIRECT_TO_SCREEN
//   without an image and screen: EFI_INVALID_PARAMETER;
// - without IGNORE_LINE_BREAK, CR, LF, CR LF, U+0085, U+2028 and U+2029 start a new row
//   19 pixels lower; with it they are characters like any other;
// - a character without glyph is skipped, taking no cell, with IGNORE_IF_NO_GLYPH; without
//   it, it is drawn as U+FFFD (or as an empty cell if the font has none) and the call
//   returns EFI_WARN_UNKNOWN_GLYPH;
// - a non-spacing glyph is drawn, foreground only, over the character before it;
// - WRAP starts a new row before a character that would cross the image's right edge;
// - a character not wholly inside the image (or the screen's current mode) is not drawn,
//   unless CLIP is set, which draws its visible part (but not with CLIP_CLEAN_X or
//   CLIP_CLEAN_Y for a cut in that direction); TRANSPARENT leaves background pixels alone;
// - DIRECT_TO_SCREEN draws each row with one EfiBltBufferToVideo of the screen's GOP (after
//   one EfiBltVideoToBltBuffer with TRANSPARENT); a failing Blt is the call's status;
// - otherwise it draws into (*Blt)->Image.Bitmap, or, with *Blt NULL, into a new image just
//   large enough for (BltX, BltY) plus the text: the EFI_IMAGE_OUTPUT and its bitmap are two
//   pool blocks, both the caller's to free;
// - the row information, when asked for, is one pool block with an entry per row that drew
//   anything (an empty string, or one whose characters were all skipped, gives none and a
//   NULL array): StartIndex and EndIndex of its first and last drawn character, LineHeight
//   19, LineWidth the pixels drawn from BltX, BaselineOffset 0;
// - the column information is the caller's array, one entry per character: the character's
//   x in the image, ~0 for a character that takes no cell.
//
// GetGlyph: Blt NULL or *Blt not NULL is EFI_INVALID_PARAMETER; a character without glyph
// is drawn as U+FFFD with EFI_WARN_UNKNOWN_GLYPH, or, if the font has no U+FFFD either,
// EFI_NOT_FOUND with *Blt left NULL. The image and its bitmap are two pool blocks.
//
// StringIdToImage and GetFontInfo are EFI_UNSUPPORTED: there are no string packages and one
// font. Without string information the system colours are white on black, and so are the
// colours FontInfoMask marks as the system's.
class HiiFont {
public:
    static constexpr uint32_t SystemForeground = 0x00FFFFFF;
    static constexpr uint32_t SystemBackground = 0x00000000;
    static constexpr uint32_t CellHeight = 19;

    HiiFont(PoolAllocator& pool, HiiDatabase& database);
    ~HiiFont();
    HiiFont(HiiFont const&) = delete;
    HiiFont& operator=(HiiFont const&) = delete;

    [[nodiscard]] EFI_HII_FONT_PROTOCOL* Protocol();

    [[nodiscard]] uint64_t StringToImageCalls() const { return m_stringToImageCalls; }
    [[nodiscard]] uint64_t GetGlyphCalls() const { return m_getGlyphCalls; }
    [[nodiscard]] EFI_HII_OUT_FLAGS LastFlags() const { return m_lastFlags; }

private:
    struct Instance;
    struct Services;
    struct Cell;
    struct Renderer;

    [[nodiscard]] EFI_STATUS StringToImage(EFI_HII_OUT_FLAGS flags, CHAR16 const* string,
        EFI_FONT_DISPLAY_INFO const* info, EFI_IMAGE_OUTPUT** blt, UINTN bltX, UINTN bltY,
        EFI_HII_ROW_INFO** rowInfoArray, UINTN* rowInfoArraySize, UINTN* columnInfoArray);
    [[nodiscard]] EFI_STATUS GetGlyph(
        CHAR16 character, EFI_FONT_DISPLAY_INFO const* info, EFI_IMAGE_OUTPUT** blt, UINTN* baseline);
    [[nodiscard]] bool FindCell(char16_t character, Cell& cell) const;
    [[nodiscard]] void* Allocate(size_t size);
    void Free(void* buffer);

    PoolAllocator& m_pool;
    HiiDatabase& m_database;
    std::unique_ptr<Instance> m_instance;
    uint64_t m_stringToImageCalls { 0 };
    uint64_t m_getGlyphCalls { 0 };
    EFI_HII_OUT_FLAGS m_lastFlags { 0 };
};

}
