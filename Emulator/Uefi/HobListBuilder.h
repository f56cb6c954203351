#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include <PiDxe.h>

#include "ErrorOr.h"

namespace Emulator {

class ConfigurationTables;

// In the role of the pre-memory phase: builds the PI HOB list in host memory, the hand-off
// information table first and the end HOB last, and keeps the HOB-list configuration table
// pointing at it. Every change builds a new list; earlier lists stay valid until the builder
// goes, as a driver that kept a pointer into one may still read it.
class HobListBuilder {
public:
    static constexpr uint32_t HandoffVersion = 0x0009;
    // A HOB's length is 16 bits and a multiple of 8.
    static constexpr size_t MaximumHobLength = 0xFFF8;

    explicit HobListBuilder(ConfigurationTables& tables);
    HobListBuilder(HobListBuilder const&) = delete;
    HobListBuilder& operator=(HobListBuilder const&) = delete;

    // A GUID extension HOB: the 24-byte header, the data, zero padding to 8 bytes.
    [[nodiscard]] ErrorOr<void> AddGuidHob(EFI_GUID const& name, std::span<uint8_t const> data);
    // Any other HOB: the 8-byte generic header, then the body, padded to 8 bytes.
    [[nodiscard]] ErrorOr<void> AddHob(uint16_t type, std::span<uint8_t const> body);
    void SetBootMode(uint32_t bootMode);

    // The current list, starting with the hand-off HOB.
    [[nodiscard]] void* Start() const { return m_lists.back().get(); }
    [[nodiscard]] size_t Size() const { return m_size; }
    [[nodiscard]] size_t HobCount() const { return m_hobs.size() + 2; }

private:
    struct Hob {
        std::vector<uint8_t> Bytes;
    };

    void Rebuild();

    ConfigurationTables& m_tables;
    std::vector<Hob> m_hobs;
    uint32_t m_bootMode { 0 };
    std::vector<std::unique_ptr<uint64_t[]>> m_lists;
    size_t m_size { 0 };
};

}
