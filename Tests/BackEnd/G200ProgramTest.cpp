// The G200 mode program as the bus sees it: the linear back end's SetMode on a fresh
// emulated server, its accesses decoded back into register steps.

#include "G200ProgramSupport.h"

#include <VornEarlyVideoPlatformLib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace G200Testing;

// The program, step by step.
std::vector<std::string> ExpectedProgram()
{
    // The strings must match DecodeSteps letter for letter: upper-case hex, two digits for byte
    // registers, eight for dwords. One entry can stand for several accesses: "SEQ 01 = 20" is an
    // index write and a data write, "PCI 0C |= 00004000" a read and a write, and the palette step
    // 769 writes. Repeated entries such as MISC = CD are separate writes, so neither may be merged
    // or moved.
    return {
        "SEQ 01 = 20",   // screen off
        "PCI 40 = 00000120", "DAC 1A = 08", "DAC 1E = 17", "PCI 0C |= 00004000", "MMIO 1C1C = 00000000",
        "MMIO 1C1C = FFFFFFFF", "MMIO 1C08 = 04244CA1", "PCI 40 = 00001120", "MMIO 1C04 = 00008000",
        "PCI 40 = 00049120", "CRTCEXT 01 = B8", "DAC 30 = 04", "CRTCEXT 03 = 80", "MISC = 01", "CRTC 11 = 00",
        "CRTC 00 = A3", "CRTC 01 = 7F", "CRTC 02 = 7F", "CRTC 03 = 07", "CRTC 04 = 82", "CRTC 05 = 93", "CRTC 06 = 24",
        "CRTC 07 = E5", "CRTC 08 = 00", "CRTC 09 = 20", "CRTC 10 = 02", "CRTC 11 = 08", "CRTC 12 = FF", "CRTC 15 = FF",
        "CRTC 16 = 25", "CRTC 17 = C3", "CRTC 18 = 00", "CRTCEXT 34 = 05", "CRTCEXT 01 = 88", "CRTCEXT 02 = 00",
        "CRTCEXT 03 = 83", "CRTCEXT 05 = 00", "PIXRDMSK = FF", "DAC 1E = 1F", "DAC 1D = 20", "MISC = C1", "DAC 19 = 07",
        IdentityPaletteStep(), "DAC 1A = 0C", "MISC = CD", "DAC 4F = 00", "DAC 1A = 8C", "DAC 18 = 00", "DAC B6 = 5B",
        "DAC B7 = 05", "DAC B8 = 0F", "MISC = C5", "MISC = CD", "DAC 18 = 04", "DAC 1A = 8D", "DAC 4F = 40",
        "DAC 1A = 89", "MMIO 1C94 = 00000000", "MMIO 1E4C = 00000001", "MMIO 1C1C = FFFFFFFF", "CRTC 13 = 00",
        "CRTCEXT 00 = 10", "CRTCEXT 31 = 10", "DAC 38 = 00", "CRTC 0D = 00", "CRTC 0C = 00",
        "SEQ 01 = 00",   // screen on
    };
}

std::vector<AccessRecord> RunProgram(ProgramServer& server)
{
    // EXPECT rather than ASSERT, because a googletest ASSERT returns without a value and cannot be
    // used in a function that returns one. If SetMode never places BAR1 at MmioBase and then
    // clears it, ProgramAccesses gives an empty vector, and the callers fail on their counts.
    EXPECT_EQ(server.SetModeLogged(), EFI_SUCCESS);
    return ProgramAccesses(server.machine.Log().Records());
}

// Collects the values of the writes to one control offset, in bus order. Reads never match,
// because ControlOffset gives -1 for them. The width is part of the match, so a byte write to a
// dword register is left out and shows up as a missing value.
std::vector<uint64_t> ValuesWrittenAt(std::vector<AccessRecord> const& accesses, long offset, uint8_t width)
{
    std::vector<uint64_t> values;
    for (auto const& r : accesses) {
        if (ControlOffset(r) == offset && r.width == width)
            values.push_back(r.value);
    }
    return values;
}

