/*
 * Checks the emulated HII database protocol: adding, finding, listing, exporting and removing
 * package lists, and refusing damaged ones. SetUp installs the services and finds the protocol
 * through the boot services, so calls take a driver's route, while m_hii.Database() gives the
 * tests a direct view of what was stored. Lists are built as byte vectors and are mostly handed
 * over in a pool block that is freed at once, so later lookups depend on the database's own copy.
 * The malformed suite starts from one good list and applies a single kind of damage per case,
 * expecting the same refusal each time.
 */
#include "HiiTestSupport.h"

#include <Protocol/HiiDatabase.h>

#include <Emulator/Devices/HiiServices.h>
#include <Emulator/Uefi/KnownGuids.h>
#include <Emulator/Uefi/UefiEnvironment.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace HiiTest;

// 20 bytes: a 16-byte GUID and the 32-bit length of the whole list at offset 16, which the
// damaging cases rewrite.
constexpr size_t ListHeader = sizeof(EFI_HII_PACKAGE_LIST_HEADER);
constexpr size_t FontHeader = ListHeader;   // the font package follows the list header
constexpr size_t GlyphsStart = FontHeader + sizeof(EFI_HII_SIMPLE_FONT_PACKAGE_HDR);

class HiiDatabaseFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_hii.Install(m_uefi.Handles()).IsError());
        void* interface = nullptr;
        ASSERT_EQ(m_bootServices.LocateProtocol(
                      const_cast<EFI_GUID*>(&Emulator::KnownGuids::HiiDatabaseProtocol), nullptr, &interface),
            EFI_SUCCESS);
        m_database = static_cast<EFI_HII_DATABASE_PROTOCOL*>(interface);
    }

    // The list in a pool block of its own, as HiiAddPackages hands it over.
    EFI_STATUS AddThroughPool(std::vector<uint8_t> const& bytes, EFI_HII_HANDLE* handle, size_t blockSize = 0)
    {
        void* block = nullptr;
        // The checks here are EXPECT because googletest's ASSERT macros do not compile in a
        // function that returns a value.
        EXPECT_EQ(m_bootServices.AllocatePool(EfiBootServicesData, blockSize != 0 ? blockSize : bytes.size(), &block),
            EFI_SUCCESS);
        // Copies the smaller of the two sizes, so neither the vector nor the block is overrun when
        // blockSize differs from the list's length. A blockSize of zero means exactly the list's
        // length.
        std::memcpy(block, bytes.data(), std::min(bytes.size(), blockSize != 0 ? blockSize : bytes.size()));
        // The driver handle is null, so lists added this way share one owner and must differ in
        // GUID.
        auto const status
            = m_database->NewPackageList(m_database, static_cast<EFI_HII_PACKAGE_LIST_HEADER*>(block), nullptr, handle);
        EXPECT_EQ(m_bootServices.FreePool(block), EFI_SUCCESS) << "the database keeps its own copy";
        return status;
    }

    std::vector<EFI_NARROW_GLYPH> const m_glyphs { Narrow(u'A', LetterA), Solid(u' ', 0x00), Solid(u'#', 0xFF) };

    // The environment comes before the members initialised from it and is destroyed after them.
    Emulator::UefiEnvironment m_uefi;
    EFI_BOOT_SERVICES& m_bootServices { *m_uefi.BootServices() };
    Emulator::HiiServices m_hii { m_uefi.Pool() };
    EFI_HII_DATABASE_PROTOCOL* m_database { nullptr };
};

TEST_F(HiiDatabaseFixture, AWellFormedFontListIsKeptByCodePoint)
{
    // One narrow font of three glyphs plus one wide glyph, to show that both kinds can be looked
    // up.
    auto const list = FontList(m_glyphs, { Wide(u'\u3042', 0xF0, 0x0F) });
    EFI_HII_HANDLE handle = nullptr;
    ASSERT_EQ(AddThroughPool(list, &handle), EFI_SUCCESS);
    ASSERT_NE(handle, nullptr);
    // Nothing is outstanding while the list is still stored, so the database's copy is not counted
    // as a pool block of the caller's.
    EXPECT_EQ(m_uefi.Pool().OutstandingBlocks(), 0u);

    auto& database = m_hii.Database();
    EXPECT_EQ(database.PackageListCount(), 1u);
    auto const a = database.FindNarrowGlyph(u'A');
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(std::memcmp(a->GlyphCol1, LetterA.data(), LetterA.size()), 0);
    EXPECT_TRUE(database.FindNarrowGlyph(u'#').has_value());
    EXPECT_FALSE(database.FindNarrowGlyph(u'B').has_value());
    EXPECT_TRUE(database.FindWideGlyph(u'\u3042').has_value());
    // The stored list is byte for byte the one handed in, header included.
    EXPECT_EQ(database.PackageListBytes(handle), list);

    // Starts as a non-null dummy, so the null found below must have been written by the call.
    EFI_HANDLE driver = reinterpret_cast<EFI_HANDLE>(1);
    EXPECT_EQ(m_database->GetPackageListHandle(m_database, handle, &driver), EFI_SUCCESS);
    EXPECT_EQ(driver, nullptr);
}

