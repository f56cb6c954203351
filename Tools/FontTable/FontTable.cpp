// Builds the splash's 16-row proportional font table from a TrueType font.
//
// Every glyph has a fixed width (the driver's layout is measured in it), so each one is
// rendered with FreeType's monochrome hinting at a fixed vertical size, capitals on rows
// 1-12 and the baseline under row 12, and at the horizontal size closest to square whose
// ink comes out exactly as wide as the table asks. Glyphs that still look wrong at this
// size are drawn by hand in the override table below.
//
//   FontTable --font DejaVuSans.ttf --out UserInterfaceComponentFont.cpp --sheet sheet.png
//
// The sheet shows every glyph enlarged and a few splash lines at their real size.
#include "../Common/PngFile.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_DRIVER_H
#include FT_MODULE_H

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int FirstCode = 0x20;
constexpr int GlyphCount = 95;
constexpr int Rows = 16;
constexpr int CapitalTop = 1;     // capitals occupy rows 1-12
constexpr int BaselineRow = 12;   // last row above the baseline
constexpr int Gap = 2;            // background pixels after every glyph

// The driver's widths, in code order from 0x20; the layout is measured in them.
// clang-format off
constexpr std::array<int, GlyphCount> Widths{
  2, 1, 4, 9, 7, 12, 9, 1, 3, 3, 5, 7, 1, 4, 2, 4,
  7, 4, 7, 7, 8, 7, 7, 6, 7, 7, 2, 1, 7, 7, 7, 7,
  15, 9, 9, 10, 10, 9, 8, 10, 9, 1, 6, 9, 7, 11, 9, 10,
  9, 10, 9, 9, 9, 9, 9, 15, 11, 9, 9, 3, 4, 3, 7, 9,
  2, 7, 7, 6, 7, 7, 4, 7, 6, 1, 3, 7, 1, 11, 6, 7,
  7, 7, 4, 6, 4, 6, 7, 11, 7, 7, 7, 5, 1, 5, 8,
};
// clang-format on

// The space keeps one spare column after its two, so the other glyphs start where the
// driver's table has always had them ('!' at column 3).
constexpr int SpaceColumns = 3;

using Glyph = std::vector<std::uint16_t>;   // one word per column, bit r = row r

// Hand-drawn glyphs: 16 rows of exactly the glyph's width, '#' for a set pixel.
struct Override {
    char Code;
    std::array<const char*, Rows> Picture;
};

const std::vector<Override>& Overrides()
{
    static const std::vector<Override> Table {
        { '&',
            {
                ".........",
                "..###....",
                ".#...#...",
                ".#...#...",
                "..#.#....",
                "...#.....",
                "..#.#...#",
                ".#...#..#",
                "#.....#.#",
                "#......#.",
                "#......#.",
                ".#....#.#",
                "..####..#",   // baseline
                ".........",
                ".........",
                ".........",
            } },
        { '@',
            {
                "...............",
                "....#######....",
                "..##.......##..",
                ".#...........#.",
                "#....####.#...#",
                "#...#....##...#",
                "#..#......#...#",
                "#..#......#...#",
                "#..#......#...#",
                "#...#....##..#.",
                "#....####.###..",
                ".#.............",
                "..##.......#...",   // baseline
                "....#######....",
                "...............",
                "...............",
            } },
        { 'J',
            {
                "......",
                ".....#",
                ".....#",
                ".....#",
                ".....#",
                ".....#",
                ".....#",
                ".....#",
                ".....#",
                ".....#",
                "#....#",
                ".#..#.",
                "..##..",   // baseline
                "......",
                "......",
                "......",
            } },
        { 'N',
            {
                ".........",
                "##......#",
                "##......#",
                "#.#.....#",
                "#.#.....#",
                "#..#....#",
                "#...#...#",
                "#...#...#",
                "#....#..#",
                "#.....#.#",
                "#.....#.#",
                "#......##",
                "#......##",   // baseline
                ".........",
                ".........",
                ".........",
            } },
        { 'X',
            {
                "...........",
                "#.........#",
                ".#.......#.",
                "..#.....#..",
                "...#...#...",
                "....#.#....",
                ".....#.....",
                ".....#.....",
                "....#.#....",
                "...#...#...",
                "..#.....#..",
                ".#.......#.",
                "#.........#",   // baseline
                "...........",
                "...........",
                "...........",
            } },
        { '_',
            {
                ".........",
                ".........",
                ".........",
                ".........",
                ".........",
                ".........",
                ".........",
                ".........",
                ".........",
                ".........",
                ".........",
                ".........",
                ".........",   // baseline
                ".........",
                "#########",
                ".........",
            } },
        { '`',
            {
                "..",
                "#.",
                ".#",
                "..",
                "..",
                "..",
                "..",
                "..",
                "..",
                "..",
                "..",
                "..",
                "..",   // baseline
                "..",
                "..",
                "..",
            } },
        { 'w',
            {
                "...........",
                "...........",
                "...........",
                "...........",
                "#....#....#",
                "#....#....#",
                "#...#.#...#",
                ".#..#.#..#.",
                ".#..#.#..#.",
                ".#.#...#.#.",
                ".#.#...#.#.",
                "..#.....#..",
                "..#.....#..",   // baseline
                "...........",
                "...........",
                "...........",
            } },
    };
    return Table;
}

