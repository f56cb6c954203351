// Discovery, opening and closing of the BMC video path, against the emulated bridges.

#include "BackEndFixture.h"

#include <Library/PciSegmentLib.h>
#include <VornEarlyVideoPlatformLib.h>

#include <string>

namespace {

using Emulator::AccessDirection;
using Emulator::AccessSpace;
using Emulator::ServerOptions;

// One row of host data with the result that discovery must give for it. The first three numbers go
// into the server's options; the next three are compared with EARLY_VIDEO_DEVICE_INFO.
struct DiscoveryCase {
    char const* name;
    uint8_t cpuIndex;
    uint8_t legacyVgaStack;
    // The low MMIO base handed to the host. The rows fit adding 1 MiB and rounding up to 16 MiB:
    // 0xC8F00000 becomes exactly 0xC9000000 and stays there, while 0xC8F00001 passes the boundary
    // and gives 0xCA000000.
    uint32_t raw;
    uint32_t segment;
    // Tells which way discovery went: 0x40 is the bus from the host data, 9 the fixed path taken
    // when the stack does not fit. The window cannot tell them apart in those rows, since both
    // ways give 0xC9000000.
    uint32_t busBase;
    uint32_t mmioBase;
    char const* logLine;   // a line the discovery must print, or nullptr
};

// The case's name in test output, instead of the struct's bytes.
void PrintTo(DiscoveryCase const& value, std::ostream* os)
{
    *os << value.name;
}

// clang-format off
DiscoveryCase const DiscoveryCases[] = {
    { .name = "RawOnBoundary", .cpuIndex = 0, .legacyVgaStack = 1, .raw = 0xC8000000, .segment = 0, .busBase = 0x40, .mmioBase = 0xC9000000, .logLine = "[VornGetFrameBufferMmioBaseAndBus]  16MB EarlyVideoAddress = 0xC9000000\n" },
    { .name = "RawAtFifteenMiB", .cpuIndex = 0, .legacyVgaStack = 1, .raw = 0xC8F00000, .segment = 0, .busBase = 0x40, .mmioBase = 0xC9000000, .logLine = nullptr },
    { .name = "RawJustPastFifteenMiB", .cpuIndex = 0, .legacyVgaStack = 1, .raw = 0xC8F00001, .segment = 0, .busBase = 0x40, .mmioBase = 0xCA000000, .logLine = nullptr },
    { .name = "RawJustBelowBoundary", .cpuIndex = 0, .legacyVgaStack = 1, .raw = 0xC7FFFFFF, .segment = 0, .busBase = 0x40, .mmioBase = 0xC9000000, .logLine = nullptr },
    { .name = "CpuIndexOutOfRange", .cpuIndex = 5, .legacyVgaStack = 1, .raw = 0xC8000000, .segment = 0, .busBase = 0x40, .mmioBase = 0xC9000000, .logLine = "Invalid CpuIndex value, set it as 0 \n" },
    { .name = "StackIdSixteenIsNotFound", .cpuIndex = 0, .legacyVgaStack = 16, .raw = 0xC8000000, .segment = 0, .busBase = 9, .mmioBase = 0xC9000000, .logLine = "Invalid StackIndex value, set it as 0 \n" },
    { .name = "StackFoundButNotTheEarlyVideoOne", .cpuIndex = 0, .legacyVgaStack = 2, .raw = 0xC8000000, .segment = 0, .busBase = 9, .mmioBase = 0xC9000000, .logLine = "[VornGetFrameBufferMmioBaseAndBus]  VGA Stack is not the same, use SEC Data\n" },
};
// clang-format on

class Discovery
    : public BackEndTest
    , public testing::WithParamInterface<DiscoveryCase> {};

// The options must be filled in before Start, which builds the server from them. Segment and bus
// base keep their defaults, so the rows differ only in the CPU index, the stack and the raw base.
TEST_P(Discovery, FindsSegmentBusAndWindow)
{
    auto const& c = GetParam();
    ServerOptions options;
    options.HostData.CpuIndex = c.cpuIndex;
    options.HostData.LegacyVgaStack = c.legacyVgaStack;
    options.HostData.MmioLowBase = c.raw;
    Start(options);

    EARLY_VIDEO_DEVICE_INFO info {};
    VornGetFrameBufferMmioBaseAndBus(&info);
    EXPECT_EQ(info.Segment, c.segment);
    EXPECT_EQ(info.BusBase, c.busBase);
    EXPECT_EQ(info.MmioBase, c.mmioBase);
    // Rows without a line of their own test the rounding alone.
    if (c.logLine != nullptr) {
        EXPECT_NE(Server().DebugLog().find(c.logLine), std::string::npos) << c.logLine;
    }
    // The discovery only reads: it never touches the hardware.
    EXPECT_EQ(Hardware().Counters().configurationWrites, 0u);
}

// Googletest accepts only letters, digits and underscores in these names, which is why the rows
// are named in one word.
INSTANTIATE_TEST_SUITE_P(EdgeCases, Discovery, testing::ValuesIn(DiscoveryCases),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(BackEndTest, DiscoveryReportsTheMissingSerialSaveHobAtErrorLevel)
{
    Start();
    EARLY_VIDEO_DEVICE_INFO info {};
    VornGetFrameBufferMmioBaseAndBus(&info);
    EXPECT_NE(Server().DebugLog().find(
                  "[VornGetFrameBufferMmioBaseAndBus] Failed to BuildGuidHob(gVornSerialSaveExVariableGuid)\n"),
        std::string::npos);
}

// Counts occurrences that do not overlap, by resuming the search behind the last match. The line
// must not be empty, or the search would stay at the same place for ever.
size_t Occurrences(std::string const& log, std::string const& line)
{
    size_t count = 0;
    for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + line.size()))
        ++count;
    return count;
}

