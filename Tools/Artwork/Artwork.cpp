// Draws the splash's four built-in pictures as RGBA PNG files: the Vorn logo, the
// energy-saving badge, the message box's header text and its icon. Shapes are computed
// with 8 x 8 supersampling, lettering is DejaVu rendered by FreeType, so every edge is
// smooth; the pictures that must be opaque are composed on an opaque ground.
//
//   Artwork --fonts /usr/share/fonts/truetype/dejavu --out Tools/Artwork
#include "../Common/PngFile.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

struct Colour {
    double R, G, B;   // 0..1
};

Colour Hex(std::uint32_t Rgb)
{
    return { ((Rgb >> 16) & 0xFF) / 255.0, ((Rgb >> 8) & 0xFF) / 255.0, (Rgb & 0xFF) / 255.0 };
}
Colour Mix(Colour A, Colour B, double T)
{
    return { A.R + (B.R - A.R) * T, A.G + (B.G - A.G) * T, A.B + (B.B - A.B) * T };
}

// A picture in premultiplied floating point, composed with "over".
struct Canvas {
    int Width, Height;
    std::vector<double> R, G, B, A;

    Canvas(int W, int H)
        : Width(W)
        , Height(H)
        , R(W * H)
        , G(W * H)
        , B(W * H)
        , A(W * H)
    {
    }

    void Over(int X, int Y, Colour C, double Coverage)
    {
        if (X < 0 || Y < 0 || X >= Width || Y >= Height || Coverage <= 0) {
            return;
        }
        Coverage = std::min(Coverage, 1.0);
        std::size_t I = std::size_t(Y) * Width + X;
        R[I] = C.R * Coverage + R[I] * (1 - Coverage);
        G[I] = C.G * Coverage + G[I] * (1 - Coverage);
        B[I] = C.B * Coverage + B[I] * (1 - Coverage);
        A[I] = Coverage + A[I] * (1 - Coverage);
    }

    // Paints the shape Inside(x, y) (continuous pixel coordinates) in Paint(x, y).
    void Fill(const std::function<bool(double, double)>& Inside, const std::function<Colour(double, double)>& Paint)
    {
        constexpr int S = 8;
        for (int Y = 0; Y < Height; Y++) {
            for (int X = 0; X < Width; X++) {
                int Hits = 0;
                for (int Sy = 0; Sy < S; Sy++) {
                    for (int Sx = 0; Sx < S; Sx++) {
                        Hits += Inside(X + (Sx + 0.5) / S, Y + (Sy + 0.5) / S);
                    }
                }
                if (Hits != 0) {
                    Over(X, Y, Paint(X + 0.5, Y + 0.5), double(Hits) / (S * S));
                }
            }
        }
    }

    void Fill(const std::function<bool(double, double)>& Inside, Colour C)
    {
        Fill(Inside, [C](double, double) { return C; });
    }

    // Alpha quantised to 8 bits; Threshold > 0 makes every pixel either opaque or clear.
    RgbaImage ToImage(double Threshold = 0) const
    {
        RgbaImage Image(static_cast<unsigned>(Width), static_cast<unsigned>(Height));
        for (std::size_t I = 0; I < R.size(); I++) {
            double Alpha = A[I];
            if (Threshold > 0) {
                Alpha = Alpha >= Threshold ? 1 : 0;
            }
            unsigned A8 = unsigned(std::lround(Alpha * 255));
            if (A8 == 0) {
                Image.Pixels[I] = 0;
                continue;
            }
            auto Channel = [&](double Premultiplied) {
                return unsigned(std::clamp(std::lround(Premultiplied / A[I] * 255), 0L, 255L));
            };
            Image.Pixels[I] = (A8 << 24) | (Channel(R[I]) << 16) | (Channel(G[I]) << 8) | Channel(B[I]);
        }
        return Image;
    }
};

//
// Shapes, in continuous pixel coordinates.
//
struct Point {
    double X, Y;
};

bool InPolygon(const std::vector<Point>& P, double X, double Y)
{
    bool In = false;
    for (std::size_t I = 0, J = P.size() - 1; I < P.size(); J = I++) {
        if ((P[I].Y > Y) != (P[J].Y > Y) && X < (P[J].X - P[I].X) * (Y - P[I].Y) / (P[J].Y - P[I].Y) + P[I].X) {
            In = !In;
        }
    }
    return In;
}

bool InRoundedRect(double Left, double Top, double Right, double Bottom, double Radius, double X, double Y)
{
    if (X < Left || X > Right || Y < Top || Y > Bottom) {
        return false;
    }
    double Cx = std::clamp(X, Left + Radius, Right - Radius);
    double Cy = std::clamp(Y, Top + Radius, Bottom - Radius);
    return (X - Cx) * (X - Cx) + (Y - Cy) * (Y - Cy) <= Radius * Radius;
}

