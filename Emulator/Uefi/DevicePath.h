#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <Uefi.h>

namespace Emulator {

// Device paths as bytes, for the host side that builds them (controllers, ConOut) and for
// services that must walk paths they did not build without running off a malformed one.
class DevicePathBuilder {
public:
    DevicePathBuilder& Node(uint8_t type, uint8_t subType, std::span<uint8_t const> body = {});
    DevicePathBuilder& AcpiHid(uint32_t hid, uint32_t uid);
    DevicePathBuilder& AcpiAdr(uint32_t adr);
    DevicePathBuilder& Pci(uint8_t device, uint8_t function);
    DevicePathBuilder& Controller(uint32_t controllerNumber);
    DevicePathBuilder& Uart(uint64_t baudRate = 115200, uint8_t dataBits = 8, uint8_t parity = 1, uint8_t stopBits = 1);
    DevicePathBuilder& VendorMessaging(EFI_GUID const& vendor);
    DevicePathBuilder& VendorHardware(EFI_GUID const& vendor);
    // Closes the current instance of a multi-instance path (as ConOut holds one per console).
    DevicePathBuilder& EndInstance();

    // The path with its end-of-path node.
    [[nodiscard]] std::vector<uint8_t> Build() const;

private:
    std::vector<uint8_t> m_bytes;
};

// Paths longer than this are taken as malformed: no real path comes near it.
inline constexpr size_t MaximumDevicePathBytes = 64 * 1024;

[[nodiscard]] inline uint16_t DevicePathNodeLength(EFI_DEVICE_PATH_PROTOCOL const& node)
{
    return static_cast<uint16_t>(node.Length[0] | (node.Length[1] << 8));
}

// End-of-instance and end-of-path nodes both end a walk over one instance.
[[nodiscard]] inline bool IsEndNode(EFI_DEVICE_PATH_PROTOCOL const& node)
{
    return node.Type == END_DEVICE_PATH_TYPE;
}

// Size of the whole path including its end-of-path node, or nothing if a node is shorter
// than its header or the path has no end within the limit. A path whose bytes are known
// (a span) gives their count as Limit: no node is read past it.
[[nodiscard]] std::optional<size_t> DevicePathSize(
    EFI_DEVICE_PATH_PROTOCOL const* path, size_t limit = MaximumDevicePathBytes);

// Bytes of the nodes of the first instance, without its end node, with the same checks.
[[nodiscard]] std::optional<size_t> DevicePathInstanceSize(
    EFI_DEVICE_PATH_PROTOCOL const* path, size_t limit = MaximumDevicePathBytes);

}
