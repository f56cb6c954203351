#include <Emulator/Uefi/KnownGuids.h>
#include <Emulator/Uefi/UefiEnvironment.h>

#include <gtest/gtest.h>

namespace {

using Emulator::UefiEnvironment;

EFI_GUID const FirstProtocol = { 0x11111111, 0x2222, 0x3333, { 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB } };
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

TEST(UefiEnvironment, CurrentEndsWithTheEnvironment)
{
    {
        UefiEnvironment environment;
    }
    EXPECT_EQ(UefiEnvironment::Current(), nullptr);
}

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
    EXPECT_EQ(bootServices->UninstallMultipleProtocolInterfaces(handle, const_cast<EFI_GUID*>(&FirstProtocol), &first,
                  const_cast<EFI_GUID*>(&SecondProtocol), &second, nullptr),
        EFI_SUCCESS);
    EXPECT_EQ(environment.Handles().HandleCount(), 0u);
}

}
