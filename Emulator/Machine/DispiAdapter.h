#pragma once

#include "DisplayAdapter.h"
#include "DispiDisplay.h"

#include <array>
#include <cstdint>

namespace Emulator {

// A standard VGA with the Bochs VBE "DISPI" interface: an index port at 0x1CE and a data
// port at 0x1CF, and the 64 KiB legacy window at 0xA0000 onto video memory at
// bank × 64 KiB. Both legacy ranges answer when the command register enables I/O and
// memory decoding. BAR0 is the 16 MiB linear frame buffer, BAR2 a 4 KiB register block
// with the DISPI registers at +0x500.
//
// The ports answer each access width as QEMU's standard VGA (QEMU 7.2, OVMF 2022.11) was
// measured to answer it, by the harness's port probe (Tests/Qemu/QemuDispiProbeTest.cpp,
// which keeps the two in step):
//   - both ports are 16 bits wide: a 16-bit write to 0x1CE selects the register, a 16-bit
//     read returns the selected index; 16-bit reads and writes of 0x1CF reach the register;
//   - an 8-bit or a 32-bit access to either port is decoded but not taken: a read returns
//     all ones (0xFF, 0xFFFFFFFF) and a write changes nothing, neither the index nor the
//     register it selects;
//   - the bank register keeps only the bits that address the video memory: 0x1FF reads
//     back as 0xFF with 16 MiB (256 banks of 64 KiB).
// So a banked back end that writes the index or the bank byte-wide leaves the bank where
// it was, and every row lands in the same 64 KiB of video memory.
// One rule differs from QEMU's on purpose: QEMU's ports answer even while the command
// register's I/O decoding is off (measured: the index read back with the command register
// at 0); the model follows the PCI rule a real adapter keeps, and the banked back end
// turns decoding on before its first DISPI access anyway.
class DispiAdapter : public DisplayAdapter {
public:
    static constexpr uint16_t VendorId = 0x1234;
    static constexpr uint16_t DeviceId = 0x1111;
    static constexpr size_t VideoMemorySize = 16u << 20;
    static constexpr uint16_t IndexPort = 0x1CE;
    static constexpr uint16_t DataPort = 0x1CF;
    static constexpr uint64_t WindowBase = 0xA0000;
    static constexpr uint64_t WindowSize = 0x10000;
    static constexpr uint16_t Identification = 0xB0C5;
    // The one width both ports take.
    static constexpr uint8_t PortWidth = 2;
    static constexpr uint16_t BankMask = static_cast<uint16_t>(VideoMemorySize / WindowSize - 1);

    enum Register : uint16_t {
        Id = 0,
        XResolution = 1,
        YResolution = 2,
        BitsPerPixel = 3,
        Enable = 4,
        Bank = 5,
        VirtualWidth = 6,
        VirtualHeight = 7,
        XOffset = 8,
        YOffset = 9,
        VideoMemory64K = 10,
        RegisterCount = 11,
    };

    // Bits of the enable register.
    static constexpr uint16_t Enabled = 0x01;
    static constexpr uint16_t GetCapabilities = 0x02;
    static constexpr uint16_t NoClearMemory = 0x80;

    DispiAdapter();

    [[nodiscard]] std::optional<uint64_t> Read(AccessSpace space, uint64_t address, uint8_t width) override;
    [[nodiscard]] bool Write(AccessSpace space, uint64_t address, uint8_t width, uint64_t value) override;

    // The registers as software would read them, without an access.
    [[nodiscard]] uint16_t DispiRegister(Register index) const { return m_registers[index]; }
    [[nodiscard]] uint16_t SelectedIndex() const { return m_index; }

    // What the registers make the monitor show: black while disabled or in a depth the
    // model does not scan out (then a black 1024 × 768). The adapter starts in the banked
    // 1024 × 768 × 32 mode the pre-memory phase hands over.
    [[nodiscard]] DispiDisplay Display() const { return DeriveDispiDisplay(m_registers); }
    [[nodiscard]] uint32_t ScreenWidth() const override;
    [[nodiscard]] uint32_t ScreenHeight() const override;
    [[nodiscard]] uint32_t Pixel(uint32_t x, uint32_t y) const override;

    // The power-on state: disabled, resolution and depth 0.
    void Reset();
    // The banked 1024 × 768 × 32 mode the pre-memory phase hands over.
    void LoadSplashMode();
    // Every register and the index as a previous owner might have left them.
    void LoadArbitraryState(uint64_t seed);

protected:
    [[nodiscard]] uint64_t DisplayVersion() const override { return m_displayChanges; }
    [[nodiscard]] std::optional<MemorySpan> RowMemory(uint32_t y) const override;
    void ScanColumns(uint32_t y, uint32_t first, uint32_t end, uint32_t* pixels) const override;

private:
    [[nodiscard]] uint16_t ReadDispi(uint16_t index) const;
    void WriteDispi(uint16_t index, uint16_t value);
    [[nodiscard]] uint64_t StrideBytes() const;
    [[nodiscard]] static std::string DispiRegisterName(uint16_t index);
    [[nodiscard]] std::string PortAccessName(bool isIndex, uint8_t width) const;
    [[nodiscard]] bool DecodesLegacyPort(AccessSpace space, uint64_t address) const;
    [[nodiscard]] bool DecodesLegacyWindow(AccessSpace space, uint64_t address, uint8_t width) const;

    uint16_t m_index { 0 };
    std::array<uint16_t, RegisterCount> m_registers {};
    uint64_t m_displayChanges { 0 };   // of the registers the screen follows
};

}
