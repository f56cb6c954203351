// The run-length decoder on a recording target: pixel and copy words, the 256-pixel
// history, runs of at most 64 that never span rows, and a stream read exactly as far as
// the last pixel needs. Streams are placed against an inaccessible page, so a read past
// their end faults instead of passing unnoticed.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <Support/RecordingVideoOps.h>
#include "UserInterfaceComponent.h"
#include "UserInterfaceComponentImages.h"

namespace {

std::array<UINT32, 768> DistinctRows()
{
    std::array<UINT32, 768> Rows {};
    for (UINT32 Row = 0; Row < 768; Row++) {
        Rows[Row] = ((Row & 0xFF) << 16) | ((Row >> 8) << 8) | 0x40;
    }
    return Rows;
}

std::array<UINT32, 768> SolidRows(UINT32 Colour)
{
    std::array<UINT32, 768> Rows {};
    Rows.fill(Colour);
    return Rows;
}

// Words copied to the very end of readable memory, followed by a page that faults.
class GuardedStream {
public:
    explicit GuardedStream(const std::vector<UINT32>& Words)
    {
        const std::size_t Page = (std::size_t)sysconf(_SC_PAGESIZE);
        const std::size_t Bytes = Words.size() * sizeof(UINT32);
        Length = (Bytes + Page - 1) / Page * Page + Page;
        Base = (UINT8*)mmap(nullptr, Length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        EXPECT_NE(Base, MAP_FAILED);
        EXPECT_EQ(mprotect(Base + Length - Page, Page, PROT_NONE), 0);
        Start = (UINT32*)(Base + Length - Page - Bytes);
        std::memcpy(Start, Words.data(), Bytes);
    }

    ~GuardedStream() { munmap(Base, Length); }

    GuardedStream(const GuardedStream&) = delete;
    GuardedStream& operator=(const GuardedStream&) = delete;

    const UINT32* Image() const { return Start; }

private:
    UINT8* Base;
    std::size_t Length;
    UINT32* Start;
};

// Decodes Words at (X, Y) from a guarded copy.
std::unique_ptr<RecordingVideoOps> Draw(const std::vector<UINT32>& Words, UINTN X, UINTN Y, const UINT32* Rows)
{
    auto Fake = std::make_unique<RecordingVideoOps>();
    GuardedStream Stream(Words);
    DrawRleImage(Fake->Target(), X, Y, Stream.Image(), Rows);
    return Fake;
}

std::vector<UINT32> RowPixels(const RecordingVideoOps& Fake, UINTN X, UINTN Y, UINTN Count)
{
    std::vector<UINT32> Pixels;
    for (UINTN Column = 0; Column < Count; Column++) {
        Pixels.push_back(Fake.Pixel(X + Column, Y));
    }
    return Pixels;
}

UINT32 Copy(UINT32 Start, UINT32 Count)
{
    return (Start << 16) | Count;
}

// The guard itself: a stream one word short must fault, or the tests below prove nothing.
TEST(GuardedStreamDeathTest, AReadPastTheEndFaults)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto Rows = DistinctRows();
    EXPECT_DEATH(Draw({ 2, 1, 0xFF000001 }, 0, 0, Rows.data()), "");
}

TEST(DrawRleImage, CopyOfThreeRepeatsTheFirstPixel)
{
    auto Rows = DistinctRows();
    auto Fake = Draw({ 4, 1, 0xFF123456, 0x00000003 }, 100, 50, Rows.data());
    ASSERT_EQ(Fake->CountCalls(), 1u);
    const VideoCall& Call = Fake->Calls[0];
    EXPECT_EQ(Call.Kind, VideoCallKind::WriteRow);
    EXPECT_EQ(Call.X, 100u);
    EXPECT_EQ(Call.Y, 50u);
    EXPECT_EQ(Call.Pixels, (std::vector<UINT32> { 0x123456, 0x123456, 0x123456, 0x123456 }));
    EXPECT_TRUE(Fake->GuardsIntact());
}

// Rows of expected colours for small streams, all opaque so the row colour drops out.
struct StreamCase {
    const char* Name;
    UINT32 Width, Height;
    std::vector<UINT32> Code;
    std::vector<UINT32> Expected;   // row-major, 0x00RRGGBB
};

// The case's name in test output, instead of the struct's bytes.
void PrintTo(const StreamCase& Value, std::ostream* Out)
{
    *Out << Value.Name;
}

class Stream : public ::testing::TestWithParam<StreamCase> {};

TEST_P(Stream, DecodesToTheExpectedPixels)
{
    const StreamCase& C = GetParam();
    auto Rows = DistinctRows();
    std::vector<UINT32> Words { C.Width, C.Height };
    Words.insert(Words.end(), C.Code.begin(), C.Code.end());
    auto Fake = Draw(Words, 10, 20, Rows.data());
    for (UINT32 Row = 0; Row < C.Height; Row++) {
        std::vector<UINT32> Want(C.Expected.begin() + Row * C.Width, C.Expected.begin() + (Row + 1) * C.Width);
        EXPECT_EQ(RowPixels(*Fake, 10, 20 + Row, C.Width), Want) << "row " << Row;
    }
    EXPECT_EQ(Fake->TouchedPixels(), (UINTN)C.Width * C.Height);
    EXPECT_TRUE(Fake->GuardsIntact());
}

constexpr UINT32 A = 0xFF0000AA, B = 0xFF0000BB, C3 = 0xFF0000CC;

INSTANTIATE_TEST_SUITE_P(Cases, Stream,
    ::testing::Values(
        // Start = write index - 1: the last pixel, Count times.
        StreamCase { "DistanceOne", 5, 1, { A, B, Copy(1, 3) }, { 0xAA, 0xBB, 0xBB, 0xBB, 0xBB } },
        // A Count longer than the distance repeats the pattern.
        StreamCase { "PatternRepeats", 7, 1, { A, B, C3, Copy(0, 4) }, { 0xAA, 0xBB, 0xCC, 0xAA, 0xBB, 0xCC, 0xAA } },
        // A copy runs on over the end of a row into the next.
        StreamCase { "CopyAcrossRows", 3, 2, { A, B, Copy(0, 4) }, { 0xAA, 0xBB, 0xAA, 0xBB, 0xAA, 0xBB } },
        // A copy word with Count 0 produces no pixel; the next word follows at once.
        StreamCase { "CountZeroReadsOn", 3, 1, { A, Copy(5, 0), B, Copy(0, 2) }, { 0xAA, 0xBB, 0xAA } },
        StreamCase { "LeadingCountZero", 2, 1, { Copy(1, 0), Copy(0x80, 0), A, B }, { 0xAA, 0xBB } },
        // A copy still pending after the last pixel is dropped, and nothing more is read.
        StreamCase { "PendingCopyDropped", 2, 2, { A, Copy(0, 1000) }, { 0xAA, 0xAA, 0xAA, 0xAA } }),
    [](const ::testing::TestParamInfo<StreamCase>& Info) { return std::string(Info.param.Name); });

TEST(DrawRleImage, StartAtTheWriteIndexReachesBack256Pixels)
{
    // 256 distinct pixels, then Start 0 at write index 256 mod 256: the whole ring again.
    auto Rows = DistinctRows();
    std::vector<UINT32> Words { 300, 1 };
    for (UINT32 Index = 0; Index < 256; Index++) {
        Words.push_back(0xFF000000 | (Index * 0x010203 + 7));
    }
    Words.push_back(Copy(0, 44));
    auto Fake = Draw(Words, 0, 0, Rows.data());
    for (UINT32 Index = 0; Index < 300; Index++) {
        EXPECT_EQ(Fake->Pixel(Index, 0), (((Index % 256) * 0x010203 + 7) & 0xFFFFFF)) << "pixel " << Index;
    }
}

TEST(DrawRleImage, HistoryRunsOnAcrossTheRing)
{
    // Write index 300 mod 256 = 44; Start 43 repeats the last pixel.
    auto Rows = DistinctRows();
    std::vector<UINT32> Words { 310, 1 };
    for (UINT32 Index = 0; Index < 300; Index++) {
        Words.push_back(0xFF000000 | Index);
    }
    Words.push_back(Copy(43, 10));
    auto Fake = Draw(Words, 0, 0, Rows.data());
    EXPECT_EQ(RowPixels(*Fake, 300, 0, 10), std::vector<UINT32>(10, 299));
}

TEST(DrawRleImage, UnwrittenHistoryIsClear)
{
    auto Rows = DistinctRows();
    auto Fake = Draw({ 2, 1, Copy(7, 2) }, 0, 600, Rows.data());
    EXPECT_EQ(RowPixels(*Fake, 0, 600, 2), std::vector<UINT32>(2, Rows[600]));
}

struct BlendCase {
    const char* Name;
    UINT32 Pixel;
    UINT32 RowColour;
    UINT32 Expected;
};

// The case's name in test output, instead of the struct's bytes.
void PrintTo(const BlendCase& Value, std::ostream* Out)
{
    *Out << Value.Name;
}

class PixelBlend : public ::testing::TestWithParam<BlendCase> {};

TEST_P(PixelBlend, AgainstTheRowColour)
{
    const BlendCase& C = GetParam();
    auto Rows = SolidRows(C.RowColour);
    auto Fake = Draw({ 1, 1, C.Pixel }, 512, 384, Rows.data());
    EXPECT_EQ(Fake->Pixel(512, 384), C.Expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, PixelBlend,
    ::testing::Values(BlendCase { "ClearIsTheRowColour", 0x00000000, 0x3C5A78, 0x3C5A78 },
        BlendCase { "HalfWhiteOverBlack", 0x80FFFFFF, 0x000000, 0x808080 },
        BlendCase { "OpaqueIgnoresTheRow", 0xFF102030, 0xFFFFFF, 0x102030 },
        BlendCase { "LowAlpha", 0x01FFFFFF, 0x000000, 0x010101 }),
    [](const ::testing::TestParamInfo<BlendCase>& Info) { return std::string(Info.param.Name); });

TEST(DrawRleImage, BlendsEachRowAgainstItsOwnColour)
{
    auto Rows = DistinctRows();
    auto Fake = Draw({ 2, 3, 0, Copy(0, 5) }, 40, 700, Rows.data());
    for (UINT32 Row = 0; Row < 3; Row++) {
        EXPECT_EQ(RowPixels(*Fake, 40, 700 + Row, 2), std::vector<UINT32>(2, Rows[700 + Row]));
    }
}

class RunSplit : public ::testing::TestWithParam<UINT32> {};

// Literal pixels numbered in order: every run lands where its pixels belong, a run holds
// at most 64, never spans two rows, and each row ends with its own short run.
TEST_P(RunSplit, RunsOfAtMost64WithinARow)
{
    const UINT32 Width = GetParam(), Height = 3, X = 5, Y = 9;
    auto Rows = DistinctRows();
    std::vector<UINT32> Words { Width, Height };
    for (UINT32 Index = 0; Index < Width * Height; Index++) {
        Words.push_back(0xFF000000 | Index);
    }
    auto Fake = Draw(Words, X, Y, Rows.data());

    ASSERT_EQ(Fake->CountCalls(), (UINTN)Height * ((Width + 63) / 64));
    UINTN Call = 0;
    for (UINT32 Row = 0; Row < Height; Row++) {
        for (UINT32 Column = 0; Column < Width; Column += 64) {
            const VideoCall& W = Fake->Calls[Call++];
            EXPECT_EQ(W.Kind, VideoCallKind::WriteRow);
            EXPECT_EQ(W.X, X + Column);
            EXPECT_EQ(W.Y, Y + Row);
            EXPECT_EQ(W.Width, std::min<UINT32>(64, Width - Column));
        }
        for (UINT32 Column = 0; Column < Width; Column++) {
            ASSERT_EQ(Fake->Pixel(X + Column, Y + Row), Row * Width + Column);
        }
    }
    EXPECT_TRUE(Fake->GuardsIntact());
}

INSTANTIATE_TEST_SUITE_P(Widths, RunSplit, ::testing::Values(1u, 2u, 63u, 64u, 65u, 127u, 128u, 129u, 431u, 1019u));

TEST(DrawRleImage, RightAndBottomScreenEdgesStayInside)
{
    auto Rows = DistinctRows();
    auto Fake = Draw({ 1024, 2, 0xFFABCDEF, Copy(0, 2047) }, 0, 766, Rows.data());
    EXPECT_EQ(Fake->CountNot(0, 766, 1024, 2, 0xABCDEF), 0u);
    EXPECT_EQ(Fake->CountCalls(VideoCallKind::WriteRow), 2u * 16);
    EXPECT_TRUE(Fake->GuardsIntact());
}

struct EmptyCase {
    UINT32 Width, Height;
};

class EmptyImage : public ::testing::TestWithParam<EmptyCase> {};

// The header is the last thing readable: a code word read would fault.
TEST_P(EmptyImage, WritesNothingAndReadsNoWord)
{
    auto Rows = DistinctRows();
    auto Fake = Draw({ GetParam().Width, GetParam().Height }, 0, 0, Rows.data());
    EXPECT_EQ(Fake->CountCalls(), 0u);
    EXPECT_EQ(Fake->TouchedPixels(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, EmptyImage, ::testing::Values(EmptyCase { 0, 0 }, EmptyCase { 0, 768 }, EmptyCase { 1024, 0 }));

//
// The built-in images.
//

// The words a decoder reads for an image, header included, walked independently.
UINTN WordsRead(const UINT32* Image)
{
    UINTN Needed = (UINTN)Image[0] * Image[1], Next = 2;
    while (Needed > 0) {
        UINT32 Word = Image[Next++];
        if ((Word >> 24) != 0 || Word == 0) {
            Needed--;
        } else {
            Needed -= std::min<UINTN>(Needed, Word & 0xFFFF);
        }
    }
    return Next;
}

enum class Alphas { WholeRange, Opaque, OpaqueAndClear };

struct BuiltIn {
    const char* Name;
    const UINT32* Image;
    UINTN Words;
    UINT32 Width, Height;
    UINTN X, Y;   ///< where the splash draws it
    Alphas Kind;
};

// The case's name in test output, instead of the struct's bytes.
void PrintTo(const BuiltIn& Value, std::ostream* Out)
{
    *Out << Value.Name;
}

class BuiltInImage : public ::testing::TestWithParam<BuiltIn> {};

TEST_P(BuiltInImage, DecodesToItsSizeFromExactlyItsTable)
{
    const BuiltIn& I = GetParam();
    ASSERT_EQ(I.Image[0], I.Width);
    ASSERT_EQ(I.Image[1], I.Height);
    EXPECT_EQ(WordsRead(I.Image), I.Words);

    // From a copy of exactly the table's length, against a faulting page.
    auto Rows = DistinctRows();
    auto Fake = Draw(std::vector<UINT32>(I.Image, I.Image + I.Words), I.X, I.Y, Rows.data());
    EXPECT_EQ(Fake->CountCalls(VideoCallKind::WriteRow), (UINTN)I.Height * ((I.Width + 63) / 64));
    EXPECT_EQ(Fake->CountCalls(), Fake->CountCalls(VideoCallKind::WriteRow));
    EXPECT_EQ(Fake->TouchedPixels(), (UINTN)I.Width * I.Height);
    EXPECT_EQ(Fake->CountEqual(I.X, I.Y, I.Width, I.Height, RecordingVideoOps::UntouchedValue), 0u);
    EXPECT_TRUE(Fake->GuardsIntact());
}

// Decoded once over black rows and once over white ones: an opaque pixel comes out the
// same, a clear one as the row, anything else in between.
TEST_P(BuiltInImage, HasTheAlphaItsPlaceNeeds)
{
    const BuiltIn& I = GetParam();
    auto Black = SolidRows(0x000000), White = SolidRows(0xFFFFFF);
    auto OverBlack = std::make_unique<RecordingVideoOps>();
    auto OverWhite = std::make_unique<RecordingVideoOps>();
    DrawRleImage(OverBlack->Target(), 0, 0, I.Image, Black.data());
    DrawRleImage(OverWhite->Target(), 0, 0, I.Image, White.data());

    UINTN Opaque = 0, Clear = 0, Partial = 0;
    for (UINT32 Y = 0; Y < I.Height; Y++) {
        for (UINT32 X = 0; X < I.Width; X++) {
            UINT32 OnBlack = OverBlack->Pixel(X, Y), OnWhite = OverWhite->Pixel(X, Y);
            if (OnBlack == OnWhite) {
                Opaque++;
            } else if (OnBlack == 0x000000 && OnWhite == 0xFFFFFF) {
                Clear++;
            } else {
                Partial++;
            }
        }
    }
    switch (I.Kind) {
    case Alphas::WholeRange:
        EXPECT_GT(Opaque, 0u);
        EXPECT_GT(Clear, 0u);
        EXPECT_GT(Partial, 0u);
        break;
    case Alphas::Opaque:
        EXPECT_EQ(Opaque, (UINTN)I.Width * I.Height);
        break;
    case Alphas::OpaqueAndClear:
        EXPECT_GT(Opaque, 0u);
        EXPECT_GT(Clear, 0u);
        EXPECT_EQ(Partial, 0u);
        break;
    }
}

// Copies in a built-in image refer only to pixels it has already produced.
TEST_P(BuiltInImage, CopiesReachOnlyWrittenHistory)
{
    const BuiltIn& I = GetParam();
    UINTN Written = 0;
    for (UINTN Next = 2; Next < I.Words; Next++) {
        UINT32 Word = I.Image[Next];
        if ((Word >> 24) != 0 || Word == 0) {
            Written++;
            continue;
        }
        UINT32 Count = Word & 0xFFFF;
        UINT32 Distance = ((Written & 0xFF) - ((Word >> 16) & 0xFF)) & 0xFF;
        if (Distance == 0) {
            Distance = 256;
        }
        EXPECT_GT(Count, 0u) << "word " << Next;
        EXPECT_LE(Distance, Written) << "word " << Next;
        Written += Count;
    }
    EXPECT_EQ(Written, (UINTN)I.Width * I.Height);
}

INSTANTIATE_TEST_SUITE_P(Images, BuiltInImage,
    ::testing::Values(
        BuiltIn { "DefaultLogo", mDefaultLogoImage, DEFAULT_LOGO_IMAGE_WORDS, 431, 63, 296, 645, Alphas::WholeRange },
        BuiltIn { "EnergyStar", mEnergyStarImage, ENERGY_STAR_IMAGE_WORDS, 71, 72, 933, 35, Alphas::Opaque },
        BuiltIn { "MessageBoxHeader", mMessageBoxHeaderImage, MESSAGE_BOX_HEADER_IMAGE_WORDS, 51, 12, 312, 236,
            Alphas::OpaqueAndClear },
        BuiltIn {
            "MessageBoxIcon", mMessageBoxIconImage, MESSAGE_BOX_ICON_IMAGE_WORDS, 32, 32, 306, 270, Alphas::Opaque }),
    [](const ::testing::TestParamInfo<BuiltIn>& Info) { return std::string(Info.param.Name); });

}   // namespace
