/*
 * Checks how single configuration registers of the root port, the bridge and the video function
 * react to writes and partial reads. A table of cases feeds one parameterized test that writes a
 * value and compares what reads back, which covers BAR sizing, read-only fields, fixed bits and
 * refused accesses. The plain tests after it cover slices of a dword, read-modify-write,
 * single-byte writes and the decoded BAR address. Bus numbers have to be programmed before the
 * bridge or the video function can be reached, so tests that touch those two do that first.
 */
#include "MachineTestServer.h"

#include <gtest/gtest.h>

namespace Emulator::Testing {
namespace {

enum class Target { RootPort, Bridge, Video };

// One write and its expected result. The width is in bytes and applies to the write and the read
// alike, so readBack is all ones of that width where the access is refused.
struct RegisterCase {
    char const* name;
    // Selects which adapter sits in the video slot, and with it which BARs exist: Linear has BAR1
    // where Banked reads 0.
    VideoFunctionKind video;
    Target target;
    uint16_t offset;
    uint8_t width;
    uint64_t written;
    uint64_t readBack;
};

// The case's name in test output, instead of the struct's bytes.
void PrintTo(RegisterCase const& value, std::ostream* os)
{
    *os << value.name;
}

class MachineConfigurationRegister : public ::testing::TestWithParam<RegisterCase> {};

// Each case writes one value and reads back what the hardware keeps of it.
TEST_P(MachineConfigurationRegister, KeepsOnlyItsWritableBits)
{
    auto const& test = GetParam();
    // A new server for each case, so no case sees registers changed by another.
    TestServer server(ServerTopologyOptions { .video = test.video });
    // Needed for the Bridge and Video targets: without bus numbers the write would be dropped and
    // the read would return all ones.
    server.ProgramBusNumbers();
    uint64_t const address = test.target == Target::RootPort ? server.RootPort(test.offset)
        : test.target == Target::Bridge                      ? server.Bridge(test.offset)
                                                             : server.Video(test.offset);
    server.machine.WriteConfiguration(address, test.width, test.written);
    EXPECT_EQ(server.machine.ReadConfiguration(address, test.width), test.readBack);
}

// To get a size from a BAR case, clear the low type bits, invert and add one: 0xFF000008 gives
// 0x01000000, 16 MiB, and 0xFFFFC000 gives 16 KiB. The same mask explains the placed cases:
// 0xC9123456 keeps only its top byte and gains the fixed 8, so it reads 0xC9000008. In the
// CommandAndStatusDword case the upper half goes to the status bits, which writing ones cannot
// set, and only the command value 7 remains. Names must be unique and alphanumeric, since the
// lambda turns them into test names.
INSTANTIATE_TEST_SUITE_P(Cases, MachineConfigurationRegister,
    ::testing::Values(
        // BAR sizing: all ones reads back the size mask plus the type bits.
        RegisterCase { "G200Bar0Size", VideoFunctionKind::Linear, Target::Video, 0x10, 4, 0xFFFFFFFF, 0xFF000008 },
        RegisterCase { "G200Bar1Size", VideoFunctionKind::Linear, Target::Video, 0x14, 4, 0xFFFFFFFF, 0xFFFFC000 },
        RegisterCase { "G200Bar2Size", VideoFunctionKind::Linear, Target::Video, 0x18, 4, 0xFFFFFFFF, 0xFF800000 },
        RegisterCase { "G200Bar3Absent", VideoFunctionKind::Linear, Target::Video, 0x1C, 4, 0xFFFFFFFF, 0 },
        RegisterCase { "G200Bar0Placed", VideoFunctionKind::Linear, Target::Video, 0x10, 4, 0xC9123456, 0xC9000008 },
        RegisterCase { "G200Bar1Placed", VideoFunctionKind::Linear, Target::Video, 0x14, 4, 0xC9001234, 0xC9000000 },
        RegisterCase { "DispiBar0Size", VideoFunctionKind::Banked, Target::Video, 0x10, 4, 0xFFFFFFFF, 0xFF000008 },
        RegisterCase { "DispiBar1Absent", VideoFunctionKind::Banked, Target::Video, 0x14, 4, 0xFFFFFFFF, 0 },
        RegisterCase { "DispiBar2Size", VideoFunctionKind::Banked, Target::Video, 0x18, 4, 0xFFFFFFFF, 0xFFFFF000 },
        // Identity is read-only.
        RegisterCase { "VendorReadOnly", VideoFunctionKind::Linear, Target::Video, 0x00, 4, 0, 0x0532102B },
        RegisterCase { "ClassReadOnly", VideoFunctionKind::Linear, Target::Video, 0x08, 4, 0, 0x03000001 },
        RegisterCase { "DispiClass", VideoFunctionKind::Banked, Target::Video, 0x0A, 2, 0, 0x0300 },
        RegisterCase { "HeaderTypeEndpoint", VideoFunctionKind::Linear, Target::Video, 0x0E, 1, 0x7F, 0x00 },
        RegisterCase { "HeaderTypeBridge", VideoFunctionKind::Linear, Target::Bridge, 0x0E, 1, 0x00, 0x01 },
        // Command keeps only the bits it implements; status bits clear on 1 and cannot be set.
        RegisterCase { "CommandBits", VideoFunctionKind::Linear, Target::Video, 0x04, 2, 0xFFFF, 0x0547 },
        RegisterCase {
            "StatusNotSettableBySoftware", VideoFunctionKind::Linear, Target::Video, 0x06, 2, 0xFFFF, 0x0000 },
        RegisterCase {
            "StatusCapabilityListStays", VideoFunctionKind::Linear, Target::RootPort, 0x06, 2, 0xFFFF, 0x0010 },
        RegisterCase {
            "CommandAndStatusDword", VideoFunctionKind::Linear, Target::Video, 0x04, 4, 0xFFFF0007, 0x00000007 },
        // Latency timer is the byte the G200 mode program sets bit 6 of.
        RegisterCase {
            "LatencyTimerInDword", VideoFunctionKind::Linear, Target::Video, 0x0C, 4, 0x00004000, 0x00004000 },
        // Bridge windows: the low nibbles are fixed by the decode granularity.
        RegisterCase { "IoBaseLimit", VideoFunctionKind::Linear, Target::RootPort, 0x1C, 2, 0xFFFF, 0xF0F0 },
        RegisterCase {
            "MemoryBaseLimit", VideoFunctionKind::Linear, Target::RootPort, 0x20, 4, 0xFFFFFFFF, 0xFFF0FFF0 },
        RegisterCase {
            "MemoryWindowAsOpened", VideoFunctionKind::Linear, Target::Bridge, 0x20, 4, 0xC9F0C900, 0xC9F0C900 },
        RegisterCase { "BridgeControlVga", VideoFunctionKind::Linear, Target::RootPort, 0x3E, 2, 0x0008, 0x0008 },
        RegisterCase {
            "BridgeControlUnimplemented", VideoFunctionKind::Linear, Target::RootPort, 0x3E, 2, 0xFF80, 0x0000 },
        RegisterCase { "IoUpperReadOnly", VideoFunctionKind::Linear, Target::Bridge, 0x30, 4, 0xFFFFFFFF, 0 },
        // Device-specific registers accept writes.
        RegisterCase { "RootPort0x50", VideoFunctionKind::Linear, Target::RootPort, 0x50, 2, 0xFFEF, 0xFFEF },
        RegisterCase { "Bridge0x90", VideoFunctionKind::Linear, Target::Bridge, 0x90, 2, 0x1234, 0x1234 },
        RegisterCase { "G200Option", VideoFunctionKind::Linear, Target::Video, 0x40, 4, 0x00049120, 0x00049120 },
        // Only naturally aligned accesses of 1, 2 or 4 bytes are served.
        RegisterCase { "UnalignedWord", VideoFunctionKind::Linear, Target::Video, 0x01, 2, 0, 0xFFFF },
        RegisterCase { "UnalignedDword", VideoFunctionKind::Linear, Target::Video, 0x02, 4, 0, 0xFFFFFFFF }),
    [](auto const& info) { return std::string(info.param.name); });

// A read of one, two or four bytes inside a configuration dword, with the value expected in the
// low bits of the result.
struct SubRegisterCase {
    uint16_t offset;
    uint8_t width;
    uint64_t expected;
};

TEST(MachinePciFunction, ByteAndWordReadsSliceTheDword)
{
    TestServer server;
    server.ProgramBusNumbers();
    for (auto const& read : {
             // The first dword is 0x0532102B, lowest byte first: offset 0 gives 0x2B, offset 1
             // gives 0x10, and the word at offset 2 gives 0x0532. Offset 0x0B is the top byte of
             // 0x03000001.
             SubRegisterCase { 0x00, 1, 0x2B },
             SubRegisterCase { 0x01, 1, 0x10 },
             SubRegisterCase { 0x02, 2, 0x0532 },
             SubRegisterCase { 0x03, 1, 0x05 },
             SubRegisterCase { 0x0B, 1, 0x03 },
         }) {
        // The width is cast to int because a uint8_t would be streamed as a character.
        EXPECT_EQ(server.machine.ReadConfiguration(server.Video(read.offset), read.width), read.expected)
            << "offset " << read.offset << " width " << int(read.width);
    }
}

TEST(MachinePciFunction, WordAndOperationOnRootPortRegister0x50)
{
    TestServer server;
    auto& machine = server.machine;
    machine.WriteConfiguration(server.RootPort(0x50), 2, 0x0053);
    uint64_t const value = machine.ReadConfiguration(server.RootPort(0x50), 2);
    // The mask clears bit 4 alone: 0x0053 & 0xFFEF = 0x0043. The read before it is what carries
    // the other bits over.
    machine.WriteConfiguration(server.RootPort(0x50), 2, value & 0xFFEF);
    EXPECT_EQ(machine.ReadConfiguration(server.RootPort(0x50), 2), 0x0043u);
    // Offset 0x52 is the upper half of the same dword, so a two-byte write that spilled over would
    // show here.
    EXPECT_EQ(machine.ReadConfiguration(server.RootPort(0x52), 2), 0u) << "the neighbour is untouched";
}

TEST(MachinePciFunction, ByteWriteChangesOneBusNumber)
{
    TestServer server;
    auto& machine = server.machine;
    // Lowest byte first these are the primary bus 9, the secondary bus 10 and the subordinate bus
    // 11.
    machine.WriteConfiguration(server.RootPort(0x18), 4, 0x000B0A09);
    // Offset 0x1A is the third byte, the subordinate bus. It goes from 0x0B to 0x0A while the
    // bytes beside it stay, which gives 0x000A0A09.
    machine.WriteConfiguration(server.RootPort(0x1A), 1, 0x0A);
    EXPECT_EQ(machine.ReadConfiguration(server.RootPort(0x18), 4), 0x000A0A09u);
}

TEST(MachinePciFunction, BarAddressFollowsTheRegister)
{
    TestServer server;
    server.ProgramBusNumbers();
    auto& g200 = *server.models.g200;
    // A BAR that exists but is not placed yields address 0, which differs from the empty result
    // for a BAR the function does not have.
    EXPECT_EQ(g200.BarAddress(0), 0u);
    server.machine.WriteConfiguration(server.Video(0x10), 4, 0xC9000000);
    // The address comes without the type bits, although the register itself would read 0xC9000008.
    EXPECT_EQ(g200.BarAddress(0), 0xC9000000u);
    EXPECT_FALSE(g200.BarAddress(3).has_value());
}

}
}
