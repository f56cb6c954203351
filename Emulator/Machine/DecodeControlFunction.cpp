#include "DecodeControlFunction.h"

namespace Emulator {

namespace {

// An uncore configuration function of the host processor (base class 0x08, "other system peripheral").
constexpr PciIdentity DecodeControlIdentity {
    .vendorId = 0x8086,
    .deviceId = 0x0C4C,
    .revision = 0x04,
    .classCode = 0x088000,
};

}

DecodeControlFunction::DecodeControlFunction(uint32_t initialControl)
    : PciFunction("CTL", DecodeControlIdentity, PciHeaderType::Endpoint)
{
    DefineRegister(ControlOffset, 4, initialControl, 0xFFFFFFFF);
}

std::string DecodeControlFunction::DeviceRegisterName(uint16_t offset) const
{
    if (offset >= ControlOffset && offset < ControlOffset + 4)
        return "decode control";
    return {};
}

}
