// Builds the graphics console's 8 x 19 glyph table from an 8 x 16 Linux console font.
//
// The source is a PSF font with a Unicode table, by default console-setup's Uni2-VGA16
// (Debian package console-setup-linux; drawn from u_vga16.bdf by Dmitry Bolkhovityanov,
// under a permissive MIT-style licence, the console fonts themselves public domain).
// Each 16-row glyph grows to 19 rows by one fixed rule, so that every glyph keeps the
// same cap height, x-height and baseline:
//
//   one empty row on top, source rows 0-1, the body rows 2-11 with rows 6 and 10 doubled
//   (cap height 12 instead of 10), the descender rows 12-15 unchanged.
//
// Accented capitals are built as their base letter with the accent above it, so that they
// match the plain capitals. Box drawing, the blocks, the shade and the triangles are drawn
// here: box lines must meet their neighbours across the whole 19-row cell, and the source
// draws its triangles as arrows.
//
//   ConsoleFont --psf Uni2-VGA16.psf.gz --out GraphicsConsoleFont.cpp --sheet sheet.png
//
// The sheet shows every glyph enlarged, in table order, and some console text at its
// real size and doubled. Look at it before committing the table.
#include "../Common/PngFile.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int Rows = 19;
constexpr int SourceRows = 16;
constexpr int GlyphCount = 242;
constexpr int RecordBytes = 22;   // CHAR16 character, UINT8 attributes, 19 rows

using Glyph = std::array<std::uint8_t, Rows>;   // bit 7 is the leftmost pixel

// The characters of the table, in their stored order; the zero record ends it.
std::vector<char16_t> TableOrder()
{
    std::vector<char16_t> Order;
    for (char16_t Code = 0x20; Code <= 0x7E; Code++) {
        Order.push_back(Code);
    }
    for (char16_t Code = 0xA0; Code <= 0xFF; Code++) {
        Order.push_back(Code);
    }
    for (char16_t Code : { 0x2500, 0x2502, 0x250C, 0x2510, 0x2514, 0x2518, 0x251C, 0x2524, 0x252C, 0x2534, 0x253C }) {
        Order.push_back(Code);
    }
    for (char16_t Code = 0x2550; Code <= 0x256C; Code++) {
        Order.push_back(Code);
    }
    for (char16_t Code : { 0x2588, 0x2591, 0x25BA, 0x25C4, 0x25B2, 0x25BC, 0x2191, 0x2193, 0x2190, 0x2192 }) {
        Order.push_back(Code);
    }
    Order.push_back(0);
    return Order;
}

//
// The source font.
//
struct PsfFont {
    unsigned Height = 0;
    std::vector<std::vector<std::uint8_t>> Glyphs;
    std::map<char32_t, unsigned> ByCode;   // first glyph of each character

    std::optional<std::array<std::uint8_t, SourceRows>> Find(char32_t Code) const
    {
        auto It = ByCode.find(Code);
        if (It == ByCode.end()) {
            return std::nullopt;
        }
        std::array<std::uint8_t, SourceRows> Rows16 {};
        std::memcpy(Rows16.data(), Glyphs[It->second].data(), SourceRows);
        return Rows16;
    }
};

std::optional<std::vector<std::uint8_t>> ReadGzip(const std::string& Path)
{
    gzFile File = gzopen(Path.c_str(), "rb");
    if (File == nullptr) {
        std::fprintf(stderr, "%s: cannot open\n", Path.c_str());
        return std::nullopt;
    }
    std::vector<std::uint8_t> Bytes;
    std::uint8_t Chunk[4096];
    int Got;
    while ((Got = gzread(File, Chunk, sizeof(Chunk))) > 0) {
        Bytes.insert(Bytes.end(), Chunk, Chunk + Got);
    }
    gzclose(File);
    if (Got < 0) {
        std::fprintf(stderr, "%s: not a readable gzip or plain file\n", Path.c_str());
        return std::nullopt;
    }
    return Bytes;
}

