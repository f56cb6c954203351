// DevicePathLib: instance walk of a ConOut-like multi-instance path, validity, size,
// duplication and appending, with the pool balance checked.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <Uefi.h>
#include <Protocol/DevicePath.h>
#include <Library/DevicePathLib.h>
#include <Library/MemoryAllocationLib.h>

#include "TestSupport.h"

namespace {

// A device path as bytes: nodes of a given total length, filled with their index.
class PathBytes {
public:
    // The length goes into header bytes 2 and 3, low byte first, exactly as given, but at least 4
    // bytes are laid down. A length of 0 to 3 thus makes a malformed node with a complete header.
    // The filler is the node's byte offset cut to 8 bits. Returning the object allows chained
    // calls.
    PathBytes& Node(UINT8 Type, UINT8 SubType, UINT16 Length)
    {
        size_t Start = Bytes.size();

        Bytes.resize(Start + std::max<UINT16>(Length, 4), static_cast<UINT8>(Start));
        Bytes[Start] = Type;
        Bytes[Start + 1] = SubType;
        Bytes[Start + 2] = static_cast<UINT8>(Length);
        Bytes[Start + 3] = static_cast<UINT8>(Length >> 8);
        return *this;
    }

    PathBytes& EndInstance() { return Node(END_DEVICE_PATH_TYPE, END_INSTANCE_DEVICE_PATH_SUBTYPE, 4); }
    PathBytes& End() { return Node(END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4); }
    // The pointer leads into the vector, so adding another node can invalidate it; finish the path
    // first.
    EFI_DEVICE_PATH_PROTOCOL* Path() { return reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(Bytes.data()); }

    std::vector<UINT8> Bytes;
};

// The serial console: PciRoot/Pci/Acpi(PNP0501)/Uart/VenMsg.
PathBytes& SerialInstance(PathBytes& Path)
{
    // Only types, subtypes and lengths matter to these tests; the node bodies are filler.
    return Path.Node(ACPI_DEVICE_PATH, ACPI_DP, 12)
        .Node(HARDWARE_DEVICE_PATH, HW_PCI_DP, 6)
        .Node(ACPI_DEVICE_PATH, ACPI_DP, 12)
        .Node(MESSAGING_DEVICE_PATH, MSG_UART_DP, 19)
        .Node(MESSAGING_DEVICE_PATH, MSG_VENDOR_DP, 20);
}

// The display: PciRoot/Pci/AcpiAdr.
PathBytes& DisplayInstance(PathBytes& Path)
{
    return Path.Node(ACPI_DEVICE_PATH, ACPI_DP, 12)
        .Node(HARDWARE_DEVICE_PATH, HW_PCI_DP, 6)
        .Node(ACPI_DEVICE_PATH, ACPI_ADR_DP, 8);
}

// Neither size includes an end node: 69 bytes for the serial instance and 26 for the display.
constexpr UINTN kSerialSize = 12 + 6 + 12 + 19 + 20;
constexpr UINTN kDisplaySize = 12 + 6 + 8;

// Each path a test receives from the library must go back through FreePool before the test ends.
// The balance also shows that calls which return null leave no allocation behind.
class DevicePathLibTest : public testing::Test {
protected:
    void TearDown() override { EXPECT_EQ(Services.LiveAllocations, 0u) << "pool leaked"; }

