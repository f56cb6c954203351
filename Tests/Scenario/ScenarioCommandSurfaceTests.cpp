// The command as a newcomer meets it: numbers read whole and by one rule wherever they come
// from, an option given twice refused, one step numbering, a run that owns its output
// directory, progress on a terminal only, tables as wide as their figures, an animation on
// the boot's clock, and a synopsis and row forms that the help, the README and ./splash
// all tell alike.

#include "ScenarioTestSupport.h"

#include <Emulator/Scenario/ScenarioAnimation.h>
#include <Emulator/Scenario/ScenarioCommand.h>
#include <Emulator/Scenario/ScenarioReport.h>

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <set>
#include <sstream>

namespace {

using namespace ScenarioTest;

// What one in-process run of the command gave back. The status starts at -1, so a run that never
// assigned it shows as that value and not as the zero a default would give.
struct CommandRun {
    int status { -1 };
    std::string out;
    std::string error;
};

// Calls RunSplashCommand in this process with string streams in place of the real ones, so a test
// can compare output and errors byte for byte. The terminal flag is passed by hand because a
// string stream has no terminal to detect; left false, it stands for output sent to a pipe or a
// file.
CommandRun Command(std::vector<std::string> const& arguments, bool terminal = false)
{
    std::ostringstream out;
    std::ostringstream error;
    CommandRun run;
    run.status = Emulator::RunSplashCommand(arguments, out, error, terminal);
    run.out = out.str();
    run.error = error.str();
    return run;
}

// A directory of the test's own under the system's temporary directory, gone afterwards.
class ScratchDirectory {
public:
    // The name tells apart the directories of tests in one process, and the process id those of
    // test processes running at the same time, so neither deletes the other's files.
    explicit ScratchDirectory(std::string const& name)
        : m_path(std::filesystem::temp_directory_path() / ("splash-" + name + "-" + std::to_string(::getpid())))
    {
        // Process ids are reused, so a run that was killed may have left a directory of this very
        // name. Its files would otherwise show up in tests that list or count what the command
        // wrote.
        std::filesystem::remove_all(m_path);
        std::filesystem::create_directories(m_path);
    }
    ~ScratchDirectory() { std::filesystem::remove_all(m_path); }
    [[nodiscard]] std::filesystem::path const& Path() const { return m_path; }
    // Writes the contents unchanged and returns the full path, ready to be a command argument. The
    // stream is a temporary that closes at the end of its statement, so the file is complete
    // before the path is returned. A second call with the same name replaces the file.
    [[nodiscard]] std::string File(std::string const& name, std::string const& contents) const
    {
        std::ofstream(m_path / name, std::ios::binary) << contents;
        return (m_path / name).string();
    }

private:
    std::filesystem::path m_path;
};

// Names of the direct entries, without their paths and without descending into subdirectories. A
// set makes the comparison independent of the order in which the file system lists them.
std::set<std::string> FilesIn(std::filesystem::path const& directory)
{
    std::set<std::string> names;
    for (auto const& entry : std::filesystem::directory_iterator(directory))
        names.insert(entry.path().filename().string());
    return names;
}

// The costs text goes in as raw JSON, unquoted and unchecked, so a test can supply a value of the
// wrong type or an unknown name. The single step makes the rest of the scenario acceptable, which
// leaves the costs as the reason for a refusal.
std::string ScenarioWithCost(std::string const& costs)
{
    return R"({ "costs": )" + costs + R"(, "steps": [ { "at": 0, "step": "ready-to-boot" } ] })";
}

// ---- numbers ------------------------------------------------------------------------

TEST(CommandNumbers, AreReadWholeOrRefused)
{
    struct Case {
        std::vector<std::string> arguments;
        char const* message;   // empty: accepted
    };
    // clang-format off
    Case const cases[] = {
        { { "--speed", "1e9" }, "--speed: expected a whole number from 1 to 1000, got \"1e9\"" },
        { { "--speed", "1x" }, "--speed: expected a whole number from 1 to 1000, got \"1x\"" },
        { { "--speed", "2.5" }, "--speed: expected a whole number from 1 to 1000, got \"2.5\"" },
        { { "--speed", " 5" }, "--speed: expected a whole number from 1 to 1000, got \" 5\"" },
        { { "--speed", "1001" }, "--speed: expected a whole number from 1 to 1000, got \"1001\"" },
        { { "--speed", "1000" }, "" },
        { { "--speed", "1" }, "" },
        { { "--cost", "mmioStoreNs=inf" }, "--cost mmioStoreNs: expected a cost in nanoseconds from 0 to 1e9, got \"inf\"" },
        { { "--cost", "mmioStoreNs=nan" }, "--cost mmioStoreNs: expected a cost in nanoseconds from 0 to 1e9, got \"nan\"" },
        { { "--cost", "mmioStoreNs=1e300" }, "--cost mmioStoreNs: expected a cost in nanoseconds from 0 to 1e9, got \"1e300\"" },
        { { "--cost", "mmioStoreNs=1e400" }, "--cost mmioStoreNs: expected a cost in nanoseconds from 0 to 1e9, got \"1e400\"" },
        { { "--cost", "mmioStoreNs=60ns" }, "--cost mmioStoreNs: expected a cost in nanoseconds from 0 to 1e9, got \"60ns\"" },
        { { "--cost", "mmioStoreNs=" }, "--cost mmioStoreNs: expected a cost in nanoseconds from 0 to 1e9, got \"\"" },
        { { "--cost", "mmioStoreNs=+5" }, "--cost mmioStoreNs: expected a cost in nanoseconds from 0 to 1e9, got \"+5\"" },
        { { "--cost", "mmioStoreNs=-1" }, "--cost mmioStoreNs: expected a cost in nanoseconds from 0 to 1e9, got \"-1\"" },
        { { "--cost", "mmioStoreNs=0x10" }, "--cost mmioStoreNs: expected a cost in nanoseconds from 0 to 1e9, got \"0x10\"" },
        { { "--cost", "debugBaud=0" }, "--cost debugBaud: expected a baud rate, a whole number from 50 to 4000000, got \"0\"" },
        { { "--cost", "debugBaud=9600.5" }, "--cost debugBaud: expected a baud rate, a whole number from 50 to 4000000, got \"9600.5\"" },
        { { "--cost", "consoleBaud=4000001" },
            "--cost consoleBaud: expected a baud rate, a whole number from 50 to 4000000, got \"4000001\"" },
        { { "--cost", "mmioStoreNs=0.5" }, "" },
        { { "--cost", "mmioStoreNs=1e3" }, "" },
        { { "--cost", "mmioStoreNs=0" }, "" },
        { { "--cost", "debugBaud=9600" }, "" },
        { { "--cost", "debugBaud=4e6" }, "" },
    };
    // clang-format on
    for (auto const& testCase : cases) {
        auto arguments = testCase.arguments;
        // With --check an accepted option still ends in ExitDone, so both outcomes can be told
        // from the status without an output directory.
        arguments.push_back("--check");
        auto const run = Command(arguments);
        // An empty message marks a value that must be accepted. The failure texts print
        // arguments[1], which relies on every case being an option followed by its value.
        if (testCase.message[0] == '\0') {
            EXPECT_EQ(run.status, Emulator::ExitDone) << arguments[1] << ": " << run.error;
        } else {
            EXPECT_EQ(run.status, Emulator::ExitRefused) << arguments[1];
            // Compares the whole error stream, prefix and newline included, so a second message or
            // a usage text after the refusal would fail here too.
            EXPECT_EQ(run.error, std::string("splash-emulator: ") + testCase.message + "\n");
        }
    }
}

// Gives the same bad value once in a scenario file and once to --cost, and requires both to be
// refused with the same description of what was expected. The texts around that description
// differ, since one names a place in the file and the other an option, so they are cut off before
// comparing.
TEST(CommandNumbers, TheScenariosCostsFollowTheSameRuleInTheSameWords)
{
    ScratchDirectory scratch("cost-rules");
    struct Case {
        char const* name;
        char const* json;     // the value in the file
        char const* option;   // the same value on the command line
    };
    // The quoted values show that form counts and not just size: 0x1C200 is 115200 and lies inside
    // the baud range, and 100 is a valid cost, yet both are refused as strings. The bare numbers
    // fail by range or, for 9600.5, by not being whole.
    Case const cases[] = {
        { "debugBaud", "0", "0" },
        { "debugBaud", "9600.5", "9600.5" },
        { "debugBaud", "\"0x1C200\"", "0x1C200" },
        { "consoleBaud", "10000000", "10000000" },
        { "mmioStoreNs", "-5", "-5" },
        { "mmioStoreNs", "1e300", "1e300" },
        { "mmioStoreNs", "\"100\"", "\"100\"" },
        { "bltPixelNs", "true", "true" },
    };
    // Cuts a message down to the part both sources share. From "--cost debugBaud: expected a baud
    // rate, a whole number from 50 to 4000000, got "0"" it keeps "expected a baud rate, a whole
    // number from 50 to 4000000". A message without both marks comes back whole, so its differing
    // prefix makes the comparison fail instead of passing on two empty strings.
    auto expectation = [](std::string const& message) {
        auto const from = message.find("expected ");
        auto const to = message.find(", got ");
        return from == std::string::npos || to == std::string::npos ? message : message.substr(from, to - from);
    };
    for (auto const& testCase : cases) {
        // Every case overwrites the same costs.json, so the file has to be checked before the next
        // case is written.
        auto const file = scratch.File(
            "costs.json", ScenarioWithCost(std::string("{ \"") + testCase.name + "\": " + testCase.json + " }"));
        auto const fromFile = Command({ file, "--check" });
        auto const fromOption = Command({ "--cost", std::string(testCase.name) + "=" + testCase.option, "--check" });
        EXPECT_EQ(fromFile.status, Emulator::ExitRefused) << testCase.name << " " << testCase.json;
        EXPECT_EQ(fromOption.status, Emulator::ExitRefused) << testCase.name << " " << testCase.option;
        // The file's message must name the cost by its path inside the JSON, as in
        // "costs.debugBaud: expected ", which the shared-part comparison below would not notice.
        EXPECT_TRUE(Contains(fromFile.error, std::string("costs.") + testCase.name + ": expected ")) << fromFile.error;
        EXPECT_EQ(expectation(fromFile.error), expectation(fromOption.error)) << testCase.name << " " << testCase.json;
    }
    // A name neither knows is refused with the same list.
    auto const file = scratch.File("costs.json", ScenarioWithCost(R"({ "flashNs": 5 })"));
    auto const fromFile = Command({ file, "--check" });
    auto const fromOption = Command({ "--cost", "flashNs=5", "--check" });
    // Takes everything from "unknown cost" to the end of the option's message, the list of known
    // names and the newline included. If the phrase is absent, substr throws and the test fails
    // there.
    auto const list = fromOption.error.substr(fromOption.error.find("unknown cost"));
    EXPECT_TRUE(Contains(fromFile.error, list)) << fromFile.error;
    // And what both accept, both take.
    auto const good = scratch.File("costs.json", ScenarioWithCost(R"({ "debugBaud": 9600, "mmioStoreNs": 0.5 })"));
    EXPECT_EQ(Command({ good, "--check" }).status, Emulator::ExitDone);
}

// ---- the rest of the command line ---------------------------------------------------

TEST(CommandLine, AnOptionGivenTwiceIsRefused)
{
    struct Case {
        std::vector<std::string> arguments;
        char const* message;
    };
    // The repeated --out is reported with both values, the other two without them. For --cost the
    // repetition is counted per cost name, not per option.
    Case const cases[] = {
        { { "--out", "a", "--out", "b" }, "--out given twice (\"a\" and \"b\"); expected one output directory" },
        { { "--speed", "5", "--speed", "6" }, "--speed given twice; expected one speed" },
        { { "--cost", "mmioStoreNs=5", "--cost", "mmioStoreNs=6" },
            "--cost mmioStoreNs given twice; expected each cost once" },
    };
    for (auto const& testCase : cases) {
        auto arguments = testCase.arguments;
        arguments.push_back("--check");
        auto const run = Command(arguments);
        EXPECT_EQ(run.status, Emulator::ExitRefused) << testCase.message;
        EXPECT_EQ(run.error, std::string("splash-emulator: ") + testCase.message + "\n");
    }
    // Different costs, each once, are what the option is for.
    EXPECT_EQ(Command({ "--cost", "mmioStoreNs=5", "--cost", "debugBaud=9600", "--check" }).status, Emulator::ExitDone);
}

TEST(CommandLine, StepsCountFromOneInMessagesAsOnTheTerminal)
{
    ScratchDirectory scratch("numbering");
    // The unknown step stands second, at index 1 of the JSON array, so a message that printed the
    // array index would say step 1 and fail.
    auto const bad = scratch.File(
        "bad.json", R"({ "steps": [ { "at": 0, "step": "ready-to-boot" }, { "at": 1, "step": "paint" } ] })");
    auto const refused = Command({ bad, "--check" });
    EXPECT_EQ(refused.status, Emulator::ExitRefused);
    EXPECT_TRUE(Contains(refused.error, ": step 2: unknown step \"paint\"")) << refused.error;

    auto const good = scratch.File("good.json",
        R"({ "steps": [ { "at": 0, "step": "ready-to-boot" }, { "at": 1, "step": "screenshot", "name": "a" } ] })");
    // Played without --quiet, because the step lines examined below are left out of piped output
    // when that option is given.
    auto const played = Command({ good, "--out", (scratch.Path() / "out").string() });
    ASSERT_EQ(played.status, Emulator::ExitDone) << played.error;
    EXPECT_TRUE(Contains(played.out, "step 1 of 2")) << played.out;
    EXPECT_TRUE(Contains(played.out, "step 2 of 2"));
    EXPECT_FALSE(Contains(played.out, "step 0"));
}

// Checks the singular first in three known places, then scans the whole output for a count of 1
// followed by a plural, so wording added later is covered as well.
TEST(CommandLine, OneOfAThingIsNotManyThings)
{
    ScratchDirectory scratch("plural");
    auto const file
        = scratch.File("one.json", R"({ "name": "one", "steps": [ { "at": 0, "step": "ready-to-boot" } ] })");
    auto const checked = Command({ file, "--check" });
    EXPECT_EQ(checked.out, "splash-emulator: " + file + ": 1 step, good\n");
    auto const played = Command({ file, "--out", (scratch.Path() / "out").string(), "--quiet" });
    ASSERT_EQ(played.status, Emulator::ExitDone) << played.error;
    EXPECT_TRUE(Contains(played.out, "(" + file + "), 1 step\n")) << played.out;
    EXPECT_TRUE(Contains(played.out, "; 1 step in ")) << played.out;
    // No "1" as a count before a plural: the words after it up to the next figure or mark.
    auto const& text = played.out;
    // The bound leaves room for the digit, the space and one character after them, and it is
    // written as an addition because subtracting from an unsigned size would wrap on very short
    // output.
    for (size_t at = 0; at + 2 < text.size(); ++at) {
        // A 1 counts only when it is the whole number: the last digit of "21 files" and of "0.1 s"
        // are both passed over because of the character before them.
        bool const count = text[at] == '1' && text[at + 1] == ' '
            && (at == 0 || !(std::isdigit(static_cast<unsigned char>(text[at - 1])) || text[at - 1] == '.'));
        if (!count)
            continue;
        // Gathers lower-case letters and spaces and stops at the first other character. "1 step in
        // 3" yields "step in ", and "1 step, good" yields just "step".
        std::string words;
        for (size_t next = at + 2;
             next < text.size() && (std::islower(static_cast<unsigned char>(text[next])) || text[next] == ' '); ++next)
            words += text[next];
        std::istringstream split(words);
        // Every gathered word is tested, not just the first, so that "1 output files" is caught.
        // The price is that a harmless word ending in s, such as "was", would fail too if it
        // followed a lone 1. Extraction never yields an empty word, so back() is valid.
        for (std::string word; split >> word;)
            EXPECT_NE(word.back(), 's') << "1 " << words;
    }
}

// Runs one scenario as if on a terminal and then twice as if piped. On a terminal the progress
// line appears in spite of --quiet; in a pipe the control characters must be absent with or
// without it.
TEST(CommandLine, ProgressShowsOnATerminalOnlyEvenWhenQuiet)
{
    ScratchDirectory scratch("progress");
    auto const file = scratch.File("two.json",
        R"({ "steps": [ { "at": 0, "step": "driver-starts", "count": 3 }, { "at": 100, "step": "ready-to-boot" } ] })");
    auto const out = (scratch.Path() / "out").string();
    auto const terminal = Command({ file, "--out", out, "--quiet" }, true);
    ASSERT_EQ(terminal.status, Emulator::ExitDone) << terminal.error;
    // The scenario is played once per debug setting, and each pass draws its own progress line.
    // The leading carriage return moves to the start of the line so that the next step overwrites
    // the last.
    EXPECT_TRUE(Contains(terminal.out, "\r  every debug level: step 2 of 2")) << terminal.out;
    EXPECT_TRUE(Contains(terminal.out, "\r  DEBUG_ERROR only: step 2 of 2")) << terminal.out;
    // The line is wiped before the table, so the table starts on a clean line.
    EXPECT_TRUE(Contains(terminal.out, "\r\x1b[K\ndriver entry returned")) << terminal.out;
    for (bool quiet : { true, false }) {
        std::vector<std::string> arguments { file, "--out", out };
        if (quiet)
            arguments.push_back("--quiet");
        auto const piped = Command(arguments, false);
        ASSERT_EQ(piped.status, Emulator::ExitDone) << piped.error;
        EXPECT_FALSE(Contains(piped.out, "\r")) << piped.out;
        EXPECT_FALSE(Contains(piped.out, "\x1b")) << piped.out;
        // Piped output still reports steps as ordinary lines, and here --quiet does decide: the
        // text must be present without it and absent with it.
        EXPECT_EQ(Contains(piped.out, "step 1 of 2"), !quiet) << piped.out;
    }
}

// ---- the output directory -----------------------------------------------------------

TEST(CommandOutputDirectory, ARunRemovesWhatTheRunBeforeLeftAndNothingElse)
{
    ScratchDirectory scratch("ownership");
    auto const out = scratch.Path() / "out";
    // This run leaves a.png, b.png and, through --trace, trace.log. The second scenario produces
    // none of the three, so they are what its run has to remove.
    auto const first = scratch.File("first.json", R"({ "steps": [ { "at": 0, "step": "screenshot", "name": "a" },
        { "at": 1, "step": "screenshot", "name": "b" }, { "at": 2, "step": "ready-to-boot" } ] })");
    auto const second = scratch.File("second.json", R"({ "steps": [ { "at": 0, "step": "screenshot", "name": "c" },
        { "at": 1, "step": "ready-to-boot" } ] })");
    ASSERT_EQ(Command({ first, "--out", out.string(), "--trace", "--quiet" }).status, Emulator::ExitDone);
    EXPECT_TRUE(std::filesystem::exists(out / "a.png"));
    EXPECT_TRUE(std::filesystem::exists(out / "trace.log"));
    // What the tool did not write stays, whatever its name.
    std::ofstream(out / "notes.txt") << "mine";
    std::ofstream(scratch.Path() / "outside.txt") << "mine too";
    {
        // Appends to the list the first run wrote, keeping its real entries. The additions are a
        // path that leads out of the directory, the directory itself and an empty line; following
        // the first two would delete the user's files.
        std::ofstream list(out / ".splash-outputs", std::ios::app);
        list << "../outside.txt\n.\n\n";
    }

    auto const run = Command({ second, "--out", out.string(), "--quiet" });
    ASSERT_EQ(run.status, Emulator::ExitDone) << run.error;
    // The complete content, so both a leftover and a missing file fail. Ten names less the list
    // and notes.txt give the 8 files written that the message must state; the 3 removed are a.png,
    // b.png and trace.log, while files the second run writes again are not counted as removed.
    auto const expected = std::set<std::string> { ".splash-outputs", "c.png", "boot.png", "boot.apng", "serial.log",
        "debug.log", "debug-error-only.log", "summary.json", "report.html", "notes.txt" };
    EXPECT_EQ(FilesIn(out), expected);
    EXPECT_TRUE(std::filesystem::exists(scratch.Path() / "outside.txt"));
    // The count it prints is the folder's count: every file but the list and the user's own.
    EXPECT_TRUE(
        Contains(run.out, "wrote 8 files to " + out.string() + " (and removed 3 files an earlier run had left there)"))
        << run.out;
}

