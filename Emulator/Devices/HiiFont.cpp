/*
 * Draws strings and single characters with glyphs from a HiiDatabase, into a new pool-allocated
 * image, an image of the caller's or a screen. StringToImage takes a string through three steps of
 * one Renderer: Layout gives characters a cell and a row, Plan decides which cells fit the target,
 * and Paint mixes the pixels of one row, which are then written out. Paint relies on the bounds
 * set by Plan, and Plan on the cells placed by Layout, so the order is fixed. GetGlyph needs none
 * of this and paints its single cell directly.
 */
#include "HiiFont.h"

#include "HiiDatabase.h"
#include "ProtocolInstance.h"

#include <Emulator/Uefi/PoolAllocator.h>
#include <Emulator/Uefi/UefiEnvironment.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <optional>
#include <vector>

namespace Emulator {

namespace {

constexpr uint64_t InstanceSignature = 0x544E4F46494C554DULL;   // "MULIFONT"
constexpr char16_t ReplacementCharacter = 0xFFFD;
// StringToImage refuses any flag outside this set, so support for a further flag has to start
// here.
constexpr EFI_HII_OUT_FLAGS KnownFlags = EFI_HII_OUT_FLAG_CLIP | EFI_HII_OUT_FLAG_WRAP | EFI_HII_OUT_FLAG_CLIP_CLEAN_Y
    | EFI_HII_OUT_FLAG_CLIP_CLEAN_X | EFI_HII_OUT_FLAG_TRANSPARENT | EFI_HII_IGNORE_IF_NO_GLYPH
    | EFI_HII_IGNORE_LINE_BREAK | EFI_HII_DIRECT_TO_SCREEN;
// Marks a character that has no cell in the column array: a line break, or one skipped for want of
// a glyph.
constexpr UINTN NoColumn = ~UINTN { 0 };
// EFI_IMAGE_OUTPUT stores Width and Height as UINT16, so a larger side would not survive the cast.
constexpr uint32_t MaximumImageSide = 0xFFFF;

bool IsMandatoryBreak(char16_t character)
{
    return character == 0x000A || character == 0x000D || character == 0x0085 || character == 0x2028
        || character == 0x2029;
}

// Takes the bytes of the pixel as one integer, so buffers can be filled and copied as uint32_t
// without regard to the channels.
uint32_t PixelOf(EFI_GRAPHICS_OUTPUT_BLT_PIXEL pixel)
{
    uint32_t value;
    std::memcpy(&value, &pixel, sizeof(value));
    return value;
}

struct Colours {
    uint32_t Foreground { HiiFont::SystemForeground };
    uint32_t Background { HiiFont::SystemBackground };
};

// A set bit in the mask selects the system colour and the one in info is ignored; a clear bit
// takes the colour from info. With a null info both are system colours.
Colours ColoursOf(EFI_FONT_DISPLAY_INFO const* info)
{
    Colours colours;
    if (info == nullptr)
        return colours;
    if ((info->FontInfoMask & EFI_FONT_INFO_SYS_FORE_COLOR) == 0)
        colours.Foreground = PixelOf(info->ForegroundColor);
    if ((info->FontInfoMask & EFI_FONT_INFO_SYS_BACK_COLOR) == 0)
        colours.Background = PixelOf(info->BackgroundColor);
    return colours;
}

}

struct HiiFont::Instance : ProtocolInstance<EFI_HII_FONT_PROTOCOL, HiiFont, InstanceSignature> {};

// One glyph as the renderer draws it: 8 or 16 pixels wide, 19 rows.
struct HiiFont::Cell {
    uint32_t Width { EFI_GLYPH_WIDTH };
    uint8_t Attributes { 0 };
    std::array<uint8_t, EFI_GLYPH_HEIGHT> Left {};
    std::array<uint8_t, EFI_GLYPH_HEIGHT> Right {};

