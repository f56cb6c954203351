#pragma once

#include <array>

#include "Access.h"
#include "AccessCounters.h"
#include "AccessLog.h"
#include "BusDevice.h"
#include "PciAddress.h"
#include "PciFunction.h"
#include "PciSegment.h"
#include "Uart16550.h"
#include "VideoMemory.h"

#include <Host/HostMachine.h>

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace Emulator {

// The emulated platform as the processor sees it: a port space, a memory space and the PCI
// configuration space of each segment. An access reaches a model only if the decoders on
// its path claim it; what nothing decodes reads all ones and is dropped.
class Machine {
public:
    Machine();
    Machine(Machine const&) = delete;
    Machine& operator=(Machine const&) = delete;

    // Creates a model that lives as long as the machine; it is not yet on any bus.
    template<typename Model, typename... Arguments>
    Model& Create(Arguments&&... arguments)
    {
        auto model = std::make_unique<Model>(std::forward<Arguments>(arguments)...);
        Model& reference = *model;
        reference.AttachLog(&m_log);
        m_models.push_back(std::move(model));
        return reference;
    }

    // A function at a fixed location on a root bus of the segment. It also decodes memory
    // and ports straight from the processor, as everything on a root bus does.
    void AttachRootFunction(uint16_t segment, uint8_t bus, PciSlot slot, PciFunction& function);
    // A device on the processor's own buses outside PCI (the legacy serial port).
    void AttachPlatformDevice(BusDevice& device);
    // The same for a serial port, whose line-status reads and FIFO loads the way in from the
    // driver then takes inline once they are routed to it.
    void AttachPlatformDevice(Uart16550& uart)
    {
        m_serialPorts.push_back(&uart);
        AttachPlatformDevice(static_cast<BusDevice&>(uart));
    }
    // The serial port a byte access to Port goes to, if the route knows it is one.
    [[nodiscard]] Uart16550* RoutedSerialPort(uint16_t port) const
    {
        auto* device = RoutedPort(port, 1);
        if (device == nullptr)
            return nullptr;
        for (auto* uart : m_serialPorts) {
            if (uart == device)
                return uart;
        }
        return nullptr;
    }

    [[nodiscard]] uint64_t Read(AccessSpace space, uint64_t address, uint8_t width);
    void Write(AccessSpace space, uint64_t address, uint8_t width, uint64_t value);

    [[nodiscard]] uint64_t ReadMemory(uint64_t address, uint8_t width)
    {
        return Read(AccessSpace::Memory, address, width);
    }
    void WriteMemory(uint64_t address, uint8_t width, uint64_t value)
    {
        Write(AccessSpace::Memory, address, width, value);
    }
    // The debug UART's line status is read before every FIFO load: a routed port is asked
    // straight away.
    [[nodiscard]] uint64_t ReadPort(uint16_t port, uint8_t width)
    {
        if (auto* device = RoutedPort(port, width)) {
            if (auto value = device->Read(AccessSpace::Port, port, width))
                return *value;
        }
        return Read(AccessSpace::Port, port, width);
    }
    void WritePort(uint16_t port, uint8_t width, uint64_t value) { Write(AccessSpace::Port, port, width, value); }
    // A string output: Count accesses of Width bytes to one port, from Buffer in order.
    void WritePortString(uint16_t port, uint8_t width, size_t count, void const* buffer);
    // Count stores of Width bytes from Address up, from Buffer in order.
    void WriteMemoryString(uint64_t address, uint8_t width, size_t count, void const* buffer);
    // Configuration addresses are in PCI_SEGMENT_LIB_ADDRESS form.
    [[nodiscard]] uint64_t ReadConfiguration(uint64_t address, uint8_t width)
    {
        return Read(AccessSpace::PciConfiguration, address, width);
    }
    void WriteConfiguration(uint64_t address, uint8_t width, uint64_t value)
    {
        Write(AccessSpace::PciConfiguration, address, width, value);
    }

    [[nodiscard]] AccessLog& Log() { return m_log; }
    [[nodiscard]] AccessLog const& Log() const { return m_log; }

    // Every claimed access, summed over the models.
    [[nodiscard]] AccessCounters Counters() const;
    // Accesses that nothing decoded.
    [[nodiscard]] AccessCounters const& UndecodedCounters() const { return m_undecoded; }
    void ResetCounters();

    // The table the host image's IoLib and PciSegmentLib call into.
    [[nodiscard]] HOST_MACHINE_INTERFACE const* HostInterface() const { return &m_hostInterface; }

private:
    [[nodiscard]] PciSegment& Segment(uint16_t number);
    void NoteUndecoded(AccessSpace space, AccessDirection direction, uint64_t address, uint8_t width, uint64_t value);

    // Where the last memory store went, while no decoding changed: a drawing's stores go
    // straight to the device instead of down the bridges one by one.
    struct StoreRoute {
        BusDevice* target { nullptr };
        uint64_t lowest { 0 };
        uint64_t highest { 0 };
        uint64_t decodingChanges { 0 };
        VideoMemory* memory { nullptr };   // plain stores: straight into it
        uint64_t memoryBase { 0 };
    };
    void LearnStoreRoute(uint64_t address, uint8_t width);
    // Stores [address, address + length) straight into the routed plain memory, counted as
    // length / width stores; false if the route does not hold all of them as plain stores.
    [[nodiscard]] bool StoreRouted(uint64_t address, uint8_t width, void const* bytes, size_t length);

    // Which platform device took a port access, while no decoding changed. A platform
    // device is asked only after every PCI function declined, and what a PCI function
    // decodes outside the VGA ranges follows its configuration alone; a walk with a side
    // effect on the way (a master abort) changes the decoding and is not kept. The debug
    // UART's two accesses a byte then skip the walk down every bridge.
    struct PortRoute {
        BusDevice* device { nullptr };
        uint64_t port { 0 };
        uint8_t width { 0 };
        uint64_t decodingChanges { 0 };
    };
    [[nodiscard]] BusDevice* RoutedPort(uint64_t port, uint8_t width) const
    {
        auto const& route = m_portRoutes[port % m_portRoutes.size()];
        if (route.device != nullptr && route.port == port && route.width == width
            && route.decodingChanges == PciFunction::DecodingChanges())
            return route.device;
        return nullptr;
    }
    void LearnPortRoute(BusDevice* device, uint64_t port, uint8_t width, uint64_t changesBefore);

    AccessLog m_log;
    std::vector<std::unique_ptr<BusDevice>> m_models;
    std::vector<BusDevice*> m_rootDecoders;
    StoreRoute m_storeRoute;
    std::vector<BusDevice*> m_platformDevices;
    std::vector<Uart16550*> m_serialPorts;
    std::array<PortRoute, 8> m_portRoutes {};
    std::map<uint16_t, PciSegment> m_segments;
    AccessCounters m_undecoded;
    HOST_MACHINE_INTERFACE m_hostInterface {};
};

}