struct Options {
    std::string FontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    std::string OutPath;
    std::string SheetPath;
    bool Report = false;
    bool Ascii = false;
};

struct Rendered {
    std::vector<std::vector<bool>> Bits;   // Bits[row][col], bitmap rows from the top
    int Top = 0;                           // rows above the baseline
    int InkLeft = 0;
    int InkWidth = 0;
};

FT_Library mLibrary;
FT_Face mFace;

bool Render(unsigned long Code, FT_F26Dot6 SizeX, FT_F26Dot6 SizeY, Rendered& Out)
{
    if (FT_Set_Char_Size(mFace, SizeX, SizeY, 72, 72) != 0) {
        return false;
    }
    if (FT_Load_Char(mFace, Code, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME) != 0) {
        return false;
    }
    const FT_Bitmap& Bitmap = mFace->glyph->bitmap;
    Out.Bits.assign(Bitmap.rows, std::vector<bool>(Bitmap.width, false));
    Out.Top = mFace->glyph->bitmap_top;
    int Left = int(Bitmap.width), Right = -1;
    for (unsigned Y = 0; Y < Bitmap.rows; Y++) {
        const unsigned char* Line = Bitmap.buffer + Y * Bitmap.pitch;
        for (unsigned X = 0; X < Bitmap.width; X++) {
            bool Set = (Line[X / 8] >> (7 - X % 8)) & 1;
            Out.Bits[Y][X] = Set;
            if (Set) {
                Left = std::min(Left, int(X));
                Right = std::max(Right, int(X));
            }
        }
    }
    Out.InkLeft = Right < 0 ? 0 : Left;
    Out.InkWidth = Right < 0 ? 0 : Right - Left + 1;
    return true;
}

// The vertical size at which a capital H is hinted onto rows 1-12 exactly.
FT_F26Dot6 FindVerticalSize()
{
    for (FT_F26Dot6 Size = 12 * 64; Size <= 22 * 64; Size += 4) {
        Rendered H;
        if (Render('H', Size, Size, H) && H.Top == BaselineRow + 1 - CapitalTop
            && int(H.Bits.size()) == BaselineRow + 1 - CapitalTop) {
            // Take the middle of the range that works, so rounding of other glyphs is stable.
            FT_F26Dot6 Last = Size;
            while (Render('H', Last + 4, Last + 4, H) && H.Top == 12 && H.Bits.size() == 12) {
                Last += 4;
            }
            return (Size + Last) / 2;
        }
    }
    std::fprintf(stderr, "no size puts capitals on rows %d-%d\n", CapitalTop, BaselineRow);
    std::exit(1);
}

