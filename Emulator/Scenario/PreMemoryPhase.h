#pragma once

// The emulator's stand-in for the pre-memory phase of the splash feature. That phase is
// part of the same feature and shares its back ends and screen composition, so the stand-in
// runs the driver's own sources, linked statically, before the DXE driver is loaded: it
// brings the adapter up with the chosen back end's SetMode and paints the initial splash.

#include <EarlyVideoSplashState.h>

#include <cstdint>
#include <string>

namespace Emulator {

class UefiEnvironment;
class Machine;

struct PreMemoryResult {
    uint64_t SetModeStatus { 0 };
    uint64_t OpenStatus { 0 };
    std::string DebugOutput;   // what the phase printed on the debug UART
};

// Runs before the driver's entry; the HOB list, PCDs and providers must already be in place.
[[nodiscard]] PreMemoryResult RunPreMemoryPhase(
    UefiEnvironment& uefi, Machine& machine, bool banked, bool updateMode, bool biosUpdateWording,
    EarlyVideoSplashState const& state);

// The emulator's statically linked copy of the driver's sources keeps, between runs, what
// its library constructors and the phase stored: the machine, the system table and its
// services, the HII protocols, the platform settings. All of them point into one boot;
// this forgets them, so nothing outside a boot can reach into one that has ended.
void ReleaseStaticDriverCopy();

}
