// Checks the headers of the linked firmware image: what a UEFI image loader and the
// firmware's memory protection rely on before the first instruction of the driver runs.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

namespace {

// Loads the linked image once for the whole suite, parses it into a shared `PeImage`, and lets
// each test compare the parsed fields with fixed values, with each other or with the linker map.
// `SetUpTestSuite` fills `Image` and `ParseError`, and `SetUp` stops a test before its body when
// that error is not empty, so the bodies use the fields without asking whether parsing worked.
// `Parse` takes its values through the bounds-checked `Read`, and the lookups by address, name and
// index work on the lists it leaves behind. The tests don't change the image, so their order
// doesn't matter.
constexpr std::uint16_t kDosMagic = 0x5A4D;          // "MZ"
constexpr std::uint32_t kPeSignature = 0x00004550;   // "PE\0\0"
constexpr std::uint16_t kMachineAmd64 = 0x8664;
constexpr std::uint16_t kOptionalMagicPe32Plus = 0x20B;
constexpr std::uint16_t kSubsystemEfiBootServiceDriver = 11;
constexpr std::uint16_t kFileRelocsStripped = 0x0001;

// Positions in the optional header's directory array, used as indexes for `PeImage::Directory`.
constexpr std::size_t kImportDirectory = 1;
constexpr std::size_t kBaseRelocationDirectory = 5;

constexpr std::uint32_t kSectionDiscardable = 0x02000000;
constexpr std::uint32_t kSectionExecute = 0x20000000;
constexpr std::uint32_t kSectionWrite = 0x80000000;

constexpr std::uint16_t kRelocationPad = 0;      // IMAGE_REL_BASED_ABSOLUTE
constexpr std::uint16_t kRelocationDir64 = 10;   // IMAGE_REL_BASED_DIR64

struct DataDirectory {
    std::uint32_t Rva = 0;
    std::uint32_t Size = 0;
};

// `VirtualAddress` and `VirtualSize` describe the loaded image, `RawOffset` and `RawSize` the
// file. To turn an RVA into a file offset, subtract `VirtualAddress` and add `RawOffset`, as the
// relocation test does.
struct Section {
    std::string Name;
    std::uint32_t VirtualSize = 0;
    std::uint32_t VirtualAddress = 0;
    std::uint32_t RawSize = 0;
    std::uint32_t RawOffset = 0;
    std::uint32_t Characteristics = 0;

    // The range is half open and measured by `VirtualSize`, not `RawSize`. With a section at
    // 0x1000 of size 0x200, eight bytes at 0x11F8 end at 0x1200 and fit, while eight at 0x11F9
    // don't. The section's end is added in 64 bits, so it can't wrap at 4 GiB.
    bool Contains(std::uint64_t Rva, std::uint64_t Length) const
    {
        return Rva >= VirtualAddress && Rva + Length <= std::uint64_t { VirtualAddress } + VirtualSize;
    }
};

// The fields of a PE32+ image this suite looks at, read with bounds checks so a
// truncated or foreign file fails with a message instead of reading past its end.
struct PeImage {
    std::vector<std::uint8_t> Bytes;
    // File offset of the PE signature; the offsets of the headers behind it are derived from it.
    std::uint32_t NtOffset = 0;
    std::uint32_t Signature = 0;
    std::uint16_t Machine = 0;
    std::uint16_t FileCharacteristics = 0;
    std::uint16_t OptionalMagic = 0;
    std::uint32_t EntryPoint = 0;
    std::uint64_t ImageBase = 0;
    std::uint32_t SectionAlignment = 0;
    std::uint32_t FileAlignment = 0;
    std::uint32_t SizeOfImage = 0;
    std::uint32_t SizeOfHeaders = 0;
    std::uint16_t Subsystem = 0;
    // Holds as many entries as the image declares, which may be fewer than 16, so look them up
    // through `Directory` rather than by a direct index.
    std::vector<DataDirectory> Directories;
    std::vector<Section> Sections;