// Without a .splash-outputs list, the names under "outputs" in the old summary.json decide what is
// removed.
TEST(CommandOutputDirectory, ARunBeforeTheListIsCleanedUpByItsSummary)
{
    ScratchDirectory scratch("ownership-legacy");
    auto const out = scratch.Path() / "out";
    std::filesystem::create_directories(out);
    // As an earlier version of the command left a directory: no list, a summary naming its files.
    for (char const* name : { "old-shot.png", "trace.log", "boot.png" })
        std::ofstream(out / name) << "old";
    // The summary names its files by full path, with the output directory in front, whereas the
    // checks below look at bare names.
    std::ofstream(out / "summary.json") << nlohmann::json {
        { "outputs",
            { (out / "old-shot.png").string(), (out / "trace.log").string(), (out / "boot.png").string(),
                (out / "summary.json").string() } }
    }.dump();
    // Sits beside the old files with the same extension but is not named in the summary, so a
    // clean-up that went by file type would wrongly take it.
    std::ofstream(out / "keep.png") << "not the tool's";
    auto const file = scratch.File("one.json", R"({ "steps": [ { "at": 0, "step": "ready-to-boot" } ] })");
    ASSERT_EQ(Command({ file, "--out", out.string(), "--quiet" }).status, Emulator::ExitDone);
    auto const files = FilesIn(out);
    EXPECT_FALSE(files.contains("old-shot.png"));
    EXPECT_FALSE(files.contains("trace.log"));
    EXPECT_TRUE(files.contains("keep.png"));
    // The old boot.png was named in the summary as well; it is present afterwards because this run
    // writes its own.
    EXPECT_TRUE(files.contains("boot.png"));
}