// Pairs of set pixels side by side that are part of a vertical stroke (set above or below
// as well): what a doubled stem adds and a horizontal bar does not.
int StemThickness(const Rendered& R)
{
    int Count = 0;
    for (std::size_t Y = 0; Y < R.Bits.size(); Y++) {
        for (std::size_t X = 0; X + 1 < R.Bits[Y].size(); X++) {
            if (!R.Bits[Y][X] || !R.Bits[Y][X + 1]) {
                continue;
            }
            bool Above = Y > 0 && R.Bits[Y - 1][X] && R.Bits[Y - 1][X + 1];
            bool Below = Y + 1 < R.Bits.size() && R.Bits[Y + 1][X] && R.Bits[Y + 1][X + 1];
            Count += Above || Below;
        }
    }
    return Count;
}

Glyph FromRendered(const Rendered& R, int Width, int Code, bool Report)
{
    Glyph Columns(Width, 0);
    int Offset = (R.InkWidth - Width) / 2;   // crop or pad evenly when the width was not met
    for (int Y = 0; Y < int(R.Bits.size()); Y++) {
        int Row = BaselineRow + 1 - R.Top + Y;
        for (int X = 0; X < Width; X++) {
            int Source = R.InkLeft + Offset + X;
            if (Source < 0 || Source >= int(R.Bits[Y].size()) || !R.Bits[Y][Source]) {
                continue;
            }
            if (Row < 0 || Row >= Rows) {
                if (Report) {
                    std::fprintf(stderr, "'%c': row %d clipped\n", Code, Row);
                }
                continue;
            }
            Columns[X] |= std::uint16_t(1u << Row);
        }
    }
    return Columns;
}

// The square rendering cut to its ink and brought to Width by repeating or dropping
// columns: for glyphs whose exact-width sizes all hint with doubled stems.
Rendered FitByColumns(const Rendered& Square, int Width)
{
    Rendered R = Square;
    for (std::vector<bool>& Line : R.Bits) {
        Line = std::vector<bool>(Line.begin() + R.InkLeft, Line.begin() + R.InkLeft + R.InkWidth);
    }
    R.InkLeft = 0;
    auto Column = [&R](int X) {
        std::vector<bool> Bits;
        for (const std::vector<bool>& Line : R.Bits) {
            Bits.push_back(Line[X]);
        }
        return Bits;
    };
    while (R.InkWidth != Width && R.InkWidth > 2) {
        int BestX = -1, BestScore = 0;
        for (int X = 1; X + 1 < R.InkWidth; X++) {
            Rendered Trial = R;
            for (std::vector<bool>& Line : Trial.Bits) {
                if (R.InkWidth < Width) {
                    Line.insert(Line.begin() + X, bool(Line[X]));
                } else {
                    Line.erase(Line.begin() + X);
                }
            }
            // Repeat a column without doubling a stem; drop one that its neighbour repeats.
            int Score = StemThickness(Trial) * 4;
            if (R.InkWidth > Width) {
                std::vector<bool> Here = Column(X), Next = Column(X + 1);
                for (std::size_t Y = 0; Y < Here.size(); Y++) {
                    Score += Here[Y] != Next[Y] ? 4 : 0;
                }
            }
            Score = Score * 64 + std::abs(2 * X - R.InkWidth);
            if (BestX < 0 || Score < BestScore) {
                BestX = X;
                BestScore = Score;
            }
        }
        if (BestX < 0) {
            break;
        }
        for (std::vector<bool>& Line : R.Bits) {
            if (R.InkWidth < Width) {
                Line.insert(Line.begin() + BestX, bool(Line[BestX]));
            } else {
                Line.erase(Line.begin() + BestX);
            }
        }
        R.InkWidth += R.InkWidth < Width ? 1 : -1;
    }
    return R;
}