std::uint32_t Le32(const std::vector<std::uint8_t>& B, std::size_t At)
{
    return std::uint32_t(B[At]) | (std::uint32_t(B[At + 1]) << 8) | (std::uint32_t(B[At + 2]) << 16)
        | (std::uint32_t(B[At + 3]) << 24);
}

// PSF1 (UCS-2 table) and PSF2 (UTF-8 table), the two forms console fonts come in.
std::optional<PsfFont> ReadPsf(const std::string& Path)
{
    auto Data = ReadGzip(Path);
    if (!Data) {
        return std::nullopt;
    }
    const auto& B = *Data;
    PsfFont Font;
    if (B.size() >= 4 && B[0] == 0x36 && B[1] == 0x04) {
        unsigned Count = (B[2] & 1) ? 512 : 256;
        Font.Height = B[3];
        std::size_t At = 4;
        if (!(B[2] & 2) || B.size() < At + std::size_t(Count) * Font.Height) {
            std::fprintf(stderr, "%s: a PSF1 font without a Unicode table\n", Path.c_str());
            return std::nullopt;
        }
        for (unsigned Index = 0; Index < Count; Index++, At += Font.Height) {
            Font.Glyphs.emplace_back(B.begin() + At, B.begin() + At + Font.Height);
        }
        for (unsigned Index = 0; Index < Count && At + 1 < B.size();) {
            unsigned Unit = B[At] | (B[At + 1] << 8);
            At += 2;
            if (Unit == 0xFFFF) {
                Index++;
            } else if (Unit == 0xFFFE) {
                // A sequence of combining units follows; only single characters are used.
                while (At + 1 < B.size() && (B[At] | (B[At + 1] << 8)) != 0xFFFF) {
                    At += 2;
                }
            } else {
                Font.ByCode.emplace(Unit, Index);
            }
        }
    } else if (B.size() >= 32 && Le32(B, 0) == 0x864AB572) {
        std::uint32_t HeaderSize = Le32(B, 8), Flags = Le32(B, 12), Count = Le32(B, 16);
        std::uint32_t Bytes = Le32(B, 20), Height = Le32(B, 24), Width = Le32(B, 28);
        if (Width != 8 || Bytes != Height || !(Flags & 1)) {
            std::fprintf(stderr, "%s: not an 8-pixel PSF2 font with a Unicode table\n", Path.c_str());
            return std::nullopt;
        }
        Font.Height = Height;
        std::size_t At = HeaderSize;
        for (std::uint32_t Index = 0; Index < Count; Index++, At += Bytes) {
            Font.Glyphs.emplace_back(B.begin() + At, B.begin() + At + Bytes);
        }
        for (std::uint32_t Index = 0; Index < Count && At < B.size();) {
            std::uint8_t Lead = B[At];
            if (Lead == 0xFF) {
                Index++;
                At++;
            } else if (Lead == 0xFE) {
                while (At < B.size() && B[At] != 0xFF) {
                    At++;
                }
            } else {
                int Length = Lead < 0x80 ? 1 : Lead < 0xE0 ? 2 : Lead < 0xF0 ? 3 : 4;
                char32_t Code = Length == 1 ? Lead : Lead & (0x7F >> Length);
                for (int Part = 1; Part < Length; Part++) {
                    Code = (Code << 6) | (B[At + Part] & 0x3F);
                }
                Font.ByCode.emplace(Code, Index);
                At += Length;
            }
        }
    } else {
        std::fprintf(stderr, "%s: not a PSF font\n", Path.c_str());
        return std::nullopt;
    }
    if (Font.Height != SourceRows) {
        std::fprintf(stderr, "%s: glyphs are %u rows high, not %d\n", Path.c_str(), Font.Height, SourceRows);
        return std::nullopt;
    }
    return Font;
}

//
// Growing 16 rows to 19.
//
constexpr std::array<int, Rows> SourceRowOf { -1, 0, 1, 2, 3, 4, 5, 6, 6, 7, 8, 9, 10, 10, 11, 12, 13, 14, 15 };