    std::optional<std::uint64_t> Read(std::size_t Offset, std::size_t Width) const
    {
        // Subtracting instead of adding keeps a huge offset from wrapping past the check, and the
        // first test keeps the subtraction from going below zero. In a 100-byte file, four bytes
        // at offset 98 are refused because just two remain.
        if (Offset > Bytes.size() || Width > Bytes.size() - Offset) {
            return std::nullopt;
        }
        std::uint64_t Value = 0;
        for (std::size_t Index = 0; Index < Width; ++Index) {
            // PE fields are little-endian: the bytes 0x64, 0x86 give 0x64 | 0x86 << 8 = 0x8664,
            // whatever the host's byte order.
            Value |= std::uint64_t { Bytes[Offset + Index] } << (8 * Index);
        }
        return Value;
    }

    // Null also when the range starts in a section but runs past its end. The pointer refers into
    // `Sections` and is valid as long as that vector isn't changed.
    const Section* SectionAt(std::uint64_t Rva, std::uint64_t Length) const
    {
        for (const Section& Candidate : Sections) {
            if (Candidate.Contains(Rva, Length)) {
                return &Candidate;
            }
        }
        return nullptr;
    }

    const Section* SectionNamed(const std::string& Name) const
    {
        for (const Section& Candidate : Sections) {
            if (Candidate.Name == Name) {
                return &Candidate;
            }
        }
        return nullptr;
    }

    // An index beyond the declared directories yields a zero entry, so callers can treat an
    // undeclared directory and an empty one alike by testing `Size`.
    DataDirectory Directory(std::size_t Index) const
    {
        return Index < Directories.size() ? Directories[Index] : DataDirectory {};
    }

