// BaseLib's strings: the safe copies, concatenations and conversions with their
// status rules, checked against guard bytes around the destination.
#include <gtest/gtest.h>

#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

#include <Uefi.h>
#include <Library/BaseLib.h>

namespace {

// Runs BaseLib's bounded string functions and compares the returned status, the destination's
// content and the guard bands on both sides of it. Copy and concatenation cases come from
// parameter tables: a row gives the sizes, the texts and the expected status, and one test body
// runs them. The plain tests cover what does not fit a row, such as null pointers and overlapping
// ranges, and then the conversions, lengths, comparisons and search. A rule that runs through the
// copying calls is that a refused call changes nothing.
constexpr size_t kGuard = 8;
// Differs from the '~' that fills the destination, so the two areas can be told apart.
constexpr char kGuardByte = '#';

// A destination of Size characters (at most kCapacity) followed and preceded by
// guard bands, starting as Initial.
constexpr size_t kCapacity = 256;

// Storage is a fixed array, and mSize decides where the rear guard begins. Everything behind the
// destination holds guard bytes, but just the first kGuard of them are checked.
template<typename CHAR_TYPE>
class GuardedBuffer {
public:
    explicit GuardedBuffer(size_t Size, const CHAR_TYPE* Initial = nullptr)
        : mSize(std::min(Size, kCapacity))
    {
        // The whole array is filled first and the destination then written over it, which puts the
        // rear guard directly behind mSize characters.
        for (auto& Character : mBytes) {
            Character = CHAR_TYPE(kGuardByte);
        }

        for (size_t Index = 0; Index < mSize; Index++) {
            // Not zero, so without an Initial text the destination starts with no terminator.
            mBytes[kGuard + Index] = CHAR_TYPE('~');
        }

        // Initial text, cut to fit with its terminator.
        for (size_t Index = 0; (Initial != nullptr) && (Index < mSize); Index++) {
            mBytes[kGuard + Index] = Initial[Index];
            if (Initial[Index] == 0) {
                break;
            }
        }
    }

    CHAR_TYPE* Data() { return &mBytes[kGuard]; }