Glyph Stretch(const std::array<std::uint8_t, SourceRows>& Source)
{
    Glyph Out {};
    for (int Row = 0; Row < Rows; Row++) {
        Out[Row] = SourceRowOf[Row] < 0 ? 0 : Source[SourceRowOf[Row]];
    }
    return Out;
}

// Accented capitals and the base letter under their accent.
char32_t BaseOfAccentedCapital(char32_t Code)
{
    if (Code >= 0xC0 && Code <= 0xC5)
        return 'A';
    if (Code >= 0xC8 && Code <= 0xCB)
        return 'E';
    if (Code >= 0xCC && Code <= 0xCF)
        return 'I';
    if (Code == 0xD1)
        return 'N';
    if (Code >= 0xD2 && Code <= 0xD6)
        return 'O';
    if (Code >= 0xD9 && Code <= 0xDC)
        return 'U';
    if (Code == 0xDD)
        return 'Y';
    return 0;
}

// The base capital grown as every capital is, with the accent in the three rows above it.
// Two-row accents keep an empty row under them; a three-row accent loses its top row,
// except the ring of the A, which sits on the apex as it should.
Glyph AccentedCapital(const PsfFont& Font, char32_t Code, const std::array<std::uint8_t, SourceRows>& Source)
{
    Glyph Out = Stretch(*Font.Find(BaseOfAccentedCapital(Code)));
    if (Code == 0xC5) {
        Out[0] = Source[0];
        Out[1] = Source[1];
        Out[2] = Source[2];
    } else if (Source[2] == 0) {
        Out[0] = Source[0];
        Out[1] = Source[1];
    } else {
        Out[0] = Source[1];
        Out[1] = Source[2];
    }
    return Out;
}

//
// Drawn glyphs.
//
Glyph FromPicture(const std::array<const char*, Rows>& Picture)
{
    Glyph Out {};
    for (int Row = 0; Row < Rows; Row++) {
        for (int Column = 0; Column < 8; Column++) {
            if (Picture[Row][Column] == '#') {
                Out[Row] |= std::uint8_t(0x80 >> Column);
            }
        }
    }
    return Out;
}

std::uint8_t RowBits(const char* Row)
{
    std::uint8_t Bits = 0;
    for (int Column = 0; Column < 8; Column++) {
        if (Row[Column] == '#') {
            Bits |= std::uint8_t(0x80 >> Column);
        }
    }
    return Bits;
}

// Box drawing: single lines on column 3 and row 9, double lines on columns 2 and 4 and
// rows 8 and 10, so that every line runs on to the neighbouring cell's. A glyph is five
// rows: the one repeated above (rows 0-7), rows 8, 9 and 10, and the one below (11-18).
struct BoxGlyph {
    char16_t Code;
    const char *Above, *Row8, *Row9, *Row10, *Below;
};

constexpr const char* E = "........";   // nothing
constexpr const char* S = "...#....";   // single vertical
constexpr const char* D = "..#.#...";   // double vertical
constexpr const char* H = "########";   // horizontal across the cell

