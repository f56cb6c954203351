/*
 * Drives the G200 register model through its byte, word and dword accesses and compares what
 * arrives with the model's own observers. Tests of the indexed groups first set MISC and CRTC 0x11
 * where those decide whether a CRTC write lands. The remaining tests cover the palette's moving
 * position, the naming of accesses, seeded states and reads without side effects. Apart from the
 * naming test, whose cases build on each other, each case starts from a fresh model.
 */
#include "G200ModelFixture.h"

#include <Emulator/Machine/G200Registers.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace Emulator {
namespace {

using Testing::G200Dac;
using Testing::G200Indexed;

// The indexed register groups: written through index and data, read back both ways.
struct IndexedGroup {
    char const* name;
    uint32_t indexOffset;
    uint32_t dataOffset;
    // Looks at the register directly, so a write can be checked without trusting the read path.
    uint8_t (G200Registers::*observe)(uint8_t) const;
};

// The case's name in test output, instead of the struct's bytes.
void PrintTo(IndexedGroup const& value, std::ostream* os)
{
    *os << value.name;
}

class G200IndexedGroupTest : public testing::TestWithParam<IndexedGroup> {};

TEST_P(G200IndexedGroupTest, IndexThenDataReachesTheRegister)
{
    auto const& group = GetParam();
    G200Registers registers;
    registers.Write(G200Registers::MiscWrite, 1, 0x01);                   // colour I/O addressing
    G200Indexed(registers, G200Registers::ColourCrtcIndex, 0x11, 0x00);   // no write protection
    // Index 0x11 is left out, so protection stays off throughout; 0x00 and 0x05 would fail if it
    // were on. The value depends on the index, for example 0x5A ^ 0x05 = 0x5F, so a value left by
    // the previous pass cannot satisfy the check.
    for (unsigned index : { 0x00u, 0x05u, 0x18u, 0x34u, 0xB7u }) {
        uint8_t const value = static_cast<uint8_t>(0x5A ^ index);
        registers.Write(group.indexOffset, 1, index);
        registers.Write(group.dataOffset, 1, value);
        EXPECT_EQ((registers.*group.observe)(static_cast<uint8_t>(index)), value) << group.name << " index " << index;
        // Selecting the index again makes the read stand on its own selection, whatever the data
        // write did to it.
        registers.Write(group.indexOffset, 1, index);
        EXPECT_EQ(registers.Read(group.dataOffset, 1), value) << group.name << " index " << index;
        // The index must survive the data read, which rules out an index that advances by itself.
        EXPECT_EQ(registers.Read(group.indexOffset, 1), index) << group.name;
    }
}

// The DAC row names the palette write address as its index, which is why a group carries its data
// offset instead of adding one to the index offset.
INSTANTIATE_TEST_SUITE_P(Groups, G200IndexedGroupTest,
    testing::Values(
        IndexedGroup { "SEQ", G200Registers::SequencerIndex, G200Registers::SequencerData, &G200Registers::Sequencer },
        IndexedGroup { "CRTC", G200Registers::ColourCrtcIndex, G200Registers::ColourCrtcData, &G200Registers::Crtc },
        IndexedGroup { "CRTCEXT", G200Registers::CrtcExtensionIndex, G200Registers::CrtcExtensionData,
            &G200Registers::CrtcExtension },
        IndexedGroup { "DAC", G200Registers::PaletteWriteAddress, G200Registers::DacIndexedData, &G200Registers::Dac }),
    [](auto const& info) { return std::string(info.param.name); });

// CRTC 0x11 bit 7 protects CRTC 0x00-0x07, except bit 4 of the overflow register.
TEST(G200Registers, CrtcWriteProtection)
{
    G200Registers registers;
    registers.Write(G200Registers::MiscWrite, 1, 0x01);
    G200Indexed(registers, G200Registers::ColourCrtcIndex, 0x11, 0x80);
    for (unsigned index = 0; index <= 0x18; ++index) {
        // Index 0x11 holds the protection bit itself, so it keeps the 0x80 written above.
        if (index == 0x11)
            continue;
        G200Indexed(registers, G200Registers::ColourCrtcIndex, static_cast<uint8_t>(index), 0xFF);
        // Writing 0xFF gives three outcomes: 0x00-0x06 keep their initial zero, 0x07 takes only
        // bit 4 (0xFF & 0x10 = 0x10), and everything from 0x08 up takes the full byte.
        uint8_t const expected = index < 7 ? 0x00 : index == 7 ? 0x10 : 0xFF;
        EXPECT_EQ(registers.Crtc(static_cast<uint8_t>(index)), expected) << "protected, index " << index;
    }
    // This write must get through while protection is on, or the registers could never be
    // unlocked.
    G200Indexed(registers, G200Registers::ColourCrtcIndex, 0x11, 0x00);
    for (unsigned index = 0; index <= 7; ++index) {
        // 0xA5 has bit 4 clear, so register 0x07 has to lose the 0x10 it kept from the protected
        // pass as well as gain the new bits.
        G200Indexed(registers, G200Registers::ColourCrtcIndex, static_cast<uint8_t>(index), 0xA5);
        EXPECT_EQ(registers.Crtc(static_cast<uint8_t>(index)), 0xA5) << "unprotected, index " << index;
    }
}

// MISC bit 0 moves the CRTC between its colour and monochrome addresses, as on a VGA.
TEST(G200Registers, MiscBit0ChoosesTheCrtcAddresses)
{
    struct Case {
        uint8_t misc;
        uint32_t indexOffset;
        bool answers;
    };
    // All four pairings of MISC bit 0 and address are tried, so an address that answers in both
    // states fails as surely as one that never answers.
    for (auto const& c :
        { Case { 0x00, G200Registers::ColourCrtcIndex, false }, Case { 0x00, G200Registers::MonoCrtcIndex, true },
            Case { 0x01, G200Registers::ColourCrtcIndex, true }, Case { 0x01, G200Registers::MonoCrtcIndex, false } }) {
        G200Registers registers;
        registers.Write(G200Registers::MiscWrite, 1, c.misc);
        // CRTC 0x13 lies outside the protected range 0x00-0x07, so a missing value can only come
        // from the addressing. A write to the silent address is dropped and leaves 0x00.
        G200Indexed(registers, c.indexOffset, 0x13, 0x42);
        EXPECT_EQ(registers.Crtc(0x13), c.answers ? 0x42 : 0x00)
            << "MISC " << int { c.misc } << " at " << c.indexOffset;
        EXPECT_EQ(registers.Misc(), c.misc);
        // MISC is written at one offset and read back at another.
        EXPECT_EQ(registers.Read(G200Registers::MiscRead, 1), c.misc);
    }
}

TEST(G200Registers, PaletteWritesAdvanceByComponentThenEntry)
{
    G200Registers registers;
    registers.Write(G200Registers::PaletteWriteAddress, 1, 0x05);
    // Seven writes fill entries 5 and 6 and only the red of entry 7.
    for (uint8_t value : { 1, 2, 3, 4, 5, 6, 7 })
        registers.Write(G200Registers::PaletteData, 1, value);
    EXPECT_EQ(registers.Palette(0x05), (G200Registers::PaletteEntry { 1, 2, 3 }));
    EXPECT_EQ(registers.Palette(0x06), (G200Registers::PaletteEntry { 4, 5, 6 }));
    // A component is stored as soon as it is written; it does not wait for the blue that would
    // complete the entry.
    EXPECT_EQ(registers.Palette(0x07)[0], 7);

    // A new write address starts again at red, wherever the last entry stopped.
    registers.Write(G200Registers::PaletteWriteAddress, 1, 0xFF);
    for (uint8_t value : { 9, 8, 7, 6 })
        registers.Write(G200Registers::PaletteData, 1, value);
    EXPECT_EQ(registers.Palette(0xFF), (G200Registers::PaletteEntry { 9, 8, 7 }));
    EXPECT_EQ(registers.Palette(0x00)[0], 6) << "the index wraps after entry 255";

    // Reading advances the same way as writing: three components of entry 6, then the red of entry
    // 7.
    registers.Write(G200Registers::PaletteReadAddress, 1, 0x06);
    for (uint8_t value : { 4, 5, 6, 7 })
        EXPECT_EQ(registers.Read(G200Registers::PaletteData, 1), value);
}

TEST(G200Registers, IdentityPaletteIsTheRampAndNothingElse)
{
    G200Registers registers;
    // A fresh palette is not the ramp, so the later true result has to come from the writes.
    EXPECT_FALSE(registers.IdentityPalette());
    registers.Write(G200Registers::PaletteWriteAddress, 1, 0);
    // Three writes per entry, each with the entry's number: i = 384, 385 and 386 all write 128
    // into entry 128.
    for (unsigned i = 0; i < 768; ++i)
        registers.Write(G200Registers::PaletteData, 1, i / 3);
    EXPECT_TRUE(registers.IdentityPalette());
    registers.Write(G200Registers::PaletteWriteAddress, 1, 0x80);
    // Only the red of entry 0x80 is off, by one, while its green and blue still match; that is
    // enough to lose the identity.
    registers.Write(G200Registers::PaletteData, 1, 0x81);
    EXPECT_FALSE(registers.IdentityPalette());
}

TEST(G200Registers, MemoryRegistersAreDwordsAtTheirOffsets)
{
    G200Registers registers;
    for (uint32_t offset : { G200Registers::MemoryAccess, G200Registers::MemoryControlWaitState,
             G200Registers::PlaneWriteMask, G200Registers::DrawingOrigin, G200Registers::DrawingRegister1E4C }) {
        // Mixing in the offset gives each register its own value, so a result left from the
        // previous register cannot pass.
        registers.Write(offset, 4, 0x04244CA1u ^ offset);
        EXPECT_EQ(registers.Register32(offset), 0x04244CA1u ^ offset);
        EXPECT_EQ(registers.Read(offset, 4), 0x04244CA1u ^ offset);
    }
}

TEST(G200Registers, WideAccessIsItsBytesInAddressOrder)
{
    G200Registers registers;
    // The low byte 0x01 goes to the index and the high byte 0x20 to the data port after it. Taken
    // in the other order, the data would land in whichever register was selected before.
    registers.Write(G200Registers::SequencerIndex, 2, 0x2001);   // SEQ 0x01 := 0x20
    EXPECT_EQ(registers.Sequencer(0x01), 0x20);
    registers.Write(G200Registers::CrtcExtensionIndex, 2, 0x8303);
    EXPECT_EQ(registers.CrtcExtension(0x03), 0x83);
    // The read is assembled the same way: index 0x03 in the low byte, data 0x83 in the high byte.
    EXPECT_EQ(registers.Read(G200Registers::CrtcExtensionIndex, 2), 0x8303u);
}

TEST(G200Registers, AccessNamesFollowTheSelectedIndex)
{
    G200Registers registers;
    struct Case {
        // Brings the model to the state in which the access is named; the access itself is never
        // carried out.
        std::function<void(G200Registers&)> before;
        uint32_t offset;
        uint8_t width;
        AccessDirection direction;
        char const* name;
    };
    auto const nothing = [](G200Registers&) {};
    // One model serves all rows, so their order matters. The row for CRTC 0x00 relies on the MISC
    // value set one row earlier, and since no row writes a value to CRTC 0x11, it expects
    // protection to be on from the start. The row that clears MISC comes after both. Indexes
    // without a known name show just their number, and an offset without one shows as a control
    // offset.
    Case const cases[] = {
        { nothing, G200Registers::MiscWrite, 1, AccessDirection::Write, "G200 MISC" },
        { [](G200Registers& r) { r.Write(G200Registers::SequencerIndex, 1, 1); }, G200Registers::SequencerData, 1,
            AccessDirection::Write, "G200 SEQ 0x01 clocking mode" },
        { [](G200Registers& r) {
             r.Write(G200Registers::MiscWrite, 1, 1);
             r.Write(G200Registers::ColourCrtcIndex, 1, 0x11);
         },
            G200Registers::ColourCrtcData, 1, AccessDirection::Write, "G200 CRTC 0x11 vertical retrace end" },
        { [](G200Registers& r) { r.Write(G200Registers::ColourCrtcIndex, 1, 0x00); }, G200Registers::ColourCrtcData, 1,
            AccessDirection::Write, "G200 CRTC 0x00 horizontal total (write-protected)" },
        { [](G200Registers& r) { r.Write(G200Registers::MiscWrite, 1, 0); }, G200Registers::ColourCrtcData, 1,
            AccessDirection::Write, "G200 CRTC data (not decoded: other I/O addressing)" },
        { [](G200Registers& r) { r.Write(G200Registers::CrtcExtensionIndex, 1, 3); }, G200Registers::CrtcExtensionData,
            1, AccessDirection::Write, "G200 CRTCEXT 0x03 miscellaneous" },
        { [](G200Registers& r) { r.Write(G200Registers::CrtcExtensionIndex, 1, 0x34); },
            G200Registers::CrtcExtensionData, 1, AccessDirection::Write, "G200 CRTCEXT 0x34" },
        { [](G200Registers& r) { r.Write(G200Registers::PaletteWriteAddress, 1, 0x1A); }, G200Registers::DacIndexedData,
            1, AccessDirection::Write, "G200 DAC 0x1A XPIXCLKCTRL" },
        { [](G200Registers& r) { r.Write(G200Registers::PaletteWriteAddress, 1, 0xB6); }, G200Registers::DacIndexedData,
            1, AccessDirection::Write, "G200 DAC 0xB6" },
        { [](G200Registers& r) {
             r.Write(G200Registers::PaletteWriteAddress, 1, 0x05);
             // Writing red moves the position on, so the next access to the same entry is named
             // green.
             r.Write(G200Registers::PaletteData, 1, 0);
         },
            G200Registers::PaletteData, 1, AccessDirection::Write, "G200 PALDATA 0x05 green" },
        { nothing, G200Registers::PaletteWriteAddress, 1, AccessDirection::Write, "G200 PALWTADD" },
        { nothing, G200Registers::PixelReadMask, 1, AccessDirection::Write, "G200 PIXRDMSK" },
        { nothing, G200Registers::PlaneWriteMask, 4, AccessDirection::Write, "G200 PLNWT" },
        { nothing, G200Registers::MemoryAccess, 4, AccessDirection::Write, "G200 MACCESS" },
        { nothing, 0x2000, 4, AccessDirection::Read, "G200 control +0x2000" },
    };
    for (auto const& c : cases) {
        c.before(registers);
        EXPECT_EQ(registers.AccessName(c.offset, c.width, c.direction), c.name);
    }
}

TEST(G200Registers, ArbitraryStatesAreReproducible)
{
    G200Registers first;
    G200Registers second;
    first.LoadArbitraryState(7);
    second.LoadArbitraryState(7);
    EXPECT_TRUE(first == second);
    second.LoadArbitraryState(8);
    EXPECT_FALSE(first == second);
    // The first model still holds the state of seed 7, which must also differ from a model nobody
    // has loaded.
    EXPECT_FALSE(first == G200Registers {});
}

}
}

namespace Emulator {
namespace {

// A peek has to return what a read at that moment would, both for a word across index and data and
// for palette data, where a real read moves the position.
TEST(G200Registers, PeekSeesWhatAReadWouldWithoutItsSideEffects)
{
    G200Registers registers;
    registers.Write(G200Registers::SequencerIndex, 2, 0x2001);
    EXPECT_EQ(registers.Peek(G200Registers::SequencerIndex, 2), 0x2001u);
    registers.Write(G200Registers::PaletteWriteAddress, 1, 0);
    for (uint8_t value : { 1, 2, 3 })
        registers.Write(G200Registers::PaletteData, 1, value);
    registers.Write(G200Registers::PaletteReadAddress, 1, 0);
    EXPECT_EQ(registers.Peek(G200Registers::PaletteData, 1), 1u);
    EXPECT_EQ(registers.Peek(G200Registers::PaletteData, 1), 1u) << "a peek does not advance";
    // The first real read still returns red, which proves that the two peeks left the position
    // alone; the second returns green.
    EXPECT_EQ(registers.Read(G200Registers::PaletteData, 1), 1u);
    EXPECT_EQ(registers.Read(G200Registers::PaletteData, 1), 2u);
}

}
}
