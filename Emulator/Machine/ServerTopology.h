#pragma once

#include "DecodeControlFunction.h"
#include "DispiAdapter.h"
#include "G200Adapter.h"
#include "Machine.h"
#include "PciBridge.h"
#include "Uart16550.h"

#include <cstdint>

namespace Emulator {

enum class VideoFunctionKind : uint8_t {
    Linear,   // the BMC's G200, drawn through its frame-buffer aperture
    Banked,   // a DISPI adapter, drawn through the 0xA0000 window
};

struct ServerTopologyOptions {
    uint16_t segment { 0 };
    uint8_t busBase { 9 };
    bool videoPresent { true };
    VideoFunctionKind video { VideoFunctionKind::Linear };
    uint32_t decodeControl { 0x000000C5 };
    // The link control of the root port (0x50) and the BMC bridge (0x90) at boot.
    uint16_t linkControl { 0 };
};

// The models of the default server, reachable after it is built. video, g200 and dispi
// are null where the options leave them out.
struct ServerTopology {
    PciBridge& rootPort;
    PciBridge& bmcBridge;
    DecodeControlFunction& decodeControl;
    Uart16550& uart;
    DisplayAdapter* video { nullptr };
    G200Adapter* g200 { nullptr };
    DispiAdapter* dispi { nullptr };
};

// Root port location and the others follow from the options: root port at (BusBase, 6, 0),
// BMC bridge at device 0 on its secondary bus, the video function at device 0 behind the
// BMC bridge, the decode-control function at (255, 12, 6), the UART at 0x3F8.
inline constexpr uint8_t RootPortDevice = 6;
inline constexpr uint8_t DecodeControlBus = 255;
inline constexpr PciSlot DecodeControlSlot { 12, 6 };

ServerTopology BuildServerTopology(Machine& machine, ServerTopologyOptions const& options = {});

}