const std::vector<BoxGlyph>& BoxGlyphs()
{
    static const std::vector<BoxGlyph> Table {
        { 0x2500, E, E, H, E, E },                              // horizontal
        { 0x2502, S, S, S, S, S },                              // vertical
        { 0x250C, E, E, "...#####", S, S },                     // down and right
        { 0x2510, E, E, "####....", S, S },                     // down and left
        { 0x2514, S, S, "...#####", E, E },                     // up and right
        { 0x2518, S, S, "####....", E, E },                     // up and left
        { 0x251C, S, S, "...#####", S, S },                     // vertical and right
        { 0x2524, S, S, "####....", S, S },                     // vertical and left
        { 0x252C, E, E, H, S, S },                              // down and horizontal
        { 0x2534, S, S, H, E, E },                              // up and horizontal
        { 0x253C, S, S, H, S, S },                              // vertical and horizontal
        { 0x2550, E, H, E, H, E },                              // double horizontal
        { 0x2551, D, D, D, D, D },                              // double vertical
        { 0x2552, E, "...#####", S, "...#####", S },            // down single, right double
        { 0x2553, E, E, "..######", D, D },                     // down double, right single
        { 0x2554, E, "..######", "..#.....", "..#.####", D },   // double down and right
        { 0x2555, E, "####....", S, "####....", S },            // down single, left double
        { 0x2556, E, E, "#####...", D, D },                     // down double, left single
        { 0x2557, E, "#####...", "....#...", "###.#...", D },   // double down and left
        { 0x2558, S, "...#####", S, "...#####", E },            // up single, right double
        { 0x2559, D, D, "..######", E, E },                     // up double, right single
        { 0x255A, D, "..#.####", "..#.....", "..######", E },   // double up and right
        { 0x255B, S, "####....", S, "####....", E },            // up single, left double
        { 0x255C, D, D, "#####...", E, E },                     // up double, left single
        { 0x255D, D, "###.#...", "....#...", "#####...", E },   // double up and left
        { 0x255E, S, "...#####", S, "...#####", S },            // vertical single, right double
        { 0x255F, D, D, "..#.####", D, D },                     // vertical double, right single
        { 0x2560, D, "..#.####", "..#.....", "..#.####", D },   // double vertical and right
        { 0x2561, S, "####....", S, "####....", S },            // vertical single, left double
        { 0x2562, D, D, "###.#...", D, D },                     // vertical double, left single
        { 0x2563, D, "###.#...", "....#...", "###.#...", D },   // double vertical and left
        { 0x2564, E, H, E, H, S },                              // down single, horizontal double
        { 0x2565, E, E, H, D, D },                              // down double, horizontal single
        { 0x2566, E, H, E, "###.####", D },                     // double down and horizontal
        { 0x2567, S, H, E, H, E },                              // up single, horizontal double
        { 0x2568, D, D, H, E, E },                              // up double, horizontal single
        { 0x2569, D, "###.####", E, H, E },                     // double up and horizontal
        { 0x256A, S, H, S, H, S },                              // vertical single, horizontal double
        { 0x256B, D, D, H, D, D },                              // vertical double, horizontal single
        { 0x256C, D, "###.####", D, "###.####", D },            // double vertical and horizontal
    };
    return Table;
}

Glyph FromBox(const BoxGlyph& Box)
{
    Glyph Out {};
    for (int Row = 0; Row < Rows; Row++) {
        const char* Picture = Row < 8 ? Box.Above
            : Row == 8                ? Box.Row8
            : Row == 9                ? Box.Row9
            : Row == 10               ? Box.Row10
                                      : Box.Below;
        Out[Row] = RowBits(Picture);
    }
    return Out;
}

struct DrawnGlyph {
    char16_t Code;
    std::array<const char*, Rows> Picture;
};

const std::vector<DrawnGlyph>& DrawnGlyphs()
{
    static const std::vector<DrawnGlyph> Table {
        { 0x25BA,
            { // black right-pointing pointer
                "........", "........", "........", "........", ".#......", ".##.....", ".###....", ".####...",
                ".#####..", ".######.", ".#####..", ".####...", ".###....", ".##.....", ".#......", "........",
                "........", "........", "........" } },
        { 0x25C4,
            { // black left-pointing pointer
                "........", "........", "........", "........", "......#.", ".....##.", "....###.", "...####.",
                "..#####.", ".######.", "..#####.", "...####.", "....###.", ".....##.", "......#.", "........",
                "........", "........", "........" } },
        { 0x25B2,
            { // black up-pointing triangle
                "........", "........", "........", "........", "........", "...##...", "...##...", "..####..",
                "..####..", ".######.", ".######.", "########", "########", "........", "........", "........",
                "........", "........", "........" } },
        { 0x25BC,
            { // black down-pointing triangle
                "........", "........", "........", "........", "........", "########", "########", ".######.",
                ".######.", "..####..", "..####..", "...##...", "...##...", "........", "........", "........",
                "........", "........", "........" } },
    };
    return Table;
}

