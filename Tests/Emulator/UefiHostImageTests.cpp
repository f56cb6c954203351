/*
 * Loads driver images as host shared objects and runs their entry points against an emulated
 * environment. In the default mode a load maps a private copy that is deleted with its owner,
 * which gives each boot fresh globals. In resident mode one mapping serves the whole process and
 * is lent to one owner at a time. Most checks rely on the test image's entry, which succeeds on a
 * first start and reports an already started status when its globals survived an earlier one.
 * Without the fixture images only the two failure tests run, plus a skipped placeholder.
 */
#include "UefiTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace {

using Emulator::HostImage;
using Emulator::UefiEnvironment;

// The image's own protocol, which its entry installs.
EFI_GUID const TestImageProtocol = { 0x5E5710FF, 0x7E57, 0x4E57, { 0x8A, 0x11, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF } };

// Named after the process, so test runs of several build trees at once do not share it.
std::filesystem::path ScratchFile(char const* name, char const* contents)
{
    auto const path = std::filesystem::temp_directory_path() / (std::to_string(::getpid()) + "-" + name);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before anyone loads it.
    std::ofstream(path) << contents;
    return path;
}

TEST(UefiHostImage, MissingFileIsAnError)
{
    UefiEnvironment environment;
    // A null machine is accepted here; the path is what makes the start fail.
    auto const started = environment.StartImage(nullptr, "/nonexistent/VornEarlyVideoSplashDxe.so");
    ASSERT_TRUE(started.IsError());
    EXPECT_EQ(started.GetError().Status, EFI_NOT_FOUND);
    EXPECT_NE(started.GetError().Message.find("/nonexistent/VornEarlyVideoSplashDxe.so"), std::string::npos);
    EXPECT_EQ(environment.Handles().HandleCount(), 0u) << "no image handle for an image that did not load";
}

TEST(UefiHostImage, FileThatIsNoSharedObjectIsALoadError)
{
    auto const path = ScratchFile("splash-not-an-image.so", "not an ELF file\n");
    auto const loaded = HostImage::Load(path);
    ASSERT_TRUE(loaded.IsError());
    EXPECT_EQ(loaded.GetError().Status, EFI_LOAD_ERROR);
    EXPECT_FALSE(loaded.GetError().Message.empty());
    std::filesystem::remove(path);
}

#if defined(SPLASH_UEFI_TEST_IMAGE_PATH) && defined(SPLASH_UEFI_TEST_IMAGE_WITHOUT_ENTRY_POINT_PATH)

// Collects port and value of each write in order; the access width is dropped.
struct PortWrites {
    std::vector<std::pair<UINT16, UINT64>> Writes;
};

// Returns all bits set for any port and width.
UINT64 EFIAPI ReadNothing(VOID*, UINT16, UINT8)
{
    return ~UINT64 { 0 };
}
// The context is the first member of the machine interface, which MachineFor sets to the
// PortWrites object.
VOID EFIAPI RecordPortWrite(VOID* context, UINT16 port, UINT8, UINT64 value)
{
    static_cast<PortWrites*>(context)->Writes.push_back({ port, value });
}
UINT64 EFIAPI ReadNothingAt(VOID*, UINT64, UINT8)
{
    return ~UINT64 { 0 };
}
VOID EFIAPI WriteNowhere(VOID*, UINT64, UINT8, UINT64)
{
}

// The machine keeps a pointer to ports, so ports must outlive every image that uses it. Only port
// writes leave a trace; the reads return all ones and the other writes are discarded.
HOST_MACHINE_INTERFACE MachineFor(PortWrites& ports)
{
    return { &ports, ReadNothing, RecordPortWrite, ReadNothingAt, WriteNowhere, ReadNothingAt, WriteNowhere, nullptr,
        nullptr };
}