TEST_F(HiiDatabaseFixture, RemovedListsTakeTheirGlyphsWithThem)
{
    EFI_HII_HANDLE handle = nullptr;
    ASSERT_EQ(AddThroughPool(FontList(m_glyphs), &handle), EFI_SUCCESS);
    EXPECT_EQ(m_database->RemovePackageList(m_database, handle), EFI_SUCCESS);
    EXPECT_FALSE(m_hii.Database().FindNarrowGlyph(u'A').has_value());
    // The handle is dead after the first removal, and using it again is reported without touching
    // anything else.
    EXPECT_EQ(m_database->RemovePackageList(m_database, handle), EFI_NOT_FOUND);
    EXPECT_EQ(m_hii.Database().PackageListCount(), 0u);
}

TEST_F(HiiDatabaseFixture, TheEarlierListsGlyphStaysInForce)
{
    EFI_HII_HANDLE first = nullptr, second = nullptr;
    ASSERT_EQ(AddThroughPool(FontList({ Solid(u'X', 0x81) }), &first), EFI_SUCCESS);
    EFI_GUID other = FontListGuid;
    // One flipped bit makes a different GUID. With the same one the second list would be refused,
    // as both have no driver handle.
    other.Data1 ^= 1;
    ASSERT_EQ(AddThroughPool(FontList({ Solid(u'X', 0x18), Solid(u'Y', 0x3C) }, {}, other), &second), EFI_SUCCESS);
    // Both lists define X, with 0x81 in the first and 0x18 in the second; the first one added
    // wins. Y exists in the second alone and is found there.
    EXPECT_EQ(m_hii.Database().FindNarrowGlyph(u'X')->GlyphCol1[0], 0x81);
    EXPECT_EQ(m_hii.Database().FindNarrowGlyph(u'Y')->GlyphCol1[0], 0x3C);
    ASSERT_EQ(m_database->RemovePackageList(m_database, first), EFI_SUCCESS);
    EXPECT_EQ(m_hii.Database().FindNarrowGlyph(u'X')->GlyphCol1[0], 0x18)
        << "the later one shows once the first is gone";
}

TEST_F(HiiDatabaseFixture, OneGuidOncePerDriverHandle)
{
    auto const list = FontList(m_glyphs);
    EFI_HII_HANDLE handle = nullptr;
    ASSERT_EQ(AddThroughPool(list, &handle), EFI_SUCCESS);
    EFI_HII_HANDLE again = nullptr;
    // The same GUID with the same null driver handle is a duplicate, and the handle output stays
    // null.
    EXPECT_EQ(AddThroughPool(list, &again), EFI_INVALID_PARAMETER);
    EXPECT_EQ(again, nullptr);
    auto const* header = reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER const*>(list.data());
    // Any real handle that differs from null will do as the other driver; the HII handle is at
    // hand.
    EFI_HANDLE driver = m_hii.Handle();
    EXPECT_EQ(m_database->NewPackageList(m_database, header, driver, &again), EFI_SUCCESS) << "another driver's list";
    // The variable is reused as the output here, so the check compares with m_hii.Handle() again.
    EXPECT_EQ(m_database->GetPackageListHandle(m_database, again, &driver), EFI_SUCCESS);
    EXPECT_EQ(driver, m_hii.Handle());

    // Once the first list is gone its GUID is free again for no driver handle.
    ASSERT_EQ(m_database->RemovePackageList(m_database, handle), EFI_SUCCESS);
    EXPECT_EQ(AddThroughPool(list, &handle), EFI_SUCCESS);
}

TEST_F(HiiDatabaseFixture, MissingArgumentsAreInvalid)
{
    auto const list = FontList(m_glyphs);
    auto const* header = reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER const*>(list.data());
    EFI_HII_HANDLE handle = nullptr;
    // The three calls drop one argument each: the list, the handle output, and the protocol
    // pointer itself.
    EXPECT_EQ(m_database->NewPackageList(m_database, nullptr, nullptr, &handle), EFI_INVALID_PARAMETER);
    EXPECT_EQ(m_database->NewPackageList(m_database, header, nullptr, nullptr), EFI_INVALID_PARAMETER);
    EXPECT_EQ(m_database->NewPackageList(nullptr, header, nullptr, &handle), EFI_INVALID_PARAMETER);
    EXPECT_EQ(m_hii.Database().PackageListCount(), 0u);
}

