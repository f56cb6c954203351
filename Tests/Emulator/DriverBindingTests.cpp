/*
 * Exercises the driver model end to end: installing a driver binding, connecting and disconnecting
 * controllers, and looking up a driver name by language. The fixture points the global boot
 * services at the emulated ones, and AddDriver installs test drivers whose callbacks write to one
 * shared log. Connecting runs Supported and then Start, and disconnecting runs Stop. The tests
 * compare the log with the expected order and check the protocols and open records left on the
 * handles. The name lookup tests use none of this state.
 */
#include "GopTestSupport.h"

#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>
#include <Protocol/ComponentName.h>
#include <Protocol/ComponentName2.h>
#include <Protocol/DriverBinding.h>
#include <Protocol/UgaDraw.h>

#include <Emulator/Devices/UgaController.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Emulator::KnownGuids::DevicePathProtocol;
using Emulator::KnownGuids::GraphicsOutputProtocol;
using Emulator::KnownGuids::UgaDrawProtocol;
using Log = std::vector<std::string>;

// The UEFI services take EFI_GUID* without const. The cast only fits that signature, and the
// constants must still not be written.
EFI_GUID* Mutable(EFI_GUID const& guid)
{
    return const_cast<EFI_GUID*>(&guid);
}

// Found on a controller, it shows which driver bound it, since the interface is the address of
// that driver's Produced. AddDriver also installs it on a new handle, just to have a handle that
// can serve as the image.
EFI_GUID const ProducedProtocol = { 0x5E57D81B, 0x0001, 0x4E57, { 0x8A, 0x11, 0, 0, 0, 0, 0, 1 } };
EFI_GUID const ChildProtocol = { 0x5E57D81B, 0x0002, 0x4E57, { 0x8A, 0x11, 0, 0, 0, 0, 0, 2 } };

// A driver-model driver that binds to graphics controllers the way the console does: GOP,
// else UGA Draw, opened by driver; its own device path required; a protocol of its own
// installed on the controller. Optionally it also makes a child handle, as a bus driver.
struct GraphicsDriver {
    // Must stay the first member: the callbacks get only a pointer to it, and DriverOf casts that
    // pointer back to the whole driver.
    EFI_DRIVER_BINDING_PROTOCOL Binding;
    char const* Name;
    // Points to a log owned by someone else and shared between drivers, so calls of several
    // drivers appear in one sequence. It must be set before the driver can be offered a
    // controller.
    Log* Calls;
    // An error here makes Start fail after it has opened the graphics protocol.
    EFI_STATUS StartStatus { EFI_SUCCESS };
    bool MakesChild { false };
    // The value is not used. Its address is the interface of both ProducedProtocol and
    // ChildProtocol, so it identifies the driver.
    int Produced { 0 };
    EFI_HANDLE Child { nullptr };
    // Set by Start to the protocol it opened, GOP or UGA Draw. Stop must close that same one.
    EFI_GUID const* Opened { nullptr };
};

// Valid only for a binding that sits inside a GraphicsDriver.
GraphicsDriver& DriverOf(EFI_DRIVER_BINDING_PROTOCOL* binding)
{
    return *reinterpret_cast<GraphicsDriver*>(binding);
}

// Opening by driver gives one driver the protocol, so a second driver fails here until the first
// closes it. The opened pointer is set even when both attempts fail, so callers may use it only
// after a success status.
EFI_STATUS OpenGraphics(EFI_DRIVER_BINDING_PROTOCOL* This, EFI_HANDLE controller, EFI_GUID const** opened)
{
    void* interface = nullptr;
    auto status = gBS->OpenProtocol(controller, Mutable(GraphicsOutputProtocol), &interface, This->DriverBindingHandle,
        controller, EFI_OPEN_PROTOCOL_BY_DRIVER);
    *opened = &GraphicsOutputProtocol;
    // Any GOP error leads here, including a GOP held by another driver. The result is then that of
    // the UGA attempt.
    if (EFI_ERROR(status)) {
        status = gBS->OpenProtocol(controller, Mutable(UgaDrawProtocol), &interface, This->DriverBindingHandle,
            controller, EFI_OPEN_PROTOCOL_BY_DRIVER);
        *opened = &UgaDrawProtocol;
    }
    return status;
}