TEST(UefiHostImage, EntryRunsWithTheMachineAndAnImageHandle)
{
    PortWrites ports;
    auto const machine = MachineFor(ports);
    UefiEnvironment environment;
    auto const started = environment.StartImage(&machine, SPLASH_UEFI_TEST_IMAGE_PATH);
    ASSERT_FALSE(started.IsError()) << started.GetError().Message;
    EXPECT_EQ(started.Value().EntryStatus, EFI_SUCCESS);
    // The loaded image protocol must sit on the very handle the start returned, while the image's
    // own protocol may be on any handle.
    EXPECT_NE(
        environment.Handles().Find(started.Value().ImageHandle, Emulator::KnownGuids::LoadedImageProtocol), nullptr);
    EXPECT_NE(environment.Handles().Find(TestImageProtocol), nullptr);
    // Exactly one write, value 0x5A to port 0x80, shows that the entry reached this machine and
    // ran once.
    EXPECT_EQ(ports.Writes, (std::vector<std::pair<UINT16, UINT64>> { { 0x80, 0x5A } }));
}

TEST(UefiHostImage, EveryBootStartsFromZeroedGlobals)
{
    // The environment is local to the loop body, so each boot's image is released before the next
    // begins. A global left over from boot 0 would make the entry of boot 1 return something other
    // than success.
    for (int boot = 0; boot < 3; ++boot) {
        UefiEnvironment environment;
        auto const started = environment.StartImage(nullptr, SPLASH_UEFI_TEST_IMAGE_PATH);
        ASSERT_FALSE(started.IsError()) << started.GetError().Message;
        EXPECT_EQ(started.Value().EntryStatus, EFI_SUCCESS) << "boot " << boot;
    }
}

TEST(UefiHostImage, TwoCopiesMappedAtOnceKeepTheirOwnGlobals)
{
    UefiEnvironment environment;
    auto first = HostImage::Load(SPLASH_UEFI_TEST_IMAGE_PATH);
    auto second = HostImage::Load(SPLASH_UEFI_TEST_IMAGE_PATH);
    ASSERT_FALSE(first.IsError());
    ASSERT_FALSE(second.IsError());
    // Loading one path twice would give the same mapping from the dynamic loader, so each load
    // needs a file of its own.
    EXPECT_NE(first.Value()->LoadedPath(), second.Value()->LoadedPath());
    // The images are started directly rather than through StartImage, so the test supplies the
    // image handle itself; a null interface is enough for that.
    auto handle = environment.Handles().Install(Emulator::KnownGuids::LoadedImageProtocol, nullptr);
    ASSERT_FALSE(handle.IsError());
    // Both copies are attached before either starts, so a start that touched the other copy's
    // globals would show up below.
    first.Value()->Attach(nullptr);
    second.Value()->Attach(nullptr);
    EXPECT_EQ(first.Value()->Start(handle.Value(), environment.SystemTable()), EFI_SUCCESS);
    EXPECT_EQ(second.Value()->Start(handle.Value(), environment.SystemTable()), EFI_SUCCESS);
    // A repeated start on the first copy sees its own earlier run, which proves that the two
    // successes above came from separate globals.
    EXPECT_EQ(first.Value()->Start(handle.Value(), environment.SystemTable()), EFI_ALREADY_STARTED)
        << "the same copy keeps its globals";
}

TEST(UefiHostImage, UnloadRemovesThePrivateCopy)
{
    // Declared outside the block so that the path is still known after the image is gone.
    std::filesystem::path copy;
    {
        auto loaded = HostImage::Load(SPLASH_UEFI_TEST_IMAGE_PATH);
        ASSERT_FALSE(loaded.IsError());
        // The path is checked while the image is held, since otherwise the final check would also
        // pass for a copy that was never there.
        copy = loaded.Value()->LoadedPath();
        EXPECT_TRUE(std::filesystem::exists(copy));
    }
    EXPECT_FALSE(std::filesystem::exists(copy));
}

