/*
 * Tests an emulated HII font protocol by calling it as a client would, through boot services, and
 * comparing the resulting pixels with glyphs defined here. The fixture creates a small GOP screen,
 * paints a known pattern on it, adds the test font to the HII database and looks the protocol up.
 * The tests then render to the screen, into a caller's bitmap or into a newly allocated image, and
 * most cases come from tables run by parameterized fixtures. Expected pixels are computed from the
 * same glyph data the database receives, and untouched pixels must still show the pattern. Images
 * and row information come from the UEFI pool, so a test must free what it receives before
 * teardown checks the pool balance.
 */
#include "GopTestSupport.h"
#include "HiiTestSupport.h"

#include <Protocol/HiiFont.h>

#include <Emulator/Devices/HiiServices.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using namespace HiiTest;

// Small enough to compare every pixel in each test, yet tall enough for three full glyph rows (3 *
// 19 = 57 of 60 lines).
constexpr uint32_t ScreenWidth = 160;
constexpr uint32_t ScreenHeight = 60;
// Colours are 0x00RRGGBB, so this is yellow on a dark blue. The top byte stays zero because whole
// 32-bit pixels are compared.
constexpr uint32_t Foreground = 0x00FFFF00;
constexpr uint32_t Background = 0x00000098;
// The largest UINTN, expected in the column array for a character that got no cell, such as a
// skipped one or a line break.
constexpr UINTN NoColumn = ~UINTN { 0 };

constexpr EFI_HII_OUT_FLAGS Direct = EFI_HII_DIRECT_TO_SCREEN;
constexpr EFI_HII_OUT_FLAGS IgnoreGlyph = EFI_HII_IGNORE_IF_NO_GLYPH;
constexpr EFI_HII_OUT_FLAGS IgnoreBreak = EFI_HII_IGNORE_LINE_BREAK;
constexpr EFI_HII_OUT_FLAGS Clip = EFI_HII_OUT_FLAG_CLIP;
// What the console passes with a GOP.
constexpr EFI_HII_OUT_FLAGS ConsoleFlags = IgnoreGlyph | IgnoreBreak | Direct;

// The test font: A as the console draws it, B filling the left half of its cell, an empty
// space, a non-spacing mark in the rightmost column and a wide glyph.
std::vector<EFI_NARROW_GLYPH> const Glyphs {
    Narrow(u'A', LetterA),
    Solid(u'B', 0xF0),
    Solid(u' ', 0x00),
    Solid(u'\u0301', 0x01, EFI_GLYPH_NON_SPACING),
};
// The two bytes are the left and right halves of each line, so only pixel 0 and pixel 15 are set.
// That shows at once if the halves are swapped or the second one is lost.
std::vector<EFI_WIDE_GLYPH> const WideGlyphs { Wide(u'\u3042', 0x80, 0x01) };
// Kept out of Glyphs so that a test can choose whether the database has a replacement glyph. 0x55
// sets pixels 1, 3, 5 and 7 of each line.
EFI_NARROW_GLYPH const Replacement = Solid(u'\uFFFD', 0x55);

// Copies the bytes instead of assigning channels: the structure stores blue, green, red and
// reserved in that order, which is 0x00RRGGBB read as a little-endian 32-bit value.
EFI_GRAPHICS_OUTPUT_BLT_PIXEL Pixel(uint32_t value)
{
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL pixel;
    std::memcpy(&pixel, &value, sizeof(pixel));
    return pixel;
}

// Whether a character's glyph sets pixel (x, y) of its cell, from the test font.
bool GlyphBit(char16_t character, uint32_t x, uint32_t y)
{
    // The highest bit is the leftmost pixel: for B, 0xF0 & (0x80 >> x) is nonzero for x = 0 to 3
    // only. A narrow glyph has no pixels from x = 8 on. y indexes the column array directly, so it
    // must be below EFI_GLYPH_HEIGHT.
    for (auto const& glyph : Glyphs) {
        if (glyph.UnicodeWeight == character)
            return x < 8 && (glyph.GlyphCol1[y] & (0x80 >> x)) != 0;
    }
    if (character == u'\uFFFD')
        return x < 8 && (Replacement.GlyphCol1[y] & (0x80 >> x)) != 0;
    // x from 8 to 15 selects the second column array, with x % 8 as the bit within it; pixel 15
    // therefore tests bit 0x01 of GlyphCol2.
    for (auto const& glyph : WideGlyphs) {
        if (glyph.UnicodeWeight == character)
            return ((x < 8 ? glyph.GlyphCol1[y] : glyph.GlyphCol2[y]) & (0x80 >> (x % 8))) != 0;
    }
    // A character without a glyph sets nothing, so a cell expected to hold it is plain background.
    return false;
}

// One expected cell: its top-left pixel relative to (BltX, BltY), its width and the
// characters drawn in it (none: an empty cell in the background).
struct ExpectedCell {
    uint32_t X;
    uint32_t Y;
    uint32_t Width;
    std::u16string Characters;
};

