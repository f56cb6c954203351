// The console's font package as the HII database receives it, the glyph runs the HII
// font protocol draws, and the XOR cursor.

#include "ConsoleTestSupport.h"

#include <cstring>

namespace {

using namespace ConsoleTest;

// Top left pixel of text mode 0 on the screen; the cell checks below count their columns and rows
// from here.
constexpr ConsoleServer::Origin Area { Mode0X, Mode0Y };
// 16 bytes of GUID, then the list's length in 4 bytes.
constexpr size_t ListHeaderBytes = 20;
// One record: a two-byte character code, one attribute byte and 19 rows of one byte, 2 + 1 + 19.
constexpr size_t GlyphBytes = 22;
// Must equal the size of CoveredCharacters(): 95 + 96 + 11 + 29 + 10 + 1 = 242.
constexpr size_t GlyphCount = 242;

// The characters the package covers, in their stored order.
std::vector<char16_t> CoveredCharacters()
{
    // Records are compared with this index by index, so a character added to the font must go in
    // at the same place here.
    std::vector<char16_t> order;
    for (char16_t code = 0x20; code <= 0x7E; ++code)
        order.push_back(code);
    for (char16_t code = 0xA0; code <= 0xFF; ++code)
        order.push_back(code);
    for (char16_t code : { 0x2500, 0x2502, 0x250C, 0x2510, 0x2514, 0x2518, 0x251C, 0x2524, 0x252C, 0x2534, 0x253C })
        order.push_back(code);
    for (char16_t code = 0x2550; code <= 0x256C; ++code)
        order.push_back(code);
    // These are not in ascending order, so the list must not be sorted or searched by halves.
    for (char16_t code : { 0x2588, 0x2591, 0x25BA, 0x25C4, 0x25B2, 0x25BC, 0x2191, 0x2193, 0x2190, 0x2192 })
        order.push_back(code);
    // Character 0 has to stay last: the check that the glyphs draw something stops one record
    // short to leave it out.
    order.push_back(0);
    return order;
}

// Gives an empty vector when the database holds no list, more than one, or one whose bytes cannot
// be had; the callers' size checks then end the test before a byte is read.
std::vector<uint8_t> TheConsolesPackageList(ConsoleServer& console)
{
    auto lists = console.hii->Database().PackageLists();
    if (lists.size() != 1)
        return {};
    return console.hii->Database().PackageListBytes(lists.front()).value_or(std::vector<uint8_t> {});
}

// Copies the bytes because the offset need not be aligned. There is no range check: the caller
// must know that at + 4 bytes exist.
uint32_t Le32(std::vector<uint8_t> const& bytes, size_t at)
{
    uint32_t value;
    std::memcpy(&value, bytes.data() + at, sizeof(value));
    return value;
}

TEST(ConsoleFontPackage, IsOneSimpleFontPackageOf242NarrowGlyphs)
{
    ConsoleServer console;
    auto const list = TheConsolesPackageList(console);
    ASSERT_FALSE(list.empty());
    // The list: GUID, its length, the package, the end package.
    uint8_t const guid[16]
        = { 0xD3, 0x19, 0xF2, 0xF5, 0x06, 0x70, 0x48, 0x46, 0xAC, 0x8D, 0xD6, 0x1D, 0xFB, 0x7B, 0xC6, 0xAD };
    EXPECT_EQ(std::memcmp(list.data(), guid, sizeof(guid)), 0);
    // 5332 is the 8-byte package header and 242 records of 22 bytes (5324), so the whole list is
    // 20 + 5332 + 4 = 5356 bytes. It is an ASSERT because the reads below rely on that size.
    ASSERT_EQ(list.size(), ListHeaderBytes + 5332 + 4);
    EXPECT_EQ(Le32(list, 16), list.size());
    // The package handed over was 5336 bytes with its length prefix: 5332 without it.
    uint8_t const header[8] = { 0xD4, 0x14, 0x00, 0x07, 0xF2, 0x00, 0x00, 0x00 };
    EXPECT_EQ(std::memcmp(list.data() + ListHeaderBytes, header, sizeof(header)), 0);
    // The low 24 bits of a package header are its length and the top byte its type, so the mask
    // drops the 0x07: 0x070014D4 becomes 0x14D4, which is 5332.
    EXPECT_EQ(Le32(list, ListHeaderBytes) & 0xFFFFFF, 5336u - 4u);
    // The end package is a bare header whose length, 4, counts itself; these are the 4 bytes added
    // to the list's size above.
    uint8_t const end[4] = { 0x04, 0x00, 0x00, 0xDF };
    EXPECT_EQ(std::memcmp(list.data() + list.size() - 4, end, sizeof(end)), 0);
}

TEST(ConsoleFontPackage, HoldsTheCoveredCharactersInOrderWithTheirFixedRows)
{
    ConsoleServer console;
    auto const list = TheConsolesPackageList(console);
    // With this size and the size of the order both asserted, no index in the loops below can
    // leave either vector.
    ASSERT_EQ(list.size(), ListHeaderBytes + 8 + GlyphCount * GlyphBytes + 4);
    auto const order = CoveredCharacters();
    ASSERT_EQ(order.size(), GlyphCount);

    std::vector<std::vector<uint8_t>> rows;
    for (size_t index = 0; index < GlyphCount; ++index) {
        // Past the list header and the 8-byte package header: record 0 starts at 28, record 1 at
        // 50.
        size_t const at = ListHeaderBytes + 8 + index * GlyphBytes;
        char16_t const character = char16_t(list[at] | (list[at + 1] << 8));
        EXPECT_EQ(character, order[index]) << "record " << index;
        EXPECT_EQ(list[at + 2], 0) << "no glyph is wide or non-spacing";
        rows.emplace_back(list.begin() + at + 3, list.begin() + at + GlyphBytes);
    }
    // Finds a glyph by its character. One that is not covered gives a vector of no rows, which
    // differs from each 19-row pattern below, so a wrong look-up fails instead of passing as a
    // blank glyph.
    auto const of = [&](char16_t character) {
        for (size_t index = 0; index < GlyphCount; ++index) {
            if (order[index] == character)
                return rows[index];
        }
        return std::vector<uint8_t> {};
    };
    std::vector<uint8_t> const empty(19, 0x00);
    std::vector<uint8_t> const full(19, 0xFF);
    std::vector<uint8_t> shade(19);
    // The set bits move by two columns from row to row (00100010, then 10001000), which makes the
    // dots alternate.
    for (size_t row = 0; row < 19; ++row)
        shade[row] = row % 2 == 0 ? 0x22 : 0x88;
    std::vector<uint8_t> line(19, 0x00);
    // Row 9 is the middle of the 19, with nine empty rows above and nine below.
    line[9] = 0xFF;
    std::vector<uint8_t> const capitalA { 0x00, 0x00, 0x00, 0x10, 0x38, 0x6C, 0xC6, 0xC6, 0xC6, 0xFE, 0xC6, 0xC6, 0xC6,
        0xC6, 0xC6, 0x00, 0x00, 0x00, 0x00 };
    EXPECT_EQ(of(0x0020), empty);
    EXPECT_EQ(of(0x00A0), empty);
    EXPECT_EQ(of(0x2588), full);
    EXPECT_EQ(of(0x2591), shade);
    EXPECT_EQ(of(0x2500), line);
    EXPECT_EQ(of(0x0041), capitalA);
    EXPECT_EQ(rows.back(), empty) << "the last record is character 0, empty";
    // Every other covered character draws something.
    for (size_t index = 0; index + 1 < GlyphCount; ++index) {
        // The two spaces are blank by design and were checked above.
        if (order[index] == 0x20 || order[index] == 0xA0)
            continue;
        EXPECT_NE(rows[index], empty) << "U+" << std::hex << unsigned(order[index]);
    }
}

TEST(ConsoleFontPackage, IsAddedOnceWhenTheDatabaseComesAfterTheDriver)
{
    ConsoleOptions options;
    options.HiiBeforeBoot = false;
    options.Connect = false;
    ConsoleServer console(options);
    // Taken after the boot but before the HII services exist, so a package block still held
    // afterwards would show as one more.
    auto const blocks = console.Pool().OutstandingBlocks();
    console.InstallHii();
    // Runs the notifications the install left pending; the database is looked at only after them.
    console.server.Uefi().DispatchPendingNotifications();
    EXPECT_EQ(console.hii->Database().PackageListCount(), 1u);
    // The call count catches a second attempt that the number of lists alone would not show, such
    // as one that was refused.
    EXPECT_EQ(console.hii->Database().NewPackageListCalls(), 1u);
    EXPECT_EQ(console.Pool().OutstandingBlocks(), blocks) << "the package block is freed again";
}

TEST(ConsoleFontPackage, IsNotAddedWhenItsBlockCannotBeAllocated)
{
    ConsoleOptions options;
    options.HiiBeforeBoot = false;
    options.Connect = false;
    ConsoleServer console(options);
    auto const blocks = console.Pool().OutstandingBlocks();
    // Allocations are numbered over the pool's whole life, so the next one is the count so far
    // plus one: after 40 calls, number 41 fails. It must be armed before InstallHii.
    console.Pool().FailAllocationNumber(console.Pool().AllocationCalls() + 1);
    console.InstallHii();
    console.server.Uefi().DispatchPendingNotifications();
    console.Pool().ClearAllocationFaults();
    EXPECT_EQ(console.hii->Database().PackageListCount(), 0u);
    EXPECT_EQ(console.Pool().OutstandingBlocks(), blocks);
}

// The cursor over a cell: it XORs the bottom three rows with the foreground colour, or
// with white when that is black; two flips give the cell back.
struct CursorCase {
    char const* Name;
    // Foreground in the low four bits, background in the next: 0x1F is white on blue.
    UINTN Attribute;
    char16_t Under;
    // The colours as pixels, which must agree with Attribute: 0x4E goes with 0xFFFF00 on 0x980000.
    // Foreground also decides the colour of the expected cursor bar.
    uint32_t Foreground;
    uint32_t Background;
};

// The case's name in test output, instead of the struct's bytes.
void PrintTo(CursorCase const& value, std::ostream* os)
{
    *os << value.Name;
}

class Cursor : public ::testing::TestWithParam<CursorCase> {};

TEST_P(Cursor, IsAnXorBarThatTwoFlipsUndo)
{
    auto const& c = GetParam();
    ConsoleServer console;
    ASSERT_EQ(console.connectStatus, EFI_SUCCESS);
    ASSERT_EQ(console.SetAttribute(c.Attribute), EFI_SUCCESS);
    // Comes after SetAttribute so that the screen is cleared to the case's own background.
    ASSERT_EQ(console.Clear(), EFI_SUCCESS);
    ASSERT_EQ(console.EnableCursor(FALSE), EFI_SUCCESS);
    ASSERT_EQ(console.Output(std::u16string(1, c.Under)), EFI_SUCCESS);
    // The output moved the cursor on to column 1; this brings it back over the character, so that
    // enabling it puts the bar on a drawn cell.
    ASSERT_EQ(console.SetCursor(0, 0), EFI_SUCCESS);
    auto const plain = console.Cell(Area, 0, 0);
    EXPECT_EQ(plain, console.ExpectedCell(c.Under, c.Foreground, c.Background));

    ASSERT_EQ(console.EnableCursor(TRUE), EFI_SUCCESS);
    auto const withCursor = console.Cell(Area, 0, 0);
    EXPECT_EQ(withCursor, WithCursor(plain, c.Foreground));

    // Off and on again (two flips each time): the cell is the same, pixel for pixel.
    ASSERT_EQ(console.EnableCursor(TRUE), EFI_SUCCESS);
    // Enabling a cursor that is already on must not leave an odd number of flips, which would wipe
    // the bar out.
    EXPECT_EQ(console.Cell(Area, 0, 0), withCursor);
    // Moving away has to take the bar off the old cell, and moving back has to put the same bar on
    // again.
    ASSERT_EQ(console.SetCursor(1, 0), EFI_SUCCESS);
    EXPECT_EQ(console.Cell(Area, 0, 0), plain);
    ASSERT_EQ(console.SetCursor(0, 0), EFI_SUCCESS);
    EXPECT_EQ(console.Cell(Area, 0, 0), withCursor);
    ASSERT_EQ(console.EnableCursor(FALSE), EFI_SUCCESS);
    EXPECT_EQ(console.Cell(Area, 0, 0), plain);
}

// The characters cover a cell of background alone (space), of foreground alone (block) and
// mixtures of both. Over the white block the bar comes out black, as white XOR white is 0. Black
// on black needs the white bar, since XOR with black would change nothing.
INSTANTIATE_TEST_SUITE_P(Glyphs, Cursor,
    ::testing::Values(CursorCase { "GreyOnBlackOverASpace", 0x07, u' ', LightGrey, Black },
        CursorCase { "BlackOnGreyIsWhite", 0x70, u' ', Black, LightGrey },
        CursorCase { "BlackOnGreyOverALetter", 0x70, u'g', Black, LightGrey },
        CursorCase { "WhiteOnBlueOverABlock", 0x1F, 0x2588, White, Blue },
        CursorCase { "YellowOnRedOverAShade", 0x4E, 0x2591, 0xFFFF00, 0x980000 },
        CursorCase { "BlackOnBlack", 0x00, u'x', Black, Black }),
    [](auto const& info) { return std::string(info.param.Name); });

// Works out the pixels itself instead of using WithCursor. The cursor is left on, and after the
// clear it stands at column 0, row 0.
TEST(ConsoleGlyphs, AttributeBlackOnGreyDrawsAWhiteCursor)
{
    ConsoleServer console;
    ASSERT_EQ(console.SetAttribute(0x70), EFI_SUCCESS);
    ASSERT_EQ(console.Clear(), EFI_SUCCESS);
    auto const cell = console.Cell(Area, 0, 0);
    for (unsigned row = 0; row < CellHeight; ++row) {
        // Rows 16, 17 and 18 of the 19 are the bar.
        uint32_t const expected = row >= 16 ? (LightGrey ^ White) : LightGrey;
        for (unsigned column = 0; column < CellWidth; ++column)
            EXPECT_EQ(cell[row * CellWidth + column], expected) << column << "," << row;
    }
}

TEST(ConsoleGlyphs, AnEmptyRunDrawsNothing)
{
    // A wide character at the last column leaves a run of no characters there.
    ConsoleServer console;
    // With the cursor on, its bar leaving one cell and reaching another would count among the
    // changed pixels.
    ASSERT_EQ(console.EnableCursor(FALSE), EFI_SUCCESS);
    ASSERT_EQ(console.SetCursor(79, 0), EFI_SUCCESS);
    auto const before = console.WholeScreen();
    auto const runs = console.hii->Font().StringToImageCalls();
    // 0xFFF1 makes the character after it wide and takes no column itself. 'W' then needs two
    // columns, but column 79 is the last of 80, so it goes to row 1.
    std::u16string wide { char16_t(0xFFF1), u'W' };
    ASSERT_EQ(console.Output(wide), EFI_SUCCESS);
    // The empty run, the narrow space in the last cell, then the character on the next row.
    EXPECT_EQ(console.hii->Font().StringToImageCalls() - runs, 3u);
    // Only the two columns of the character's cell at the start of the next row changed.
    auto const after = console.WholeScreen();
    unsigned changed = 0;
    for (unsigned y = 0; y < 768; ++y) {
        for (unsigned x = 0; x < 1024; ++x) {
            if (after[y * 1024 + x] == before[y * 1024 + x])
                continue;
            ++changed;
            EXPECT_TRUE(
                x >= Mode0X && x < Mode0X + 2 * CellWidth && y >= Mode0Y + CellHeight && y < Mode0Y + 2 * CellHeight)
                << x << "," << y;
        }
    }
    // Without this the loop would also pass if the character had not been drawn at all.
    EXPECT_GT(changed, 0u);
    EXPECT_EQ(console.Mode().CursorColumn, 2);
    EXPECT_EQ(console.Mode().CursorRow, 1);
}

TEST(ConsoleGlyphs, ACharacterOutsideTheFontDrawsNothingAndReportsNoError)
{
    ConsoleServer console;
    ASSERT_EQ(console.EnableCursor(FALSE), EFI_SUCCESS);
    auto const before = console.WholeScreen();
    EXPECT_EQ(console.Output(u"\u4E00"), EFI_SUCCESS);
    EXPECT_EQ(console.WholeScreen(), before);
    // The character before drew nothing but moved the cursor, so this run starts at column 1 and
    // its three characters count as columns 1 to 3.
    EXPECT_EQ(console.Output(u"a\u4E00b"), EFI_SUCCESS);
    // The font skips the character without a cell: 'b' follows 'a' on the screen, while the
    // cursor passes over the unknown character's column.
    EXPECT_EQ(console.Cell(Area, 1, 0), console.ExpectedCell(u'a', LightGrey, Black));
    EXPECT_EQ(console.Cell(Area, 2, 0), console.ExpectedCell(u'b', LightGrey, Black));
    // Column 3 is where 'b' would be if the font had left a gap for the unknown character.
    EXPECT_EQ(CountNot(console.Cell(Area, 3, 0), Black), 0u);
    EXPECT_EQ(console.Mode().CursorColumn, 4);
}

TEST(ConsoleGlyphs, TheFullSplashHasNoCursor)
{
    ConsoleOptions options;
    options.Server = ConsoleOptions::SplashServer();
    ConsoleServer console(options);
    ASSERT_EQ(console.connectStatus, EFI_SUCCESS);
    // The mode reports a visible cursor, so a missing bar below is not due to the cursor being
    // switched off.
    ASSERT_TRUE(console.Mode().CursorVisible);
    auto const before = console.WholeScreen();
    // Two flips would cancel out and leave the screen equal, so reads of the screen are counted as
    // well.
    auto const reads = console.Blts().CallsOf(Emulator::BltOperation::VideoToBuffer);
    EXPECT_EQ(console.EnableCursor(TRUE), EFI_SUCCESS);
    EXPECT_EQ(console.SetCursor(5, 5), EFI_SUCCESS);
    // Blue, so that a Clear which really painted would change the screen.
    EXPECT_EQ(console.SetAttribute(0x1F), EFI_SUCCESS);
    EXPECT_EQ(console.Clear(), EFI_SUCCESS);
    EXPECT_EQ(console.Blts().CallsOf(Emulator::BltOperation::VideoToBuffer), reads);
    EXPECT_EQ(console.WholeScreen(), before);
}

// The font renders a run into the row buffer (no screen-sized bitmap, nothing allocated
// that is not given back), and the run reaches the screen in one Blt.
TEST(ConsoleGlyphs, RunsAreRenderedIntoTheRowBufferAndSentInOneBlt)
{
    ConsoleServer console;
    // Keeps cursor drawing out of the Blt counts, which are to be the run's alone.
    ASSERT_EQ(console.EnableCursor(FALSE), EFI_SUCCESS);
    auto const blocks = console.Pool().OutstandingBlocks();
    auto const blts = console.Blts().TotalCalls();
    auto const writes = console.Blts().CallsOf(Emulator::BltOperation::BufferToVideo);
    ASSERT_EQ(console.Output(u"run"), EFI_SUCCESS);
    // An exact comparison: EFI_HII_DIRECT_TO_SCREEN among the flags would fail it too.
    EXPECT_EQ(console.hii->Font().LastFlags(), EFI_HII_IGNORE_IF_NO_GLYPH | EFI_HII_IGNORE_LINE_BREAK);
    // Together with the count of writes this rules out an extra fill or read of the screen.
    EXPECT_EQ(console.Blts().TotalCalls() - blts, 1u);
    EXPECT_EQ(console.Blts().CallsOf(Emulator::BltOperation::BufferToVideo) - writes, 1u);
    EXPECT_EQ(console.Cell(Area, 0, 0), console.ExpectedCell(u'r', LightGrey, Black));
    EXPECT_EQ(console.Cell(Area, 2, 0), console.ExpectedCell(u'n', LightGrey, Black));
    EXPECT_EQ(console.Pool().OutstandingBlocks(), blocks);
}

TEST(ConsoleGlyphs, UgaRunsAreRenderedOffScreenAndCopied)
{
    ConsoleOptions options;
    options.Kind = Controller::Uga;
    ConsoleServer console(options);
    ASSERT_EQ(console.connectStatus, EFI_SUCCESS);
    auto const blocks = console.Pool().OutstandingBlocks();
    ASSERT_EQ(console.EnableCursor(FALSE), EFI_SUCCESS);
    ASSERT_EQ(console.SetAttribute(0x1F), EFI_SUCCESS);
    // The unknown character is skipped as on a GOP: '!' lands in column 3, while the cursor counts
    // five characters and stops at column 5.
    ASSERT_EQ(console.Output(u"Uga\u4E00!"), EFI_SUCCESS);
    EXPECT_EQ(console.hii->Font().LastFlags(), EFI_HII_IGNORE_IF_NO_GLYPH | EFI_HII_IGNORE_LINE_BREAK);
    EXPECT_EQ(console.Cell(Area, 0, 0), console.ExpectedCell(u'U', White, Blue));
    EXPECT_EQ(console.Cell(Area, 2, 0), console.ExpectedCell(u'a', White, Blue));
    EXPECT_EQ(console.Cell(Area, 3, 0), console.ExpectedCell(u'!', White, Blue));
    EXPECT_EQ(console.Pool().OutstandingBlocks(), blocks);
    // A cursor over UGA too.
    ASSERT_EQ(console.EnableCursor(TRUE), EFI_SUCCESS);
    // The screen was not cleared after SetAttribute, so column 5 still has its black background;
    // the new attribute shows here only in the white of the bar.
    EXPECT_EQ(console.Cell(Area, 5, 0), WithCursor(console.ExpectedCell(u' ', White, Black), White));
}

}
