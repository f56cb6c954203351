/*
 * Models the control aperture as byte-wide registers and derives the visible picture from them.
 * Accesses are split into bytes, and each byte is decoded by its offset into an index, the value
 * behind an index, a palette component or a plain stored byte. Register stores drop the cached
 * display description; the next call to Display rebuilds it, and the scan-out methods use it to
 * turn video memory into colours. Order matters to callers, because data offsets act on whatever
 * index was stored before, and palette data accesses advance their own position.
 */
#include "G200Registers.h"

#include "VideoMemory.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace Emulator {

namespace {

// Sequencer, CRTC and CRTC extension indices the scan-out reads.
enum : uint8_t {
    SeqClockingMode = 0x01,
    CrtcHorizontalTotal = 0x00,
    CrtcHorizontalDisplayEnd = 0x01,
    CrtcHorizontalBlankStart = 0x02,
    CrtcHorizontalBlankEnd = 0x03,
    CrtcHorizontalRetraceStart = 0x04,
    CrtcHorizontalRetraceEnd = 0x05,
    CrtcVerticalTotal = 0x06,
    CrtcOverflow = 0x07,
    CrtcMaximumScanLine = 0x09,
    CrtcStartAddressHigh = 0x0C,
    CrtcStartAddressLow = 0x0D,
    CrtcVerticalRetraceStart = 0x10,
    CrtcVerticalRetraceEnd = 0x11,
    CrtcVerticalDisplayEnd = 0x12,
    CrtcOffset = 0x13,
    CrtcVerticalBlankStart = 0x15,
    CrtcVerticalBlankEnd = 0x16,
    CrtcModeControl = 0x17,
    CrtcExtAddressGenerator = 0x00,
    CrtcExtHorizontalCounter = 0x01,
    CrtcExtVerticalCounter = 0x02,
    CrtcExtMiscellaneous = 0x03,
};

constexpr uint8_t ScreenOff = 0x20;                // sequencer clocking mode
constexpr uint8_t CrtcProtect = 0x80;              // CRTC 0x11: CRTC 0x00-0x07 read-only
constexpr uint8_t OverflowLineCompareBit = 0x10;   // CRTC 0x07 bit 4 stays writable under protection
constexpr uint8_t SyncOutputsOff = 0x30;           // CRTCEXT 0x01 bits 4 and 5
constexpr uint8_t MgaMode = 0x80;                  // CRTCEXT 0x03 bit 7
constexpr uint8_t ColourAddressing = 0x01;         // MISC bit 0
constexpr uint8_t HorizontalSyncNegative = 0x40;   // MISC bit 6
constexpr uint8_t VerticalSyncNegative = 0x80;     // MISC bit 7
constexpr uint8_t PixelClockDisabled = 0x04;       // XPIXCLKCTRL bit 2
constexpr uint8_t PixelClockFromPll = 0x01;        // XPIXCLKCTRL bits 1-0
// The CRTC offset register and its two extension bits count the distance between rows in units of
// 16 bytes.
constexpr uint32_t LineOffsetUnit = 16;
// The start address counts 8-byte units: a choice of this model; the mode in use starts at 0.
constexpr uint32_t StartAddressUnit = 8;

// The status register has one offset per I/O addressing mode, and CrtcAnswersAt picks the one that
// answers, as it does for the CRTC index and data pair.
constexpr uint32_t InputStatus1Colour = 0x1FDA;
constexpr uint32_t InputStatus1Mono = 0x1FBA;

// The position in each of these tables is the register index, so an entry may not be left out or
// moved; indices past the end are shown by number alone.
char const* const SequencerNames[] = { "reset", "clocking mode", "map mask", "character map select", "memory mode" };

char const* const CrtcNames[] = {
    "horizontal total",
    "horizontal display end",
    "start horizontal blanking",
    "end horizontal blanking",
    "start horizontal retrace",
    "end horizontal retrace",
    "vertical total",
    "overflow",
    "preset row scan",
    "maximum scan line",
    "cursor start",
    "cursor end",
    "start address high",
    "start address low",
    "cursor location high",
    "cursor location low",
    "vertical retrace start",
    "vertical retrace end",
    "vertical display end",
    "offset",
    "underline location",
    "start vertical blanking",
    "end vertical blanking",
    "mode control",
    "line compare",
};

char const* const CrtcExtensionNames[] = {
    "address generator extensions",
    "horizontal counter extensions",
    "vertical counter extensions",
    "miscellaneous",
};

// Returns null for an index without a name, which AccessName tests before it formats the text.
char const* DacName(uint8_t index)
{
    switch (index) {
    case 0x18:
        return "XVREFCTRL";
    case 0x19:
        return "XMULCTRL";
    case 0x1A:
        return "XPIXCLKCTRL";
    case 0x1D:
        return "XGENCTRL";
    case 0x1E:
        return "XMISCCTRL";
    case 0x38:
        return "XZOOMCTRL";
    default:
        return nullptr;
    }
}

// Count is deduced from the table passed in, so the bounds test follows the table when it grows.
// With the five sequencer names, index 0x01 gives "G200 SEQ 0x01 clocking mode" and index 0x05
// gives "G200 SEQ 0x05".
template<size_t Count>
std::string IndexedName(char const* group, uint8_t index, char const* const (&names)[Count])
{
    char name[80];
    if (index < Count)
        std::snprintf(name, sizeof(name), "G200 %s 0x%02X %s", group, index, names[index]);
    else
        std::snprintf(name, sizeof(name), "G200 %s 0x%02X", group, index);
    return name;
}

// The first counter value after start whose low bits (mask) equal value: how a VGA end
// register, which holds only the low bits of its position, ends an interval.
uint32_t NextMatch(uint32_t start, uint32_t value, uint32_t mask)
{
    // Takes the high bits from start and the low bits from value. For start 0x82, value 0x13 and
    // mask 0x1F this gives 0x93, which is already past the start.
    uint32_t position = (start & ~mask) | (value & mask);
    // A match at or before the start belongs to the next period of the low bits. For start 0x7F,
    // value 0x27 and mask 0x7F the first guess 0x27 becomes 0xA7. Equal positions also move on by
    // a full period, so the interval is never empty. The mask has to be a run of low one bits for
    // mask + 1 to be that period.
    if (position <= start)
        position += mask + 1;
    return position;
}

// The result is 0 or 1, ready to be shifted into place as a high bit of a wider counter value.
uint32_t Bit(uint8_t value, unsigned bit)
{
    return (value >> bit) & 1u;
}

// SplitMix64: a small deterministic generator for arbitrary register states.
uint64_t NextRandom(uint64_t& state)
{
    // The state advances by a fixed step and the rest only mixes a copy of it, so one seed yields
    // one sequence.
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

}

// The change count is raised, not cleared, so whoever compares counts to notice a new picture also
// notices a reset.
void G200Registers::Reset()
{
    m_sequencer.fill(0);
    m_crtc.fill(0);
    m_crtcExtension.fill(0);
    m_dac.fill(0);
    m_palette.fill({ 0, 0, 0 });
    m_bytes.fill(0);
    m_sequencerIndex = m_crtcIndex = m_crtcExtensionIndex = 0;
    m_paletteWriteIndex = m_paletteWriteComponent = m_paletteReadIndex = m_paletteReadComponent = 0;
    // These non-zero values have to follow the fills above, which would otherwise wipe them out.
    m_sequencer[SeqClockingMode] = ScreenOff;
    m_crtc[CrtcVerticalRetraceEnd] = CrtcProtect;
    m_misc = 0;
    m_pixelReadMask = 0xFF;
    m_inputStatusToggle = false;
    Changed();
}

void G200Registers::LoadArbitraryState(uint64_t seed)
{
    // All values are drawn from one sequence, so the order of the statements below is part of the
    // result: moving or adding a draw gives a different state for the same seed.
    uint64_t state = seed;
    auto fill = [&state](auto& bytes) {
        for (auto& byte : bytes)
            byte = static_cast<uint8_t>(NextRandom(state));
    };
    fill(m_sequencer);
    fill(m_crtc);
    fill(m_crtcExtension);
    fill(m_dac);
    for (auto& entry : m_palette)
        fill(entry);
    fill(m_bytes);
    m_sequencerIndex = static_cast<uint8_t>(NextRandom(state));
    m_crtcIndex = static_cast<uint8_t>(NextRandom(state));
    m_crtcExtensionIndex = static_cast<uint8_t>(NextRandom(state));
    m_misc = static_cast<uint8_t>(NextRandom(state));
    m_pixelReadMask = static_cast<uint8_t>(NextRandom(state));
    m_paletteWriteIndex = static_cast<uint8_t>(NextRandom(state));
    // The component selects one of the three bytes of a palette entry, so it is reduced to 0 to 2.
    // The 8-bit indices need no such limit, as the arrays they select from have 256 entries.
    m_paletteWriteComponent = static_cast<uint8_t>(NextRandom(state) % 3);
    m_paletteReadIndex = static_cast<uint8_t>(NextRandom(state));
    m_paletteReadComponent = static_cast<uint8_t>(NextRandom(state) % 3);
    m_inputStatusToggle = NextRandom(state) & 1;
    Changed();
}

// Exactly one of the colour and mono sets answers at a time, chosen by MISC bit 0. The set that
// does not answer reads as 0xFF and ignores stores. Offsets outside both sets give false.
bool G200Registers::CrtcAnswersAt(uint32_t offset) const
{
    bool const colour = m_misc & ColourAddressing;
    if (offset == ColourCrtcIndex || offset == ColourCrtcData || offset == InputStatus1Colour)
        return colour;
    if (offset == MonoCrtcIndex || offset == MonoCrtcData || offset == InputStatus1Mono)
        return !colour;
    return false;
}

uint64_t G200Registers::Read(uint32_t offset, uint8_t width)
{
    // Testing the offset before the subtraction keeps Size - offset from wrapping. A range that
    // runs past the end is refused as a whole, so no byte of it is read and no side effect takes
    // place.
    if (width == 0 || width > 8 || offset >= Size || Size - offset < width)
        return AllOnes(width);
    uint64_t value = 0;
    // Byte i of the access lands in bits 8i and up, the lowest address in the lowest byte. Each
    // byte goes through ReadByte, so a wide read has the side effects of all the registers it
    // covers.
    for (unsigned i = 0; i < width; ++i)
        value |= uint64_t { ReadByte(offset + i) } << (8 * i);
    return value;
}

void G200Registers::Write(uint32_t offset, uint8_t width, uint64_t value)
{
    if (width == 0 || width > 8 || offset >= Size || Size - offset < width)
        return;
    // The ascending order lets one 16-bit store set an index and then its data. Storing 0x2001 at
    // SequencerIndex first selects register 0x01 and then writes 0x20 to it, which turns the
    // screen off.
    for (unsigned i = 0; i < width; ++i)
        WriteByte(offset + i, static_cast<uint8_t>(value >> (8 * i)));
}

// Handles the two kinds of register whose read changes state and leaves the others to PeekByte.
// Neither change affects the picture, so the cached display and the change count stay as they are.
uint8_t G200Registers::ReadByte(uint32_t offset)
{
    switch (offset) {
    case InputStatus1Colour:
    case InputStatus1Mono:
        if (!CrtcAnswersAt(offset))
            return 0xFF;
        // Alternates between retrace (bits 3 and 0) and display, so a wait for either ends.
        m_inputStatusToggle = !m_inputStatusToggle;
        return m_inputStatusToggle ? 0x09 : 0x00;
    case PaletteData: {
        uint8_t const value = m_palette[m_paletteReadIndex][m_paletteReadComponent];
        // Three reads deliver red, green and blue, then the index moves to the next entry. It is 8
        // bits wide, so after entry 255 it continues at 0.
        if (++m_paletteReadComponent == 3) {
            m_paletteReadComponent = 0;
            ++m_paletteReadIndex;
        }
        return value;
    }
    default:
        return PeekByte(offset);
    }
}

// Must stay free of side effects, because Peek and Register32 rely on it. The offset has to be
// below Size, which the callers check, since the default case uses it directly as an array index.
uint8_t G200Registers::PeekByte(uint32_t offset) const
{
    switch (offset) {
    case MiscWrite:
        return 0;   // input status 0: nothing to report
    case MiscRead:
        return m_misc;
    case SequencerIndex:
        return m_sequencerIndex;
    case SequencerData:
        return m_sequencer[m_sequencerIndex];
    case ColourCrtcIndex:
    case MonoCrtcIndex:
        return CrtcAnswersAt(offset) ? m_crtcIndex : 0xFF;
    case ColourCrtcData:
    case MonoCrtcData:
        return CrtcAnswersAt(offset) ? m_crtc[m_crtcIndex] : 0xFF;
    case InputStatus1Colour:
    case InputStatus1Mono:
        return CrtcAnswersAt(offset) ? (m_inputStatusToggle ? 0x09 : 0x00) : 0xFF;
    case CrtcExtensionIndex:
        return m_crtcExtensionIndex;
    case CrtcExtensionData:
        return m_crtcExtension[m_crtcExtensionIndex];
    case PaletteWriteAddress:
        return m_paletteWriteIndex;
    case PaletteData:
        return m_palette[m_paletteReadIndex][m_paletteReadComponent];
    case PixelReadMask:
        return m_pixelReadMask;
    case PaletteReadAddress:
        return m_paletteReadIndex;
    case DacIndexedData:
        return m_dac[m_paletteWriteIndex];
    default:
        return m_bytes[offset];
    }
}

// Protection is bit 7 of register 0x11. That register lies above the protected range 0x00 to 0x07,
// so a store to it always gets through and can lift the protection.
void G200Registers::WriteCrtc(uint8_t index, uint8_t value)
{
    if ((m_crtc[CrtcVerticalRetraceEnd] & CrtcProtect) && index <= CrtcOverflow) {
        // Only bit 4 is taken from the new value. With 0xE5 in the register, a protected store of
        // 0x10 leaves 0xF5 and a store of 0x00 leaves 0xE5.
        if (index == CrtcOverflow)
            m_crtc[index]
                = static_cast<uint8_t>((m_crtc[index] & ~OverflowLineCompareBit) | (value & OverflowLineCompareBit));
        return;
    }
    m_crtc[index] = value;
}

void G200Registers::WriteByte(uint32_t offset, uint8_t value)
{
    // Runs for each byte stored, including stores that are ignored or repeat the old value, so a
    // 4-byte store raises the count by four. The count may therefore rise without a visible
    // change. The display is derived again only when it is next asked for, so dropping it before
    // the register is updated does no harm.
    Changed();
    switch (offset) {
    case MiscWrite:
        m_misc = value;
        return;
    case MiscRead:
    case InputStatus1Colour:
    case InputStatus1Mono:
        return;   // read-only
    case SequencerIndex:
        m_sequencerIndex = value;
        return;
    case SequencerData:
        m_sequencer[m_sequencerIndex] = value;
        return;
    case ColourCrtcIndex:
    case MonoCrtcIndex:
        if (CrtcAnswersAt(offset))
            m_crtcIndex = value;
        return;
    case ColourCrtcData:
    case MonoCrtcData:
        if (CrtcAnswersAt(offset))
            WriteCrtc(m_crtcIndex, value);
        return;
    case CrtcExtensionIndex:
        m_crtcExtensionIndex = value;
        return;
    case CrtcExtensionData:
        m_crtcExtension[m_crtcExtensionIndex] = value;
        return;
    // This index also selects the DAC register behind DacIndexedData. Storing it restarts the
    // palette sequence at red, even if an entry was only partly written.
    case PaletteWriteAddress:
        m_paletteWriteIndex = value;
        m_paletteWriteComponent = 0;
        return;
    case PaletteData:
        // The component takes effect at once, without waiting for the other two, so the cached
        // identity answer has to go on each store.
        m_palette[m_paletteWriteIndex][m_paletteWriteComponent] = value;
        m_identityPalette.reset();
        // After blue the write index steps to the next entry, wrapping from 255 to 0. As the DAC
        // shares this index, code that goes on to a DAC register has to store the index again.
        if (++m_paletteWriteComponent == 3) {
            m_paletteWriteComponent = 0;
            ++m_paletteWriteIndex;
        }
        return;
    case PixelReadMask:
        m_pixelReadMask = value;
        return;
    case PaletteReadAddress:
        m_paletteReadIndex = value;
        m_paletteReadComponent = 0;
        return;
    case DacIndexedData:
        m_dac[m_paletteWriteIndex] = value;
        return;
    default:
        m_bytes[offset] = value;
        return;
    }
}

uint32_t G200Registers::Register32(uint32_t offset) const
{
    return static_cast<uint32_t>(Peek(offset, 4));
}

// Applies the same range rule and byte order as Read, but builds the value from PeekByte, so a
// palette position or the status toggle is not moved.
uint64_t G200Registers::Peek(uint32_t offset, uint8_t width) const
{
    if (width == 0 || width > 8 || offset >= Size || Size - offset < width)
        return AllOnes(width);
    uint64_t value = 0;
    for (unsigned i = 0; i < width; ++i)
        value |= uint64_t { PeekByte(offset + i) } << (8 * i);
    return value;
}

void G200Registers::LoadSplashMode()
{
    // Starting from the reset state gives the registers not listed below a known value; the pixel
    // read mask stays at 0xFF, which lets all palette indices through.
    Reset();
    static constexpr std::pair<uint8_t, uint8_t> CrtcValues[] = {
        { 0x00, 0xA3 },
        { 0x01, 0x7F },
        { 0x02, 0x7F },
        { 0x03, 0x07 },
        { 0x04, 0x82 },
        { 0x05, 0x93 },
        { 0x06, 0x24 },
        { 0x07, 0xE5 },
        { 0x08, 0x00 },
        { 0x09, 0x20 },
        { 0x0C, 0x00 },
        { 0x0D, 0x00 },
        { 0x10, 0x02 },
        { 0x11, 0x08 },
        { 0x12, 0xFF },
        { 0x13, 0x00 },
        { 0x15, 0xFF },
        { 0x16, 0x25 },
        { 0x17, 0xC3 },
        { 0x18, 0x00 },
    };
    // The values go straight into the array. Reset has just set the protection bit, so through
    // WriteCrtc the entries for 0x00 to 0x07, which precede 0x11 in the table, would be dropped.
    // The value 0x08 for register 0x11 then leaves the protection off.
    for (auto [index, value] : CrtcValues)
        m_crtc[index] = value;
    // Bits 5-4 supply the high part of the line offset: 0x100 units of 16 bytes are 4096 bytes, or
    // 1024 pixels of 4 bytes.
    m_crtcExtension[CrtcExtAddressGenerator] = 0x10;
    m_crtcExtension[CrtcExtHorizontalCounter] = 0x88;
    m_crtcExtension[CrtcExtMiscellaneous] = 0x83;
    m_dac[XMULCTRL] = 0x07;
    m_dac[XPIXCLKCTRL] = 0x89;
    // Bit 0 selects colour addressing, bits 3-2 are both set as the pixel clock test in Derive
    // demands, and bits 6 and 7 make both sync signals negative.
    m_misc = 0xCD;
    for (unsigned i = 0; i < m_palette.size(); ++i)
        m_palette[i] = { static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i) };
    m_identityPalette.reset();
    // Clears the screen-off bit that Reset had set.
    m_sequencer[SeqClockingMode] = 0x00;
    Changed();
}

