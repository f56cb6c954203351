/*
 * Exercises the server's own helpers for adding graphics controllers, taking screenshots and
 * installing HII, with no driver loaded. Controllers are numbered from 0 in the order they were
 * added, and that index selects the screen to read or write out. The server must be gone before
 * another one is made, which shapes the HII test.
 */
#include <Emulator/Devices/GopController.h>
#include <Emulator/Devices/HiiServices.h>
#include <Emulator/Scenario/Server.h>
#include <Emulator/Uefi/KnownGuids.h>
#include <Emulator/Uefi/UefiEnvironment.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

// The server's graphics and HII helpers on their own, before any driver runs.
TEST(GopServer, ControllersGetTheirOwnPathsAndScreens)
{
    Emulator::Server server;
    auto* first = server.AddGopController();
    auto* second = server.AddGopController();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first->Handle(), second->Handle());
    EXPECT_EQ(server.GopControllerCount(), 2u);
    EXPECT_EQ(&server.Gop(1), second);
    EXPECT_EQ(server.GopScreen(0).size(), 1024u * 768u);
    // An index past the last controller gives an empty screen, not a failure.
    EXPECT_TRUE(server.GopScreen(2).empty());

    Emulator::GopControllerOptions options;
    options.Path.PciDevice = 3;   // the second controller's device
    // The refused controller is not added either, so the count below stays at 2.
    EXPECT_EQ(server.AddGopController(options), nullptr) << "one path, one controller";
    EXPECT_EQ(server.GopControllerCount(), 2u);

    auto const path = std::filesystem::temp_directory_path() / ("gop-server-" + std::to_string(::getpid()) + ".png");
    EXPECT_TRUE(server.WriteGopScreenshot(path.string(), 1));
    EXPECT_TRUE(std::filesystem::exists(path));
    std::filesystem::remove(path);
    EXPECT_FALSE(server.WriteGopScreenshot(path.string(), 5));
}

TEST(GopServer, ConnectingWithoutADriverFindsNone)
{
    Emulator::Server server;
    // Starts as success, so the expected EFI_NOT_FOUND must have been written by the call.
    uint64_t status = EFI_SUCCESS;
    auto* controller = server.AddAndConnectGopController(&status);
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(status, EFI_NOT_FOUND);
    EXPECT_EQ(server.DisconnectController(*controller), EFI_SUCCESS) << "nothing to stop";
}

TEST(GopServer, HiiComesWhenAskedOrAtBoot)
{
    {
        // The inner scope destroys this server before the second one is built.
        Emulator::Server later;
        EXPECT_EQ(later.Uefi().Handles().Find(Emulator::KnownGuids::HiiDatabaseProtocol), nullptr);
        EXPECT_EQ(later.InstallHii(), EFI_SUCCESS);
        EXPECT_EQ(
            later.Uefi().Handles().Find(Emulator::KnownGuids::HiiDatabaseProtocol), later.Hii().Database().Protocol());
        EXPECT_EQ(later.Uefi().Handles().Find(Emulator::KnownGuids::HiiFontProtocol), later.Hii().Font().Protocol());
        // A repeated install is reported, not silently accepted.
        EXPECT_EQ(later.InstallHii(), EFI_ALREADY_STARTED);
    }
    // One server, one environment, at a time.
    Emulator::ServerOptions options;
    options.HiiPresent = true;
    Emulator::Server atBoot(options);
    EXPECT_TRUE(atBoot.Hii().Installed());
}

}