    // Empty on success, else what is wrong with the file.
    std::string Parse()
    {
        // Copies one field into a variable of any integer type. On a failed read the variable
        // keeps its old value, so the `||` chains below stop at the first field that lies outside
        // the file.
        auto Field = [this](std::size_t Offset, std::size_t Width, auto& Out) {
            const std::optional<std::uint64_t> Value = Read(Offset, Width);
            if (!Value) {
                return false;
            }
            Out = static_cast<std::remove_reference_t<decltype(Out)>>(*Value);
            return true;
        };

        std::uint16_t DosMagic = 0;
        if (!Field(0, 2, DosMagic) || DosMagic != kDosMagic) {
            return "no 'MZ' DOS header";
        }
        // The DOS header is 0x40 bytes long and keeps the offset of the PE headers at 0x3C. If
        // that read fails, `NtOffset` is still 0 and the message shows 0.
        if (!Field(0x3C, 4, NtOffset) || NtOffset < 0x40 || NtOffset % 8 != 0) {
            return "e_lfanew missing, inside the DOS header or misaligned: " + std::to_string(NtOffset);
        }
        std::uint16_t SectionCount = 0;
        std::uint16_t OptionalSize = 0;
        const std::size_t FileHeader = std::size_t { NtOffset } + 4;
        // The signature is stored but not compared here; the first test does that. A wrong value
        // therefore shows up as a failed expectation, not as a parse error, provided the remaining
        // fields can be read.
        if (!Field(NtOffset, 4, Signature) || !Field(FileHeader, 2, Machine) || !Field(FileHeader + 2, 2, SectionCount)
            || !Field(FileHeader + 16, 2, OptionalSize) || !Field(FileHeader + 18, 2, FileCharacteristics)) {
            return "file header truncated";
        }
        const std::size_t Optional = FileHeader + 20;
        std::uint32_t DirectoryCount = 0;
        // These offsets follow the PE32+ layout, with an eight-byte `ImageBase` at 24. The magic
        // that confirms this layout is checked by the first test, not here.
        if (!Field(Optional, 2, OptionalMagic) || !Field(Optional + 16, 4, EntryPoint)
            || !Field(Optional + 24, 8, ImageBase) || !Field(Optional + 32, 4, SectionAlignment)
            || !Field(Optional + 36, 4, FileAlignment) || !Field(Optional + 56, 4, SizeOfImage)
            || !Field(Optional + 60, 4, SizeOfHeaders) || !Field(Optional + 68, 2, Subsystem)
            || !Field(Optional + 108, 4, DirectoryCount)) {
            return "optional header truncated";
        }
        // The directories start 112 bytes into the optional header and take 8 bytes each, so 16 of
        // them need 112 + 128 = 240 bytes. A header that declares 16 but is 232 bytes long is
        // refused, as its last entry would overlap the section table.
        if (DirectoryCount > 16 || 112 + std::size_t { DirectoryCount } * 8 > OptionalSize) {
            return "data directories do not fit the optional header: " + std::to_string(DirectoryCount);
        }
        for (std::uint32_t Index = 0; Index < DirectoryCount; ++Index) {
            DataDirectory Entry;
            if (!Field(Optional + 112 + Index * 8, 4, Entry.Rva) || !Field(Optional + 116 + Index * 8, 4, Entry.Size)) {
                return "data directory truncated";
            }
            Directories.push_back(Entry);
        }
        // The table starts where the declared optional header size ends, not behind the last
        // directory, so spare bytes between the two do no harm.
        const std::size_t Table = Optional + OptionalSize;
        for (std::uint16_t Index = 0; Index < SectionCount; ++Index) {
            const std::size_t Header = Table + std::size_t { Index } * 40;
            if (!Read(Header, 40)) {
                return "section table truncated";
            }
            Section Entry;
            // Names are zero-padded to eight bytes, and one that uses all eight has no terminator,
            // hence both stop conditions.
            for (std::size_t Char = 0; Char < 8 && Bytes[Header + Char] != 0; ++Char) {
                Entry.Name.push_back(static_cast<char>(Bytes[Header + Char]));
            }
            Field(Header + 8, 4, Entry.VirtualSize);
            Field(Header + 12, 4, Entry.VirtualAddress);
            Field(Header + 16, 4, Entry.RawSize);
            Field(Header + 20, 4, Entry.RawOffset);
            Field(Header + 36, 4, Entry.Characteristics);
            Sections.push_back(Entry);
        }
        return {};
    }
};

// The RVA the linker map gives a public symbol: its "Rva+Base" column minus the map's
// preferred load address.
struct MapSymbol {
    std::optional<std::uint64_t> LoadAddress;
    // One entry per matching map line; stays empty if the map names no load address.
    std::vector<std::uint64_t> Rvas;
};

// Addresses are collected first and made relative after the last line, so the load address may
// stand anywhere in the map. A file that can't be opened yields no lines and thus an empty result.
MapSymbol FindInMap(const std::string& Path, const std::string& Symbol)
{
    MapSymbol Result;
    std::ifstream Map(Path);
    std::string Line;
    std::vector<std::uint64_t> Addresses;
    while (std::getline(Map, Line)) {
        const std::string LoadPrefix = "Preferred load address is ";
        if (const std::size_t At = Line.find(LoadPrefix); At != std::string::npos) {
            Result.LoadAddress = std::stoull(Line.substr(At + LoadPrefix.size()), nullptr, 16);
            continue;
        }
        std::istringstream Fields(Line);
        std::string SectionOffset, Name, Address;
        // A symbol line reads like "0001:00000260 _ModuleEntryPoint 0000000180001260"; with a load
        // address of 0x180000000 its RVA is 0x1260. The name is compared before the third column
        // is converted, because on other lines that column need not be a number and `std::stoull`
        // would throw.
        if (Fields >> SectionOffset >> Name >> Address && Name == Symbol
            && SectionOffset.find(':') != std::string::npos) {
            Addresses.push_back(std::stoull(Address, nullptr, 16));
        }
    }
    if (Result.LoadAddress) {
        for (const std::uint64_t Address : Addresses) {
            Result.Rvas.push_back(Address - *Result.LoadAddress);
        }
    }
    return Result;
}

bool IsPowerOfTwo(std::uint32_t Value)
{
    // Clearing the lowest set bit leaves zero just for a single-bit value: 0x1000 & 0x0FFF is 0,
    // but 0x1200 & 0x11FF is 0x1000. Zero would pass that test too, so it is excluded first.
    return Value != 0 && (Value & (Value - 1)) == 0;
}

class PeImageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        Image = new PeImage;
        std::ifstream File(SPLASH_FIRMWARE_IMAGE_PATH, std::ios::binary);
        // Binary mode and stream buffer iterators keep the bytes as they are, without newline
        // translation or skipped whitespace. A file that can't be opened leaves `Bytes` empty,
        // which the next check reports.
        Image->Bytes.assign(std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>());
        if (Image->Bytes.empty()) {
            ParseError = "cannot read " SPLASH_FIRMWARE_IMAGE_PATH;
        } else {
            ParseError = Image->Parse();
        }
        std::printf("Firmware image %s: %zu bytes\n", SPLASH_FIRMWARE_IMAGE_PATH, Image->Bytes.size());
    }

    static void TearDownTestSuite()
    {
        delete Image;
        Image = nullptr;
    }

    void SetUp() override
    {
        // A fatal failure in `SetUp` makes GoogleTest skip the test body, which keeps the tests
        // away from a half-filled `Image`.
        ASSERT_EQ(ParseError, "") << SPLASH_FIRMWARE_IMAGE_PATH;
        RecordProperty("ImageBytes", static_cast<int>(Image->Bytes.size()));
    }

    static PeImage* Image;
    static std::string ParseError;
};