// Shared by all tests here, directly or through the parameterized fixtures. The assertions in
// SetUp are fatal, so a test body does not run with a null m_font.
class HiiFontFixture : public GopTest::GopFixture {
protected:
    void SetUp() override
    {
        Emulator::GopControllerOptions options;
        options.Modes = { { ScreenWidth, ScreenHeight, ScreenWidth + 16 } };
        Create(options);
        // The pattern has to be on the screen before any drawing, because ExpectScreen and the
        // clip test recognise untouched pixels by it.
        PaintPattern();
        auto& database = m_hii.Database();
        ASSERT_FALSE(database.AddPackageList(FontList(Glyphs, WideGlyphs)).IsError());
        ASSERT_FALSE(m_hii.Install(m_uefi.Handles()).IsError());
        void* interface = nullptr;
        ASSERT_EQ(m_bootServices.LocateProtocol(
                      const_cast<EFI_GUID*>(&Emulator::KnownGuids::HiiFontProtocol), nullptr, &interface),
            EFI_SUCCESS);
        m_font = static_cast<EFI_HII_FONT_PROTOCOL*>(interface);
        m_info.ForegroundColor = Pixel(Foreground);
        m_info.BackgroundColor = Pixel(Background);
    }

    // Runs after each test while m_hii still exists, so the service itself may not hold pool
    // blocks at this point either. A test that forgets to free an image or its row information
    // fails here, not at the call that allocated it.
    void TearDown() override { EXPECT_EQ(m_uefi.Pool().OutstandingBlocks(), 0u) << "pool balance"; }

    void AddReplacementGlyph()
    {
        // Flipping the low byte of Data1 gives this list a GUID different from FontListGuid, so it
        // is added as a second package list beside the test font.
        EFI_GUID guid = FontListGuid;
        guid.Data1 ^= 0xFF;
        ASSERT_FALSE(m_hii.Database().AddPackageList(FontList({ Replacement }, {}, guid)).IsError());
    }

    // StringToImage straight to the GOP, with an image descriptor of the screen's size as
    // the console allocates it.
    EFI_STATUS ToScreen(char16_t const* text, EFI_HII_OUT_FLAGS flags, UINTN x, UINTN y,
        EFI_FONT_DISPLAY_INFO const* info, EFI_HII_ROW_INFO** rows = nullptr, UINTN* rowCount = nullptr,
        UINTN* columns = nullptr)
    {
        EFI_IMAGE_OUTPUT image {};
        image.Width = static_cast<UINT16>(ScreenWidth);
        image.Height = static_cast<UINT16>(ScreenHeight);
        image.Image.Screen = m_gop;
        // A non-null *Blt means the caller supplies the image. The descriptor is a local variable,
        // so the service must neither replace the pointer nor free it.
        EFI_IMAGE_OUTPUT* blt = &image;
        auto const status = m_font->StringToImage(
            m_font, flags, const_cast<CHAR16*>(text), info, &blt, x, y, rows, rowCount, columns);
        EXPECT_EQ(blt, &image) << "the caller's descriptor stays";
        return status;
    }

    // Every pixel of the screen: the cells as expected, the pattern everywhere else.
    void ExpectScreen(UINTN originX, UINTN originY, std::vector<ExpectedCell> const& cells,
        uint32_t foreground = Foreground, uint32_t background = Background)
    {
        // Maps absolute screen coordinates to colours. Where cells overlap the later one wins, and
        // entries beyond the screen are never looked up because the loops below stop at its edges.
        std::map<std::pair<uint32_t, uint32_t>, uint32_t> expected;
        for (auto const& cell : cells) {
            for (uint32_t y = 0; y < EFI_GLYPH_HEIGHT; ++y) {
                for (uint32_t x = 0; x < cell.Width; ++x) {
                    bool set = false;
                    for (auto character : cell.Characters)
                        set = set || GlyphBit(character, x, y);
                    expected[{ originX + cell.X + x, originY + cell.Y + y }] = set ? foreground : background;
                }
            }
        }
        for (uint32_t y = 0; y < ScreenHeight; ++y) {
            for (uint32_t x = 0; x < ScreenWidth; ++x) {
                auto found = expected.find({ x, y });
                uint32_t const want = found != expected.end() ? found->second : Pattern(x, y);
                // Fatal on purpose: the first wrong pixel ends the comparison instead of reporting
                // up to 9600 of them. It returns only from this helper, so the calling test
                // carries on.
                ASSERT_EQ(m_controller->Pixel(x, y), want) << "pixel " << x << "," << y;
            }
        }
    }

    // Built on the pool of the base fixture's m_uefi, which is constructed earlier and destroyed
    // later than this member.
    Emulator::HiiServices m_hii { m_uefi.Pool() };
    // Points at the interface found by LocateProtocol; the fixture does not own it.
    EFI_HII_FONT_PROTOCOL* m_font { nullptr };
    EFI_FONT_DISPLAY_INFO m_info {};
};

TEST_F(HiiFontFixture, TheConsolesCallDrawsTheRunInOneBltAtItsCell)
{
    m_controller->FrameBuffer().ResetCounters();
    ASSERT_EQ(ToScreen(u"AB", ConsoleFlags, 16, 19, &m_info), EFI_SUCCESS);
    ExpectScreen(16, 19, { { 0, 0, 8, u"A" }, { 8, 0, 8, u"B" } });
    auto const& counters = m_controller->Blts();
    // Two cells of 8 by 19 pixels sent as one transfer of 304 pixels. Drawing character by
    // character would give the same picture but two calls, so only the counters can tell the
    // difference.
    EXPECT_EQ(counters.CallsOf(Emulator::BltOperation::BufferToVideo), 1u);
    EXPECT_EQ(counters.PixelsOf(Emulator::BltOperation::BufferToVideo), 16u * 19u);
    EXPECT_EQ(counters.TotalCalls(), 1u);
    EXPECT_EQ(m_hii.Font().LastFlags(), ConsoleFlags);
}

