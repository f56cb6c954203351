/*
 * Turns a command line into a checked scenario, plays it twice at the same time with different
 * debug masks, and writes the pictures, logs, film, summary and page that result. Arguments and
 * scenario are accepted before the disk is touched, so a refusal leaves the output directory as it
 * was. The production run plays on its own thread while the calling thread plays the delivered
 * run, which feeds the step lines, screenshots and film. Writers on other threads hand back
 * results, and the calling thread alone sorts them into outputs and failures, which decide the
 * exit status.
 */
#include "ScenarioCommand.h"

#include "ScenarioAnimation.h"
#include "ScenarioCosts.h"
#include "ScenarioParser.h"
#include "ScenarioPlayer.h"
#include "ScenarioReport.h"
#include "ScenarioReportPage.h"
#include "TerminalText.h"

#include <Emulator/Machine/PngFile.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>

namespace Emulator {

namespace {

// What the command line asked for. The optionals keep "not given" apart from a given value, which
// is how Parse notices a second --out or --speed and how the defaults come in later.
struct Arguments {
    std::optional<std::filesystem::path> scenario;
    std::optional<std::filesystem::path> outputDirectory;
    bool trace { false };
    bool quiet { false };
    bool check { false };
    bool printDefault { false };
    bool help { false };
    std::optional<unsigned> speedUp;
    std::vector<std::pair<std::string, double>> costs;   // as given, each name once
};

// A refusal in words, without the program's name, which RunSplashCommand puts in front.
struct ArgumentError {
    std::string message;
};

constexpr unsigned DefaultSpeedUp = 10;
constexpr unsigned FastestSpeedUp = 1000;

// Fills parsed from left to right and stops at the first argument it refuses; an empty result
// means all were accepted. --help does not end the parsing, so an unknown option after it is still
// refused.
std::optional<ArgumentError> Parse(std::vector<std::string> const& arguments, Arguments& parsed)
{
    for (size_t index = 0; index < arguments.size(); ++index) {
        auto const& argument = arguments[index];
        // Takes the next argument as the option's value by moving index onto it, so the loop does
        // not see it again. It is taken whatever it looks like: "--out --trace" names a directory
        // called --trace.
        auto value = [&]() -> std::optional<std::string> {
            if (index + 1 >= arguments.size())
                return std::nullopt;
            return arguments[++index];
        };
        if (argument == "--help" || argument == "-h") {
            parsed.help = true;
        } else if (argument == "--out") {
            auto directory = value();
            if (!directory)
                return ArgumentError { "--out needs a directory" };
            // Two directories are a slip of the hand; the last one silently winning hides it.
            if (parsed.outputDirectory)
                return ArgumentError { "--out given twice (\"" + parsed.outputDirectory->string() + "\" and \""
                    + *directory + "\"); expected one output directory" };
            parsed.outputDirectory = *directory;
        } else if (argument == "--trace") {
            parsed.trace = true;
        } else if (argument == "--quiet") {
            parsed.quiet = true;
        } else if (argument == "--check") {
            parsed.check = true;
        } else if (argument == "--print-default") {
            parsed.printDefault = true;
        } else if (argument == "--speed") {
            auto text = value();
            if (!text)
                return ArgumentError { "--speed needs a whole number from 1 to " + std::to_string(FastestSpeedUp) };
            if (parsed.speedUp)
                return ArgumentError { "--speed given twice; expected one speed" };
            auto const number = ParseNumberText(*text);
            // The range is tested before the cast below, so the number fits an unsigned. The
            // comparison with floor refuses fractions: 2.5 differs from its floor 2.
            if (!number || *number < 1 || *number > FastestSpeedUp || *number != std::floor(*number))
                return ArgumentError { "--speed: expected a whole number from 1 to " + std::to_string(FastestSpeedUp)
                    + ", got \"" + *text + "\"" };
            parsed.speedUp = static_cast<unsigned>(*number);
        } else if (argument == "--cost") {
            auto text = value();
            // A missing value is treated like one without an equals sign, so both get the same
            // message and text holds a string from here on.
            auto const equals = text ? text->find('=') : std::string::npos;
            if (equals == std::string::npos)
                return ArgumentError { "--cost needs NAME=VALUE, e.g. --cost mmioStoreNs=60" };
            auto const name = text->substr(0, equals);
            auto const digits = text->substr(equals + 1);
            // The same rule and words as the scenario's "costs".
            UnitCosts check;
            // check is a scratch set: the name is looked up in it and the value tried on it, then
            // it is dropped. The real costs start from the scenario, which is not loaded yet.
            if (!UnitCostValue(check, name))
                return ArgumentError { "--cost: " + UnknownUnitCost(name) };
            auto const number = ParseNumberText(digits);
            // Holds the rule that was broken: UnitCostRule's words if the text is no number,
            // otherwise what SetUnitCost answered. When it is empty, number is known to hold a
            // value, which the line that stores the cost relies on.
            auto const refused
                = number ? SetUnitCost(check, name, *number) : std::optional<std::string>(UnitCostRule(name));
            if (refused)
                return ArgumentError { "--cost " + name + ": expected " + *refused + ", got \"" + digits + "\"" };
            for (auto const& [given, unused] : parsed.costs) {
                (void)unused;
                // Only the name counts, so a repeat is refused even with the same value.
                if (given == name)
                    return ArgumentError { "--cost " + name + " given twice; expected each cost once" };
            }
            parsed.costs.emplace_back(name, *number);
        } else if (argument.starts_with("-")) {
            // Reached after the known options have been tried, so whatever still starts with a
            // dash, a lone "-" included, is an option error and not taken for a scenario path.
            return ArgumentError { "unknown option \"" + argument + "\" (see --help)" };
        } else if (parsed.scenario) {
            return ArgumentError { "one scenario at a time: \"" + parsed.scenario->string() + "\" and \"" + argument
                + "\"" };
        } else {
            parsed.scenario = argument;
        }
    }
    return std::nullopt;
}

// Replaces the file's whole contents, in binary mode so that line ends go out as they are. If the
// file cannot be opened, the stream stays failed and the result is false.
bool WriteText(std::filesystem::path const& path, std::string_view text)
{
    std::ofstream file(path, std::ios::binary);
    file << text;
    return static_cast<bool>(file);
}

// Fills up with spaces on the right, counting bytes. Text already wider than the column is kept
// whole, not cut.
std::string Padded(std::string text, size_t width)
{
    if (text.size() < width)
        text += std::string(width - text.size(), ' ');
    return text;
}

// The same with the spaces in front, for numbers: "7" in a column of 2 becomes " 7".
std::string RightAligned(std::string text, size_t width)
{
    if (text.size() < width)
        text.insert(0, width - text.size(), ' ');
    return text;
}

// ---- the output directory -----------------------------------------------------------

// A run owns its output directory: it lists what it writes there before writing it, and the
// next run removes what that list names, so no file of an earlier run (a screenshot the new
// scenario does not take, a trace.log without --trace) passes for this one's. Files the tool
// did not write stay.
constexpr char OutputsList[] = ".splash-outputs";

// Names that pass are joined to the output directory and removed, so they must not lead elsewhere:
// "../x" and "a/b" fail, and an empty name would mean the directory itself. The list is refused
// too, as it is not one of its own entries.
bool IsPlainFileName(std::string const& name)
{
    return !name.empty() && name != "." && name != ".." && name != OutputsList && name.find('/') == std::string::npos
        && name.find('\\') == std::string::npos && name.find('\0') == std::string::npos;
}

// Gives the names as they were recorded, unchecked; RemoveEarlierOutputs filters them. With
// neither a list nor a usable summary the result is empty and nothing gets removed.
std::vector<std::string> EarlierOutputs(std::filesystem::path const& directory)
{
    std::vector<std::string> names;
    std::ifstream list(directory / OutputsList, std::ios::binary);
    // A list that opens is the final word, even when it is empty: the summary is then not
    // consulted.
    if (list) {
        for (std::string line; std::getline(list, line);)
            names.push_back(line);
        return names;
    }
    // A run from before the list: its summary named what it wrote. Only a file is read (a
    // directory of that name opens, then fails the first read by throwing).
    std::error_code ignored;
    if (!std::filesystem::is_regular_file(directory / "summary.json", ignored))
        return names;
    std::ifstream summary(directory / "summary.json", std::ios::binary);
    if (!summary)
        return names;
    // With exceptions turned off, a syntax error gives a discarded value, so a damaged summary
    // counts as naming nothing instead of ending the run.
    auto const json = nlohmann::json::parse(summary, nullptr, false);
    if (json.is_discarded() || !json.contains("outputs") || !json["outputs"].is_array())
        return names;
    for (auto const& output : json["outputs"]) {
        // An entry may be a path, of which only the last part is kept: "out/boot.png" gives
        // "boot.png". Entries that are not strings are passed over.
        if (output.is_string())
            names.push_back(std::filesystem::path(output.get<std::string>()).filename().string());
    }
    return names;
}

// Returns how many of the removed files this run does not write again.
size_t RemoveEarlierOutputs(std::filesystem::path const& directory, std::vector<std::string> const& planned)
{
    size_t removed = 0;
    for (auto const& name : EarlierOutputs(directory)) {
        if (!IsPlainFileName(name))
            continue;
        auto const path = directory / name;
        std::error_code ignored;
        // Looks at the entry itself without following a link, so a listed link is removed and its
        // target stays. Directories and names no longer there are skipped.
        auto const status = std::filesystem::symlink_status(path, ignored);
        if (!std::filesystem::is_regular_file(status) && !std::filesystem::is_symlink(status))
            continue;
        // The removal comes first in the condition, so a file counts only once it is gone. An old
        // boot.png is removed but not counted, because this run writes it again; an old trace.log
        // counts when --trace is not given now.
        if (std::filesystem::remove(path, ignored) && std::find(planned.begin(), planned.end(), name) == planned.end())
            ++removed;
    }
    return removed;
}

// What this run will write, by file name.
std::vector<std::string> PlannedOutputs(Scenario const& scenario, bool trace)
{
    // Has to agree with what RunSplashCommand writes: a file left out here would not get into the
    // list, and the next run would leave it lying there.
    std::vector<std::string> names;
    for (auto const& step : scenario.steps) {
        if (auto const* screenshot = std::get_if<ScreenshotStep>(&step.action))
            names.push_back(screenshot->name + ".png");
    }
    for (char const* name :
        { "boot.png", "boot.apng", "serial.log", "debug.log", "debug-error-only.log", "summary.json", "report.html" })
        names.push_back(name);
    if (trace)
        names.push_back("trace.log");
    return names;
}

// ---- the terminal -------------------------------------------------------------------

// One line that rewrites itself, for a terminal only: in a pipe or a file it would be
// noise, so there it says nothing.
class ProgressLine {
public:
    ProgressLine(std::ostream& out, bool enabled)
        : m_out(out)
        , m_enabled(enabled)
    {
    }
    // Clears on every way out of the scope, so an early return leaves no half-finished line on the
    // terminal.
    ~ProgressLine() { Clear(); }

