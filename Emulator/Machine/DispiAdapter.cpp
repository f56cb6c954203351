/*
 * Emulates a display adapter whose registers are reached through an index and data port pair or
 * through a memory block. Read and Write try the legacy ports, then the banked window, then the
 * BARs, and note each access they accept. The register paths meet in ReadDispi and WriteDispi,
 * which hold the side effects, so both routes behave alike. The screen functions work out the
 * picture afresh from the registers and video memory, and m_displayChanges counts the events that
 * may alter it.
 */
#include "DispiAdapter.h"

#include <algorithm>
#include <cstdio>

namespace Emulator {

namespace {

enum DispiBar : unsigned {
    LinearFrameBufferBar = 0,
    RegisterBlockBar = 2,
};

constexpr PciIdentity DispiIdentity {
    .vendorId = DispiAdapter::VendorId,
    .deviceId = DispiAdapter::DeviceId,
    .revision = 0x02,
    .classCode = 0x030000,   // VGA-compatible display controller
};

constexpr uint32_t RegisterBlockSize = 4096;
// Registers are 2 bytes apart from here on: register 3 sits at 0x506.
constexpr uint64_t DispiRegistersInBlock = 0x500;

// What the enable register's capability query reports.
constexpr uint16_t MaximumXResolution = 2560;
constexpr uint16_t MaximumYResolution = 1600;
constexpr uint16_t MaximumBitsPerPixel = 32;

// Size of the splash mode, and also the size reported while no frame buffer is shown.
constexpr uint32_t DefaultWidth = 1024;
constexpr uint32_t DefaultHeight = 768;

}

DispiAdapter::DispiAdapter()
    : DisplayAdapter("DISPI", DispiIdentity, VideoMemorySize)
{
    DefineBar(LinearFrameBufferBar, { .size = 16u << 20, .kind = PciBarKind::Memory32, .prefetchable = true });
    DefineBar(RegisterBlockBar, { .size = RegisterBlockSize, .kind = PciBarKind::Memory32, .prefetchable = false });
    LoadSplashMode();
}

// Clearing the registers also clears Enable, which turns the display off. Video memory keeps its
// contents, and the change count goes up rather than back to zero, so a reset also shows as a
// change.
void DispiAdapter::Reset()
{
    ++m_displayChanges;
    m_index = 0;
    m_registers = {};
    m_registers[Id] = Identification;
    m_registers[VideoMemory64K] = static_cast<uint16_t>(VideoMemorySize / WindowSize);
}

// Sets the registers directly instead of through WriteDispi, whose off-to-on transition would
// clear video memory.
void DispiAdapter::LoadSplashMode()
{
    Reset();
    m_registers[XResolution] = DefaultWidth;
    m_registers[YResolution] = DefaultHeight;
    m_registers[BitsPerPixel] = 32;
    m_registers[VirtualWidth] = DefaultWidth;
    // A line takes 1024 * 4 = 4096 bytes; this is the number of such lines that fit in video
    // memory.
    m_registers[VirtualHeight] = static_cast<uint16_t>(VideoMemorySize / (DefaultWidth * 4));
    m_registers[Enable] = Enabled;
}

// Fills the registers from a linear congruential generator, so the same seed gives the same state.
void DispiAdapter::LoadArbitraryState(uint64_t seed)
{
    uint64_t state = seed;
    ++m_displayChanges;
    for (auto& value : m_registers) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        // Takes higher bits, because the low bits of a generator modulo a power of two repeat
        // after short periods.
        value = static_cast<uint16_t>(state >> 40);
    }
    // The memory size is a fixed property of the adapter, and the bank feeds the window's offset,
    // so neither may keep a random value that a write could not have produced.
    m_registers[VideoMemory64K] = static_cast<uint16_t>(VideoMemorySize / WindowSize);
    m_registers[Bank] &= BankMask;
    m_index = static_cast<uint16_t>(state >> 20) % RegisterCount;
}

// Width is not tested here: an access of the wrong width is still claimed, and Read and Write
// decide what it does.
bool DispiAdapter::DecodesLegacyPort(AccessSpace space, uint64_t address) const
{
    return space == AccessSpace::Port && IoSpaceEnabled() && (address == IndexPort || address == DataPort);
}

bool DispiAdapter::DecodesLegacyWindow(AccessSpace space, uint64_t address, uint8_t width) const
{
    // The whole access must lie inside the window; one that runs past the end is not claimed.
    return space == AccessSpace::Memory && MemorySpaceEnabled() && address >= WindowBase
        && address + width <= WindowBase + WindowSize;
}

