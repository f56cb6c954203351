// Codes RGBA PNG files into the splash's run-length image format and writes them as a
// C++ table, with a header that gives each table's length in words.
//
// An image is its Width and Height followed by code words: a word with a non-zero top
// byte (or 0, a clear pixel) is a pixel; any other is a copy of Count (bits 0-15) pixels
// from the 256-pixel history, starting at index Start (bits 16-23). The coding is an
// optimal parse: fewest words over all mixes of pixels and copies whose source lies in
// the last 256 pixels. Every image is decoded again here and compared before it is
// written.
//
//   RleEncoder --source Images.cpp --header Images.h Logo.png=mDefaultLogoImage ...
#include "../Common/PngFile.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr int History = 256;
constexpr unsigned MaxCount = 0xFFFF;

// A clear pixel can only be coded as 0: its colour is dropped.
std::uint32_t Canonical(std::uint32_t Pixel)
{
    return (Pixel >> 24) == 0 ? 0 : Pixel;
}

std::vector<std::uint32_t> Encode(const RgbaImage& Image)
{
    std::vector<std::uint32_t> P(Image.Pixels.size());
    std::transform(Image.Pixels.begin(), Image.Pixels.end(), P.begin(), Canonical);
    const std::size_t N = P.size();

    // Longest copy at each position over all distances, and a distance that gives it.
    std::vector<unsigned> Longest(N + 1, 0), Distance(N + 1, 0), Run(N + 1, 0);
    for (std::size_t D = 1; D <= History; D++) {
        Run[N] = 0;
        for (std::size_t I = N; I-- > 0;) {
            Run[I] = (I >= D && P[I] == P[I - D]) ? std::min(Run[I + 1] + 1, MaxCount) : 0;
            if (Run[I] > Longest[I]) {
                Longest[I] = Run[I];
                Distance[I] = unsigned(D);
            }
        }
    }

    // Fewest words from each position to the end; any copy length up to Longest works
    // with the same distance, so the best follow-on is a range minimum.
    std::vector<std::size_t> Cost(N + 1, 0), Step(N + 1, 1);
    std::size_t Size = 1;
    while (Size < N + 1) {
        Size *= 2;
    }
    // A segment tree of positions, keyed by their cost; ties go to the farther position.
    constexpr std::size_t None = std::numeric_limits<std::size_t>::max();
    std::vector<std::size_t> Tree(2 * Size, None);
    auto Better = [&](std::size_t A, std::size_t B) {
        if (A == None || B == None) {
            return A == None ? B : A;
        }
        return (Cost[A] < Cost[B] || (Cost[A] == Cost[B] && A > B)) ? A : B;
    };
    auto Set = [&](std::size_t I) {
        std::size_t Node = I + Size;
        Tree[Node] = I;
        for (; Node > 1; Node /= 2) {
            Tree[Node / 2] = Better(Tree[Node], Tree[Node ^ 1]);
        }
    };
    auto MinAt = [&](std::size_t From, std::size_t To) {   // the best position in [From, To]
        std::size_t Best = None;
        for (std::size_t L = From + Size, R = To + Size + 1; L < R; L /= 2, R /= 2) {
            if (L & 1) {
                Best = Better(Best, Tree[L++]);
            }
            if (R & 1) {
                Best = Better(Best, Tree[--R]);
            }
        }
        return Best;
    };
    Set(N);
    for (std::size_t I = N; I-- > 0;) {
        Cost[I] = Cost[I + 1] + 1;
        Step[I] = 1;
        if (Longest[I] >= 2) {
            std::size_t J = MinAt(I + 2, I + Longest[I]);
            if (Cost[J] + 1 < Cost[I] || (Cost[J] + 1 == Cost[I] && J - I > Step[I])) {
                Cost[I] = Cost[J] + 1;
                Step[I] = J - I;
            }
        }
        Set(I);
    }

    std::vector<std::uint32_t> Words { Image.Width, Image.Height };
    for (std::size_t I = 0; I < N; I += Step[I]) {
        if (Step[I] == 1) {
            Words.push_back(P[I]);
        } else {
            std::uint32_t Start = std::uint32_t((I - Distance[I]) % History);
            Words.push_back((Start << 16) | std::uint32_t(Step[I]));
        }
    }
    return Words;
}

// The driver's decoding, pixel by pixel; returns the words it read after the header.
std::size_t Decode(const std::vector<std::uint32_t>& Words, std::vector<std::uint32_t>& Pixels)
{
    std::uint32_t Ring[History] = {};
    std::size_t Next = 2;
    unsigned Pending = 0, Read = 0, Write = 0;
    std::size_t Count = std::size_t(Words[0]) * Words[1];
    Pixels.clear();
    while (Pixels.size() < Count) {
        std::uint32_t Word = 0;
        while (Pending == 0) {
            Word = Words.at(Next++);
            if ((Word >> 24) != 0 || Word == 0) {
                break;
            }
            Read = (Word >> 16) & 0xFF;
            Pending = Word & 0xFFFF;
        }
        std::uint32_t Pixel = Word;
        if (Pending != 0) {
            Pixel = Ring[Read];
            Read = (Read + 1) % History;
            Pending--;
        }
        Ring[Write] = Pixel;
        Write = (Write + 1) % History;
        Pixels.push_back(Pixel);
    }
    return Next - 2;
}