bool InCircle(double Cx, double Cy, double Radius, double X, double Y)
{
    return (X - Cx) * (X - Cx) + (Y - Cy) * (Y - Cy) <= Radius * Radius;
}

//
// Lettering.
//
struct Font {
    FT_Face Face = nullptr;
};

FT_Library mLibrary;

Font OpenFont(const std::string& Path)
{
    Font F;
    if (FT_New_Face(mLibrary, Path.c_str(), 0, &F.Face) != 0) {
        std::fprintf(stderr, "%s: cannot open\n", Path.c_str());
        std::exit(1);
    }
    return F;
}

// The advance of Text at PixelSize, with Tracking extra pixels between letters.
double TextWidth(const Font& F, const std::string& Text, double PixelSize, double Tracking = 0)
{
    FT_Set_Char_Size(F.Face, 0, FT_F26Dot6(PixelSize * 64), 72, 72);
    double Width = 0;
    FT_UInt Previous = 0;
    for (unsigned char C : Text) {
        FT_UInt Index = FT_Get_Char_Index(F.Face, C);
        if (Previous != 0 && FT_HAS_KERNING(F.Face)) {
            FT_Vector Kern;
            FT_Get_Kerning(F.Face, Previous, Index, FT_KERNING_UNFITTED, &Kern);
            Width += Kern.x / 64.0;
        }
        FT_Load_Glyph(F.Face, Index, FT_LOAD_NO_HINTING);
        Width += F.Face->glyph->linearHoriAdvance / 65536.0 + Tracking;
        Previous = Index;
    }
    return Width - Tracking;
}

// Draws Text with its baseline at Y, starting at X. Mono draws without anti-aliasing
// (hinted), for pictures that must stay either opaque or clear.
void DrawText(Canvas& C, const Font& F, const std::string& Text, double X, double Y, double PixelSize, Colour Paint,
    double Tracking = 0, bool Mono = false)
{
    FT_Set_Char_Size(F.Face, 0, FT_F26Dot6(PixelSize * 64), 72, 72);
    FT_UInt Previous = 0;
    for (unsigned char Ch : Text) {
        FT_UInt Index = FT_Get_Char_Index(F.Face, Ch);
        if (Previous != 0 && FT_HAS_KERNING(F.Face)) {
            FT_Vector Kern;
            FT_Get_Kerning(F.Face, Previous, Index, FT_KERNING_UNFITTED, &Kern);
            X += Kern.x / 64.0;
        }
        // Place the outline at the fractional pen position, then render it.
        FT_Load_Glyph(F.Face, Index, Mono ? FT_LOAD_TARGET_MONO : FT_LOAD_NO_HINTING);
        double Advance = Mono ? F.Face->glyph->advance.x / 64.0 : F.Face->glyph->linearHoriAdvance / 65536.0;
        double PenX = Mono ? std::round(X) : X;
        double Frac = PenX - std::floor(PenX);
        FT_Outline_Translate(&F.Face->glyph->outline, FT_Pos(Frac * 64), 0);
        FT_Render_Glyph(F.Face->glyph, Mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL);
        const FT_Bitmap& Bitmap = F.Face->glyph->bitmap;
        int Left = int(std::floor(PenX)) + F.Face->glyph->bitmap_left;
        int Top = int(std::lround(Y)) - F.Face->glyph->bitmap_top;
        for (unsigned Row = 0; Row < Bitmap.rows; Row++) {
            const unsigned char* Line = Bitmap.buffer + Row * Bitmap.pitch;
            for (unsigned Col = 0; Col < Bitmap.width; Col++) {
                double Coverage = Mono ? ((Line[Col / 8] >> (7 - Col % 8)) & 1) : Line[Col] / 255.0;
                C.Over(Left + int(Col), Top + int(Row), Paint, Coverage);
            }
        }
        X += Advance + Tracking;
        Previous = Index;
    }
}

//
// The pictures.
//

