#pragma once

#include <cstdint>

namespace Emulator {

// The three address spaces a processor reaches the platform through.
enum class AccessSpace : uint8_t {
    Memory,
    Port,
    PciConfiguration,
};

enum class AccessDirection : uint8_t {
    Read,
    Write,
};

// Access widths are in bytes, as the host image passes them.
[[nodiscard]] constexpr bool IsValidWidth(uint8_t width)
{
    return width == 1 || width == 2 || width == 4 || width == 8;
}

[[nodiscard]] constexpr uint64_t WidthMask(uint8_t width)
{
    return width >= 8 ? ~uint64_t { 0 } : (uint64_t { 1 } << (width * 8)) - 1;
}

// What a read returns when nothing on the bus answers (master abort).
[[nodiscard]] constexpr uint64_t AllOnes(uint8_t width)
{
    return WidthMask(width);
}

[[nodiscard]] constexpr bool IsNaturallyAligned(uint64_t address, uint8_t width)
{
    return width != 0 && (address & (width - 1)) == 0;
}

}