// The data values written to one index of an indexed group, in order.
std::vector<uint64_t> IndexedValues(
    std::vector<AccessRecord> const& accesses, long indexOffset, long dataOffset, uint64_t index)
{
    std::vector<uint64_t> values;
    // A value counts only when the data write directly follows its index write; an index write
    // followed by anything else adds nothing. Writing the bound as i + 1 < size() keeps the
    // look-ahead in range and also holds for an empty log, where size() - 1 would wrap.
    for (size_t i = 0; i + 1 < accesses.size(); ++i) {
        if (ControlOffset(accesses[i]) == indexOffset && accesses[i].value == index
            && ControlOffset(accesses[i + 1]) == dataOffset)
            values.push_back(accesses[i + 1].value);
    }
    return values;
}

// The whole program is compared as text. The expected table is checked first, so that a row lost
// in editing is not blamed on the driver. The step count is then only an EXPECT: with a step too
// many or too few, the loop still runs over the shared length and names the first step that
// differs.
TEST_F(G200Program, IsTheSixtyEightStepsInOrder)
{
    ProgramServer server;
    auto const steps = DecodeSteps(RunProgram(server));
    auto const expected = ExpectedProgram();
    ASSERT_EQ(expected.size(), 68u);
    EXPECT_EQ(steps.size(), expected.size());
    for (size_t i = 0; i < std::min(steps.size(), expected.size()); ++i)
        EXPECT_EQ(steps[i], expected[i]) << "step " << i + 1;
}

// Counts bus accesses where the step table counts steps. The 114 register writes are 50 index and
// data pairs (100), 7 dword writes, 5 MISC writes, 1 PIXRDMSK write and the palette's index write.
// The configuration side is three writes of register 0x40 plus one read and one write of 0x0C.
TEST_F(G200Program, CountsItsAccesses)
{
    ProgramServer server;
    auto const accesses = RunProgram(server);
    size_t registerWrites = 0;
    size_t paletteWrites = 0;
    size_t configWrites = 0;
    size_t configReads = 0;
    size_t other = 0;
    for (auto const& r : accesses) {
        long const offset = ControlOffset(r);
        // The palette data port has to be tested before the general case, since its offset is also
        // zero or more. A memory read gets -1 from ControlOffset and is no configuration access,
        // so it lands in other and fails the test.
        if (offset == 0x3C01)
            ++paletteWrites;
        else if (offset >= 0)
            ++registerWrites;
        else if (r.space == AccessSpace::PciConfiguration)
            ++(r.direction == AccessDirection::Write ? configWrites : configReads);
        else
            ++other;
        EXPECT_TRUE(r.Claimed()) << Emulator::FormatAccessRecord(r);
    }
    EXPECT_EQ(registerWrites, 114u);
    EXPECT_EQ(paletteWrites, 768u);
    EXPECT_EQ(configWrites, 4u);
    EXPECT_EQ(configReads, 1u);
    EXPECT_EQ(other, 0u);
}

TEST_F(G200Program, ScreenGoesOffFirstAndOnLast)
{
    ProgramServer server;
    auto const accesses = RunProgram(server);
    // Four accesses are the least that hold two separate index and data pairs; the check also
    // keeps n - 2 and n - 1 from wrapping on an empty log.
    ASSERT_GE(accesses.size(), 4u);
    auto const n = accesses.size();
    EXPECT_EQ(ControlOffset(accesses[0]), 0x1FC4);
    EXPECT_EQ(accesses[0].value, 0x01u);
    EXPECT_EQ(ControlOffset(accesses[1]), 0x1FC5);
    EXPECT_EQ(accesses[1].value, 0x20u);
    EXPECT_EQ(ControlOffset(accesses[n - 2]), 0x1FC4);
    EXPECT_EQ(accesses[n - 2].value, 0x01u);
    EXPECT_EQ(ControlOffset(accesses[n - 1]), 0x1FC5);
    EXPECT_EQ(accesses[n - 1].value, 0x00u);
}

