/*
 * Keeps a function's configuration space as parallel byte arrays: contents, software-writable bits
 * and write-one-to-clear bits. The constructor, DefineBar and AddExpressCapability lay registers
 * out through DefineRegister, and ConfigurationWrite later applies those masks to what software
 * writes. BAR decoding reads the same bytes back, so a BAR moves as soon as its register is
 * written. Changes to the bytes also advance the decoding counter, which makes routes remembered
 * at an earlier count stale.
 */
#include "PciFunction.h"

#include <algorithm>

#include <cstdio>
#include <iterator>
#include <span>

namespace Emulator {

namespace {

// Tables of these must be sorted by offset, because Lookup stops at the first entry beyond the one
// it wants.
struct RegisterNameEntry {
    uint16_t offset;
    char const* name;
};

// Register starts of the two standard headers; an access is named after the register it falls in.
constexpr RegisterNameEntry EndpointHeaderNames[] = {
    { 0x00, "vendor ID" },
    { 0x02, "device ID" },
    { 0x04, "command" },
    { 0x06, "status" },
    { 0x08, "revision/class" },
    { 0x0C, "cache line size" },
    { 0x0D, "latency timer" },
    { 0x0E, "header type" },
    { 0x0F, "BIST" },
    { 0x10, "BAR0" },
    { 0x14, "BAR1" },
    { 0x18, "BAR2" },
    { 0x1C, "BAR3" },
    { 0x20, "BAR4" },
    { 0x24, "BAR5" },
    { 0x28, "cardbus CIS" },
    { 0x2C, "subsystem ID" },
    { 0x30, "expansion ROM" },
    { 0x34, "capabilities pointer" },
    { 0x35, "reserved" },
    { 0x3C, "interrupt line" },
    { 0x3D, "interrupt pin" },
    { 0x3E, "min grant/max latency" },
};

constexpr RegisterNameEntry BridgeHeaderNames[] = {
    { 0x00, "vendor ID" },
    { 0x02, "device ID" },
    { 0x04, "command" },
    { 0x06, "status" },
    { 0x08, "revision/class" },
    { 0x0C, "cache line size" },
    { 0x0D, "latency timer" },
    { 0x0E, "header type" },
    { 0x0F, "BIST" },
    { 0x10, "BAR0" },
    { 0x14, "BAR1" },
    { 0x18, "bus numbers" },
    { 0x1B, "secondary latency timer" },
    { 0x1C, "I/O base/limit" },
    { 0x1E, "secondary status" },
    { 0x20, "memory base/limit" },
    { 0x24, "prefetchable base/limit" },
    { 0x28, "prefetchable base upper" },
    { 0x2C, "prefetchable limit upper" },
    { 0x30, "I/O base/limit upper" },
    { 0x34, "capabilities pointer" },
    { 0x35, "reserved" },
    { 0x38, "expansion ROM" },
    { 0x3C, "interrupt line" },
    { 0x3D, "interrupt pin" },
    { 0x3E, "bridge control" },
};

// Offsets here count from the start of the capability, not of the configuration space;
// RegisterName subtracts before looking up.
constexpr RegisterNameEntry ExpressCapabilityNames[] = {
    { 0x00, "PCIe capability" },
    { 0x02, "PCIe capabilities" },
    { 0x04, "device capabilities" },
    { 0x08, "device control" },
    { 0x0A, "device status" },
    { 0x0C, "link capabilities" },
    { 0x10, "link control" },
    { 0x12, "link status" },
    { 0x14, "PCIe capability" },
};

// Picks the last entry that starts at or below the offset, so an access into the middle of a
// register still gets its name: endpoint offset 0x12 passes 0x10, stops at 0x14 and yields BAR0.
// The result is null only below the first entry, which the tables avoid by starting at 0.
char const* Lookup(std::span<RegisterNameEntry const> table, uint16_t offset)
{
    char const* name = nullptr;
    for (auto const& entry : table) {
        if (entry.offset > offset)
            break;
        name = entry.name;
    }
    return name;
}

constexpr uint16_t CommandWritable = 0x0547;   // I/O, memory, bus master, parity, SERR, INTx disable
// Bits 8 and 11 to 15, shared by the status register and a bridge's secondary status.
constexpr uint16_t StatusWriteOneToClear = 0xF900;
constexpr uint16_t StatusCapabilitiesList = 1u << 4;

}

// Header bytes not defined here stay zero and read-only, so a BAR reads as unimplemented until
// DefineBar is called.
PciFunction::PciFunction(std::string label, PciIdentity const& identity, PciHeaderType type)
    : BusDevice(std::move(label))
    , m_headerType(type)
{
    DefineRegister(0x00, 2, identity.vendorId, 0);
    DefineRegister(0x02, 2, identity.deviceId, 0);
    DefineRegister(0x04, 2, 0, CommandWritable);
    DefineRegister(0x06, 2, 0, 0, StatusWriteOneToClear);
    // The revision takes the lowest byte and the class code the three above it: class 0x060400
    // with revision 0x01 is stored as 0x06040001.
    DefineRegister(0x08, 4, identity.classCode << 8 | identity.revision, 0);
    DefineRegister(0x0C, 1, 0, 0xFF);
    DefineRegister(0x0D, 1, 0, 0xFF);
    DefineRegister(0x0E, 1, static_cast<uint8_t>(type), 0);
    DefineRegister(0x3C, 1, 0, 0xFF);

    // Device-specific space: writable until a model says otherwise. Extended space reads 0.
    for (unsigned offset = 0x40; offset < 0x100; ++offset)
        m_writable[offset] = 0xFF;

    if (type == PciHeaderType::Endpoint) {
        // The vendor half lands at 0x2C and the device half at 0x2E.
        DefineRegister(0x2C, 4, uint32_t { identity.subsystemId } << 16 | identity.subsystemVendorId, 0);
        return;
    }

    // Bus numbers start at 0, so nothing behind the bridge is reachable. The windows start
    // closed (base above limit), as the platform's earlier phases leave a path they did not
    // assign; a window of all zeros would otherwise decode the first 1 MiB or 4 KiB.
    DefineRegister(0x18, 4, 0, 0xFFFFFFFF);    // primary, secondary, subordinate, secondary latency
    // The base byte 0xF0 stands for 0xF000 and the limit byte 0x00 for 0x0FFF, so the base lies
    // above the limit.
    DefineRegister(0x1C, 2, 0x00F0, 0xF0F0);   // 16-bit I/O decode: only the top nibbles are address
    DefineRegister(0x1E, 2, 0, 0, StatusWriteOneToClear);
    // The base is the low half and the limit the high half: 0xFFF00000 against 0x000FFFFF, which
    // is closed.
    DefineRegister(0x20, 4, 0x0000FFF0, 0xFFF0FFF0);   // memory base/limit, 1 MiB granularity
    DefineRegister(0x24, 4, 0x0000FFF0, 0xFFF0FFF0);   // prefetchable base/limit, 32-bit only
    DefineRegister(0x3E, 2, 0, 0x007F);
}

// Replaces contents and both masks together, so a later call for the same offset overrides an
// earlier one, including the writable default from 0x40 up. Bytes are laid out lowest first. The
// width may be at most 4 and the register must end within the configuration space.
void PciFunction::DefineRegister(
    uint16_t offset, uint8_t width, uint32_t resetValue, uint32_t writableMask, uint32_t writeOneToClearMask)
{
    DecodingChanged();
    for (unsigned i = 0; i < width; ++i) {
        m_bytes[offset + i] = static_cast<uint8_t>(resetValue >> (8 * i));
        m_writable[offset + i] = static_cast<uint8_t>(writableMask >> (8 * i));
        m_writeOneToClear[offset + i] = static_cast<uint8_t>(writeOneToClearMask >> (8 * i));
    }
}

// Sizing works through the writable mask: for a memory BAR of 0x10000 bytes it is 0xFFFF0000, so
// software that writes all ones reads back 0xFFFF0000 plus the type bits and derives the size.
// This needs a power-of-two size, or the mask would have holes. Size 0 leaves a register that is
// fixed at zero.
void PciFunction::DefineBar(unsigned index, PciBarDefinition const& definition)
{
    m_bars[index] = definition;
    uint16_t const offset = static_cast<uint16_t>(0x10 + 4 * index);
    if (definition.size == 0) {
        DefineRegister(offset, 4, 0, 0);
        return;
    }
    if (definition.kind == PciBarKind::Io) {
        // Bit 0 set marks an I/O BAR and stays read-only, as the mask excludes the low two bits.
        DefineRegister(offset, 4, 0x1, ~(definition.size - 1) & 0xFFFFFFFCu);
        return;
    }
    uint32_t const typeBits = definition.prefetchable ? 0x8 : 0x0;
    DefineRegister(offset, 4, typeBits, ~(definition.size - 1) & 0xFFFFFFF0u);
}

// The offset must not be 0, which stands for having no capability. The registers defined here
// replace the fully writable default of device-specific space.
void PciFunction::AddExpressCapability(uint8_t offset, uint8_t portType)
{
    m_expressCapability = offset;
    // Defines the status register anew, so the capabilities-list bit is added without losing the
    // write-one-to-clear error bits.
    DefineRegister(0x06, 2, StatusCapabilitiesList, 0, StatusWriteOneToClear);
    DefineRegister(0x34, 1, offset, 0);
    DefineRegister(offset + 0x00, 2, 0x0010, 0);   // capability ID 0x10, end of list
    // Capability version 2 in the low nibble and the port type above it: port type 4 gives 0x0042.
    DefineRegister(offset + 0x02, 2, 0x0002 | (portType & 0xF) << 4, 0);
    DefineRegister(offset + 0x04, 4, 0, 0);
    DefineRegister(offset + 0x08, 2, 0, 0xFFFF);
    DefineRegister(offset + 0x0A, 2, 0, 0, 0x000F);
    DefineRegister(offset + 0x0C, 4, 0, 0);
    DefineRegister(offset + 0x10, 2, 0, 0xFFFF);
    DefineRegister(offset + 0x12, 2, 0, 0);
}

// Ignores both masks and does not call ConfigurationWritten, so a model can use it from that hook
// without recursing. Bytes past the end of the space are dropped.
void PciFunction::StoreConfiguration(uint16_t offset, uint8_t width, uint32_t value)
{
    DecodingChanged();
    for (unsigned i = 0; i < width && offset + i < ConfigurationSize; ++i)
        m_bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

uint64_t PciFunction::ConfigurationRead(PciAddress const& address, uint8_t width)
{
    uint16_t const offset = address.offset;
    uint64_t value = AllOnes(width);
    if ((width == 1 || width == 2 || width == 4) && IsNaturallyAligned(offset, width))
        value = PeekConfiguration(offset, width);
    // Noted after the value is known, and also for a refused access, which then shows all ones.
    NoteAccess(AccessSpace::PciConfiguration, AccessDirection::Read, address.ToSegmentLibAddress(), width, value,
        [&] { return RegisterName(offset); });
    return value;
}

void PciFunction::ConfigurationWrite(PciAddress const& address, uint8_t width, uint64_t value)
{
    uint16_t const offset = address.offset;
    // Noted before the checks, so a write that is dropped below still appears.
    NoteAccess(AccessSpace::PciConfiguration, AccessDirection::Write, address.ToSegmentLibAddress(), width,
        value & WidthMask(width), [&] { return RegisterName(offset); });
    if (!(width == 1 || width == 2 || width == 4) || !IsNaturallyAligned(offset, width))
        return;

    DecodingChanged();
    for (unsigned i = 0; i < width; ++i) {
        auto const written = static_cast<uint8_t>(value >> (8 * i));
        auto& byte = m_bytes[offset + i];
        // Read-only bits keep their old value: contents 0x05 with mask 0x07 and 0xFA written
        // become 0x02.
        byte = static_cast<uint8_t>((byte & ~m_writable[offset + i]) | (written & m_writable[offset + i]));
        // A written 1 clears and a written 0 leaves the bit alone, so software can acknowledge one
        // status bit without disturbing others.
        byte = static_cast<uint8_t>(byte & ~(written & m_writeOneToClear[offset + i]));
    }
    // Runs once after the last byte is stored, so an override sees the whole new register.
    ConfigurationWritten(offset, width);
}

// Reports the programmed address even while the command register has decoding switched off;
// FindBar is what checks that.
std::optional<uint64_t> PciFunction::BarAddress(unsigned index) const
{
    if (index >= EndpointBarCount || m_bars[index].size == 0)
        return std::nullopt;
    uint32_t const raw = PeekConfiguration(static_cast<uint16_t>(0x10 + 4 * index), 4);
    return m_bars[index].kind == PciBarKind::Io ? raw & ~0x3u : raw & ~0xFu;
}

// The whole access must fit in one BAR: with base 0xE0000000 and size 0x1000, four bytes at
// 0xE0000FFE end at 0xE0001002 and miss. The lowest index wins if BARs overlap. The sums are 64
// bits wide, so a BAR ending at 4 GiB does not wrap.
std::optional<PciBarHit> PciFunction::FindBar(AccessSpace space, uint64_t address, uint8_t width) const
{
    bool const wantIo = space == AccessSpace::Port;
    if (space == AccessSpace::PciConfiguration || !(wantIo ? IoSpaceEnabled() : MemorySpaceEnabled()))
        return std::nullopt;
    // Every bus access of the function comes through here: the BARs are read in place.
    for (unsigned index = 0; index < EndpointBarCount; ++index) {
        auto const& bar = m_bars[index];
        if (bar.size == 0 || (bar.kind == PciBarKind::Io) != wantIo)
            continue;
        uint32_t const raw = PeekConfiguration(static_cast<uint16_t>(0x10 + 4 * index), 4);
        uint64_t const base = wantIo ? raw & ~0x3u : raw & ~0xFu;
        if (address >= base && address + width <= base + bar.size)
            return PciBarHit { .index = index, .offset = address - base };
    }
    return std::nullopt;
}

// Narrows the caller's range to its overlap with the BAR, keeping limits already set on the way
// here. The upper bound is exclusive. On a miss both bounds stay untouched.
BusDevice* PciFunction::BarStoreRoute(uint64_t address, uint8_t width, uint64_t& lowest, uint64_t& highest)
{
    auto const hit = FindBar(AccessSpace::Memory, address, width);
    if (!hit)
        return nullptr;
    uint64_t const base = address - hit->offset;
    lowest = std::max(lowest, base);
    highest = std::min(highest, base + m_bars[hit->index].size);
    return this;
}

std::string PciFunction::RegisterName(uint16_t offset) const
{
    char const* name = nullptr;
    // Declared outside the branches because name may point into it until the return.
    std::string deviceName;
    // Tested first, since a capability at 0x40 or above would otherwise be named as
    // device-specific.
    if (m_expressCapability && offset >= m_expressCapability && offset < m_expressCapability + 0x14)
        name = Lookup(ExpressCapabilityNames, static_cast<uint16_t>(offset - m_expressCapability));
    else if (offset < 0x40)
        name = m_headerType == PciHeaderType::Bridge ? Lookup(BridgeHeaderNames, offset)
                                                     : Lookup(EndpointHeaderNames, offset);
    else if (deviceName = DeviceRegisterName(offset); !deviceName.empty())
        name = deviceName.c_str();
    else
        name = offset < 0x100 ? "device-specific" : "extended";

    char prefix[16];
    std::snprintf(prefix, sizeof(prefix), " 0x%02X ", offset);
    return Label() + prefix + name;
}

}
