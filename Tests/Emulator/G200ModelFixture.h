/*
 * Puts a register model into one complete display mode, for tests that need a programmed screen.
 * The two helpers turn an index and a value into a pair of byte writes, and the mode function
 * feeds its tables through them. The order is part of the result, because some writes decide
 * whether later ones are accepted.
 */
#pragma once

#include <Emulator/Machine/G200Registers.h>

#include <cstdint>
#include <utility>

namespace Emulator::Testing {

// Register writes of a model-level fixture: the state the 1024 x 768 at 60 Hz program
// leaves, reached by the shortest route (no PLL sequence, no memory registers).
struct G200Write {
    uint32_t offset;
    uint8_t value;
};

inline void G200Indexed(G200Registers& registers, uint32_t indexOffset, uint8_t index, uint8_t value)
{
    registers.Write(indexOffset, 1, index);
    registers.Write(indexOffset + 1, 1, value);
}

// The DAC is indexed through the palette write address, so each call also moves the position where
// palette data goes next.
inline void G200Dac(G200Registers& registers, uint8_t index, uint8_t value)
{
    registers.Write(G200Registers::PaletteWriteAddress, 1, index);
    registers.Write(G200Registers::DacIndexedData, 1, value);
}

// The visible size follows from the CRTC values: (0x7F + 1) x 8 = 1024 pixels, and 0xFF plus bit 6
// of 0xE5 as 0x200 gives 767, so 768 lines.
inline void ProgramKnownGoodMode(G200Registers& registers)
{
    // Index 0x11 comes first with bit 7 clear, otherwise the writes to 0x00-0x07 would be dropped.
    static constexpr std::pair<uint8_t, uint8_t> Crtc[] = {
        { 0x11, 0x00 },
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
        { 0x10, 0x02 },
        { 0x11, 0x08 },
        { 0x12, 0xFF },
        { 0x15, 0xFF },
        { 0x16, 0x25 },
        { 0x17, 0xC3 },
        { 0x18, 0x00 },
        { 0x13, 0x00 },
        { 0x0D, 0x00 },
        { 0x0C, 0x00 },
    };
    static constexpr std::pair<uint8_t, uint8_t> CrtcExtension[] = {
        { 0x00, 0x10 },
        { 0x01, 0x88 },
        { 0x02, 0x00 },
        { 0x03, 0x83 },
        { 0x05, 0x00 },
    };
    G200Indexed(registers, G200Registers::SequencerIndex, 0x01, 0x20);
    // Bit 0 of 0xCD is set, which makes the colour CRTC address used below answer.
    registers.Write(G200Registers::MiscWrite, 1, 0xCD);
    for (auto [index, value] : Crtc)
        G200Indexed(registers, G200Registers::ColourCrtcIndex, index, value);
    for (auto [index, value] : CrtcExtension)
        G200Indexed(registers, G200Registers::CrtcExtensionIndex, index, value);
    G200Dac(registers, G200Registers::XMULCTRL, 0x07);
    G200Dac(registers, G200Registers::XPIXCLKCTRL, 0x89);
    registers.Write(G200Registers::PixelReadMask, 1, 0xFF);
    // Selects entry 0 again, since the DAC writes above left their own index here.
    registers.Write(G200Registers::PaletteWriteAddress, 1, 0);
    for (unsigned i = 0; i < 768; ++i)
        registers.Write(G200Registers::PaletteData, 1, i / 3);
    G200Indexed(registers, G200Registers::SequencerIndex, 0x01, 0x00);
}

}