Glyph RenderGlyph(int Code, FT_F26Dot6 SizeY, bool Report)
{
    int Width = Widths[Code - FirstCode];
    if (Code == ' ') {
        return Glyph(Width, 0);
    }
    // Every horizontal size whose ink is exactly Width wide; among them the one with the
    // thinnest stems (fewest pairs of set pixels side by side), then the one nearest square.
    FT_F26Dot6 Best = 0;
    int BestThickness = 0;
    FT_F26Dot6 Nearest = SizeY;
    int NearestMiss = 1000;
    for (FT_F26Dot6 SizeX = SizeY * 4 / 10; SizeX <= SizeY * 5 / 2; SizeX += 8) {
        Rendered R;
        if (!Render(Code, SizeX, SizeY, R)) {
            continue;
        }
        int Miss = std::abs(R.InkWidth - Width);
        if (Miss == 0) {
            int Thickness = StemThickness(R);
            if (Best == 0 || Thickness < BestThickness
                || (Thickness == BestThickness && std::abs(SizeX - SizeY) < std::abs(Best - SizeY))) {
                Best = SizeX;
                BestThickness = Thickness;
            }
        }
        if (Miss < NearestMiss || (Miss == NearestMiss && std::abs(SizeX - SizeY) < std::abs(Nearest - SizeY))) {
            NearestMiss = Miss;
            Nearest = SizeX;
        }
    }
    if (Best == 0) {
        if (Report) {
            std::fprintf(stderr, "'%c': no size gives width %d, %d off\n", Code, Width, NearestMiss);
        }
        Best = Nearest;
    }
    Rendered R;
    Render(Code, Best, SizeY, R);
    Rendered Square;
    if (Render(Code, SizeY, SizeY, Square) && Square.InkWidth > 2) {
        Rendered Fitted = FitByColumns(Square, Width);
        int Thickness = StemThickness(Fitted);
        if (Fitted.InkWidth == Width && (NearestMiss != 0 || Thickness + 2 < BestThickness)) {
            if (Report) {
                std::fprintf(
                    stderr, "'%c': width %2d from the square size by columns, thickness %d\n", Code, Width, Thickness);
            }
            return FromRendered(Fitted, Width, Code, Report);
        }
    }
    if (Report) {
        std::fprintf(stderr, "'%c': width %2d at x size %.2f (y %.2f), thickness %d\n", Code, Width, Best / 64.0,
            SizeY / 64.0, BestThickness);
    }
    return FromRendered(R, Width, Code, Report);
}

Glyph FromOverride(const Override& O)
{
    int Width = Widths[O.Code - FirstCode];
    Glyph Columns(Width, 0);
    for (int Row = 0; Row < Rows; Row++) {
        if (int(std::strlen(O.Picture[Row])) != Width) {
            std::fprintf(stderr, "override '%c': row %d is not %d wide\n", O.Code, Row, Width);
            std::exit(1);
        }
        for (int X = 0; X < Width; X++) {
            if (O.Picture[Row][X] == '#') {
                Columns[X] |= std::uint16_t(1u << Row);
            }
        }
    }
    return Columns;
}

std::string CodeComment(int Code)
{
    char Text[32];
    if (Code == '\\') {
        std::snprintf(Text, sizeof Text, "0x%02X backslash", Code);
    } else {
        std::snprintf(Text, sizeof Text, "0x%02X '%c'", Code, Code);
    }
    return Text;
}

bool WriteTable(const std::string& Path, const std::array<Glyph, GlyphCount>& Glyphs, const std::string& FontName)
{
    FILE* File = std::fopen(Path.c_str(), "w");
    if (File == nullptr) {
        std::perror(Path.c_str());
        return false;
    }
    std::fprintf(File,
        "/** @file\n"
        "  The splash's 16-row proportional font, codes 0x20 to 0x7E.\n"
        "  Generated by Tools/FontTable from %s (Bitstream Vera licence); do not edit,\n"
        "  change the tool's overrides and run it again.\n"
        "**/\n"
        "#include \"UserInterfaceComponent.h\"\n\n"
        "/// Per code from 0x20: width in bits 11-15, first column in bits 0-10.\n"
        "CONST UINT16  mSplashFontGlyphs[95] = {\n",
        FontName.c_str());
    int Column = 0;
    std::vector<int> First(GlyphCount);
    for (int Index = 0; Index < GlyphCount; Index++) {
        First[Index] = Column;
        Column += Index == 0 ? SpaceColumns : Widths[Index];
    }
    for (int Index = 0; Index < GlyphCount; Index++) {
        std::fprintf(File, "  0x%04X,  // %s\n", unsigned((Widths[Index] << 11) | First[Index]),
            CodeComment(FirstCode + Index).c_str());
    }
    std::fprintf(File,
        "};\n\n/// Bit r of a column word is row r of the cell, bit 0 the top row.\nCONST UINT16  mSplashFontColumns[%d] = {\n",
        Column);
    for (int Index = 0; Index < GlyphCount; Index++) {
        Glyph Columns = Glyphs[Index];
        if (Index == 0) {
            Columns.resize(SpaceColumns, 0);
        }
        std::fprintf(File, " ");
        for (std::uint16_t Word : Columns) {
            std::fprintf(File, " 0x%04X,", Word);
        }
        std::fprintf(File, "  // %s\n", CodeComment(FirstCode + Index).c_str());
    }
    std::fprintf(File, "};\n");
    return std::fclose(File) == 0;
}