// ---- tables -------------------------------------------------------------------------

TEST(CostTable, ColumnsAreAsWideAsTheirFigures)
{
    Emulator::Scenario scenario;
    Emulator::UnitCosts const costs;
    Emulator::PlayResult delivered;
    Emulator::PlayResult production;
    // Far past what the default boot reaches: tens of billions of stores and bytes.
    Emulator::CostCounters huge;
    // Several of these figures exceed 32 bits, whose limit is 4294967295, so a narrower type on
    // the way to the table would change the digits as well as the width.
    huge.frameBufferStores = 12345678901;
    huge.configurationReads = 1234567;
    huge.configurationWrites = 7654321;
    huge.portWrites = 99999999;
    huge.serialConsoleBytes = 123456789;
    huge.debugBytes = 9876543210;
    huge.bltCalls = 10000000;
    huge.bltPixels = 123456789012;
    Emulator::CostCounters small;
    small.frameBufferStores = 1;
    // The long second name stretches the first column while the large figures stretch the others,
    // and the row of small figures has to be padded to match. The optional member is empty in one
    // row and set in the other.
    delivered.operations = { { "driver entry", std::nullopt, huge },
        { "a kind of operation with a name longer than the rest", 0, small } };
    production.operations = delivered.operations;
    delivered.total = huge;
    // The total row adds both operations, so its store count is 12345678902, one more than the
    // largest row above it.
    delivered.total += small;
    production.total = delivered.total;
    Emulator::RunReport report { scenario, costs, delivered, production, {}, 0, 0 };

    auto const table = Emulator::CostTable(report);
    auto const columns = table.header.front().size();
    auto lines = Lines(Emulator::FormatTable(table));
    // Relies on FormatTable putting the header lines first, then one line per row, then the
    // footnotes. Were there too few lines, resize would add empty ones, and the length check below
    // would fail on them.
    lines.resize(table.header.size() + table.rows.size());   // without the footnotes
    // Every figure ends where its column ends, so every line is as long as the first...
    for (auto const& line : lines)
        EXPECT_EQ(line.size(), lines.front().size()) << line;
    // ...and two spaces at least part the cells, so each data row splits back into them.
    for (size_t row = 0; row < table.rows.size(); ++row) {
        auto const& line = lines[table.header.size() + row];
        // Splits the printed line back into cells, starting with one open cell. "driver entry   12
        // 3" becomes "driver entry", "12" and "3".
        std::vector<std::string> cells(1);
        for (size_t at = 0; at < line.size(); ++at) {
            // A single space belongs to the cell, as in "driver entry"; two or more part cells. At
            // the last character compare sees just one character, so it neither matches nor reads
            // past the end.
            if (line.compare(at, 2, "  ") == 0) {
                // Swallows the rest of the gap and stops on its last space, because the outer loop
                // then steps to the first character of the next cell. Without this a wide gap
                // would open several empty cells.
                while (at + 1 < line.size() && line[at + 1] == ' ')
                    ++at;
                cells.emplace_back();
            } else {
                cells.back() += line[at];
            }
        }
        EXPECT_EQ(cells.size(), columns) << line;
        // Equal cells prove that no figure was cut, rounded or run into its neighbour by the
        // formatting.
        EXPECT_EQ(cells, table.rows[row].cells) << line;
    }
}

