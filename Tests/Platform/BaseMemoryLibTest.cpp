// BaseMemoryLib: overlapping copies in both directions over a sweep of sizes and
// offsets (checked against a reference), compare results, GUID helpers, fills.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <Uefi.h>
#include <Library/BaseMemoryLib.h>

namespace {

// The step of 7 is odd, so the low byte repeats only after 256 elements, and the 128 and 65 bytes
// used here are all different. Index 36 gives 253 and index 37 gives 260, cut to 4. A byte copied
// from the wrong offset therefore shows up in a comparison.
std::vector<UINT8> Pattern(size_t Size)
{
    std::vector<UINT8> Bytes(Size);

    for (size_t Index = 0; Index < Size; Index++) {
        Bytes[Index] = static_cast<UINT8>(Index * 7 + 1);
    }

    return Bytes;
}

TEST(CopyMem, OverlappingCopiesMatchMemmoveInBothDirections)
{
    const size_t kSize = 128;

    for (size_t Length : { 0, 1, 2, 7, 8, 9, 31, 32, 33, 63 }) {
        // A negative shift puts the destination below the source, where a copy must run upwards; a
        // positive one needs it to run downwards, or source bytes are overwritten before they are
        // read. With the source at 24 the destination starts between 7 and 41, so even 63 bytes
        // end at 104, inside the buffer.
        for (ptrdiff_t Shift : { -17, -8, -1, 1, 3, 8, 17 }) {
            std::vector<UINT8> Actual = Pattern(kSize);
            std::vector<UINT8> Expected = Actual;
            size_t Source = 24;
            size_t Dest = static_cast<size_t>(static_cast<ptrdiff_t>(Source) + Shift);

            std::memmove(&Expected[Dest], &Expected[Source], Length);
            EXPECT_EQ(CopyMem(&Actual[Dest], &Actual[Source], Length), &Actual[Dest]);
            // The whole buffers are compared, so a write outside the destination range fails as
            // well.
            EXPECT_EQ(Actual, Expected) << "length " << Length << " shift " << Shift;
        }
    }
}

TEST(CopyMem, SeparateBuffersAndSelfCopy)
{
    // 65 bytes are eight 8-byte words and one byte over, copied to an odd index, so neither the
    // size nor the offset is a multiple of a word. Bytes 0 and 66 of the destination are guards.
    std::vector<UINT8> Source = Pattern(65);
    std::vector<UINT8> Dest(67, 0xEE);

    CopyMem(&Dest[1], Source.data(), Source.size());
    EXPECT_EQ(std::memcmp(&Dest[1], Source.data(), Source.size()), 0);
    EXPECT_EQ(Dest[0], 0xEE);
    EXPECT_EQ(Dest[66], 0xEE);
    EXPECT_EQ(CopyMem(Source.data(), Source.data(), Source.size()), Source.data());
    EXPECT_EQ(Source, Pattern(65));
}

TEST(CompareMem, DifferenceOfTheFirstUnequalBytes)
{
    const UINT8 A[] = { 1, 2, 3, 0x80, 5 };
    const UINT8 B[] = { 1, 2, 3, 0x10, 9 };

    EXPECT_EQ(CompareMem(A, B, 3), 0);
    // Index 3 decides with 0x80 - 0x10 = 0x70; the later pair 5 and 9 must not count.
    EXPECT_EQ(CompareMem(A, B, 5), 0x80 - 0x10);
    EXPECT_EQ(CompareMem(B, A, 5), 0x10 - 0x80);
    EXPECT_EQ(CompareMem(A, B, 0), 0);
    // Bytes compare unsigned.
    const UINT8 High[] = { 0xFF };
    const UINT8 Low[] = { 0x01 };
    // As signed bytes this would be -1 - 1 = -2.
    EXPECT_EQ(CompareMem(High, Low, 1), 0xFE);
}

TEST(Guids, CompareAndCopy)
{
    const GUID First = { 0x5B3E4A61, 0x2C7D, 0x4E19, { 0x9A, 0x4B, 0x71, 0x0C, 0x3D, 0x52, 0xE8, 0x16 } };
    GUID Second = First;
    GUID Copy;

    EXPECT_TRUE(CompareGuid(&First, &Second));
    // One bit in the last byte here, and the top bit of the first field below: a comparison that
    // leaves out either end of the GUID fails.
    Second.Data4[7] ^= 1;
    EXPECT_FALSE(CompareGuid(&First, &Second));
    Second = First;
    Second.Data1 ^= 0x80000000;
    EXPECT_FALSE(CompareGuid(&First, &Second));
    EXPECT_EQ(CopyGuid(&Copy, &First), &Copy);
    EXPECT_TRUE(CompareGuid(&Copy, &First));
}

TEST(Fills, SetMemSetMem32AndZeroMem)
{
    UINT32 Words[6];
    UINT8 Bytes[10];

    std::memset(Words, 0xEE, sizeof(Words));
    // The length is in bytes, not in words: 16 bytes fill words 1 to 4, and words 0 and 5 are
    // guards.
    EXPECT_EQ(SetMem32(&Words[1], 4 * sizeof(UINT32), 0x00C0FFEE), &Words[1]);
    EXPECT_EQ(Words[0], 0xEEEEEEEEu);
    for (int Index = 1; Index <= 4; Index++) {
        EXPECT_EQ(Words[Index], 0x00C0FFEEu);
    }

    EXPECT_EQ(Words[5], 0xEEEEEEEEu);

    std::memset(Bytes, 0xEE, sizeof(Bytes));
    // The length comes before the value, the reverse of memset.
    SetMem(&Bytes[1], 8, 0x5A);
    EXPECT_EQ(Bytes[0], 0xEE);
    EXPECT_EQ(Bytes[1], 0x5A);
    EXPECT_EQ(Bytes[8], 0x5A);
    EXPECT_EQ(Bytes[9], 0xEE);
    ZeroMem(&Bytes[2], 3);
    EXPECT_EQ(Bytes[1], 0x5A);
    EXPECT_EQ(Bytes[2], 0);
    EXPECT_EQ(Bytes[4], 0);
    EXPECT_EQ(Bytes[5], 0x5A);
}

}   // namespace
