#pragma once

#include "Access.h"
#include "DisplayTimings.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Emulator {

class VideoMemory;

// What the G200's registers make the monitor show.
struct G200Display {
    DisplayTimings timings;
    uint32_t lineOffsetBytes { 0 };
    uint64_t startAddressBytes { 0 };
    uint32_t bitsPerPixel { 0 };    // 0: a pixel format this model does not scan out
    uint32_t linesPerRow { 1 };     // scan lines that repeat one row of memory
    bool screenOn { false };        // sequencer clocking mode bit 5 clear
    bool syncOutputsOn { false };   // CRTCEXT 0x01 bits 4 and 5 clear, CRTC 0x17 bit 7 set
    bool pixelClockRunning { false };
    // Empty when the screen shows the frame buffer; otherwise why it is black.
    std::string_view blankReason;

    [[nodiscard]] bool ShowsFrameBuffer() const { return blankReason.empty(); }
    [[nodiscard]] uint32_t Width() const { return timings.horizontal.display; }
    [[nodiscard]] uint32_t Height() const { return timings.vertical.display; }
};

// The G200's control-register aperture (BAR1), register by register: the sequencer, the
// CRTC with its write protection, the CRTC extensions, the miscellaneous output register,
// the DAC's indexed registers, palette and pixel read mask, and the memory and drawing
// registers. The register blocks sit at the offsets of their VGA ports (0x3C0 + n at
// 0x1FC0 + n); the CRTC answers at 0x1FD4/0x1FD5 with colour I/O addressing (MISC bit 0
// set) and at 0x1FB4/0x1FB5 without, as on a VGA. Everything else in the aperture is a
// plain byte file, read back as written.
class G200Registers {
public:
    static constexpr uint32_t Size = 16 * 1024;

    // Offsets in the aperture.
    static constexpr uint32_t MemoryAccess = 0x1C04;             // MACCESS
    static constexpr uint32_t MemoryControlWaitState = 0x1C08;   // MCTLWTST
    static constexpr uint32_t PlaneWriteMask = 0x1C1C;           // PLNWT
    static constexpr uint32_t DrawingOrigin = 0x1C94;            // YDSTORG
    static constexpr uint32_t DrawingRegister1E4C = 0x1E4C;
    static constexpr uint32_t MonoCrtcIndex = 0x1FB4;
    static constexpr uint32_t MonoCrtcData = 0x1FB5;
    static constexpr uint32_t MiscWrite = 0x1FC2;
    static constexpr uint32_t SequencerIndex = 0x1FC4;
    static constexpr uint32_t SequencerData = 0x1FC5;
    static constexpr uint32_t MiscRead = 0x1FCC;
    static constexpr uint32_t ColourCrtcIndex = 0x1FD4;
    static constexpr uint32_t ColourCrtcData = 0x1FD5;
    static constexpr uint32_t CrtcExtensionIndex = 0x1FDE;
    static constexpr uint32_t CrtcExtensionData = 0x1FDF;
    static constexpr uint32_t PaletteWriteAddress = 0x3C00;   // PALWTADD, also the DAC index
    static constexpr uint32_t PaletteData = 0x3C01;           // PALDATA
    static constexpr uint32_t PixelReadMask = 0x3C02;         // PIXRDMSK
    static constexpr uint32_t PaletteReadAddress = 0x3C03;    // PALRDADD
    static constexpr uint32_t DacIndexedData = 0x3C0A;        // X_DATAREG

    // DAC indexed registers the scan-out follows.
    static constexpr uint8_t XMULCTRL = 0x19;
    static constexpr uint8_t XPIXCLKCTRL = 0x1A;

    using PaletteEntry = std::array<uint8_t, 3>;   // red, green, blue

    G200Registers() { Reset(); }

    // Accesses of 1 to 8 bytes; a wider access is its bytes in ascending address order.
    [[nodiscard]] uint64_t Read(uint32_t offset, uint8_t width);
    void Write(uint32_t offset, uint8_t width, uint64_t value);

    // The register an access at this offset reaches now, before it happens:
    // "G200 CRTC 0x11 vertical retrace end", "G200 DAC 0x1A XPIXCLKCTRL", "G200 PALDATA 0x05 green".
    [[nodiscard]] std::string AccessName(uint32_t offset, uint8_t width, AccessDirection direction) const;