// Tests whether Start could succeed by really opening the protocols, then closes them again. An
// open record left behind would make the driver's own Start, or the next driver, find the
// controller taken.
EFI_STATUS EFIAPI Supported(EFI_DRIVER_BINDING_PROTOCOL* This, EFI_HANDLE controller, EFI_DEVICE_PATH_PROTOCOL*)
{
    auto& driver = DriverOf(This);
    driver.Calls->push_back(std::string(driver.Name) + " Supported");
    EFI_GUID const* opened = nullptr;
    auto status = OpenGraphics(This, controller, &opened);
    if (EFI_ERROR(status))
        return status;
    void* path = nullptr;
    status = gBS->OpenProtocol(controller, Mutable(DevicePathProtocol), &path, This->DriverBindingHandle, controller,
        EFI_OPEN_PROTOCOL_BY_DRIVER);
    // The path is closed only if it was opened. The graphics protocol is closed in both cases,
    // because reaching this point means that its open succeeded.
    if (!EFI_ERROR(status))
        gBS->CloseProtocol(controller, Mutable(DevicePathProtocol), This->DriverBindingHandle, controller);
    gBS->CloseProtocol(controller, Mutable(*opened), This->DriverBindingHandle, controller);
    // This is the status of the device path, so a controller with graphics but no path is refused.
    return status;
}

// Keeps the graphics protocol open on success; that open record is what holds the controller for
// this driver until Stop.
EFI_STATUS EFIAPI Start(EFI_DRIVER_BINDING_PROTOCOL* This, EFI_HANDLE controller, EFI_DEVICE_PATH_PROTOCOL*)
{
    auto& driver = DriverOf(This);
    driver.Calls->push_back(std::string(driver.Name) + " Start");
    auto status = OpenGraphics(This, controller, &driver.Opened);
    if (EFI_ERROR(status))
        return status;
    // A failing Start must give the graphics protocol back, or the next driver would be refused in
    // Supported.
    if (EFI_ERROR(driver.StartStatus)) {
        gBS->CloseProtocol(controller, Mutable(*driver.Opened), This->DriverBindingHandle, controller);
        return driver.StartStatus;
    }
    // The handle is not null, so the protocol is added to the controller and no new handle is
    // made.
    status = gBS->InstallMultipleProtocolInterfaces(&controller, Mutable(ProducedProtocol), &driver.Produced, nullptr);
    if (!EFI_ERROR(status) && driver.MakesChild) {
        // A null handle asks the service to create a new one, which it stores in Child.
        driver.Child = nullptr;
        status
            = gBS->InstallMultipleProtocolInterfaces(&driver.Child, Mutable(ChildProtocol), &driver.Produced, nullptr);
        // Opening the parent's protocol on behalf of the child records the parent and child link.
        // Disconnect finds the children through such records and passes them to Stop.
        void* interface = nullptr;
        if (!EFI_ERROR(status))
            status = gBS->OpenProtocol(controller, Mutable(*driver.Opened), &interface, This->DriverBindingHandle,
                driver.Child, EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);
    }
    return status;
}