// ---- the animation ------------------------------------------------------------------

TEST(AnimationTiming, FollowsTheBootsClockAtTheChosenSpeed)
{
    struct Case {
        unsigned speedUp;
        std::vector<uint64_t> frameTimes;   // boot milliseconds
        std::vector<uint64_t> delays;       // shown milliseconds, the last one the pause before the loop
    };
    // A delay is the frame's planned end minus the time already shown, but at least 120 ms. In the
    // burst case at speed 10 the next frames are due at 10, 20, 30 and 500 ms. The first three
    // delays are raised to 120, which makes 360 ms shown, so the fourth gets the remaining 140.
    // The last frame has no successor and takes 4000.
    Case const cases[] = {
        // On the clock: 10 s of boot in 1 s of film.
        { 10, { 0, 5000, 10000 }, { 500, 500, 4000 } },
        // Long waits are kept at the speed asked for, not cut.
        { 10, { 0, 60000 }, { 6000, 4000 } },
        { 1, { 0, 30000, 30100 }, { 30000, 120, 4000 } },
        // A burst: each frame stays 120 ms, and the film is back on the clock at the next gap.
        { 10, { 0, 100, 200, 300, 5000 }, { 120, 120, 120, 140, 4000 } },
        // A burst at the end is the one place the film runs long.
        { 10, { 0, 1000, 1010 }, { 120, 120, 4000 } },
        { 1000, { 0, 60000, 120000 }, { 120, 120, 4000 } },
    };
    for (auto const& testCase : cases) {
        Emulator::ApngWriter writer(Emulator::AnimationTiming { .speedUp = testCase.speedUp });
        for (size_t index = 0; index < testCase.frameTimes.size(); ++index) {
            // Each frame is filled with its own index, so no two pictures are alike and the delays
            // depend on the times alone.
            Emulator::ScreenImage image { 4, 4, std::vector<uint32_t>(16, static_cast<uint32_t>(index)) };
            writer.AddFrame(image, testCase.frameTimes[index]);
        }
        EXPECT_EQ(writer.DelaysMs(), testCase.delays)
            << "speed " << testCase.speedUp << ", " << testCase.frameTimes.size() << " frames";
    }
    // Delays past 16 bits of milliseconds take coarser units instead of wrapping.
    EXPECT_EQ(Emulator::ApngWriter::Encoded(65535).numerator, 65535);
    // Numerator over denominator is the delay in seconds, and the numerator has 16 bits. 65535 ms
    // just fits in thousandths; 600000 ms becomes 60000 hundredths and 6000000 ms becomes 60000
    // tenths, both without loss.
    EXPECT_EQ(Emulator::ApngWriter::Encoded(65535).denominator, 1000);
    EXPECT_EQ(Emulator::ApngWriter::Encoded(600000).numerator, 60000);
    EXPECT_EQ(Emulator::ApngWriter::Encoded(600000).denominator, 100);
    EXPECT_EQ(Emulator::ApngWriter::Encoded(6000000).numerator, 60000);
    EXPECT_EQ(Emulator::ApngWriter::Encoded(6000000).denominator, 10);
    // A day is past what the format holds: the longest delay it has.
    EXPECT_EQ(Emulator::ApngWriter::Encoded(86400000).numerator, 65535);
    // In whole seconds a day is 86400, still above 65535, so the value is held at the limit.
    EXPECT_EQ(Emulator::ApngWriter::Encoded(86400000).denominator, 1);
}