    // The power-on state: monochrome I/O addressing, CRTC protected, screen off.
    void Reset();
    // The 1024 x 768 x 32 mode at 60 Hz in which the pre-memory phase hands the adapter
    // over, register for register, with an identity palette.
    void LoadSplashMode();
    // Every register, index and palette byte from a deterministic generator, as a
    // previous owner might have left the adapter.
    void LoadArbitraryState(uint64_t seed);

    // The registers as they are, without an access.
    [[nodiscard]] uint8_t Sequencer(uint8_t index) const { return m_sequencer[index]; }
    [[nodiscard]] uint8_t Crtc(uint8_t index) const { return m_crtc[index]; }
    [[nodiscard]] uint8_t CrtcExtension(uint8_t index) const { return m_crtcExtension[index]; }
    [[nodiscard]] uint8_t Misc() const { return m_misc; }
    [[nodiscard]] uint8_t Dac(uint8_t index) const { return m_dac[index]; }
    [[nodiscard]] uint8_t PixelReadMaskValue() const { return m_pixelReadMask; }
    [[nodiscard]] PaletteEntry Palette(uint8_t index) const { return m_palette[index]; }
    [[nodiscard]] bool IdentityPalette() const;
    [[nodiscard]] uint32_t Register32(uint32_t offset) const;
    // What a read would return, without its side effects (palette read advance, status toggle).
    [[nodiscard]] uint64_t Peek(uint32_t offset, uint8_t width) const;

    // What the monitor shows, derived from the registers.
    [[nodiscard]] G200Display const& Display() const;
    // The colour the monitor shows at (x, y) of the displayed area, 0x00RRGGBB; black
    // while the display is blank or outside it.
    [[nodiscard]] uint32_t ScanOut(VideoMemory const& memory, uint32_t x, uint32_t y) const;
    // The same for the Count pixels of row y from x = 0, the display derived once.
    // Columns [first, end) of screen row y into pixels (pixels[0] is column first); what the
    // display does not show (blanking, past its width) is black.
    void ScanOutColumns(VideoMemory const& memory, uint32_t y, uint32_t first, uint32_t end, uint32_t* pixels) const;
    // Counts the changes of any register, the palette included: whatever the screen shows
    // besides video memory.
    [[nodiscard]] uint64_t ChangeCount() const { return m_changes; }

    bool operator==(G200Registers const& other) const;

private:
    [[nodiscard]] uint8_t ReadByte(uint32_t offset);
    [[nodiscard]] uint8_t PeekByte(uint32_t offset) const;
    void WriteByte(uint32_t offset, uint8_t value);
    [[nodiscard]] bool CrtcAnswersAt(uint32_t offset) const;
    void WriteCrtc(uint8_t index, uint8_t value);
    [[nodiscard]] G200Display Derive() const;
    [[nodiscard]] uint32_t PaletteColour(uint32_t pixel) const;
    void Changed()
    {
        m_display.reset();
        ++m_changes;
    }

    std::array<uint8_t, 256> m_sequencer {};
    std::array<uint8_t, 256> m_crtc {};
    std::array<uint8_t, 256> m_crtcExtension {};
    std::array<uint8_t, 256> m_dac {};
    std::array<PaletteEntry, 256> m_palette {};
    mutable std::optional<bool> m_identityPalette;   // IdentityPalette(), until the palette changes
    uint8_t m_sequencerIndex { 0 };
    uint8_t m_crtcIndex { 0 };
    uint8_t m_crtcExtensionIndex { 0 };
    uint8_t m_misc { 0 };
    uint8_t m_pixelReadMask { 0 };
    uint8_t m_paletteWriteIndex { 0 };       // PALWTADD, also the DAC index
    uint8_t m_paletteWriteComponent { 0 };   // 0 red, 1 green, 2 blue
    uint8_t m_paletteReadIndex { 0 };
    uint8_t m_paletteReadComponent { 0 };
    bool m_inputStatusToggle { false };
    std::array<uint8_t, Size> m_bytes {};   // the rest of the aperture
    mutable std::optional<G200Display> m_display;
    uint64_t m_changes { 0 };
};

}
