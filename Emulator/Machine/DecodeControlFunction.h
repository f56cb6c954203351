#pragma once

#include "PciFunction.h"

#include <cstdint>

namespace Emulator {

// The platform function on bus 255 (device 12, function 6) whose register 0x4C the driver
// saves, changes and restores around its drawing. What the register controls lies outside
// the emulated path, so it only holds its value.
class DecodeControlFunction : public PciFunction {
public:
    static constexpr uint16_t ControlOffset = 0x4C;

    explicit DecodeControlFunction(uint32_t initialControl);

    [[nodiscard]] uint32_t Control() const { return PeekConfiguration(ControlOffset, 4); }

protected:
    [[nodiscard]] std::string DeviceRegisterName(uint16_t offset) const override;
};

}
