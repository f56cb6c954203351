#pragma once

#include <cstddef>
#include <cstdint>

#include <Uefi.h>

namespace Emulator {

// The CRC-32 of the UEFI tables (the IEEE 802.3 polynomial, reflected).
[[nodiscard]] uint32_t Crc32(void const* data, size_t size);

// Recomputes a table's header CRC over HeaderSize bytes, with the CRC field zero meanwhile.
void UpdateTableCrc(EFI_TABLE_HEADER& header, void const* table);

}
