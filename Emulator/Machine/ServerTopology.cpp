/*
 * Builds the default server's PCI tree and serial port inside a machine, then returns handles to
 * the models. The root port leads to the BMC bridge, and the optional video function sits behind
 * that; the decode-control function and the UART hang directly off the machine.
 */
#include "ServerTopology.h"

namespace Emulator {

namespace {

constexpr uint8_t RootPortType = 0x4;   // PCI Express root port
constexpr uint8_t ExpressToPciBridgeType = 0x7;

constexpr PciIdentity RootPortIdentity {
    .vendorId = 0x8086,
    .deviceId = 0x0C06,
    .revision = 0x04,
    .classCode = 0x060400,   // PCI-to-PCI bridge
};

constexpr PciIdentity BmcBridgeIdentity {
    .vendorId = 0x1F0E,
    .deviceId = 0x1150,
    .revision = 0x06,
    .classCode = 0x060400,
};

}

ServerTopology BuildServerTopology(Machine& machine, ServerTopologyOptions const& options)
{
    auto& rootPort = machine.Create<PciBridge>("RP", RootPortIdentity, RootPortType);
    auto& bmcBridge = machine.Create<PciBridge>("BR", BmcBridgeIdentity, ExpressToPciBridgeType);
    auto& decodeControl = machine.Create<DecodeControlFunction>(options.decodeControl);
    auto& uart = machine.Create<Uart16550>();

    machine.AttachRootFunction(options.segment, options.busBase, { RootPortDevice, 0 }, rootPort);
    // This bus is fixed, so changing busBase moves the root port but not this function.
    machine.AttachRootFunction(options.segment, DecodeControlBus, DecodeControlSlot, decodeControl);
    machine.AttachPlatformDevice(uart);
    rootPort.AttachSecondary({ 0, 0 }, bmcBridge);
    rootPort.SetLinkControl(options.linkControl);
    bmcBridge.SetLinkControl(options.linkControl);

    ServerTopology models {
        .rootPort = rootPort, .bmcBridge = bmcBridge, .decodeControl = decodeControl, .uart = uart
    };
    // Without video, the three display pointers stay null and neither bridge is told to forward
    // the DISPI ports.
    if (!options.videoPresent)
        return models;

    if (options.video == VideoFunctionKind::Linear) {
        auto& g200 = machine.Create<G200Adapter>();
        bmcBridge.AttachSecondary({ 0, 0 }, g200);
        // Both pointers name the same adapter, once by its own type and once as a general display.
        models.g200 = &g200;
        models.video = &g200;
        return models;
    }

    auto& dispi = machine.Create<DispiAdapter>();
    bmcBridge.AttachSecondary({ 0, 0 }, dispi);
    // The banked platform's chipset treats the DISPI ports as VGA I/O on both bridges.
    rootPort.SetForwardsDispiPorts(true);
    // The adapter sits behind both bridges, so a port access must get through the root port and
    // then this one.
    bmcBridge.SetForwardsDispiPorts(true);
    models.dispi = &dispi;
    models.video = &dispi;
    return models;
}

}
