/*
 * Computes CRC-32 bit by bit, without a lookup table, and stamps it into UEFI table headers.
 */
#include "Crc32.h"

namespace Emulator {

uint32_t Crc32(void const* data, size_t size)
{
    auto const* bytes = static_cast<uint8_t const*>(data);
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        crc ^= bytes[i];
        // 0 - 1 is all ones, so the polynomial applies only when the low bit is set.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void UpdateTableCrc(EFI_TABLE_HEADER& header, void const* table)
{
    header.CRC32 = 0;
    header.CRC32 = Crc32(table, header.HeaderSize);
}

}
