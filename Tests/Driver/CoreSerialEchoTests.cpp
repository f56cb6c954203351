// The serial console echo, seen from the terminal: which ConOut contents lead to it, the
// malformed ones that must not be walked, and what each failing allocation or service
// leaves behind. An accepted progress line is what asks for the echo.

#include "CoreTestSupport.h"

#include <Emulator/Uefi/KnownGuids.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using namespace CoreTest;
using Emulator::MalformedConOut;
using Emulator::SerialTerminal;
using Emulator::UefiService;

// Boots an emulated server, reports progress codes to it and checks what the serial terminal
// logged, which services were called and what stayed allocated. EchoServer takes raw ConOut bytes
// and a terminal path for the unusual set-ups, while BootedServer covers the ordinary ones. The
// counters run on from the boot, so a test takes a snapshot after booting, reports a code and
// compares the difference. Two parameterised suites vary the ConOut contents and the failing
// service, and the single tests cover the choice of terminal, repeated lookups and failing
// allocations.
constexpr EFI_GUID SimpleTextOutGuid = EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL_GUID;

// A line that is drawn and echoed.
constexpr uint32_t EchoedCode = 0x03811020;
// Has to be the exact text the server draws for EchoedCode, because the serial log and the screen
// are both compared with it.
constexpr char const* EchoedLine = "Initializing Firmware Interfaces...";
// Passed to ShowsProgress together with the line, so a screen with the right text but another
// progress value does not pass.
constexpr uint8_t EchoedProgress = 115;
// A later one, to show that the echo works again after a failure.
constexpr uint32_t LaterCode = 0x03811036;
constexpr char const* LaterLine = "Connecting iSCSI device(s)...";

// What the terminal's log must hold after one echoed line. The tests compare it with the whole
// log, so a line sent twice or a missing CR LF fails as well.
std::string Echo(char const* line)
{
    return std::string(line) + "\r\n";
}

// Running totals since the server was made, not counts for one report. Subtract a snapshot taken
// before the report from one taken after it.
struct ServiceCounts {
    uint64_t getVariable;
    uint64_t locateProtocol;
    uint64_t locateDevicePath;
};

ServiceCounts Counts(Server& server)
{
    // The same object counts calls and injects failures; here it is only read.
    auto const& faults = server.Uefi().Faults();
    return { faults.Calls(UefiService::GetVariable), faults.Calls(UefiService::LocateProtocol),
        faults.Calls(UefiService::LocateDevicePath) };
}

// A server whose ConOut holds the given bytes (none: no variable) and whose terminal sits
// on the given path (none: no terminal at all).
struct EchoServer {
    // No value and an empty vector are different inputs: std::nullopt leaves ConOut unset, while
    // an empty vector still goes through SetConOut. The NoVariable and EmptyVariable cases depend
    // on this.
    EchoServer(std::optional<std::vector<uint8_t>> conOut, std::optional<std::vector<uint8_t>> terminalPath)
        : server(CoreOptions())
    {
        // The terminal and the variable are in place before Boot, so the boot already runs with
        // the console set-up under test.
        if (terminalPath)
            terminal = SerialTerminal::Install(server.Uefi(), *terminalPath);
        if (conOut)
            Emulator::SetConOut(server.Uefi(), *conOut);
        // Kept instead of asserted, because a fatal gtest assertion cannot be used in a
        // constructor. Each test has to check bootStatus itself before it goes on.
        bootStatus = server.Boot();
    }

    // An absent terminal and one that received nothing both give an empty string. A test that
    // means the second has to check the terminal pointer first.
    [[nodiscard]] std::string Log() const { return terminal ? terminal->Log() : std::string(); }
    [[nodiscard]] size_t Blocks() { return server.Uefi().Pool().OutstandingBlocks(); }

    // Declared before the terminal, so it is destroyed after it: the terminal was installed into
    // this server's UEFI services.
    Server server;
    std::unique_ptr<SerialTerminal> terminal;
    // Starts as an error, so that only a completed Boot call can make it read as success.
    uint64_t bootStatus { EFI_LOAD_ERROR };
};

