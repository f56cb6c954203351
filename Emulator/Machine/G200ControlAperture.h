#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace Emulator {

// The G200's 16 KiB control-register aperture (BAR1). For now a plain register file:
// every byte written is kept at its offset and read back as written. The register-level
// model (sequencer, CRTC, DAC, drawing engine) grows behind this interface.
class G200ControlAperture {
public:
    static constexpr uint32_t Size = 16 * 1024;

    [[nodiscard]] uint64_t Read(uint32_t offset, uint8_t width);
    void Write(uint32_t offset, uint8_t width, uint64_t value);

    // The bytes at an offset as the last writes left them, without an access.
    [[nodiscard]] uint64_t Peek(uint32_t offset, uint8_t width) const;

    // "G200 SEQ index", "G200 PLNWT", ... or "G200 control +0x1234".
    [[nodiscard]] static std::string RegisterName(uint32_t offset);

private:
    std::array<uint8_t, Size> m_bytes {};
};

}
