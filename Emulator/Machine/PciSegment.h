#pragma once

#include "PciAddress.h"
#include "PciFunction.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace Emulator {

class PciBridge;

// The configuration space of one PCI segment: the functions that sit on its root buses at
// fixed locations, and through the bridges among them everything behind.
class PciSegment {
public:
    explicit PciSegment(uint16_t number)
        : m_number(number)
    {
    }

    [[nodiscard]] uint16_t Number() const { return m_number; }

    void AttachRootFunction(uint8_t bus, PciSlot slot, PciFunction& function);

    // std::nullopt (false) when no function answers the cycle.
    [[nodiscard]] std::optional<uint64_t> Read(PciAddress const& address, uint8_t width);
    [[nodiscard]] bool Write(PciAddress const& address, uint8_t width, uint64_t value);

private:
    struct RootFunction {
        uint8_t bus;
        PciSlot slot;
        PciFunction* function;
    };

    [[nodiscard]] PciFunction* RootFunctionAt(PciAddress const& address) const;
    [[nodiscard]] PciBridge* BridgeForwarding(uint8_t bus) const;

    uint16_t m_number;
    std::vector<RootFunction> m_rootFunctions;
};

}
