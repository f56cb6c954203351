#pragma once

#include "DisplayAdapter.h"
#include "G200Registers.h"

#include <cstdint>

namespace Emulator {

// The BMC's Matrox G200 video function.
//   BAR0: 16 MiB frame-buffer aperture (prefetchable memory) onto the video memory
//   BAR1: 16 KiB control-register aperture
//   BAR2: 8 MiB pseudo-DMA window; stores are accepted and go nowhere, loads read 0
// The screen is what the register model derives from the CRTC, the DAC and the sequencer:
// black while the screen is off or the mode is not one it scans out. The adapter starts in
// the splash mode the pre-memory phase hands over. The legacy VGA ranges the bridges
// forward to it are not decoded.
class G200Adapter : public DisplayAdapter {
public:
    static constexpr uint16_t VendorId = 0x102B;
    static constexpr uint16_t DeviceId = 0x0532;
    static constexpr uint32_t FrameBufferApertureSize = 16u << 20;
    static constexpr uint32_t ControlApertureSize = G200Registers::Size;
    static constexpr uint32_t PseudoDmaApertureSize = 8u << 20;
    static constexpr size_t VideoMemorySize = 16u << 20;

    G200Adapter();

    [[nodiscard]] std::optional<uint64_t> Read(AccessSpace space, uint64_t address, uint8_t width) override;
    [[nodiscard]] bool Write(AccessSpace space, uint64_t address, uint8_t width, uint64_t value) override;
    // Every memory store is decoded by the BARs alone.
    [[nodiscard]] BusDevice* MemoryStoreRoute(
        uint64_t address, uint8_t width, uint64_t& lowest, uint64_t& highest) override
    {
        return BarStoreRoute(address, width, lowest, highest);
    }
    // A store into the frame-buffer aperture only lands in video memory.
    [[nodiscard]] VideoMemory* PlainStoreMemory(uint64_t address, uint64_t& base) override;

    // The displayed size; a blank screen is a black 1024 × 768.
    [[nodiscard]] uint32_t ScreenWidth() const override;
    [[nodiscard]] uint32_t ScreenHeight() const override;
    [[nodiscard]] uint32_t Pixel(uint32_t x, uint32_t y) const override;
    [[nodiscard]] uint32_t ScreenStride() const { return m_control.Display().lineOffsetBytes; }

    [[nodiscard]] G200Registers& Control() { return m_control; }
    [[nodiscard]] G200Registers const& Control() const { return m_control; }
    [[nodiscard]] G200Display const& Display() const { return m_control.Display(); }
    [[nodiscard]] uint32_t Option() const { return PeekConfiguration(0x40, 4); }
    [[nodiscard]] uint8_t LatencyTimer() const { return static_cast<uint8_t>(PeekConfiguration(0x0D, 1)); }

    // Control registers, OPTION and the latency timer as a previous owner might have left them.
    void LoadArbitraryState(uint64_t seed);

protected:
    [[nodiscard]] std::string DeviceRegisterName(uint16_t offset) const override;
    [[nodiscard]] uint64_t DisplayVersion() const override { return m_control.ChangeCount(); }
    [[nodiscard]] std::optional<MemorySpan> RowMemory(uint32_t y) const override;
    void ScanColumns(uint32_t y, uint32_t first, uint32_t end, uint32_t* pixels) const override;

private:
    G200Registers m_control;
};

}