// The final register contents would not show a wrong intermediate value, so the full history of
// each listed register is compared. MISC, for example, must go 01, C1, CD, C5, CD: the drop to C5
// and the return to CD are two writes that a check of the last value would miss.
TEST_F(G200Program, RegistersWrittenMoreThanOnceGetTheirValuesInOrder)
{
    ProgramServer server;
    auto const accesses = RunProgram(server);
    // Register 0x40 lies in configuration space, where ControlOffset is -1, so its values are
    // gathered here and not through ValuesWrittenAt.
    std::vector<uint64_t> options;
    for (auto const& r : accesses) {
        if (IsConfig(r, AccessDirection::Write, 0x40))
            options.push_back(r.value);
    }
    struct Case {
        char const* name;
        std::vector<uint64_t> actual;
        std::vector<uint64_t> expected;
    };
    Case const cases[] = {
        { "PLNWT", ValuesWrittenAt(accesses, 0x1C1C, 4), { 0x00000000, 0xFFFFFFFF, 0xFFFFFFFF } },
        { "OPTION", options, { 0x120, 0x1120, 0x49120 } },
        { "CRTCEXT 0x01", IndexedValues(accesses, 0x1FDE, 0x1FDF, 0x01), { 0xB8, 0x88 } },
        { "MISC", ValuesWrittenAt(accesses, 0x1FC2, 1), { 0x01, 0xC1, 0xCD, 0xC5, 0xCD } },
        { "SEQ 0x01", IndexedValues(accesses, 0x1FC4, 0x1FC5, 0x01), { 0x20, 0x00 } },
        { "CRTC 0x11", IndexedValues(accesses, 0x1FD4, 0x1FD5, 0x11), { 0x00, 0x08 } },
        { "XPIXCLKCTRL", IndexedValues(accesses, 0x3C00, 0x3C0A, 0x1A), { 0x08, 0x0C, 0x8C, 0x8D, 0x89 } },
    };
    for (auto const& c : cases)
        EXPECT_EQ(c.actual, c.expected) << c.name;
}

// The protection of CRTC 0x00-0x07 is lifted before the first of them is written.
TEST_F(G200Program, LiftsCrtcProtectionBeforeTheTimings)
{
    ProgramServer server;
    auto const steps = DecodeSteps(RunProgram(server));
    auto const unprotect = std::find(steps.begin(), steps.end(), "CRTC 11 = 00");
    auto const colour = std::find(steps.begin(), steps.end(), "MISC = 01");
    // "CRTC 00 = A3" is 12 characters long and begins with "CRTC 0". The blank before the 0 keeps
    // the "CRTCEXT 0x" steps out, and "CRTC 11 = 00" fails on its first index digit.
    auto const firstTiming = std::find_if(
        steps.begin(), steps.end(), [](std::string const& s) { return s.starts_with("CRTC 0") && s.size() == 12; });
    // std::find gives end() for a step that is absent. Without this check an absent unprotect step
    // would still compare as later than the colour step.
    ASSERT_NE(unprotect, steps.end());
    EXPECT_LT(colour, unprotect) << "colour addressing before any CRTC access";
    EXPECT_LT(unprotect, firstTiming);
}

// The 768 bytes are 256 entries of three equal components, so byte i carries i / 3: bytes 0 to 2
// are 00, bytes 3 to 5 are 01 and bytes 765 to 767 are FF.
TEST_F(G200Program, PaletteIsIndexZeroThenTheRamp)
{
    ProgramServer server;
    auto const accesses = RunProgram(server);
    auto const data = ValuesWrittenAt(accesses, 0x3C01, 1);
    ASSERT_EQ(data.size(), 768u);
    for (size_t i = 0; i < data.size(); ++i)
        ASSERT_EQ(data[i], i / 3) << "data byte " << i;

    // PALDATA writes are one unbroken run, right after PALWTADD := 0.
    auto const first
        = std::find_if(accesses.begin(), accesses.end(), [](auto const& r) { return ControlOffset(r) == 0x3C01; });
    // The next lines look at the element before first, which must therefore exist. The range up to
    // first + 768 is in bounds because 768 data writes were counted above and none of them comes
    // before first.
    ASSERT_NE(first, accesses.begin());
    EXPECT_EQ(ControlOffset(*(first - 1)), 0x3C00);
    EXPECT_EQ((first - 1)->value, 0u);
    EXPECT_TRUE(std::all_of(first, first + 768, [](auto const& r) { return ControlOffset(r) == 0x3C01; }));
    // Adds a bool per access, so it counts writes of index 0 to the palette address port. A second
    // one would restart the ramp or address DAC register 00, which the program does not use.
    size_t zeroIndexWrites = 0;
    for (auto const& r : accesses)
        zeroIndexWrites += ControlOffset(r) == 0x3C00 && r.value == 0;
    EXPECT_EQ(zeroIndexWrites, 1u);
}