// True when entry i holds i in all three components. A lookup then returns its input, which lets
// ScanOutColumns skip the palette. The cached member is mutable so that this const method can fill
// it in.
bool G200Registers::IdentityPalette() const
{
    // Asked for every row scanned out; the palette changes a few times a boot.
    if (!m_identityPalette) {
        m_identityPalette = true;
        for (unsigned i = 0; i < m_palette.size(); ++i) {
            auto const level = static_cast<uint8_t>(i);
            if (m_palette[i] != PaletteEntry { level, level, level })
                m_identityPalette = false;
        }
    }
    return *m_identityPalette;
}

// Works from the current indices, so it has to be called before the access: a palette access may
// advance the position, and an index store changes what the data offset refers to. Only the offset
// decides the name, so a wide access is named after its first byte.
std::string G200Registers::AccessName(uint32_t offset, uint8_t width, AccessDirection direction) const
{
    (void)width;
    char name[64];
    switch (offset) {
    case MemoryAccess:
        return "G200 MACCESS";
    case MemoryControlWaitState:
        return "G200 MCTLWTST";
    case PlaneWriteMask:
        return "G200 PLNWT";
    case DrawingOrigin:
        return "G200 YDSTORG";
    case DrawingRegister1E4C:
        return "G200 drawing register 0x1E4C";
    case MiscWrite:
        return direction == AccessDirection::Write ? "G200 MISC" : "G200 input status 0";
    case MiscRead:
        return "G200 MISC read";
    case SequencerIndex:
        return "G200 SEQ index";
    case SequencerData:
        return IndexedName("SEQ", m_sequencerIndex, SequencerNames);
    case ColourCrtcIndex:
    case MonoCrtcIndex:
        return CrtcAnswersAt(offset) ? "G200 CRTC index" : "G200 CRTC index (not decoded: other I/O addressing)";
    case ColourCrtcData:
    case MonoCrtcData:
        if (!CrtcAnswersAt(offset))
            return "G200 CRTC data (not decoded: other I/O addressing)";
        // The mark is given for the overflow register too, although its bit 4 still accepts a
        // store.
        if ((m_crtc[CrtcVerticalRetraceEnd] & CrtcProtect) && m_crtcIndex <= CrtcOverflow
            && direction == AccessDirection::Write)
            return IndexedName("CRTC", m_crtcIndex, CrtcNames) + " (write-protected)";
        return IndexedName("CRTC", m_crtcIndex, CrtcNames);
    case InputStatus1Colour:
    case InputStatus1Mono:
        return "G200 input status 1";
    case CrtcExtensionIndex:
        return "G200 CRTCEXT index";
    case CrtcExtensionData:
        return IndexedName("CRTCEXT", m_crtcExtensionIndex, CrtcExtensionNames);
    case PaletteWriteAddress:
        return "G200 PALWTADD";
    case PaletteData: {
        static constexpr char const* Components[] = { "red", "green", "blue" };
        // Reads and writes keep separate palette positions, so the direction decides which index
        // and component are shown.
        bool const write = direction == AccessDirection::Write;
        std::snprintf(name, sizeof(name), "G200 PALDATA 0x%02X %s", write ? m_paletteWriteIndex : m_paletteReadIndex,
            Components[write ? m_paletteWriteComponent : m_paletteReadComponent]);
        return name;
    }
    case PixelReadMask:
        return "G200 PIXRDMSK";
    case PaletteReadAddress:
        return "G200 PALRDADD";
    case DacIndexedData:
        if (char const* known = DacName(m_paletteWriteIndex))
            std::snprintf(name, sizeof(name), "G200 DAC 0x%02X %s", m_paletteWriteIndex, known);
        else
            std::snprintf(name, sizeof(name), "G200 DAC 0x%02X", m_paletteWriteIndex);
        return name;
    default:
        std::snprintf(name, sizeof(name), "G200 control +0x%04X", offset);
        return name;
    }
}