// One string drawn at a fixed place well inside the screen, so that flags and glyphs alone decide
// the layout and clipping plays no part.
struct LayoutCase {
    char const* Name;
    char16_t const* Text;
    EFI_HII_OUT_FLAGS Flags;
    // Whether to add the U+FFFD glyph before drawing; it changes what an unknown character looks
    // like, not the warning it causes.
    bool Replacement;
    EFI_STATUS Expected;
    std::vector<ExpectedCell> Cells;
};

// The case's name in test output, instead of the struct's bytes.
void PrintTo(LayoutCase const& value, std::ostream* os)
{
    *os << value.Name;
}

// The cases pair up to show the effect of one condition. U+4E00 has no glyph: with IgnoreGlyph B
// moves up to x = 8, without it the character keeps an 8-pixel cell and B lands at x = 16. An
// ignored line break is treated like any other character, so it is skipped or becomes an unknown
// cell by the same rule. A real break returns to x = 0 and goes down 19 lines.
std::vector<LayoutCase> const LayoutCases {
    { "IgnoreIfNoGlyphSkipsTheCharacter", u"A\u4E00B", Direct | IgnoreGlyph, false, EFI_SUCCESS,
        { { 0, 0, 8, u"A" }, { 8, 0, 8, u"B" } } },
    { "OnlyUnknownCharactersDrawNothing", u"\u4E00\u4E01", ConsoleFlags, false, EFI_SUCCESS, {} },
    { "EmptyStringDrawsNothing", u"", ConsoleFlags, false, EFI_SUCCESS, {} },
    { "UnknownWithoutTheFlagIsAnEmptyCellAndAWarning", u"A\u4E00B", Direct, false, EFI_WARN_UNKNOWN_GLYPH,
        { { 0, 0, 8, u"A" }, { 8, 0, 8, u"" }, { 16, 0, 8, u"B" } } },
    { "UnknownWithoutTheFlagShowsTheReplacement", u"A\u4E00B", Direct, true, EFI_WARN_UNKNOWN_GLYPH,
        { { 0, 0, 8, u"A" }, { 8, 0, 8, u"\uFFFD" }, { 16, 0, 8, u"B" } } },
    { "LineFeedStartsARow", u"A\nB", Direct | IgnoreGlyph, false, EFI_SUCCESS,
        { { 0, 0, 8, u"A" }, { 0, 19, 8, u"B" } } },
    { "CarriageReturnLineFeedIsOneBreak", u"A\r\nB", Direct | IgnoreGlyph, false, EFI_SUCCESS,
        { { 0, 0, 8, u"A" }, { 0, 19, 8, u"B" } } },
    { "LineSeparatorBreaksToo", u"AB\u2028B", Direct | IgnoreGlyph, false, EFI_SUCCESS,
        { { 0, 0, 8, u"A" }, { 8, 0, 8, u"B" }, { 0, 19, 8, u"B" } } },
    { "IgnoreLineBreakKeepsOneRow", u"A\nB", ConsoleFlags, false, EFI_SUCCESS,
        { { 0, 0, 8, u"A" }, { 8, 0, 8, u"B" } } },
    { "IgnoredBreakWithoutGlyphIsUnknown", u"A\nB", Direct | IgnoreBreak, false, EFI_WARN_UNKNOWN_GLYPH,
        { { 0, 0, 8, u"A" }, { 8, 0, 8, u"" }, { 16, 0, 8, u"B" } } },
    { "NonSpacingGlyphOverlaysTheCharacterBefore", u"A\u0301B", ConsoleFlags, false, EFI_SUCCESS,
        { { 0, 0, 8, u"A\u0301" }, { 8, 0, 8, u"B" } } },
    { "WideGlyphTakesTwoCells", u"\u3042A", ConsoleFlags, false, EFI_SUCCESS,
        { { 0, 0, 16, u"\u3042" }, { 16, 0, 8, u"A" } } },
    { "SpaceIsDrawnInTheBackground", u"A B", ConsoleFlags, false, EFI_SUCCESS,
        { { 0, 0, 8, u"A" }, { 8, 0, 8, u" " }, { 16, 0, 8, u"B" } } },
};

class HiiFontLayout
    : public HiiFontFixture
    , public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(HiiFontLayout, CellsLandWhereTheFlagsSay)
{
    auto const& rule = GetParam();
    if (rule.Replacement)
        AddReplacementGlyph();
    // Not fatal, so a wrong status still lets the pixel comparison run and show what was drawn.
    EXPECT_EQ(ToScreen(rule.Text, rule.Flags, 24, 3, &m_info), rule.Expected);
    ExpectScreen(24, 3, rule.Cells);
}

// The generator turns each case's name into part of the test name, so names must be unique within
// a table and consist of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, HiiFontLayout, ::testing::ValuesIn(LayoutCases),
    [](auto const& info) { return std::string(info.param.Name); });