    // Draws at most once in 100 ms unless forced. Text that comes too soon is dropped, not kept
    // for later: after a draw at 0 ms, one at 40 ms is lost and one at 100 ms appears. A text that
    // must be seen therefore needs force.
    void Show(std::string const& text, bool force = false)
    {
        if (!m_enabled)
            return;
        auto const now = std::chrono::steady_clock::now();
        if (m_shown && !force && now - m_last < std::chrono::milliseconds(100))
            return;
        m_last = now;
        // The carriage return goes back to the start of the line, and the escape sequence erases
        // what a longer earlier text left behind the new one.
        m_out << "\r" << text << "\x1b[K";
        m_out.flush();
        m_shown = true;
    }

    // Does nothing when no line is up, so it can be called at any time. The next Show after it
    // draws at once, because the waiting time applies only while a line is shown.
    void Clear()
    {
        if (!m_shown)
            return;
        m_out << "\r\x1b[K";
        m_out.flush();
        m_shown = false;
    }

private:
    std::ostream& m_out;
    bool m_enabled;
    // Set only by an enabled Show, so Clear writes no control bytes to a pipe without having to
    // test m_enabled.
    bool m_shown { false };
    std::chrono::steady_clock::time_point m_last {};
};

// Widths of the step lines, from the scenario: its longest kind and its latest time.
struct StepColumns {
    size_t number { 1 };
    size_t kind { 0 };
    size_t time { 0 };
};

// Measured over the whole scenario beforehand, since step lines are printed one by one and cannot
// be lined up again afterwards.
StepColumns StepColumnsOf(Scenario const& scenario)
{
    StepColumns columns;
    // The highest step number is the widest: 12 steps make a column of 2.
    columns.number = std::to_string(scenario.steps.size()).size();
    uint64_t latest = 0;
    for (auto const& step : scenario.steps) {
        columns.kind = std::max(columns.kind, std::string(StepKindName(step.action)).size());
        latest = std::max(latest, step.atMilliseconds);
    }
    // Formatted just as the step lines format it, so that the widths agree: a latest step at 12345
    // ms reads 12.345 and needs 6 columns.
    columns.time = Fixed(static_cast<double>(latest) / 1000.0, 3).size();
    return columns;
}

}

// Kept apart from the help so that both usage lines there share one text. A new option has to be
// added here, in the help and in Parse.
std::string SplashCommandSynopsis()
{
    return "[SCENARIO.json] [--out DIR] [--trace] [--cost NAME=VALUE]... [--speed N] [--quiet] [--check] [--print-default] [--help]";
}

std::string SplashCommandHelp()
{
    // A raw string, so escapes such as \r\n in the examples appear as typed. Limits and defaults
    // are spelled out in it: changing DefaultSpeedUp or FastestSpeedUp does not change this text.
    return "usage: ./splash boot " + SplashCommandSynopsis() + "\n       splash-emulator " + SplashCommandSynopsis()
        + "\n" + R"(
Boots VornEarlyVideoSplashDxe on the emulated server and plays a boot scenario: the
built-in default (a typical two-socket server boot) when no file is given. The scenario
runs twice: once with the delivered debug mask (every level printed) and once with the
production mask (DEBUG_ERROR only), so the cost of the verbose logging shows.

options:
  --out DIR          write the outputs to DIR (default: out), given once. The run owns DIR:
                     it first removes the files an earlier run of this command wrote there
                     (DIR/.splash-outputs lists them), so nothing of an earlier run stays;
                     files it did not write are left alone
  --trace            also write DIR/trace.log, the machine's access log (configuration,
                     port and register accesses; frame-buffer stores are only counted, the
                     debug UART's accesses are debug.log): a mark "# step N of M at T ms:
                     KIND" before each step's accesses and "# step N result: ..." after them
  --cost NAME=VALUE  a unit cost of the modelled time, each name once (overrides the
                     scenario's "costs", with the same rules): mmioStoreNs (default 100),
                     mmioReadNs (1000), configReadNs (1000), configWriteNs (1000),
                     portAccessNs (1000), bltCallNs (2000), bltPixelNs (10): a cost in
                     nanoseconds from 0 to 1e9; debugBaud (115200), consoleBaud (115200): a
                     baud rate, a whole number from 50 to 4000000. VALUE is written as a JSON
                     number is (60, 0.5, 1e3)
  --speed N          the animation plays N times faster than the boot ran, a whole number
                     from 1 to 1000 (default 10); each frame stays at least 120 ms, and a
                     frame after a burst of short ones starts late by what they overran,
                     so only a burst at the very end lengthens the film
  --quiet            no line per step, only the table at the end (on a terminal a line of
                     progress rewrites itself while the runs go on; never in a pipe)
  --check            read and check the scenario, run nothing
  --print-default    print the built-in default scenario (Scenarios/default.json) and stop
  --help             this text

outputs in DIR:
  report.html    the run on one page: the steps as a timeline with their screenshots and
                 serial lines, the animation, a chart of the modelled time per step with
                 both debug masks, the cost table (plain HTML, no script, nothing fetched)
  NAME.png       one per screenshot step          boot.png      the last screen
  boot.apng      the boot, a frame per visible change (each frame only what changed); the
                 last frame stays 4 s before it loops
  serial.log     what the serial console received debug.log     the driver's DebugLib output
  debug-error-only.log   the DebugLib output of the second run (DEBUG_ERROR only)
  summary.json   every step and the cost summary  trace.log     with --trace
Steps are counted from 1 everywhere: on the terminal, in messages, trace.log, summary.json
and report.html.

modelled time: frame-buffer and register stores at mmioStoreNs, reads at mmioReadNs,
configuration reads and writes, port accesses (but the debug UART's) at their costs, the
debug UART's and the serial console's bytes at 10 bits a byte (8N1) at their baud rates,
GOP Blt calls at bltCallNs plus bltPixelNs per pixel.

exit status: 0 done; 1 the run or an output failed; 2 the arguments or the scenario were
refused (nothing ran): the message names the file and the line and column, or the step
number and field, and what was expected. A scenario file is at most 1 MiB (1048576 bytes;
a longer or endless one, such as /dev/zero, is refused after that many) and nests arrays
and objects at most 32 levels deep. Text from the scenario (its name, notes, controller
names, slot and console texts) is shown on the terminal with control bytes escaped
(\r, \n, \t, \x1B, ...).

numbers: JSON numbers, or strings in decimal or 0x hex; in the fields written in hex (a
status "code" and "type", "attribute", "flags", colours) a string must start with 0x:
"03811010" is refused rather than read as the decimal 3811010.

scenario format (JSON; every platform field is optional and defaults as shown):
{
  "name": "...", "description": "...",
  "platform": {
    "backEnd": "linear" | "banked",            the platform-information byte (linear)
    "paintInitialSplash": true,                 the pre-memory phase paints the splash
    "videoPresent": true,                       the BMC video function answers
    "state": {                                  the pre-memory phase's state record
      "splashActive": true | 0..255, "title", "subtitle", "bmcIp", "info", "notice",
      "update", "tag": "text of at most 99 ASCII characters",
      "messages": [ {"kind": "empty"|"grey"|"white"|"highlighted"|0..3, "text": "..."} ] (<= 5),
      "progress": {"text": "...", "value": 0..255},
      "rows": "vorn-blue" | "black" | "graphite" | "forest" | "ember"  a named gradient
              | {"gradient": "vorn-blue"}  the same, as an object
              | {"solid": "#RRGGBB"} | {"top": c, "bottom": c} | {"colours": [768 colours]}
              (one form: two at once, e.g. "solid" and "top", are refused),
      "showEnergyStar": false
    },
    "pcds": {"updateMode": false, "biosUpdateWording": true, "bmcSupportLevel": 3},
    "providers": {
      "personalityModule": {"present": true, "status": "success", "logo": LOGO,
                            "position": [column, row], "optionsStatus": "success",
                            "energyStar": [x, y], "flags": 0},
      "platformLogo": {"present": true, "status": "success", "logo": LOGO, "position": [c, r]},
      "settings": {"present": true, "status": "success", "energyStarDisplay": "Enabled"},
      "headerText": {"present": true, "line": "..."}
    },                                          (no personality module, platform logo or
                                                 header text unless named; settings present)
    LOGO: null (no logo) | {"png": "file.png"} (relative to the scenario; alpha kept)
          | {"width": w, "height": h, "fill": "#RRGGBB", "border": "#RRGGBB"} (not both)
    a provider with "present": false takes no other field
    status: "success", "not-found", "not-ready", "unsupported", "device-error",
            "out-of-resources", "invalid-parameter" or a number
    "conOut": ["graphics", "serial"]            instances: "serial", "graphics", "uart-first",
              | [{"kind": "serial", "pciDevice": 31, "terminal": true}]
              | null (no ConOut) | {"malformed": "truncated-node" | "truncated-header"
                | "short-node" | "zero-length-node" | "no-end-node"},
    "hii": true,                                the HII database and font for the console,
                                                there from the start (false: an install-hii
                                                step brings them later, or never)
    "gop": [ {"name": "bmc-video", "modes": ["1024x768", "800x600"], "initialMode": 0,
              "devicePath": true,               display controllers that steps add, with a
              "protocol": "gop" | "uga"} ]      GOP or with only UGA Draw
  },
  "costs": {"mmioStoreNs": 100, ...},           JSON numbers, as --cost
  "steps": [                                    "at": ms since the driver's entry, never
                                                decreasing; "note": optional, for people
    {"at": 10, "step": "status-code", "code": "0x03811010", "type": "progress"|"error"|"debug"|n},
    {"at": 20, "step": "driver-starts", "count": 30},     code 0x03040002, one per image
    {"at": 30, "step": "splash", "slot": "SetBmcIpLine" | 0..10, ...arguments},
        SetSplashActive: "active"; SetNoticeLine, SetBmcIpLine, ShowTextBox, ShowStatusLine,
        SetInfoLine, SetTagLine: "text"; ShowMessages: "lines" (as state.messages);
        ShowMessageBox: "heading", "body"; IsSplashActive, ClearProgress: none
    {"at": 40, "step": "splash-active", "active": false},  slot 0
    {"at": 50, "step": "add-gop", "controller": "bmc-video", "connect": true},
    {"at": 60, "step": "connect-gop", "controller": "bmc-video"},
    {"at": 65, "step": "install-hii"},                  only with "hii": false, once
    {"at": 70, "step": "console-text", "text": "Hello\r\n", "attribute": "0x0F"},
    {"at": 80, "step": "console-clear"},
    {"at": 90, "step": "ready-to-boot"},
    {"at": 99, "step": "screenshot", "name": "after-memory-test"}
  ]
}
)";
}

// Help wins over --print-default, and both answer without opening a scenario file that was also
// named. outIsTerminal decides only whether the progress line is drawn; results go to out either
// way.
int RunSplashCommand(
    std::vector<std::string> const& argumentList, std::ostream& out, std::ostream& error, bool outIsTerminal)
{
    Arguments arguments;
    if (auto refused = Parse(argumentList, arguments)) {
        error << "splash-emulator: " << refused->message << "\n";
        return ExitRefused;
    }
    if (arguments.help) {
        out << SplashCommandHelp();
        return ExitDone;
    }
    if (arguments.printDefault) {
        out << DefaultScenarioText();
        return ExitDone;
    }

    auto loaded = arguments.scenario ? LoadScenarioFile(*arguments.scenario) : DefaultScenario();
    if (loaded.IsError()) {
        // The message can quote the scenario's own text, so it is escaped before it reaches the
        // terminal.
        error << "splash-emulator: " << TerminalText(loaded.GetError().Message) << "\n";
        return ExitRefused;
    }
    // A reference into loaded, which lives until the function returns. The threads started below
    // read the scenario through it.
    auto const& scenario = loaded.Value();
    // A copy, so the command line's costs go over the scenario's without changing it. They price
    // what the runs counted, after the playing is done.
    auto costs = scenario.costs;
    for (auto const& [name, value] : arguments.costs)
        (void)SetUnitCost(costs, name, value);   // checked by Parse
    auto const speedUp = arguments.speedUp.value_or(DefaultSpeedUp);
    // Comes after the costs are merged and before the directory is made, so a check creates and
    // removes nothing.
    if (arguments.check) {
        out << "splash-emulator: " << TerminalText(scenario.source) << ": " << CountOf(scenario.steps.size(), "step")
            << ", good\n";
        return ExitDone;
    }

    auto const directory = arguments.outputDirectory.value_or("out");
    std::error_code directoryError;
    // A directory that already exists is no error. The form with an error code reports a failure
    // instead of throwing.
    std::filesystem::create_directories(directory, directoryError);
    if (directoryError) {
        error << "splash-emulator: cannot create " << directory.string() << ": " << directoryError.message() << "\n";
        return ExitFailed;
    }
    auto const planned = PlannedOutputs(scenario, arguments.trace);
    // The old list has to be read before the new one replaces it. The new one is written before
    // the first output, so a run broken off midway still tells the next one what it may have left.
    auto const removed = RemoveEarlierOutputs(directory, planned);
    {
        std::string list;
        for (auto const& name : planned)
            list += name + "\n";
        if (!WriteText(directory / OutputsList, list)) {
            error << "splash-emulator: cannot write " << (directory / OutputsList).string() << "\n";
            return ExitFailed;
        }
    }

    auto const started = std::chrono::steady_clock::now();
    auto const stepCount = scenario.steps.size();
    out << "splash-emulator: " << TerminalText(scenario.name.empty() ? scenario.source : scenario.name) << " ("
        << TerminalText(scenario.source) << "), " << CountOf(stepCount, "step") << "\n";
    out.flush();

    ProgressLine progress(out, outIsTerminal);
    std::vector<std::string> outputs;
    std::vector<std::string> failures;
    // Only the delivered run adds frames to it. It must outlive the thread that writes the film.
    ApngWriter animation(AnimationTiming { .speedUp = speedUp });
    // Screenshots are encoded on threads of their own while the boot goes on.
    PngBatch pictures;
    auto writePng = [&](std::filesystem::path const& path, ScreenImage const& image) { pictures.Write(path, image); };

    auto const columns = StepColumnsOf(scenario);
    // The last step is forced, since otherwise the line could stay at an earlier number when the
    // final steps come within 100 ms.
    auto showProgress = [&](char const* run, size_t number, uint64_t atMilliseconds, size_t count) {
        progress.Show(std::string("  ") + run + ": step " + std::to_string(number) + " of " + std::to_string(count)
                + " at " + Fixed(static_cast<double>(atMilliseconds) / 1000.0, 3) + " s",
            number == count);
    };

    // The production run shares nothing with the other one, so it plays on a thread of its
    // own beside it; its progress is shown once the other run's is done.
    struct ProductionProgress {
        // Stays 0 until the first step has been reported, which the waiting loop takes as nothing
        // to show yet.
        std::atomic<size_t> number { 0 };
        std::atomic<uint64_t> atMilliseconds { 0 };
        std::atomic<size_t> count { 0 };
    } productionProgress;
    PlayOptions productionOptions;
    productionOptions.debugErrorLevel = 0x80000000;   // DEBUG_ERROR only
    productionOptions.observeScreen = false;
    // Only stores numbers and prints nothing, because the delivered run's callback is writing to
    // out in the meantime.
    productionOptions.onStep = [&](StepOutcome const& step, size_t count) {
        productionProgress.atMilliseconds = step.atMilliseconds;
        productionProgress.count = count;
        // Stored last and read first: once the waiting loop sees a number other than 0, a time and
        // a count are there too. The three may come from neighbouring steps, which matters only to
        // the progress line.
        productionProgress.number = step.Number();
    };
    // Declared after the options and progress its thread uses. An early return destroys this
    // future first, and the destructor of a future from std::async waits for its thread, so the
    // run does not outlive what it refers to.
    auto productionRun = std::async(std::launch::async, [&] { return PlayScenario(scenario, productionOptions); });
    PlayOptions delivered;
    delivered.trace = arguments.trace;
    // The changed area is passed on, so AddFrame compares only that part of the screen with the
    // frame before.
    delivered.onFrame
        = [&](ScreenImage const& image, uint64_t at, RowRange changed) { animation.AddFrame(image, at, changed); };
    // Builds the name as PlannedOutputs does; if the two differed, the next run would not find the
    // picture to remove it.
    delivered.onScreenshot
        = [&](std::string const& name, ScreenImage const& image) { writePng(directory / (name + ".png"), image); };
    delivered.onStep = [&](StepOutcome const& step, size_t count) {
        // With --quiet the rewriting line stands in for the step lines. Otherwise it is not used
        // here, as both would write on the same terminal line.
        if (arguments.quiet) {
            showProgress("every debug level", step.Number(), step.atMilliseconds, count);
            return;
        }
        // index finds the step in the scenario, while Number is what people are shown. Text is
        // escaped before it is padded, since escaping can lengthen it and the column is measured
        // on what is printed.
        auto const& note = scenario.steps[step.index].note;
        out << "  step " << RightAligned(std::to_string(step.Number()), columns.number) << " of " << count << "  "
            << RightAligned(Fixed(static_cast<double>(step.atMilliseconds) / 1000.0, 3), columns.time) << " s  "
            << Padded(step.kind, columns.kind) << "  " << Padded(TerminalText(step.what), 34) << "  "
            << TerminalText(step.result) << (note.empty() ? "" : "  (" + TerminalText(note) + ")") << "\n";
        out.flush();
    };
    auto const first = PlayScenario(scenario, delivered);
    // Returning from here still waits for the production run, in the destructor of its future.
    if (!first.bootError.empty()) {
        progress.Clear();
        error << "splash-emulator: the driver could not be loaded: " << TerminalText(first.bootError) << "\n";
        return ExitFailed;
    }

    // The first run's own files are written while the second run plays; what each writing
    // gave is taken afterwards, in the order the outputs are listed.
    struct Written {
        std::filesystem::path path;
        // Empty when the file was written, otherwise the sentence for the operator.
        std::optional<std::string> failure;
    };
    auto writeText = [](std::filesystem::path const& path, std::string_view contents) -> Written {
        return { path,
            WriteText(path, contents) ? std::nullopt : std::optional<std::string>("cannot write " + path.string()) };
    };
    // Results are later taken by position, so the order is fixed: film, serial.log, debug.log, and
    // trace.log last because it may be absent. An entry put in between would shift those behind
    // it.
    auto firstFiles = std::async(std::launch::async, [&] {
        std::vector<Written> written;
        auto const film = directory / "boot.apng";
        // A boot that gave no frame is reported as a failure, and no file is opened for it.
        written.push_back({ film, animation.Write(film) });
        auto put = [&](char const* name, std::string_view contents) {
            written.push_back(writeText(directory / name, contents));
        };
        put("serial.log", first.serialLog);
        put("debug.log", first.debugLog.View());
        if (arguments.trace)
            put("trace.log", first.trace);
        return written;
    });

    for (bool done = false; !done;) {
        // Waits in slices of 100 ms so that the line keeps moving. The state is taken before the
        // progress is shown, so the pass that ends the loop still shows the last step.
        done = productionRun.wait_for(std::chrono::milliseconds(100)) == std::future_status::ready;
        if (auto const number = productionProgress.number.load(); number != 0)
            showProgress("DEBUG_ERROR only", number, productionProgress.atMilliseconds, productionProgress.count);
    }
    auto const second = productionRun.get();
    if (!second.bootError.empty()) {
        // A failed command leaves none of its outputs.
        for (auto const& file : firstFiles.get()) {
            // The get in the loop's head waited for the writers, so no file can come back after
            // its removal. Files that were not written are passed over.
            std::error_code ignored;
            std::filesystem::remove(file.path, ignored);
        }
        progress.Clear();
        error << "splash-emulator: the driver could not be loaded for the production run: "
              << TerminalText(second.bootError) << "\n";
        return ExitFailed;
    }
    // Taken here because the report needs the figure before it is made. It covers both runs, but
    // not the pictures and pages still to be written.
    auto const wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    // Forced, as the last step may have been shown less than 100 ms ago.
    progress.Show("  writing the outputs", true);
    // Queued before the paths are asked for below, so that the last screen is among the expected
    // outputs.
    writePng(directory / "boot.png", first.finalScreen);

    // The summary and the page of a long boot take as long as the pictures' encoding, so they
    // are made and written beside it for the outputs expected (every write succeeding, listed
    // in the order they are taken below), and made and written again for what was written if
    // a write failed.
    auto const summaryPath = directory / "summary.json";
    auto const pagePath = directory / "report.html";
    auto reportFor = [&](std::vector<std::string> written) {
        RunReport made { scenario, costs, first, second, std::move(written), animation.FrameCount(), wallSeconds };
        // The summary counts itself among the outputs. It must stay the last entry, because
        // pageFor takes it off again by position.
        made.outputs.push_back(summaryPath.string());
        return made;
    };
    auto pageFor = [&](RunReport const& made, bool animationWritten, bool summaryWritten) {
        ReportPage page { made, speedUp, animationWritten ? "boot.apng" : "", "boot.png", {} };
        // Bare names, because the page lies in the same directory as the files it lists.
        for (auto const& output : made.outputs)
            page.files.push_back(std::filesystem::path(output).filename().string());
        if (!summaryWritten)
            page.files.pop_back();
        return ReportPageHtml(page);
    };
    // Compared as a whole with outputs later, so a difference in order alone would have both the
    // summary and the page made twice. A new output needs its place here and at the same point
    // among the calls of take.
    std::vector<std::string> expected;
    for (auto const& path : pictures.Paths())
        expected.push_back(path.string());
    for (char const* name : { "boot.apng", "serial.log", "debug.log", "debug-error-only.log" })
        expected.push_back((directory / name).string());
    if (arguments.trace)
        expected.push_back((directory / "trace.log").string());
    // Both threads below read this one report by reference, so it is declared before their futures
    // and is not changed afterwards.
    auto const expectedReport = reportFor(expected);
    auto expectedSummary
        = std::async(std::launch::async, [&] { return writeText(summaryPath, SummaryJson(expectedReport)); });
    // Made as if the summary had been written, which its own thread has yet to find out. The last
    // branch below makes the page again if that proves wrong.
    auto expectedPage
        = std::async(std::launch::async, [&] { return writeText(pagePath, pageFor(expectedReport, true, true)); });

    for (auto const& [path, failed] : pictures.Finish()) {
        // A picture that failed is missing from outputs, which alone makes the lists differ and
        // the report be made again.
        if (failed)
            failures.push_back(failed->message);
        else
            outputs.push_back(path.string());
    }
    // Sorts one result into outputs or failures and tells whether the file was written. It runs on
    // the calling thread only, so the lists need no lock.
    auto take = [&](Written const& file) {
        if (file.failure)
            failures.push_back(*file.failure);
        else
            outputs.push_back(file.path.string());
        return !file.failure;
    };
    auto const firstWritten = firstFiles.get();
    bool const animationWritten = take(firstWritten[0]);   // boot.apng
    take(firstWritten[1]);                                 // serial.log
    take(firstWritten[2]);                                 // debug.log
    // What still reaches the debug UART with DEBUG_ERROR only: what production boots pay for.
    take(writeText(directory / "debug-error-only.log", second.debugLog.View()));
    if (arguments.trace)
        take(firstWritten[3]);   // trace.log

    // Has to be settled before the summary or the page is taken: those add to outputs, while
    // expected holds neither.
    bool const asExpected = outputs == expected;
    // Both threads are waited for even when the lists differ, because the rewriting below goes to
    // the same two paths.
    auto const summaryWritten = expectedSummary.get();
    auto const pageWritten = expectedPage.get();
    std::optional<RunReport> remade;
    if (!asExpected) {
        // What was written instead. A file that cannot be written again goes, rather than stay
        // as it was made for outputs that are not there.
        auto rewrite = [&](std::filesystem::path const& path, std::string_view contents) {
            auto const written = writeText(path, contents);
            // Only a regular file is removed. If a directory of that name made the writing fail,
            // it stays.
            if (std::error_code ignored; written.failure && std::filesystem::is_regular_file(path, ignored))
                std::filesystem::remove(path, ignored);
            return take(written);
        };
        // reportFor works on a copy of outputs, so the summary that the next line adds to outputs
        // does not appear twice in this report.
        remade.emplace(reportFor(outputs));
        // The summary goes first, because the page has to know whether to list it.
        bool const listed = rewrite(summaryPath, SummaryJson(*remade));
        rewrite(pagePath, pageFor(*remade, animationWritten, listed));
    } else if (take(summaryWritten)) {
        // Both files already stand as they should, so the page's result is only recorded.
        take(pageWritten);
    } else {
        // The page lists the summary as written.
        take(writeText(pagePath, pageFor(expectedReport, animationWritten, false)));
    }
    // remade holds a report exactly when the lists differed, so the access is valid.
    RunReport const& report = asExpected ? expectedReport : *remade;
    progress.Clear();

    out << "\ndriver entry returned " << StatusName(first.entryStatus) << "; " << CountOf(first.steps.size(), "step")
        << " in " << Fixed(wallSeconds, 2) << " s of wall time; " << CountOf(animation.FrameCount(), "animation frame")
        << "\n\n";
    out << FormatCostTable(report);
    char modelled[320];
    // From nanoseconds to milliseconds: 2500000 becomes 2.5. The costs are the scenario's with the
    // command line's over them.
    double const all = ModelledNanoseconds(first.total, costs) / 1e6;
    double const production = ModelledNanoseconds(second.total, costs) / 1e6;
    // Taken from the production run alone, and both runs are measured against it.
    double const floor = FloorNanoseconds(second.total, costs) / 1e6;
    // With 50 ms for every level, 12 ms for DEBUG_ERROR only and a floor of 10 ms, this prints
    // 38.0 ms for the logging and the ratios 1.20 and 5.00. A floor of 0 gives ratios of 0.00
    // instead of a division by zero.
    std::snprintf(modelled, sizeof(modelled),
        "\nmodelled driver time: %.1f ms with every debug level, %.1f ms with DEBUG_ERROR only: the verbose logging costs %.1f ms\n"
        "floor: %.1f ms; DEBUG_ERROR only is %.2f x the floor, every level %.2f x\n",
        all, production, all - production, floor, floor > 0 ? production / floor : 0.0, floor > 0 ? all / floor : 0.0);
    out << modelled;
    for (auto const& note : first.notes)
        out << "note: " << TerminalText(note) << "\n";
    // Steps that did not succeed are only noted. They do not change the exit status, which depends
    // on failures alone.
    size_t refused = 0;
    for (auto const& step : first.steps)
        refused += step.refused ? 1 : 0;
    if (refused > 0)
        out << "note: " << CountOf(refused, "step") << " did not succeed; see the step lines or report.html\n";
    // Also just a note: the logs, pictures and exit status stay as they are.
    if (first.finalScreen != second.finalScreen)
        out << "note: the final screens of the two runs differ\n";
    out << "\nwrote " << CountOf(outputs.size(), "file") << " to " << directory.string();
    if (removed > 0)
        out << " (and removed " << CountOf(removed, "file") << " an earlier run had left there)";
    out << "; open " << (directory / "report.html").string() << "\n";
    for (auto const& failure : failures)
        error << "splash-emulator: " << failure << "\n";
    // One file that could not be written is enough for ExitFailed, though the others stay in the
    // directory and are counted above.
    return failures.empty() ? ExitDone : ExitFailed;
}

}