// Damage edits the good list in place and may also shorten or extend it.
struct MalformedCase {
    char const* Name;
    std::function<void(std::vector<uint8_t>&)> Damage;
};

// The case's name in test output, instead of the struct's bytes.
void PrintTo(MalformedCase const& value, std::ostream* os)
{
    *os << value.Name;
}

// Each case damages a good list of three glyphs (20 + 8 + 66 + 4 = 98 bytes) in one way.
std::vector<MalformedCase> MalformedCases()
{
    // The lambdas outlive this call, so those that need this length capture it by value. In the
    // good list the narrow glyph count is at offset 24 and the wide one at 26. Cutting 30 bytes
    // leaves 68: after 28 bytes of headers that is 40 bytes of glyphs, one whole glyph of 22 and
    // 18 bytes of the next. A narrow count of 2 leaves 22 bytes unexplained, and 4 asks for 22 too
    // many.
    size_t const good = ListHeader + 8 + 3 * sizeof(EFI_NARROW_GLYPH) + 4;
    // clang-format off
    return {
        { "PackageLengthBelowHeaderAndEnd", [](auto& list) { PutUint32(list, 16, 20); list.resize(20); } },
        { "PackageLengthZero", [](auto& list) { PutUint32(list, 16, 0); } },
        { "PackageLengthShortOfTheBytes", [=](auto& list) { PutUint32(list, 16, static_cast<uint32_t>(good - 4)); list.resize(good - 4); } },
        { "PackageLengthCutsAGlyph", [=](auto& list) { PutUint32(list, 16, static_cast<uint32_t>(good - 30)); list.resize(good - 30); } },
        { "PackageLengthCutsThePackageHeader", [](auto& list) { PutUint32(list, 16, ListHeader + 2); list.resize(ListHeader + 2); } },
        { "PackageOfLengthZero", [](auto& list) { PutPackageHeader(list, FontHeader, 0, EFI_HII_PACKAGE_SIMPLE_FONTS); } },
        { "PackageShorterThanItsHeader", [](auto& list) { PutPackageHeader(list, FontHeader, 3, EFI_HII_PACKAGE_SIMPLE_FONTS); } },
        { "PackageRunningPastTheList", [=](auto& list) { PutPackageHeader(list, FontHeader, static_cast<uint32_t>(good), EFI_HII_PACKAGE_SIMPLE_FONTS); } },
        { "FontShorterThanItsHeader", [](auto& list) {
             // A 6-byte font package, then the end package right after it.
             PutPackageHeader(list, FontHeader, 6, EFI_HII_PACKAGE_SIMPLE_FONTS);
             // Cuts the font package after 6 of its 8 header bytes, at offset 26.
             list.resize(FontHeader + 6);
             list.insert(list.end(), { 4, 0, 0, EFI_HII_PACKAGE_END });
             // The list length is brought up to date, 26 + 4 = 30, so the short font package is
             // the one thing wrong.
             PutUint32(list, 16, static_cast<uint32_t>(list.size()));
         } },
        { "MoreNarrowGlyphsThanBytes", [](auto& list) { PutUint16(list, FontHeader + 4, 4); } },
        { "FewerNarrowGlyphsThanBytes", [](auto& list) { PutUint16(list, FontHeader + 4, 2); } },
        { "WideGlyphsThatAreNotThere", [](auto& list) { PutUint16(list, FontHeader + 6, 1); } },
        { "GlyphCountFarTooLarge", [](auto& list) { PutUint16(list, FontHeader + 4, 0xFFFF); } },
        { "NoEndPackage", [=](auto& list) { PutPackageHeader(list, good - 4, 4, EFI_HII_PACKAGE_FORMS); } },
        { "EndPackageTooLong", [=](auto& list) {
             PutPackageHeader(list, good - 4, 8, EFI_HII_PACKAGE_END);
             // Four more bytes make the 8-byte end package fit inside the list, now 102 bytes, so
             // its length itself is the damage and not an overrun.
             list.insert(list.end(), { 0, 0, 0, 0 });
             PutUint32(list, 16, static_cast<uint32_t>(list.size()));
         } },
        { "BytesAfterTheEndPackage", [](auto& list) {
             // A second end package. It is well formed and counted in the list length, 98 + 4 =
             // 102, but the list should have ended at the first.
             list.insert(list.end(), { 4, 0, 0, EFI_HII_PACKAGE_END });
             PutUint32(list, 16, static_cast<uint32_t>(list.size()));
         } },
    };
    // clang-format on
}

