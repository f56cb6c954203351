/*
 * Builds UEFI device paths as raw bytes and measures paths found in memory. The builder's typed
 * methods lay out a node body and hand it to Node, which adds the header; Build then closes the
 * path. The two size functions share one bounded walk and differ in which end node stops it and in
 * whether that node is counted.
 */
#include "DevicePath.h"

#include <algorithm>
#include <cstring>

namespace Emulator {

namespace {

// Writes the low width bytes, lowest first: 115200 (0x1C200) in 8 bytes is 00 C2 01 00 00 00 00
// 00.
void AppendLittleEndian(std::vector<uint8_t>& bytes, uint64_t value, size_t width)
{
    for (size_t i = 0; i < width; ++i)
        bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

std::vector<uint8_t> GuidBytes(EFI_GUID const& guid)
{
    std::vector<uint8_t> bytes(sizeof(EFI_GUID));
    std::memcpy(bytes.data(), &guid, sizeof(EFI_GUID));
    return bytes;
}

// Walks to the first end node within Limit bytes; returns the offset of that node.
std::optional<size_t> OffsetOfEndNode(EFI_DEVICE_PATH_PROTOCOL const* path, bool entireOnly, size_t limit)
{
    if (path == nullptr)
        return std::nullopt;
    // A caller can narrow the walk but not widen it past the maximum.
    limit = std::min(limit, MaximumDevicePathBytes);
    auto const* bytes = reinterpret_cast<uint8_t const*>(path);
    size_t offset = 0;
    for (;;) {
        // The header must fit before its length is read. Offset never exceeds limit, so the
        // subtraction below cannot wrap.
        if (offset + sizeof(EFI_DEVICE_PATH_PROTOCOL) > limit)
            return std::nullopt;
        auto const& node = *reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL const*>(bytes + offset);
        auto const length = DevicePathNodeLength(node);
        // A length below the header size could leave the walk standing still, as a length of zero
        // would.
        if (length < sizeof(EFI_DEVICE_PATH_PROTOCOL) || length > limit - offset)
            return std::nullopt;
        if (IsEndNode(node) && (!entireOnly || node.SubType == END_ENTIRE_DEVICE_PATH_SUBTYPE))
            return offset;
        offset += length;
    }
}

}

DevicePathBuilder& DevicePathBuilder::Node(uint8_t type, uint8_t subType, std::span<uint8_t const> body)
{
    // The length field counts the header too: a two-byte body gives 6.
    auto const length = sizeof(EFI_DEVICE_PATH_PROTOCOL) + body.size();
    m_bytes.push_back(type);
    m_bytes.push_back(subType);
    AppendLittleEndian(m_bytes, length, 2);
    m_bytes.insert(m_bytes.end(), body.begin(), body.end());
    return *this;
}

DevicePathBuilder& DevicePathBuilder::AcpiHid(uint32_t hid, uint32_t uid)
{
    std::vector<uint8_t> body;
    AppendLittleEndian(body, hid, 4);
    AppendLittleEndian(body, uid, 4);
    return Node(ACPI_DEVICE_PATH, ACPI_DP, body);
}

DevicePathBuilder& DevicePathBuilder::AcpiAdr(uint32_t adr)
{
    std::vector<uint8_t> body;
    AppendLittleEndian(body, adr, 4);
    return Node(ACPI_DEVICE_PATH, ACPI_ADR_DP, body);
}

DevicePathBuilder& DevicePathBuilder::Pci(uint8_t device, uint8_t function)
{
    // The function comes before the device in the node, the reverse of the parameters. Pci(0x1F,
    // 2) yields 01 01 06 00 02 1F.
    uint8_t const body[] = { function, device };
    return Node(HARDWARE_DEVICE_PATH, HW_PCI_DP, body);
}

DevicePathBuilder& DevicePathBuilder::Controller(uint32_t controllerNumber)
{
    std::vector<uint8_t> body;
    AppendLittleEndian(body, controllerNumber, 4);
    return Node(HARDWARE_DEVICE_PATH, HW_CONTROLLER_DP, body);
}

DevicePathBuilder& DevicePathBuilder::Uart(uint64_t baudRate, uint8_t dataBits, uint8_t parity, uint8_t stopBits)
{
    std::vector<uint8_t> body;
    // Four reserved bytes precede the baud rate, so the body is 4 + 8 + 3 = 15 bytes and the node
    // 19.
    AppendLittleEndian(body, 0, 4);
    AppendLittleEndian(body, baudRate, 8);
    body.push_back(dataBits);
    body.push_back(parity);
    body.push_back(stopBits);
    return Node(MESSAGING_DEVICE_PATH, MSG_UART_DP, body);
}

DevicePathBuilder& DevicePathBuilder::VendorMessaging(EFI_GUID const& vendor)
{
    return Node(MESSAGING_DEVICE_PATH, MSG_VENDOR_DP, GuidBytes(vendor));
}

DevicePathBuilder& DevicePathBuilder::VendorHardware(EFI_GUID const& vendor)
{
    return Node(HARDWARE_DEVICE_PATH, HW_VENDOR_DP, GuidBytes(vendor));
}

DevicePathBuilder& DevicePathBuilder::EndInstance()
{
    return Node(END_DEVICE_PATH_TYPE, END_INSTANCE_DEVICE_PATH_SUBTYPE);
}

std::vector<uint8_t> DevicePathBuilder::Build() const
{
    // Works on a copy, so the builder stays open and can take more nodes after a Build.
    auto bytes = m_bytes;
    bytes.push_back(END_DEVICE_PATH_TYPE);
    bytes.push_back(END_ENTIRE_DEVICE_PATH_SUBTYPE);
    AppendLittleEndian(bytes, END_DEVICE_PATH_LENGTH, 2);
    return bytes;
}

std::optional<size_t> DevicePathSize(EFI_DEVICE_PATH_PROTOCOL const* path, size_t limit)
{
    auto const end = OffsetOfEndNode(path, true, limit);
    if (!end.has_value())
        return std::nullopt;
    auto const& endNode
        = *reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL const*>(reinterpret_cast<uint8_t const*>(path) + *end);
    // The walk has already checked that the end node fits the limit. A path of one PCI node has
    // its end at offset 6 and a size of 6 + 4 = 10.
    return *end + DevicePathNodeLength(endNode);
}

std::optional<size_t> DevicePathInstanceSize(EFI_DEVICE_PATH_PROTOCOL const* path, size_t limit)
{
    // The end node's offset is the byte count before it, so a path that starts with an end node
    // gives 0, not an empty optional.
    return OffsetOfEndNode(path, false, limit);
}

}