// Resident loading for the fuzz targets: one mapping for the process, its globals put back
// as a fresh load has them at every boot, and never two boots on it at once.
class ResidentLoading : public ::testing::Test {
protected:
    // The mode is process-wide, so TearDown has to switch it off again or later tests would run
    // with shared mappings.
    void SetUp() override { HostImage::LoadResident(true); }
    void TearDown() override { HostImage::LoadResident(false); }
};

TEST_F(ResidentLoading, EveryBootStartsFromTheGlobalsOfAFreshLoad)
{
    // Kept across boots: boot 0 stores the image base and the later ones compare against it.
    void* base = nullptr;
    for (int boot = 0; boot < 3; ++boot) {
        PortWrites ports;
        auto const machine = MachineFor(ports);
        UefiEnvironment environment;
        auto const started = environment.StartImage(&machine, SPLASH_UEFI_TEST_IMAGE_PATH);
        ASSERT_FALSE(started.IsError()) << started.GetError().Message;
        EXPECT_EQ(started.Value().EntryStatus, EFI_SUCCESS)
            << "boot " << boot << " saw the entry count of an earlier one";
        // Each boot brings its own PortWrites, so a machine pointer left from the previous boot
        // would leave this list empty.
        EXPECT_EQ(ports.Writes.size(), 1u) << "the machine reaches the image at boot " << boot;
        EXPECT_NE(environment.Handles().Find(TestImageProtocol), nullptr);
        auto const* loaded = static_cast<EFI_LOADED_IMAGE_PROTOCOL*>(
            environment.Handles().Find(started.Value().ImageHandle, Emulator::KnownGuids::LoadedImageProtocol));
        ASSERT_NE(loaded, nullptr);
        if (boot == 0)
            base = loaded->ImageBase;
        EXPECT_EQ(loaded->ImageBase, base) << "one mapping serves every boot";
    }
}

TEST_F(ResidentLoading, TwoBootsAtOnceAreRefused)
{
    auto first = HostImage::Load(SPLASH_UEFI_TEST_IMAGE_PATH);
    ASSERT_FALSE(first.IsError()) << first.GetError().Message;
    auto second = HostImage::Load(SPLASH_UEFI_TEST_IMAGE_PATH);
    ASSERT_TRUE(second.IsError());
    EXPECT_EQ(second.GetError().Status, EFI_ACCESS_DENIED);
    // Assigning an error replaces the held image, and its destruction is what releases the
    // mapping. The variable itself stays in scope, so the third load depends on this line.
    first = Emulator::Error { EFI_ABORTED, "released" };
    auto third = HostImage::Load(SPLASH_UEFI_TEST_IMAGE_PATH);
    EXPECT_FALSE(third.IsError()) << "the mapping is free again once the first boot let go of it";
}

// Resident mode must report a failed load with the same status as the default mode does.
TEST_F(ResidentLoading, AnImageThatFailsToLoadStaysAnError)
{
    auto const loaded = HostImage::Load(SPLASH_UEFI_TEST_IMAGE_WITHOUT_ENTRY_POINT_PATH);
    ASSERT_TRUE(loaded.IsError());
    EXPECT_EQ(loaded.GetError().Status, EFI_LOAD_ERROR);
}

TEST(UefiHostImage, MissingEntryPointIsNamed)
{
    auto const loaded = HostImage::Load(SPLASH_UEFI_TEST_IMAGE_WITHOUT_ENTRY_POINT_PATH);
    ASSERT_TRUE(loaded.IsError());
    EXPECT_EQ(loaded.GetError().Status, EFI_LOAD_ERROR);
    // The message has to name the missing symbol, because the load error status alone does not
    // tell this case from a file that is no image.
    EXPECT_NE(loaded.GetError().Message.find("_ModuleEntryPoint"), std::string::npos);
}

#else

// Keeps the suite visible as skipped when the image paths are not defined at build time.
TEST(UefiHostImage, LoadsAndStartsTheTestImage)
{
    GTEST_SKIP() << "the test images are built when Tests/Emulator/CMakeLists-fixture.cmake is included";
}

#endif

}
