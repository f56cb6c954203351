/*
 * Decides which accesses pass a PCI bridge and hands them to the functions on its secondary bus.
 * Memory and port accesses are tested against the windows in the bridge's own configuration
 * registers, configuration accesses against its bus numbers, and a disabled link stops both.
 * Functions are asked in the order of attachment, and bridges below repeat the same steps. An
 * access that was forwarded but claimed by nobody sets the master-abort bit, while one that was
 * not forwarded leaves no trace. MemoryStoreRoute follows the memory path without storing, to find
 * a target and bounds the machine can reuse.
 */
#include "PciBridge.h"

#include <algorithm>

namespace Emulator {

namespace {

constexpr uint64_t VgaMemoryBase = 0xA0000;
constexpr uint64_t VgaMemoryLimit = 0xBFFFF;
constexpr uint64_t DispiIndexPort = 0x1CE;
constexpr uint64_t DispiDataPort = 0x1CF;

[[nodiscard]] bool IsVgaPort(uint64_t port)
{
    return (port >= 0x3B0 && port <= 0x3BB) || (port >= 0x3C0 && port <= 0x3DF);
}

}

PciBridge::PciBridge(std::string label, PciIdentity const& identity, uint8_t expressPortType)
    : PciFunction(std::move(label), identity, PciHeaderType::Bridge)
{
    // Both bridges of the path are PCI Express parts; the capability sits where their
    // link control lands at 0x50 (root port) and 0x90 (BMC bridge).
    AddExpressCapability(expressPortType == 0x4 ? 0x40 : 0x80, expressPortType);
}

// The bridge keeps a plain pointer and does not own the function, which must outlive it. The first
// one attached is also the only one MemoryStoreRoute follows.
void PciBridge::AttachSecondary(PciSlot slot, PciFunction& function)
{
    DecodingChanged();
    m_secondary.emplace_back(slot, &function);
}

PciFunction* PciBridge::FunctionAt(PciSlot slot) const
{
    for (auto const& [where, function] : m_secondary) {
        if (where == slot)
            return function;
    }
    return nullptr;
}

bool PciBridge::LinkDisabled() const
{
    // A capability offset of 0 means there is none, and such a bridge counts as having its link
    // up.
    return ExpressCapability() != 0
        && (PeekConfiguration(ExpressCapability() + LinkControlOffset, 2) & LinkControlLinkDisable) != 0;
}

void PciBridge::SetLinkControl(uint16_t value)
{
    if (ExpressCapability() != 0)
        StoreConfiguration(ExpressCapability() + LinkControlOffset, 2, value);
}

bool PciBridge::ForwardsBus(uint8_t bus) const
{
    // Bus 0 is always a root bus; a bridge whose bus numbers are still at their reset
    // value of 0 forwards nothing, nor does one whose link is down.
    if (LinkDisabled())
        return false;
    uint8_t const secondary = SecondaryBus();
    // Both ends are included: secondary 1 and subordinate 3 forward buses 1, 2 and 3. A
    // subordinate number below the secondary forwards nothing.
    return secondary != 0 && bus >= secondary && bus <= SubordinateBus();
}

std::optional<uint64_t> PciBridge::ForwardConfigurationRead(PciAddress const& address, uint8_t width)
{
    if (!ForwardsBus(address.bus))
        return std::nullopt;
    // The secondary bus itself is answered by the functions attached here; higher bus numbers have
    // to go through a bridge below.
    if (address.bus == SecondaryBus()) {
        auto* function = FunctionAt({ address.device, address.function });
        if (!function) {
            NoteMasterAbort();
            return std::nullopt;
        }
        return function->ConfigurationRead(address, width);
    }
    for (auto const& [slot, function] : m_secondary) {
        if (function->HeaderType() != PciHeaderType::Bridge)
            continue;
        // The cast relies on each function with a bridge header being a PciBridge.
        auto& bridge = static_cast<PciBridge&>(*function);
        if (!bridge.ForwardsBus(address.bus))
            continue;
        // The first bridge whose range holds the bus settles the access, and its siblings are not
        // tried. On failure each bridge on the way back up records its own master abort.
        auto value = bridge.ForwardConfigurationRead(address, width);
        if (!value)
            NoteMasterAbort();
        return value;
    }
    NoteMasterAbort();
    return std::nullopt;
}

bool PciBridge::ForwardConfigurationWrite(PciAddress const& address, uint8_t width, uint64_t value)
{
    if (!ForwardsBus(address.bus))
        return false;
    if (address.bus == SecondaryBus()) {
        auto* function = FunctionAt({ address.device, address.function });
        if (!function) {
            NoteMasterAbort();
            return false;
        }
        // The write counts as claimed once the function exists, whatever the function does with
        // the value.
        function->ConfigurationWrite(address, width, value);
        return true;
    }
    for (auto const& [slot, function] : m_secondary) {
        if (function->HeaderType() != PciHeaderType::Bridge)
            continue;
        auto& bridge = static_cast<PciBridge&>(*function);
        if (!bridge.ForwardsBus(address.bus))
            continue;
        bool const claimed = bridge.ForwardConfigurationWrite(address, width, value);
        if (!claimed)
            NoteMasterAbort();
        return claimed;
    }
    NoteMasterAbort();
    return false;
}

bool PciBridge::ForwardsMemory(uint64_t address) const
{
    if (!MemorySpaceEnabled())
        return false;
    if (VgaEnabled() && address >= VgaMemoryBase && address <= VgaMemoryLimit)
        return true;
    // The low half of the register holds the base and the high half the limit, in 1 MiB steps.
    // 0xFE10FE00 gives 0xFE000000 to 0xFE1FFFFF. A base above the limit closes the window; a
    // register of zero does not, as it spans the first 1 MiB.
    uint32_t const window = PeekConfiguration(0x20, 4);
    uint64_t const base = uint64_t { window & 0xFFF0u } << 16;
    uint64_t const limit = uint64_t { window & 0xFFF00000u } | 0xFFFFF;
    if (base <= limit && address >= base && address <= limit)
        return true;
    uint32_t const prefetchable = PeekConfiguration(0x24, 4);
    uint64_t const prefetchableBase = uint64_t { prefetchable & 0xFFF0u } << 16;
    uint64_t const prefetchableLimit = uint64_t { prefetchable & 0xFFF00000u } | 0xFFFFF;
    return prefetchableBase <= prefetchableLimit && address >= prefetchableBase && address <= prefetchableLimit;
}

BusDevice* PciBridge::MemoryStoreRoute(uint64_t address, uint8_t width, uint64_t& lowest, uint64_t& highest)
{
    if (!MemorySpaceEnabled() || m_secondary.empty())
        return nullptr;
    // The window (or the VGA range) that holds the whole store bounds the route.
    uint64_t const last = address + width - 1;
    // Takes only a range that holds the first and last byte, then intersects it with the bounds
    // from the bridges above. An outer end of 0xFE200000 and an inner limit of 0xFE0FFFFF leave
    // 0xFE100000 as the exclusive end.
    auto within = [&](uint64_t base, uint64_t limit) {
        if (base > limit || address < base || last > limit)
            return false;
        lowest = std::max(lowest, base);
        highest = std::min(highest, limit + 1);
        return true;
    };
    uint32_t const window = PeekConfiguration(0x20, 4);
    uint32_t const prefetchable = PeekConfiguration(0x24, 4);
    // Evaluation stops at the first range that fits, so a single range narrows the bounds.
    bool const forwarded = (VgaEnabled() && within(VgaMemoryBase, VgaMemoryLimit))
        || within(uint64_t { window & 0xFFF0u } << 16, uint64_t { window & 0xFFF00000u } | 0xFFFFF)
        || within(uint64_t { prefetchable & 0xFFF0u } << 16, uint64_t { prefetchable & 0xFFF00000u } | 0xFFFFF);
    if (!forwarded)
        return nullptr;
    // Only the function asked first can be routed to, since no other can claim the store ahead of
    // it.
    return m_secondary.front().second->MemoryStoreRoute(address, width, lowest, highest);
}

bool PciBridge::ForwardsPort(uint64_t port) const
{
    if (!IoSpaceEnabled())
        return false;
    uint16_t const control = static_cast<uint16_t>(PeekConfiguration(0x3E, 2));
    if (control & BridgeControlVgaEnable) {
        // Without 16-bit decode the VGA ranges alias through the upper port bits.
        uint64_t const decoded = (control & BridgeControlVga16BitDecode) ? port : (port & 0x3FF);
        if (IsVgaPort(decoded))
            return true;
        if (m_forwardsDispiPorts && (port == DispiIndexPort || port == DispiDataPort))
            return true;
    }
    // The upper four bits of each byte give address bits 12 to 15, so 0xD0 in both opens 0xD000 to
    // 0xDFFF. With ISA Enable set, 0xD0FF still passes and 0xD100 does not.
    uint64_t const base = uint64_t { PeekConfiguration(0x1C, 1) & 0xF0u } << 8;
    uint64_t const limit = uint64_t { PeekConfiguration(0x1D, 1) & 0xF0u } << 8 | 0xFFF;
    if (base > limit || port < base || port > limit)
        return false;
    // ISA Enable keeps the upper 768 bytes of every 1 KiB block for the ISA side.
    return !((control & BridgeControlIsaEnable) && (port & 0x300) != 0);
}

bool PciBridge::Forwards(AccessSpace space, uint64_t address) const
{
    if (LinkDisabled())
        return false;
    switch (space) {
    case AccessSpace::Memory:
        return ForwardsMemory(address);
    case AccessSpace::Port:
        return ForwardsPort(address);
    case AccessSpace::PciConfiguration:
        // Configuration accesses are routed by bus number through ForwardConfigurationRead and
        // ForwardConfigurationWrite instead.
        return false;
    }
    return false;
}

std::optional<uint64_t> PciBridge::Read(AccessSpace space, uint64_t address, uint8_t width)
{
    if (!Forwards(space, address))
        return std::nullopt;
    for (auto const& [slot, function] : m_secondary) {
        if (auto value = function->Read(space, address, width))
            return value;
    }
    // Nobody below claimed it: the bridge records the master abort and the processor gets
    // all ones, left to the machine so that the access is logged as undecoded.
    NoteMasterAbort();
    return std::nullopt;
}

bool PciBridge::Write(AccessSpace space, uint64_t address, uint8_t width, uint64_t value)
{
    if (!Forwards(space, address))
        return false;
    for (auto const& [slot, function] : m_secondary) {
        if (function->Write(space, address, width, value))
            return true;
    }
    NoteMasterAbort();
    return false;
}

void PciBridge::NoteMasterAbort()
{
    uint16_t const status = static_cast<uint16_t>(PeekConfiguration(0x1E, 2));
    // Sets the one bit on top of the status already held, so earlier status bits survive.
    StoreConfiguration(0x1E, 2, status | SecondaryStatusReceivedMasterAbort);
}

}