// Derives at most once between register changes. The reference points into the cached value, which
// Changed discards, so it must not be kept across a register store.
G200Display const& G200Registers::Display() const
{
    if (!m_display)
        m_display = Derive();
    return *m_display;
}

G200Display G200Registers::Derive() const
{
    G200Display display;
    uint8_t const ext0 = m_crtcExtension[CrtcExtAddressGenerator];
    uint8_t const ext1 = m_crtcExtension[CrtcExtHorizontalCounter];
    uint8_t const ext3 = m_crtcExtension[CrtcExtMiscellaneous];
    uint8_t const overflow = m_crtc[CrtcOverflow];
    uint8_t const maximumScanLine = m_crtc[CrtcMaximumScanLine];
    uint8_t const modeControl = m_crtc[CrtcModeControl];

    // Horizontal, in characters of 8 pixels. The compares fire one character after their
    // register value, so each start and end lies (value + 1) characters from pixel 0.
    uint32_t const horizontalTotal = m_crtc[CrtcHorizontalTotal] | Bit(ext1, 0) << 8;
    // The shift binds tighter than the OR, so each extension bit becomes bit 8 of its 9-bit
    // character position.
    uint32_t const blankStart = m_crtc[CrtcHorizontalBlankStart] | Bit(ext1, 1) << 8;
    uint32_t const retraceStart = m_crtc[CrtcHorizontalRetraceStart] | Bit(ext1, 2) << 8;
    // The blanking end is spread over three registers: five bits, then bit 5 from the retrace end
    // register and bit 6 from the extension. In the splash mode 0x07, a set bit 7 in 0x93 and a
    // clear extension bit make 0x27.
    uint32_t const blankEnd
        = (m_crtc[CrtcHorizontalBlankEnd] & 0x1Fu) | Bit(m_crtc[CrtcHorizontalRetraceEnd], 7) << 5 | Bit(ext1, 6) << 6;
    auto& horizontal = display.timings.horizontal;
    // The total is held as characters minus 5: 0xA3 is 163, and 168 characters of 8 pixels make
    // 1344.
    horizontal.total = (horizontalTotal + 5) * 8;
    horizontal.display = (m_crtc[CrtcHorizontalDisplayEnd] + 1u) * 8;
    horizontal.blankStart = (blankStart + 1) * 8;
    // Only the low seven bits of the end are known. From a start of 0x7F, an end of 0x27 resolves
    // to 0xA7, so the splash mode blanks from pixel 1024 to 1344, exactly its total.
    horizontal.blankEnd = (NextMatch(blankStart, blankEnd, 0x7F) + 1) * 8;
    horizontal.syncStart = (retraceStart + 1) * 8;
    // Five low bits are compared here: start 0x82 and end 0x93 give a sync pulse from pixel 1048
    // to 1184.
    horizontal.syncEnd = (NextMatch(retraceStart, m_crtc[CrtcHorizontalRetraceEnd], 0x1F) + 1) * 8;
    horizontal.syncPolarity = (m_misc & HorizontalSyncNegative) ? SyncPolarity::Negative : SyncPolarity::Positive;

    // Vertical, in lines, with bits 8 and 9 from the overflow and maximum scan line registers.
    uint32_t const verticalTotal = m_crtc[CrtcVerticalTotal] | Bit(overflow, 0) << 8 | Bit(overflow, 5) << 9;
    uint32_t const displayEnd = m_crtc[CrtcVerticalDisplayEnd] | Bit(overflow, 1) << 8 | Bit(overflow, 6) << 9;
    uint32_t const verticalRetraceStart
        = m_crtc[CrtcVerticalRetraceStart] | Bit(overflow, 2) << 8 | Bit(overflow, 7) << 9;
    uint32_t const verticalBlankStart
        = m_crtc[CrtcVerticalBlankStart] | Bit(overflow, 3) << 8 | Bit(maximumScanLine, 5) << 9;
    auto& vertical = display.timings.vertical;
    // The total is held as lines minus 2. In the splash mode 0x24 with overflow bits 0 and 5 set
    // is 0x324, or 804, which gives 806 lines.
    vertical.total = verticalTotal + 2;
    vertical.display = displayEnd + 1;
    vertical.blankStart = verticalBlankStart + 1;
    vertical.blankEnd = NextMatch(verticalBlankStart, m_crtc[CrtcVerticalBlankEnd], 0xFF) + 1;
    vertical.syncStart = verticalRetraceStart + 1;
    vertical.syncEnd = NextMatch(verticalRetraceStart, m_crtc[CrtcVerticalRetraceEnd], 0x0F) + 1;
    vertical.syncPolarity = (m_misc & VerticalSyncNegative) ? SyncPolarity::Negative : SyncPolarity::Positive;

    display.lineOffsetBytes = (m_crtc[CrtcOffset] | ((ext0 >> 4) & 0x3u) << 8) * LineOffsetUnit;
    // A 20-bit count: eight bits from each start address register and bits 19-16 from the low half
    // of the extension. An extension value of 0x01 alone gives 0x10000 units, or 512 KiB.
    display.startAddressBytes = uint64_t {
        m_crtc[CrtcStartAddressLow] | uint32_t { m_crtc[CrtcStartAddressHigh] } << 8 | (ext0 & 0xFu) << 16
    } * StartAddressUnit;
    // The low five bits hold the repeat count minus 1 and bit 7 doubles it: 0x81 gives 4 lines per
    // row. The result is at least 1, so the scan-out can divide by it.
    display.linesPerRow = ((maximumScanLine & 0x1Fu) + 1) * ((maximumScanLine & 0x80) ? 2 : 1);

    // The DAC and the CRTC extension must both select this format; if either differs, the depth
    // stays 0 and the screen is blanked below.
    bool const directColour32 = (m_dac[XMULCTRL] & 0x07) == 0x07 && (ext3 & 0x07) == 0x03;
    display.bitsPerPixel = directColour32 ? 32 : 0;

    uint8_t const pixelClock = m_dac[XPIXCLKCTRL];
    display.screenOn = !(m_sequencer[SeqClockingMode] & ScreenOff);
    display.syncOutputsOn = !(ext1 & SyncOutputsOff) && (modeControl & 0x80);
    display.pixelClockRunning = !(pixelClock & PixelClockDisabled) && (pixelClock & 0x03) == PixelClockFromPll
        && ((m_misc >> 2) & 0x3) == 0x3;

    // The first condition that fails supplies the reason, so a screen that is off is reported as
    // such whatever else is set. A mode shows the frame buffer only if it passes every test and
    // TimingProblem returns an empty text.
    if (!display.screenOn)
        display.blankReason = "screen off";
    else if (!display.syncOutputsOn)
        display.blankReason = "sync outputs off";
    else if (!display.pixelClockRunning)
        display.blankReason = "pixel clock stopped or not from the pixel PLL";
    else if (!(ext3 & MgaMode))
        display.blankReason = "VGA mode: only MGA mode is scanned out";
    else if (display.bitsPerPixel == 0)
        display.blankReason = "pixel format not scanned out (only 32-bit direct colour)";
    else if (m_crtcExtension[CrtcExtVerticalCounter] != 0)
        display.blankReason = "vertical counter extensions not modelled";
    else if ((modeControl & 0x03) != 0x03)
        display.blankReason = "CGA/Hercules address substitution not modelled";
    else if (modeControl & 0x04)
        display.blankReason = "vertical counter at half the line rate not modelled";
    else if (display.lineOffsetBytes == 0)
        display.blankReason = "line offset 0";
    else
        display.blankReason = TimingProblem(display.timings);
    return display;
}

