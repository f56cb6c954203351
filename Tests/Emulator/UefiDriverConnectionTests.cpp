/*
 * Exercises how the emulated boot services connect drivers to controllers and part them again.
 * Fake drivers are published as driver binding interfaces in the environment's handle database;
 * ConnectController then leads to their Supported and Start callbacks, and DisconnectController to
 * Stop. Start and Stop append to one log owned by the fixture, which lets a test compare which
 * driver ran and in what order. The callbacks find the boot services through
 * UefiEnvironment::Current(), so an environment must be alive whenever they run.
 */
#include "UefiTestSupport.h"

#include <Protocol/DriverBinding.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Emulator::UefiEnvironment;
using UefiTest::Mutable;
using Log = std::vector<std::string>;

EFI_GUID const ControllerProtocol = UefiTest::MakeTestGuid(100);
EFI_GUID const ProducedProtocol = UefiTest::MakeTestGuid(101);

// A driver-model driver that binds to controllers carrying ControllerProtocol, holds it
// by driver and installs ProducedProtocol on the controller, as the console does.
struct FakeDriver {
    // Must stay the first member: DriverOf casts a pointer to this binding straight back to the
    // FakeDriver around it.
    EFI_DRIVER_BINDING_PROTOCOL Binding;
    // Points to the fixture's log, which the drivers of one test share; not owned here.
    Log* Calls;
    char const* Name;
    // Its address is the interface installed as ProducedProtocol, so comparing that address tells
    // which driver produced it. The value is not read.
    int Produced;
};

FakeDriver& DriverOf(EFI_DRIVER_BINDING_PROTOCOL* binding)
{
    return *reinterpret_cast<FakeDriver*>(binding);
}

// Probes with a real by-driver open, so a controller that lacks the protocol or is already held
// gives a failing status and the driver is passed over. The probe must close again on success, or
// FakeStart's own open would meet the record it left.
EFI_STATUS EFIAPI FakeSupported(EFI_DRIVER_BINDING_PROTOCOL* This, EFI_HANDLE controller, EFI_DEVICE_PATH_PROTOCOL*)
{
    auto* bootServices = UefiEnvironment::Current()->BootServices();
    void* interface = nullptr;
    auto const status = bootServices->OpenProtocol(controller, Mutable(ControllerProtocol), &interface,
        This->DriverBindingHandle, controller, EFI_OPEN_PROTOCOL_BY_DRIVER);
    if (status != EFI_SUCCESS)
        return status;
    (void)bootServices->CloseProtocol(controller, Mutable(ControllerProtocol), This->DriverBindingHandle, controller);
    return EFI_SUCCESS;
}

// Keeps the by-driver open on success. That record makes later probes fail and blocks uninstalling
// ControllerProtocol until FakeStop closes it.
EFI_STATUS EFIAPI FakeStart(EFI_DRIVER_BINDING_PROTOCOL* This, EFI_HANDLE controller, EFI_DEVICE_PATH_PROTOCOL*)
{
    auto& driver = DriverOf(This);
    auto* bootServices = UefiEnvironment::Current()->BootServices();
    void* interface = nullptr;
    auto status = bootServices->OpenProtocol(controller, Mutable(ControllerProtocol), &interface,
        This->DriverBindingHandle, controller, EFI_OPEN_PROTOCOL_BY_DRIVER);
    if (status != EFI_SUCCESS)
        return status;
    // The controller handle is not null, so the protocol is added to it instead of to a new
    // handle. The final nullptr ends the variadic list.
    status = bootServices->InstallMultipleProtocolInterfaces(
        &controller, Mutable(ProducedProtocol), &driver.Produced, nullptr);
    driver.Calls->push_back(std::string(driver.Name) + " start");
    return status;
}

// Undoes FakeStart in reverse order: the produced protocol goes first, then the hold on the
// controller. Both statuses are dropped, so tests check the effect through the handle database.
EFI_STATUS EFIAPI FakeStop(EFI_DRIVER_BINDING_PROTOCOL* This, EFI_HANDLE controller, UINTN, EFI_HANDLE*)
{
    auto& driver = DriverOf(This);
    auto* bootServices = UefiEnvironment::Current()->BootServices();
    (void)bootServices->UninstallMultipleProtocolInterfaces(
        controller, Mutable(ProducedProtocol), &driver.Produced, nullptr);
    (void)bootServices->CloseProtocol(controller, Mutable(ControllerProtocol), This->DriverBindingHandle, controller);
    driver.Calls->push_back(std::string(driver.Name) + " stop");
    return EFI_SUCCESS;
}

