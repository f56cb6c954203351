// PrintLib: every conversion, flag and width form the debug output uses, as a table,
// and the buffer rules (always terminated, cut off, count without the terminator).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include <Uefi.h>
#include <Library/PrintLib.h>

namespace {

// Checks AsciiSPrint against a table in which a row pairs the expected text with a callable that
// formats it into a given buffer. One loop runs the table with ample room. The other tests call
// AsciiSPrint directly and look at the edges: small sizes, huge widths, fields without a
// terminator and no buffer at all. Buffers are mostly filled with '#' first, so that a write past
// the given size shows.
struct PRINT_CASE {
    const char* Expected;
    const char* Format;
    // Hides the differing argument lists of the rows behind one signature, so they can share an
    // array.
    std::function<UINTN(CHAR8*, UINTN)> Print;
};

// Shares its name with the struct. A function-like macro expands only before a parenthesis and not
// again inside its own expansion, so the inner PRINT_CASE is the type. The lambda captures
// nothing, so row arguments must be constants or objects with static lifetime. The ## drops the
// comma when a row has no arguments, as in PRINT_CASE("", "").
#define PRINT_CASE(Expected, Format, ...) \
    PRINT_CASE \
    { \
        Expected, Format, [](CHAR8* Buffer, UINTN Size) { return AsciiSPrint(Buffer, Size, Format, ##__VA_ARGS__); } \
    }

// The first three fields print as numbers and the last eight bytes in array order, so 0x9A, 0x3A
// become the fourth group.
const EFI_GUID kHobListGuid = { 0x7739F24C, 0x93D7, 0x11D4, { 0x9A, 0x3A, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D } };

// Some rows pin down rules that differ from C's printf. %8X pads with zeros but %8x with spaces. A
// comma turns zero padding off: 1000 with %07,d is five characters after two spaces. Without l
// only the low 32 bits count, so 0x100000005 prints as 5. A \n, \r\n or \n\r comes out as one
// \r\n, while a lone \r stays. A width does not cut: Not Found keeps its nine characters under
// %-5r. An unknown conversion prints its own letter.
const PRINT_CASE kCases[] = {
    // Strings and characters.
    PRINT_CASE("Loading BIOS Drivers.", "%a", "Loading BIOS Drivers."),
    PRINT_CASE("wide text", "%s", u"wide text"),
    PRINT_CASE("[VornGetFrameBufferMmioBaseAndBus] CpuIndex = 0\r\n", "[%a] CpuIndex = %d\n",
        "VornGetFrameBufferMmioBaseAndBus", 0),
    PRINT_CASE("Z", "%c", 'Z'),
    PRINT_CASE("  x|", "%3c|", 'x'),
    PRINT_CASE("    ab|", "%6a|", "ab"),
    PRINT_CASE("ab    |", "%-6a|", "ab"),
    PRINT_CASE("abc", "%.3a", "abcdef"),
    PRINT_CASE("   he", "%5.2a", "hello"),
    PRINT_CASE("abc", "%.*a", 3, "abcdef"),
    PRINT_CASE("    ab", "%*a", 6, "ab"),
    PRINT_CASE("<null string>", "%a", static_cast<const char*>(nullptr)),
    PRINT_CASE("<null string>", "%s", static_cast<const char16_t*>(nullptr)),
    // Decimal.
    PRINT_CASE("42", "%d", 42),
    PRINT_CASE("-42", "%d", -42),
    PRINT_CASE("0", "%d", 0),
    PRINT_CASE("", "%.0d", 0),
    PRINT_CASE("00042", "%.5d", 42),
    PRINT_CASE("  -42", "%5d", -42),
    PRINT_CASE("-0042", "%05d", -42),
    PRINT_CASE("-42  |", "%-5d|", -42),
    PRINT_CASE("00042", "%05d", 42),
    PRINT_CASE("    42", "%*d", 6, 42),
    PRINT_CASE("+7", "%+d", 7),
    PRINT_CASE("1,234,567", "%,d", 1234567),
    PRINT_CASE("-1,234", "%,d", -1234),
    PRINT_CASE("123", "%,d", 123),
    PRINT_CASE("  1,000", "%07,d", 1000),
    PRINT_CASE("4294967295", "%u", 4294967295u),
    PRINT_CASE("-2147483648", "%d", INT32(-2147483647 - 1)),
    // Hex: upper case, 32 bits unless 'l'.
    PRINT_CASE("1F", "%x", 0x1F),
    PRINT_CASE("ABCDEF", "%X", 0xABCDEF),
    PRINT_CASE("0000001F", "%08x", 0x1F),
    PRINT_CASE("0000001F", "%08X", 0x1F),
    PRINT_CASE("0000001F", "%8X", 0x1F),
    PRINT_CASE("      1F", "%8x", 0x1F),
    PRINT_CASE("1F      |", "%-8x|", 0x1F),
    PRINT_CASE("0xC9F0C900", "0x%x", 0xC9F0C900u),
    PRINT_CASE("FFFFFFFF", "%x", -1),
    PRINT_CASE("5", "%x", 0x100000005ULL),
    PRINT_CASE("5", "%d", 0x100000005ULL),
    // 64-bit.
    PRINT_CASE("123456789ABCDEF", "%lx", 0x123456789ABCDEFULL),
    PRINT_CASE("100000005", "%LX", 0x100000005ULL),
    PRINT_CASE("-5000000000", "%ld", -5000000000LL),
    PRINT_CASE("18446744073709551615", "%lu", 18446744073709551615ULL),
    PRINT_CASE("-9223372036854775808", "%ld", INT64(-9223372036854775807LL - 1)),
    PRINT_CASE("0000000100000000", "%016lx", 0x100000000ULL),
    // Pointers: 64 bits, zeros only with a width.
    PRINT_CASE("C9000000", "%p", reinterpret_cast<void*>(0xC9000000ULL)),
    PRINT_CASE("00000000C9000000", "%16p", reinterpret_cast<void*>(0xC9000000ULL)),
    PRINT_CASE("FFFFFFFF00000000", "%p", reinterpret_cast<void*>(0xFFFFFFFF00000000ULL)),
    // Status names, and the value of one without a name.
    PRINT_CASE("Success", "%r", EFI_SUCCESS),
    PRINT_CASE("Load Error", "%r", EFI_LOAD_ERROR),
    PRINT_CASE("Invalid Parameter", "%r", EFI_INVALID_PARAMETER),
    PRINT_CASE("Unsupported", "%r", EFI_UNSUPPORTED),
    PRINT_CASE("Bad Buffer Size", "%r", EFI_BAD_BUFFER_SIZE),
    PRINT_CASE("Buffer Too Small", "%r", EFI_BUFFER_TOO_SMALL),
    PRINT_CASE("Not Ready", "%r", EFI_NOT_READY),
    PRINT_CASE("Device Error", "%r", EFI_DEVICE_ERROR),
    PRINT_CASE("Write Protected", "%r", EFI_WRITE_PROTECTED),
    PRINT_CASE("Out of Resources", "%r", EFI_OUT_OF_RESOURCES),
    PRINT_CASE("Not Found", "%r", EFI_NOT_FOUND),
    PRINT_CASE("Access Denied", "%r", EFI_ACCESS_DENIED),
    PRINT_CASE("Time out", "%r", EFI_TIMEOUT),
    PRINT_CASE("Already started", "%r", EFI_ALREADY_STARTED),
    PRINT_CASE("Aborted", "%r", EFI_ABORTED),
    PRINT_CASE("Compromised Data", "%r", EFI_COMPROMISED_DATA),
    PRINT_CASE("Warning Unknown Glyph", "%r", EFI_WARN_UNKNOWN_GLYPH),
    PRINT_CASE("8000000000000064", "%r", ENCODE_ERROR(100)),
    PRINT_CASE("00000020", "%r", ENCODE_WARNING(0x20)),
    PRINT_CASE("Status = Not Found|", "Status = %-5r|", EFI_NOT_FOUND),
    // GUIDs.
    PRINT_CASE("7739F24C-93D7-11D4-9A3A-0090273FC14D", "%g", &kHobListGuid),
    PRINT_CASE("<null guid>", "%g", static_cast<const EFI_GUID*>(nullptr)),
    // Literal characters and line ends.
    PRINT_CASE("100%", "%d%%", 100),
    PRINT_CASE("q", "%q"),
    PRINT_CASE("a\r\nb", "a\nb"),
    PRINT_CASE("a\r\nb", "a\r\nb"),
    PRINT_CASE("a\r\nb", "a\n\rb"),
    PRINT_CASE("a\rb", "a\rb"),
    PRINT_CASE("end", "end%"),
    PRINT_CASE("", ""),
};

TEST(PrintLib, EveryConversionOfTheTable)
{
    for (const auto& Case : kCases) {
        // Has to be longer than the longest expected text, or the row would be cut off.
        CHAR8 Buffer[128];

        // Without the fill, a zero left on the stack could pass for the terminator.
        std::memset(Buffer, '#', sizeof(Buffer));
        UINTN Count = Case.Print(Buffer, sizeof(Buffer));
        // Rows have no name, so the format identifies the one that failed.
        EXPECT_STREQ(Buffer, Case.Expected) << "format \"" << Case.Format << "\"";
        EXPECT_EQ(Count, std::strlen(Case.Expected)) << "format \"" << Case.Format << "\"";
    }
}

TEST(PrintLib, OutputIsCutOffAndAlwaysTerminated)
{
    CHAR8 Buffer[16];

    // The full text has 15 characters, so these sizes cut it inside the string, at the dash and
    // inside the zero padding. Size 1 leaves just the terminator; size 12 leaves 012345-0000.
    for (UINTN Size = 1; Size <= 12; Size++) {
        std::memset(Buffer, '#', sizeof(Buffer));
        UINTN Count = AsciiSPrint(Buffer, Size, "%a-%08X", "012345", 0xBEEF);
        EXPECT_EQ(Count, std::min<UINTN>(Size - 1, 15));
        EXPECT_EQ(std::string(Buffer), std::string("012345-0000BEEF").substr(0, Size - 1));
        // Nothing past the given size is touched.
        for (UINTN Index = Size; Index < sizeof(Buffer); Index++) {
            EXPECT_EQ(Buffer[Index], '#') << "size " << Size;
        }
    }
}

// Plain text and string arguments go out as runs: a run is cut at the buffer's end too.
TEST(PrintLib, RunsOfTextAreCutOffLikeSingleCharacters)
{
    // The expected text has \r\n where the format has \n, 27 characters in total. Size 24
    // therefore keeps 23 characters and cuts between the \r and the \n.
    std::string const Whole = "plain text 012345 more\r\nend";
    CHAR8 Buffer[40];

    // The last two sizes, 28 and 29, hold the whole text, so the step from cut to complete is
    // covered as well.
    for (UINTN Size = 1; Size <= Whole.size() + 2; Size++) {
        std::memset(Buffer, '#', sizeof(Buffer));
        UINTN Count = AsciiSPrint(Buffer, Size, "plain text %a more\nend", "012345");
        EXPECT_EQ(Count, std::min<UINTN>(Size - 1, Whole.size()));
        EXPECT_EQ(std::string(Buffer), Whole.substr(0, Size - 1));
        for (UINTN Index = Size; Index < sizeof(Buffer); Index++) {
            EXPECT_EQ(Buffer[Index], '#') << "size " << Size;
        }
    }
}

TEST(PrintLib, HugeWidthStaysInsideTheBuffer)
{
    CHAR8 Buffer[16];

    std::memset(Buffer, '#', sizeof(Buffer));
    // The result is the number of characters stored, 7, and not the million the width asks for.
    // The padding comes first and uses up the room, so the digit 5 does not appear.
    EXPECT_EQ(AsciiSPrint(Buffer, 8, "%*d", 1000000, 5), 7u);
    EXPECT_STREQ(Buffer, "       ");
    // Index 8 is the first character past the given size.
    EXPECT_EQ(Buffer[8], '#');
}

// A precision prints a field that has no terminator: nothing past the field is read. The
// fields sit at the very end of their allocations, so the sanitizer build catches a read
// of even one character more.
TEST(PrintLib, APrecisionReadsNoFurtherThanTheField)
{
    CHAR8 Buffer[16];
    // Exactly three characters, with no room for a terminator.
    auto Narrow = std::make_unique<CHAR8[]>(3);
    auto Wide = std::make_unique<CHAR16[]>(3);

    std::memcpy(Narrow.get(), "abc", 3);
    // memcpy counts bytes, so the three wide characters need the factor.
    std::memcpy(Wide.get(), u"xyz", 3 * sizeof(CHAR16));
    EXPECT_EQ(AsciiSPrint(Buffer, sizeof(Buffer), "[%.3a]", Narrow.get()), 5u);
    EXPECT_STREQ(Buffer, "[abc]");
    // The pointer is one past the end of the array, which may be formed but not read. Precision 0
    // must therefore be checked before the first character is fetched.
    EXPECT_EQ(AsciiSPrint(Buffer, sizeof(Buffer), "[%.*a]", 0, Narrow.get() + 3), 2u);
    EXPECT_STREQ(Buffer, "[]");
    EXPECT_EQ(AsciiSPrint(Buffer, sizeof(Buffer), "[%.3s]", Wide.get()), 5u);
    EXPECT_STREQ(Buffer, "[xyz]");
}

TEST(PrintLib, NoBufferWritesNothing)
{
    CHAR8 Buffer[4] = { '#', '#', '#', '#' };

    // With size 0 there is no room even for the terminator, so the buffer stays as it was.
    EXPECT_EQ(AsciiSPrint(Buffer, 0, "abc"), 0u);
    EXPECT_EQ(Buffer[0], '#');
    EXPECT_EQ(AsciiSPrint(nullptr, 10, "abc"), 0u);
    // Size 1 has room for the terminator alone; the count is 0 again, but this time the buffer
    // changes.
    EXPECT_EQ(AsciiSPrint(Buffer, 1, "abc"), 0u);
    EXPECT_EQ(Buffer[0], '\0');
}

}   // namespace