// A window onto the machine that answers the read of configuration register 0x0C with a
// chosen dword and remembers what is written back.
struct LatencyTimerProbe {
    // The function table that goes to HostMachineAttach. Its context is the probe, while the calls
    // it passes on use the wrapped machine's own context.
    HOST_MACHINE_INTERFACE interface {
    };
    // Borrowed, not owned: the wrapped server has to outlive the calls made through the probe.
    HOST_MACHINE_INTERFACE const* machine { nullptr };
    uint32_t readValue { 0 };
    // Values written to register 0x0C in order, at whatever width, so an extra or a narrower write
    // shows up too.
    std::vector<uint64_t> written;

    static UINT64 EFIAPI PciRead(VOID* context, UINT64 address, UINT8 width)
    {
        // The table holds plain function pointers, so the callbacks are static and get their
        // object back from the context, which the constructor set to this.
        auto* self = static_cast<LatencyTimerProbe*>(context);
        // Only the dword read is answered with the chosen value. A read of another width or
        // register goes to the machine, so discovery and path opening still see the emulated
        // devices.
        if (address == VideoConfig(0x0C) && width == 4)
            return self->readValue;
        return self->machine->PciRead(self->machine->Context, address, width);
    }
    static VOID EFIAPI PciWrite(VOID* context, UINT64 address, UINT8 width, UINT64 value)
    {
        auto* self = static_cast<LatencyTimerProbe*>(context);
        // Recording does not replace the write: it is still passed on, and the emulated function
        // receives it as usual.
        if (address == VideoConfig(0x0C))
            self->written.push_back(value);
        self->machine->PciWrite(self->machine->Context, address, width, value);
    }
    static UINT64 EFIAPI IoRead(VOID* context, UINT16 port, UINT8 width)
    {
        auto* self = static_cast<LatencyTimerProbe*>(context);
        return self->machine->IoRead(self->machine->Context, port, width);
    }
    static VOID EFIAPI IoWrite(VOID* context, UINT16 port, UINT8 width, UINT64 value)
    {
        auto* self = static_cast<LatencyTimerProbe*>(context);
        self->machine->IoWrite(self->machine->Context, port, width, value);
    }
    static UINT64 EFIAPI MmioRead(VOID* context, UINT64 address, UINT8 width)
    {
        auto* self = static_cast<LatencyTimerProbe*>(context);
        return self->machine->MmioRead(self->machine->Context, address, width);
    }
    static VOID EFIAPI MmioWrite(VOID* context, UINT64 address, UINT8 width, UINT64 value)
    {
        auto* self = static_cast<LatencyTimerProbe*>(context);
        self->machine->MmioWrite(self->machine->Context, address, width, value);
    }

    LatencyTimerProbe(HOST_MACHINE_INTERFACE const* machineInterface, uint32_t value)
        : machine(machineInterface)
        , readValue(value)
    {
        // The entries are positional and must keep the order of HOST_MACHINE_INTERFACE, with each
        // read before its write. Because the table stores this, a copied probe would still call
        // back into the one it was copied from.
        interface = { this, IoRead, IoWrite, MmioRead, MmioWrite, PciRead, PciWrite, nullptr, nullptr };
    }
};

// The expected value is the one read with bit 14 set: 0x12343678 | 0x4000 = 0x12347678. The case
// 0xFFFFBFFF has every bit but that one set, so a write that drops a neighbouring field is caught.
TEST_F(G200Program, LatencyTimerWriteKeepsEveryOtherBit)
{
    struct Case {
        uint32_t read;
        uint32_t written;
    };
    Case const cases[] = {
        { 0x00000000, 0x00004000 },
        { 0xFFFFBFFF, 0xFFFFFFFF },
        { 0x12343678, 0x12347678 },
        { 0x12345678, 0x12345678 },   // bit 14 already set
        { 0x00804000, 0x00804000 },   // bit 14 already set: written back unchanged
        { 0xFFFFFFFF, 0xFFFFFFFF },
        { 0x0000C010, 0x0000C010 },
    };
    for (auto const& c : cases) {
        // A fresh server per case keeps register state from carrying over. Its constructor
        // attaches the machine's own interface, so the probe must be attached after it. The probe
        // is destroyed first, and the server's destructor then detaches the host back end.
        ProgramServer server;
        LatencyTimerProbe probe(server.machine.HostInterface(), c.read);
        HostMachineAttach(&probe.interface);
        EXPECT_EQ(mLinearFrameBufferOps.SetMode(&mLinearFrameBufferOps), EFI_SUCCESS);
        // Comparing the whole vector also demands exactly one write of the register; a second
        // write with the same value would fail.
        EXPECT_EQ(probe.written, std::vector<uint64_t> { c.written }) << std::hex << "read 0x" << c.read;
    }
}

