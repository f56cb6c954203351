/*
 * Tests the emulated handle database: installing and removing protocols on handles, finding them,
 * opening them on behalf of drivers, and being told of new ones. Most calls go through the boot
 * services table, while setup and checks often use HandleDatabase directly; both act on the same
 * state. Interfaces are addresses of fixture members, so a test can tell by pointer which one it
 * got back. Derived fixtures add a small tree of device paths for LocateDevicePath and a
 * controller with two drivers for OpenProtocol. The refused calls matter as much as the others:
 * after them the tests check that the database is unchanged.
 */
#include "UefiTestSupport.h"

#include <Emulator/Uefi/DevicePath.h>

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <optional>

namespace {

using Emulator::DevicePathBuilder;
using Emulator::HandleDatabase;
using Emulator::UefiEnvironment;
using UefiTest::MakeTestGuid;
using UefiTest::Mutable;

EFI_GUID const ProtocolA = MakeTestGuid(1);
EFI_GUID const ProtocolB = MakeTestGuid(2);
EFI_GUID const ProtocolC = MakeTestGuid(3);
EFI_GUID const DevicePathGuid = Emulator::KnownGuids::DevicePathProtocol;

class UefiHandles : public ::testing::Test {
protected:
    UefiEnvironment m_environment;
    EFI_BOOT_SERVICES& m_bootServices { *m_environment.BootServices() };
    // The database behind m_bootServices, so a change made through either is seen through the
    // other.
    HandleDatabase& m_handles { m_environment.Handles() };
    // Only the addresses of these three are compared; the values are there to tell them apart in a
    // debugger.
    int m_interfaceA = 0xA;
    int m_interfaceB = 0xB;
    int m_interfaceC = 0xC;

    // Installs without naming a handle, which makes a new one. A failure is recorded and gives
    // null, so the calling test goes on.
    EFI_HANDLE NewHandleWith(EFI_GUID const& protocol, void* interface)
    {
        auto handle = m_handles.Install(protocol, interface);
        EXPECT_FALSE(handle.IsError());
        return handle.IsError() ? nullptr : handle.Value();
    }