// Gives each damaged list a fresh database, so the counts checked below start at zero.
class HiiDatabaseMalformed
    : public HiiDatabaseFixture
    , public ::testing::WithParamInterface<MalformedCase> {};

// Each damaged list lies in a heap buffer of exactly its length, so that a read past it
// shows in the sanitizer build; the database must refuse it and keep nothing.
TEST_P(HiiDatabaseMalformed, IsRefusedWithoutReadingPastIt)
{
    auto list = FontList(m_glyphs);
    // The damaging functions write at fixed offsets, so the good list must have exactly this
    // layout before they run.
    ASSERT_EQ(list.size(), ListHeader + 8 + 3 * sizeof(EFI_NARROW_GLYPH) + 4);
    GetParam().Damage(list);
    auto exact = std::make_unique<uint8_t[]>(list.size());
    std::memcpy(exact.get(), list.data(), list.size());

    // A recognisable non-null value, so that any write to the output would show, even a write of
    // null.
    EFI_HII_HANDLE handle = reinterpret_cast<EFI_HII_HANDLE>(0x1234);
    // Called directly and not through AddThroughPool, because the bytes must stay in the
    // exact-size buffer made above.
    auto const status = m_database->NewPackageList(
        m_database, reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER const*>(exact.get()), nullptr, &handle);
    EXPECT_EQ(status, EFI_INVALID_PARAMETER);
    EXPECT_EQ(handle, reinterpret_cast<EFI_HII_HANDLE>(0x1234)) << "the handle output is left alone";
    EXPECT_EQ(m_hii.Database().PackageListCount(), 0u);
    EXPECT_FALSE(m_hii.Database().FindNarrowGlyph(u'A').has_value());
    // The refusal is counted, which shows that the list reached the database's own checks.
    EXPECT_EQ(m_hii.Database().RefusedPackageLists(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Table, HiiDatabaseMalformed, ::testing::ValuesIn(MalformedCases()),
    [](auto const& info) { return std::string(info.param.Name); });

TEST_F(HiiDatabaseFixture, AListClaimingMoreThanItsPoolBlockIsRefused)
{
    auto list = FontList(m_glyphs);
    // The header now claims 98 + 64 = 162 bytes, while AddThroughPool allocates a block for the 98
    // that exist.
    PutUint32(list, 16, static_cast<uint32_t>(list.size() + 64));
    EFI_HII_HANDLE handle = nullptr;
    EXPECT_EQ(AddThroughPool(list, &handle), EFI_INVALID_PARAMETER);
    EXPECT_EQ(m_hii.Database().PackageListCount(), 0u);
}

TEST_F(HiiDatabaseFixture, OtherPackagesAreKeptAndListedByType)
{
    // A forms package of 8 bytes before the font, and a GUID package naming FontListGuid.
    std::vector<std::vector<uint8_t>> blocks;
    blocks.push_back({ 12, 0, 0, 0, 8, 0, 0, EFI_HII_PACKAGE_FORMS, 0xAA, 0xBB, 0xCC, 0xDD });
    // The prefix of 24 covers itself and a package of 20 bytes: a 4-byte header and a 16-byte
    // GUID.
    std::vector<uint8_t> guidPackage { 24, 0, 0, 0, 20, 0, 0, EFI_HII_PACKAGE_TYPE_GUID };
    guidPackage.resize(24);
    // The GUID goes in at offset 8, behind the block prefix and the package header.
    std::memcpy(guidPackage.data() + 8, &FontListGuid, sizeof(EFI_GUID));
    blocks.push_back(guidPackage);
    blocks.push_back(Emulator::SimpleFontPackageBlock(m_glyphs));
    EFI_HII_HANDLE handle = nullptr;
    ASSERT_EQ(AddThroughPool(Emulator::BuildHiiPackageList(FontListGuid, blocks), &handle), EFI_SUCCESS);
    auto const* parsed = m_hii.Database().Parsed(handle);
    ASSERT_NE(parsed, nullptr);
    // The end package is not among the parsed packages.
    ASSERT_EQ(parsed->Packages.size(), 3u);
    EXPECT_EQ(parsed->Packages[0].Type, EFI_HII_PACKAGE_FORMS);
    // Offsets count from the start of the list, and the block prefixes are gone: 20 + 8 + 20 = 48.
    EXPECT_EQ(parsed->Packages[2].Offset, ListHeader + 8 + 20);
    EXPECT_TRUE(m_hii.Database().FindNarrowGlyph(u'A').has_value());

    EFI_HII_HANDLE found[2] = {};
    UINTN length = 0;
    // A length of zero asks for the size needed. The call puts it into length, and the next call
    // succeeds with exactly that much.
    EXPECT_EQ(m_database->ListPackageLists(m_database, EFI_HII_PACKAGE_SIMPLE_FONTS, nullptr, &length, found),
        EFI_BUFFER_TOO_SMALL);
    EXPECT_EQ(length, sizeof(EFI_HII_HANDLE));
    EXPECT_EQ(
        m_database->ListPackageLists(m_database, EFI_HII_PACKAGE_SIMPLE_FONTS, nullptr, &length, found), EFI_SUCCESS);
    EXPECT_EQ(found[0], handle);
    // The length is both input and output, so it is set to the full array again before the next
    // query.
    length = sizeof(found);
    // For GUID packages the type alone does not match; the GUID inside the package must be the one
    // asked for.
    EXPECT_EQ(m_database->ListPackageLists(m_database, EFI_HII_PACKAGE_TYPE_GUID, &FontListGuid, &length, found),
        EFI_SUCCESS);
    EFI_GUID other = FontListGuid;
    other.Data2 ^= 1;
    length = sizeof(found);
    EXPECT_EQ(
        m_database->ListPackageLists(m_database, EFI_HII_PACKAGE_TYPE_GUID, &other, &length, found), EFI_NOT_FOUND);
    EXPECT_EQ(
        m_database->ListPackageLists(m_database, EFI_HII_PACKAGE_STRINGS, nullptr, &length, found), EFI_NOT_FOUND);
    // A GUID search without a GUID is a bad argument, not an empty result.
    EXPECT_EQ(m_database->ListPackageLists(m_database, EFI_HII_PACKAGE_TYPE_GUID, nullptr, &length, found),
        EFI_INVALID_PARAMETER);
}

TEST_F(HiiDatabaseFixture, ExportGivesTheListsBack)
{
    auto const list = FontList(m_glyphs);
    EFI_HII_HANDLE handle = nullptr;
    ASSERT_EQ(AddThroughPool(list, &handle), EFI_SUCCESS);
    UINTN size = 0;
    // The usual two steps: a size of zero with no buffer returns the size needed, then the second
    // call fills a buffer of that size.
    EXPECT_EQ(m_database->ExportPackageLists(m_database, handle, &size, nullptr), EFI_BUFFER_TOO_SMALL);
    ASSERT_EQ(size, list.size());
    std::vector<uint8_t> exported(size);
    EXPECT_EQ(m_database->ExportPackageLists(
                  m_database, handle, &size, reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER*>(exported.data())),
        EFI_SUCCESS);
    EXPECT_EQ(exported, list);
    // The size is still that of the list, so the null buffer is now an error and not a question
    // about the size.
    EXPECT_EQ(m_database->ExportPackageLists(m_database, handle, &size, nullptr), EFI_INVALID_PARAMETER)
        << "a size without a buffer";
    // Back to zero, so that the unknown handle is what the call reports.
    size = 0;
    EXPECT_EQ(
        m_database->ExportPackageLists(m_database, reinterpret_cast<EFI_HII_HANDLE>(8), &size, nullptr), EFI_NOT_FOUND);
}

TEST_F(HiiDatabaseFixture, TheRestIsUnsupported)
{
    EFI_HANDLE notify = nullptr;
    UINT16 length = 0;
    // These entries can be called and answer with a status, so a caller is not sent through a null
    // function pointer. Most arguments are null because the answer is the same refusal.
    EXPECT_EQ(m_database->UpdatePackageList(m_database, nullptr, nullptr), EFI_UNSUPPORTED);
    EXPECT_EQ(m_database->RegisterPackageNotify(m_database, EFI_HII_PACKAGE_SIMPLE_FONTS, nullptr, nullptr,
                  EFI_HII_DATABASE_NOTIFY_NEW_PACK, &notify),
        EFI_UNSUPPORTED);
    EXPECT_EQ(m_database->UnregisterPackageNotify(m_database, notify), EFI_UNSUPPORTED);
    EXPECT_EQ(m_database->FindKeyboardLayouts(m_database, &length, nullptr), EFI_UNSUPPORTED);
    EXPECT_EQ(m_database->GetKeyboardLayout(m_database, nullptr, &length, nullptr), EFI_UNSUPPORTED);
    EXPECT_EQ(m_database->SetKeyboardLayout(m_database, &FontListGuid), EFI_UNSUPPORTED);
}

}