class UefiDriverConnection : public ::testing::Test {
protected:
    // Publishes the driver under DriverBindingProtocol, which is how ConnectController comes to
    // find it. The returned reference stays valid while further drivers are added, because each
    // one has its own heap allocation.
    FakeDriver& AddDriver(char const* name, UINT32 version)
    {
        m_drivers.push_back(std::make_unique<FakeDriver>(
            FakeDriver { { FakeSupported, FakeStart, FakeStop, version, nullptr, nullptr }, &m_calls, name, 0 }));
        auto& driver = *m_drivers.back();
        auto handle = m_environment.Handles().Install(Emulator::KnownGuids::DriverBindingProtocol, &driver.Binding);
        EXPECT_FALSE(handle.IsError());
        // The handle exists only once the binding is installed, so it is filled in afterwards. The
        // callbacks pass it as the agent of their opens and closes, which need the same value to
        // match.
        driver.Binding.ImageHandle = handle.Value();
        driver.Binding.DriverBindingHandle = handle.Value();
        return driver;
    }

    EFI_HANDLE AddController()
    {
        auto handle = m_environment.Handles().Install(ControllerProtocol, &m_controllerInterface);
        EXPECT_FALSE(handle.IsError());
        return handle.Value();
    }

    UefiEnvironment m_environment;
    // Initialised from m_environment, so it must be declared after it.
    EFI_BOOT_SERVICES& m_bootServices { *m_environment.BootServices() };
    // Held by pointer because the database keeps the address of each Binding, and a growing vector
    // would move the drivers themselves.
    std::vector<std::unique_ptr<FakeDriver>> m_drivers;
    Log m_calls;
    int m_controllerInterface = 0;
};

// The older driver is installed first, so install order would pick "old"; 0x20 over 0x10 picks
// "new". Produced of m_drivers[1] confirms whose interface landed on the controller.
TEST_F(UefiDriverConnection, ConnectStartsTheHighestVersionThatSupportsTheController)
{
    AddDriver("old", 0x10);
    AddDriver("new", 0x20);
    auto* controller = AddController();
    ASSERT_EQ(m_bootServices.ConnectController(controller, nullptr, nullptr, FALSE), EFI_SUCCESS);
    EXPECT_EQ(m_calls, (Log { "new start" })) << "the older driver finds the protocol taken";
    EXPECT_EQ(m_environment.Handles().Find(controller, ProducedProtocol), &m_drivers[1]->Produced);

    // Both probes fail now, since "new" still holds ControllerProtocol, so no driver starts and
    // the result is EFI_NOT_FOUND.
    EXPECT_EQ(m_bootServices.ConnectController(controller, nullptr, nullptr, FALSE), EFI_NOT_FOUND)
        << "nothing new to start";
}

TEST_F(UefiDriverConnection, ConnectWithoutAnyWillingDriverIsNotFound)
{
    AddDriver("driver", 0x10);
    // This handle carries ProducedProtocol but not ControllerProtocol, so the open in
    // FakeSupported fails and Start is not reached.
    auto other = m_environment.Handles().Install(ProducedProtocol, &m_controllerInterface);
    ASSERT_FALSE(other.IsError());
    EXPECT_EQ(m_environment.ConnectController(other.Value()), EFI_NOT_FOUND);
    EXPECT_TRUE(m_calls.empty());
    EXPECT_EQ(m_bootServices.ConnectController(nullptr, nullptr, nullptr, FALSE), EFI_INVALID_PARAMETER);
}

TEST_F(UefiDriverConnection, NamedDriverImagesAreTheOnlyOnesTried)
{
    AddDriver("first", 0x20);
    auto& second = AddDriver("second", 0x10);
    auto* controller = AddController();
    // Names the driver with the lower version, 0x10, which would lose to 0x20 in an open contest.
    // The list ends with a null handle.
    EFI_HANDLE only[] = { second.Binding.DriverBindingHandle, nullptr };
    ASSERT_EQ(m_bootServices.ConnectController(controller, only, nullptr, FALSE), EFI_SUCCESS);
    EXPECT_EQ(m_calls, (Log { "second start" }));
}

// The same uninstall is tried before and after the disconnect: refused while the driver holds the
// protocol, accepted once FakeStop has closed it.
TEST_F(UefiDriverConnection, DisconnectStopsTheDriverSoTheControllerIsFreeAgain)
{
    AddDriver("driver", 0x10);
    auto* controller = AddController();
    ASSERT_EQ(m_environment.ConnectController(controller), EFI_SUCCESS);
    EXPECT_EQ(
        m_bootServices.UninstallProtocolInterface(controller, Mutable(ControllerProtocol), &m_controllerInterface),
        EFI_ACCESS_DENIED);

    ASSERT_EQ(m_bootServices.DisconnectController(controller, nullptr, nullptr), EFI_SUCCESS);
    EXPECT_EQ(m_calls, (Log { "driver start", "driver stop" }));
    EXPECT_EQ(m_environment.Handles().Find(controller, ProducedProtocol), nullptr);
    EXPECT_EQ(
        m_bootServices.UninstallProtocolInterface(controller, Mutable(ControllerProtocol), &m_controllerInterface),
        EFI_SUCCESS);
    // ControllerProtocol was the last protocol on the handle, so its removal deleted the handle
    // and the old pointer is refused.
    EXPECT_EQ(m_bootServices.DisconnectController(controller, nullptr, nullptr), EFI_INVALID_PARAMETER)
        << "the handle is gone";
}

}
