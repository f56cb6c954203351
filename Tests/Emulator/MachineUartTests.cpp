#include "MachineTestServer.h"

#include <gtest/gtest.h>

namespace Emulator::Testing {
namespace {

constexpr uint16_t Base = 0x3F8;

TEST(MachineUart, CollectsEveryTransmittedByte)
{
    TestServer server;
    for (char const c : std::string("Hello\r\n\0x", 9))
        server.machine.WritePort(Base, 1, static_cast<uint8_t>(c));
    EXPECT_EQ(server.models.uart.Received(), std::string("Hello\r\n\0x", 9));
}

// The serial port is asked after every PCI function, and a port it took goes straight to
// it next time only while no decoding changed: a root port that opens an I/O window over it
// later still sees the access (and records the master abort, as nothing behind answers).
TEST(MachineUart, ARootPortWindowOpenedLaterStillSeesThePort)
{
    TestServer server;
    auto& machine = server.machine;
    machine.WritePort(Base, 1, 'a');
    machine.WritePort(Base, 1, 'b');
    EXPECT_EQ(machine.ReadPort(Base + 5, 1) & 0x60, 0x60u);

    server.ProgramBusNumbers();
    machine.WriteConfiguration(server.RootPort(0x50), 2, 0x0000);   // link up
    machine.WriteConfiguration(server.RootPort(0x1C), 2, 0x0000);   // I/O window 0x0000-0x0FFF
    machine.WriteConfiguration(server.RootPort(0x04), 2, 0x0001);   // I/O decoding on
    ASSERT_EQ(machine.ReadConfiguration(server.RootPort(0x1E), 2) & 0x2000, 0u);

    machine.WritePort(Base, 1, 'c');
    EXPECT_NE(machine.ReadConfiguration(server.RootPort(0x1E), 2) & 0x2000, 0u) << "the root port was skipped";
    EXPECT_EQ(server.models.uart.Received(), "abc");
}

// A verbose boot sends megabytes, which the port keeps in pages it grows as they fill:
// every byte is there in order across the growths, and a clear starts afresh.
TEST(MachineUart, MegabytesOfFifoLoadsAreKeptWholeAndInOrder)
{
    TestServer server;
    auto& machine = server.machine;
    std::string sent;
    uint8_t load[16];
    for (size_t count = 0; sent.size() < (size_t { 3 } << 20); count = (count + 7) % 17) {
        for (size_t index = 0; index < count; ++index)
            load[index] = static_cast<uint8_t>(sent.size() * 31 + index);
        machine.WritePortString(Base, 1, count, load);
        sent.append(reinterpret_cast<char const*>(load), count);
        machine.WritePort(Base, 1, 'x');
        sent.push_back('x');
    }
    EXPECT_TRUE(server.models.uart.Received() == sent);
    server.models.uart.ClearReceived();
    machine.WritePort(Base, 1, 'y');
    EXPECT_EQ(server.models.uart.Received(), "y");
}

TEST(MachineUart, TransmitterIsAlwaysReady)
{
    TestServer server;
    EXPECT_EQ(server.machine.ReadPort(Base + 5, 1) & 0x60, 0x60u);
    server.machine.WritePort(Base, 1, 'a');
    EXPECT_EQ(server.machine.ReadPort(Base + 5, 1) & 0x60, 0x60u);
    EXPECT_EQ(server.machine.ReadPort(Base + 5, 1) & 0x01, 0u) << "nothing to receive";
}

TEST(MachineUart, DivisorLatchTakesTheDataPort)
{
    TestServer server;
    auto& machine = server.machine;
    machine.WritePort(Base + 3, 1, 0x83);   // DLAB, 8N1
    machine.WritePort(Base + 0, 1, 0x01);
    machine.WritePort(Base + 1, 1, 0x00);
    machine.WritePort(Base + 3, 1, 0x03);
    machine.WritePort(Base + 0, 1, 'z');
    EXPECT_EQ(server.models.uart.Divisor(), 1);
    EXPECT_EQ(server.models.uart.LineControl(), 0x03);
    EXPECT_EQ(server.models.uart.Received(), "z");
    EXPECT_EQ(machine.ReadPort(Base + 3, 1), 0x03u);
}

TEST(MachineUart, ScratchRegisterHoldsItsValue)
{
    TestServer server;
    server.machine.WritePort(Base + 7, 1, 0x5A);
    EXPECT_EQ(server.machine.ReadPort(Base + 7, 1), 0x5Au);
}

TEST(MachineUart, QueuedInputIsReadFromTheDataPort)
{
    TestServer server;
    server.models.uart.QueueInput("ok");
    EXPECT_EQ(server.machine.ReadPort(Base + 5, 1) & 0x01, 0x01u);
    EXPECT_EQ(server.machine.ReadPort(Base, 1), uint64_t { 'o' });
    EXPECT_EQ(server.machine.ReadPort(Base, 1), uint64_t { 'k' });
    EXPECT_EQ(server.machine.ReadPort(Base + 5, 1) & 0x01, 0u);
}

TEST(MachineUart, DecodesOnlyItsEightPorts)
{
    TestServer server;
    server.machine.WritePort(Base + 8, 1, 'x');
    server.machine.WritePort(Base - 1, 1, 'y');
    EXPECT_EQ(server.models.uart.Received(), "");
    EXPECT_EQ(server.machine.ReadPort(Base + 8, 1), 0xFFu);
}

}
}
