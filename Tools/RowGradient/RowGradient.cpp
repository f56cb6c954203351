// Prints the splash's default row background, one 0x00RRGGBB colour per screen row, as
// the body of a C array: a vertical gradient, near-black at both ends and blue in the
// middle, interpolated per channel in integers between fixed knot rows (rounded to
// nearest), so that the result is reproducible on any host.
//
//   c++ -std=c++20 -O2 -o RowGradient RowGradient.cpp && ./RowGradient
#include <array>
#include <cstdint>
#include <cstdio>

namespace {

struct Knot {
    int Row;
    std::uint32_t Colour;
};

// The rows that the pre-memory phase's background passes through.
constexpr std::array<Knot, 7> Knots { {
    { 0, 0x05080C },
    { 216, 0x124D7D },
    { 224, 0x115183 },
    { 256, 0x105E9B },
    { 320, 0x0C68B0 },
    { 384, 0x0863AC },
    { 767, 0x05080C },
} };

int Channel(std::uint32_t Colour, int Shift)
{
    return static_cast<int>((Colour >> Shift) & 0xFF);
}

// Rounds A / B to the nearest integer, halves away from zero; B > 0.
int DivideRounded(int A, int B)
{
    return (A >= 0) ? (A + B / 2) / B : -((-A + B / 2) / B);
}

std::uint32_t ColourAt(int Row)
{
    for (std::size_t Index = 0; Index + 1 < Knots.size(); ++Index) {
        const Knot& From = Knots[Index];
        const Knot& To = Knots[Index + 1];
        if (Row < From.Row || Row > To.Row) {
            continue;
        }
        std::uint32_t Colour = 0;
        for (int Shift : { 16, 8, 0 }) {
            const int A = Channel(From.Colour, Shift);
            const int B = Channel(To.Colour, Shift);
            const int V = A + DivideRounded((B - A) * (Row - From.Row), To.Row - From.Row);
            Colour |= static_cast<std::uint32_t>(V) << Shift;
        }
        return Colour;
    }
    return 0;
}

}   // namespace

int main()
{
    for (int Row = 0; Row < 768; ++Row) {
        std::printf("%s0x%06X,%s", (Row % 8 == 0) ? "  " : " ", ColourAt(Row), (Row % 8 == 7) ? "\n" : "");
    }
    return 0;
}