// mDefaultLogoImage -> DEFAULT_LOGO_IMAGE_WORDS
std::string WordsMacro(const std::string& Symbol)
{
    std::string Name = Symbol.size() > 1 && Symbol[0] == 'm' ? Symbol.substr(1) : Symbol, Macro;
    for (std::size_t I = 0; I < Name.size(); I++) {
        if (I > 0 && std::isupper((unsigned char)Name[I])) {
            Macro += '_';
        }
        Macro += char(std::toupper((unsigned char)Name[I]));
    }
    return Macro + "_WORDS";
}

struct Entry {
    std::string Png, Symbol;
    unsigned Width = 0, Height = 0;
    std::vector<std::uint32_t> Words;
};

std::string BaseName(const std::string& Path)
{
    std::size_t Slash = Path.find_last_of('/');
    return Slash == std::string::npos ? Path : Path.substr(Slash + 1);
}

bool WriteHeader(const std::string& Path, const std::vector<Entry>& Entries)
{
    FILE* File = std::fopen(Path.c_str(), "w");
    if (File == nullptr) {
        std::perror(Path.c_str());
        return false;
    }
    std::fprintf(File,
        "/** @file\n"
        "  Lengths of the built-in run-length images, in UINT32 words with the header.\n"
        "  Generated by Tools/RleEncoder; do not edit.\n"
        "**/\n"
        "#pragma once\n\n");
    for (const Entry& E : Entries) {
        std::fprintf(File, "#define %-32s %zu   // %s, %u x %u\n", WordsMacro(E.Symbol).c_str(), E.Words.size(),
            BaseName(E.Png).c_str(), E.Width, E.Height);
    }
    return std::fclose(File) == 0;
}

bool WriteSource(const std::string& Path, const std::string& HeaderName, const std::vector<Entry>& Entries)
{
    FILE* File = std::fopen(Path.c_str(), "w");
    if (File == nullptr) {
        std::perror(Path.c_str());
        return false;
    }
    std::fprintf(File,
        "/** @file\n"
        "  The splash's built-in pictures in the run-length image format.\n"
        "  Generated by Tools/RleEncoder from the PNG files in Tools/Artwork; do not edit,\n"
        "  change the artwork and run the tools again.\n"
        "**/\n"
        "#include \"UserInterfaceComponent.h\"\n"
        "#include \"%s\"\n",
        HeaderName.c_str());
    for (const Entry& E : Entries) {
        std::fprintf(File, "\n/// %s: %u x %u pixels, %zu bytes coded.\nCONST UINT32  %s[%s] = {\n  %u, %u,\n",
            BaseName(E.Png).c_str(), E.Width, E.Height, E.Words.size() * 4, E.Symbol.c_str(),
            WordsMacro(E.Symbol).c_str(), E.Width, E.Height);
        for (std::size_t I = 2; I < E.Words.size(); I++) {
            std::fprintf(File, "%s0x%08X,%s", (I - 2) % 8 == 0 ? "  " : " ", E.Words[I],
                ((I - 2) % 8 == 7 || I + 1 == E.Words.size()) ? "\n" : "");
        }
        std::fprintf(File, "};\n");
    }
    return std::fclose(File) == 0;
}

}   // namespace

int main(int Argc, char** Argv)
{
    std::string SourcePath, HeaderPath;
    std::vector<Entry> Entries;
    for (int Index = 1; Index < Argc; Index++) {
        std::string Arg = Argv[Index];
        std::size_t Equals = Arg.find('=');
        if (Arg == "--source" && Index + 1 < Argc) {
            SourcePath = Argv[++Index];
        } else if (Arg == "--header" && Index + 1 < Argc) {
            HeaderPath = Argv[++Index];
        } else if (Equals != std::string::npos && Arg[0] != '-') {
            Entries.push_back({ Arg.substr(0, Equals), Arg.substr(Equals + 1), 0, 0, {} });
        } else {
            std::fprintf(stderr, "usage: RleEncoder --source S.cpp --header H.h PICTURE.png=mSymbol ...\n");
            return 2;
        }
    }
    if (SourcePath.empty() || HeaderPath.empty() || Entries.empty()) {
        std::fprintf(stderr, "usage: RleEncoder --source S.cpp --header H.h PICTURE.png=mSymbol ...\n");
        return 2;
    }

    for (Entry& E : Entries) {
        auto Image = ReadPng(E.Png);
        if (!Image) {
            return 1;
        }
        E.Width = Image->Width;
        E.Height = Image->Height;
        E.Words = Encode(*Image);

        std::vector<std::uint32_t> Decoded;
        std::size_t Read = Decode(E.Words, Decoded);
        for (std::size_t I = 0; I < Decoded.size(); I++) {
            if (Decoded[I] != Canonical(Image->Pixels[I])) {
                std::fprintf(stderr, "%s: pixel %zu decodes as %08X, not %08X\n", E.Png.c_str(), I, Decoded[I],
                    Canonical(Image->Pixels[I]));
                return 1;
            }
        }
        if (Read + 2 != E.Words.size()) {
            std::fprintf(stderr, "%s: the decoder reads %zu of %zu words\n", E.Png.c_str(), Read + 2, E.Words.size());
            return 1;
        }
        std::printf("%-24s %3u x %-3u %6zu words, %6zu bytes (raw %zu)\n", E.Symbol.c_str(), E.Width, E.Height,
            E.Words.size(), E.Words.size() * 4, std::size_t(E.Width) * E.Height * 4);
    }

    return WriteHeader(HeaderPath, Entries) && WriteSource(SourcePath, BaseName(HeaderPath), Entries) ? 0 : 1;
}