// Draws Text in the table's font at Scale, the way the driver does (glyph, then 2 pixels).
int DrawText(RgbaImage& Sheet, int X, int Y, const std::string& Text, const std::array<Glyph, GlyphCount>& Glyphs,
    int Scale, std::uint32_t Colour)
{
    for (unsigned char C : Text) {
        int Index = (C >= 0x20 && C <= 0x7E) ? C - FirstCode : '?' - FirstCode;
        const Glyph& G = Glyphs[Index];
        for (int Col = 0; Col < int(G.size()); Col++) {
            for (int Row = 0; Row < Rows; Row++) {
                if ((G[Col] >> Row) & 1) {
                    for (int Dy = 0; Dy < Scale; Dy++) {
                        for (int Dx = 0; Dx < Scale; Dx++) {
                            unsigned Px = unsigned(X + Col * Scale + Dx), Py = unsigned(Y + Row * Scale + Dy);
                            if (Px < Sheet.Width && Py < Sheet.Height) {
                                Sheet.At(Px, Py) = Colour;
                            }
                        }
                    }
                }
            }
        }
        X += (int(G.size()) + Gap) * Scale;
    }
    return X;
}

bool WriteSheet(const std::string& Path, const std::array<Glyph, GlyphCount>& Glyphs)
{
    constexpr int Scale = 6, PerLine = 16, CellWidth = (15 + 3) * Scale, CellHeight = (Rows + 2) * Scale;
    constexpr std::uint32_t Blue = 0xFF105E9B, Grid = 0xFF1A6AA8, Guide = 0xFF4A90C8, White = 0xFFFFFFFF;
    const int GridHeight = (GlyphCount + PerLine - 1) / PerLine * CellHeight;
    RgbaImage Sheet(PerLine * CellWidth + 20, unsigned(GridHeight + 520), Blue);
    for (int Index = 0; Index < GlyphCount; Index++) {
        int Left = 10 + Index % PerLine * CellWidth, Top = 10 + Index / PerLine * CellHeight;
        int Width = Widths[Index];
        for (int Row = 0; Row < Rows; Row++) {
            for (int Col = 0; Col < Width; Col++) {
                bool On = (Glyphs[Index][Col] >> Row) & 1;
                for (int Dy = 0; Dy < Scale; Dy++) {
                    for (int Dx = 0; Dx < Scale; Dx++) {
                        bool Edge = Dx == 0 || Dy == 0;
                        bool Marker = (Row == CapitalTop && Dy == 0) || (Row == BaselineRow + 1 && Dy == 0);
                        Sheet.At(unsigned(Left + Col * Scale + Dx), unsigned(Top + Row * Scale + Dy))
                            = On ? White : (Marker ? Guide : (Edge ? Grid : 0xFF0C4C80));
                    }
                }
            }
        }
    }
    const std::vector<std::string> Lines {
        "Testing Memory... 40% Complete",
        "Loading BIOS Drivers. . . . . .",
        "Press <DEL> to enter Setup, <F11> Boot Menu, <F12> Network Boot",
        "BMC IP: 192.168.100.254  Firmware 2.17.0 (build 0412)",
        "The quick brown fox jumps over the lazy dog? {[(|)]} ~`^_ @#$&*+=-/\\",
        "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG! 0123456789 \"quoted\" 'single' ;:,.",
        "Firmware update could take several minutes, Please wait!",
        "DO NOT POWER DOWN THE SYSTEM",
    };
    int Y = GridHeight + 20;
    for (const std::string& Line : Lines) {
        DrawText(Sheet, 10, Y, Line, Glyphs, 1, White);
        Y += 20;
    }
    Y += 10;
    for (int Index = 0; Index < 4; Index++) {
        DrawText(Sheet, 10, Y, Lines[Index], Glyphs, 2, White);
        Y += 38;
    }
    DrawText(Sheet, 10, Y, "Oxygen jumpy quiz Wally gets @home", Glyphs, 3, White);
    return WritePng(Path, Sheet);
}

}   // namespace

