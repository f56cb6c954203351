/*
 * Packs a segment, bus, device, function and register offset into one 64-bit configuration address
 * and unpacks it again, and names a function's place on a bus.
 */
#pragma once

#include <cstdint>

namespace Emulator {

// A configuration-space location; converts from and to the PCI_SEGMENT_LIB_ADDRESS form.
struct PciAddress {
    uint16_t segment { 0 };
    uint8_t bus { 0 };
    uint8_t device { 0 };
    uint8_t function { 0 };
    uint16_t offset { 0 };

    [[nodiscard]] static constexpr PciAddress FromSegmentLibAddress(uint64_t address)
    {
        // The narrowing casts cut off the higher fields. 0x219010 gives bus 2, device 3, function
        // 1 and offset 0x10.
        return PciAddress {
            .segment = static_cast<uint16_t>(address >> 32),
            .bus = static_cast<uint8_t>(address >> 20),
            .device = static_cast<uint8_t>((address >> 15) & 0x1F),
            .function = static_cast<uint8_t>((address >> 12) & 0x7),
            .offset = static_cast<uint16_t>(address & 0xFFF),
        };
    }

    [[nodiscard]] constexpr uint64_t ToSegmentLibAddress() const
    {
        // Masks keep an oversized device, function or offset from spilling into the neighbouring
        // field.
        return uint64_t { segment } << 32 | uint64_t { bus } << 20 | uint64_t { device & 0x1Fu } << 15
            | uint64_t { function & 0x7u } << 12 | (offset & 0xFFFu);
    }

    constexpr bool operator==(PciAddress const&) const = default;
};

// Where a function sits on its bus.
struct PciSlot {
    uint8_t device { 0 };
    uint8_t function { 0 };

    constexpr bool operator==(PciSlot const&) const = default;
};

}