// 431 x 63, over transparent: a blue tile with a white chevron, the word "Vorn", a rule
// and the line "SERVER PLATFORMS" in two rows.
RgbaImage DrawLogo(const Font& Bold, const Font& Book)
{
    Canvas C(431, 63);
    // Everything is laid out from the tile's left edge, which centres the whole.
    const double Gap = 16, RuleGap = 14;
    double Whole = 55 + Gap + TextWidth(Bold, "Vorn", 60, -0.5) + RuleGap + 2 + 14
        + std::max(TextWidth(Book, "SERVER", 17, 2.4), TextWidth(Book, "PLATFORMS", 17, 2.4));
    const double Left = std::floor((431 - Whole) / 2);
    // The mark: a rounded tile in a diagonal blue gradient.
    const double T = 4, S = 55;
    C.Fill([&](double X, double Y) { return InRoundedRect(Left, T, Left + S, T + S, 11, X, Y); },
        [&](double X, double Y) {
            return Mix(Hex(0x22B4F0), Hex(0x0A4FB0), std::clamp(((X - Left) + (Y - T)) / (2 * S), 0.0, 1.0));
        });
    // A white chevron, and a short bar above its point: a "V" that reads as a stand.
    std::vector<Point> Chevron { { Left + 11, T + 12 }, { Left + 21.5, T + 12 }, { Left + 27.5, T + 31 },
        { Left + 33.5, T + 12 }, { Left + 44, T + 12 }, { Left + 32.5, T + 44 }, { Left + 22.5, T + 44 } };
    C.Fill([&](double X, double Y) { return InPolygon(Chevron, X, Y); }, Hex(0xFFFFFF));
    // The wordmark.
    const double WordX = Left + S + Gap, Baseline = 53;
    DrawText(C, Bold, "Vorn", WordX, Baseline, 60, Hex(0xFFFFFF), -0.5);
    double WordEnd = WordX + TextWidth(Bold, "Vorn", 60, -0.5);
    // A thin rule, then the product line in two rows.
    double RuleX = WordEnd + RuleGap;
    C.Fill([&](double X, double Y) { return X >= RuleX && X < RuleX + 2 && Y >= 13 && Y < 55; }, Hex(0x7FB8E8));
    DrawText(C, Book, "SERVER", RuleX + 14, 31, 17, Hex(0xE8F2FC), 2.4);
    DrawText(C, Book, "PLATFORMS", RuleX + 14, 52, 17, Hex(0x9CC8F0), 2.4);
    return C.ToImage();
}

// 71 x 72, opaque: a green tile with a white leaf and stalk above the word "ENERGY".
RgbaImage DrawEnergyBadge(const Font& Bold)
{
    Canvas C(71, 72);
    C.Fill([](double, double) { return true; }, Hex(0xFFFFFF));
    C.Fill([](double X, double Y) { return InRoundedRect(1, 1, 70, 71, 9, X, Y); },
        [](double, double Y) { return Mix(Hex(0x3FB45A), Hex(0x17803A), Y / 72); });
    // The leaf: the lens between two circles, tilted 45 degrees, with its midrib left
    // clear; the stalk runs on from the midrib out of the lower tip.
    const double Cx = 37, Cy = 25, Half = 19, Bulge = 11;
    const double R = (Half * Half + Bulge * Bulge) / (2 * Bulge);   // circles through both tips
    auto Along = [&](double X, double Y) { return ((X - Cx) - (Y - Cy)) / std::sqrt(2.0); };
    auto Across = [&](double X, double Y) { return ((X - Cx) + (Y - Cy)) / std::sqrt(2.0); };
    auto Leaf = [&](double X, double Y) {
        double U = Along(X, Y), V = Across(X, Y);
        bool In = InCircle(0, R - Bulge, R, U, V) && InCircle(0, -(R - Bulge), R, U, V);
        bool Rib = std::fabs(V) < 0.8 && U > -Half + 5 && U < Half - 4;
        return In && !Rib;
    };
    C.Fill(Leaf, Hex(0xFFFFFF));
    auto Stalk = [&](double X, double Y) {
        double U = Along(X, Y), V = Across(X, Y);
        return std::fabs(V - 0.0) < 1.2 && U < -Half + 6 && U > -Half - 7;
    };
    C.Fill(Stalk, Hex(0xFFFFFF));
    // The word on a white band.
    C.Fill([](double X,
               double Y) { return X >= 5 && X <= 66 && Y >= 51 && Y <= 66 && InRoundedRect(5, 51, 66, 66, 3, X, Y); },
        Hex(0xFFFFFF));
    double Size = 12.5, Tracking = 0.6;
    double Width = TextWidth(Bold, "ENERGY", Size, Tracking);
    DrawText(C, Bold, "ENERGY", (71 - Width) / 2, 63, Size, Hex(0x17803A), Tracking);
    return C.ToImage();
}

// 51 x 12, opaque white letters on clear: "NOTICE", unsmoothed.
RgbaImage DrawHeader(const Font& Bold)
{
    Canvas C(51, 12);
    double Size = 12, Tracking = 0.5;
    double Width = TextWidth(Bold, "NOTICE", Size, Tracking);
    DrawText(C, Bold, "NOTICE", std::round((51 - Width) / 2), 10.5, Size, Hex(0xFFFFFF), Tracking, true);
    return C.ToImage(0.5);
}