TEST_F(G200Program, SetModeWhosePathCannotOpenReturnsItsStatusAndWritesNothingElse)
{
    Emulator::ServerTopologyOptions const absent { .videoPresent = false };

    // What the opening alone does on such a server...
    ProgramServer reference(absent);
    // Logging starts after construction, so the list holds the opening's own accesses.
    reference.machine.Log().Enable();
    EARLY_VIDEO_DEVICE_INFO info {};
    EXPECT_EQ(VornEarlyVideoEnableDecode(&info), EFI_NOT_FOUND);
    auto const openingOnly = reference.machine.Log().Records();

    // ... is all that SetMode does.
    ProgramServer server(absent);
    // Constructing the second server attached its machine in place of the reference, so SetMode
    // runs against this one. Both servers are built from the same options, which makes the two
    // logs comparable access by access.
    EXPECT_EQ(server.SetModeLogged(), EFI_NOT_FOUND);
    auto const& records = server.machine.Log().Records();
    ASSERT_EQ(records.size(), openingOnly.size());
    for (size_t i = 0; i < records.size(); ++i)
        EXPECT_EQ(Emulator::FormatAccessRecord(records[i]), Emulator::FormatAccessRecord(openingOnly[i]))
            << "access " << i;
    // Without an open path there is no aperture to program, so not a single memory access may
    // appear.
    for (auto const& r : records)
        EXPECT_FALSE(r.space == AccessSpace::Memory) << Emulator::FormatAccessRecord(r);
}

// The program needs the control aperture in the window that the frame buffer normally occupies.
// BAR0 is cleared before BAR1 takes 0xC9000000, and BAR1 is cleared before BAR0 returns, so the
// two never claim the same addresses. The full log is used, since ProgramAccesses cuts these
// writes off.
TEST_F(G200Program, SetModeMovesTheAperturesAroundTheProgram)
{
    ProgramServer server;
    ASSERT_EQ(server.SetModeLogged(), EFI_SUCCESS);
    std::vector<std::string> barWrites;
    for (auto const& r : server.machine.Log().Records()) {
        // The low 12 bits of the configuration address are the register offset, which gives "10"
        // or "14" as the label.
        if (IsConfig(r, AccessDirection::Write, 0x10) || IsConfig(r, AccessDirection::Write, 0x14))
            barWrites.push_back(Hex(r.address & 0xFFF, 2) + " = " + Hex(r.value, 8));
    }
    // The path opening places BAR0 in the window first; SetMode then swaps the apertures twice.
    std::vector<std::string> const expected = {
        "10 = C9000000",
        "10 = 00000000",
        "14 = C9000000",
        "14 = 00000000",
        "10 = C9000000",
    };
    EXPECT_EQ(barWrites, expected);

    // Afterwards the frame buffer is back in the window and the path stays open.
    ASSERT_NE(server.models.g200, nullptr);
    // The low four bits of a memory BAR hold type flags and not address bits, so they are masked
    // off before comparing.
    EXPECT_EQ(server.models.g200->PeekConfiguration(0x10, 4) & ~0xFu, MmioBase);
    EXPECT_EQ(server.models.g200->PeekConfiguration(0x14, 4) & ~0xFu, 0u);
    // Read from the low byte up, the bus number register holds primary 9, secondary 10 and
    // subordinate 11. The top byte is a latency timer and is masked off. Nonzero numbers here mean
    // configuration cycles still reach bus 11.
    EXPECT_EQ(server.models.rootPort.PeekConfiguration(0x18, 4) & 0xFFFFFF, 0x0B0A09u);
}

}