    // Bit 7 of a row byte is the leftmost pixel. For x = 10 the byte comes from Right and the mask
    // is 0x80 >> 2 = 0x20. Callers keep x below Width and y below EFI_GLYPH_HEIGHT.
    [[nodiscard]] bool IsSet(uint32_t x, uint32_t y) const
    {
        uint8_t const row = x < 8 ? Left[y] : Right[y];
        return (row & (0x80u >> (x % 8))) != 0;
    }
};

struct HiiFont::Services {
    static EFI_STATUS EFIAPI StringToImage(EFI_HII_FONT_PROTOCOL const* This, EFI_HII_OUT_FLAGS flags,
        EFI_STRING const string, EFI_FONT_DISPLAY_INFO const* info, EFI_IMAGE_OUTPUT** blt, UINTN bltX, UINTN bltY,
        EFI_HII_ROW_INFO** rowInfoArray, UINTN* rowInfoArraySize, UINTN* columnInfoArray)
    {
        // An injected failure returns before the call is counted and before m_lastFlags is set.
        if (auto const failure = InjectedProtocolFailure(UefiService::HiiStringToImage))
            return *failure;
        auto* owner = Instance::OwnerOf(This);
        if (owner == nullptr)
            return EFI_INVALID_PARAMETER;
        return owner->StringToImage(
            flags, string, info, blt, bltX, bltY, rowInfoArray, rowInfoArraySize, columnInfoArray);
    }

    static EFI_STATUS EFIAPI StringIdToImage(EFI_HII_FONT_PROTOCOL const*, EFI_HII_OUT_FLAGS, EFI_HII_HANDLE,
        EFI_STRING_ID, CHAR8 const*, EFI_FONT_DISPLAY_INFO const*, EFI_IMAGE_OUTPUT**, UINTN, UINTN, EFI_HII_ROW_INFO**,
        UINTN*, UINTN*)
    {
        return EFI_UNSUPPORTED;
    }

    static EFI_STATUS EFIAPI GetGlyph(EFI_HII_FONT_PROTOCOL const* This, CHAR16 const character,
        EFI_FONT_DISPLAY_INFO const* info, EFI_IMAGE_OUTPUT** blt, UINTN* baseline)
    {
        if (auto const failure = InjectedProtocolFailure(UefiService::HiiGetGlyph))
            return *failure;
        auto* owner = Instance::OwnerOf(This);
        return owner == nullptr ? EFI_INVALID_PARAMETER : owner->GetGlyph(character, info, blt, baseline);
    }

    static EFI_STATUS EFIAPI GetFontInfo(EFI_HII_FONT_PROTOCOL const*, EFI_FONT_HANDLE*, EFI_FONT_DISPLAY_INFO const*,
        EFI_FONT_DISPLAY_INFO**, EFI_STRING const)
    {
        return EFI_UNSUPPORTED;
    }
};

HiiFont::HiiFont(PoolAllocator& pool, HiiDatabase& database)
    : m_pool(pool)
    , m_database(database)
    , m_instance(std::make_unique<Instance>())
{
    m_instance->Protocol.StringToImage = Services::StringToImage;
    m_instance->Protocol.StringIdToImage = Services::StringIdToImage;
    m_instance->Protocol.GetGlyph = Services::GetGlyph;
    m_instance->Protocol.GetFontInfo = Services::GetFontInfo;
    m_instance->Bind(this);
}

HiiFont::~HiiFont()
{
    m_instance->Unbind();
}

EFI_HII_FONT_PROTOCOL* HiiFont::Protocol()
{
    return &m_instance->Protocol;
}

// Images and row arrays come from the emulated pool, so that the UEFI caller can release them with
// FreePool.
void* HiiFont::Allocate(size_t size)
{
    void* buffer = nullptr;
    if (m_pool.AllocatePool(EfiBootServicesData, size, &buffer) != EFI_SUCCESS)
        return nullptr;
    return buffer;
}

void HiiFont::Free(void* buffer)
{
    if (buffer != nullptr)
        (void)m_pool.FreePool(buffer);
}

// A narrow glyph wins over a wide one for the same character, even if the wide one is in an
// earlier list. When neither exists, cell is left untouched.
bool HiiFont::FindCell(char16_t character, Cell& cell) const
{
    if (auto narrow = m_database.FindNarrowGlyph(character)) {
        cell = {};
        cell.Width = EFI_GLYPH_WIDTH;
        cell.Attributes = narrow->Attributes;
        std::copy(std::begin(narrow->GlyphCol1), std::end(narrow->GlyphCol1), cell.Left.begin());
        return true;
    }
    if (auto wide = m_database.FindWideGlyph(character)) {
        cell = {};
        cell.Width = 2 * EFI_GLYPH_WIDTH;
        cell.Attributes = wide->Attributes;
        std::copy(std::begin(wide->GlyphCol1), std::end(wide->GlyphCol1), cell.Left.begin());
        std::copy(std::begin(wide->GlyphCol2), std::end(wide->GlyphCol2), cell.Right.begin());
        return true;
    }
    return false;
}

// Lays a string out in rows of cells, decides what of it lands inside the target, and
// draws that row by row.
struct HiiFont::Renderer {
    struct Placed {
        size_t Index;
        uint64_t X;   // from BltX
        size_t Row;
        Cell Glyph;
        bool Overlay;   // non-spacing: foreground only, over the cell before it
    };
    // What one row puts on the target: pixels [Left, Right) × [Top, Bottom).
    struct RowPlan {
        uint64_t Left { 0 };
        uint64_t Right { 0 };
        uint64_t Top { 0 };
        uint64_t Bottom { 0 };
        size_t First { 0 };
        size_t Last { 0 };
        // Points into Glyphs, so that vector must not change between Plan and the last Paint.
        std::vector<Placed const*> Drawn;
    };