// Runs in two steps for a controller with children: first with the child handles, then with a
// count of 0 for the controller itself. The count goes into the log so that tests can tell the two
// calls apart.
EFI_STATUS EFIAPI Stop(
    EFI_DRIVER_BINDING_PROTOCOL* This, EFI_HANDLE controller, UINTN children, EFI_HANDLE* childHandles)
{
    auto& driver = DriverOf(This);
    driver.Calls->push_back(std::string(driver.Name) + " Stop " + std::to_string(children));
    if (children > 0) {
        for (UINTN index = 0; index < children; ++index) {
            // Uses the child as the controller argument, to match the open made in Start. Removing
            // ChildProtocol afterwards takes the last protocol off the child, and its handle
            // disappears with it.
            gBS->CloseProtocol(controller, Mutable(*driver.Opened), This->DriverBindingHandle, childHandles[index]);
            gBS->UninstallMultipleProtocolInterfaces(
                childHandles[index], Mutable(ChildProtocol), &driver.Produced, nullptr);
        }
        driver.Child = nullptr;
        // Returns with the controller still bound; the later call with 0 children releases it.
        return EFI_SUCCESS;
    }
    // Undoes Start in reverse order: first the driver's own protocol, then the open record that
    // held the controller.
    gBS->UninstallMultipleProtocolInterfaces(controller, Mutable(ProducedProtocol), &driver.Produced, nullptr);
    gBS->CloseProtocol(controller, Mutable(*driver.Opened), This->DriverBindingHandle, controller);
    return EFI_SUCCESS;
}