int main(int Argc, char** Argv)
{
    Options Opt;
    for (int Index = 1; Index < Argc; Index++) {
        std::string Arg = Argv[Index];
        if (Arg == "--font" && Index + 1 < Argc) {
            Opt.FontPath = Argv[++Index];
        } else if (Arg == "--out" && Index + 1 < Argc) {
            Opt.OutPath = Argv[++Index];
        } else if (Arg == "--sheet" && Index + 1 < Argc) {
            Opt.SheetPath = Argv[++Index];
        } else if (Arg == "--ascii") {
            Opt.Ascii = true;
        } else if (Arg == "--report") {
            Opt.Report = true;
        } else {
            std::fprintf(
                stderr, "usage: FontTable [--font F.ttf] [--out Table.cpp] [--sheet Sheet.png] [--report] [--ascii]\n");
            return 2;
        }
    }
    if (FT_Init_FreeType(&mLibrary) != 0 || FT_New_Face(mLibrary, Opt.FontPath.c_str(), 0, &mFace) != 0) {
        std::fprintf(stderr, "%s: cannot open\n", Opt.FontPath.c_str());
        return 1;
    }
    // The classic TrueType interpreter hints both directions, which keeps stems one pixel.
    FT_UInt Interpreter = TT_INTERPRETER_VERSION_35;
    FT_Property_Set(mLibrary, "truetype", "interpreter-version", &Interpreter);

    FT_F26Dot6 SizeY = FindVerticalSize();
    if (Opt.Report) {
        std::fprintf(stderr, "vertical size %.2f px\n", SizeY / 64.0);
    }
    std::array<Glyph, GlyphCount> Glyphs;
    for (int Index = 0; Index < GlyphCount; Index++) {
        Glyphs[Index] = RenderGlyph(FirstCode + Index, SizeY, Opt.Report);
    }
    for (const Override& O : Overrides()) {
        Glyphs[O.Code - FirstCode] = FromOverride(O);
    }

    if (Opt.Ascii) {
        // In the override table's own notation, ready to be copied into it.
        for (int Index = 0; Index < GlyphCount; Index++) {
            std::printf("  { '%s', {\n",
                FirstCode + Index == '\\'       ? "\\\\"
                    : FirstCode + Index == '\'' ? "\\'"
                                                : std::string(1, char(FirstCode + Index)).c_str());
            for (int Row = 0; Row < Rows; Row++) {
                std::string Line;
                for (std::uint16_t Word : Glyphs[Index]) {
                    Line += ((Word >> Row) & 1) ? '#' : '.';
                }
                std::printf("    \"%s\",%s\n", Line.c_str(), Row == BaselineRow ? "  // baseline" : "");
            }
            std::printf("  } },\n");
        }
    }

    std::string FontName = std::string(mFace->family_name)
        + (std::strcmp(mFace->style_name, "Book") == 0 ? "" : std::string(" ") + mFace->style_name);
    if (!Opt.OutPath.empty() && !WriteTable(Opt.OutPath, Glyphs, FontName)) {
        return 1;
    }
    if (!Opt.SheetPath.empty() && !WriteSheet(Opt.SheetPath, Glyphs)) {
        return 1;
    }
    return 0;
}