    EFI_HII_OUT_FLAGS Flags;
    UINTN BltX;
    UINTN BltY;
    std::vector<Placed> Glyphs;
    // Starts with one row of width 0, so back() and max_element have an element even for an empty
    // string.
    std::vector<uint64_t> RowWidths { 0 };
    bool Unknown { false };

    [[nodiscard]] bool Has(EFI_HII_OUT_FLAGS flag) const { return (Flags & flag) != 0; }

    // Walks the string once, with x as the pen position inside the current row. Entries in columns
    // share the index of their character, so the array needs room for every character before the
    // terminator.
    void Layout(HiiFont const& font, CHAR16 const* string, std::optional<uint64_t> wrapWidth, UINTN* columns)
    {
        Cell replacement;
        bool const haveReplacement = font.FindCell(ReplacementCharacter, replacement);
        uint64_t x = 0;
        constexpr size_t None = ~size_t { 0 };
        size_t previous = None;   // the last spacing glyph of the row
        for (size_t index = 0; string[index] != 0; ++index) {
            char16_t const character = string[index];
            if (columns != nullptr)
                columns[index] = NoColumn;
            if (!Has(EFI_HII_IGNORE_LINE_BREAK) && IsMandatoryBreak(character)) {
                // CR LF counts as one break: the extra ++index keeps the LF from starting a second
                // row. Reading index + 1 stays within the string, as the terminator is there at
                // the latest.
                if (character == 0x000D && string[index + 1] == 0x000A) {
                    ++index;
                    if (columns != nullptr)
                        columns[index] = NoColumn;
                }
                RowWidths.push_back(0);
                x = 0;
                previous = None;
                continue;
            }
            Cell cell;
            if (!font.FindCell(character, cell)) {
                // A character skipped here takes no space and does not cause
                // EFI_WARN_UNKNOWN_GLYPH.
                if (Has(EFI_HII_IGNORE_IF_NO_GLYPH))
                    continue;
                Unknown = true;
                cell = haveReplacement ? replacement : Cell {};
            }
            size_t const row = RowWidths.size() - 1;
            // An overlay shares the position of the last spacing cell and does not move x, so
            // several can stack on one cell. With no such cell before it in the row, a non-spacing
            // glyph is laid out as an ordinary one.
            if ((cell.Attributes & EFI_GLYPH_NON_SPACING) != 0 && previous != None) {
                uint64_t const over = Glyphs[previous].X;
                Glyphs.push_back({ index, over, row, cell, true });
                if (columns != nullptr)
                    columns[index] = BltX + over;
                continue;
            }
            // Wraps between any two spacing cells, not at words. With a wrap width of 20, narrow
            // cells land at 0 and 8; the third would end at 24, so it starts the next row. The
            // test x > 0 keeps a cell wider than the whole width from leaving an empty row before
            // it.
            if (Has(EFI_HII_OUT_FLAG_WRAP) && wrapWidth && x > 0 && x + cell.Width > *wrapWidth) {
                RowWidths.push_back(0);
                x = 0;
            }
            Glyphs.push_back({ index, x, RowWidths.size() - 1, cell, false });
            previous = Glyphs.size() - 1;
            if (columns != nullptr)
                columns[index] = BltX + x;
            x += cell.Width;
            RowWidths.back() = x;
        }
    }

    [[nodiscard]] uint64_t TextWidth() const { return *std::max_element(RowWidths.begin(), RowWidths.end()); }
    // Counts up to the last row that holds a glyph, so trailing breaks add no height: A, LF gives
    // 1, while A, LF, LF, B gives 3.
    [[nodiscard]] size_t RowsUsed() const
    {
        size_t rows = 0;
        for (auto const& glyph : Glyphs)
            rows = std::max(rows, glyph.Row + 1);
        return rows;
    }

