/*
 * Carries port, memory and PCI configuration accesses from the driver's callback table to the
 * device models. The Host functions recover the machine from their context, and what they cannot
 * finish inline ends in Read or Write. These offer an access to the root decoders in the order of
 * attachment, or to the segment for configuration space, until one claims it. A claimed access may
 * leave a port or store route, which later accesses try first. A route holds the PciFunction
 * decoding count it was learned under, so a new count makes it stale. NoteUndecoded counts what
 * nobody claims.
 */
#include "Machine.h"

#include <algorithm>
#include <cstring>

namespace Emulator {

namespace {

// The cast is unchecked, so the context must be the machine pointer that the constructor put into
// the table.
Machine& From(VOID* context)
{
    return *static_cast<Machine*>(context);
}

// The serial port's line status and FIFO loads are taken inline where they can be, and
// everything else in a function of the driver's calling convention of its own: a way in
// that calls only such functions saves none of the registers that convention keeps and the
// host's does not (ten XMM registers, which the ordinary way saves at every access).
[[gnu::noinline]] UINT64 EFIAPI ReadPortOrdinarily(Machine& machine, UINT16 port, UINT8 width)
{
    return machine.ReadPort(port, width);
}

UINT64 EFIAPI HostIoRead(VOID* context, UINT16 port, UINT8 width)
{
    auto& machine = From(context);
    // Only byte accesses look for a serial port, because RoutedSerialPort knows routes of width 1
    // alone. The first access to a port finds no route and goes the ordinary way, which learns
    // one.
    if (auto* uart = width == 1 ? machine.RoutedSerialPort(port) : nullptr) {
        // An empty result leads to the full read below, so QuickRead must leave the UART untouched
        // when it declines.
        if (auto value = uart->QuickRead(port))
            return *value;
    }
    return ReadPortOrdinarily(machine, port, width);
}

VOID EFIAPI HostIoWrite(VOID* context, UINT16 port, UINT8 width, UINT64 value)
{
    From(context).WritePort(port, width, value);
}

[[gnu::noinline]] VOID EFIAPI WritePortStringOrdinarily(
    Machine& machine, UINT16 port, UINT8 width, UINTN count, CONST VOID* buffer)
{
    machine.WritePortString(port, width, count, buffer);
}

VOID EFIAPI HostIoWriteFifo(VOID* context, UINT16 port, UINT8 width, UINTN count, CONST VOID* buffer)
{
    auto& machine = From(context);
    if (auto* uart = width == 1 ? machine.RoutedSerialPort(port) : nullptr) {
        // On false the whole buffer is sent again the ordinary way, so QuickTransmit has to take
        // all the bytes or none.
        if (uart->QuickTransmit(port, static_cast<uint8_t const*>(buffer), count))
            return;
    }
    WritePortStringOrdinarily(machine, port, width, count, buffer);
}

VOID EFIAPI HostMmioWriteBuffer(VOID* context, UINT64 address, UINT8 width, UINTN count, CONST VOID* buffer)
{
    From(context).WriteMemoryString(address, width, count, buffer);
}

UINT64 EFIAPI HostMmioRead(VOID* context, UINT64 address, UINT8 width)
{
    return From(context).ReadMemory(address, width);
}

VOID EFIAPI HostMmioWrite(VOID* context, UINT64 address, UINT8 width, UINT64 value)
{
    From(context).WriteMemory(address, width, value);
}

UINT64 EFIAPI HostPciRead(VOID* context, UINT64 address, UINT8 width)
{
    return From(context).ReadConfiguration(address, width);
}

VOID EFIAPI HostPciWrite(VOID* context, UINT64 address, UINT8 width, UINT64 value)
{
    From(context).WriteConfiguration(address, width, value);
}

// A counter added to AccessCounters needs a line here as well, or Machine::Counters leaves it out
// of the total.
void Add(AccessCounters& sum, AccessCounters const& counters)
{
    sum.memoryReads += counters.memoryReads;
    sum.memoryWrites += counters.memoryWrites;
    sum.frameBufferStores += counters.frameBufferStores;
    sum.portReads += counters.portReads;
    sum.portWrites += counters.portWrites;
    sum.configurationReads += counters.configurationReads;
    sum.configurationWrites += counters.configurationWrites;
}

}

Machine::Machine()
{
    // The table holds this object's address, so the machine must not move while a driver uses it;
    // the deleted copy operations keep it in place.
    m_hostInterface = HOST_MACHINE_INTERFACE {
        .Context = this,
        .IoRead = HostIoRead,
        .IoWrite = HostIoWrite,
        .MmioRead = HostMmioRead,
        .MmioWrite = HostMmioWrite,
        .PciRead = HostPciRead,
        .PciWrite = HostPciWrite,
        .IoWriteFifo = HostIoWriteFifo,
        .MmioWriteBuffer = HostMmioWriteBuffer,
    };
}

PciSegment& Machine::Segment(uint16_t number)
{
    // Builds the segment with its own number on first use and returns the existing one afterwards.
    // Map nodes do not move, so the reference survives later insertions.
    return m_segments.try_emplace(number, number).first->second;
}

void Machine::AttachRootFunction(uint16_t segment, uint8_t bus, PciSlot slot, PciFunction& function)
{
    // The function goes on two paths: the segment finds it for configuration accesses,
    // m_rootDecoders for memory and ports.
    Segment(segment).AttachRootFunction(bus, slot, function);
    m_rootDecoders.push_back(&function);
    // Routes learned before this point may name the wrong claimant now, and the new count retires
    // them.
    PciFunction::DecodingChanged();
}

void Machine::AttachPlatformDevice(BusDevice& device)
{
    m_rootDecoders.push_back(&device);
    // LearnPortRoute keeps routes only to devices in this list, so ports claimed by a root
    // function are walked to at every access.
    m_platformDevices.push_back(&device);
    PciFunction::DecodingChanged();
}

void Machine::LearnPortRoute(BusDevice* device, uint64_t port, uint8_t width, uint64_t changesBefore)
{
    if (changesBefore != PciFunction::DecodingChanges())
        return;
    if (std::find(m_platformDevices.begin(), m_platformDevices.end(), device) == m_platformDevices.end())
        return;
    // The slot is the port modulo 8: 0x3F8 lands in slot 0 and 0x3FD in slot 5, so eight
    // consecutive ports never displace one another. Ports that share a slot overwrite each other,
    // which costs only another walk, as RoutedPort compares the full port and width.
    m_portRoutes[port % m_portRoutes.size()] = { device, port, width, changesBefore };
}

void Machine::LearnStoreRoute(uint64_t address, uint8_t width)
{
    // Only through the first root decoder, which is asked first: then nothing else could
    // have claimed the store before it.
    m_storeRoute = {};
    if (m_rootDecoders.empty())
        return;
    // The bounds start as the whole address space, and each bridge on the way down narrows them to
    // its window. The upper bound is exclusive.
    uint64_t lowest = 0;
    uint64_t highest = UINT64_MAX;
    auto* target = m_rootDecoders.front()->MemoryStoreRoute(address, width, lowest, highest);
    if (target == nullptr)
        return;
    m_storeRoute = { target, lowest, highest, PciFunction::DecodingChanges(), nullptr, 0 };
    // With a null result the route still stands, but its stores go through the target's Write
    // instead of straight into memory.
    m_storeRoute.memory = target->PlainStoreMemory(address, m_storeRoute.memoryBase);
}

uint64_t Machine::Read(AccessSpace space, uint64_t address, uint8_t width)
{
    if (!IsValidWidth(width)) {
        // An invalid width gives no size to trim to, so all 64 bits read as ones, and no decoder
        // sees the access.
        NoteUndecoded(space, AccessDirection::Read, address, width, ~uint64_t { 0 });
        return ~uint64_t { 0 };
    }
    if (space == AccessSpace::PciConfiguration) {
        auto const pci = PciAddress::FromSegmentLibAddress(address);
        // Looks up without creating: probing an absent segment must not bring it into being.
        if (auto segment = m_segments.find(pci.segment); segment != m_segments.end()) {
            if (auto value = segment->second.Read(pci, width))
                return *value;
        }
    } else {
        if (space == AccessSpace::Port) {
            // A routed device may still decline, and then the full walk below decides.
            if (auto* device = RoutedPort(address, width)) {
                if (auto value = device->Read(space, address, width))
                    return *value;
            }
        }
        // Taken before the walk, so that LearnPortRoute can tell whether the walk itself changed
        // the decoding.
        auto const changesBefore = PciFunction::DecodingChanges();
        for (auto* decoder : m_rootDecoders) {
            if (auto value = decoder->Read(space, address, width)) {
                if (space == AccessSpace::Port)
                    LearnPortRoute(decoder, address, width, changesBefore);
                return *value;
            }
        }
    }
    NoteUndecoded(space, AccessDirection::Read, address, width, AllOnes(width));
    return AllOnes(width);
}

void Machine::Write(AccessSpace space, uint64_t address, uint8_t width, uint64_t value)
{
    if (!IsValidWidth(width)) {
        NoteUndecoded(space, AccessDirection::Write, address, width, value);
        return;
    }
    // Decoders, counters and the log see only the bits that the access width carries.
    value &= WidthMask(width);
    if (space == AccessSpace::PciConfiguration) {
        auto const pci = PciAddress::FromSegmentLibAddress(address);
        if (auto segment = m_segments.find(pci.segment); segment != m_segments.end()) {
            if (segment->second.Write(pci, width, value))
                return;
        }
    } else {
        auto const& route = m_storeRoute;
        // The last test asks whether the whole store fits, written as a subtraction so that it
        // cannot overflow. With highest at 0x1000, a 4-byte store at 0xFFE has 2 bytes left and
        // takes the walk. The subtraction cannot wrap because address < highest is tested first.
        if (space == AccessSpace::Memory && route.target != nullptr
            && route.decodingChanges == PciFunction::DecodingChanges() && address >= route.lowest
            && address < route.highest && width <= route.highest - address) {
            // This path skips the device's Write, so it counts the store itself, and it is closed
            // while frame-buffer stores are logged, since the log needs each one.
            if (route.memory != nullptr && !route.target->LogsFrameBufferStores()) {
                route.memory->Write(address - route.memoryBase, width, value);
                route.target->CountFrameBufferStore();
                return;
            }
            if (route.target->Write(space, address, width, value))
                return;
        }
        if (space == AccessSpace::Port) {
            if (auto* device = RoutedPort(address, width);
                device != nullptr && device->Write(space, address, width, value))
                return;
        }
        auto const changesBefore = PciFunction::DecodingChanges();
        for (auto* decoder : m_rootDecoders) {
            if (decoder->Write(space, address, width, value)) {
                // Configuration space was handled above, so the other case here is a port. The
                // store route is learned after the write and takes the count as it stands then.
                if (space == AccessSpace::Memory)
                    LearnStoreRoute(address, width);
                else
                    LearnPortRoute(decoder, address, width, changesBefore);
                return;
            }
        }
    }
    NoteUndecoded(space, AccessDirection::Write, address, width, value);
}

void Machine::WritePortString(uint16_t port, uint8_t width, size_t count, void const* buffer)
{
    auto const* bytes = static_cast<uint8_t const*>(buffer);
    size_t index = 0;
    // The first access finds the device the ordinary way; once the route knows it, the rest
    // of a byte-wide string goes to it at once.
    while (index < count) {
        // The route is looked up again on each round, because the Write below may have just
        // learned it. If WritePortBytes declines, one byte goes the ordinary way and the remainder
        // is offered again.
        if (width == 1) {
            if (auto* device = RoutedPort(port, 1);
                device != nullptr && device->WritePortBytes(port, bytes + index, count - index))
                return;
        }
        // Starting from zero leaves the upper bytes clear for narrow accesses, and the copy is
        // capped at the size of value, so an invalid width cannot overrun it before Write rejects
        // it.
        uint64_t value = 0;
        std::memcpy(&value, bytes + index * width, std::min<size_t>(width, sizeof(value)));
        Write(AccessSpace::Port, port, width, value);
        ++index;
    }
}

bool Machine::StoreRouted(uint64_t address, uint8_t width, void const* bytes, size_t length)
{
    auto const& route = m_storeRoute;
    // All of the length must lie inside the route, or nothing is stored here and the caller goes
    // on store by store.
    if (route.target == nullptr || route.memory == nullptr || route.decodingChanges != PciFunction::DecodingChanges()
        || address < route.lowest || address >= route.highest || length > route.highest - address
        || route.target->LogsFrameBufferStores())
        return false;
    if (!route.memory->WriteBytes(address - route.memoryBase, bytes, length))
        return false;
    // Counts as if the stores had come singly: 64 bytes at width 4 are 16 stores. The division is
    // why WriteMemoryString checks the width first.
    route.target->CountFrameBufferStore(length / width);
    return true;
}

void Machine::WriteMemoryString(uint64_t address, uint8_t width, size_t count, void const* buffer)
{
    auto const* bytes = static_cast<uint8_t const*>(buffer);
    // A row of pixels into a frame buffer: once a store has found the route, the rest of
    // the row lands at once. Anything else (a logged store, a window, no route) store by store.
    for (size_t index = 0; index < count; ++index) {
        // For four 4-byte stores without a route, the first goes through Write, which may learn
        // one; the second round then hands over the remaining 12 bytes together.
        if (IsValidWidth(width)
            && StoreRouted(address + index * width, width, bytes + index * width, (count - index) * width))
            return;
        uint64_t value = 0;
        std::memcpy(&value, bytes + index * width, std::min<size_t>(width, sizeof(value)));
        Write(AccessSpace::Memory, address + index * width, width, value);
    }
}

void Machine::NoteUndecoded(
    AccessSpace space, AccessDirection direction, uint64_t address, uint8_t width, uint64_t value)
{
    bool const isWrite = direction == AccessDirection::Write;
    // Counted whether or not the log wants a record, so the totals do not depend on log settings.
    m_undecoded.Count(space, direction);
    // An undecoded memory store is nearly always a pixel of a fill whose path is closed, and
    // a fill has hundreds of thousands: those are logged with the frame-buffer stores.
    bool const isBulk = space == AccessSpace::Memory && isWrite;
    if (m_log.Wants(isBulk)) {
        m_log.Append(AccessRecord {
            .space = space,
            .direction = direction,
            .width = width,
            .address = address,
            .value = value,
            .device = {},
            .registerName = {},
        });
    }
}

AccessCounters Machine::Counters() const
{
    AccessCounters sum;
    // Undecoded accesses belong to no model and are not in this sum; UndecodedCounters has them.
    for (auto const& model : m_models)
        Add(sum, model->Counters());
    return sum;
}

void Machine::ResetCounters()
{
    for (auto const& model : m_models)
        model->ResetCounters();
    // Clears the undecoded totals too, so both sets of counters start over together. The log keeps
    // its records.
    m_undecoded = {};
}

}