TEST_F(HiiFontFixture, TransparentLeavesTheBackgroundAsItWas)
{
    // Only the set bits may change. The transfer covers whole rectangles, so the old pixels have
    // to be read back first, which is the single VideoToBuffer call expected below.
    ASSERT_EQ(ToScreen(u"A", ConsoleFlags | EFI_HII_OUT_FLAG_TRANSPARENT, 8, 8, &m_info), EFI_SUCCESS);
    for (uint32_t y = 0; y < EFI_GLYPH_HEIGHT; ++y) {
        for (uint32_t x = 0; x < 8; ++x)
            ASSERT_EQ(m_controller->Pixel(8 + x, 8 + y), GlyphBit(u'A', x, y) ? Foreground : Pattern(8 + x, 8 + y));
    }
    EXPECT_EQ(m_controller->Blts().CallsOf(Emulator::BltOperation::VideoToBuffer), 1u) << "one read of the row";
}

struct ClipCase {
    char const* Name;
    UINTN X;
    UINTN Y;
    EFI_HII_OUT_FLAGS Flags;
    std::vector<ExpectedCell> Cells;   // relative to (X, Y); cut to the screen by the checker
};

// The case's name in test output, instead of the struct's bytes.
void PrintTo(ClipCase const& value, std::ostream* os)
{
    *os << value.Name;
}

// "AB" with B crossing the right edge (X = 148: A at 148..155, B at 156..163) or both
// crossing the bottom (Y = 50: rows 50..68 of a 60-pixel screen).
std::vector<ClipCase> const ClipCases {
    { "WithoutClipAPartialCharacterIsNotDrawn", 148, 0, ConsoleFlags, { { 0, 0, 8, u"A" } } },
    { "ClipDrawsTheVisiblePart", 148, 0, ConsoleFlags | Clip, { { 0, 0, 8, u"A" }, { 8, 0, 8, u"B" } } },
    { "CleanXDropsThePartialCharacter", 148, 0, ConsoleFlags | Clip | EFI_HII_OUT_FLAG_CLIP_CLEAN_X,
        { { 0, 0, 8, u"A" } } },
    { "WithoutClipAPartialRowIsNotDrawn", 0, 50, ConsoleFlags, {} },
    { "ClipDrawsTheTopOfTheRow", 0, 50, ConsoleFlags | Clip, { { 0, 0, 8, u"A" }, { 8, 0, 8, u"B" } } },
    { "CleanYDropsThePartialRow", 0, 50, ConsoleFlags | Clip | EFI_HII_OUT_FLAG_CLIP_CLEAN_Y, {} },
    { "StartingPastTheRightEdge", ScreenWidth, 0, ConsoleFlags | Clip, {} },
    { "StartingFarOut", ~UINTN { 0 } - 4, ~UINTN { 0 } - 4, ConsoleFlags | Clip, {} },
};

class HiiFontClip
    : public HiiFontFixture
    , public ::testing::WithParamInterface<ClipCase> {};