    // What lands inside a target of boundWidth × boundHeight.
    [[nodiscard]] std::vector<RowPlan> Plan(uint64_t boundWidth, uint64_t boundHeight) const
    {
        std::vector<RowPlan> plans;
        bool const clip = Has(EFI_HII_OUT_FLAG_CLIP);
        for (size_t row = 0; row < RowWidths.size(); ++row) {
            RowPlan plan;
            plan.Top = uint64_t { BltY } + row * CellHeight;
            if (BltY >= boundHeight || plan.Top >= boundHeight)
                break;
            plan.Bottom = std::min<uint64_t>(plan.Top + CellHeight, boundHeight);
            // A row cut by the lower edge is kept only with plain clipping. With BltY 0, a
            // CellHeight of 19 and a target 30 high, row 1 spans 19 to 38: clipping ends it at 30,
            // otherwise it is dropped.
            if (plan.Bottom - plan.Top < CellHeight && (!clip || Has(EFI_HII_OUT_FLAG_CLIP_CLEAN_Y)))
                break;
            plan.Left = BltX;
            plan.Right = BltX;
            for (auto const& glyph : Glyphs) {
                // BltX is tested before the sum below, since a huge BltX plus glyph.X could wrap
                // round to a small number and pass as inside.
                if (glyph.Row != row || BltX >= boundWidth)
                    continue;
                uint64_t const left = uint64_t { BltX } + glyph.X;
                if (left >= boundWidth)
                    continue;
                uint64_t const right = std::min<uint64_t>(left + glyph.Glyph.Width, boundWidth);
                // The same rule at the right edge, but per cell: a wide cell at 16 in a target 24
                // wide is cut to 8 pixels with plain clipping and dropped otherwise.
                if (right - left < glyph.Glyph.Width && (!clip || Has(EFI_HII_OUT_FLAG_CLIP_CLEAN_X)))
                    continue;
                if (plan.Drawn.empty())
                    plan.First = glyph.Index;
                plan.Last = glyph.Index;
                plan.Drawn.push_back(&glyph);
                plan.Right = std::max(plan.Right, right);
            }
            // A row without a drawn cell gets no plan but still takes up its height, because Top
            // is computed from the row number.
            if (!plan.Drawn.empty())
                plans.push_back(std::move(plan));
        }
        return plans;
    }