std::optional<uint64_t> DispiAdapter::Read(AccessSpace space, uint64_t address, uint8_t width)
{
    if (DecodesLegacyPort(space, address)) {
        bool const isIndex = address == IndexPort;
        // Only 16-bit reads reach the registers; another width reads all ones.
        uint64_t const value = width != PortWidth ? WidthMask(width) : isIndex ? m_index : ReadDispi(m_index);
        NoteAccess(space, AccessDirection::Read, address, width, value, [&] { return PortAccessName(isIndex, width); });
        return value;
    }
    if (DecodesLegacyWindow(space, address, width)) {
        // The bank selects which window-sized slice of video memory shows through: bank 2 at
        // WindowBase + 0x10 reaches 2 * WindowSize + 0x10.
        uint64_t const offset = uint64_t { m_registers[Bank] } * WindowSize + (address - WindowBase);
        uint64_t const value = Memory().Read(offset, width);
        NoteAccess(space, AccessDirection::Read, address, width, value, "DISPI window", true);
        return value;
    }
    auto const hit = FindBar(space, address, width);
    if (!hit)
        return std::nullopt;
    uint64_t value = 0;
    if (hit->index == LinearFrameBufferBar) {
        value = Memory().Read(hit->offset, width);
        NoteAccess(space, AccessDirection::Read, address, width, value, "DISPI FB", true);
        return value;
    }
    // Unsigned, so an offset below the registers wraps to a huge number; the first test in the
    // condition below keeps that from being used as an index.
    uint64_t const registerOffset = hit->offset - DispiRegistersInBlock;
    // An aligned 2-byte read at 0x506 gives offset 6 and register 3. Other accesses to the block
    // are claimed and read as 0.
    if (hit->offset >= DispiRegistersInBlock && registerOffset / 2 < RegisterCount && width == 2
        && registerOffset % 2 == 0)
        value = ReadDispi(static_cast<uint16_t>(registerOffset / 2));
    NoteAccess(space, AccessDirection::Read, address, width, value,
        [&] { return DispiRegisterName(static_cast<uint16_t>(registerOffset / 2)); });
    return value;
}

bool DispiAdapter::Write(AccessSpace space, uint64_t address, uint8_t width, uint64_t value)
{
    // Drops bits beyond the access width, so the log and the stores below see just the bytes
    // written.
    value &= WidthMask(width);
    if (DecodesLegacyPort(space, address)) {
        bool const isIndex = address == IndexPort;
        NoteAccess(
            space, AccessDirection::Write, address, width, value, [&] { return PortAccessName(isIndex, width); });
        // Only 16-bit writes are taken; another width changes nothing.
        if (width != PortWidth)
            return true;
        // Stored without a range check: ReadDispi returns 0 for an index past the last register,
        // and WriteDispi stores nothing for it.
        if (isIndex)
            m_index = static_cast<uint16_t>(value);
        else
            WriteDispi(m_index, static_cast<uint16_t>(value));
        return true;
    }
    if (DecodesLegacyWindow(space, address, width)) {
        uint64_t const offset = uint64_t { m_registers[Bank] } * WindowSize + (address - WindowBase);
        Memory().Write(offset, width, value);
        NoteAccess(space, AccessDirection::Write, address, width, value, "DISPI window", true);
        return true;
    }
    auto const hit = FindBar(space, address, width);
    if (!hit)
        return false;
    if (hit->index == LinearFrameBufferBar) {
        Memory().Write(hit->offset, width, value);
        NoteAccess(space, AccessDirection::Write, address, width, value, "DISPI FB", true);
        return true;
    }
    uint64_t const registerOffset = hit->offset - DispiRegistersInBlock;
    NoteAccess(space, AccessDirection::Write, address, width, value,
        [&] { return DispiRegisterName(static_cast<uint16_t>(registerOffset / 2)); });
    // Same test as in Read; a write that fails it is claimed but changes no register.
    if (hit->offset >= DispiRegistersInBlock && registerOffset / 2 < RegisterCount && width == 2
        && registerOffset % 2 == 0)
        WriteDispi(static_cast<uint16_t>(registerOffset / 2), static_cast<uint16_t>(value));
    return true;
}

uint16_t DispiAdapter::ReadDispi(uint16_t index) const
{
    if (index >= RegisterCount)
        return 0;
    // In capability mode three registers report their limits. The stored values are untouched and
    // show again once the bit is cleared.
    if (m_registers[Enable] & GetCapabilities) {
        switch (index) {
        case XResolution:
            return MaximumXResolution;
        case YResolution:
            return MaximumYResolution;
        case BitsPerPixel:
            return MaximumBitsPerPixel;
        default:
            break;
        }
    }
    return m_registers[index];
}

