/*
 * Runs HiiLib's HiiAddPackages and HiiRemovePackages against the emulated HII database. Package
 * blocks go in as a null-terminated argument list, the library joins them into one package list in
 * pool memory, and the database takes its copy. A test calls StartLibraries before using the
 * library, and InstallHii before or after that, depending on whether the constructor should find
 * the database. The library's state is global, so TearDown resets it between tests.
 */
#include "HiiTestSupport.h"

#include <Library/HiiLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiHiiServicesLib.h>

#include <Emulator/Devices/HiiServices.h>
#include <Emulator/Uefi/UefiEnvironment.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using namespace HiiTest;

// HiiLib as a driver links it: its table libraries set up by their constructors against the
// emulated system table, the HII database present or not.
class HiiLibAddPackages : public ::testing::Test {
protected:
    void StartLibraries()
    {
        // The boot services library goes first, since the HII library looks up its protocols
        // through gBS.
        ASSERT_EQ(UefiBootServicesTableLibConstructor(m_image, m_uefi.SystemTable()), EFI_SUCCESS);
        ASSERT_EQ(UefiHiiServicesLibConstructor(m_image, m_uefi.SystemTable()), EFI_SUCCESS);
    }
    void InstallHii() { ASSERT_FALSE(m_hii.Install(m_uefi.Handles()).IsError()); }

    void TearDown() override
    {
        EXPECT_EQ(m_uefi.Pool().OutstandingBlocks(), 0u) << "HiiAddPackages frees its list";
        // Leave the libraries pointing at nothing that is about to go away.
        gHiiDatabase = nullptr;
        gHiiFont = nullptr;
        gBS = nullptr;
        gST = nullptr;
    }

    // A block as the build tools emit it, copied to an odd address: they align nothing.
    uint8_t const* Unaligned(std::vector<uint8_t> const& block)
    {
        // The extra byte makes room for the shift by one. Growing m_storage moves the inner
        // vectors without moving their bytes, so pointers returned earlier stay valid until the
        // fixture ends.
        auto& storage = m_storage.emplace_back(block.size() + 1);
        std::memcpy(storage.data() + 1, block.data(), block.size());
        return storage.data() + 1;
    }

    Emulator::UefiEnvironment m_uefi;
    Emulator::HiiServices m_hii { m_uefi.Pool() };
    // A made-up, non-null image handle for the constructors.
    EFI_HANDLE m_image { reinterpret_cast<EFI_HANDLE>(0x1000) };
    std::vector<std::vector<uint8_t>> m_storage;
    std::vector<EFI_NARROW_GLYPH> const m_glyphs { Narrow(u'A', LetterA), Solid(u'#', 0xFF) };
};

TEST_F(HiiLibAddPackages, BuildsOneListWithTheGuidTheLengthsAndAnEndPackage)
{
    InstallHii();
    StartLibraries();
    // A block is a 4-byte length that counts itself, 12 here, followed by the package: a 3-byte
    // length of 8, the type, and four bytes of data.
    std::vector<uint8_t> const forms { 12, 0, 0, 0, 8, 0, 0, EFI_HII_PACKAGE_FORMS, 1, 2, 3, 4 };
    auto const font = Emulator::SimpleFontPackageBlock(m_glyphs);
    EFI_HANDLE device = m_hii.Handle();

    auto* handle = HiiAddPackages(&FontListGuid, device, Unaligned(forms), Unaligned(font), nullptr);
    ASSERT_NE(handle, nullptr);

    std::vector<std::vector<uint8_t>> const blocks { forms, font };
    EXPECT_EQ(m_hii.Database().PackageListBytes(handle), Emulator::BuildHiiPackageList(FontListGuid, blocks));
    auto const bytes = *m_hii.Database().PackageListBytes(handle);
    // List header, forms package, font package without its 4-byte prefix, end package. With two
    // glyphs of 22 bytes the font block is 56 bytes, so the list has 20 + 8 + 52 + 4 = 84.
    EXPECT_EQ(bytes.size(), 20u + 8u + (font.size() - 4) + 4u);
    EXPECT_EQ(
        std::vector<uint8_t>(bytes.end() - 4, bytes.end()), (std::vector<uint8_t> { 4, 0, 0, EFI_HII_PACKAGE_END }));
    EXPECT_TRUE(m_hii.Database().FindNarrowGlyph(u'#').has_value());
    EFI_HANDLE owner = nullptr;
    auto* database = m_hii.Database().Protocol();
    EXPECT_EQ(database->GetPackageListHandle(database, handle, &owner), EFI_SUCCESS);
    EXPECT_EQ(owner, device);

    HiiRemovePackages(handle);
    EXPECT_EQ(m_hii.Database().PackageListCount(), 0u);
}

TEST_F(HiiLibAddPackages, NoPackagesGiveAnEmptyList)
{
    InstallHii();
    StartLibraries();
    // The last null ends the argument list at once, leaving the 20-byte header and the 4-byte end
    // package.
    auto* handle = HiiAddPackages(&FontListGuid, nullptr, nullptr);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(m_hii.Database().PackageListBytes(handle)->size(), 24u);
}

TEST_F(HiiLibAddPackages, ADatabaseThatCameAfterTheConstructorIsFound)
{
    StartLibraries();
    ASSERT_EQ(gHiiDatabase, nullptr);
    auto const font = Emulator::SimpleFontPackageBlock(m_glyphs);
    EXPECT_EQ(HiiAddPackages(&FontListGuid, nullptr, font.data(), nullptr), nullptr) << "no database yet";
    InstallHii();
    // The library looks for the database again on this call and keeps the pointer it finds.
    EXPECT_NE(HiiAddPackages(&FontListGuid, nullptr, font.data(), nullptr), nullptr);
    EXPECT_EQ(gHiiDatabase, m_hii.Database().Protocol());
}

TEST_F(HiiLibAddPackages, FailuresReturnNullAndFreeTheList)
{
    InstallHii();
    StartLibraries();
    auto const font = Emulator::SimpleFontPackageBlock(m_glyphs);
    m_uefi.Pool().FailAllocationNumber(m_uefi.Pool().AllocationCalls() + 1);
    EXPECT_EQ(HiiAddPackages(&FontListGuid, nullptr, font.data(), nullptr), nullptr);
    // Cleared so that the failures below come from the blocks themselves.
    m_uefi.Pool().ClearAllocationFaults();

    // Glyph counts that do not fill the package: the database refuses the list.
    auto damaged = font;
    // Byte 8 is the low byte of the narrow glyph count, after the 4-byte prefix and the 4-byte
    // package header. Three glyphs would need 66 bytes where 44 are present.
    damaged[8] = 3;
    EXPECT_EQ(HiiAddPackages(&FontListGuid, nullptr, damaged.data(), nullptr), nullptr);
    // One refusal, not two: the call that ran out of memory never reached the database.
    EXPECT_EQ(m_hii.Database().RefusedPackageLists(), 1u);

    // A block too short to hold its own length prefix.
    std::vector<uint8_t> const tiny { 2, 0, 0, 0 };
    EXPECT_EQ(HiiAddPackages(&FontListGuid, nullptr, tiny.data(), nullptr), nullptr);
    EXPECT_EQ(m_hii.Database().PackageListCount(), 0u);
}

}