// One ConOut value and what a single report must do with it. In the table, Reaches and
// StopsAtConOut are opposites in each row: a value either leads to the terminal or ends the echo
// before any protocol lookup.
struct ConOutCase {
    char const* Name;
    std::optional<std::vector<uint8_t>> ConOut;
    std::vector<uint8_t> TerminalPath;
    bool Reaches;
    // The echo stops before it looks for any text output.
    bool StopsAtConOut;
    // GetVariable calls expected for one report: 1 when the variable is missing or empty, 2 in the
    // other rows, the malformed ones included, as their contents have to be fetched before they
    // can be rejected.
    uint64_t VariableReads;
};

// The case's name in test output, instead of the struct's bytes.
void PrintTo(ConOutCase const& value, std::ostream* os)
{
    *os << value.Name;
}

std::vector<ConOutCase> ConOutCases()
{
    using Emulator::ConOutValue;
    using Emulator::GraphicsConsolePath;
    using Emulator::MalformedConOutValue;
    using Emulator::SerialConsolePath;
    using Emulator::UartFirstConsolePath;
    // Each inner vector is one console path. The lists below vary which paths are present and in
    // what order, since the serial path has to be found both before and after the graphics one.
    std::vector<std::vector<uint8_t>> const graphics { GraphicsConsolePath() };
    std::vector<std::vector<uint8_t>> const graphicsThenSerial { GraphicsConsolePath(), SerialConsolePath() };
    std::vector<std::vector<uint8_t>> const serialThenGraphics { SerialConsolePath(), GraphicsConsolePath() };
    std::vector<std::vector<uint8_t>> const serial { SerialConsolePath() };
    // Its row also puts the terminal on this very path, so the silence expected there comes from
    // the UART being the first node and not from a missing terminal.
    std::vector<std::vector<uint8_t>> const uartFirst { UartFirstConsolePath() };
    // A variable that exists but names no console. It differs from NoVariable in the second read
    // it causes.
    std::vector<std::vector<uint8_t>> const none {};
    // Shared by all rows but UartAsFirstNode. With a working terminal on the serial path, an empty
    // log can only come from the ConOut value.
    auto const terminal = SerialConsolePath();
    // clang-format off
    return {
        { .Name = "NoVariable", .ConOut = std::nullopt, .TerminalPath = terminal, .Reaches = false, .StopsAtConOut = true, .VariableReads = 1 },
        { .Name = "NoInstance", .ConOut = ConOutValue(none), .TerminalPath = terminal, .Reaches = false, .StopsAtConOut = true, .VariableReads = 2 },
        { .Name = "GraphicsOnly", .ConOut = ConOutValue(graphics), .TerminalPath = terminal, .Reaches = false, .StopsAtConOut = true, .VariableReads = 2 },
        { .Name = "GraphicsThenSerial", .ConOut = ConOutValue(graphicsThenSerial), .TerminalPath = terminal, .Reaches = true, .StopsAtConOut = false, .VariableReads = 2 },
        { .Name = "SerialThenGraphics", .ConOut = ConOutValue(serialThenGraphics), .TerminalPath = terminal, .Reaches = true, .StopsAtConOut = false, .VariableReads = 2 },
        { .Name = "SerialOnly", .ConOut = ConOutValue(serial), .TerminalPath = terminal, .Reaches = true, .StopsAtConOut = false, .VariableReads = 2 },
        { .Name = "UartAsFirstNode", .ConOut = ConOutValue(uartFirst), .TerminalPath = UartFirstConsolePath(), .Reaches = false, .StopsAtConOut = true, .VariableReads = 2 },
        { .Name = "TruncatedNode", .ConOut = MalformedConOutValue(MalformedConOut::TruncatedNode), .TerminalPath = terminal, .Reaches = false, .StopsAtConOut = true, .VariableReads = 2 },
        { .Name = "TruncatedHeader", .ConOut = MalformedConOutValue(MalformedConOut::TruncatedHeader), .TerminalPath = terminal, .Reaches = false, .StopsAtConOut = true, .VariableReads = 2 },
        { .Name = "ShortNode", .ConOut = MalformedConOutValue(MalformedConOut::ShortNode), .TerminalPath = terminal, .Reaches = false, .StopsAtConOut = true, .VariableReads = 2 },
        { .Name = "ZeroLengthNode", .ConOut = MalformedConOutValue(MalformedConOut::ZeroLengthNode), .TerminalPath = terminal, .Reaches = false, .StopsAtConOut = true, .VariableReads = 2 },
        { .Name = "NoEndNode", .ConOut = MalformedConOutValue(MalformedConOut::NoEndNode), .TerminalPath = terminal, .Reaches = false, .StopsAtConOut = true, .VariableReads = 2 },
        { .Name = "EmptyVariable", .ConOut = std::vector<uint8_t> {}, .TerminalPath = terminal, .Reaches = false, .StopsAtConOut = true, .VariableReads = 1 },
    };
    // clang-format on
}