// The HOB can never be built in DXE, and the discovery runs several times per drawing: the
// failure is reported at the first discovery of an image, and never again in it.
TEST_F(BackEndTest, DiscoveryReportsTheMissingSerialSaveHobOncePerImage)
{
    std::string const failure
        = "[VornGetFrameBufferMmioBaseAndBus] Failed to BuildGuidHob(gVornSerialSaveExVariableGuid)\n";
    std::string const window = "[VornGetFrameBufferMmioBaseAndBus]  16MB EarlyVideoAddress = 0xC9000000\n";
    Start();
    EARLY_VIDEO_DEVICE_INFO info {};
    // Three discoveries in one image must give one failure line but three window lines, which
    // shows that the failure alone is held back and not the rest of the output.
    for (int discovery = 0; discovery < 3; ++discovery)
        VornGetFrameBufferMmioBaseAndBus(&info);
    EXPECT_EQ(Occurrences(Server().DebugLog(), failure), 1u);
    // Everything else of every discovery is still there.
    EXPECT_EQ(Occurrences(Server().DebugLog(), window), 3u);
    EXPECT_EQ(info.MmioBase, 0xC9000000u);

    // The next image (its library constructors run again) reports it once more.
    ProcessLibraryConstructorList(nullptr, Server().Uefi().SystemTable());
    // Two more discoveries after the constructors ran add one failure line, not two: the total
    // goes from 1 to 2.
    VornGetFrameBufferMmioBaseAndBus(&info);
    VornGetFrameBufferMmioBaseAndBus(&info);
    EXPECT_EQ(Occurrences(Server().DebugLog(), failure), 2u);
}

// One expected configuration write. The segment is left out and joined in Address, so the same
// table serves any segment. The width is in bytes.
struct ConfigurationWrite {
    uint32_t bus;
    uint32_t device;
    uint32_t function;
    uint32_t reg;
    uint8_t width;
    uint64_t value;
};

// The macro places the segment from bit 32 up, the bus at bit 20, the device at bit 15 and the
// function at bit 12. Bus 9, device 6, register 0x18 is 0x00930018, and in segment 3 it is
// 0x300930018.
uint64_t Address(uint32_t segment, ConfigurationWrite const& write)
{
    return PCI_SEGMENT_LIB_ADDRESS(segment, write.bus, write.device, write.function, write.reg);
}

