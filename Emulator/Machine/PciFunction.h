#pragma once

#include "BusDevice.h"
#include "PciAddress.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

namespace Emulator {

enum class PciHeaderType : uint8_t {
    Endpoint = 0,   // type 0
    Bridge = 1,     // type 1
};

struct PciIdentity {
    uint16_t vendorId { 0 };
    uint16_t deviceId { 0 };
    uint8_t revision { 0 };
    uint32_t classCode { 0 };   // base class << 16 | subclass << 8 | programming interface
    uint16_t subsystemVendorId { 0 };
    uint16_t subsystemId { 0 };
};

enum class PciBarKind : uint8_t {
    Memory32,
    Io,
};

// A base address register: a power-of-two size, at least 16 bytes for memory and 4 for I/O.
struct PciBarDefinition {
    uint32_t size { 0 };
    PciBarKind kind { PciBarKind::Memory32 };
    bool prefetchable { false };
};

// Where a memory or port access landed inside a function's BARs.
struct PciBarHit {
    unsigned index { 0 };
    uint64_t offset { 0 };
};

namespace PciCommand {
inline constexpr uint16_t IoSpace = 1u << 0;
inline constexpr uint16_t MemorySpace = 1u << 1;
inline constexpr uint16_t BusMaster = 1u << 2;
}

// A PCI function's 4 KiB configuration space. Every byte has a writable mask and a
// write-one-to-clear mask, so identity registers stay read-only, BARs size themselves
// (the address bits below the size are not writable) and status bits clear on a 1.
class PciFunction : public BusDevice {
public:
    static constexpr unsigned ConfigurationSize = 4096;
    static constexpr unsigned EndpointBarCount = 6;

    PciFunction(std::string label, PciIdentity const& identity, PciHeaderType type);

    // Configuration cycles that reached this function. Accesses of 1, 2 or 4 bytes at a
    // naturally aligned offset are served; anything else reads all ones and is dropped.
    [[nodiscard]] uint64_t ConfigurationRead(PciAddress const& address, uint8_t width);
    void ConfigurationWrite(PciAddress const& address, uint8_t width, uint64_t value);

    // What the function's registers hold, without a bus cycle (for tests and the trace).
    // Inline: routing every bus access asks the bridges and BARs on the way.
    [[nodiscard]] uint32_t PeekConfiguration(uint16_t offset, uint8_t width) const
    {
        uint32_t value = 0;
        if (width <= 4 && size_t { offset } + width <= ConfigurationSize) {
            std::memcpy(&value, m_bytes.data() + offset, width);   // the host is little endian, like the bus
            return value;
        }
        for (unsigned i = 0; i < width && i < 4 && offset + i < ConfigurationSize; ++i)
            value |= uint32_t { m_bytes[offset + i] } << (8 * i);
        return value;
    }

    [[nodiscard]] PciHeaderType HeaderType() const { return m_headerType; }
    [[nodiscard]] uint16_t Command() const { return static_cast<uint16_t>(PeekConfiguration(0x04, 2)); }
    [[nodiscard]] bool MemorySpaceEnabled() const { return Command() & PciCommand::MemorySpace; }
    [[nodiscard]] bool IoSpaceEnabled() const { return Command() & PciCommand::IoSpace; }

    // The address a BAR decodes at (its register with the type bits masked off), or nothing
    // for an unimplemented BAR.
    [[nodiscard]] std::optional<uint64_t> BarAddress(unsigned index) const;

    // Counts every change of any function's configuration space (and of the topology), which
    // is all that decoding depends on: a route remembered at one count is good while it lasts.
    [[nodiscard]] static uint64_t DecodingChanges() { return s_decodingChanges; }
    static void DecodingChanged() { ++s_decodingChanges; }

protected:
    // Sets a register's reset value and which of its bits software may change.
    void DefineRegister(
        uint16_t offset, uint8_t width, uint32_t resetValue, uint32_t writableMask, uint32_t writeOneToClearMask = 0);
    void DefineBar(unsigned index, PciBarDefinition const& definition);
    // Lets a model change a register the way hardware would (read-only bits included).
    void StoreConfiguration(uint16_t offset, uint8_t width, uint32_t value);

    // A memory or port access that falls inside a decoding BAR of the given space.
    [[nodiscard]] std::optional<PciBarHit> FindBar(AccessSpace space, uint64_t address, uint8_t width) const;
    // For a function whose memory stores are decoded by its BARs alone: the BAR's range.
    [[nodiscard]] BusDevice* BarStoreRoute(uint64_t address, uint8_t width, uint64_t& lowest, uint64_t& highest);

    // Called after software changed configuration bytes offset .. offset + width - 1.
    virtual void ConfigurationWritten(uint16_t offset, uint8_t width)
    {
        (void)offset;
        (void)width;
    }

    // The name of a register beyond the standard header, or empty for "device-specific".
    [[nodiscard]] virtual std::string DeviceRegisterName(uint16_t offset) const
    {
        (void)offset;
        return {};
    }

    // Puts a minimal PCI Express capability at the given offset (capabilities-list bit set).
    void AddExpressCapability(uint8_t offset, uint8_t portType);
    // Where that capability sits; 0 without one.
    [[nodiscard]] uint8_t ExpressCapability() const { return m_expressCapability; }

private:
    [[nodiscard]] std::string RegisterName(uint16_t offset) const;

    PciHeaderType m_headerType;
    std::array<uint8_t, ConfigurationSize> m_bytes {};
    std::array<uint8_t, ConfigurationSize> m_writable {};
    std::array<uint8_t, ConfigurationSize> m_writeOneToClear {};
    std::array<PciBarDefinition, EndpointBarCount> m_bars {};
    uint8_t m_expressCapability { 0 };
    // Per thread, as a machine is used on one thread only: the command plays two at once.
    static inline thread_local uint64_t s_decodingChanges { 0 };
};

}