class SerialEchoConOut : public ::testing::TestWithParam<ConOutCase> {};

// Boots with the row's console, reports one code and compares log, call counts and pool with the
// row. The screen must show the line in every row, echoed or not.
TEST_P(SerialEchoConOut, ReachesTheTerminalOnlyThroughAUartAfterTheFirstNode)
{
    auto const& given = GetParam();
    EchoServer echo(given.ConOut, given.TerminalPath);
    ASSERT_EQ(echo.bootStatus, EFI_SUCCESS) << echo.server.BootError();
    ASSERT_NE(echo.terminal, nullptr);
    // Taken after the boot, so that blocks and calls belonging to the boot do not count against
    // the echo.
    auto const blocks = echo.Blocks();
    auto const before = Counts(echo.server);

    echo.server.ReportProgressCode(EchoedCode);

    auto const after = Counts(echo.server);
    EXPECT_EQ(echo.Log(), given.Reaches ? Echo(EchoedLine) : "");
    // Counts attempts, not just text: a call that wrote an empty string would leave the log as
    // expected but fail here.
    EXPECT_EQ(echo.terminal->OutputCalls(), given.Reaches ? 1u : 0u);
    EXPECT_EQ(after.getVariable - before.getVariable, given.VariableReads);
    // Rows that get past ConOut do look for a text output, and this test sets no number for them.
    if (given.StopsAtConOut) {
        EXPECT_EQ(after.locateProtocol - before.locateProtocol, 0u);
    }
    EXPECT_EQ(echo.Blocks(), blocks);
    EXPECT_EQ(echo.server.Uefi().Pool().InvalidFrees(), 0u);
    EXPECT_EQ(echo.server.Uefi().Pool().GuardViolations(), 0u);
    // The screen does not depend on the echo.
    EXPECT_TRUE(ShowsProgress(echo.server, EchoedLine, EchoedProgress));
}

// The name becomes part of the test's name, so it has to be unique in the table and made of
// letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(EachConOut, SerialEchoConOut, ::testing::ValuesIn(ConOutCases()),
    [](::testing::TestParamInfo<ConOutCase> const& info) { return std::string(info.param.Name); });

// Another text output that comes first in the handle database (a screen console) does not
// receive the echo: the terminal is the one on the serial path.
TEST(SerialEcho, WritesToTheTerminalOnTheSerialPathNotToTheFirstTextOutput)
{
    Server server(CoreOptions());
    // Installed before the real terminal so that it comes first among the text outputs. An echo
    // that took the first one it found would end up in this log.
    auto screen = SerialTerminal::Install(server.Uefi(), Emulator::GraphicsConsolePath());
    auto terminal = SerialTerminal::Install(server.Uefi());
    ASSERT_NE(screen, nullptr);
    ASSERT_NE(terminal, nullptr);
    Emulator::SetConOut(server.Uefi(), ConOutFor(ConOutSetup::GraphicsThenSerial));
    ASSERT_EQ(server.Boot(), EFI_SUCCESS);

    server.ReportProgressCode(EchoedCode);

    EXPECT_EQ(terminal->Log(), Echo(EchoedLine));
    EXPECT_EQ(screen->Log(), "");
}

// ConOut names a serial path whose terminal is not there; a text output elsewhere is not used.
TEST(SerialEcho, TerminalMissingFromTheSerialPathWritesNothing)
{
    // The argument gives the terminal another path than the one ConOut names, so a text output
    // does exist, only not where the echo has to look.
    EchoServer echo(ConOutFor(ConOutSetup::SerialOnly), Emulator::SerialConsolePath(0x1E));
    ASSERT_EQ(echo.bootStatus, EFI_SUCCESS);
    auto const blocks = echo.Blocks();
    auto const before = Counts(echo.server);

    echo.server.ReportProgressCode(EchoedCode);

    // Shows that the echo got as far as looking up the path. The empty log alone would also fit an
    // echo that had given up at ConOut.
    EXPECT_EQ(Counts(echo.server).locateDevicePath - before.locateDevicePath, 1u);
    EXPECT_EQ(echo.Log(), "");
    EXPECT_EQ(echo.Blocks(), blocks);
}

