// The host back ends: IoLib and PciSegmentLib pass every access to the attached
// machine unchanged, and an empty bus reads all ones.
#include <gtest/gtest.h>

#include <vector>

#include <Uefi.h>
#include <Library/IoLib.h>
#include <Library/PciSegmentLib.h>

#include "TestSupport.h"

namespace {

// Drives the port, memory-mapped and PCI segment calls against a FakeMachine and checks two
// things: the value handed back and the Log of accesses the machine saw. A log entry holds a space
// letter, a write flag, the address, the width in bytes and the value, so an access that is split,
// widened or reordered breaks the comparison. The first three tests attach a machine by declaring
// it locally; the last declares none and depends on no machine being left attached.
TEST(HostPciSegmentLib, AddressesPassThroughWithTheirWidth)
{
    FakeMachine Machine;
    const UINT64 Root = PCI_SEGMENT_LIB_ADDRESS(0, 9, 6, 0, 0x18);
    const UINT64 Remote = PCI_SEGMENT_LIB_ADDRESS(3, 255, 12, 6, 0x4C);

    // Segment starts at bit 32, bus at 20, device at 15, function at 12, and the register takes
    // the low bits: 3, 255, 12, 6 and 0x4C pack to 0x30FF6604C.
    EXPECT_EQ(Remote, (3ULL << 32) | (255ULL << 20) | (12ULL << 15) | (6ULL << 12) | 0x4C);
    EXPECT_EQ(PciSegmentWrite32(Root, 0x000B0A09), 0x000B0A09u);
    EXPECT_EQ(PciSegmentRead32(Root), 0x000B0A09u);
    EXPECT_EQ(PciSegmentWrite16(Remote, 0x0007), 0x0007u);
    EXPECT_EQ(PciSegmentWrite8(Remote + 1, 0x5A), 0x5Au);
    // Nothing was stored at bus 11, so the read gives ones cut to its width, yet it still has to
    // appear in the log.
    EXPECT_EQ(PciSegmentRead16(PCI_SEGMENT_LIB_ADDRESS(0, 11, 0, 0, 0)), 0xFFFFu);
    EXPECT_EQ(PciSegmentRead8(PCI_SEGMENT_LIB_ADDRESS(0, 11, 0, 0, 0)), 0xFFu);

    // Reads are logged with value 0, not with the value they returned.
    const std::vector<MACHINE_ACCESS> Expected = {
        { 'P', true, Root, 4, 0x000B0A09 },
        { 'P', false, Root, 4, 0 },
        { 'P', true, Remote, 2, 0x0007 },
        { 'P', true, Remote + 1, 1, 0x5A },
        { 'P', false, PCI_SEGMENT_LIB_ADDRESS(0, 11, 0, 0, 0), 2, 0 },
        { 'P', false, PCI_SEGMENT_LIB_ADDRESS(0, 11, 0, 0, 0), 1, 0 },
    };
    EXPECT_EQ(Machine.Log, Expected);
}

TEST(HostPciSegmentLib, AndAndOrAreReadModifyWriteOfTheirWidth)
{
    FakeMachine Machine;
    const UINT64 Control = PCI_SEGMENT_LIB_ADDRESS(0, 9, 6, 0, 0x50);

    // Setting PciSpace directly leaves no log entry, so the log below holds just the read and the
    // write of the And.
    Machine.PciSpace[Control] = 0x00FF;
    // 0x00FF & 0xFFEF clears bit 4 and gives 0x00EF, which is both written and returned.
    EXPECT_EQ(PciSegmentAnd16(Control, 0xFFEF), 0x00EFu);
    const std::vector<MACHINE_ACCESS> Expected = {
        { 'P', false, Control, 2, 0 },
        { 'P', true, Control, 2, 0x00EF },
    };
    // Compared here because the calls below add more entries to the same log.
    EXPECT_EQ(Machine.Log, Expected);

    EXPECT_EQ(PciSegmentOr16(Control, 0x1000), 0x10EFu);
    Machine.PciSpace[Control] = 0x12345678;
    // The mask clears bit 6: the low byte 0x78 becomes 0x38 and the upper bytes stay.
    EXPECT_EQ(PciSegmentAnd32(Control, 0xFFFFFFBF), 0x12345638u);
    EXPECT_EQ(PciSegmentOr32(Control, 0x80000000), 0x92345638u);
    EXPECT_EQ(Machine.PciSpace[Control], 0x92345638u);
    EXPECT_EQ(Machine.Log.back().Width, 4);
}

TEST(HostIoLib, PortAndMmioAccessesPassThrough)
{
    FakeMachine Machine;

    EXPECT_EQ(IoWrite8(0x1CE, 0x04), 0x04);
    EXPECT_EQ(IoWrite16(0x1CE, 0x0004), 0x0004);
    EXPECT_EQ(IoWrite32(0xCF8, 0x80000000u), 0x80000000u);
    EXPECT_EQ(IoRead16(0x1CF), 0xFFFFu);
    EXPECT_EQ(MmioWrite32(0xC9000000, 0x00112233), 0x00112233u);
    EXPECT_EQ(MmioWrite16(0xC9000004, 0x4455), 0x4455u);
    EXPECT_EQ(MmioWrite8(0xC9000006, 0x66), 0x66u);
    // The machine answers with its own pattern, not with the 0x00112233 written above; narrower
    // reads give its low bits, 0x7788 and 0x88.
    EXPECT_EQ(MmioRead32(0xC9000000), 0x55667788u);
    EXPECT_EQ(MmioRead16(0xC9000000), 0x7788u);
    EXPECT_EQ(MmioRead8(0xC9000000), 0x88u);

    const std::vector<MACHINE_ACCESS> Expected = {
        { 'I', true, 0x1CE, 1, 0x04 },
        { 'I', true, 0x1CE, 2, 0x0004 },
        { 'I', true, 0xCF8, 4, 0x80000000 },
        { 'I', false, 0x1CF, 2, 0 },
        { 'M', true, 0xC9000000, 4, 0x00112233 },
        { 'M', true, 0xC9000004, 2, 0x4455 },
        { 'M', true, 0xC9000006, 1, 0x66 },
        { 'M', false, 0xC9000000, 4, 0 },
        { 'M', false, 0xC9000000, 2, 0 },
        { 'M', false, 0xC9000000, 1, 0 },
    };
    EXPECT_EQ(Machine.Log, Expected);
}

TEST(HostBackEnds, NoMachineReadsAllOnesAndDropsWrites)
{
    EXPECT_EQ(IoRead8(0x3FD), 0xFFu);
    EXPECT_EQ(IoRead16(0x1CF), 0xFFFFu);
    EXPECT_EQ(IoRead32(0xCFC), 0xFFFFFFFFu);
    EXPECT_EQ(MmioRead8(0xA0000), 0xFFu);
    EXPECT_EQ(MmioRead16(0xA0000), 0xFFFFu);
    EXPECT_EQ(MmioRead32(0xA0000), 0xFFFFFFFFu);
    EXPECT_EQ(PciSegmentRead32(0), 0xFFFFFFFFu);
    EXPECT_EQ(IoWrite8(0x3F8, 'x'), 'x');
    EXPECT_EQ(MmioWrite32(0xA0000, 1), 1u);
    EXPECT_EQ(PciSegmentWrite16(0, 7), 7u);
    // The read half gives 0xFFFF, so the result is the mask itself, 0x00FF.
    EXPECT_EQ(PciSegmentAnd16(0, 0x00FF), 0x00FFu);
}

}   // namespace