// ---- what the help, the README and ./splash tell --------------------------------------

std::string Shell(std::string const& command)
{
    std::string output;
    // Only standard output comes through the pipe, so a caller that wants the error stream too
    // must redirect it in the command. If the pipe cannot be opened the result is empty, and the
    // caller's text checks fail.
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        // Reads until fread returns zero and appends by count, so output longer than the buffer or
        // holding zero bytes arrives whole. The exit status is dropped; a script that prints its
        // usage and fails is still usable here.
        for (size_t read; (read = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0;)
            output.append(buffer, read);
        ::pclose(pipe);
    }
    return output;
}

TEST(CommandDocumentation, TheSynopsisIsTheSameEverywhere)
{
    // The expected text is built from SplashCommandSynopsis, so changing an option there makes
    // this test fail until the script and the README say the same.
    auto const synopsis = "./splash boot " + Emulator::SplashCommandSynopsis();
    auto const help = Command({ "--help" }).out;
    EXPECT_EQ(help.substr(0, help.find('\n')), "usage: " + synopsis);
    // ./splash without a command says how to boot before it builds anything.
    auto const script = Shell("bash '" + (RepositoryRoot() / "splash").string() + "' 2>&1");
    EXPECT_TRUE(Contains(script, "usage: " + synopsis + "\n")) << script;
    EXPECT_TRUE(Contains(script, "./splash boot --help")) << script;
    // The newline after the synopsis pins its end: a README line that goes on with an option the
    // command no longer lists would not match.
    EXPECT_TRUE(Contains(ReadFile(RepositoryRoot() / "README.md"), synopsis + "\n"));
}