// With no text output installed, the general LocateProtocol lookup is made once and ends the echo,
// so the lookup by device path never happens.
TEST(SerialEcho, NoTextOutputAnywhereWritesNothingAndFreesEverything)
{
    EchoServer echo(ConOutFor(ConOutSetup::GraphicsThenSerial), std::nullopt);
    ASSERT_EQ(echo.bootStatus, EFI_SUCCESS);
    auto const blocks = echo.Blocks();
    auto const before = Counts(echo.server);

    echo.server.ReportProgressCode(EchoedCode);

    EXPECT_EQ(Counts(echo.server).locateProtocol - before.locateProtocol, 1u);
    EXPECT_EQ(Counts(echo.server).locateDevicePath - before.locateDevicePath, 0u);
    EXPECT_EQ(echo.Blocks(), blocks);
    EXPECT_TRUE(ShowsProgress(echo.server, EchoedLine, EchoedProgress));
}

// The console is looked up afresh for every line.
TEST(SerialEcho, FindsTheConsoleAgainForEveryLine)
{
    BootedServer boot(CoreOptions(), ConOutSetup::GraphicsOnly);
    ASSERT_EQ(boot.bootStatus, EFI_SUCCESS);
    boot.server.ReportProgressCode(EchoedCode);
    EXPECT_EQ(boot.SerialLog(), "");

    // Changed while the server is running and without another boot, so a console remembered from
    // the first line would keep this one silent.
    Emulator::SetConOut(boot.server.Uefi(), ConOutFor(ConOutSetup::GraphicsThenSerial));
    boot.server.ReportProgressCode(LaterCode);
    // Holds the later line alone: the line reported while ConOut had no serial path is dropped,
    // not kept and sent afterwards.
    EXPECT_EQ(boot.SerialLog(), Echo(LaterLine));

    Emulator::RemoveConOut(boot.server.Uefi());
    boot.server.ReportProgressCode(0x03811030);
    // The log is unchanged, so the third code added nothing once the variable was gone.
    EXPECT_EQ(boot.SerialLog(), Echo(LaterLine));
}

TEST(SerialEcho, FailingOutputIsIgnoredAndTheNextLineGoesOut)
{
    BootedServer boot;
    ASSERT_EQ(boot.bootStatus, EFI_SUCCESS);
    boot.terminal->FailOutput(EFI_DEVICE_ERROR);
    boot.server.ReportProgressCode(EchoedCode);
    // Proves that the failing output was really called; otherwise the empty log would say nothing
    // about how the error is handled.
    EXPECT_EQ(boot.terminal->OutputCalls(), 1u);
    EXPECT_EQ(boot.SerialLog(), "");
    EXPECT_TRUE(ShowsProgress(boot.server, EchoedLine, EchoedProgress));

    boot.terminal->ClearOutputFailure();
    boot.server.ReportProgressCode(LaterCode);
    EXPECT_EQ(boot.SerialLog(), Echo(LaterLine));
    EXPECT_EQ(boot.Pool().OutstandingBlocks(), 0u);
}