    FakeBootServices Services;
};

TEST_F(DevicePathLibTest, InstanceWalkCopiesEachInstanceWithAnEndNode)
{
    PathBytes ConOut;

    SerialInstance(ConOut).EndInstance();
    DisplayInstance(ConOut).End();

    EFI_DEVICE_PATH_PROTOCOL* Remaining = ConOut.Path();
    UINTN Size = 0;

    // Remaining is the cursor of the walk: each call returns a pool copy of one instance and moves
    // the cursor in the original path.
    EFI_DEVICE_PATH_PROTOCOL* First = GetNextDevicePathInstance(&Remaining, &Size);
    ASSERT_NE(First, nullptr);
    // 69 + 4 = 73 bytes. The end-of-instance node of the source becomes an end-of-path node in the
    // copy, so the copy stands on its own as a device path.
    EXPECT_EQ(Size, kSerialSize + END_DEVICE_PATH_LENGTH);
    EXPECT_EQ(std::memcmp(First, ConOut.Bytes.data(), kSerialSize), 0);
    EXPECT_TRUE(IsDevicePathEnd(reinterpret_cast<UINT8*>(First) + kSerialSize));
    EXPECT_EQ(GetDevicePathSize(First), Size);
    // The cursor skips the 4-byte separator too and lands at offset 73, on the display's first
    // node.
    EXPECT_EQ(Remaining, reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(ConOut.Bytes.data() + kSerialSize + 4));

    // The caller's own walk: the UART node, which is not the first.
    EFI_DEVICE_PATH_PROTOCOL* Node = First;
    UINTN Index = 0;
    // The loop steps before it tests, so the first node is never examined: PCI is 1, the second
    // ACPI node 2 and the UART 3.
    while (!IsDevicePathEnd(Node = NextDevicePathNode(Node))) {
        Index++;
        if ((DevicePathType(Node) == MESSAGING_DEVICE_PATH) && (DevicePathSubType(Node) == MSG_UART_DP)) {
            break;
        }
    }

    EXPECT_EQ(Index, 3u);
    EXPECT_EQ(DevicePathNodeLength(Node), 19u);

    EFI_DEVICE_PATH_PROTOCOL* Second = GetNextDevicePathInstance(&Remaining, &Size);
    ASSERT_NE(Second, nullptr);
    EXPECT_EQ(Size, kDisplaySize + END_DEVICE_PATH_LENGTH);
    // A null cursor marks the last instance as taken; one more call then gives null and sets the
    // size to 0.
    EXPECT_EQ(Remaining, nullptr);
    EXPECT_EQ(GetNextDevicePathInstance(&Remaining, &Size), nullptr);
    EXPECT_EQ(Size, 0u);

    FreePool(First);
    FreePool(Second);
}

TEST_F(DevicePathLibTest, InstanceWalkOfAnInvalidPathOrWithoutPoolGivesNull)
{
    PathBytes Broken;

    // A length of 2 is shorter than the 4-byte node header itself.
    Broken.Node(ACPI_DEVICE_PATH, ACPI_DP, 2).End();
    EFI_DEVICE_PATH_PROTOCOL* Remaining = Broken.Path();
    // 99 shows that the failing call really writes the 0.
    UINTN Size = 99;
    EXPECT_EQ(GetNextDevicePathInstance(&Remaining, &Size), nullptr);
    EXPECT_EQ(Size, 0u);

    PathBytes Good;
    DisplayInstance(Good).End();
    Remaining = Good.Path();
    // The number of the allocation that is to fail, counted from 1: the next one. The path is
    // valid, so the null result can come only from the pool.
    Services.FailAllocation = Services.Allocations + 1;
    EXPECT_EQ(GetNextDevicePathInstance(&Remaining, &Size), nullptr);
    EXPECT_EQ(Size, 0u);

    EFI_DEVICE_PATH_PROTOCOL* NullPath = nullptr;
    EXPECT_EQ(GetNextDevicePathInstance(&NullPath, &Size), nullptr);
    EXPECT_EQ(GetNextDevicePathInstance(nullptr, &Size), nullptr);
}

TEST_F(DevicePathLibTest, Validity)
{
    PathBytes Display;
    DisplayInstance(Display).End();
    // 26 + 4 = 30 bytes. A bound of 0 means no limit and a larger one does no harm, while 29 cuts
    // the end node and 3 cannot hold even one header.
    const UINTN Whole = kDisplaySize + END_DEVICE_PATH_LENGTH;

    EXPECT_TRUE(IsDevicePathValid(Display.Path(), 0));
    EXPECT_TRUE(IsDevicePathValid(Display.Path(), Whole));
    EXPECT_TRUE(IsDevicePathValid(Display.Path(), Whole + 100));
    EXPECT_FALSE(IsDevicePathValid(Display.Path(), Whole - 1));
    EXPECT_FALSE(IsDevicePathValid(Display.Path(), 3));
    EXPECT_FALSE(IsDevicePathValid(nullptr, 0));

    PathBytes ShortNode;
    ShortNode.Node(HARDWARE_DEVICE_PATH, HW_PCI_DP, 3).End();
    EXPECT_FALSE(IsDevicePathValid(ShortNode.Path(), 0));

    // A walk that accepted length 0 would stay on this node for good.
    PathBytes ZeroNode;
    ZeroNode.Node(HARDWARE_DEVICE_PATH, HW_PCI_DP, 0).End();
    EXPECT_FALSE(IsDevicePathValid(ZeroNode.Path(), 0));

    // A node that claims to run past the bound.
    PathBytes Overlong;
    Overlong.Node(HARDWARE_DEVICE_PATH, HW_PCI_DP, 6).End();
    // Only the low length byte is changed, so the node claims 200 bytes in a path of 6 + 4 = 10.
    Overlong.Bytes[2] = 200;
    EXPECT_FALSE(IsDevicePathValid(Overlong.Path(), Overlong.Bytes.size()));

    // An end node of the wrong length.
    PathBytes BadEnd;
    BadEnd.Node(HARDWARE_DEVICE_PATH, HW_PCI_DP, 6).Node(END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 8);
    EXPECT_FALSE(IsDevicePathValid(BadEnd.Path(), 0));
    // Size and duplication check the path as well, and report a malformed one as 0 and null.
    EXPECT_EQ(GetDevicePathSize(BadEnd.Path()), 0u);
    EXPECT_EQ(DuplicateDevicePath(BadEnd.Path()), nullptr);
}

TEST_F(DevicePathLibTest, NodeAccessorsAndEndNodes)
{
    UINT8 Node[6] = {};

    // Only the two length bytes are written, so 0x0106 may exceed the 6-byte buffer. The low byte
    // comes first.
    EXPECT_EQ(SetDevicePathNodeLength(Node, 0x0106), 0x0106);
    EXPECT_EQ(Node[2], 0x06);
    EXPECT_EQ(Node[3], 0x01);
    EXPECT_EQ(DevicePathNodeLength(Node), 0x0106u);

    SetDevicePathEndNode(Node);
    EXPECT_TRUE(IsDevicePathEnd(Node));
    EXPECT_TRUE(IsDevicePathEndType(Node));
    EXPECT_FALSE(IsDevicePathEndInstance(Node));
    EXPECT_EQ(DevicePathNodeLength(Node), END_DEVICE_PATH_LENGTH);

    // Both kinds of end node share the type; the subtype alone tells them apart.
    Node[1] = END_INSTANCE_DEVICE_PATH_SUBTYPE;
    EXPECT_FALSE(IsDevicePathEnd(Node));
    EXPECT_TRUE(IsDevicePathEndInstance(Node));
}

TEST_F(DevicePathLibTest, DuplicateAndAppend)
{
    PathBytes Display;
    DisplayInstance(Display).End();
    PathBytes Serial;
    SerialInstance(Serial).End();

    EFI_DEVICE_PATH_PROTOCOL* Copy = DuplicateDevicePath(Display.Path());
    ASSERT_NE(Copy, nullptr);
    EXPECT_EQ(std::memcmp(Copy, Display.Bytes.data(), Display.Bytes.size()), 0);

    // Append a controller node to the copy.
    CONTROLLER_DEVICE_PATH Controller
        = { { HARDWARE_DEVICE_PATH, HW_CONTROLLER_DP, { sizeof(CONTROLLER_DEVICE_PATH), 0 } }, 7 };
    // Appending builds a new path and leaves Copy as it was, so both have to be freed. The new
    // node takes the place of the old end node, and a fresh one follows it: 26 + 8 + 4 = 38 bytes.
    EFI_DEVICE_PATH_PROTOCOL* Longer = AppendDevicePathNode(Copy, &Controller.Header);
    ASSERT_NE(Longer, nullptr);
    EXPECT_EQ(GetDevicePathSize(Longer), kDisplaySize + sizeof(Controller) + END_DEVICE_PATH_LENGTH);
    EXPECT_EQ(std::memcmp(reinterpret_cast<UINT8*>(Longer) + kDisplaySize, &Controller, sizeof(Controller)), 0);

    EFI_DEVICE_PATH_PROTOCOL* Both = AppendDevicePath(Display.Path(), Serial.Path());
    ASSERT_NE(Both, nullptr);
    EXPECT_EQ(GetDevicePathSize(Both), kDisplaySize + kSerialSize + END_DEVICE_PATH_LENGTH);
    // The comparison includes the second path's end node. The first path's end node is dropped: 26
    // + 69 + 4 = 99 bytes.
    EXPECT_EQ(std::memcmp(reinterpret_cast<UINT8*>(Both) + kDisplaySize, Serial.Bytes.data(), Serial.Bytes.size()), 0);

    // A NULL side gives a copy of the other; both NULL, an end node alone.
    EFI_DEVICE_PATH_PROTOCOL* OnlyNode = AppendDevicePathNode(nullptr, &Controller.Header);
    ASSERT_NE(OnlyNode, nullptr);
    EXPECT_EQ(GetDevicePathSize(OnlyNode), sizeof(Controller) + END_DEVICE_PATH_LENGTH);
    EFI_DEVICE_PATH_PROTOCOL* Empty = AppendDevicePath(nullptr, nullptr);
    ASSERT_NE(Empty, nullptr);
    EXPECT_EQ(GetDevicePathSize(Empty), END_DEVICE_PATH_LENGTH);

    // Five separate allocations, including the result of appending nothing to nothing.
    for (auto* Path : { Copy, Longer, Both, OnlyNode, Empty }) {
        FreePool(Path);
    }
}

}   // namespace