//
// The table.
//
std::optional<Glyph> MakeGlyph(const PsfFont& Font, char16_t Code)
{
    if (Code == 0) {
        return Glyph {};
    }
    if (Code == 0x2588) {
        Glyph Full;
        Full.fill(0xFF);
        return Full;
    }
    if (Code == 0x2591) {
        Glyph Shade;
        for (int Row = 0; Row < Rows; Row++) {
            Shade[Row] = (Row % 2) == 0 ? 0x22 : 0x88;
        }
        return Shade;
    }
    for (const auto& Box : BoxGlyphs()) {
        if (Box.Code == Code) {
            return FromBox(Box);
        }
    }
    for (const auto& Drawn : DrawnGlyphs()) {
        if (Drawn.Code == Code) {
            return FromPicture(Drawn.Picture);
        }
    }
    auto Source = Font.Find(Code);
    if (!Source) {
        std::fprintf(stderr, "the source font has no U+%04X\n", unsigned(Code));
        return std::nullopt;
    }
    if (BaseOfAccentedCapital(Code) != 0 && ((*Source)[0] != 0 || (*Source)[1] != 0)) {
        return AccentedCapital(Font, Code, *Source);
    }
    return Stretch(*Source);
}

// The rows that the console's users may rely on, checked before anything is written.
bool CheckTellingRows(const std::vector<char16_t>& Order, const std::vector<Glyph>& Glyphs)
{
    auto Of = [&](char16_t Code) -> const Glyph& {
        for (std::size_t Index = 0; Index < Order.size(); Index++) {
            if (Order[Index] == Code) {
                return Glyphs[Index];
            }
        }
        std::fprintf(stderr, "U+%04X is missing\n", unsigned(Code));
        std::exit(1);
    };
    bool Good = true;
    auto Expect = [&](char16_t Code, const Glyph& Rows19) {
        if (Of(Code) != Rows19) {
            std::fprintf(stderr, "U+%04X does not have its fixed rows\n", unsigned(Code));
            Good = false;
        }
    };
    Glyph Empty {};
    Glyph Full;
    Full.fill(0xFF);
    Glyph Shade, Line {},
        CapitalA { 0x00, 0x00, 0x00, 0x10, 0x38, 0x6C, 0xC6, 0xC6, 0xC6, 0xFE, 0xC6, 0xC6, 0xC6, 0xC6, 0xC6, 0x00, 0x00,
            0x00, 0x00 };
    for (int Row = 0; Row < Rows; Row++) {
        Shade[Row] = (Row % 2) == 0 ? 0x22 : 0x88;
    }
    Line[9] = 0xFF;
    Expect(0x0020, Empty);
    Expect(0x00A0, Empty);
    Expect(0x2588, Full);
    Expect(0x2591, Shade);
    Expect(0x2500, Line);
    Expect(0x0041, CapitalA);
    if (Order.size() != GlyphCount || Order.back() != 0) {
        std::fprintf(stderr, "the table has %zu records\n", Order.size());
        Good = false;
    }
    return Good;
}

const char* NameOf(char16_t Code)
{
    static char Buffer[16];
    if (Code >= 0x21 && Code <= 0x7E && Code != '\\' && Code != '\'') {
        std::snprintf(Buffer, sizeof(Buffer), "'%c'", char(Code));
        return Buffer;
    }
    if (Code == '\\')
        return "backslash";
    if (Code == '\'')
        return "apostrophe";
    if (Code == 0x20)
        return "space";
    if (Code == 0xA0)
        return "no-break space";
    if (Code == 0)
        return "end of the table";
    Buffer[0] = 0;
    return Buffer;
}