PeImage* PeImageTest::Image = nullptr;
std::string PeImageTest::ParseError;

TEST_F(PeImageTest, IsAPe32PlusEfiBootServiceDriverForX64)
{
    EXPECT_EQ(Image->Signature, kPeSignature);
    EXPECT_EQ(Image->Machine, kMachineAmd64);
    EXPECT_EQ(Image->OptionalMagic, kOptionalMagicPe32Plus);
    EXPECT_EQ(Image->Subsystem, kSubsystemEfiBootServiceDriver);
    EXPECT_LT(std::size_t { Image->NtOffset }, Image->Bytes.size());
}

// The loader places the image wherever the pool gives it room, so the image must
// carry its base relocations, as 64-bit fix-ups on addresses inside the image.
TEST_F(PeImageTest, CarriesBaseRelocationsForAnyLoadAddress)
{
    EXPECT_EQ(Image->FileCharacteristics & kFileRelocsStripped, 0) << "linked as a fixed-address image";

    const DataDirectory Relocations = Image->Directory(kBaseRelocationDirectory);
    const Section* RelocSection = Image->SectionNamed(".reloc");
    ASSERT_TRUE(Relocations.Size != 0 && RelocSection != nullptr)
        << "the image has no base relocations (directory size " << Relocations.Size << ", "
        << (RelocSection ? "a" : "no") << " .reloc section). The driver's tables of function "
        << "pointers must produce them; an image without any absolute pointer in its data, "
        << "such as a driver that is still a stub, has none. Re-run once the driver is complete.";
    // Must come before the cursor is computed: it guarantees that the directory's RVA is not below
    // the section's, so the unsigned subtraction there can't wrap.
    ASSERT_TRUE(RelocSection->Contains(Relocations.Rva, Relocations.Size))
        << "relocation directory lies outside .reloc";
    ASSERT_LE(std::uint64_t { RelocSection->RawOffset } + Relocations.Size, Image->Bytes.size());

    // With `RawOffset` 0x5400, `VirtualAddress` 0x7000 and a directory at 0x7010, the walk starts
    // at file offset 0x5410.
    std::size_t Cursor = RelocSection->RawOffset + (Relocations.Rva - RelocSection->VirtualAddress);
    const std::size_t End = Cursor + Relocations.Size;
    std::size_t Fixups = 0;
    while (Cursor < End) {
        const std::uint64_t PageRva = Image->Read(Cursor, 4).value_or(0);
        const std::uint64_t BlockSize = Image->Read(Cursor + 4, 4).value_or(0);
        // The minimum of 8, the block header's size, also guarantees progress. A read outside the
        // file gives 0, which fails here instead of looping forever.
        ASSERT_TRUE(BlockSize >= 8 && BlockSize % 4 == 0 && Cursor + BlockSize <= End)
            << "malformed relocation block at file offset " << Cursor << ", size " << BlockSize;
        for (std::size_t Entry = Cursor + 8; Entry < Cursor + BlockSize; Entry += 2) {
            const std::uint16_t Value = static_cast<std::uint16_t>(Image->Read(Entry, 2).value_or(0));
            // The top four bits are the type and the low twelve the offset in the page: 0xA128 in
            // the block for page 0x3000 is type 10 at RVA 0x3128.
            const std::uint16_t Type = Value >> 12;
            const std::uint64_t Target = PageRva + (Value & 0xFFF);
            // Padding fills a block up to a multiple of four bytes and patches nothing. It isn't
            // counted, so a table of padding alone still fails the final check.
            if (Type == kRelocationPad) {
                continue;
            }
            EXPECT_EQ(Type, kRelocationDir64) << "fix-up type at RVA 0x" << std::hex << Target;
            // A 64-bit fix-up patches eight bytes, so all eight must lie in one section.
            const Section* Owner = Image->SectionAt(Target, 8);
            ASSERT_NE(Owner, nullptr) << "fix-up outside every section at RVA 0x" << std::hex << Target;
            EXPECT_EQ(Owner->Characteristics & kSectionDiscardable, 0u)
                << "fix-up in discardable section " << Owner->Name;
            ++Fixups;
        }
        Cursor += BlockSize;
    }
    EXPECT_GT(Fixups, 0u) << "relocation blocks hold only padding";
    RecordProperty("Fixups", static_cast<int>(Fixups));
}

