/*
 * Checks what a fresh emulated UEFI environment offers: its system table, table checksums,
 * configuration tables, console pointer and multi-protocol install calls. Each test builds its own
 * UefiEnvironment, which registers itself as the current one and stops being so when destroyed.
 * Calls go through the boot services table as firmware code would make them, and the results are
 * read back through the environment's own accessors.
 */
#include <Emulator/Uefi/Crc32.h>
#include <Emulator/Uefi/KnownGuids.h>
#include <Emulator/Uefi/UefiEnvironment.h>

#include <gtest/gtest.h>

namespace {

using Emulator::UefiEnvironment;

EFI_GUID const FirstProtocol = { 0x11111111, 0x2222, 0x3333, { 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB } };
// Differs from FirstProtocol in the last byte only, 0xBC against 0xBB, so a comparison that
// stopped early would confuse the two.
EFI_GUID const SecondProtocol = { 0x11111111, 0x2222, 0x3333, { 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBC } };

TEST(UefiEnvironment, SystemTableNamesTheServices)
{
    UefiEnvironment environment;
    auto* systemTable = environment.SystemTable();
    EXPECT_EQ(UefiEnvironment::Current(), &environment);
    EXPECT_EQ(systemTable->BootServices, environment.BootServices());
    EXPECT_EQ(systemTable->RuntimeServices, environment.RuntimeServices());
    EXPECT_EQ(systemTable->ConOut, nullptr);
    EXPECT_EQ(systemTable->Hdr.Signature, 0x5453595320494249ULL);
    // The HOB list is published from the start.
    EXPECT_NE(environment.Tables().Find(Emulator::KnownGuids::HobList), nullptr);
}

TEST(UefiEnvironment, TableHeadersCarryTheirCrc)
{
    UefiEnvironment environment;
    UINT32 crc = 0;
    char const check[] = "123456789";
    // The length 9 leaves out the string's terminating zero.
    ASSERT_EQ(environment.BootServices()->CalculateCrc32(const_cast<char*>(check), 9, &crc), EFI_SUCCESS);
    EXPECT_EQ(crc, 0xCBF43926u) << "the standard check value";
    // A length of zero is refused; it does not yield the checksum of nothing.
    EXPECT_EQ(environment.BootServices()->CalculateCrc32(const_cast<char*>(check), 0, &crc), EFI_INVALID_PARAMETER);

    auto header = environment.SystemTable()->Hdr;
    // The checksum is taken over the table with its own CRC32 field zeroed. That is done on a
    // copy, so the live table keeps the value being compared.
    auto copy = *environment.SystemTable();
    copy.Hdr.CRC32 = 0;
    EXPECT_EQ(Emulator::Crc32(&copy, sizeof copy), header.CRC32);
}

VOID EFIAPI CountSignal(EFI_EVENT, VOID* context)
{
    ++*static_cast<int*>(context);
}

// Both adding and removing a table signal the event group named by the table's GUID, so the count
// goes 0, 1, 2. The two refused calls at the end leave it at 2.
TEST(UefiEnvironment, InstallingAConfigurationTableSignalsItsGroup)
{
    UefiEnvironment environment;
    auto* bootServices = environment.BootServices();
    int signals = 0;
    EFI_EVENT event = nullptr;
    ASSERT_EQ(
        bootServices->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CountSignal, &signals, &FirstProtocol, &event),
        EFI_SUCCESS);
    int table = 0;
    ASSERT_EQ(bootServices->InstallConfigurationTable(const_cast<EFI_GUID*>(&FirstProtocol), &table), EFI_SUCCESS);
    EXPECT_EQ(signals, 1);
    // One entry is the HOB list present from the start, the other the table just added.
    EXPECT_EQ(environment.SystemTable()->NumberOfTableEntries, 2u);
    EXPECT_EQ(environment.Tables().Find(FirstProtocol), &table);

    // A null table pointer asks for removal, so a second removal finds nothing.
    ASSERT_EQ(bootServices->InstallConfigurationTable(const_cast<EFI_GUID*>(&FirstProtocol), nullptr), EFI_SUCCESS);
    EXPECT_EQ(environment.SystemTable()->NumberOfTableEntries, 1u);
    EXPECT_EQ(bootServices->InstallConfigurationTable(const_cast<EFI_GUID*>(&FirstProtocol), nullptr), EFI_NOT_FOUND);
    EXPECT_EQ(bootServices->InstallConfigurationTable(nullptr, &table), EFI_INVALID_PARAMETER);
    EXPECT_EQ(signals, 2);
}

TEST(UefiEnvironment, ConsoleOutIsWhatTheHostSets)
{
    UefiEnvironment environment;
    EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL console {};
    // Serves only as a distinct address to compare; the environment is given it as an opaque
    // handle.
    int handleMarker = 0;
    environment.SetConsoleOut(&handleMarker, &console);
    EXPECT_EQ(environment.SystemTable()->ConOut, &console);
    EXPECT_EQ(environment.SystemTable()->ConsoleOutHandle, &handleMarker);
}

TEST(UefiEnvironment, CurrentEndsWithTheEnvironment)
{
    {
        UefiEnvironment environment;
    }
    EXPECT_EQ(UefiEnvironment::Current(), nullptr);
}

// Looks up the second pair to show that the argument list was read past the first one.
TEST(UefiEnvironment, VariadicInstallReadsEveryPairThroughTheTable)
{
    UefiEnvironment environment;
    auto* bootServices = environment.BootServices();
    int first = 1;
    int second = 2;
    EFI_HANDLE handle = nullptr;
    ASSERT_EQ(bootServices->InstallMultipleProtocolInterfaces(&handle, const_cast<EFI_GUID*>(&FirstProtocol), &first,
                  const_cast<EFI_GUID*>(&SecondProtocol), &second, nullptr),
        EFI_SUCCESS);
    ASSERT_NE(handle, nullptr);
    void* found = nullptr;
    EXPECT_EQ(bootServices->HandleProtocol(handle, const_cast<EFI_GUID*>(&SecondProtocol), &found), EFI_SUCCESS);
    EXPECT_EQ(found, &second);
    // Uninstall takes the handle by value where install took a pointer to it. Removing both
    // protocols deletes the handle, which leaves the count at 0.
    EXPECT_EQ(bootServices->UninstallMultipleProtocolInterfaces(handle, const_cast<EFI_GUID*>(&FirstProtocol), &first,
                  const_cast<EFI_GUID*>(&SecondProtocol), &second, nullptr),
        EFI_SUCCESS);
    EXPECT_EQ(environment.Handles().HandleCount(), 0u);
}

}