    // The row's pixels: what the target holds there (transparent) or the background, with
    // the glyphs' set bits in the foreground.
    void Paint(RowPlan const& plan, Colours colours, std::vector<uint32_t>& pixels) const
    {
        uint64_t const width = plan.Right - plan.Left;
        // In transparent mode pixels must already contain what the target shows, since only the
        // glyphs' set bits are written.
        if (!Has(EFI_HII_OUT_FLAG_TRANSPARENT))
            std::fill(pixels.begin(), pixels.end(), colours.Background);
        for (auto const* glyph : plan.Drawn) {
            uint64_t const left = uint64_t { BltX } + glyph->X;
            for (uint64_t y = 0; y < plan.Bottom - plan.Top; ++y) {
                for (uint32_t x = 0; x < glyph->Glyph.Width && left + x < plan.Right; ++x) {
                    auto& pixel = pixels[y * width + (left + x - plan.Left)];
                    // An ordinary cell writes its background again because a wide overlay on the
                    // narrow cell before it may have reached into this one. An overlay leaves its
                    // clear bits alone, or it would erase the cell beneath it.
                    if (glyph->Glyph.IsSet(x, static_cast<uint32_t>(y)))
                        pixel = colours.Foreground;
                    else if (!glyph->Overlay && !Has(EFI_HII_OUT_FLAG_TRANSPARENT))
                        pixel = colours.Background;
                }
            }
        }
    }
};

// On success *blt holds the image, and a new image or row array belongs to the caller. A failure
// leaves *blt as it was, though columns may be written by then, as Layout runs before the first
// allocation.
EFI_STATUS HiiFont::StringToImage(EFI_HII_OUT_FLAGS flags, CHAR16 const* string, EFI_FONT_DISPLAY_INFO const* info,
    EFI_IMAGE_OUTPUT** blt, UINTN bltX, UINTN bltY, EFI_HII_ROW_INFO** rowInfoArray, UINTN* rowInfoArraySize,
    UINTN* columnInfoArray)
{
    ++m_stringToImageCalls;
    m_lastFlags = flags;
    if (string == nullptr || blt == nullptr || (flags & ~KnownFlags) != 0)
        return EFI_INVALID_PARAMETER;
    bool const clip = (flags & EFI_HII_OUT_FLAG_CLIP) != 0;
    if (!clip && (flags & (EFI_HII_OUT_FLAG_CLIP_CLEAN_X | EFI_HII_OUT_FLAG_CLIP_CLEAN_Y)) != 0)
        return EFI_INVALID_PARAMETER;
    bool const toScreen = (flags & EFI_HII_DIRECT_TO_SCREEN) != 0;
    if (toScreen && (*blt == nullptr || (*blt)->Image.Screen == nullptr))
        return EFI_INVALID_PARAMETER;
    if (rowInfoArray != nullptr)
        *rowInfoArray = nullptr;
    if (rowInfoArraySize != nullptr)
        *rowInfoArraySize = 0;

    Renderer renderer { flags, bltX, bltY, {}, { 0 }, false };
    std::optional<uint64_t> wrapWidth;
    // Without an image there is no wrap width, as a new one grows to fit its longest line. The
    // comparison keeps the subtraction from wrapping below zero.
    if (*blt != nullptr && bltX < (*blt)->Width)
        wrapWidth = (*blt)->Width - bltX;
    renderer.Layout(*this, string, wrapWidth, columnInfoArray);
    Colours const colours = ColoursOf(info);

    // The target: the caller's image, or a new one just large enough.
    EFI_IMAGE_OUTPUT* image = *blt;
    bool const newImage = image == nullptr;
    if (newImage) {
        uint64_t const width = uint64_t { bltX } + renderer.TextWidth();
        uint64_t const height = uint64_t { bltY } + renderer.RowsUsed() * CellHeight;
        // bltX and bltY are also tested by themselves: a value near the top of the 64-bit range
        // would make the sums wrap to a small, acceptable size.
        if (bltX > MaximumImageSide || bltY > MaximumImageSide || width > MaximumImageSide || height > MaximumImageSide)
            return EFI_INVALID_PARAMETER;
        image = static_cast<EFI_IMAGE_OUTPUT*>(Allocate(sizeof(EFI_IMAGE_OUTPUT)));
        if (image == nullptr)
            return EFI_OUT_OF_RESOURCES;
        image->Width = static_cast<UINT16>(width);
        image->Height = static_cast<UINT16>(height);
        image->Image.Bitmap = nullptr;
        // An empty string at 0, 0 gives an image of 0 × 0 with a null Bitmap, which is still a
        // success.
        if (width * height > 0) {
            image->Image.Bitmap
                = static_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL*>(Allocate(width * height * sizeof(uint32_t)));
            if (image->Image.Bitmap == nullptr) {
                Free(image);
                return EFI_OUT_OF_RESOURCES;
            }
            uint32_t const fill = (flags & EFI_HII_OUT_FLAG_TRANSPARENT) != 0 ? 0 : colours.Background;
            std::fill_n(reinterpret_cast<uint32_t*>(image->Image.Bitmap), width * height, fill);
        }
    }
    // Undoes only what was allocated here. The screen errors below do not need it, because drawing
    // to a screen requires an image from the caller.
    auto discardNewImage = [&] {
        if (newImage) {
            Free(image->Image.Bitmap);
            Free(image);
        }
    };

    uint64_t boundWidth = image->Width;
    uint64_t boundHeight = image->Height;
    EFI_GRAPHICS_OUTPUT_PROTOCOL* screen = toScreen ? image->Image.Screen : nullptr;
    if (screen != nullptr && screen->Mode != nullptr && screen->Mode->Info != nullptr) {
        boundWidth = std::min<uint64_t>(boundWidth, screen->Mode->Info->HorizontalResolution);
        boundHeight = std::min<uint64_t>(boundHeight, screen->Mode->Info->VerticalResolution);
    }
    // With no pixels to write to, zero bounds make Plan return no rows.
    if (!toScreen && image->Image.Bitmap == nullptr)
        boundWidth = boundHeight = 0;
    auto const plans = renderer.Plan(boundWidth, boundHeight);

    EFI_HII_ROW_INFO* rows = nullptr;
    if (rowInfoArray != nullptr && !plans.empty()) {
        // Allocated before the drawing starts, so running out of memory here leaves the caller's
        // target unchanged.
        rows = static_cast<EFI_HII_ROW_INFO*>(Allocate(plans.size() * sizeof(EFI_HII_ROW_INFO)));
        if (rows == nullptr) {
            discardNewImage();
            return EFI_OUT_OF_RESOURCES;
        }
        // The height reported is the full CellHeight even for a row cut by the lower edge, while
        // the width is what is drawn.
        for (size_t index = 0; index < plans.size(); ++index)
            rows[index]
                = { plans[index].First, plans[index].Last, CellHeight, plans[index].Right - plans[index].Left, 0 };
    }

    std::vector<uint32_t> pixels;
    for (auto const& plan : plans) {
        uint64_t const width = plan.Right - plan.Left;
        uint64_t const height = plan.Bottom - plan.Top;
        pixels.assign(width * height, 0);
        if (screen != nullptr) {
            if ((flags & EFI_HII_OUT_FLAG_TRANSPARENT) != 0) {
                auto const status = screen->Blt(screen, reinterpret_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL*>(pixels.data()),
                    EfiBltVideoToBltBuffer, plan.Left, plan.Top, 0, 0, width, height, 0);
                if (EFI_ERROR(status)) {
                    Free(rows);
                    return status;
                }
            }
            renderer.Paint(plan, colours, pixels);
            auto const status = screen->Blt(screen, reinterpret_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL*>(pixels.data()),
                EfiBltBufferToVideo, 0, 0, plan.Left, plan.Top, width, height, 0);
            if (EFI_ERROR(status)) {
                // Rows drawn before the error stay on the screen.
                Free(rows);
                return status;
            }
            continue;
        }
        // Lines of the bitmap are image->Width apart while pixels is packed to the width of the
        // plan, hence the two index formulas and a copy per line.
        auto* bitmap = reinterpret_cast<uint32_t*>(image->Image.Bitmap);
        for (uint64_t y = 0; y < height; ++y)
            std::memcpy(
                &pixels[y * width], &bitmap[(plan.Top + y) * image->Width + plan.Left], width * sizeof(uint32_t));
        renderer.Paint(plan, colours, pixels);
        for (uint64_t y = 0; y < height; ++y)
            std::memcpy(
                &bitmap[(plan.Top + y) * image->Width + plan.Left], &pixels[y * width], width * sizeof(uint32_t));
    }

    *blt = image;
    if (rowInfoArray != nullptr)
        *rowInfoArray = rows;
    if (rowInfoArraySize != nullptr)
        *rowInfoArraySize = plans.size();
    // A warning, not an error: the outputs are set as on success, and unknown characters were laid
    // out as the replacement or an empty cell.
    return renderer.Unknown ? EFI_WARN_UNKNOWN_GLYPH : EFI_SUCCESS;
}

// The image is always a new one, so *blt must be null on entry; it is set only once both
// allocations have succeeded.
EFI_STATUS HiiFont::GetGlyph(
    CHAR16 character, EFI_FONT_DISPLAY_INFO const* info, EFI_IMAGE_OUTPUT** blt, UINTN* baseline)
{
    ++m_getGlyphCalls;
    if (blt == nullptr || *blt != nullptr)
        return EFI_INVALID_PARAMETER;
    EFI_STATUS status = EFI_SUCCESS;
    Cell cell;
    if (!FindCell(character, cell)) {
        // Layout can fall back on an empty cell, but here the call fails when the replacement
        // glyph is absent too.
        if (!FindCell(ReplacementCharacter, cell))
            return EFI_NOT_FOUND;
        status = EFI_WARN_UNKNOWN_GLYPH;
    }
    auto* image = static_cast<EFI_IMAGE_OUTPUT*>(Allocate(sizeof(EFI_IMAGE_OUTPUT)));
    if (image == nullptr)
        return EFI_OUT_OF_RESOURCES;
    auto* bitmap = static_cast<uint32_t*>(Allocate(size_t { cell.Width } * CellHeight * sizeof(uint32_t)));
    if (bitmap == nullptr) {
        Free(image);
        return EFI_OUT_OF_RESOURCES;
    }
    Colours const colours = ColoursOf(info);
    for (uint32_t y = 0; y < CellHeight; ++y) {
        for (uint32_t x = 0; x < cell.Width; ++x)
            bitmap[y * cell.Width + x] = cell.IsSet(x, y) ? colours.Foreground : colours.Background;
    }
    image->Width = static_cast<UINT16>(cell.Width);
    image->Height = CellHeight;
    image->Image.Bitmap = reinterpret_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL*>(bitmap);
    *blt = image;
    if (baseline != nullptr)
        *baseline = 0;
    return status;
}

}