// A boot-service driver can call nothing but what the system table hands it.
TEST_F(PeImageTest, ImportsNothing)
{
    EXPECT_EQ(Image->Directory(kImportDirectory).Size, 0u);
    EXPECT_EQ(Image->SectionNamed(".idata"), nullptr);
}

TEST_F(PeImageTest, EntryPointIsModuleEntryPointOfTheMap)
{
    const MapSymbol Entry = FindInMap(SPLASH_FIRMWARE_MAP_PATH, "_ModuleEntryPoint");
    ASSERT_TRUE(Entry.LoadAddress.has_value()) << "no load address in " SPLASH_FIRMWARE_MAP_PATH;
    EXPECT_EQ(*Entry.LoadAddress, Image->ImageBase) << "the map does not belong to this image";
    // Asserted rather than expected, since `Rvas[0]` is read next. A second listing of the symbol
    // fails too, as it would leave open which address is meant.
    ASSERT_EQ(Entry.Rvas.size(), 1u) << "_ModuleEntryPoint in " SPLASH_FIRMWARE_MAP_PATH;
    EXPECT_EQ(Entry.Rvas[0], Image->EntryPoint);

    const Section* Code = Image->SectionAt(Image->EntryPoint, 1);
    ASSERT_NE(Code, nullptr) << "entry point outside every section";
    EXPECT_NE(Code->Characteristics & kSectionExecute, 0u) << "entry point in " << Code->Name;
}

// Page-aligned sections let the firmware map code read-only and data non-executable.
TEST_F(PeImageTest, SectionsAreAlignedAndInsideTheFile)
{
    EXPECT_TRUE(IsPowerOfTwo(Image->FileAlignment)) << Image->FileAlignment;
    EXPECT_GE(Image->FileAlignment, 512u);
    EXPECT_LE(Image->FileAlignment, 65536u);
    EXPECT_TRUE(IsPowerOfTwo(Image->SectionAlignment)) << Image->SectionAlignment;
    EXPECT_GE(Image->SectionAlignment, 4096u);
    EXPECT_GE(Image->SectionAlignment, Image->FileAlignment);
    EXPECT_EQ(Image->SizeOfImage % Image->SectionAlignment, 0u);
    EXPECT_EQ(Image->SizeOfHeaders % Image->FileAlignment, 0u);
    ASSERT_FALSE(Image->Sections.empty());

    // Starting from the header size makes the first section begin behind the headers. After a
    // section at 0x1000 of size 0x1234 the end is 0x2234; with 0x1000 alignment the next can start
    // at 0x3000 at the earliest.
    std::uint64_t PreviousEnd = Image->SizeOfHeaders;
    for (const Section& Each : Image->Sections) {
        SCOPED_TRACE(Each.Name);
        EXPECT_EQ(Each.VirtualAddress % Image->SectionAlignment, 0u);
        EXPECT_GE(Each.VirtualAddress, PreviousEnd) << "sections overlap or are out of order";
        EXPECT_LE(std::uint64_t { Each.VirtualAddress } + Each.VirtualSize, Image->SizeOfImage);
        EXPECT_EQ(Each.RawOffset % Image->FileAlignment, 0u);
        EXPECT_EQ(Each.RawSize % Image->FileAlignment, 0u);
        EXPECT_LE(std::uint64_t { Each.RawOffset } + Each.RawSize, Image->Bytes.size());
        PreviousEnd = std::uint64_t { Each.VirtualAddress } + Each.VirtualSize;
    }
}

TEST_F(PeImageTest, NoSectionIsBothWritableAndExecutable)
{
    for (const Section& Each : Image->Sections) {
        // Comparing the masked value with both bits together fails just when both are set; a
        // section with one of them, or neither, passes.
        EXPECT_NE(Each.Characteristics & (kSectionWrite | kSectionExecute), kSectionWrite | kSectionExecute)
            << Each.Name << " is writable and executable";
    }
}

}   // namespace
