#pragma once

#include "DisplayAdapter.h"
#include "G200ControlAperture.h"

#include <cstdint>

namespace Emulator {

// The BMC's Matrox G200 video function.
//   BAR0: 16 MiB frame-buffer aperture (prefetchable memory) onto the video memory
//   BAR1: 16 KiB control-register aperture
//   BAR2: 8 MiB pseudo-DMA window; stores are accepted and go nowhere, loads read 0
// Until the register model scans out from the CRTC, the screen is 1024 × 768 × 32 bits
// from video memory offset 0 with a stride of 4096 bytes, and the legacy VGA ranges the
// bridges forward to it are not decoded.
class G200Adapter : public DisplayAdapter {
public:
    static constexpr uint16_t VendorId = 0x102B;
    static constexpr uint16_t DeviceId = 0x0532;
    static constexpr uint32_t FrameBufferApertureSize = 16u << 20;
    static constexpr uint32_t ControlApertureSize = G200ControlAperture::Size;
    static constexpr uint32_t PseudoDmaApertureSize = 8u << 20;
    static constexpr size_t VideoMemorySize = 16u << 20;

    G200Adapter();

    [[nodiscard]] std::optional<uint64_t> Read(AccessSpace space, uint64_t address, uint8_t width) override;
    [[nodiscard]] bool Write(AccessSpace space, uint64_t address, uint8_t width, uint64_t value) override;

    [[nodiscard]] uint32_t ScreenWidth() const override { return 1024; }
    [[nodiscard]] uint32_t ScreenHeight() const override { return 768; }
    [[nodiscard]] uint32_t Pixel(uint32_t x, uint32_t y) const override;
    [[nodiscard]] uint32_t ScreenStride() const { return 4096; }

    [[nodiscard]] G200ControlAperture& Control() { return m_control; }
    [[nodiscard]] G200ControlAperture const& Control() const { return m_control; }

protected:
    [[nodiscard]] std::string DeviceRegisterName(uint16_t offset) const override;

private:
    G200ControlAperture m_control;
};

}