// 32 x 32, opaque: a blue information disc on white.
RgbaImage DrawIcon()
{
    Canvas C(32, 32);
    C.Fill([](double, double) { return true; }, Hex(0xFFFFFF));
    C.Fill([](double X, double Y) { return InCircle(16, 16, 15, X, Y); },
        [](double, double Y) { return Mix(Hex(0x3A8EE6), Hex(0x145BB5), Y / 32); });
    C.Fill([](double X, double Y) { return InCircle(16, 9, 2.4, X, Y); }, Hex(0xFFFFFF));
    C.Fill([](double X, double Y) { return InRoundedRect(14, 13.5, 18, 25, 0.8, X, Y); }, Hex(0xFFFFFF));
    C.Fill(
        [](double X, double Y) {
            return InRoundedRect(12, 13.5, 18, 15.5, 0.6, X, Y) || InRoundedRect(12, 23.5, 20, 25.5, 0.6, X, Y);
        },
        Hex(0xFFFFFF));
    return C.ToImage();
}

// The four pictures enlarged Scale times over a dark blue ground like the splash's, for
// looking at them.
RgbaImage Preview(const std::vector<RgbaImage>& Pictures, int Scale)
{
    unsigned Width = 0, Height = 10;
    for (const RgbaImage& P : Pictures) {
        Width = std::max(Width, P.Width * Scale + 20);
        Height += P.Height * Scale + 10;
    }
    RgbaImage Sheet(Width, Height);
    for (unsigned Y = 0; Y < Height; Y++) {
        for (unsigned X = 0; X < Width; X++) {
            Sheet.At(X, Y) = 0xFF000000 | (((Y / 8 + X / 8) & 1) ? 0x0C68B0 : 0x0863AC);
        }
    }
    unsigned Top = 10;
    for (const RgbaImage& P : Pictures) {
        for (unsigned Y = 0; Y < P.Height * Scale; Y++) {
            for (unsigned X = 0; X < P.Width * Scale; X++) {
                std::uint32_t Src = P.At(X / Scale, Y / Scale), &Dst = Sheet.At(10 + X, Top + Y);
                unsigned A = Src >> 24, Out = 0;
                for (int Shift = 0; Shift <= 16; Shift += 8) {
                    Out |= ((((Dst >> Shift) & 0xFF) * (255 - A) + ((Src >> Shift) & 0xFF) * A) / 255) << Shift;
                }
                Dst = 0xFF000000 | Out;
            }
        }
        Top += P.Height * Scale + 10;
    }
    return Sheet;
}

}   // namespace

int main(int Argc, char** Argv)
{
    std::string Fonts = "/usr/share/fonts/truetype/dejavu";
    std::string Out = ".";
    std::string PreviewPath;
    int Scale = 3;
    for (int Index = 1; Index < Argc; Index++) {
        std::string Arg = Argv[Index];
        if (Arg == "--fonts" && Index + 1 < Argc) {
            Fonts = Argv[++Index];
        } else if (Arg == "--preview" && Index + 1 < Argc) {
            PreviewPath = Argv[++Index];
        } else if (Arg == "--scale" && Index + 1 < Argc) {
            Scale = std::atoi(Argv[++Index]);
        } else if (Arg == "--out" && Index + 1 < Argc) {
            Out = Argv[++Index];
        } else {
            std::fprintf(stderr, "usage: Artwork [--fonts DIR] [--out DIR] [--preview P.png [--scale N]]\n");
            return 2;
        }
    }
    if (FT_Init_FreeType(&mLibrary) != 0) {
        return 1;
    }
    Font Bold = OpenFont(Fonts + "/DejaVuSans-Bold.ttf");
    Font Book = OpenFont(Fonts + "/DejaVuSans.ttf");
    std::vector<RgbaImage> Pictures { DrawLogo(Bold, Book), DrawEnergyBadge(Bold), DrawHeader(Bold), DrawIcon() };
    bool Ok = WritePng(Out + "/DefaultLogo.png", Pictures[0]) && WritePng(Out + "/EnergyBadge.png", Pictures[1])
        && WritePng(Out + "/MessageBoxHeader.png", Pictures[2]) && WritePng(Out + "/MessageBoxIcon.png", Pictures[3]);
    if (Ok && !PreviewPath.empty()) {
        Ok = WritePng(PreviewPath, Preview(Pictures, Scale));
    }
    return Ok ? 0 : 1;
}