// This and the next three functions only fill the name protocols with valid pointers. The tests
// compare the addresses of the installed protocols and do not ask for a name.
EFI_STATUS EFIAPI GetDriverName(EFI_COMPONENT_NAME_PROTOCOL*, CHAR8*, CHAR16**)
{
    return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI GetControllerName(EFI_COMPONENT_NAME_PROTOCOL*, EFI_HANDLE, EFI_HANDLE, CHAR8*, CHAR16**)
{
    return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI GetDriverName2(EFI_COMPONENT_NAME2_PROTOCOL*, CHAR8*, CHAR16**)
{
    return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI GetControllerName2(EFI_COMPONENT_NAME2_PROTOCOL*, EFI_HANDLE, EFI_HANDLE, CHAR8*, CHAR16**)
{
    return EFI_UNSUPPORTED;
}

// Holds the drivers, their shared log and the name protocols for a test. A controller exists only
// after the test calls Create, so installation can be tested without one.
class DriverBinding : public GopTest::GopFixture {
protected:
    void SetUp() override
    {
        // Sets gBS and gST to the emulated tables. The driver callbacks go through gBS, so this
        // has to come before any connect.
        ASSERT_EQ(UefiBootServicesTableLibConstructor(nullptr, m_uefi.SystemTable()), EFI_SUCCESS);
    }
    void TearDown() override
    {
        // The globals outlive the fixture, so they are cleared to keep a later test from calling
        // into tables that are gone.
        gBS = nullptr;
        gST = nullptr;
    }

    // Installed as a driver's entry point installs it, on a new handle of its own.
    GraphicsDriver& AddDriver(char const* name, UINT32 version)
    {
        // Each driver is allocated on its own, so its address stays the same when the vector
        // grows. The installed binding and the returned reference both depend on that.
        auto& driver = *m_drivers.emplace_back(std::make_unique<GraphicsDriver>());
        // The two null handles, image and driver binding, are filled in by the installation below.
        driver.Binding = { Supported, Start, Stop, version, nullptr, nullptr };
        driver.Name = name;
        driver.Calls = &m_calls;
        // Installing any protocol is enough to get a new handle, which then plays the loaded
        // image.
        auto const image = m_uefi.Handles().Install(ProducedProtocol, &m_imageMarker);
        EXPECT_FALSE(image.IsError());
        // The image handle is passed as the binding handle too, so the binding and both name
        // protocols end up on one handle.
        EXPECT_EQ(EfiLibInstallDriverBindingComponentName2(image.Value(), m_uefi.SystemTable(), &driver.Binding,
                      image.Value(), &m_componentName, &m_componentName2),
            EFI_SUCCESS);
        return driver;
    }

    // Kept in the order of the AddDriver calls, whatever the versions; the tests index it on that
    // basis.
    std::vector<std::unique_ptr<GraphicsDriver>> m_drivers;
    Log m_calls;
    int m_imageMarker { 0 };
    // The older protocol lists three-letter language codes, the newer one below two-letter codes.
    EFI_COMPONENT_NAME_PROTOCOL m_componentName { GetDriverName, GetControllerName, const_cast<CHAR8*>("eng") };
    EFI_COMPONENT_NAME2_PROTOCOL m_componentName2 { GetDriverName2, GetControllerName2, const_cast<CHAR8*>("en") };
};

TEST_F(DriverBinding, InstallationFillsInTheHandlesAndAddsTheNames)
{
    auto& driver = AddDriver("console", 0x0A);
    EFI_HANDLE const handle = driver.Binding.DriverBindingHandle;
    EXPECT_EQ(driver.Binding.ImageHandle, handle);
    EXPECT_EQ(m_uefi.Handles().Find(handle, Emulator::KnownGuids::DriverBindingProtocol), &driver.Binding);
    void* interface = nullptr;
    EFI_GUID componentName = EFI_COMPONENT_NAME_PROTOCOL_GUID;
    EFI_GUID componentName2 = EFI_COMPONENT_NAME2_PROTOCOL_GUID;
    EXPECT_EQ(m_bootServices.HandleProtocol(handle, &componentName, &interface), EFI_SUCCESS);
    EXPECT_EQ(interface, &m_componentName);
    EXPECT_EQ(m_bootServices.HandleProtocol(handle, &componentName2, &interface), EFI_SUCCESS);
    EXPECT_EQ(interface, &m_componentName2);
}

// The drivers here are plain locals without a log, so they may be installed but never connected.
TEST_F(DriverBinding, InstallationWithoutNamesAndItsFailure)
{
    GraphicsDriver driver {};
    driver.Binding = { Supported, Start, Stop, 1, nullptr, nullptr };
    ASSERT_EQ(EfiLibInstallDriverBindingComponentName2(
                  nullptr, m_uefi.SystemTable(), &driver.Binding, nullptr, nullptr, nullptr),
        EFI_SUCCESS);
    ASSERT_NE(driver.Binding.DriverBindingHandle, nullptr) << "a NULL handle makes a new one";
    // Only the binding is on the handle: null name protocols add nothing.
    EXPECT_EQ(m_uefi.Handles().ProtocolsOn(driver.Binding.DriverBindingHandle).size(), 1u);

    GraphicsDriver refused {};
    refused.Binding = { Supported, Start, Stop, 1, nullptr, nullptr };
    // Makes the underlying install service fail, to show that the library passes its status on
    // unchanged.
    m_uefi.Faults().FailCall(Emulator::UefiService::InstallMultipleProtocolInterfaces, EFI_OUT_OF_RESOURCES);
    EXPECT_EQ(EfiLibInstallDriverBindingComponentName2(
                  nullptr, m_uefi.SystemTable(), &refused.Binding, nullptr, &m_componentName, &m_componentName2),
        EFI_OUT_OF_RESOURCES);
}

// The driver with version 0x10 is added last but asked first, so the order comes from the version
// and not from installation. A driver is started as soon as it supports the controller, before the
// next one is asked.
TEST_F(DriverBinding, ConnectOffersTheControllerByVersionSupportedBeforeStart)
{
    Create();
    AddDriver("low", 0x0A);
    AddDriver("high", 0x10);
    ASSERT_EQ(m_bootServices.ConnectController(m_controller->Handle(), nullptr, nullptr, FALSE), EFI_SUCCESS);
    EXPECT_EQ(m_calls, (Log { "high Supported", "high Start", "low Supported" }))
        << "the GOP is held by the first driver, so the second is not supported";
    // Index 1 is "high", the second driver added.
    EXPECT_EQ(m_uefi.Handles().Find(m_controller->Handle(), ProducedProtocol), &m_drivers[1]->Produced);
}

// The log shows "low" passing Supported this time, which works only because the failed Start of
// "high" closed the GOP again.
TEST_F(DriverBinding, AFailedStartLetsTheNextDriverTry)
{
    Create();
    AddDriver("low", 0x0A);
    AddDriver("high", 0x10).StartStatus = EFI_UNSUPPORTED;
    ASSERT_EQ(m_bootServices.ConnectController(m_controller->Handle(), nullptr, nullptr, FALSE), EFI_SUCCESS);
    EXPECT_EQ(m_calls, (Log { "high Supported", "high Start", "low Supported", "low Start" }));
    EXPECT_EQ(m_uefi.Handles().Find(m_controller->Handle(), ProducedProtocol), &m_drivers[0]->Produced);
}

TEST_F(DriverBinding, AControllerWithoutItsOwnPathIsNotBound)
{
    Emulator::GopControllerOptions options;
    options.Path.Present = false;
    Create(options);
    AddDriver("console", 0x0A);
    // No driver started, so connecting reports EFI_NOT_FOUND instead of the status that Supported
    // returned.
    EXPECT_EQ(m_bootServices.ConnectController(m_controller->Handle(), nullptr, nullptr, FALSE), EFI_NOT_FOUND);
    EXPECT_EQ(m_calls, (Log { "console Supported" }));
    EXPECT_TRUE(m_uefi.Handles().OpenRecords(m_controller->Handle(), GraphicsOutputProtocol).empty())
        << "Supported closed what it opened";
}

// Create is not called, so the only controller is the UGA one. The GOP open fails and the second
// attempt in OpenGraphics is the one that binds.
TEST_F(DriverBinding, AUgaOnlyControllerIsBoundThroughUga)
{
    auto uga = Emulator::UgaController::Create();
    ASSERT_FALSE(uga.IsError());
    auto handle = uga.Value()->Install(m_uefi.Handles());
    ASSERT_FALSE(handle.IsError());
    auto& driver = AddDriver("console", 0x0A);
    ASSERT_EQ(m_bootServices.ConnectController(handle.Value(), nullptr, nullptr, FALSE), EFI_SUCCESS);
    EXPECT_EQ(driver.Opened, &UgaDrawProtocol);
    // A single record remains: the one from Supported was closed and the one from Start stays
    // until the disconnect.
    auto const opens = m_uefi.Handles().OpenRecords(handle.Value(), UgaDrawProtocol);
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0].Attributes, static_cast<uint32_t>(EFI_OPEN_PROTOCOL_BY_DRIVER));
    EXPECT_EQ(m_bootServices.DisconnectController(handle.Value(), nullptr, nullptr), EFI_SUCCESS);
    EXPECT_TRUE(m_uefi.Handles().OpenRecords(handle.Value(), UgaDrawProtocol).empty());
}

// The second connect succeeds only if Stop gave back everything Start took. The log is not cleared
// in between, so it must show both rounds.
TEST_F(DriverBinding, DisconnectStopsAndTheControllerCanBeBoundAgain)
{
    Create();
    AddDriver("console", 0x0A);
    auto* controller = m_controller->Handle();
    ASSERT_EQ(m_uefi.ConnectController(controller), EFI_SUCCESS);
    ASSERT_EQ(m_bootServices.DisconnectController(controller, nullptr, nullptr), EFI_SUCCESS);
    EXPECT_EQ(m_uefi.Handles().Find(controller, ProducedProtocol), nullptr);
    ASSERT_EQ(m_uefi.ConnectController(controller), EFI_SUCCESS);
    EXPECT_EQ(m_calls,
        (Log { "console Supported", "console Start", "console Stop 0", "console Supported", "console Start" }));
}

TEST_F(DriverBinding, DisconnectStopsTheChildrenFirst)
{
    Create();
    auto& driver = AddDriver("bus", 0x0A);
    // Has to be set before the connect, because Start reads it.
    driver.MakesChild = true;
    auto* controller = m_controller->Handle();
    ASSERT_EQ(m_uefi.ConnectController(controller), EFI_SUCCESS);
    ASSERT_NE(driver.Child, nullptr);
    // Copied now because Stop resets driver.Child to null.
    auto* child = driver.Child;
    ASSERT_EQ(m_bootServices.DisconnectController(controller, nullptr, nullptr), EFI_SUCCESS);
    // One driver gets two Stop calls, first for its one child and then for the controller.
    EXPECT_EQ(m_calls, (Log { "bus Supported", "bus Start", "bus Stop 1", "bus Stop 0" }));
    EXPECT_FALSE(m_uefi.Handles().IsHandle(child)) << "the child lost its last protocol";
    EXPECT_TRUE(m_uefi.Handles().OpenRecords(controller, GraphicsOutputProtocol).empty());
}

struct LookupCase {
    char const* Name;
    char const* Language;
    char const* Supported;
    // Chooses how Supported is read: true means three-letter codes run together, false means codes
    // separated by semicolons.
    bool Iso639;
    EFI_STATUS Expected;
};

// The case's name in test output, instead of the struct's bytes.
void PrintTo(LookupCase const& value, std::ostream* os)
{
    *os << value.Name;
}

// "fraeng" is read as fra and eng, so eng is found in second place. A match must cover a whole
// code, so neither "e" nor "en-US" matches "en". A language in the supported list also has to be
// in the table, which has only eng and en, so "fra" fails.
LookupCase const LookupCases[] = {
    { "Iso639English", "eng", "eng", true, EFI_SUCCESS },
    { "Rfc4646English", "en", "en", false, EFI_SUCCESS },
    { "Rfc4646AmongOthers", "en", "fr;en", false, EFI_SUCCESS },
    { "Iso639AmongOthers", "eng", "fraeng", true, EFI_SUCCESS },
    { "Rfc4646NotAPrefixMatch", "e", "en", false, EFI_UNSUPPORTED },
    { "Rfc4646LongerThanSupported", "en-US", "en", false, EFI_UNSUPPORTED },
    { "Iso639CodeAsRfc4646", "eng", "en", false, EFI_UNSUPPORTED },
    { "Rfc4646CodeAsIso639", "en", "eng", true, EFI_UNSUPPORTED },
    { "SupportedButNotInTheTable", "fra", "engfra", true, EFI_UNSUPPORTED },
    { "OtherLanguage", "de", "en", false, EFI_UNSUPPORTED },
    { "EmptyLanguage", "", "en", false, EFI_UNSUPPORTED },
};

class DriverBindingNames : public ::testing::TestWithParam<LookupCase> {};

TEST_P(DriverBindingNames, LookupUnicodeString2)
{
    static CHAR16 name[] = u"Console Driver";
    // One entry serves both kinds of code, and the null entry marks the end of the table.
    EFI_UNICODE_STRING_TABLE const table[] = {
        { const_cast<CHAR8*>("eng;en"), name },
        { nullptr, nullptr },
    };
    auto const& rule = GetParam();
    CHAR16* found = nullptr;
    EXPECT_EQ(LookupUnicodeString2(rule.Language, rule.Supported, table, &found, rule.Iso639), rule.Expected);
    // Compares addresses: success returns the table's own string, and failure leaves the pointer
    // null.
    EXPECT_EQ(found, rule.Expected == EFI_SUCCESS ? name : nullptr);
}

INSTANTIATE_TEST_SUITE_P(Table, DriverBindingNames, ::testing::ValuesIn(LookupCases),
    [](auto const& info) { return std::string(info.param.Name); });

// A missing language, supported list or result pointer is an invalid argument, while a missing
// table only means that no name is available.
TEST(DriverBindingNameArguments, MissingPiecesAreInvalidOrUnsupported)
{
    static CHAR16 name[] = u"Console Driver";
    EFI_UNICODE_STRING_TABLE const table[] = { { const_cast<CHAR8*>("eng;en"), name }, { nullptr, nullptr } };
    CHAR16* found = nullptr;
    EXPECT_EQ(LookupUnicodeString2(nullptr, "en", table, &found, FALSE), EFI_INVALID_PARAMETER);
    EXPECT_EQ(LookupUnicodeString2("en", nullptr, table, &found, FALSE), EFI_INVALID_PARAMETER);
    EXPECT_EQ(LookupUnicodeString2("en", "en", table, nullptr, FALSE), EFI_INVALID_PARAMETER);
    EXPECT_EQ(LookupUnicodeString2("en", "en", nullptr, &found, FALSE), EFI_UNSUPPORTED);
    EXPECT_EQ(found, nullptr);
}

}
