// Every row of the progress message table and of the driver-load ladder, through the
// listener: a code goes in, the progress line, the bar and the serial echo come out.
// The expected rows are typed here a second time, not taken from the driver, so that a
// wrong character in a message an operator reads shows up.

#include "CoreTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <ostream>
#include <string>

namespace {

using namespace CoreTest;

// How a row shows: its own text (echoed, or shown without echo), or the previous line kept.
enum class Shows { Line, LineWithoutEcho, PreviousLine };

// Message is null exactly for the rows that keep the previous line. A row marked Line must have a
// text, because the tests pass it to Echo, which cannot take null.
struct ExpectedRow {
    uint32_t Code;
    uint8_t Progress;
    char const* Message;
    Shows How;
};

// The order matters: Progress never falls from one row to the next, which the in-order test relies
// on, while the codes themselves are not sorted. A code may appear only once, since it names the
// row's test, but texts may repeat, as in the nine rows at 132 that share one line.
constexpr ExpectedRow ExpectedMessageTable[] = {
    { 0x03811041, 52, "Overwrite Intel Persistent Memory... 0%  Complete", Shows::Line },
    { 0x03811056, 52, "Overwrite Intel Persistent Memory... 5%  Complete", Shows::Line },
    { 0x03811042, 52, "Overwrite Intel Persistent Memory... 10% Complete", Shows::Line },
    { 0x0381104B, 52, "Overwrite Intel Persistent Memory... 15% Complete", Shows::Line },
    { 0x03811043, 52, "Overwrite Intel Persistent Memory... 20% Complete", Shows::Line },
    { 0x0381104C, 52, "Overwrite Intel Persistent Memory... 25% Complete", Shows::Line },
    { 0x03811044, 52, "Overwrite Intel Persistent Memory... 30% Complete", Shows::Line },
    { 0x0381104D, 52, "Overwrite Intel Persistent Memory... 35% Complete", Shows::Line },
    { 0x03811045, 52, "Overwrite Intel Persistent Memory... 40% Complete", Shows::Line },
    { 0x0381104E, 52, "Overwrite Intel Persistent Memory... 45% Complete", Shows::Line },
    { 0x03811046, 52, "Overwrite Intel Persistent Memory... 50% Complete", Shows::Line },
    { 0x0381104F, 52, "Overwrite Intel Persistent Memory... 55% Complete", Shows::Line },
    { 0x03811047, 52, "Overwrite Intel Persistent Memory... 60% Complete", Shows::Line },
    { 0x03811050, 52, "Overwrite Intel Persistent Memory... 65% Complete", Shows::Line },
    { 0x03811048, 52, "Overwrite Intel Persistent Memory... 70% Complete", Shows::Line },
    { 0x03811051, 52, "Overwrite Intel Persistent Memory... 75% Complete", Shows::Line },
    { 0x03811049, 52, "Overwrite Intel Persistent Memory... 80% Complete", Shows::Line },
    { 0x03811052, 52, "Overwrite Intel Persistent Memory... 85% Complete", Shows::Line },
    { 0x0381104A, 52, "Overwrite Intel Persistent Memory... 90% Complete", Shows::Line },
    { 0x03811053, 52, "Overwrite Intel Persistent Memory... 95% Complete", Shows::Line },
    { 0x03811057, 52, "Overwrite Intel Persistent Memory... 100% Complete", Shows::Line },
    { 0x03811054, 52, "Overwrite Intel Persistent Memory... 100% Done [No Errors]", Shows::Line },
    { 0x03811055, 52, "Overwrite Intel Persistent Memory... 100% Done [Errors Encountered]", Shows::Line },
    { 0x81031000, 75, "Initializing TAVRO...", Shows::Line },
    { 0x81091000, 75, "Initializing BMC...", Shows::Line },
    { 0x81041004, 80, "Initializing TAVRO...Done", Shows::Line },
    { 0x03811001, 81, "Initializing PCIe, USB, and Video...", Shows::Line },
    { 0x03811003, 94, "Initializing PCIe, USB, and Video... Done", Shows::Line },
    { 0x03811010, 95, "Testing Memory...", Shows::Line },
    { 0x03811011, 95, "Testing Memory... 10% Complete", Shows::Line },
    { 0x03811012, 95, "Testing Memory... 20% Complete", Shows::Line },
    { 0x03811013, 95, "Testing Memory... 30% Complete", Shows::Line },
    { 0x03811014, 95, "Testing Memory... 40% Complete", Shows::Line },
    { 0x03811015, 95, "Testing Memory... 50% Complete", Shows::Line },
    { 0x03811016, 95, "Testing Memory... 60% Complete", Shows::Line },
    { 0x03811017, 95, "Testing Memory... 70% Complete", Shows::Line },
    { 0x03811018, 95, "Testing Memory... 80% Complete", Shows::Line },
    { 0x03811019, 95, "Testing Memory... 90% Complete", Shows::Line },
    { 0x0381101A, 95, "Testing Memory... Done [No Errors]", Shows::Line },
    { 0x0381101B, 95, "Testing Memory... Done [Errors Encountered]", Shows::Line },
    { 0x0381101C, 95, "Testing Memory... Aborted", Shows::Line },
    { 0x03811020, 115, "Initializing Firmware Interfaces...", Shows::Line },
    { 0x03058001, 132, "Running Kelvane...", Shows::Line },
    { 0x03058002, 132, "Running Kelvane...", Shows::Line },
    { 0x03058003, 132, "Running Kelvane...", Shows::Line },
    { 0x03058004, 132, "Running Kelvane...", Shows::Line },
    { 0x03058005, 132, "Running Kelvane...", Shows::Line },
    { 0x03058006, 132, "Running Kelvane...", Shows::Line },
    { 0x03058007, 132, "Running Kelvane...", Shows::Line },
    { 0x03058008, 132, "Running Kelvane...", Shows::Line },
    { 0x03058009, 132, "Running Kelvane...", Shows::Line },
    { 0x0305800A, 132, "Initializing Firmware Interfaces...", Shows::LineWithoutEcho },
    { 0x03811021, 139, " ", Shows::Line },
    { 0x03811036, 140, "Connecting iSCSI device(s)...", Shows::Line },
    { 0x03811030, 141, "Enumerating Boot options...", Shows::Line },
    { 0x03811031, 143, "Enumerating Boot options... Done", Shows::Line },
    { 0x0381103D, 144, "Arming NVDIMM-N...", Shows::Line },
    { 0x0381103E, 144, "Arming NVDIMM-N...Done", Shows::Line },
    { 0x0381103F, 144, "Creating NVMDIMM Goal...", Shows::Line },
    { 0x03811040, 144, "Creating NVMDIMM Goal...Done", Shows::Line },
    { 0x81081000, 144, "Persistent Memory Restore .", Shows::Line },
    { 0x81081001, 144, "Persistent Memory Restore ..", Shows::Line },
    { 0x81081002, 144, "Persistent Memory Restore ...", Shows::Line },
    { 0x81081003, 144, "Persistent Memory Restore ....", Shows::Line },
    { 0x81081004, 144, "Persistent Memory Restore ......", Shows::Line },
    { 0x81081005, 144, "Persistent Memory Restore .......", Shows::Line },
    { 0x81081006, 144, "Persistent Memory Restore ........", Shows::Line },
    { 0x81081007, 144, "Persistent Memory Restore .........", Shows::Line },
    { 0x81081008, 144, "Persistent Memory Restore ..........", Shows::Line },
    { 0x81081009, 144, "Persistent Memory Restore ...........", Shows::Line },
    { 0x8108100A, 144, "Persistent Memory Restore ............", Shows::Line },
    { 0x8108100B, 144, "Persistent Memory Restore .............", Shows::Line },
    { 0x8108100C, 144, "Persistent Memory Restore ..............", Shows::Line },
    { 0x8108100D, 144, "Persistent Memory Restore ...............", Shows::Line },
    { 0x8108100E, 144, "Persistent Memory Restore ................", Shows::Line },
    { 0x8108100F, 144, "Persistent Memory Restore .................", Shows::Line },
    { 0x81081010, 144, "Persistent Memory Restore Complete [No Errors]", Shows::Line },
    { 0x81081011, 144, "Persistent Memory Restore Complete [Errors Encountered]", Shows::Line },
    { 0x03811059, 145, "Connecting NVMe-oF device(s)...", Shows::Line },
    { 0x03811034, 154, " ", Shows::Line },
    { 0x81071000, 156, "Loading Quelvar Drivers...", Shows::Line },
    { 0x81071004, 190, "Loading Quelvar Drivers...Done", Shows::Line },
    { 0x81011006, 196, "Entering Quelvar...", Shows::Line },
    { 0x81011007, 196, "Quelvar: Applying Updates or Setting System Configuration.", Shows::Line },
    { 0x81011000, 196, "Quelvar: Collecting System Inventory...", Shows::Line },
    { 0x81011010, 202, nullptr, Shows::PreviousLine },
    { 0x81011001, 209, nullptr, Shows::PreviousLine },
    { 0x81011011, 216, nullptr, Shows::PreviousLine },
    { 0x81011002, 223, nullptr, Shows::PreviousLine },
    { 0x81011012, 230, nullptr, Shows::PreviousLine },
    { 0x81011003, 237, nullptr, Shows::PreviousLine },
    { 0x81011013, 244, nullptr, Shows::PreviousLine },
    { 0x81011004, 251, "Quelvar: Done", Shows::Line },
    { 0x03811035, 252, " ", Shows::Line },
    { 0x0381100F, 255, "Booting...", Shows::Line },
};
// Guards against a row lost or doubled while editing this list. Adding a row on purpose means
// changing the number too.
static_assert(std::size(ExpectedMessageTable) == 95, "the table has 95 rows");

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ExpectedRow. Progress is widened because a uint8_t streams as a character: 75 would print as
// "K". A null message prints as empty quotes, as in 0x81011010 at 202 "".
void PrintTo(ExpectedRow const& row, std::ostream* out)
{
    char code[16];
    std::snprintf(code, sizeof(code), "0x%08X", row.Code);
    *out << code << " at " << unsigned { row.Progress } << " \"" << (row.Message ? row.Message : "") << "\"";
}

// A bar step needs a line before it; this one is the row before the steps.
constexpr uint32_t InventoryCode = 0x81011000;
// The text that must still be readable after each bar step, since the steps bring none of their
// own.
constexpr char const* InventoryLine = "Quelvar: Collecting System Inventory...";
// Below 202, the lowest of the steps, so none of them is refused as a move back.
constexpr uint8_t InventoryProgress = 196;

// The terminal gets the text followed by CR LF. The message must not be null, so callers use this
// only for rows that have a text.
std::string Echo(char const* message)
{
    return std::string(message) + "\r\n";
}

// Builds the debug log entry for a code. %X drops leading zeros, so 0x03811041 gives "Progress
// Code 3811041", and the line end keeps the match from stopping inside a longer number.
std::string DebugLine(uint32_t code)
{
    char line[40];
    std::snprintf(line, sizeof(line), "Progress Code %X\n", code);
    return line;
}

// Holds nothing but the row; each row gets its own boot, so no bar value carries over from another
// row.
class ProgressMessageRow : public ::testing::TestWithParam<ExpectedRow> {};

// Checks one row on a fresh boot through its outputs: the text, the bar, the serial echo and the
// debug log. Rows without a text first need a recorded line to keep, so the inventory code goes in
// ahead of them.
TEST_P(ProgressMessageRow, ShowsItsLineAndBarAndEchoesAsTheTableSays)
{
    auto const& row = GetParam();
    BootedServer boot;
    ASSERT_EQ(boot.bootStatus, EFI_SUCCESS) << boot.server.BootError();

    // Building a std::string from null is undefined, so a null message becomes empty here and is
    // replaced by the inventory line below.
    std::string line = row.Message == nullptr ? "" : row.Message;
    std::string serialBefore;
    if (row.How == Shows::PreviousLine) {
        boot.server.ReportProgressCode(InventoryCode);
        ASSERT_TRUE(ShowsProgress(boot.server, InventoryLine, InventoryProgress));
        // The preparatory line echoes too, so its output is saved as the baseline for a row that
        // must add nothing.
        serialBefore = boot.SerialLog();
        line = InventoryLine;
    }

    boot.server.ReportProgressCode(row.Code);

    EXPECT_TRUE(ShowsProgress(boot.server, line, row.Progress));
    // Checks the bar by itself, apart from the comparison that takes text and bar together.
    EXPECT_TRUE(BarAt(boot.server, row.Progress));
    switch (row.How) {
    case Shows::Line:
        // Compares the whole log, so a second echo of the same line would fail as well.
        EXPECT_EQ(boot.SerialLog(), Echo(row.Message));
        break;
    case Shows::LineWithoutEcho:
        EXPECT_EQ(boot.SerialLog(), "");
        break;
    case Shows::PreviousLine:
        // The step must leave the inventory echo as it was, neither repeating it nor adding a bare
        // line end.
        EXPECT_EQ(boot.SerialLog(), serialBefore);
        break;
    }
    EXPECT_NE(boot.server.DebugLog().find(DebugLine(row.Code)), std::string::npos);
    // Whatever pool memory the handling of the code took must have been given back by the time the
    // report returns.
    EXPECT_EQ(boot.Pool().OutstandingBlocks(), 0u);
}

// Names the test after the code, such as Code03811041. Messages would not do: they repeat between
// rows and contain characters that GoogleTest does not allow in names.
std::string RowName(::testing::TestParamInfo<ExpectedRow> const& info)
{
    char name[24];
    std::snprintf(name, sizeof(name), "Code%08X", info.param.Code);
    return name;
}

INSTANTIATE_TEST_SUITE_P(EveryRow, ProgressMessageRow, ::testing::ValuesIn(ExpectedMessageTable), RowName);

// Reported in table order, every row is accepted: the bar never has to move back.
TEST(ProgressMessageTable, ReportedInOrderEveryRowShowsInTurn)
{
    // One boot serves the whole table, so each row meets the state left by the rows before it,
    // unlike the tests per row above.
    BootedServer boot;
    ASSERT_EQ(boot.bootStatus, EFI_SUCCESS);
    // Starts as the line on the screen after boot, before a code has been reported.
    std::string shown = FirstLine;
    std::string echoed;
    for (auto const& row : ExpectedMessageTable) {
        boot.server.ReportProgressCode(row.Code);
        // A row without a text leaves the expected line alone. The steps from 202 to 244 thus all
        // expect the inventory line, and 251 replaces it.
        if (row.Message != nullptr)
            shown = row.Message;
        // The silent row at 132 changes the expected line above but adds nothing here, so text and
        // echo are followed separately.
        if (row.How == Shows::Line)
            echoed += Echo(row.Message);
        // Stops at the first mismatch, because the later expectations build on this one. The code
        // is printed in hex to match the table.
        ASSERT_TRUE(ShowsProgress(boot.server, shown, row.Progress)) << std::hex << row.Code;
        ASSERT_EQ(boot.SerialLog(), echoed) << std::hex << row.Code;
    }
}

// DriverStarts is the total number of starts since boot at which the row appears, not the number
// since the previous row.
struct LadderRow {
    unsigned DriverStarts;
    uint8_t Progress;
    char const* Message;
};

// The bar may stay level between rows, as at 52 for both 10 and 20, but it never falls. Each row
// has one dot more than the row before it.
constexpr LadderRow ExpectedLadder[] = {
    { 10, 52, "Loading BIOS Drivers. ." },
    { 20, 52, "Loading BIOS Drivers. . ." },
    { 30, 57, "Loading BIOS Drivers. . . ." },
    { 40, 57, "Loading BIOS Drivers. . . . ." },
    { 50, 58, "Loading BIOS Drivers. . . . . ." },
    { 60, 58, "Loading BIOS Drivers. . . . . . ." },
    { 70, 59, "Loading BIOS Drivers. . . . . . . ." },
    { 80, 62, "Loading BIOS Drivers. . . . . . . . ." },
    { 90, 72, "Loading BIOS Drivers. . . . . . . . . ." },
    { 100, 74, "Loading BIOS Drivers. . . . . . . . . . ." },
    { 110, 74, "Loading BIOS Drivers. . . . . . . . . . . ." },
};

// Every driver start counts; every tenth up to the 110th takes the next ladder row, the
// others change nothing on the screen or the terminal.
TEST(DriverLoadLadder, EveryTenthDriverStartShowsTheNextRowAndNoOtherDoes)
{
    BootedServer boot;
    ASSERT_EQ(boot.bootStatus, EFI_SUCCESS);
    // Confirms the starting picture, since the nine starts before the first row are compared with
    // it.
    ASSERT_TRUE(ShowsProgress(boot.server, FirstLine, FirstProgress));

    std::string shown = FirstLine;
    uint8_t progress = FirstProgress;
    std::string echoed;
    // Index of the row expected next. It moves on only when its start count is reached.
    size_t next = 0;
    // Runs twenty starts past the last row, so that the 120th and 130th, which would be due by the
    // rule of ten, are seen to show nothing.
    for (unsigned start = 1; start <= 130; ++start) {
        // Taken anew before each start, so a change is pinned to the one start that caused it.
        auto const before = ProgressAreaPixels(boot.server);
        boot.server.ReportDriverStarts(1);
        // The bound is tested first: after the 110th start next is 11, one past the last row, and
        // must not be used as an index. At start 30, next is 2 and the row with bar 57 is due.
        if (next < std::size(ExpectedLadder) && ExpectedLadder[next].DriverStarts == start) {
            shown = ExpectedLadder[next].Message;
            progress = ExpectedLadder[next].Progress;
            echoed += Echo(shown.c_str());
            ++next;
            ASSERT_TRUE(ShowsProgress(boot.server, shown, progress)) << "driver start " << start;
            ASSERT_TRUE(BarAt(boot.server, progress)) << "driver start " << start;
        } else {
            // Compares pixels, so even a redraw that shifts a single one is caught on the starts
            // between rows.
            ASSERT_EQ(ProgressAreaPixels(boot.server), before) << "driver start " << start;
        }
        // Checked after each start, with or without a row, so an echo that comes early or twice is
        // reported at its start number.
        ASSERT_EQ(boot.SerialLog(), echoed) << "driver start " << start;
    }
    // Proves that the loop reached all the rows; otherwise a row whose count never came up would
    // go unchecked without a failure.
    EXPECT_EQ(next, std::size(ExpectedLadder));
    // Each of the 130 starts is logged, including the twenty that come after the ladder has run
    // out.
    EXPECT_EQ(Occurrences(boot.server.DebugLog(), DebugLine(0x03040002)), 130u);
}

}
