#include "G200Adapter.h"

namespace Emulator {

namespace {

enum G200Bar : unsigned {
    FrameBufferBar = 0,
    ControlBar = 1,
    PseudoDmaBar = 2,
};

constexpr PciIdentity G200Identity {
    .vendorId = G200Adapter::VendorId,
    .deviceId = G200Adapter::DeviceId,
    .revision = 0x01,
    .classCode = 0x030000, // the BMC video is the system VGA
    .subsystemVendorId = G200Adapter::VendorId,
    .subsystemId = 0x0000,
};

}

G200Adapter::G200Adapter()
    : DisplayAdapter("G200", G200Identity, VideoMemorySize)
{
    DefineBar(FrameBufferBar, { .size = FrameBufferApertureSize, .kind = PciBarKind::Memory32, .prefetchable = true });
    DefineBar(ControlBar, { .size = ControlApertureSize, .kind = PciBarKind::Memory32, .prefetchable = false });
    DefineBar(PseudoDmaBar, { .size = PseudoDmaApertureSize, .kind = PciBarKind::Memory32, .prefetchable = false });
    DefineRegister(0x3D, 1, 0x01, 0); // INTA#
}

std::optional<uint64_t> G200Adapter::Read(AccessSpace space, uint64_t address, uint8_t width)
{
    auto const hit = FindBar(space, address, width);
    if (!hit)
        return std::nullopt;
    uint64_t value = 0;
    switch (hit->index) {
    case FrameBufferBar:
        value = Memory().Read(hit->offset, width);
        NoteAccess(space, AccessDirection::Read, address, width, value, "G200 FB", true);
        return value;
    case ControlBar:
        value = m_control.Read(static_cast<uint32_t>(hit->offset), width);
        NoteAccess(space, AccessDirection::Read, address, width, value,
            LogWants() ? G200ControlAperture::RegisterName(static_cast<uint32_t>(hit->offset)) : std::string());
        return value;
    default:
        NoteAccess(space, AccessDirection::Read, address, width, value, "G200 pseudo-DMA");
        return value;
    }
}

bool G200Adapter::Write(AccessSpace space, uint64_t address, uint8_t width, uint64_t value)
{
    auto const hit = FindBar(space, address, width);
    if (!hit)
        return false;
    value &= WidthMask(width);
    switch (hit->index) {
    case FrameBufferBar:
        Memory().Write(hit->offset, width, value);
        NoteAccess(space, AccessDirection::Write, address, width, value, "G200 FB", true);
        return true;
    case ControlBar:
        NoteAccess(space, AccessDirection::Write, address, width, value,
            LogWants() ? G200ControlAperture::RegisterName(static_cast<uint32_t>(hit->offset)) : std::string());
        m_control.Write(static_cast<uint32_t>(hit->offset), width, value);
        return true;
    default:
        NoteAccess(space, AccessDirection::Write, address, width, value, "G200 pseudo-DMA");
        return true;
    }
}

uint32_t G200Adapter::Pixel(uint32_t x, uint32_t y) const
{
    if (x >= ScreenWidth() || y >= ScreenHeight())
        return 0;
    return Memory().Read32(uint64_t { y } * ScreenStride() + uint64_t { x } * 4) & 0x00FFFFFF;
}

std::string G200Adapter::DeviceRegisterName(uint16_t offset) const
{
    if (offset >= 0x40 && offset < 0x44)
        return "OPTION";
    if (offset >= 0x44 && offset < 0x48)
        return "MGA_INDEX";
    if (offset >= 0x48 && offset < 0x4C)
        return "MGA_DATA";
    if (offset >= 0x50 && offset < 0x54)
        return "OPTION2";
    return {};
}

}