uint32_t G200Registers::PaletteColour(uint32_t pixel) const
{
    // 32-bit pixels pass through the palette component by component, after the read mask.
    auto const lookup = [&](unsigned shift, unsigned component) {
        // Each component is masked, looked up in its own column and put back in place; bits 31-24
        // are dropped. With an identity palette and a read mask of 0xF0, pixel 0x00123456 becomes
        // 0x00103050.
        return uint32_t { m_palette[((pixel >> shift) & 0xFF) & m_pixelReadMask][component] } << shift;
    };
    return lookup(16, 0) | lookup(8, 1) | lookup(0, 2);
}

uint32_t G200Registers::ScanOut(VideoMemory const& memory, uint32_t x, uint32_t y) const
{
    auto const& display = Display();
    // An empty video memory has to be caught here, as its size is the divisor of the address
    // calculation below.
    if (!display.ShowsFrameBuffer() || x >= display.Width() || y >= display.Height() || memory.Size() == 0)
        return 0;
    if (display.timings.horizontal.Blanked(x) || display.timings.vertical.Blanked(y))
        return 0;
    uint64_t const row = y / display.linesPerRow;
    // The address counter wraps at the end of video memory.
    uint64_t const address
        = (display.startAddressBytes + row * display.lineOffsetBytes + uint64_t { x } * 4) % memory.Size();
    return PaletteColour(memory.Read32(address));
}