    // Drops the status and reports a failed lookup as null, which makes it usable in comparisons.
    // It therefore cannot tell a bad handle from a missing protocol.
    [[nodiscard]] void* Interface(EFI_HANDLE handle, EFI_GUID const& protocol)
    {
        void* interface = nullptr;
        (void)m_bootServices.HandleProtocol(handle, Mutable(protocol), &interface);
        return interface;
    }
};

// A null handle on input asks for a new one, which is written back; a non-null handle receives the
// protocol. The handle count of 1 shows that the second call made no other.
TEST_F(UefiHandles, InstallMakesAHandleAndAddsToAGivenOne)
{
    EFI_HANDLE handle = nullptr;
    ASSERT_EQ(m_bootServices.InstallProtocolInterface(&handle, Mutable(ProtocolA), EFI_NATIVE_INTERFACE, &m_interfaceA),
        EFI_SUCCESS);
    ASSERT_NE(handle, nullptr);
    auto* const first = handle;
    ASSERT_EQ(m_bootServices.InstallProtocolInterface(&handle, Mutable(ProtocolB), EFI_NATIVE_INTERFACE, &m_interfaceB),
        EFI_SUCCESS);
    EXPECT_EQ(handle, first);
    EXPECT_EQ(Interface(handle, ProtocolA), &m_interfaceA);
    EXPECT_EQ(Interface(handle, ProtocolB), &m_interfaceB);
    EXPECT_EQ(m_handles.HandleCount(), 1u);
}

TEST_F(UefiHandles, SingleInstallRefusesBadArgumentsAndDuplicates)
{
    auto* handle = NewHandleWith(ProtocolA, &m_interfaceA);
    int notAHandle = 0;
    // Install takes a pointer to the handle, so the bogus value needs a variable of its own.
    EFI_HANDLE stranger = &notAHandle;
    EXPECT_EQ(m_bootServices.InstallProtocolInterface(nullptr, Mutable(ProtocolB), EFI_NATIVE_INTERFACE, nullptr),
        EFI_INVALID_PARAMETER);
    EXPECT_EQ(m_bootServices.InstallProtocolInterface(&handle, nullptr, EFI_NATIVE_INTERFACE, nullptr),
        EFI_INVALID_PARAMETER);
    EXPECT_EQ(m_bootServices.InstallProtocolInterface(&stranger, Mutable(ProtocolB), EFI_NATIVE_INTERFACE, nullptr),
        EFI_INVALID_PARAMETER);
    // A duplicate is refused even with a different interface, and the one first installed stays in
    // place.
    EXPECT_EQ(m_bootServices.InstallProtocolInterface(&handle, Mutable(ProtocolA), EFI_NATIVE_INTERFACE, &m_interfaceB),
        EFI_INVALID_PARAMETER);
    EXPECT_EQ(Interface(handle, ProtocolA), &m_interfaceA);
    EXPECT_EQ(m_handles.HandleCount(), 1u);
}

TEST_F(UefiHandles, RefusedMultipleInstallLeavesNothingBehind)
{
    auto* existing = NewHandleWith(ProtocolA, &m_interfaceA);

    // A protocol already on the handle: the other protocols of the call are not installed either.
    auto handle = existing;
    // ProtocolB comes first and would be acceptable by itself, so its absence afterwards shows
    // that the failure on ProtocolA cancelled the entire call.
    EXPECT_EQ(m_bootServices.InstallMultipleProtocolInterfaces(
                  &handle, Mutable(ProtocolB), &m_interfaceB, Mutable(ProtocolA), &m_interfaceC, nullptr),
        EFI_INVALID_PARAMETER);
    EXPECT_EQ(Interface(existing, ProtocolB), nullptr);
    EXPECT_EQ(Interface(existing, ProtocolA), &m_interfaceA);

    // The same protocol twice in one call onto a new handle: no handle is made.
    EFI_HANDLE fresh = nullptr;
    EXPECT_EQ(m_bootServices.InstallMultipleProtocolInterfaces(
                  &fresh, Mutable(ProtocolC), &m_interfaceC, Mutable(ProtocolC), &m_interfaceC, nullptr),
        EFI_INVALID_PARAMETER);
    // The output handle stays null, so a caller cannot mistake the failed call for one that made a
    // handle.
    EXPECT_EQ(fresh, nullptr);
    EXPECT_EQ(m_handles.HandleCount(), 1u);
    EXPECT_EQ(m_handles.Find(ProtocolC), nullptr);
}

// A device path may sit on one handle at a time, and a second install of it reports
// EFI_ALREADY_STARTED instead of EFI_INVALID_PARAMETER. Sharing a prefix is no conflict.
TEST_F(UefiHandles, DevicePathAlreadyOnAnotherHandleIsAlreadyStarted)
{
    auto const path = DevicePathBuilder().AcpiHid(0x0A0341D0, 0).Pci(2, 0).Build();
    // A copy with bytes of its own, so the match has to be made on content and not on the address.
    auto const samePath = path;
    auto const longerPath = DevicePathBuilder().AcpiHid(0x0A0341D0, 0).Pci(2, 0).Pci(0, 0).Build();
    ASSERT_FALSE(m_handles.InstallDevicePath(path).IsError());

    EFI_HANDLE handle = nullptr;
    EXPECT_EQ(m_bootServices.InstallMultipleProtocolInterfaces(&handle, Mutable(DevicePathGuid),
                  const_cast<uint8_t*>(samePath.data()), Mutable(ProtocolA), &m_interfaceA, nullptr),
        EFI_ALREADY_STARTED);
    EXPECT_EQ(handle, nullptr);
    // ProtocolA was part of the refused call, so it must not be installed on any handle either.
    EXPECT_EQ(m_handles.Find(ProtocolA), nullptr);

    EXPECT_EQ(m_bootServices.InstallMultipleProtocolInterfaces(
                  &handle, Mutable(DevicePathGuid), const_cast<uint8_t*>(longerPath.data()), nullptr),
        EFI_SUCCESS)
        << "a longer path is another device";
}

// A host-side path is a span: a path whose end node is missing, cut or hidden behind an
// instance end is refused without a byte past the span read (the walk read on past it
// before; found by the ConOutPath fuzz target). The bytes end where an inaccessible page
// begins, so a read past them faults in any build.
TEST_F(UefiHandles, InstallDevicePathReadsNothingPastItsBytes)
{
    // Protection works on whole pages, so the page size must be asked for. Two pages are mapped:
    // the first stays writable, the second is made inaccessible.
    long const page = sysconf(_SC_PAGESIZE);
    auto* pages
        = static_cast<uint8_t*>(mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    // mmap reports failure as MAP_FAILED, which is not null.
    ASSERT_NE(pages, MAP_FAILED);
    ASSERT_EQ(mprotect(pages + page, page, PROT_NONE), 0);
    auto const whole = DevicePathBuilder().AcpiHid(0x0A0341D0, 0).Pci(2, 0).Build();
    auto const instanceEnd = DevicePathBuilder().AcpiHid(0x0A0341D0, 0).EndInstance().Build();
    struct Case {
        char const* name;
        std::vector<uint8_t> bytes;
    };
    // The end node is four bytes long: dropping 4 removes it, dropping 2 leaves half of its
    // header. The last case states a length of 0x40, that is 64 bytes, while only 6 are there.
    Case const cases[] = {
        { "no end node", std::vector<uint8_t>(whole.begin(), whole.end() - 4) },
        { "end node cut", std::vector<uint8_t>(whole.begin(), whole.end() - 2) },
        { "an instance end and nothing after it",
            std::vector<uint8_t>(instanceEnd.begin(), instanceEnd.end() - END_DEVICE_PATH_LENGTH) },
        { "a node longer than the bytes", { HARDWARE_DEVICE_PATH, HW_PCI_DP, 0x40, 0x00, 0x00, 0x02 } },
    };
    for (auto const& each : cases) {
        SCOPED_TRACE(each.name);
        // Puts the last byte directly before the inaccessible page. With 6 bytes the path starts
        // at offset page - 6, and reading a seventh would fault.
        auto* start = pages + page - each.bytes.size();
        std::memcpy(start, each.bytes.data(), each.bytes.size());
        auto const installed = m_handles.InstallDevicePath({ start, each.bytes.size() });
        ASSERT_TRUE(installed.IsError());
        EXPECT_EQ(installed.GetError().Status, EFI_INVALID_PARAMETER);
    }
    // The counter-check: a complete path in the same position is accepted, so the refusals above
    // come from the contents and not from lying at the page's edge.
    auto* start = pages + page - whole.size();
    std::memcpy(start, whole.data(), whole.size());
    EXPECT_FALSE(m_handles.InstallDevicePath({ start, whole.size() }).IsError())
        << "a whole path that ends at its bytes' end";
    munmap(pages, 2 * page);
}

// The same refusal has two statuses: the single uninstall reports EFI_ACCESS_DENIED, the multiple
// one EFI_INVALID_PARAMETER. In both cases the interface stays installed.
TEST_F(UefiHandles, UninstallIsRefusedWhileADriverHoldsTheProtocol)
{
    auto* controller = NewHandleWith(ProtocolA, &m_interfaceA);
    // Needed as the agent of the open; what is installed on it plays no part.
    auto* driver = NewHandleWith(ProtocolB, &m_interfaceB);
    void* interface = nullptr;
    ASSERT_EQ(m_bootServices.OpenProtocol(
                  controller, Mutable(ProtocolA), &interface, driver, controller, EFI_OPEN_PROTOCOL_BY_DRIVER),
        EFI_SUCCESS);
    EXPECT_EQ(
        m_bootServices.UninstallProtocolInterface(controller, Mutable(ProtocolA), &m_interfaceA), EFI_ACCESS_DENIED);
    EXPECT_EQ(
        m_bootServices.UninstallMultipleProtocolInterfaces(controller, Mutable(ProtocolA), &m_interfaceA, nullptr),
        EFI_INVALID_PARAMETER);
    EXPECT_EQ(Interface(controller, ProtocolA), &m_interfaceA);

    // Agent and controller must be the ones given to OpenProtocol, since together they identify
    // the hold to release.
    ASSERT_EQ(m_bootServices.CloseProtocol(controller, Mutable(ProtocolA), driver, controller), EFI_SUCCESS);
    EXPECT_EQ(m_bootServices.UninstallProtocolInterface(controller, Mutable(ProtocolA), &m_interfaceA), EFI_SUCCESS);
}

// A handle lives as long as it carries a protocol. Removing ProtocolA leaves it valid because
// ProtocolB remains; removing ProtocolB ends it.
TEST_F(UefiHandles, HandleGoesWithItsLastProtocol)
{
    auto* handle = NewHandleWith(ProtocolA, &m_interfaceA);
    ASSERT_FALSE(m_handles.Install(ProtocolB, &m_interfaceB, handle).IsError());

    EXPECT_EQ(m_bootServices.UninstallProtocolInterface(handle, Mutable(ProtocolA), &m_interfaceB), EFI_NOT_FOUND)
        << "the interface must match";
    EXPECT_EQ(m_bootServices.UninstallProtocolInterface(handle, Mutable(ProtocolA), &m_interfaceA), EFI_SUCCESS);
    EXPECT_TRUE(m_handles.IsHandle(handle));
    EXPECT_EQ(m_bootServices.UninstallProtocolInterface(handle, Mutable(ProtocolB), &m_interfaceB), EFI_SUCCESS);
    EXPECT_FALSE(m_handles.IsHandle(handle));

    void* interface = nullptr;
    // The variable still holds the old pointer value. It is refused as an invalid handle, not
    // reported as a handle without the protocol.
    EXPECT_EQ(m_bootServices.HandleProtocol(handle, Mutable(ProtocolA), &interface), EFI_INVALID_PARAMETER);
    EXPECT_EQ(
        m_bootServices.UninstallProtocolInterface(handle, Mutable(ProtocolB), &m_interfaceB), EFI_INVALID_PARAMETER);
}

TEST_F(UefiHandles, UninstallMultipleRemovesAllOrNothing)
{
    auto* handle = NewHandleWith(ProtocolA, &m_interfaceA);
    ASSERT_FALSE(m_handles.Install(ProtocolB, &m_interfaceB, handle).IsError());
    // The first pair matches, but the second names m_interfaceC where m_interfaceB is installed.
    // ProtocolA must survive although its own pair was correct.
    EXPECT_EQ(m_bootServices.UninstallMultipleProtocolInterfaces(
                  handle, Mutable(ProtocolA), &m_interfaceA, Mutable(ProtocolB), &m_interfaceC, nullptr),
        EFI_INVALID_PARAMETER);
    EXPECT_EQ(Interface(handle, ProtocolA), &m_interfaceA);
    EXPECT_EQ(Interface(handle, ProtocolB), &m_interfaceB);
}

// LocateProtocol without a registration key returns the oldest install. Reinstalling takes the
// first handle's interface to the end of the order, so the other handle's m_interfaceB becomes the
// one found.
TEST_F(UefiHandles, LocateProtocolFindsTheFirstInstalledAndReinstallMovesItLast)
{
    auto* first = NewHandleWith(ProtocolA, &m_interfaceA);
    NewHandleWith(ProtocolA, &m_interfaceB);
    void* interface = nullptr;
    ASSERT_EQ(m_bootServices.LocateProtocol(Mutable(ProtocolA), nullptr, &interface), EFI_SUCCESS);
    EXPECT_EQ(interface, &m_interfaceA);

    // The old interface must be the one installed on that handle. m_interfaceB belongs to the
    // other handle, so nothing is replaced.
    EXPECT_EQ(m_bootServices.ReinstallProtocolInterface(first, Mutable(ProtocolA), &m_interfaceB, &m_interfaceC),
        EFI_NOT_FOUND);
    ASSERT_EQ(m_bootServices.ReinstallProtocolInterface(first, Mutable(ProtocolA), &m_interfaceA, &m_interfaceC),
        EFI_SUCCESS);
    ASSERT_EQ(m_bootServices.LocateProtocol(Mutable(ProtocolA), nullptr, &interface), EFI_SUCCESS);
    EXPECT_EQ(interface, &m_interfaceB);

    EXPECT_EQ(m_bootServices.LocateProtocol(Mutable(ProtocolB), nullptr, &interface), EFI_NOT_FOUND);
    // The variable held m_interfaceB from the search before, so a failed search must have cleared
    // it.
    EXPECT_EQ(interface, nullptr);
    EXPECT_EQ(m_bootServices.LocateProtocol(nullptr, nullptr, &interface), EFI_INVALID_PARAMETER);
    EXPECT_EQ(m_bootServices.LocateProtocol(Mutable(ProtocolA), nullptr, nullptr), EFI_INVALID_PARAMETER);
}

// The size is counted in bytes and goes both ways: room available on input, room needed or used on
// output.
TEST_F(UefiHandles, LocateHandleReportsTheSizeItNeeds)
{
    auto* first = NewHandleWith(ProtocolA, &m_interfaceA);
    auto* second = NewHandleWith(ProtocolA, &m_interfaceB);
    NewHandleWith(ProtocolB, &m_interfaceB);

    UINTN size = 0;
    // With no room, a null buffer is accepted and the call answers with the size for the two
    // handles that carry ProtocolA. The third handle does not count.
    EXPECT_EQ(
        m_bootServices.LocateHandle(ByProtocol, Mutable(ProtocolA), nullptr, &size, nullptr), EFI_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, 2 * sizeof(EFI_HANDLE));
    EFI_HANDLE buffer[4] = {};
    // Room for four handles is offered, and the size must come back as that of the two written.
    size = sizeof buffer;
    ASSERT_EQ(m_bootServices.LocateHandle(ByProtocol, Mutable(ProtocolA), nullptr, &size, buffer), EFI_SUCCESS);
    EXPECT_EQ(size, 2 * sizeof(EFI_HANDLE));
    EXPECT_EQ(buffer[0], first);
    EXPECT_EQ(buffer[1], second);

    size = sizeof buffer;
    EXPECT_EQ(m_bootServices.LocateHandle(ByProtocol, Mutable(ProtocolC), nullptr, &size, buffer), EFI_NOT_FOUND);
    EXPECT_EQ(m_bootServices.LocateHandle(ByProtocol, nullptr, nullptr, &size, buffer), EFI_INVALID_PARAMETER);
    // AllHandles needs no protocol, so the missing size pointer is what gets refused here.
    EXPECT_EQ(m_bootServices.LocateHandle(AllHandles, nullptr, nullptr, nullptr, buffer), EFI_INVALID_PARAMETER);

    UINTN count = 0;
    EFI_HANDLE* all = nullptr;
    ASSERT_EQ(m_bootServices.LocateHandleBuffer(AllHandles, nullptr, nullptr, &count, &all), EFI_SUCCESS);
    // The three handles made above are all there are; the environment adds none of its own.
    EXPECT_EQ(count, 3u);
    // The buffer comes from the pool and belongs to the caller, who must free it.
    EXPECT_EQ(m_bootServices.FreePool(all), EFI_SUCCESS);
}

// ProtocolB is installed before ProtocolA, so the list shows install order and not an order by
// GUID.
TEST_F(UefiHandles, ProtocolsPerHandleListsInInstallOrderFromThePool)
{
    auto* handle = NewHandleWith(ProtocolB, &m_interfaceB);
    ASSERT_FALSE(m_handles.Install(ProtocolA, &m_interfaceA, handle).IsError());
    EFI_GUID** protocols = nullptr;
    UINTN count = 0;
    ASSERT_EQ(m_bootServices.ProtocolsPerHandle(handle, &protocols, &count), EFI_SUCCESS);
    ASSERT_EQ(count, 2u);
    EXPECT_TRUE(Emulator::SameGuid(*protocols[0], ProtocolB));
    EXPECT_TRUE(Emulator::SameGuid(*protocols[1], ProtocolA));
    // One FreePool releases the array; the GUIDs it points to are not freed separately.
    EXPECT_EQ(m_bootServices.FreePool(protocols), EFI_SUCCESS);
    EXPECT_EQ(m_bootServices.ProtocolsPerHandle(nullptr, &protocols, &count), EFI_INVALID_PARAMETER);
}

//
// LocateDevicePath: the handle with the protocol whose path is the longest node prefix.
//

class UefiLocateDevicePath : public UefiHandles {
protected:
    static constexpr UINT32 PciRootHid = 0x0A0341D0;

    // Builds a chain in which each path extends the one before: root, bridge, device. A search can
    // then match several of them, and the longest has to win.
    void SetUp() override
    {
        m_root = WithPath(DevicePathBuilder().AcpiHid(PciRootHid, 0), true);
        m_bridge = WithPath(DevicePathBuilder().AcpiHid(PciRootHid, 0).Pci(1, 0), true);
        m_device = WithPath(DevicePathBuilder().AcpiHid(PciRootHid, 0).Pci(1, 0).Pci(0, 0), true);
        // A path without the protocol searched for never matches, however long.
        WithPath(DevicePathBuilder().AcpiHid(PciRootHid, 0).Pci(2, 0), false);
    }

    // Makes a handle with the given path and, if asked, ProtocolA. The interface is the same
    // throughout because these tests compare handles, not interfaces.
    EFI_HANDLE WithPath(DevicePathBuilder const& builder, bool withProtocol)
    {
        auto handle = m_handles.InstallDevicePath(builder.Build());
        EXPECT_FALSE(handle.IsError());
        if (withProtocol) {
            EXPECT_FALSE(m_handles.Install(ProtocolA, &m_interfaceA, handle.Value()).IsError());
        }
        return handle.Value();
    }

    // The three handles a search may return. The fourth, without the protocol, is not kept because
    // no search should yield it.
    EFI_HANDLE m_root { nullptr };
    EFI_HANDLE m_bridge { nullptr };
    EFI_HANDLE m_device { nullptr };
};

// On success the caller's path pointer is moved past the matched nodes, so it points at what
// remains to be resolved. Handle and distance are checked together.
TEST_F(UefiLocateDevicePath, LongestPrefixWinsAndThePathIsAdvancedPastIt)
{
    // The distances are in bytes: an ACPI node takes 12 and a PCI node 6, so the full device path
    // consumes 12 + 2 * 6 = 24.
    constexpr size_t AcpiNode = sizeof(ACPI_HID_DEVICE_PATH);
    constexpr size_t PciNode = sizeof(PCI_DEVICE_PATH);
    struct Case {
        char const* What;
        DevicePathBuilder Path;
        EFI_HANDLE Expected;
        size_t Consumed;
    };
    // The second PCI node (0, 1) differs from the device's (0, 0), so the match ends at the bridge
    // after 18 bytes. Pci(2, 0) equals a registered path without ProtocolA and falls back to the
    // root after 12. In the last case the device appears only after the instance end, so the
    // bridge wins.
    Case const cases[] = {
        { "exact device path", DevicePathBuilder().AcpiHid(PciRootHid, 0).Pci(1, 0).Pci(0, 0), m_device,
            AcpiNode + 2 * PciNode },
        { "a path below the device", DevicePathBuilder().AcpiHid(PciRootHid, 0).Pci(1, 0).Pci(0, 0).Uart(), m_device,
            AcpiNode + 2 * PciNode },
        { "another function behind the bridge", DevicePathBuilder().AcpiHid(PciRootHid, 0).Pci(1, 0).Pci(0, 1),
            m_bridge, AcpiNode + PciNode },
        { "a device under a path without the protocol", DevicePathBuilder().AcpiHid(PciRootHid, 0).Pci(2, 0), m_root,
            AcpiNode },
        { "only the first instance counts",
            DevicePathBuilder()
                .AcpiHid(PciRootHid, 0)
                .Pci(1, 0)
                .EndInstance()
                .AcpiHid(PciRootHid, 0)
                .Pci(1, 0)
                .Pci(0, 0),
            m_bridge, AcpiNode + PciNode },
    };
    for (auto const& c : cases) {
        // Must outlive the search, because path points into these bytes before and after it.
        auto const bytes = c.Path.Build();
        auto* path = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(const_cast<uint8_t*>(bytes.data()));
        EFI_HANDLE device = nullptr;
        ASSERT_EQ(m_bootServices.LocateDevicePath(Mutable(ProtocolA), &path, &device), EFI_SUCCESS) << c.What;
        EXPECT_EQ(device, c.Expected) << c.What;
        // The difference between the moved pointer and the start is the length of the matched
        // prefix.
        EXPECT_EQ(reinterpret_cast<uint8_t const*>(path) - bytes.data(), static_cast<ptrdiff_t>(c.Consumed)) << c.What;
    }
}

TEST_F(UefiLocateDevicePath, NoMatchAndBadArgumentsAreReported)
{
    // Its first node has 1 where the registered paths have 0, so not even the root is a prefix.
    // The equal PCI node after it does not help.
    auto const other = DevicePathBuilder().AcpiHid(PciRootHid, 1).Pci(1, 0).Build();
    auto* path = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(const_cast<uint8_t*>(other.data()));
    // Kept to show that a search without a match leaves the caller's pointer where it was.
    auto* const start = path;
    EFI_HANDLE device = nullptr;
    EXPECT_EQ(m_bootServices.LocateDevicePath(Mutable(ProtocolA), &path, &device), EFI_NOT_FOUND);
    EXPECT_EQ(path, start);
    EXPECT_EQ(m_bootServices.LocateDevicePath(Mutable(ProtocolB), &path, &device), EFI_NOT_FOUND)
        << "no handle carries the protocol";

    // Separates two errors: no pointer to a path pointer at all, and a valid pointer to a path
    // pointer that is null.
    EFI_DEVICE_PATH_PROTOCOL* nullPath = nullptr;
    EXPECT_EQ(m_bootServices.LocateDevicePath(nullptr, &path, &device), EFI_INVALID_PARAMETER);
    EXPECT_EQ(m_bootServices.LocateDevicePath(Mutable(ProtocolA), nullptr, &device), EFI_INVALID_PARAMETER);
    EXPECT_EQ(m_bootServices.LocateDevicePath(Mutable(ProtocolA), &nullPath, &device), EFI_INVALID_PARAMETER);
    EXPECT_EQ(m_bootServices.LocateDevicePath(Mutable(ProtocolA), &path, nullptr), EFI_INVALID_PARAMETER);

    // A node shorter than its own header would loop forever; it is refused instead.
    uint8_t malformed[]
        = { HARDWARE_DEVICE_PATH, HW_PCI_DP, 0, 0, END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0 };
    auto* bad = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(malformed);
    EXPECT_EQ(m_bootServices.LocateDevicePath(Mutable(ProtocolA), &bad, &device), EFI_INVALID_PARAMETER);
}

//
// OpenProtocol: who may hold a protocol, and how.
//

class UefiOpenProtocol : public UefiHandles {
protected:
    // The two drivers are simply two distinct valid handles to act as agents. ProtocolB is there
    // because a handle needs at least one protocol to exist.
    void SetUp() override
    {
        m_controller = NewHandleWith(ProtocolA, &m_interfaceA);
        m_driverOne = NewHandleWith(ProtocolB, &m_interfaceB);
        m_driverTwo = NewHandleWith(ProtocolB, &m_interfaceB);
    }

    // Opens the controller's ProtocolA for an agent, with the controller also given as the
    // controlling handle, and returns the status for the test to judge.
    EFI_STATUS Open(EFI_HANDLE agent, UINT32 attributes)
    {
        void* interface = nullptr;
        auto const status = m_bootServices.OpenProtocol(
            m_controller, Mutable(ProtocolA), &interface, agent, m_controller, attributes);
        // The interface is expected on EFI_ALREADY_STARTED as well as on success. A test open
        // merely asks whether the protocol is there, so its output is not checked.
        if ((status == EFI_SUCCESS || status == EFI_ALREADY_STARTED) && attributes != EFI_OPEN_PROTOCOL_TEST_PROTOCOL) {
            EXPECT_EQ(interface, &m_interfaceA);
        }
        return status;
    }

    // Takes no attributes: a hold is found by its agent and controller, however it was opened.
    EFI_STATUS Close(EFI_HANDLE agent)
    {
        return m_bootServices.CloseProtocol(m_controller, Mutable(ProtocolA), agent, m_controller);
    }

    EFI_HANDLE m_controller { nullptr };
    EFI_HANDLE m_driverOne { nullptr };
    EFI_HANDLE m_driverTwo { nullptr };
};

// The steps share one controller and build on each other, so their order is part of the test. A
// by-driver hold shuts out other agents' by-driver and exclusive opens but not a plain get.
TEST_F(UefiOpenProtocol, ByDriverIsExclusiveBetweenAgents)
{
    enum class Step { Open, Close };
    struct Case {
        char const* What;
        Step Kind;
        EFI_HANDLE Agent;
        UINT32 Attributes;
        EFI_STATUS Expected;
    };
    constexpr UINT32 ByDriver = EFI_OPEN_PROTOCOL_BY_DRIVER;
    constexpr UINT32 Exclusive = EFI_OPEN_PROTOCOL_EXCLUSIVE;
    constexpr UINT32 Get = EFI_OPEN_PROTOCOL_GET_PROTOCOL;
    // The first driver's close clears the way for the second. Its later attempt is refused and
    // leaves no record, which is why its last close finds nothing to release.
    Case const steps[] = {
        { "first driver takes it", Step::Open, m_driverOne, ByDriver, EFI_SUCCESS },
        { "the same driver again", Step::Open, m_driverOne, ByDriver, EFI_ALREADY_STARTED },
        { "another driver", Step::Open, m_driverTwo, ByDriver, EFI_ACCESS_DENIED },
        { "another driver, exclusively", Step::Open, m_driverTwo, ByDriver | Exclusive, EFI_ACCESS_DENIED },
        { "another agent, exclusive only", Step::Open, m_driverTwo, Exclusive, EFI_ACCESS_DENIED },
        { "anyone may still get it", Step::Open, m_driverTwo, Get, EFI_SUCCESS },
        { "first driver lets go", Step::Close, m_driverOne, 0, EFI_SUCCESS },
        { "second driver takes it exclusively", Step::Open, m_driverTwo, ByDriver | Exclusive, EFI_SUCCESS },
        { "first driver is now refused", Step::Open, m_driverOne, ByDriver, EFI_ACCESS_DENIED },
        { "closing what it does not hold", Step::Close, m_driverOne, 0, EFI_NOT_FOUND },
    };
    // Uses EXPECT, so a failing step does not hide the results of those after it.
    for (auto const& step : steps) {
        auto const status = step.Kind == Step::Open ? Open(step.Agent, step.Attributes) : Close(step.Agent);
        EXPECT_EQ(status, step.Expected) << step.What;
    }
}

// Four opens give two records: the two equal opens by the first driver share one with a count of
// 2, the by-driver open has its own, and the test open has none.
TEST_F(UefiOpenProtocol, InformationCountsRepeatedOpens)
{
    ASSERT_EQ(Open(m_driverOne, EFI_OPEN_PROTOCOL_GET_PROTOCOL), EFI_SUCCESS);
    ASSERT_EQ(Open(m_driverOne, EFI_OPEN_PROTOCOL_GET_PROTOCOL), EFI_SUCCESS);
    ASSERT_EQ(Open(m_driverTwo, EFI_OPEN_PROTOCOL_BY_DRIVER), EFI_SUCCESS);
    ASSERT_EQ(Open(m_driverTwo, EFI_OPEN_PROTOCOL_TEST_PROTOCOL), EFI_SUCCESS);

    EFI_OPEN_PROTOCOL_INFORMATION_ENTRY* entries = nullptr;
    UINTN count = 0;
    ASSERT_EQ(m_bootServices.OpenProtocolInformation(m_controller, Mutable(ProtocolA), &entries, &count), EFI_SUCCESS);
    ASSERT_EQ(count, 2u) << "a test open leaves no record";
    EXPECT_EQ(entries[0].AgentHandle, m_driverOne);
    EXPECT_EQ(entries[0].OpenCount, 2u);
    EXPECT_EQ(entries[1].Attributes, static_cast<UINT32>(EFI_OPEN_PROTOCOL_BY_DRIVER));
    EXPECT_EQ(m_bootServices.FreePool(entries), EFI_SUCCESS);
    // A protocol that is not on the handle is EFI_NOT_FOUND, unlike one that is there but has not
    // been opened.
    EXPECT_EQ(
        m_bootServices.OpenProtocolInformation(m_controller, Mutable(ProtocolC), &entries, &count), EFI_NOT_FOUND);
}

TEST_F(UefiOpenProtocol, BadOpensAreRefused)
{
    void* interface = &m_interfaceC;
    // Each case starts from a usable call and spoils one thing about it. Protocol and Interface
    // are pointers so that they can be null themselves.
    struct Case {
        char const* What;
        EFI_HANDLE Handle;
        EFI_GUID const* Protocol;
        void** Interface;
        EFI_HANDLE Agent;
        EFI_HANDLE Controller;
        UINT32 Attributes;
        EFI_STATUS Expected;
    } const cases[] = {
        { "no protocol", m_controller, nullptr, &interface, m_driverOne, m_controller, EFI_OPEN_PROTOCOL_GET_PROTOCOL,
            EFI_INVALID_PARAMETER },
        { "no interface pointer", m_controller, &ProtocolA, nullptr, m_driverOne, m_controller,
            EFI_OPEN_PROTOCOL_GET_PROTOCOL, EFI_INVALID_PARAMETER },
        { "no handle", nullptr, &ProtocolA, &interface, m_driverOne, m_controller, EFI_OPEN_PROTOCOL_GET_PROTOCOL,
            EFI_INVALID_PARAMETER },
        { "no attributes", m_controller, &ProtocolA, &interface, m_driverOne, m_controller, 0, EFI_INVALID_PARAMETER },
        { "unknown attributes", m_controller, &ProtocolA, &interface, m_driverOne, m_controller, 0x40,
            EFI_INVALID_PARAMETER },
        { "by driver without an agent", m_controller, &ProtocolA, &interface, nullptr, m_controller,
            EFI_OPEN_PROTOCOL_BY_DRIVER, EFI_INVALID_PARAMETER },
        { "by driver without a controller", m_controller, &ProtocolA, &interface, m_driverOne, nullptr,
            EFI_OPEN_PROTOCOL_BY_DRIVER, EFI_INVALID_PARAMETER },
        { "a child that is its own controller", m_controller, &ProtocolA, &interface, m_driverOne, m_controller,
            EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER, EFI_INVALID_PARAMETER },
        { "a protocol the handle lacks", m_controller, &ProtocolC, &interface, m_driverOne, m_controller,
            EFI_OPEN_PROTOCOL_BY_DRIVER, EFI_UNSUPPORTED },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(m_bootServices.OpenProtocol(
                      c.Handle, const_cast<EFI_GUID*>(c.Protocol), c.Interface, c.Agent, c.Controller, c.Attributes),
            c.Expected)
            << c.What;
    }
    // None of the refused opens may leave a record, or it could block a later open or uninstall.
    EXPECT_TRUE(m_handles.OpenRecords(m_controller, ProtocolA).empty());
}

//
// Protocol notifications.
//

struct InstallWatch {
    EFI_GUID Protocol;
    // The search key, written by RegisterProtocolNotify. It must be set before the event is
    // signalled: with a null key LocateProtocol would return the first interface every time and
    // the loop in CollectInstalled would not end.
    void* Registration { nullptr };
    std::vector<void*> Seen;
    // What a plain search for Other found at the moment each entry of Seen was added; nothing is
    // added when Other is not installed yet.
    std::vector<void*> SeenOther;
    EFI_GUID Other;
};

// Collects what is new since the last run. One signal may stand for several installs, so it asks
// the key again until nothing is left.
VOID EFIAPI CollectInstalled(EFI_EVENT, VOID* context)
{
    auto* watch = static_cast<InstallWatch*>(context);
    auto* bootServices = UefiEnvironment::Current()->BootServices();
    void* interface = nullptr;
    // Each successful search moves the key on by one interface, which is what ends the loop.
    while (bootServices->LocateProtocol(&watch->Protocol, watch->Registration, &interface) == EFI_SUCCESS) {
        watch->Seen.push_back(interface);
        void* other = nullptr;
        // The null key makes this an ordinary search that leaves the registration's position
        // alone.
        if (bootServices->LocateProtocol(&watch->Other, nullptr, &other) == EFI_SUCCESS)
            watch->SeenOther.push_back(other);
    }
}

TEST_F(UefiHandles, NotifyRunsAfterEachInstallAndItsKeyReportsEachInterfaceOnce)
{
    // Installed before the registration, so no signal announces it; the key must still report it
    // later.
    NewHandleWith(ProtocolA, &m_interfaceA);
    InstallWatch watch { ProtocolA, nullptr, {}, {}, ProtocolB };
    EFI_EVENT event = nullptr;
    ASSERT_EQ(
        m_bootServices.CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CollectInstalled, &watch, &event), EFI_SUCCESS);
    ASSERT_EQ(m_bootServices.RegisterProtocolNotify(Mutable(ProtocolA), event, &watch.Registration), EFI_SUCCESS);
    EXPECT_TRUE(watch.Seen.empty()) << "registering signals nothing by itself";

    // A first signal by hand finds what was installed before the registration.
    ASSERT_EQ(m_bootServices.SignalEvent(event), EFI_SUCCESS);
    EXPECT_EQ(watch.Seen, (std::vector<void*> { &m_interfaceA }));

    // The notify runs after the whole call, so it sees the call's other protocols too.
    EFI_HANDLE handle = nullptr;
    // ProtocolA is listed before ProtocolB. Had the notify run as soon as ProtocolA was in place,
    // its search for ProtocolB would have failed and SeenOther would be empty.
    ASSERT_EQ(m_bootServices.InstallMultipleProtocolInterfaces(
                  &handle, Mutable(ProtocolA), &m_interfaceB, Mutable(ProtocolB), &m_interfaceC, nullptr),
        EFI_SUCCESS);
    EXPECT_EQ(watch.Seen, (std::vector<void*> { &m_interfaceA, &m_interfaceB }));
    EXPECT_EQ(watch.SeenOther, (std::vector<void*> { &m_interfaceC }));

    NewHandleWith(ProtocolB, &m_interfaceB);
    EXPECT_EQ(watch.Seen.size(), 2u) << "other protocols do not signal";

    // Only the newest interface is added, since the key has already passed the first two.
    NewHandleWith(ProtocolA, &m_interfaceC);
    EXPECT_EQ(watch.Seen, (std::vector<void*> { &m_interfaceA, &m_interfaceB, &m_interfaceC }));

    // Closing the event ends its registration too. The old key then finds nothing, although
    // ProtocolA is still installed on three handles.
    ASSERT_EQ(m_bootServices.CloseEvent(event), EFI_SUCCESS);
    EXPECT_EQ(m_handles.NotifyRegistrations(), 0u);
    void* interface = nullptr;
    EXPECT_EQ(m_bootServices.LocateProtocol(Mutable(ProtocolA), watch.Registration, &interface), EFI_NOT_FOUND);
}

TEST_F(UefiHandles, RegisterNotifySearchGivesOneNewHandlePerCall)
{
    EFI_EVENT event = nullptr;
    // A plain event without a notify function can be registered as well; the test polls it with
    // CheckEvent.
    ASSERT_EQ(m_bootServices.CreateEvent(0, 0, nullptr, nullptr, &event), EFI_SUCCESS);
    auto* first = NewHandleWith(ProtocolA, &m_interfaceA);
    void* registration = nullptr;
    ASSERT_EQ(m_bootServices.RegisterProtocolNotify(Mutable(ProtocolA), event, &registration), EFI_SUCCESS);
    auto* second = NewHandleWith(ProtocolA, &m_interfaceB);
    // The install after the registration signalled the event.
    EXPECT_EQ(m_bootServices.CheckEvent(event), EFI_SUCCESS);

    std::vector<EFI_HANDLE> reported;
    UINTN count = 0;
    EFI_HANDLE* handles = nullptr;
    // Each call hands out one handle that the key has not reported yet, in a pool buffer of its
    // own, and fails when none is left. The handle from before the registration is reported too,
    // ahead of the newer one.
    while (
        m_bootServices.LocateHandleBuffer(ByRegisterNotify, nullptr, registration, &count, &handles) == EFI_SUCCESS) {
        EXPECT_EQ(count, 1u);
        reported.push_back(handles[0]);
        EXPECT_EQ(m_bootServices.FreePool(handles), EFI_SUCCESS);
    }
    EXPECT_EQ(reported, (std::vector<EFI_HANDLE> { first, second }));
    // A registration without an event to signal is refused.
    EXPECT_EQ(m_bootServices.RegisterProtocolNotify(Mutable(ProtocolA), nullptr, &registration), EFI_INVALID_PARAMETER);
}

}