// The opening for BusBase 9 and MmioBase 0xC9000000, write by write. The AND steps read
// the register first; the emulated bridges' link-control registers reset to 0x0010 or 0.
std::vector<ConfigurationWrite> OpeningWrites(uint32_t savedControl)
{
    // Order matters: a bridge needs its bus numbers before a write can reach the bus behind it, so
    // bus 9 is set up before 10, and 10 before 11. 0x000B0A09 means primary 9, secondary 10,
    // subordinate 11. 0xC9F0C900 opens memory from 0xC9000000 to 0xC9FFFFFF. 0x00F0 puts the I/O
    // base above its limit, which closes that window. The first row clears bit 6 of the control.
    // The zeros for 0x50 and 0x90 are placeholders that the test does not compare.
    return {
        { 255, 12, 6, 0x4C, 4, savedControl & 0xFFFFFFBF },
        { 9, 6, 0, 0x50, 2, 0 },
        { 9, 6, 0, 0x18, 4, 0x000B0A09 },
        { 9, 6, 0, 0x3E, 2, 0x0008 },
        { 9, 6, 0, 0x1C, 2, 0x00F0 },
        { 9, 6, 0, 0x20, 4, 0xC9F0C900 },
        { 9, 6, 0, 0x04, 2, 0x0007 },
        { 10, 0, 0, 0x90, 2, 0 },
        { 10, 0, 0, 0x18, 4, 0x000B0B0A },
        { 10, 0, 0, 0x3E, 2, 0x0008 },
        { 10, 0, 0, 0x20, 4, 0xC9F0C900 },
        { 10, 0, 0, 0x04, 2, 0x0007 },
        { 11, 0, 0, 0x10, 4, 0xC9000000 },
        { 11, 0, 0, 0x04, 2, 0x0007 },
    };
}

class PathOpening
    : public BackEndTest
    , public testing::WithParamInterface<uint8_t> {};

// Compares number, order, address and width of the writes. Logging starts after Start, so building
// the server leaves no records. The raw base 0xC8000000 leads to the window 0xC9000000 that the
// table assumes.
TEST_P(PathOpening, WritesTheRegisterProgramInOrderWithTheSegmentInEveryAddress)
{
    uint8_t const segment = GetParam();
    ServerOptions options;
    options.HostData.Segment = segment;
    options.HostData.BusBase = 9;
    options.HostData.MmioLowBase = 0xC8000000;
    Start(options);
    Log().Enable();

    EARLY_VIDEO_DEVICE_INFO info {};
    ASSERT_EQ(VornEarlyVideoEnableDecode(&info), EFI_SUCCESS);
    EXPECT_EQ(info.ControlBus, 255u);
    // SavedControl must be the value from before bit 6 was cleared, because closing writes it
    // back.
    EXPECT_EQ(info.SavedControl, options.DecodeControlInitial);

    auto const writes = Records(AccessSpace::PciConfiguration, AccessDirection::Write);
    auto const expected = OpeningWrites(options.DecodeControlInitial);
    // Has to stop the test, since the loop indexes both lists by the expected length.
    ASSERT_EQ(writes.size(), expected.size());
    for (size_t index = 0; index < expected.size(); ++index) {
        SCOPED_TRACE(FormatAccessRecord(writes[index]));
        EXPECT_EQ(writes[index].address, Address(segment, expected[index]));
        EXPECT_EQ(writes[index].width, expected[index].width);
        // The AND steps keep the other bits of whatever the register held.
        if (expected[index].reg != 0x50 && expected[index].reg != 0x90) {
            EXPECT_EQ(writes[index].value, expected[index].value);
        } else {
            // Bit 4 of the PCI Express link control register is Link Disable. It must be clear for
            // the link to the next bus to work; the other bits depend on what was read.
            EXPECT_EQ(writes[index].value & 0x10, 0u);
        }
    }
    // Covers the reads as well, which the write table does not. The segment sits above bit 31 of
    // the address, so one access that lost it would show 0 here.
    for (auto const& record : Log().Records()) {
        if (record.space == AccessSpace::PciConfiguration) {
            EXPECT_EQ(record.address >> 32, segment) << FormatAccessRecord(record);
        }
    }
    // The path now reaches the video function.
    EXPECT_EQ(Topology().g200->BarAddress(0), std::optional<uint64_t>(0xC9000000));
}

// With segment 0 a forgotten segment would go unnoticed; 3 makes it visible.
INSTANTIATE_TEST_SUITE_P(Segments, PathOpening, testing::Values(uint8_t { 0 }, uint8_t { 3 }));