// Far-out coordinates are there for overflow: with X at the maximum minus 4, X + 5 wraps to 0, so
// unguarded arithmetic would place the later columns of A at the left edge. Drawing nothing is
// still a success, and a transfer the GOP had to reject counts as a failure even if the picture is
// right.
TEST_P(HiiFontClip, NothingLandsOutsideTheScreenAndNoBltFails)
{
    auto const& rule = GetParam();
    EXPECT_EQ(ToScreen(u"AB", rule.Flags, rule.X, rule.Y, &m_info), EFI_SUCCESS);
    EXPECT_EQ(m_controller->Blts().Rejected, 0u);
    for (uint32_t y = 0; y < ScreenHeight; ++y) {
        for (uint32_t x = 0; x < ScreenWidth; ++x) {
            uint32_t want = Pattern(x, y);
            // The expected cells are deliberately not cut: the loops visit only real screen
            // pixels, so for X = 148 just columns 0 to 3 of B (156 to 159) are ever compared.
            for (auto const& cell : rule.Cells) {
                UINTN const left = rule.X + cell.X, top = rule.Y + cell.Y;
                if (x >= left && x < left + cell.Width && y >= top && y < top + EFI_GLYPH_HEIGHT)
                    want = GlyphBit(cell.Characters[0], static_cast<uint32_t>(x - left), static_cast<uint32_t>(y - top))
                        ? Foreground
                        : Background;
            }
            ASSERT_EQ(m_controller->Pixel(x, y), want) << "pixel " << x << "," << y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, HiiFontClip, ::testing::ValuesIn(ClipCases), [](auto const& info) { return std::string(info.param.Name); });

TEST_F(HiiFontFixture, TheScreensModeBoundsABiggerImage)
{
    // The console sizes its descriptor from its own idea of the mode; the GOP's is smaller.
    EFI_IMAGE_OUTPUT image { 1024, 768, {} };
    // A occupies 150 to 157 and B would need 158 to 165. That fits the 1024-pixel descriptor but
    // not the 160-pixel screen, so B must be dropped as a partial character and not sent to the
    // GOP.
    image.Image.Screen = m_gop;
    EFI_IMAGE_OUTPUT* blt = &image;
    EXPECT_EQ(m_font->StringToImage(
                  m_font, ConsoleFlags, const_cast<CHAR16*>(u"AB"), &m_info, &blt, 150, 0, nullptr, nullptr, nullptr),
        EFI_SUCCESS);
    EXPECT_EQ(m_controller->Blts().Rejected, 0u);
    ExpectScreen(150, 0, { { 0, 0, 8, u"A" } });
}

TEST_F(HiiFontFixture, WrapStartsARowBeforeTheImagesRightEdge)
{
    // The image is 40 pixels wide on a 160-pixel screen, so the image sets the limit. From x = 20,
    // A ends at 27 and B at 35; the third character would reach 43, so it starts a new row at x =
    // 20, 19 lines down.
    EFI_IMAGE_OUTPUT image { 40, 60, {} };
    image.Image.Screen = m_gop;
    EFI_IMAGE_OUTPUT* blt = &image;
    ASSERT_EQ(m_font->StringToImage(m_font, Direct | EFI_HII_OUT_FLAG_WRAP, const_cast<CHAR16*>(u"ABA"), &m_info, &blt,
                  20, 0, nullptr, nullptr, nullptr),
        EFI_SUCCESS);
    ExpectScreen(20, 0, { { 0, 0, 8, u"A" }, { 8, 0, 8, u"B" }, { 0, 19, 8, u"A" } });
}

TEST_F(HiiFontFixture, ColumnsAndRowsDescribeWhatWasDrawn)
{
    // One entry per character of the string, line break included. The nonzero start values here
    // and in rowCount prove that the call writes each of them.
    UINTN columns[6] = { 1, 1, 1, 1, 1, 1 };
    EFI_HII_ROW_INFO* rows = nullptr;
    UINTN rowCount = 99;
    ASSERT_EQ(ToScreen(u"A\u4E00B\nAB", Direct | IgnoreGlyph, 10, 2, &m_info, &rows, &rowCount, columns), EFI_SUCCESS);
    // Columns are absolute image positions, not offsets from the start: A at 10, then B at 10 + 8
    // = 18 because the skipped character takes no space.
    EXPECT_EQ(columns[0], 10u);
    EXPECT_EQ(columns[1], NoColumn) << "skipped";
    EXPECT_EQ(columns[2], 18u);
    EXPECT_EQ(columns[3], NoColumn) << "the break";
    EXPECT_EQ(columns[4], 10u);
    EXPECT_EQ(columns[5], 18u);
    ASSERT_EQ(rowCount, 2u);
    ASSERT_NE(rows, nullptr);
    EXPECT_TRUE(m_uefi.Pool().Owns(rows));
    EXPECT_EQ(rows[0].StartIndex, 0u);
    // EndIndex is inclusive. The first row covers indices 0 to 2 including the skipped character,
    // yet its width counts only the two drawn cells; the break at index 3 belongs to neither row.
    EXPECT_EQ(rows[0].EndIndex, 2u);
    EXPECT_EQ(rows[0].LineWidth, 16u);
    EXPECT_EQ(rows[0].LineHeight, 19u);
    EXPECT_EQ(rows[1].StartIndex, 4u);
    EXPECT_EQ(rows[1].EndIndex, 5u);
    // The row array belongs to the caller; without this the pool check in TearDown fails.
    EXPECT_EQ(m_bootServices.FreePool(rows), EFI_SUCCESS);
}

// Each With member set to false withholds one argument, and the flags carry the remaining errors.
struct InvalidCase {
    char const* Name;
    bool WithString;
    bool WithBlt;
    bool WithImage;
    bool WithScreen;
    EFI_HII_OUT_FLAGS Flags;
};

// The case's name in test output, instead of the struct's bytes.
void PrintTo(InvalidCase const& value, std::ostream* os)
{
    *os << value.Name;
}

// Each entry departs from a valid console call in exactly one respect, so a refusal can be traced
// to that argument or flag.
InvalidCase const InvalidCases[] = {
    { .Name = "NoString",
        .WithString = false,
        .WithBlt = true,
        .WithImage = true,
        .WithScreen = true,
        .Flags = ConsoleFlags },
    { .Name = "NoBltPointer",
        .WithString = true,
        .WithBlt = false,
        .WithImage = true,
        .WithScreen = true,
        .Flags = ConsoleFlags },
    { .Name = "DirectToScreenWithoutImage",
        .WithString = true,
        .WithBlt = true,
        .WithImage = false,
        .WithScreen = true,
        .Flags = ConsoleFlags },
    { .Name = "DirectToScreenWithoutScreen",
        .WithString = true,
        .WithBlt = true,
        .WithImage = true,
        .WithScreen = false,
        .Flags = ConsoleFlags },
    { .Name = "CleanXWithoutClip",
        .WithString = true,
        .WithBlt = true,
        .WithImage = true,
        .WithScreen = true,
        .Flags = ConsoleFlags | EFI_HII_OUT_FLAG_CLIP_CLEAN_X },
    { .Name = "CleanYWithoutClip",
        .WithString = true,
        .WithBlt = true,
        .WithImage = true,
        .WithScreen = true,
        .Flags = ConsoleFlags | EFI_HII_OUT_FLAG_CLIP_CLEAN_Y },
    { .Name = "UnknownFlag",
        .WithString = true,
        .WithBlt = true,
        .WithImage = true,
        .WithScreen = true,
        .Flags = ConsoleFlags | 0x100 },
};

class HiiFontInvalid
    : public HiiFontFixture
    , public ::testing::WithParamInterface<InvalidCase> {};

TEST_P(HiiFontInvalid, IsRefusedBeforeAnythingHappens)
{
    auto const& rule = GetParam();
    EFI_IMAGE_OUTPUT image { static_cast<UINT16>(ScreenWidth), static_cast<UINT16>(ScreenHeight), {} };
    image.Image.Screen = rule.WithScreen ? m_gop : nullptr;
    // WithImage and WithBlt differ by one level of indirection: without the image, Blt is valid
    // but *Blt is null, while without Blt the pointer itself is null. A null *Blt is legal when a
    // new image is wanted, but not with the direct-to-screen flag.
    EFI_IMAGE_OUTPUT* blt = rule.WithImage ? &image : nullptr;
    EFI_HII_ROW_INFO* rows = nullptr;
    UINTN rowCount = 0;
    EXPECT_EQ(m_font->StringToImage(m_font, rule.Flags, rule.WithString ? const_cast<CHAR16*>(u"AB") : nullptr, &m_info,
                  rule.WithBlt ? &blt : nullptr, 0, 0, &rows, &rowCount, nullptr),
        EFI_INVALID_PARAMETER);
    // The status alone is not enough: the check must come before any transfer to the screen and
    // before row information is allocated.
    EXPECT_EQ(m_controller->Blts().TotalCalls(), 0u);
    EXPECT_EQ(rows, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Table, HiiFontInvalid, ::testing::ValuesIn(InvalidCases),
    [](auto const& info) { return std::string(info.param.Name); });

// Foreground and Background here are the colours expected on screen, not the ones passed in;
// m_info keeps the fixture's colours in each case.
struct ColourCase {
    char const* Name;
    bool WithInfo;
    EFI_FONT_INFO_MASK Mask;
    uint32_t Foreground;
    uint32_t Background;
};

// The case's name in test output, instead of the struct's bytes.
void PrintTo(ColourCase const& value, std::ostream* os)
{
    *os << value.Name;
}

// On the right of each initializer, Foreground and Background are the constants at the top. A
// system-colour bit in the mask overrides only its own colour, and a null information pointer
// selects both system colours, white on black.
ColourCase const ColourCases[] = {
    { .Name = "GivenColours", .WithInfo = true, .Mask = 0, .Foreground = Foreground, .Background = Background },
    { .Name = "SystemForeground",
        .WithInfo = true,
        .Mask = EFI_FONT_INFO_SYS_FORE_COLOR,
        .Foreground = 0x00FFFFFF,
        .Background = Background },
    { .Name = "SystemBackground",
        .WithInfo = true,
        .Mask = EFI_FONT_INFO_SYS_BACK_COLOR,
        .Foreground = Foreground,
        .Background = 0x00000000 },
    { .Name = "NoInformation", .WithInfo = false, .Mask = 0, .Foreground = 0x00FFFFFF, .Background = 0x00000000 },
};

class HiiFontColours
    : public HiiFontFixture
    , public ::testing::WithParamInterface<ColourCase> {};

TEST_P(HiiFontColours, ForegroundOnSetBitsBackgroundOnTheRest)
{
    auto const& rule = GetParam();
    m_info.FontInfoMask = rule.Mask;
    ASSERT_EQ(ToScreen(u"A", ConsoleFlags, 40, 20, rule.WithInfo ? &m_info : nullptr), EFI_SUCCESS);
    ExpectScreen(40, 20, { { 0, 0, 8, u"A" } }, rule.Foreground, rule.Background);
}

INSTANTIATE_TEST_SUITE_P(Table, HiiFontColours, ::testing::ValuesIn(ColourCases),
    [](auto const& info) { return std::string(info.param.Name); });

TEST_F(HiiFontFixture, AFailingBltIsTheResultAndLeaksNothing)
{
    // Only transfers from buffer to video fail. The device's status must come back unchanged, with
    // no row information handed out; TearDown then shows that the buffers used on the way were
    // released.
    m_controller->FailBlt(EFI_DEVICE_ERROR, Emulator::BltOperation::BufferToVideo);
    EFI_HII_ROW_INFO* rows = nullptr;
    UINTN rowCount = 0;
    EXPECT_EQ(ToScreen(u"AB", ConsoleFlags, 0, 0, &m_info, &rows, &rowCount), EFI_DEVICE_ERROR);
    EXPECT_EQ(rows, nullptr);
    EXPECT_EQ(rowCount, 0u);
}

// The console's path without a GOP: a screen-sized bitmap of its own, one row of information.
TEST_F(HiiFontFixture, IntoTheCallersBitmapWithRowInformation)
{
    constexpr uint32_t width = 100, height = 50;
    // The fill value differs from both text colours, so any pixel written outside the two cells is
    // noticed.
    std::vector<uint32_t> bitmap(width * height, 0x00ABABAB);
    EFI_IMAGE_OUTPUT image { width, height, {} };
    image.Image.Bitmap = reinterpret_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL*>(bitmap.data());
    EFI_IMAGE_OUTPUT* blt = &image;
    EFI_HII_ROW_INFO* rows = nullptr;
    UINTN rowCount = 0;
    ASSERT_EQ(m_font->StringToImage(m_font, IgnoreGlyph | IgnoreBreak, const_cast<CHAR16*>(u"BA"), &m_info, &blt, 30,
                  20, &rows, &rowCount, nullptr),
        EFI_SUCCESS);
    ASSERT_EQ(rowCount, 1u);
    EXPECT_EQ(rows[0].LineWidth, 16u);
    EXPECT_EQ(rows[0].LineHeight, 19u);
    EXPECT_EQ(rows[0].StartIndex, 0u);
    EXPECT_EQ(rows[0].EndIndex, 1u);
    EXPECT_EQ(m_bootServices.FreePool(rows), EFI_SUCCESS);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            uint32_t want = 0x00ABABAB;
            // The two cells cover x 30 to 45 and y 20 to 38, B up to x = 37 and A from 38. The
            // remainder restarts the glyph column for A: (38 - 30) % 8 = 0.
            if (x >= 30 && x < 46 && y >= 20 && y < 39)
                want = GlyphBit(x < 38 ? u'B' : u'A', (x - 30) % 8, y - 20) ? Foreground : Background;
            ASSERT_EQ(bitmap[y * width + x], want) << x << "," << y;
        }
    }
    EXPECT_EQ(m_controller->Blts().TotalCalls(), 0u) << "a bitmap rendering does not touch the screen";

    // An empty string and one whose only character is skipped both draw nothing. The outputs start
    // with junk values to prove that the call resets them; leaving them alone would hand the
    // caller a bogus pointer to free.
    for (auto const* text : { u"", u"\u4E00" }) {
        rows = reinterpret_cast<EFI_HII_ROW_INFO*>(1);
        rowCount = 7;
        ASSERT_EQ(m_font->StringToImage(m_font, IgnoreGlyph | IgnoreBreak, const_cast<CHAR16*>(text), &m_info, &blt, 30,
                      20, &rows, &rowCount, nullptr),
            EFI_SUCCESS);
        EXPECT_EQ(rowCount, 0u) << "nothing drawn, no row";
        EXPECT_EQ(rows, nullptr);
    }
}

TEST_F(HiiFontFixture, ANewImageJustLargeEnoughIsTheCallersToFree)
{
    // A null *Blt asks the service to allocate both a descriptor and a bitmap.
    EFI_IMAGE_OUTPUT* blt = nullptr;
    ASSERT_EQ(m_font->StringToImage(
                  m_font, IgnoreGlyph, const_cast<CHAR16*>(u"AB\nB"), &m_info, &blt, 3, 2, nullptr, nullptr, nullptr),
        EFI_SUCCESS);
    ASSERT_NE(blt, nullptr);
    // The size includes the offset passed in: 3 + two 8-pixel cells = 19 wide, and 2 + two 19-line
    // rows = 40 high. The widest row sets the width.
    EXPECT_EQ(blt->Width, 3 + 16);
    EXPECT_EQ(blt->Height, 2 + 2 * 19);
    ASSERT_TRUE(m_uefi.Pool().Owns(blt));
    ASSERT_TRUE(m_uefi.Pool().Owns(blt->Image.Bitmap));
    auto const* pixels = reinterpret_cast<uint32_t const*>(blt->Image.Bitmap);
    EXPECT_EQ(pixels[0], Background) << "the margin is background";
    EXPECT_EQ(pixels[(2 + 6) * blt->Width + 3 + 0], Foreground) << "A's left leg";
    EXPECT_EQ(pixels[(2 + 19) * blt->Width + 3 + 0], Foreground) << "B on the second row";
    EXPECT_EQ(pixels[(2 + 19) * blt->Width + 3 + 8], Background) << "nothing right of it";
    // The bitmap goes first because its address is stored in the descriptor, which is unreadable
    // once freed.
    EXPECT_EQ(m_bootServices.FreePool(blt->Image.Bitmap), EFI_SUCCESS);
    EXPECT_EQ(m_bootServices.FreePool(blt), EFI_SUCCESS);
}

// A new image, its bitmap and the row information: three allocations, each failing in turn.
TEST_F(HiiFontFixture, EachAllocationFailingLeavesNothingBehind)
{
    for (uint64_t failing = 1; failing <= 3; ++failing) {
        // The pool counts calls over its whole life, so the number to fail is relative to the
        // calls made so far.
        m_uefi.Pool().FailAllocationNumber(m_uefi.Pool().AllocationCalls() + failing);
        EFI_IMAGE_OUTPUT* blt = nullptr;
        EFI_HII_ROW_INFO* rows = nullptr;
        UINTN rowCount = 0;
        EXPECT_EQ(m_font->StringToImage(
                      m_font, IgnoreGlyph, const_cast<CHAR16*>(u"AB"), &m_info, &blt, 0, 0, &rows, &rowCount, nullptr),
            EFI_OUT_OF_RESOURCES)
            << "allocation " << failing;
        EXPECT_EQ(blt, nullptr);
        EXPECT_EQ(rows, nullptr);
        // Checked in each round as well as at teardown, so that a leak points to the allocation
        // whose failure caused it. When the third one fails, the first two must already have been
        // released.
        EXPECT_EQ(m_uefi.Pool().OutstandingBlocks(), 0u);
        m_uefi.Pool().ClearAllocationFaults();
    }
}

TEST_F(HiiFontFixture, GetGlyphDrawsOneCellForTheCallerToFree)
{
    EFI_IMAGE_OUTPUT* blt = nullptr;
    UINTN baseline = 99;
    ASSERT_EQ(m_font->GetGlyph(m_font, u'A', &m_info, &blt, &baseline), EFI_SUCCESS);
    ASSERT_NE(blt, nullptr);
    EXPECT_EQ(blt->Width, 8);
    EXPECT_EQ(blt->Height, 19);
    EXPECT_EQ(baseline, 0u);
    auto const* pixels = reinterpret_cast<uint32_t const*>(blt->Image.Bitmap);
    for (uint32_t y = 0; y < 19; ++y) {
        for (uint32_t x = 0; x < 8; ++x)
            ASSERT_EQ(pixels[y * 8 + x], GlyphBit(u'A', x, y) ? Foreground : Background) << x << "," << y;
    }
    EXPECT_EQ(m_bootServices.FreePool(blt->Image.Bitmap), EFI_SUCCESS);
    EXPECT_EQ(m_bootServices.FreePool(blt), EFI_SUCCESS);

    // Needs resetting after the free: GetGlyph refuses a *Blt that is not null, and the old
    // pointer is stale.
    blt = nullptr;
    ASSERT_EQ(m_font->GetGlyph(m_font, u'\u3042', nullptr, &blt, nullptr), EFI_SUCCESS);
    EXPECT_EQ(blt->Width, 16);
    pixels = reinterpret_cast<uint32_t const*>(blt->Image.Bitmap);
    EXPECT_EQ(pixels[0], 0x00FFFFFFu) << "system foreground without string information";
    EXPECT_EQ(pixels[1], 0x00000000u);
    EXPECT_EQ(pixels[15], 0x00FFFFFFu);
    EXPECT_EQ(m_bootServices.FreePool(blt->Image.Bitmap), EFI_SUCCESS);
    EXPECT_EQ(m_bootServices.FreePool(blt), EFI_SUCCESS);
}

TEST_F(HiiFontFixture, GetGlyphOfAnUnknownCharacter)
{
    EFI_IMAGE_OUTPUT* blt = nullptr;
    // Unlike StringToImage, which draws an empty cell with a warning, GetGlyph has nothing to
    // return here and reports an error without an image.
    EXPECT_EQ(m_font->GetGlyph(m_font, u'\u4E00', nullptr, &blt, nullptr), EFI_NOT_FOUND)
        << "no replacement glyph either";
    EXPECT_EQ(blt, nullptr);

    AddReplacementGlyph();
    // A warning status still comes with an image, so the caller has to free it just as after
    // success.
    ASSERT_EQ(m_font->GetGlyph(m_font, u'\u4E00', &m_info, &blt, nullptr), EFI_WARN_UNKNOWN_GLYPH);
    ASSERT_NE(blt, nullptr);
    auto const* pixels = reinterpret_cast<uint32_t const*>(blt->Image.Bitmap);
    EXPECT_EQ(pixels[1], Foreground) << "0x55: the second pixel is set";
    EXPECT_EQ(pixels[0], Background);
    EXPECT_EQ(m_bootServices.FreePool(blt->Image.Bitmap), EFI_SUCCESS);
    EXPECT_EQ(m_bootServices.FreePool(blt), EFI_SUCCESS);
}

TEST_F(HiiFontFixture, GetGlyphArguments)
{
    EFI_IMAGE_OUTPUT image {};
    EFI_IMAGE_OUTPUT* blt = &image;
    EXPECT_EQ(m_font->GetGlyph(m_font, u'A', nullptr, &blt, nullptr), EFI_INVALID_PARAMETER) << "*Blt must be NULL";
    EXPECT_EQ(m_font->GetGlyph(m_font, u'A', nullptr, nullptr, nullptr), EFI_INVALID_PARAMETER);
    // Two allocations, the descriptor and its bitmap; no row information is involved here.
    for (uint64_t failing = 1; failing <= 2; ++failing) {
        m_uefi.Pool().FailAllocationNumber(m_uefi.Pool().AllocationCalls() + failing);
        blt = nullptr;
        EXPECT_EQ(m_font->GetGlyph(m_font, u'A', nullptr, &blt, nullptr), EFI_OUT_OF_RESOURCES);
        EXPECT_EQ(blt, nullptr);
        m_uefi.Pool().ClearAllocationFaults();
    }
    // Two refused calls plus two that ran out of memory: the counter includes calls that fail.
    EXPECT_EQ(m_hii.Font().GetGlyphCalls(), 4u);
}

// These entry points must be callable and answer with a status, so that a client can fall back
// instead of jumping through a null pointer.
TEST_F(HiiFontFixture, StringIdsAndFontInformationAreUnsupported)
{
    EFI_IMAGE_OUTPUT* blt = nullptr;
    EXPECT_EQ(m_font->StringIdToImage(m_font, 0, nullptr, 1, "en", nullptr, &blt, 0, 0, nullptr, nullptr, nullptr),
        EFI_UNSUPPORTED);
    EFI_FONT_HANDLE handle = nullptr;
    EFI_FONT_DISPLAY_INFO* out = nullptr;
    EXPECT_EQ(m_font->GetFontInfo(m_font, &handle, nullptr, &out, nullptr), EFI_UNSUPPORTED);
}

}