bool WriteTable(const std::string& Path, const std::string& SourceName, const std::vector<char16_t>& Order,
    const std::vector<Glyph>& Glyphs)
{
    FILE* File = std::fopen(Path.c_str(), "w");
    if (File == nullptr) {
        std::fprintf(stderr, "%s: cannot write\n", Path.c_str());
        return false;
    }
    std::fprintf(File,
        "/** @file\n"
        "  The graphics console's 8 x 19 glyphs, handed to the HII database as a simple-font\n"
        "  package: printable ASCII, Latin-1, the box-drawing set, blocks, triangles and arrows.\n"
        "  Generated by Tools/ConsoleFont from %s (console-setup, public domain\n"
        "  console fonts drawn from u_vga16.bdf); do not edit, change the tool and run it again.\n"
        "**/\n"
        "#include \"GraphicsConsole.h\"\n"
        "\n"
        "/// One record per character: the character, no attributes, 19 rows top to bottom.\n"
        "CONST EFI_NARROW_GLYPH  mGraphicsConsoleGlyphs[GRAPHICS_CONSOLE_GLYPH_COUNT] = {\n",
        SourceName.c_str());
    for (std::size_t Index = 0; Index < Order.size(); Index++) {
        std::fprintf(File, "  { 0x%04X, 0x00, {", unsigned(Order[Index]));
        for (int Row = 0; Row < Rows; Row++) {
            std::fprintf(File, " 0x%02X%s", Glyphs[Index][Row], Row + 1 < Rows ? "," : " ");
        }
        const char* Name = NameOf(Order[Index]);
        std::fprintf(File, "} },%s%s\n", Name[0] != 0 ? "  // " : "", Name);
    }
    std::fprintf(File,
        "};\n"
        "\n"
        "CONST UINT32  mGraphicsConsoleGlyphDataSize = sizeof (mGraphicsConsoleGlyphs);\n");
    return std::fclose(File) == 0;
}

//
// The review sheet.
//
void PutGlyph(
    RgbaImage& Sheet, const Glyph& G, unsigned X, unsigned Y, unsigned Scale, std::uint32_t Ink, std::uint32_t Paper)
{
    for (int Row = 0; Row < Rows; Row++) {
        for (int Column = 0; Column < 8; Column++) {
            std::uint32_t Colour = (G[Row] & (0x80 >> Column)) ? Ink : Paper;
            if (X + (Column + 1) * Scale > Sheet.Width || Y + (Row + 1) * Scale > Sheet.Height) {
                continue;
            }
            for (unsigned Dy = 0; Dy < Scale; Dy++) {
                for (unsigned Dx = 0; Dx < Scale; Dx++) {
                    Sheet.At(X + Column * Scale + Dx, Y + Row * Scale + Dy) = Colour;
                }
            }
        }
    }
}

void PutText(RgbaImage& Sheet, const std::vector<char16_t>& Order, const std::vector<Glyph>& Glyphs,
    const std::u16string& Text, unsigned X, unsigned Y, unsigned Scale, std::uint32_t Ink, std::uint32_t Paper)
{
    for (char16_t Code : Text) {
        for (std::size_t Index = 0; Index < Order.size(); Index++) {
            if (Order[Index] == Code) {
                PutGlyph(Sheet, Glyphs[Index], X, Y, Scale, Ink, Paper);
                break;
            }
        }
        X += 8 * Scale;
    }
}

