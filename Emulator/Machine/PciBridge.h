#pragma once

#include "PciFunction.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace Emulator {

// A PCI-to-PCI bridge (type 1 header): the root port of a stack or a bridge below it.
// It forwards configuration cycles for the buses secondary .. subordinate, and memory and
// port accesses that fall in its windows or, with VGA Enable, in the legacy VGA ranges.
class PciBridge : public PciFunction {
public:
    PciBridge(std::string label, PciIdentity const& identity, uint8_t expressPortType);

    // Places a function on this bridge's secondary bus. The bridge does not own it.
    void AttachSecondary(PciSlot slot, PciFunction& function);

    // On the emulated banked platform the chipset counts the Bochs DISPI ports 0x1CE-0x1CF
    // as VGA I/O, so a bridge with VGA Enable forwards them too; off by default.
    void SetForwardsDispiPorts(bool forwards) { m_forwardsDispiPorts = forwards; }
    [[nodiscard]] bool ForwardsDispiPorts() const { return m_forwardsDispiPorts; }

    [[nodiscard]] uint8_t SecondaryBus() const { return static_cast<uint8_t>(PeekConfiguration(0x19, 1)); }
    [[nodiscard]] uint8_t SubordinateBus() const { return static_cast<uint8_t>(PeekConfiguration(0x1A, 1)); }
    [[nodiscard]] bool ForwardsBus(uint8_t bus) const;
    [[nodiscard]] bool VgaEnabled() const { return PeekConfiguration(0x3E, 2) & BridgeControlVgaEnable; }
    // Link Disable in the PCI Express link control: while it is set the link is down and
    // nothing reaches the secondary side, neither configuration cycles nor memory or port
    // accesses. Opening the BMC video path clears it on both bridges.
    [[nodiscard]] bool LinkDisabled() const;
    // The link control as the platform left it before the boot.
    void SetLinkControl(uint16_t value);

    // A configuration cycle for a bus this bridge forwards: type 0 on the secondary bus,
    // type 1 onward otherwise. std::nullopt (false) when no function answered.
    [[nodiscard]] std::optional<uint64_t> ForwardConfigurationRead(PciAddress const& address, uint8_t width);
    [[nodiscard]] bool ForwardConfigurationWrite(PciAddress const& address, uint8_t width, uint64_t value);

    [[nodiscard]] std::optional<uint64_t> Read(AccessSpace space, uint64_t address, uint8_t width) override;
    [[nodiscard]] bool Write(AccessSpace space, uint64_t address, uint8_t width, uint64_t value) override;

    // Would this bridge pass the access to its secondary bus?
    [[nodiscard]] bool Forwards(AccessSpace space, uint64_t address) const;

    // Through the window that forwards the store, to the first function on the secondary bus.
    [[nodiscard]] BusDevice* MemoryStoreRoute(
        uint64_t address, uint8_t width, uint64_t& lowest, uint64_t& highest) override;

    static constexpr uint16_t BridgeControlIsaEnable = 1u << 2;
    static constexpr uint16_t BridgeControlVgaEnable = 1u << 3;
    static constexpr uint16_t BridgeControlVga16BitDecode = 1u << 4;
    static constexpr uint16_t LinkControlLinkDisable = 1u << 4;
    static constexpr uint16_t LinkControlOffset = 0x10;   // within the PCI Express capability
    // Secondary status: set when an access forwarded downstream found no one (further down
    // or on the secondary bus itself), cleared by writing 1.
    static constexpr uint16_t SecondaryStatusReceivedMasterAbort = 1u << 13;

private:
    void NoteMasterAbort();
    [[nodiscard]] bool ForwardsMemory(uint64_t address) const;
    [[nodiscard]] bool ForwardsPort(uint64_t port) const;
    [[nodiscard]] PciFunction* FunctionAt(PciSlot slot) const;

    std::vector<std::pair<PciSlot, PciFunction*>> m_secondary;
    bool m_forwardsDispiPorts { false };
};

}