// The buffer needs room for end - first pixels, and all of them are written, either with a colour
// or with black.
void G200Registers::ScanOutColumns(
    VideoMemory const& memory, uint32_t y, uint32_t first, uint32_t end, uint32_t* pixels) const
{
    auto const& display = Display();
    bool const shown = display.ShowsFrameBuffer() && y < display.Height() && memory.Size() != 0
        && !display.timings.vertical.Blanked(y);
    // Splits the request into a part read from memory and a black rest. With a width of 1024 and
    // columns 1000 to 1100, 24 pixels are visible and 76 are filled at the end. A request starting
    // past the width has no visible part.
    uint32_t const visibleEnd = shown ? std::min(end, display.Width()) : first;
    uint32_t const visible = visibleEnd > first ? visibleEnd - first : 0;
    if (visible != 0) {
        memory.Read32s(display.startAddressBytes + uint64_t { y / display.linesPerRow } * display.lineOffsetBytes
                + uint64_t { first } * 4,
            pixels, visible);
        bool const identity = m_pixelReadMask == 0xFF && IdentityPalette();
        // With a full read mask and an identity palette the lookup would change nothing but the
        // top byte, so clearing that byte gives the same result as PaletteColour.
        if (identity) {
            for (uint32_t x = 0; x < visible; ++x)
                pixels[x] &= 0x00FFFFFF;
        } else {
            for (uint32_t x = 0; x < visible; ++x)
                pixels[x] = PaletteColour(pixels[x]);
        }
        // The blanked columns, as RasterAxis::Blanked has them: one range, and its part that
        // wraps past the total to the start of the next line; each cut to the columns asked.
        auto blank = [&](uint32_t from, uint32_t to) {
            // Positions are screen columns, while the buffer starts at column first, hence the
            // subtraction in the fill. A range outside the request ends up with from not below to
            // and is skipped.
            from = std::max(from, first);
            to = std::min(to, visibleEnd);
            if (from < to)
                std::fill(pixels + (from - first), pixels + (to - first), 0u);
        };
        auto const& horizontal = display.timings.horizontal;
        blank(horizontal.blankStart, horizontal.blankEnd);
        // Blanking that outlasts the line continues at the left edge of the next one: with a total
        // of 1344 and an end of 1360, columns 0 to 15 are black.
        if (horizontal.blankEnd > horizontal.total)
            blank(0, horizontal.blankEnd - horizontal.total);
    }
    // The test guards the unsigned subtraction, which would wrap for a reversed range. When
    // nothing is visible, this fill blackens the whole request.
    if (end > first)
        std::fill(pixels + visible, pixels + (end - first), 0u);
}

// Compares register contents only. The status toggle, the change count and the cached values are
// left out, so two adapters with the same registers are equal even if one was polled or written
// more often.
bool G200Registers::operator==(G200Registers const& other) const
{
    return m_sequencer == other.m_sequencer && m_crtc == other.m_crtc && m_crtcExtension == other.m_crtcExtension
        && m_dac == other.m_dac && m_palette == other.m_palette && m_sequencerIndex == other.m_sequencerIndex
        && m_crtcIndex == other.m_crtcIndex && m_crtcExtensionIndex == other.m_crtcExtensionIndex
        && m_misc == other.m_misc && m_pixelReadMask == other.m_pixelReadMask
        && m_paletteWriteIndex == other.m_paletteWriteIndex && m_paletteWriteComponent == other.m_paletteWriteComponent
        && m_paletteReadIndex == other.m_paletteReadIndex && m_paletteReadComponent == other.m_paletteReadComponent
        && m_bytes == other.m_bytes;
}

}
