// Allocation fault sweeps over the console: the allocations of a good Start, SetMode and
// glyph run are counted, then each one is failed in turn. Every run must end with a
// correct status, a device that is either fully there or not there at all, and the pool
// as it was.

#include "ConsoleTestSupport.h"

#include <cstring>
#include <map>

namespace {

using namespace ConsoleTest;

constexpr ConsoleServer::Origin Area { Mode0X, Mode0Y };

struct Sweep {
    char const* Name;
    ConsoleOptions Options;
    // Statuses expected for some allocation numbers; any other failed allocation must give
    // success (it was one whose failure is ignored) or one of the statuses allowed below.
    std::map<uint64_t, EFI_STATUS> Expected;
};

// The case's name in test output, instead of the struct's bytes.
void PrintTo(Sweep const& value, std::ostream* os)
{
    *os << value.Name;
}

ConsoleOptions Unconnected(ConsoleOptions options)
{
    options.Connect = false;
    return options;
}

ConsoleOptions SplashWithEchoes()
{
    ConsoleOptions options;
    options.Server = ConsoleOptions::SplashServer();
    options.Server.UpdateMode = true;
    std::strcpy(options.Server.State.BmcIpLine, "TAVRO IP: 10.1.1.1");
    return Unconnected(options);
}

ConsoleOptions UgaOnly()
{
    ConsoleOptions options;
    options.Kind = Controller::Uga;
    return Unconnected(options);
}

// Allocations a good Start makes on a controller.
uint64_t StartAllocations(ConsoleOptions const& options)
{
    ConsoleServer console(options);
    EXPECT_EQ(console.Supported(), EFI_SUCCESS);
    auto const before = console.Pool().AllocationCalls();
    EXPECT_EQ(console.Start(), EFI_SUCCESS);
    return console.Pool().AllocationCalls() - before;
}

// The screen of a good Start followed by the sweep's output.
std::vector<uint32_t> ScreenAfterStartAndOutput(ConsoleOptions const& options)
{
    ConsoleServer console(options);
    EXPECT_EQ(console.Supported(), EFI_SUCCESS);
    EXPECT_EQ(console.Start(), EFI_SUCCESS);
    // The sweep checks the text modes of a started GOP device (drawing an "A") before
    // its output: the good run does the same.
    if (options.Kind == Controller::Gop)
        ExpectSoundTextModes(console, options.Gop.Modes);
    EXPECT_EQ(console.Output(u"still working"), EFI_SUCCESS);
    return console.WholeScreen();
}

class StartFaults : public ::testing::TestWithParam<Sweep> {};

TEST_P(StartFaults, LeaveAWholeDeviceOrNoneAndNoPool)
{
    auto const& c = GetParam();
    auto const calls = StartAllocations(c.Options);
    ASSERT_GT(calls, 0u);
    auto const goodScreen = ScreenAfterStartAndOutput(c.Options);
    std::map<EFI_STATUS, unsigned> seen;
    for (uint64_t failing = 1; failing <= calls; ++failing) {
        SCOPED_TRACE("allocation " + std::to_string(failing) + " of " + std::to_string(calls));
        ConsoleServer console(c.Options);
        ASSERT_EQ(console.Supported(), EFI_SUCCESS);
        auto& pool = console.Pool();
        auto const blocks = pool.OutstandingBlocks();
        pool.FailAllocationNumber(pool.AllocationCalls() + failing);
        auto const status = console.Start();
        pool.ClearAllocationFaults();
        ++seen[status];

        auto const expected = c.Expected.find(failing);
        if (expected != c.Expected.end()) {
            EXPECT_EQ(status, expected->second);
        } else {
            EXPECT_TRUE(status == EFI_SUCCESS || status == EFI_OUT_OF_RESOURCES || status == EFI_UNSUPPORTED) << status;
        }
        EXPECT_EQ(pool.InvalidFrees(), 0u);
        EXPECT_EQ(pool.GuardViolations(), 0u);

        if (status != EFI_SUCCESS) {
            EXPECT_EQ(console.TextOut(), nullptr);
            EXPECT_EQ(pool.OutstandingBlocks(), blocks);
            auto const& graphics = c.Options.Kind == Controller::Uga ? Emulator::KnownGuids::UgaDrawProtocol
                                                                     : Emulator::KnownGuids::GraphicsOutputProtocol;
            EXPECT_TRUE(console.Handles().OpenRecords(console.controller, graphics).empty());
            // The controller can still be bound.
            EXPECT_EQ(console.Start(), EFI_SUCCESS);
            EXPECT_EQ(console.Stop(), EFI_SUCCESS);
            EXPECT_EQ(pool.OutstandingBlocks(), blocks);
            continue;
        }

        // A device that started is whole: its text modes are the ones the table fixes (an
        // allocation failed in a look-up leaves out only that candidate), it works, and it
        // gives everything back when stopped. Without its screen copy (the last allocation)
        // it draws the same screen, straight to Blt.
        ASSERT_NE(console.TextOut(), nullptr);
        if (c.Options.Kind == Controller::Gop)
            ExpectSoundTextModes(console, c.Options.Gop.Modes);
        auto const output = console.Output(u"still working");
        EXPECT_TRUE(output == EFI_SUCCESS || output == EFI_WARN_UNKNOWN_GLYPH) << output;
        if (failing == calls) {
            EXPECT_EQ(output, EFI_SUCCESS);
            EXPECT_EQ(console.WholeScreen(), goodScreen);
        }
        EXPECT_EQ(console.SetMode(0), EFI_SUCCESS);
        EXPECT_EQ(console.Stop(), EFI_SUCCESS);
        EXPECT_EQ(pool.OutstandingBlocks(), blocks);
        EXPECT_EQ(pool.InvalidFrees(), 0u);
    }
    EXPECT_GT(seen[EFI_OUT_OF_RESOURCES], 0u);
}

// On a GOP with the one mode 1024 x 768 and the splash given up, Start allocates: the
// record (1); the mode information of the resolution check (2); that of each of the 13
// candidates of other resolutions (3-15; the three of 1024 x 768 take the mode the check
// found); the text modes (16); the row buffer of text mode 0 (17); the screen copy of its
// clear-screen (18), without which the device draws straight to Blt.
std::map<uint64_t, EFI_STATUS> OneModeStart()
{
    std::map<uint64_t, EFI_STATUS> expected { { 1, EFI_OUT_OF_RESOURCES }, { 2, EFI_UNSUPPORTED },
        { 16, EFI_OUT_OF_RESOURCES }, { 17, EFI_OUT_OF_RESOURCES }, { 18, EFI_SUCCESS } };
    for (uint64_t candidate = 3; candidate <= 15; ++candidate)
        expected[candidate] = EFI_SUCCESS;
    return expected;
}

INSTANTIATE_TEST_SUITE_P(Sweeps, StartFaults,
    ::testing::Values(Sweep { "OneModeGop", Unconnected(GopWith(Modes({ { 1024, 768 } }))), OneModeStart() },
        Sweep { "ThreeModeGop", Unconnected(GopWith(Modes({ { 640, 480 }, { 1024, 768 }, { 800, 600 } }))),
            { { 1, EFI_OUT_OF_RESOURCES } } },
        Sweep { "SplashWithEchoes", SplashWithEchoes(), { { 1, EFI_OUT_OF_RESOURCES } } },
        Sweep { "UgaOnly", UgaOnly(),
            { { 1, EFI_OUT_OF_RESOURCES }, { 2, EFI_OUT_OF_RESOURCES }, { 3, EFI_OUT_OF_RESOURCES },
                { 4, EFI_SUCCESS } } }),
    [](auto const& info) { return std::string(info.param.Name); });

TEST(ConsoleFaults, TheStartSweepCountsWhatItExpects)
{
    EXPECT_EQ(StartAllocations(Unconnected(GopWith(Modes({ { 1024, 768 } })))), 18u);
    // UGA: the record, the text modes, the row buffer, the screen copy.
    EXPECT_EQ(StartAllocations(UgaOnly()), 4u);
}

// Every QueryMode of a good Start failed in turn, with each status a GOP's QueryMode
// returns: Start either fails with nothing left behind, or its text modes are sound (0 and
// 1 as they always are; only a candidate whose own look-up failed may be missing).
struct QueryModeSweep {
    char const* Name;
    std::vector<GopModeSpec> GopModes;
    uint32_t InitialMode;
};

// The case's name in test output, instead of the struct's bytes.
void PrintTo(QueryModeSweep const& value, std::ostream* os)
{
    *os << value.Name;
}

class QueryModeFaults : public ::testing::TestWithParam<QueryModeSweep> {};

TEST_P(QueryModeFaults, LeaveNoConsoleOrSoundTextModes)
{
    auto const& c = GetParam();
    auto const options = Unconnected(GopWith(c.GopModes, c.InitialMode));
    uint64_t calls = 0;
    {
        ConsoleServer console(options);
        ASSERT_EQ(console.Supported(), EFI_SUCCESS);
        auto const before = console.server.Uefi().Faults().Calls(Emulator::UefiService::GraphicsOutputQueryMode);
        ASSERT_EQ(console.Start(), EFI_SUCCESS);
        calls = console.server.Uefi().Faults().Calls(Emulator::UefiService::GraphicsOutputQueryMode) - before;
    }
    ASSERT_GT(calls, 0u);
    for (EFI_STATUS status : { EFI_DEVICE_ERROR, EFI_INVALID_PARAMETER }) {
        for (uint64_t failing = 1; failing <= calls; ++failing) {
            SCOPED_TRACE("QueryMode " + std::to_string(failing) + " of " + std::to_string(calls) + " fails with "
                + std::to_string(status));
            ConsoleServer console(options);
            ASSERT_EQ(console.Supported(), EFI_SUCCESS);
            auto& faults = console.server.Uefi().Faults();
            auto const blocks = console.Pool().OutstandingBlocks();
            faults.FailCall(Emulator::UefiService::GraphicsOutputQueryMode, status, failing);
            auto const started = console.Start();
            EXPECT_EQ(faults.InjectedFailures(), 1u);
            faults.Clear();
            if (started != EFI_SUCCESS) {
                EXPECT_EQ(started, EFI_UNSUPPORTED) << "only the 1024 x 768 look-up's failure may stop Start";
                EXPECT_EQ(console.TextOut(), nullptr);
                EXPECT_EQ(console.Pool().OutstandingBlocks(), blocks);
                EXPECT_TRUE(console.Handles()
                                .OpenRecords(console.controller, Emulator::KnownGuids::GraphicsOutputProtocol)
                                .empty());
                continue;
            }
            ExpectSoundTextModes(console, c.GopModes);
            EXPECT_EQ(console.Stop(), EFI_SUCCESS);
            EXPECT_EQ(console.Pool().OutstandingBlocks(), blocks);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sweeps, QueryModeFaults,
    ::testing::Values(QueryModeSweep { "OneMode", Modes({ { 1024, 768 } }), 0 },
        QueryModeSweep { "SwitchedFrom800x600", Modes({ { 800, 600 }, { 1024, 768 }, { 640, 480 } }), 0 },
        QueryModeSweep { "TwoModesOf1024x768", Modes({ { 1280, 800 }, { 1024, 768 }, { 1024, 768 } }), 2 }),
    [](auto const& info) { return std::string(info.param.Name); });

// SetMode from text mode 0 to another one.
struct SetModeSweep {
    char const* Name;
    ConsoleOptions Options;
    UINTN TextMode;
};

// The case's name in test output, instead of the struct's bytes.
void PrintTo(SetModeSweep const& value, std::ostream* os)
{
    *os << value.Name;
}

class SetModeFaults : public ::testing::TestWithParam<SetModeSweep> {};

TEST_P(SetModeFaults, LeaveTheOldModeOrTheNewOneAndNoPool)
{
    auto const& c = GetParam();
    uint64_t calls = 0;
    {
        ConsoleServer console(c.Options);
        ASSERT_EQ(console.connectStatus, EFI_SUCCESS);
        auto const before = console.Pool().AllocationCalls();
        ASSERT_EQ(console.SetMode(c.TextMode), EFI_SUCCESS);
        calls = console.Pool().AllocationCalls() - before;
    }
    ASSERT_GT(calls, 0u);
    for (uint64_t failing = 1; failing <= calls; ++failing) {
        SCOPED_TRACE("allocation " + std::to_string(failing) + " of " + std::to_string(calls));
        ConsoleServer console(c.Options);
        ASSERT_EQ(console.connectStatus, EFI_SUCCESS);
        ASSERT_EQ(console.Output(u"text before"), EFI_SUCCESS);
        auto& pool = console.Pool();
        auto const blocks = pool.OutstandingBlocks();
        auto const screen = console.WholeScreen();
        auto const column = console.Mode().CursorColumn;
        pool.FailAllocationNumber(pool.AllocationCalls() + failing);
        auto const status = console.SetMode(c.TextMode);
        pool.ClearAllocationFaults();
        EXPECT_EQ(pool.OutstandingBlocks(), blocks) << "the row buffer is swapped, nothing more";
        EXPECT_EQ(pool.InvalidFrees(), 0u);
        if (failing == 1) {
            // The row buffer comes first: nothing changes.
            EXPECT_EQ(status, EFI_OUT_OF_RESOURCES);
            EXPECT_EQ(console.Mode().Mode, 0);
            EXPECT_EQ(console.Mode().CursorColumn, column);
            EXPECT_EQ(console.WholeScreen(), screen);
        } else {
            // Later ones are the clear's, whose failures are not the mode's.
            EXPECT_EQ(status, EFI_SUCCESS);
            EXPECT_EQ(console.Mode().Mode, INT32(c.TextMode));
        }
        EXPECT_EQ(console.Disconnect(), EFI_SUCCESS);
    }
}

ConsoleOptions SplashGop()
{
    ConsoleOptions options;
    options.Server = ConsoleOptions::SplashServer();
    std::strcpy(options.Server.State.BmcIpLine, "TAVRO IP: 10.1.1.1");
    return options;
}

INSTANTIATE_TEST_SUITE_P(Sweeps, SetModeFaults,
    ::testing::Values(SetModeSweep { "PlainTextTo800x600", ConsoleOptions {}, 3 },
        SetModeSweep { "PlainTextTo126x40", ConsoleOptions {}, 4 }, SetModeSweep { "SplashTo126x40", SplashGop(), 4 }),
    [](auto const& info) { return std::string(info.param.Name); });

// A glyph run: its descriptor, string copy and font information, and whatever the font
// protocol allocates (its row information). The run is rendered into the row buffer.
struct DrawSweep {
    char const* Name;
    Controller Kind;
};

// The case's name in test output, instead of the struct's bytes.
void PrintTo(DrawSweep const& value, std::ostream* os)
{
    *os << value.Name;
}

class DrawFaults : public ::testing::TestWithParam<DrawSweep> {};

TEST_P(DrawFaults, SkipTheRunWithAWarningMoveTheCursorAndKeepNoPool)
{
    auto const& c = GetParam();
    ConsoleOptions options;
    options.Kind = c.Kind;
    uint64_t calls = 0;
    {
        ConsoleServer console(options);
        ASSERT_EQ(console.connectStatus, EFI_SUCCESS);
        ASSERT_EQ(console.EnableCursor(FALSE), EFI_SUCCESS);
        auto const before = console.Pool().AllocationCalls();
        ASSERT_EQ(console.Output(u"Hi"), EFI_SUCCESS);
        calls = console.Pool().AllocationCalls() - before;
    }
    ASSERT_GE(calls, 4u);
    for (uint64_t failing = 1; failing <= calls; ++failing) {
        SCOPED_TRACE("allocation " + std::to_string(failing) + " of " + std::to_string(calls));
        ConsoleServer console(options);
        ASSERT_EQ(console.connectStatus, EFI_SUCCESS);
        ASSERT_EQ(console.EnableCursor(FALSE), EFI_SUCCESS);
        auto& pool = console.Pool();
        auto const blocks = pool.OutstandingBlocks();
        pool.FailAllocationNumber(pool.AllocationCalls() + failing);
        auto const status = console.Output(u"Hi");
        pool.ClearAllocationFaults();
        EXPECT_EQ(pool.OutstandingBlocks(), blocks);
        EXPECT_EQ(pool.InvalidFrees(), 0u);
        EXPECT_EQ(pool.GuardViolations(), 0u);
        EXPECT_EQ(console.Mode().CursorColumn, 2) << "the cursor moves as if drawn";
        if (failing <= 4u) {
            EXPECT_EQ(status, EFI_WARN_UNKNOWN_GLYPH);
            EXPECT_EQ(CountNot(console.Rectangle(Area.X, Area.Y, 16, 19), Black), 0u) << "nothing drawn";
        } else {
            EXPECT_TRUE(status == EFI_SUCCESS || status == EFI_WARN_UNKNOWN_GLYPH) << status;
        }
        // The next run is drawn.
        EXPECT_EQ(console.Output(u"!"), EFI_SUCCESS);
        EXPECT_EQ(console.Cell(Area, 2, 0), console.ExpectedCell(u'!', LightGrey, Black));
    }
}

INSTANTIATE_TEST_SUITE_P(Sweeps, DrawFaults,
    ::testing::Values(DrawSweep { "Gop", Controller::Gop }, DrawSweep { "Uga", Controller::Uga }),
    [](auto const& info) { return std::string(info.param.Name); });

}