TEST_F(BackEndTest, ClosingTakesTheNumbersAwayAndRestoresTheDecodeControl)
{
    ServerOptions options;
    // The start value must have bit 6 set for the change to show: 0x78 becomes 0x38 while the path
    // is open, and 0x78 again after closing.
    options.DecodeControlInitial = 0x12345678;
    Start(options);
    EARLY_VIDEO_DEVICE_INFO info {};
    ASSERT_EQ(VornEarlyVideoEnableDecode(&info), EFI_SUCCESS);
    EXPECT_EQ(Topology().decodeControl.Control(), 0x12345638u);

    // Closing takes the same info that the opening filled in, which carries the saved control
    // value and its bus.
    VornEarlyVideoDisableDecode(&info);
    EXPECT_EQ(Topology().decodeControl.Control(), 0x12345678u);
    // The opening left 0x0007, 0x00F0 and 0x0008 in these registers, so zero proves that closing
    // wrote them.
    for (uint16_t reg : { 0x04, 0x1C, 0x3E }) {
        EXPECT_EQ(Topology().rootPort.PeekConfiguration(reg, 2), 0u) << reg;
    }
    EXPECT_EQ(Topology().rootPort.PeekConfiguration(0x18, 4), 0u);
    // Asked of the model directly: with the root port's bus numbers gone, a configuration cycle no
    // longer gets to this bridge.
    EXPECT_EQ(Topology().bmcBridge.PeekConfiguration(0x18, 4), 0u);
    EXPECT_EQ(Topology().bmcBridge.PeekConfiguration(0x04, 2), 0u);
    // Memory windows stay as the opening set them.
    EXPECT_EQ(Topology().rootPort.PeekConfiguration(0x20, 4), 0xC9F0C900u);
    // The video function is out of reach again.
    EXPECT_EQ(VornEarlyVideoConfigRead32(0, 0), 0xFFFFFFFFu);
}

// A failed opening has to undo its own steps, since the caller gets EFI_NOT_FOUND and no open path
// to close. The decode control, the bus numbers and the command register must be back at their
// starting values.
TEST_F(BackEndTest, InvisibleVideoFunctionClosesThePathAndReportsNotFound)
{
    ServerOptions options;
    options.VideoFunctionPresent = false;
    Start(options);
    EARLY_VIDEO_DEVICE_INFO info {};
    EXPECT_EQ(VornEarlyVideoEnableDecode(&info), EFI_NOT_FOUND);
    EXPECT_EQ(Topology().decodeControl.Control(), options.DecodeControlInitial);
    EXPECT_EQ(Topology().rootPort.PeekConfiguration(0x18, 4), 0u);
    EXPECT_EQ(Topology().rootPort.PeekConfiguration(0x04, 2), 0u);
    EXPECT_NE(Server().DebugLog().find("[VornEarlyVideoEnableDecode] G200 graphics adapter is not visible \n"),
        std::string::npos);
}

// The register is filled before the opening with buses 1, 2 and 3. The log prints it without
// leading zeros, as 0x30201. The opening then goes on with the default bus base 0x40 and writes
// 0x40, 0x41 and 0x42, that is 0x00424140.
TEST_F(BackEndTest, ANonzeroBusNumberRegisterIsReportedAndOverwritten)
{
    Start();
    Hardware().WriteConfiguration(PCI_SEGMENT_LIB_ADDRESS(0, 0x40, 6, 0, 0x18), 4, 0x00030201);
    EARLY_VIDEO_DEVICE_INFO info {};
    ASSERT_EQ(VornEarlyVideoEnableDecode(&info), EFI_SUCCESS);
    EXPECT_NE(Server().DebugLog().find("[VornEarlyVideoEnableDecode] temp = 0x30201\n"), std::string::npos);
    EXPECT_EQ(Topology().rootPort.PeekConfiguration(0x18, 4), 0x00424140u);
}

TEST_F(BackEndTest, ConfigurationAccessReachesTheVideoFunctionWhileThePathIsOpen)
{
    Start();
    EARLY_VIDEO_DEVICE_INFO info {};
    ASSERT_EQ(VornEarlyVideoEnableDecode(&info), EFI_SUCCESS);
    // The low word of register 0 is the vendor ID. An unreachable function would give 0xFFFF, so
    // this proves that the read arrived.
    EXPECT_EQ(VornEarlyVideoConfigRead32(0, 0) & 0xFFFF, 0x102Bu);
    // Register 0x14 is BAR1; the model's second BAR address changing shows that writes get through
    // as well.
    VornEarlyVideoConfigWrite32(0, 0x14, 0xCA000000);
    EXPECT_EQ(Topology().g200->BarAddress(1), std::optional<uint64_t>(0xCA000000));
}

}