bool WriteSheet(const std::string& Path, const std::vector<char16_t>& Order, const std::vector<Glyph>& Glyphs)
{
    constexpr unsigned Scale = 3, PerLine = 16, CellW = 8 * Scale + 6, CellH = Rows * Scale + 6;
    constexpr std::uint32_t Black = 0xFF000000, Grey = 0xFF989898, White = 0xFFFFFFFF, Blue = 0xFF000098,
                            Frame = 0xFF404040;
    const unsigned Lines = (unsigned(Order.size()) + PerLine - 1) / PerLine;
    // A framed two-column box, a shell line: the box lines must join from cell to cell.
    auto Repeat = [](char16_t Code, std::size_t Count) { return std::u16string(Count, Code); };
    auto Pad = [](std::u16string Text, std::size_t Width) {
        Text.resize(Width, u' ');
        return Text;
    };
    auto Row = [&](const char16_t* Left, const char16_t* Right) {
        return u"\x2551" + Pad(Left, 25) + u"\x2502" + Pad(Right, 10) + u"\x2551";
    };
    const std::vector<std::u16string> Sample {
        u"\x2554" + Repeat(0x2550, 25) + u"\x2564" + Repeat(0x2550, 10) + u"\x2557",
        Row(u" Boot Manager", u" \x25BA Setup"),
        u"\x255F" + Repeat(0x2500, 25) + u"\x253C" + Repeat(0x2500, 10) + u"\x2562",
        Row(u" The quick brown fox", u" \x2191\x2193\x2190\x2192"),
        Row(u" jumps over the lazy dog", u" \x2588\x2591\x25B2\x25BC\x25C4"),
        Row(u" \xC0\xC9\xCE\xD5\xDC\xC5 \xE0\xE9\xEE\xF5\xFC\xE5 \xDF\xF1\xE7 \xB1\xB5\xA7", u" 0x1F 99%"),
        u"\x255A" + Repeat(0x2550, 25) + u"\x2567" + Repeat(0x2550, 10) + u"\x255D",
        u"Shell> map -r  fs0:\\EFI\\BOOT\\BOOTX64.EFI",
    };
    const unsigned SampleTop = Lines * CellH + 12;
    std::size_t Longest = 0;
    for (const auto& Line : Sample) {
        Longest = std::max(Longest, Line.size());
    }
    const unsigned SampleWidth = unsigned(Longest) * 8;
    const unsigned Width = std::max(PerLine * CellW + 8, 2 * SampleWidth + 12);
    const unsigned Height = SampleTop + unsigned(Sample.size()) * Rows * 3 + 24;
    RgbaImage Sheet(Width, Height, Frame);
    for (std::size_t Index = 0; Index < Order.size(); Index++) {
        unsigned X = 4 + unsigned(Index % PerLine) * CellW + 3;
        unsigned Y = 4 + unsigned(Index / PerLine) * CellH + 3;
        PutGlyph(Sheet, Glyphs[Index], X, Y, Scale, White, Black);
    }
    // The same text at the real size (grey on black and white on blue) and doubled.
    unsigned Y = SampleTop;
    for (const auto& Line : Sample) {
        PutText(Sheet, Order, Glyphs, Line, 4, Y, 1, Grey, Black);
        PutText(Sheet, Order, Glyphs, Line, 8 + SampleWidth, Y, 1, White, Blue);
        Y += Rows;
    }
    Y += 6;
    for (const auto& Line : Sample) {
        PutText(Sheet, Order, Glyphs, Line, 4, Y, 2, Grey, Black);
        Y += Rows * 2;
    }
    return WritePng(Path, Sheet);
}

}   // namespace

int main(int Argc, char** Argv)
{
    std::string PsfPath, OutPath, SheetPath;
    for (int Index = 1; Index + 1 < Argc; Index += 2) {
        std::string Option = Argv[Index];
        if (Option == "--psf") {
            PsfPath = Argv[Index + 1];
        } else if (Option == "--out") {
            OutPath = Argv[Index + 1];
        } else if (Option == "--sheet") {
            SheetPath = Argv[Index + 1];
        }
    }
    if (PsfPath.empty() || OutPath.empty()) {
        std::fprintf(
            stderr, "usage: ConsoleFont --psf FONT.psf[.gz] --out GraphicsConsoleFont.cpp [--sheet sheet.png]\n");
        return 2;
    }
    auto Font = ReadPsf(PsfPath);
    if (!Font) {
        return 1;
    }
    auto Order = TableOrder();
    std::vector<Glyph> Glyphs;
    for (char16_t Code : Order) {
        auto G = MakeGlyph(*Font, Code);
        if (!G) {
            return 1;
        }
        Glyphs.push_back(*G);
    }
    if (!CheckTellingRows(Order, Glyphs)) {
        return 1;
    }
    std::string SourceName = PsfPath.substr(PsfPath.find_last_of('/') + 1);
    if (!WriteTable(OutPath, SourceName, Order, Glyphs)) {
        return 1;
    }
    if (!SheetPath.empty() && !WriteSheet(SheetPath, Order, Glyphs)) {
        return 1;
    }
    std::printf("%zu glyphs, %zu bytes of glyph data\n", Glyphs.size(), Glyphs.size() * RecordBytes);
    return 0;
}