    bool GuardsIntact() const
    {
        for (size_t Index = 0; Index < kGuard; Index++) {
            // Checks both bands in one pass. The highest index is 8 + 256 + 7 = 271, the last
            // element of the array at full capacity.
            if ((mBytes[Index] != CHAR_TYPE(kGuardByte)) || (mBytes[kGuard + mSize + Index] != CHAR_TYPE(kGuardByte))) {
                return false;
            }
        }

        return true;
    }

private:
    size_t mSize;
    CHAR_TYPE mBytes[kGuard + kCapacity + kGuard];
};

std::string Repeat(char Character, size_t Count)
{
    return std::string(Count, Character);
}

// AsciiStrnCpyS and AsciiStrCpyS (Length ~0 means the unbounded form).
struct COPY_CASE {
    // Becomes part of the test name, so it must be unique in its table and contain only letters
    // and digits.
    const char* Name;
    // The size told to the function, which can be larger than the real buffer.
    size_t DestMax;
    std::string Source;
    UINTN Length;
    RETURN_STATUS Status;
    std::string Result;   // destination content after success
};

// Marks a row for the form without a length. It cannot serve as a real Length, so rows for a too
// large length use ASCII_RSIZE_MAX + 1.
const UINTN kUnbounded = ~UINTN(0);

// GoogleTest finds this overload by argument type and prints the name instead of the raw bytes of
// the struct.
void PrintTo(const COPY_CASE& Case, std::ostream* Stream)
{
    *Stream << Case.Name;
}

class AsciiCopy : public testing::TestWithParam<COPY_CASE> {};

TEST_P(AsciiCopy, StatusContentAndGuards)
{
    const COPY_CASE& Case = GetParam();
    // The destination keeps at least one character so that a zero DestMax is testable.
    GuardedBuffer<CHAR8> Destination(std::max<size_t>(Case.DestMax, 1), "old");
    // The size of the real storage, between 1 and kCapacity, whatever DestMax says. Comparing
    // DestMax characters would read far out of bounds in the row with the huge value.
    const size_t Size = std::min(std::max<size_t>(Case.DestMax, 1), kCapacity);
    // The length is given because there may be no terminator: a one-character destination holds
    // just the 'o' of "old".
    const std::string Before(Destination.Data(), Size);
    RETURN_STATUS Status;

    if (Case.Length == kUnbounded) {
        Status = AsciiStrCpyS(Destination.Data(), Case.DestMax, Case.Source.c_str());
    } else {
        Status = AsciiStrnCpyS(Destination.Data(), Case.DestMax, Case.Source.c_str(), Case.Length);
    }

    EXPECT_EQ(Status, Case.Status);
    // Branches on the status that came back, so a wrong status still gets the content check that
    // belongs to it.
    if (Status == RETURN_SUCCESS) {
        EXPECT_EQ(std::string(Destination.Data()), Case.Result);
    } else {
        // An error leaves the destination as it was.
        EXPECT_EQ(std::string(Destination.Data(), Size), Before);
    }

    EXPECT_TRUE(Destination.GuardsIntact());
}

// The characters to copy are the smaller of Length and the source length, and they need one more
// place for the terminator. With DestMax 100 and 150 characters, Length 99 needs exactly 100 and
// succeeds, while Length 100 needs 101 and fails. With DestMax 10, nine characters fit and ten do
// not. Result stays empty in failing rows because the body compares with the earlier content
// there.
INSTANTIATE_TEST_SUITE_P(Statuses, AsciiCopy,
    testing::Values(COPY_CASE { "Fits", 100, "Loading BIOS Drivers.", 99, RETURN_SUCCESS, "Loading BIOS Drivers." },
        COPY_CASE { "LongSourceCutToLength", 100, Repeat('x', 150), 99, RETURN_SUCCESS, Repeat('x', 99) },
        COPY_CASE { "LengthEqualsDestMax", 100, Repeat('x', 150), 100, RETURN_BUFFER_TOO_SMALL, "" },
        COPY_CASE { "SourceExactlyDestMax", 10, Repeat('y', 10), 20, RETURN_BUFFER_TOO_SMALL, "" },
        COPY_CASE { "SourceOneShort", 10, Repeat('y', 9), 20, RETURN_SUCCESS, Repeat('y', 9) },
        COPY_CASE { "LengthZeroGivesEmpty", 10, "abc", 0, RETURN_SUCCESS, "" },
        COPY_CASE { "DestMaxZero", 0, "abc", 3, RETURN_INVALID_PARAMETER, "" },
        COPY_CASE { "DestMaxAboveMax", ASCII_RSIZE_MAX + 1, "abc", 3, RETURN_INVALID_PARAMETER, "" },
        COPY_CASE { "LengthAboveMax", 10, "abc", ASCII_RSIZE_MAX + 1, RETURN_INVALID_PARAMETER, "" },
        COPY_CASE { "UnboundedFits", 4, "abc", kUnbounded, RETURN_SUCCESS, "abc" },
        COPY_CASE { "UnboundedTooLong", 3, "abc", kUnbounded, RETURN_BUFFER_TOO_SMALL, "" },
        COPY_CASE { "UnboundedDestMaxZero", 0, "abc", kUnbounded, RETURN_INVALID_PARAMETER, "" }),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST(AsciiCopy, DestMaxAboveMaxIsCheckedBeforeTheSourceIsRead)
{
    // A huge DestMax with a short real buffer: nothing may be read or written.
    CHAR8 Destination[4] = "old";

    // The array has four bytes although DestMax claims far more, so clearing or filling up to
    // DestMax would destroy the stack.
    EXPECT_EQ(AsciiStrnCpyS(Destination, ASCII_RSIZE_MAX + 1, "abc", 2), RETURN_INVALID_PARAMETER);
    EXPECT_STREQ(Destination, "old");
}

TEST(AsciiCopy, NullPointersAreInvalid)
{
    CHAR8 Destination[8] = "old";

    EXPECT_EQ(AsciiStrnCpyS(nullptr, 8, "abc", 3), RETURN_INVALID_PARAMETER);
    EXPECT_EQ(AsciiStrnCpyS(Destination, 8, nullptr, 3), RETURN_INVALID_PARAMETER);
    EXPECT_EQ(AsciiStrCpyS(nullptr, 8, "abc"), RETURN_INVALID_PARAMETER);
    EXPECT_EQ(AsciiStrCpyS(Destination, 8, nullptr), RETURN_INVALID_PARAMETER);
    EXPECT_STREQ(Destination, "old");
}

TEST(AsciiCopy, OverlapIsAccessDenied)
{
    CHAR8 Buffer[32] = "0123456789";

    // The destination covers indexes 2 to 21 and the source starts at 0, so its characters from
    // index 2 on lie inside it.
    EXPECT_EQ(AsciiStrnCpyS(Buffer + 2, 20, Buffer, 5), RETURN_ACCESS_DENIED);
    // Here the source starts inside the destination.
    EXPECT_EQ(AsciiStrCpyS(Buffer, 32, Buffer + 4), RETURN_ACCESS_DENIED);
    EXPECT_STREQ(Buffer, "0123456789");
    // Adjacent but separate ranges are fine.
    EXPECT_EQ(AsciiStrnCpyS(Buffer + 16, 16, Buffer, 5), RETURN_SUCCESS);
    // The source ends before index 16, where the destination begins.
    EXPECT_STREQ(Buffer + 16, "01234");
}

// AsciiStrnCatS and AsciiStrCatS.
struct CAT_CASE {
    const char* Name;
    size_t DestMax;
    // May be longer than DestMax, which leaves the destination without a terminator.
    std::string Initial;
    std::string Source;
    UINTN Length;
    RETURN_STATUS Status;
    // Compared after failures too, so a failing row gives the text that was there before.
    std::string Result;
};

void PrintTo(const CAT_CASE& Case, std::ostream* Stream)
{
    *Stream << Case.Name;
}

class AsciiCat : public testing::TestWithParam<CAT_CASE> {};

TEST_P(AsciiCat, StatusContentAndGuards)
{
    const CAT_CASE& Case = GetParam();
    // There is no minimum of one character as in the copy test, so a zero DestMax has its own test
    // below.
    GuardedBuffer<CHAR8> Destination(Case.DestMax);
    RETURN_STATUS Status;

    // The extra character is the terminator. For "abcdefgh" with DestMax 4 the minimum cuts the
    // copy to "abcd" without one, which is the state that row needs.
    std::memcpy(Destination.Data(), Case.Initial.data(), std::min(Case.Initial.size() + 1, Case.DestMax));
    if (Case.Length == kUnbounded) {
        Status = AsciiStrCatS(Destination.Data(), Case.DestMax, Case.Source.c_str());
    } else {
        Status = AsciiStrnCatS(Destination.Data(), Case.DestMax, Case.Source.c_str(), Case.Length);
    }

    EXPECT_EQ(Status, Case.Status);
    // strnlen stops at DestMax, since a plain string read would run into the guard when no
    // terminator exists.
    EXPECT_EQ(std::string(Destination.Data(), strnlen(Destination.Data(), Case.DestMax)), Case.Result);
    EXPECT_TRUE(Destination.GuardsIntact());
}

// The room left is DestMax minus the present text. With 8 and "abc" that is 5, so "defg" and its
// terminator fit while "defgh" would need 6. A Length of 4 makes the same source fit. A
// destination with no terminator within DestMax has a status of its own, RETURN_BAD_BUFFER_SIZE.
INSTANTIATE_TEST_SUITE_P(Statuses, AsciiCat,
    testing::Values(CAT_CASE { "Appends", 16, "abc", "def", 10, RETURN_SUCCESS, "abcdef" },
        CAT_CASE { "AppendsAtMostLength", 16, "abc", "defghi", 2, RETURN_SUCCESS, "abcde" },
        CAT_CASE { "FillsToLastCharacter", 8, "abc", "defg", 10, RETURN_SUCCESS, "abcdefg" },
        CAT_CASE { "OneTooMany", 8, "abc", "defgh", 10, RETURN_BUFFER_TOO_SMALL, "abc" },
        CAT_CASE { "LengthKeepsItInside", 8, "abc", "defgh", 4, RETURN_SUCCESS, "abcdefg" },
        CAT_CASE { "UnterminatedDestination", 4, "abcdefgh", "x", 1, RETURN_BAD_BUFFER_SIZE, "abcd" },
        CAT_CASE { "UnboundedFits", 8, "ab", "cdefg", kUnbounded, RETURN_SUCCESS, "abcdefg" },
        CAT_CASE { "UnboundedTooLong", 8, "ab", "cdefgh", kUnbounded, RETURN_BUFFER_TOO_SMALL, "ab" },
        CAT_CASE { "LengthAboveMax", 8, "ab", "c", ASCII_RSIZE_MAX + 1, RETURN_INVALID_PARAMETER, "ab" }),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST(AsciiCat, ZeroDestMaxNullAndOverlap)
{
    CHAR8 Buffer[32] = "abc";

    EXPECT_EQ(AsciiStrnCatS(Buffer, 0, "x", 1), RETURN_INVALID_PARAMETER);
    EXPECT_EQ(AsciiStrCatS(nullptr, 8, "x"), RETURN_INVALID_PARAMETER);
    EXPECT_EQ(AsciiStrCatS(Buffer, 8, nullptr), RETURN_INVALID_PARAMETER);
    // The appended text would be part of the destination itself.
    EXPECT_EQ(AsciiStrCatS(Buffer, 32, Buffer + 1), RETURN_ACCESS_DENIED);
    EXPECT_STREQ(Buffer, "abc");
}

TEST(UnicodeCopy, StatusesMatchTheAsciiRules)
{
    // "Console" has seven characters, so with its terminator it fills the destination exactly.
    GuardedBuffer<CHAR16> Destination(8);

    EXPECT_EQ(StrCpyS(Destination.Data(), 8, u"Console"), RETURN_SUCCESS);
    EXPECT_EQ(std::u16string(Destination.Data()), u"Console");
    // One character too few for the terminator.
    EXPECT_EQ(StrCpyS(Destination.Data(), 7, u"Console"), RETURN_BUFFER_TOO_SMALL);
    // The source is longer, but Length 7 stops it at "Console" and leaves room for the terminator.
    EXPECT_EQ(StrnCpyS(Destination.Data(), 8, u"Consoles and more", 7), RETURN_SUCCESS);
    EXPECT_EQ(std::u16string(Destination.Data()), u"Console");
    EXPECT_EQ(StrnCpyS(Destination.Data(), 8, u"Consoles", 8), RETURN_BUFFER_TOO_SMALL);
    EXPECT_EQ(StrnCpyS(Destination.Data(), 0, u"C", 1), RETURN_INVALID_PARAMETER);
    EXPECT_EQ(StrnCpyS(Destination.Data(), RSIZE_MAX + 1, u"C", 1), RETURN_INVALID_PARAMETER);
    EXPECT_EQ(StrCpyS(Destination.Data(), 8, nullptr), RETURN_INVALID_PARAMETER);
    // The four refused calls above must have left the text of the last successful copy.
    EXPECT_EQ(std::u16string(Destination.Data()), u"Console");
    EXPECT_TRUE(Destination.GuardsIntact());

    CHAR16 Overlapping[16] = u"0123456789";
    // The destination starts one character into the source.
    EXPECT_EQ(StrCpyS(Overlapping + 1, 15, Overlapping), RETURN_ACCESS_DENIED);
}

TEST(StringConversion, AsciiToUnicodeAndBack)
{
    GuardedBuffer<CHAR16> Wide(100);
    GuardedBuffer<CHAR8> Narrow(100);

    // The size counts characters of the destination, not bytes, so both directions pass 100.
    EXPECT_EQ(AsciiStrToUnicodeStrS("TAVRO IP:  . . . .", Wide.Data(), 100), RETURN_SUCCESS);
    EXPECT_EQ(std::u16string(Wide.Data()), u"TAVRO IP:  . . . .");
    EXPECT_EQ(UnicodeStrToAsciiStrS(Wide.Data(), Narrow.Data(), 100), RETURN_SUCCESS);
    EXPECT_STREQ(Narrow.Data(), "TAVRO IP:  . . . .");

    // The whole source must fit with its terminator.
    EXPECT_EQ(AsciiStrToUnicodeStrS(Repeat('z', 100).c_str(), Wide.Data(), 100), RETURN_BUFFER_TOO_SMALL);
    // 99 characters and the terminator use the 100 places exactly. Unlike the copies with a
    // Length, these calls have no way to shorten the source.
    EXPECT_EQ(AsciiStrToUnicodeStrS(Repeat('z', 99).c_str(), Wide.Data(), 100), RETURN_SUCCESS);
    EXPECT_EQ(StrLen(Wide.Data()), 99u);
    EXPECT_EQ(UnicodeStrToAsciiStrS(u"abc", Narrow.Data(), 3), RETURN_BUFFER_TOO_SMALL);
    EXPECT_EQ(AsciiStrToUnicodeStrS("abc", Wide.Data(), 0), RETURN_INVALID_PARAMETER);
    EXPECT_EQ(AsciiStrToUnicodeStrS(nullptr, Wide.Data(), 4), RETURN_INVALID_PARAMETER);
    EXPECT_EQ(UnicodeStrToAsciiStrS(u"abc", nullptr, 4), RETURN_INVALID_PARAMETER);
    EXPECT_EQ(UnicodeStrToAsciiStrS(u"abc", Narrow.Data(), ASCII_RSIZE_MAX + 1), RETURN_INVALID_PARAMETER);
    EXPECT_TRUE(Wide.GuardsIntact());
    EXPECT_TRUE(Narrow.GuardsIntact());

    // A conversion in place overlaps.
    CHAR8 Shared[32] = "abc";
    // 32 bytes are 16 wide characters, so the size is right and the overlap alone causes the
    // refusal.
    EXPECT_EQ(AsciiStrToUnicodeStrS(Shared, reinterpret_cast<CHAR16*>(Shared), 16), RETURN_ACCESS_DENIED);
    EXPECT_STREQ(Shared, "abc");
}

// A byte above 0x7F widens to the code point of its value, as SetSerialLine widens it and
// as EDK2 does: CHAR8 is signed here, and the conversion made 0xE9 U+FFE9 (found by the
// SplashProtocol fuzz target: a notice line's "caf\xE9" reached the terminal as garbage).
TEST(StringConversion, BytesAboveSevenBitsWidenToTheirOwnValue)
{
    GuardedBuffer<CHAR16> Wide(8);
    GuardedBuffer<CHAR8> Narrow(8);

    // Covers a byte inside the upper half and both of its ends, 0x80 and 0xFF.
    EXPECT_EQ(AsciiStrToUnicodeStrS("caf\xE9\x80\xFF", Wide.Data(), 8), RETURN_SUCCESS);
    EXPECT_EQ(std::u16string(Wide.Data()), u"caf\u00E9\u0080\u00FF");
    // The way back gives the same bytes, so values up to 0xFF survive the round trip.
    EXPECT_EQ(UnicodeStrToAsciiStrS(Wide.Data(), Narrow.Data(), 8), RETURN_SUCCESS);
    EXPECT_STREQ(Narrow.Data(), "caf\xE9\x80\xFF");
    EXPECT_TRUE(Wide.GuardsIntact());
    EXPECT_TRUE(Narrow.GuardsIntact());
}

TEST(StringMeasure, LengthsAndSizes)
{
    EXPECT_EQ(AsciiStrLen(""), 0u);
    EXPECT_EQ(AsciiStrLen("Loading"), 7u);
    EXPECT_EQ(AsciiStrSize(""), 1u);
    EXPECT_EQ(AsciiStrSize("Loading"), 8u);
    EXPECT_EQ(StrLen(u"\r\n"), 2u);
    // Sizes are in bytes and include the terminator: one wide character is 2 bytes, and "\r\n"
    // gives (2 + 1) * 2 = 6.
    EXPECT_EQ(StrSize(u""), 2u);
    EXPECT_EQ(StrSize(u"\r\n"), 6u);
    // Bounded lengths never look past MaxSize.
    const CHAR8 Unterminated[4] = { 'a', 'b', 'c', 'd' };
    // When no terminator is found the limit itself is returned, and index 4 must not be read.
    EXPECT_EQ(AsciiStrnLenS(Unterminated, 4), 4u);
    EXPECT_EQ(AsciiStrnLenS(Unterminated, 2), 2u);
    EXPECT_EQ(AsciiStrnLenS("ab", 10), 2u);
    // A null string counts as empty here.
    EXPECT_EQ(AsciiStrnLenS(nullptr, 10), 0u);
    EXPECT_EQ(AsciiStrnLenS("ab", 0), 0u);
    EXPECT_EQ(StrnLenS(u"abc", 2), 2u);
}

TEST(StringCompare, CmpAndnCmp)
{
    EXPECT_EQ(AsciiStrCmp("abc", "abc"), 0);
    // Just the sign of the result is tested; its size is not part of the rule.
    EXPECT_LT(AsciiStrCmp("abc", "abd"), 0);
    EXPECT_GT(AsciiStrCmp("abcd", "abc"), 0);
    EXPECT_EQ(AsciiStrnCmp("abcX", "abcY", 3), 0);
    EXPECT_LT(AsciiStrnCmp("abcX", "abcY", 4), 0);
    // Comparing zero characters finds no difference, whatever the texts are.
    EXPECT_EQ(AsciiStrnCmp("abc", "xyz", 0), 0);
    EXPECT_GT(AsciiStrnCmp("ab", "a", 5), 0);
    // The comparison has to stop at the common terminator, although the limit of 5 would allow
    // reading on.
    EXPECT_EQ(AsciiStrnCmp("a", "a", 5), 0);
    EXPECT_EQ(StrCmp(u"abc", u"abc"), 0);
    EXPECT_LT(StrCmp(u"ab", u"abc"), 0);
}

TEST(StringSearch, AsciiStrStr)
{
    const CHAR8* Text = "BIOS update in progress. BIOS";

    EXPECT_EQ(AsciiStrStr(Text, "BIOS"), Text);
    EXPECT_EQ(AsciiStrStr(Text, "update"), Text + 5);
    // Starting one character later skips the match at 0, so the search finds the second BIOS at
    // index 25.
    EXPECT_EQ(AsciiStrStr(Text + 1, "BIOS"), Text + 25);
    // An empty search text matches at the start.
    EXPECT_EQ(AsciiStrStr(Text, ""), Text);
    // The second BIOS ends at the terminator, so the comparison must stop there instead of reading
    // on for the X.
    EXPECT_EQ(AsciiStrStr(Text, "BIOSX"), nullptr);
    EXPECT_EQ(AsciiStrStr("", "a"), nullptr);
    const CHAR8* Partial = "aaab";
    // At index 0 the match fails on the third character. The search must resume at index 1, not
    // behind the characters already compared, or it would miss the match.
    EXPECT_EQ(AsciiStrStr(Partial, "aab"), Partial + 1);
}

}   // namespace