TEST(CommandDocumentation, EveryRowFormIsAcceptedAndDocumented)
{
    // Builds a JSON array of 768 equal colours, the number the documented form asks for, with a
    // comma before every entry but the first.
    std::string colours = "[";
    for (int row = 0; row < 768; ++row)
        colours += std::string(row == 0 ? "" : ", ") + "\"#102030\"";
    colours += "]";
    // The rows are a real value for the parser, while the documented text may hold placeholders
    // such as #RRGGBB or another gradient's name, so the two are kept apart and not derived from
    // each other.
    struct Form {
        std::string rows;
        char const* documented;   // as the help and the README write it
    };
    Form const forms[] = {
        { "\"forest\"", "\"vorn-blue\" | \"black\" | \"graphite\" | \"forest\" | \"ember\"" },
        { R"({"gradient": "ember"})", R"({"gradient": "vorn-blue"})" },
        { R"({"solid": "#336699"})", R"({"solid": "#RRGGBB"})" },
        { R"({"top": "#000000", "bottom": "#FFFFFF"})", R"({"top": c, "bottom": c})" },
        { R"({"colours": )" + colours + "}", R"({"colours": [768 colours]})" },
    };
    auto const help = Command({ "--help" }).out;
    auto const readme = ReadFile(RepositoryRoot() / "README.md");
    for (auto const& form : forms) {
        // The rows text is inserted as raw JSON, which is why the plain gradient name carries its
        // own quotes in the table above.
        auto const scenario = R"({ "platform": { "state": { "rows": )" + form.rows
            + R"( } }, "steps": [ { "at": 0, "step": "ready-to-boot" } ] })";
        auto const parsed = Emulator::ParseScenario(scenario, "rows.json", RepositoryRoot() / "Scenarios");
        EXPECT_FALSE(parsed.IsError()) << (parsed.IsError() ? parsed.GetError().Message : "");
        EXPECT_TRUE(Contains(help, form.documented)) << form.documented;
        EXPECT_TRUE(Contains(readme, form.documented)) << form.documented;
    }
}

}
