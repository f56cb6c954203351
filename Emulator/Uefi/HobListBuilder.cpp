/*
 * Keeps the added HOBs as finished byte blocks and lays them out afresh as one contiguous list on
 * each change. A size check comes first, then MakeHob copies the caller's bytes into a padded
 * block, and Rebuild joins the blocks between the hand-off and end HOBs and installs the new
 * address in the configuration tables. Superseded lists stay in m_lists, so memory use grows with
 * the number of changes.
 */
#include "HobListBuilder.h"

#include "ConfigurationTables.h"
#include "KnownGuids.h"

#include <cstring>

namespace Emulator {

namespace {

// Rounds up to a multiple of 8: 29 becomes 32, and 32 stays 32.
constexpr size_t AlignTo8(size_t value)
{
    return (value + 7) & ~size_t { 7 };
}

// The stored length includes the zero padding, so adding it to a HOB's address gives the next
// aligned HOB. Callers must check the length first, as the cast to 16 bits would turn 65536 into
// 0.
std::vector<uint8_t> MakeHob(uint16_t type, std::span<uint8_t const> prefix, std::span<uint8_t const> body)
{
    auto const length = AlignTo8(sizeof(EFI_HOB_GENERIC_HEADER) + prefix.size() + body.size());
    std::vector<uint8_t> bytes(length, 0);
    EFI_HOB_GENERIC_HEADER header { type, static_cast<uint16_t>(length), 0 };
    std::memcpy(bytes.data(), &header, sizeof header);
    if (!prefix.empty())
        std::memcpy(bytes.data() + sizeof header, prefix.data(), prefix.size());
    if (!body.empty())
        std::memcpy(bytes.data() + sizeof header + prefix.size(), body.data(), body.size());
    return bytes;
}

}

HobListBuilder::HobListBuilder(ConfigurationTables& tables)
    : m_tables(tables)
{
    // Even with no HOBs added there is a list of two, so Start() has an element to return.
    Rebuild();
}

ErrorOr<void> HobListBuilder::AddGuidHob(EFI_GUID const& name, std::span<uint8_t const> data)
{
    // With the 24-byte header, 65504 bytes of data fit exactly; 65505 would round up to 65536 and
    // are refused.
    if (AlignTo8(sizeof(EFI_HOB_GUID_TYPE) + data.size()) > MaximumHobLength)
        return Error { EFI_BAD_BUFFER_SIZE, "the GUID HOB's data does not fit a 16-bit HOB length" };
    auto const* nameBytes = reinterpret_cast<uint8_t const*>(&name);
    m_hobs.push_back({ MakeHob(EFI_HOB_TYPE_GUID_EXTENSION, { nameBytes, sizeof(EFI_GUID) }, data) });
    Rebuild();
    return {};
}

ErrorOr<void> HobListBuilder::AddHob(uint16_t type, std::span<uint8_t const> body)
{
    if (type == EFI_HOB_TYPE_HANDOFF || type == EFI_HOB_TYPE_END_OF_HOB_LIST)
        return Error { EFI_INVALID_PARAMETER, "the hand-off and end HOBs are the builder's own" };
    if (AlignTo8(sizeof(EFI_HOB_GENERIC_HEADER) + body.size()) > MaximumHobLength)
        return Error { EFI_BAD_BUFFER_SIZE, "the HOB does not fit a 16-bit HOB length" };
    m_hobs.push_back({ MakeHob(type, {}, body) });
    Rebuild();
    return {};
}

void HobListBuilder::SetBootMode(uint32_t bootMode)
{
    m_bootMode = bootMode;
    Rebuild();
}

void HobListBuilder::Rebuild()
{
    size_t size = sizeof(EFI_HOB_HANDOFF_INFO_TABLE) + sizeof(EFI_HOB_GENERIC_HEADER);
    for (auto const& hob : m_hobs)
        size += hob.Bytes.size();
    // The division leaves no remainder, as each HOB's size is a multiple of 8; uint64_t elements
    // give the list its 8-byte alignment.
    auto storage = std::make_unique<uint64_t[]>(size / sizeof(uint64_t));
    auto* bytes = reinterpret_cast<uint8_t*>(storage.get());
    auto const base = reinterpret_cast<EFI_PHYSICAL_ADDRESS>(bytes);
    auto const endHobOffset = size - sizeof(EFI_HOB_GENERIC_HEADER);

    EFI_HOB_HANDOFF_INFO_TABLE handoff {};
    handoff.Header = { EFI_HOB_TYPE_HANDOFF, sizeof(EFI_HOB_HANDOFF_INFO_TABLE), 0 };
    handoff.Version = HandoffVersion;
    handoff.BootMode = m_bootMode;
    handoff.EfiMemoryBottom = base;
    handoff.EfiMemoryTop = base + size;
    // Bottom and top of free memory are equal: the list offers no room to allocate from.
    handoff.EfiFreeMemoryBottom = base + size;
    handoff.EfiFreeMemoryTop = base + size;
    handoff.EfiEndOfHobList = base + endHobOffset;
    std::memcpy(bytes, &handoff, sizeof handoff);

    size_t offset = sizeof handoff;
    for (auto const& hob : m_hobs) {
        std::memcpy(bytes + offset, hob.Bytes.data(), hob.Bytes.size());
        offset += hob.Bytes.size();
    }
    EFI_HOB_GENERIC_HEADER const end { EFI_HOB_TYPE_END_OF_HOB_LIST, sizeof(EFI_HOB_GENERIC_HEADER), 0 };
    std::memcpy(bytes + offset, &end, sizeof end);

    // Must precede Install, because Start() returns the last list. Moving the pointer does not
    // move the bytes, so the addresses in the hand-off HOB still hold.
    m_lists.push_back(std::move(storage));
    m_size = size;
    (void)m_tables.Install(&KnownGuids::HobList, Start());
}

}
