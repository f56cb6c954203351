/*
 * Routes a configuration cycle within one segment. A root function at the exact bus, device and
 * function answers first; otherwise the first attached bridge that forwards the bus takes the
 * cycle, and its answer is final. If neither exists, the caller learns that no one answered.
 */
#include "PciSegment.h"

#include "PciBridge.h"

namespace Emulator {

// Only the pointer is kept, so the function must outlive its use through the segment.
void PciSegment::AttachRootFunction(uint8_t bus, PciSlot slot, PciFunction& function)
{
    m_rootFunctions.push_back({ bus, slot, &function });
}

PciFunction* PciSegment::RootFunctionAt(PciAddress const& address) const
{
    for (auto const& root : m_rootFunctions) {
        if (root.bus == address.bus && root.slot == PciSlot { address.device, address.function })
            return root.function;
    }
    return nullptr;
}

PciBridge* PciSegment::BridgeForwarding(uint8_t bus) const
{
    for (auto const& root : m_rootFunctions) {
        if (root.function->HeaderType() != PciHeaderType::Bridge)
            continue;
        // The cast is unchecked and relies on functions with a bridge header being PciBridge
        // objects.
        auto* bridge = static_cast<PciBridge*>(root.function);
        if (bridge->ForwardsBus(bus))
            return bridge;
    }
    return nullptr;
}

std::optional<uint64_t> PciSegment::Read(PciAddress const& address, uint8_t width)
{
    if (auto* function = RootFunctionAt(address))
        return function->ConfigurationRead(address, width);
    if (auto* bridge = BridgeForwarding(address.bus))
        return bridge->ForwardConfigurationRead(address, width);
    return std::nullopt;
}

bool PciSegment::Write(PciAddress const& address, uint8_t width, uint64_t value)
{
    if (auto* function = RootFunctionAt(address)) {
        function->ConfigurationWrite(address, width, value);
        return true;
    }
    if (auto* bridge = BridgeForwarding(address.bus))
        return bridge->ForwardConfigurationWrite(address, width, value);
    return false;
}

}
