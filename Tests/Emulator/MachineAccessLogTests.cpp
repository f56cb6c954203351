/*
 * Checks the emulated machine's access log and its access counters. Each test builds a TestServer,
 * makes the accesses it is about and compares the records' values, register names and formatted
 * text. Most tests open the path to the video function before they enable the log, so that the
 * set-up accesses stay out of the records. The counters run whether or not the log is enabled.
 */
#include "MachineTestServer.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace Emulator::Testing {
namespace {

constexpr uint32_t MmioBase = 0xC9000000;

TEST(MachineAccessLog, RecordsNothingUntilEnabled)
{
    TestServer server;
    server.ProgramBusNumbers();
    EXPECT_TRUE(server.machine.Log().Records().empty());
    // ProgramBusNumbers makes two configuration writes, one to each bridge, and they count
    // although the log is off.
    EXPECT_EQ(server.machine.Counters().configurationWrites, 2u);
}

TEST(MachineAccessLog, NamesConfigurationRegisters)
{
    TestServer server;
    server.machine.Log().Enable();
    server.ProgramBusNumbers();
    auto const& records = server.machine.Log().Records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].space, AccessSpace::PciConfiguration);
    EXPECT_EQ(records[0].direction, AccessDirection::Write);
    EXPECT_EQ(records[0].width, 4);
    EXPECT_EQ(records[0].address, server.RootPort(0x18));
    // One byte per bus number from the lowest up: primary 0x09, secondary 0x0A, subordinate 0x0B.
    EXPECT_EQ(records[0].value, 0x000B0A09u);
    EXPECT_EQ(records[0].registerName, "RP 0x18 bus numbers");
    EXPECT_EQ(records[1].registerName, "BR 0x18 bus numbers");
    EXPECT_EQ(FormatAccessRecord(records[0]), "cfg write 4 0000:09:06.0+018 = 0x000b0a09  RP 0x18 bus numbers");
}

TEST(MachineAccessLog, UndecodedAccessesAreRecordedAsSuch)
{
    TestServer server;
    server.machine.Log().Enable();
    // No bus numbers are programmed here, so nothing forwards the read to bus 0x0B and it returns
    // all ones.
    EXPECT_EQ(server.machine.ReadConfiguration(server.Video(0), 4), 0xFFFFFFFFu);
    auto const& records = server.machine.Log().Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_FALSE(records[0].Claimed());
    EXPECT_EQ(records[0].value, 0xFFFFFFFFu);
    EXPECT_EQ(FormatAccessRecord(records[0]), "cfg read  4 0000:0b:00.0+000 -> 0xffffffff  (nothing decodes)");
}

TEST(MachineAccessLog, FrameBufferStoresAreCountedButLoggedOnlyOnRequest)
{
    TestServer server;
    server.OpenPath(MmioBase);
    server.machine.Log().Enable();
    // Stores one 32-bit word per pass, the last at byte offset 396. With a plain Enable none of
    // them becomes a record, yet the adapter counts them all.
    for (uint32_t x = 0; x < 100; ++x)
        server.machine.WriteMemory(MmioBase + x * 4, 4, x);
    EXPECT_TRUE(server.machine.Log().Records().empty());
    EXPECT_EQ(server.models.g200->Counters().frameBufferStores, 100u);

    // Passing true adds frame-buffer stores to the log from here on. The hundred earlier ones are
    // not filled in, so one record is expected below.
    server.machine.Log().Enable(true);
    server.machine.WriteMemory(MmioBase, 4, 0x00FFFFFF);
    auto const& records = server.machine.Log().Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].registerName, "G200 FB");
    EXPECT_EQ(FormatAccessRecord(records[0]), "mem write 4 0x0c9000000 = 0x00ffffff  G200 FB");
    EXPECT_EQ(server.machine.Counters().frameBufferStores, 101u);
}

TEST(MachineAccessLog, NamesPortAndControlRegisters)
{
    TestServer server;
    server.OpenPath(MmioBase);
    // Takes the frame buffer away from MmioBase and puts the control registers there instead, so
    // that the offsets below select registers and not pixels.
    server.machine.WriteConfiguration(server.Video(0x10), 4, 0);
    server.machine.WriteConfiguration(server.Video(0x14), 4, MmioBase);
    server.machine.Log().Enable();
    // The index goes first: the log names the data register after the selected index, so the store
    // to 0x1FC5 is reported as SEQ 0x01.
    server.machine.WriteMemory(MmioBase + 0x1FC4, 1, 0x01);
    server.machine.WriteMemory(MmioBase + 0x1FC5, 1, 0x20);
    server.machine.WriteMemory(MmioBase + 0x1C1C, 4, 0xFFFFFFFF);
    server.machine.WritePort(0x3F8, 1, 'A');
    server.machine.WriteConfiguration(server.Video(0x40), 4, 0x120);

    std::vector<std::string> names;
    for (auto const& record : server.machine.Log().Records())
        names.push_back(record.registerName);
    EXPECT_EQ(names,
        (std::vector<std::string> {
            "G200 SEQ index", "G200 SEQ 0x01 clocking mode", "G200 PLNWT", "UART THR", "G200 0x40 OPTION" }));
    // Logging does not swallow the accesses: the control registers hold the values just written.
    EXPECT_EQ(server.models.g200->Control().Peek(0x1C1C, 4), 0xFFFFFFFFu);
    EXPECT_EQ(server.models.g200->Control().Peek(0x1FC5, 1), 0x20u);
}

TEST(MachineAccessLog, NamesDispiRegistersByTheSelectedIndex)
{
    TestServer server(BankedTopology());
    server.OpenPath(MmioBase);
    // Turns on the adapter's I/O (bit 0) and memory (bit 1) decoding; the port writes below need
    // the I/O bit.
    server.machine.WriteConfiguration(server.Video(0x04), 2, 0x0003);
    server.machine.Log().Enable();
    // Index 5 selects the bank register, so both writes to the data port are named after it.
    server.machine.WritePort(0x1CE, 2, 5);
    server.machine.WritePort(0x1CF, 2, 3);
    server.machine.WritePort(0x1CF, 1, 4);
    auto const& records = server.machine.Log().Records();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].registerName, "DISPI index");
    EXPECT_EQ(records[1].registerName, "DISPI bank");
    EXPECT_EQ(FormatAccessRecord(records[1]), "io  write 2 0x01cf = 0x0003  DISPI bank");
    // A width the ports do not take is in the log with what became of it.
    EXPECT_EQ(records[2].registerName, "DISPI bank (8-bit access not taken)");
}

TEST(MachineAccessLog, CountersResetTogether)
{
    TestServer server;
    server.OpenPath(MmioBase);
    server.machine.WriteMemory(MmioBase, 4, 1);
    (void)server.machine.ReadPort(0x80, 1);
    // One call clears the configuration, frame-buffer and undecoded counts together. The store and
    // the port read above give it something to clear.
    server.machine.ResetCounters();
    auto const counters = server.machine.Counters();
    EXPECT_EQ(counters.configurationWrites, 0u);
    EXPECT_EQ(counters.frameBufferStores, 0u);
    EXPECT_EQ(server.machine.UndecodedCounters().portReads, 0u);
}

}
}
