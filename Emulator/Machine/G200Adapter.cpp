/*
 * Models a PCI display function with three BARs: accesses are matched to a BAR, then go to video
 * memory, to the control block or to a pseudo-DMA range that stores nothing. The control block
 * holds the display state, and the screen methods combine that state with video memory to produce
 * pixels. Each decoded access is also reported through NoteAccess.
 */
#include "G200Adapter.h"

namespace Emulator {

namespace {

// These values are the BAR numbers given to DefineBar and the ones FindBar hands back in its hit,
// so both switches depend on them.
enum G200Bar : unsigned {
    FrameBufferBar = 0,
    ControlBar = 1,
    PseudoDmaBar = 2,
};

constexpr PciIdentity G200Identity {
    .vendorId = G200Adapter::VendorId,
    .deviceId = G200Adapter::DeviceId,
    .revision = 0x01,
    .classCode = 0x030000,   // the BMC video is the system VGA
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
    DefineRegister(0x3D, 1, 0x01, 0);   // INTA#
    m_control.LoadSplashMode();
}

void G200Adapter::LoadArbitraryState(uint64_t seed)
{
    // Only registers are disturbed here; video memory keeps its contents. One seed always gives
    // the same state, so a run can be repeated.
    m_control.LoadArbitraryState(seed);
    uint64_t const mixed = (seed + 1) * 0x9E3779B97F4A7C15ull;
    StoreConfiguration(0x40, 4, static_cast<uint32_t>(mixed >> 32));
    StoreConfiguration(0x0D, 1, static_cast<uint8_t>(mixed >> 8));
}

uint32_t G200Adapter::ScreenWidth() const
{
    // A blank screen still needs a size, so it falls back to 1024 × 768; ScreenHeight tests the
    // same condition to keep the pair matched.
    return Display().ShowsFrameBuffer() ? Display().Width() : 1024;
}

uint32_t G200Adapter::ScreenHeight() const
{
    return Display().ShowsFrameBuffer() ? Display().Height() : 768;
}

std::optional<uint64_t> G200Adapter::Read(AccessSpace space, uint64_t address, uint8_t width)
{
    auto const hit = FindBar(space, address, width);
    // No value means that no BAR claimed the access, which differs from the pseudo-DMA range,
    // where a read is claimed and returns 0.
    if (!hit)
        return std::nullopt;
    uint64_t value = 0;
    switch (hit->index) {
    case FrameBufferBar:
        value = Memory().Read(hit->offset, width);
        NoteAccess(space, AccessDirection::Read, address, width, value, "G200 FB", true);
        return value;
    case ControlBar: {
        auto const offset = static_cast<uint32_t>(hit->offset);
        // Named before the read: a palette read moves on to the next component.
        auto const name = LogWants() ? m_control.AccessName(offset, width, AccessDirection::Read) : std::string();
        value = m_control.Read(offset, width);
        NoteAccess(space, AccessDirection::Read, address, width, value, name);
        return value;
    }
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
    // Bits above the access width are dropped first, so the log and the device see the same value:
    // a one-byte write of 0x1FF becomes 0xFF.
    value &= WidthMask(width);
    switch (hit->index) {
    case FrameBufferBar:
        Memory().Write(hit->offset, width, value);
        NoteAccess(space, AccessDirection::Write, address, width, value, "G200 FB", true);
        return true;
    case ControlBar:
        // Logged before the write, so that the name reflects the control state the write meets and
        // not the one it leaves behind.
        NoteAccess(space, AccessDirection::Write, address, width, value,
            [&] { return m_control.AccessName(static_cast<uint32_t>(hit->offset), width, AccessDirection::Write); });
        m_control.Write(static_cast<uint32_t>(hit->offset), width, value);
        return true;
    default:
        NoteAccess(space, AccessDirection::Write, address, width, value, "G200 pseudo-DMA");
        return true;
    }
}

VideoMemory* G200Adapter::PlainStoreMemory(uint64_t address, uint64_t& base)
{
    auto const hit = FindBar(AccessSpace::Memory, address, 1);
    if (!hit || hit->index != FrameBufferBar)
        return nullptr;
    // Taking the offset away gives the address where the BAR starts: offset 0x1234 at 0xE0001234
    // yields 0xE0000000. When null is returned, base is left unchanged.
    base = address - hit->offset;
    return &Memory();
}

uint32_t G200Adapter::Pixel(uint32_t x, uint32_t y) const
{
    return m_control.ScanOut(Memory(), x, y);
}

std::optional<DisplayAdapter::MemorySpan> G200Adapter::RowMemory(uint32_t y) const
{
    auto const& display = Display();
    if (!display.ShowsFrameBuffer() || y >= display.Height())
        return std::nullopt;
    return MemorySpan { display.startAddressBytes + uint64_t { y / display.linesPerRow } * display.lineOffsetBytes,
        uint64_t { display.Width() } * 4, 4 };
}

void G200Adapter::ScanColumns(uint32_t y, uint32_t first, uint32_t end, uint32_t* pixels) const
{
    m_control.ScanOutColumns(Memory(), y, first, end, pixels);
}

std::string G200Adapter::DeviceRegisterName(uint16_t offset) const
{
    // Each range spans four bytes, so a narrow access inside a register, such as one at 0x42,
    // still gets its name. Offsets outside the ranges, 0x4C to 0x4F among them, get an empty
    // string.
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