// Every allocation of the echo in turn: the variable's buffer, then one copy per instance
// walked. Each failure writes nothing, leaks nothing, and the next line goes out.
TEST(SerialEcho, EachAllocationFailingInTurnWritesNothingAndLeaksNothing)
{
    // Measured on a healthy server first, so that the loop below covers as many allocations as the
    // echo really makes. The inner scope ends that server before the next one boots.
    uint64_t allocations = 0;
    {
        BootedServer good;
        ASSERT_EQ(good.bootStatus, EFI_SUCCESS);
        auto const before = good.Pool().AllocationCalls();
        good.server.ReportProgressCode(EchoedCode);
        allocations = good.Pool().AllocationCalls() - before;
        ASSERT_EQ(good.SerialLog(), Echo(EchoedLine));
    }
    // One buffer for the variable and two instance copies, 1 + 2 = 3.
    EXPECT_EQ(allocations, 3u);

    for (uint64_t failing = 1; failing <= allocations; ++failing) {
        SCOPED_TRACE(failing);
        BootedServer boot;
        ASSERT_EQ(boot.bootStatus, EFI_SUCCESS);
        auto const blocks = boot.Pool().OutstandingBlocks();
        // The pool numbers allocations from its own start, so the calls made so far are added.
        // After 40 calls, failing = 2 selects number 42.
        boot.Pool().FailAllocationNumber(boot.Pool().AllocationCalls() + failing);

        boot.server.ReportProgressCode(EchoedCode);

        // Confirms that the chosen allocation was reached and failed, so the round did test
        // something.
        EXPECT_EQ(boot.Pool().FailedAllocations(), 1u);
        EXPECT_EQ(boot.SerialLog(), "");
        EXPECT_EQ(boot.Pool().OutstandingBlocks(), blocks);
        EXPECT_EQ(boot.Pool().InvalidFrees(), 0u);
        EXPECT_TRUE(ShowsProgress(boot.server, EchoedLine, EchoedProgress));

        boot.Pool().ClearAllocationFaults();
        boot.server.ReportProgressCode(LaterCode);
        EXPECT_EQ(boot.SerialLog(), Echo(LaterLine));
        EXPECT_EQ(boot.Pool().OutstandingBlocks(), blocks);
    }
}

struct ServiceFault {
    char const* Name;
    UefiService Service;
    // Counted from 1 and passed on as it is, without adding earlier calls as the allocation test
    // does. The values 1 and 2 tell the two variable reads apart.
    uint64_t CallNumber;
    // Limits the fault to calls that ask for the text output protocol, so that a lookup of some
    // other protocol during the report does not use it up. The GetVariable rows leave it off, as
    // that service takes no protocol.
    bool NarrowToTextOutput;
};

// The case's name in test output, instead of the struct's bytes.
void PrintTo(ServiceFault const& value, std::ostream* os)
{
    *os << value.Name;
}

class SerialEchoServiceFault : public ::testing::TestWithParam<ServiceFault> {};

// Fails one service call of the echo and expects the same outcome whichever call it was: an empty
// log, no block left over and the line still on the screen.
TEST_P(SerialEchoServiceFault, WritesNothingAndLeaksNothing)
{
    auto const& fault = GetParam();
    BootedServer boot;
    ASSERT_EQ(boot.bootStatus, EFI_SUCCESS);
    auto const blocks = boot.Pool().OutstandingBlocks();
    auto& faults = boot.server.Uefi().Faults();
    if (fault.NarrowToTextOutput)
        faults.FailCall(fault.Service, EFI_DEVICE_ERROR, fault.CallNumber, SimpleTextOutGuid);
    else
        faults.FailCall(fault.Service, EFI_DEVICE_ERROR, fault.CallNumber);

    boot.server.ReportProgressCode(EchoedCode);

    // Exactly one failure has to have been injected. At zero, the fault never met its call and the
    // other checks would prove nothing about it.
    EXPECT_EQ(faults.InjectedFailures(), 1u);
    EXPECT_EQ(boot.SerialLog(), "");
    EXPECT_EQ(boot.Pool().OutstandingBlocks(), blocks);
    EXPECT_TRUE(ShowsProgress(boot.server, EchoedLine, EchoedProgress));
}

INSTANTIATE_TEST_SUITE_P(EachService, SerialEchoServiceFault,
    ::testing::Values(ServiceFault { .Name = "FirstVariableRead",
                          .Service = UefiService::GetVariable,
                          .CallNumber = 1,
                          .NarrowToTextOutput = false },
        ServiceFault { .Name = "SecondVariableRead",
            .Service = UefiService::GetVariable,
            .CallNumber = 2,
            .NarrowToTextOutput = false },
        ServiceFault { .Name = "LocateProtocol",
            .Service = UefiService::LocateProtocol,
            .CallNumber = 1,
            .NarrowToTextOutput = true },
        ServiceFault { .Name = "LocateDevicePath",
            .Service = UefiService::LocateDevicePath,
            .CallNumber = 1,
            .NarrowToTextOutput = true },
        ServiceFault { .Name = "HandleProtocol",
            .Service = UefiService::HandleProtocol,
            .CallNumber = 1,
            .NarrowToTextOutput = true }),
    [](::testing::TestParamInfo<ServiceFault> const& info) { return std::string(info.param.Name); });

}