void DispiAdapter::WriteDispi(uint16_t index, uint16_t value)
{
    // The bank only moves the window; what the screen shows does not follow it.
    if (index != Bank)
        ++m_displayChanges;
    switch (index) {
    case Id:
        // Software selects the interface version it speaks; only known versions stick.
        if (value >= 0xB0C0 && value <= Identification)
            m_registers[Id] = value;
        return;
    case Enable: {
        // Compares with the old enable value, so it must run before the register is overwritten at
        // the end of this case.
        bool const wasEnabled = m_registers[Enable] & Enabled;
        bool const turnsOn = !wasEnabled && (value & Enabled);
        if (turnsOn) {
            // Must precede StrideBytes, which uses the larger of virtual width and X resolution: a
            // wide value left from an earlier mode would inflate the stride.
            m_registers[VirtualWidth] = m_registers[XResolution];
            uint64_t const stride = StrideBytes();
            // A zero X resolution makes the stride 0, and the test avoids dividing by it.
            m_registers[VirtualHeight] = static_cast<uint16_t>(stride ? VideoMemorySize / stride : 0);
            m_registers[XOffset] = 0;
            m_registers[YOffset] = 0;
            if (!(value & NoClearMemory))
                Memory().Fill(0);
        } else {
            // Any enable write that is not an off-to-on transition drops the bank to 0.
            m_registers[Bank] = 0;
        }
        m_registers[Enable] = value;
        return;
    }
    case Bank:
        m_registers[Bank] = value & BankMask;
        return;
    // Read-only: it reports the memory size, so the write is dropped.
    case VideoMemory64K:
        return;
    case VirtualHeight:
        return;   // follows from the virtual width and the memory size
    // The remaining registers take the value as it is, and an index past the last one is ignored.
    default:
        if (index < RegisterCount)
            m_registers[index] = value;
        return;
    }
}

// Bytes from one line to the next. A depth of 0 counts as 32 bits, and others round up to whole
// bytes: 15 bits take (15 + 7) / 8 = 2, so 1024 pixels need 2048.
uint64_t DispiAdapter::StrideBytes() const
{
    uint64_t const width = std::max<uint64_t>(m_registers[VirtualWidth], m_registers[XResolution]);
    uint64_t const bitsPerPixel = m_registers[BitsPerPixel] ? m_registers[BitsPerPixel] : 32;
    return width * ((bitsPerPixel + 7) / 8);
}

uint32_t DispiAdapter::ScreenWidth() const
{
    auto const display = Display();
    // The fallback gives callers a usable size while the adapter shows no frame buffer.
    return display.ShowsFrameBuffer() ? display.width : DefaultWidth;
}

uint32_t DispiAdapter::ScreenHeight() const
{
    auto const display = Display();
    return display.ShowsFrameBuffer() ? display.height : DefaultHeight;
}

uint32_t DispiAdapter::Pixel(uint32_t x, uint32_t y) const
{
    return DispiScanOut(Memory(), Display(), x, y);
}

std::string DispiAdapter::PortAccessName(bool isIndex, uint8_t width) const
{
    // A data port access is named after the register currently selected by the index port.
    std::string name = isIndex ? std::string("DISPI index") : DispiRegisterName(m_index);
    if (width != PortWidth)
        name += " (" + std::to_string(width * 8) + "-bit access not taken)";
    return name;
}

// Gives the byte range behind one row, or nothing when no frame buffer is shown or the row lies
// below the screen. At 1024 pixels, 32 bits and a 4096-byte stride, row 2 starts 8192 bytes after
// the screen's start and spans 4096 bytes.
std::optional<DisplayAdapter::MemorySpan> DispiAdapter::RowMemory(uint32_t y) const
{
    auto const display = Display();
    if (!display.ShowsFrameBuffer() || y >= display.height)
        return std::nullopt;
    uint64_t const bytesPerPixel = (uint64_t { display.bitsPerPixel } + 7) / 8;
    // Below 8 bits a pixel shares its byte: the row is looked at whole.
    return MemorySpan { display.startBytes + uint64_t { y } * display.strideBytes,
        uint64_t { display.width } * bytesPerPixel, display.bitsPerPixel >= 8 ? bytesPerPixel : 0 };
}

// Writes end - first pixels, with column first landing in pixels[0]; an empty range writes
// nothing. The display state is fetched once for the run, not per pixel as in Pixel.
void DispiAdapter::ScanColumns(uint32_t y, uint32_t first, uint32_t end, uint32_t* pixels) const
{
    auto const display = Display();
    for (uint32_t x = first; x < end; ++x)
        pixels[x - first] = DispiScanOut(Memory(), display, x, y);
}

std::string DispiAdapter::DispiRegisterName(uint16_t index)
{
    // Indexed by register number, so the order must follow the register numbering.
    static constexpr char const* Names[RegisterCount] = {
        "DISPI id",
        "DISPI xres",
        "DISPI yres",
        "DISPI bpp",
        "DISPI enable",
        "DISPI bank",
        "DISPI virt width",
        "DISPI virt height",
        "DISPI x offset",
        "DISPI y offset",
        "DISPI video memory",
    };
    if (index < RegisterCount)
        return Names[index];
    // Large enough for the highest 16-bit index, 65535, which makes 20 characters.
    char name[32];
    std::snprintf(name, sizeof(name), "DISPI register %u", index);
    return name;
}

}
