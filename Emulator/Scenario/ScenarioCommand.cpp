#include "ScenarioCommand.h"

#include "ScenarioAnimation.h"
#include "ScenarioParser.h"
#include "ScenarioPlayer.h"
#include "ScenarioReport.h"

#include <Emulator/Machine/PngFile.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <ostream>

namespace Emulator {

namespace {

struct Arguments {
    std::optional<std::filesystem::path> scenario;
    std::filesystem::path outputDirectory { "out" };
    bool trace { false };
    bool quiet { false };
    bool check { false };
    bool printDefault { false };
    bool help { false };
    unsigned speedUp { 10 };
    std::map<std::string, double> costs;
};

struct ArgumentError {
    std::string message;
};

char const* const CostNames[] = { "mmioStoreNs", "mmioReadNs", "configReadNs", "configWriteNs", "portAccessNs", "bltCallNs",
    "bltPixelNs", "debugBaud", "consoleBaud" };

std::optional<ArgumentError> Parse(std::vector<std::string> const& arguments, Arguments& parsed)
{
    for (size_t index = 0; index < arguments.size(); ++index) {
        auto const& argument = arguments[index];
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
            unsigned speed = 0;
            if (!text || std::from_chars(text->data(), text->data() + text->size(), speed).ec != std::errc {} || speed < 1
                || speed > 1000)
                return ArgumentError { "--speed needs a whole number from 1 to 1000" };
            parsed.speedUp = speed;
        } else if (argument == "--cost") {
            auto text = value();
            auto const equals = text ? text->find('=') : std::string::npos;
            if (equals == std::string::npos)
                return ArgumentError { "--cost needs NAME=VALUE, e.g. --cost mmioStoreNs=60" };
            auto const name = text->substr(0, equals);
            if (std::find(std::begin(CostNames), std::end(CostNames), name) == std::end(CostNames)) {
                std::string names;
                for (auto const* known : CostNames)
                    names += std::string(names.empty() ? "" : ", ") + known;
                return ArgumentError { "--cost: unknown cost \"" + name + "\"; expected one of: " + names };
            }
            double number = 0;
            auto const digits = text->substr(equals + 1);
            auto [end, failure] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
            if (digits.empty() || failure != std::errc {} || end != digits.data() + digits.size() || number < 0
                || (name.ends_with("Baud") && (number < 50 || number > 4000000)))
                return ArgumentError { "--cost " + name + ": expected a non-negative number (a baud rate from 50 to 4000000), got \"" + digits + "\"" };
            parsed.costs[name] = number;
        } else if (argument.starts_with("-")) {
            return ArgumentError { "unknown option \"" + argument + "\" (see --help)" };
        } else if (parsed.scenario) {
            return ArgumentError { "one scenario at a time: \"" + parsed.scenario->string() + "\" and \"" + argument + "\"" };
        } else {
            parsed.scenario = argument;
        }
    }
    return std::nullopt;
}

UnitCosts WithOverrides(UnitCosts costs, std::map<std::string, double> const& overrides)
{
    for (auto const& [name, value] : overrides) {
        if (name == "mmioStoreNs") costs.mmioStoreNs = value;
        else if (name == "mmioReadNs") costs.mmioReadNs = value;
        else if (name == "configReadNs") costs.configReadNs = value;
        else if (name == "configWriteNs") costs.configWriteNs = value;
        else if (name == "portAccessNs") costs.portAccessNs = value;
        else if (name == "bltCallNs") costs.bltCallNs = value;
        else if (name == "bltPixelNs") costs.bltPixelNs = value;
        else if (name == "debugBaud") costs.debugBaud = static_cast<uint32_t>(value);
        else if (name == "consoleBaud") costs.consoleBaud = static_cast<uint32_t>(value);
    }
    return costs;
}

bool WriteText(std::filesystem::path const& path, std::string const& text)
{
    std::ofstream file(path, std::ios::binary);
    file << text;
    return static_cast<bool>(file);
}

std::string Seconds(uint64_t milliseconds)
{
    char text[24];
    std::snprintf(text, sizeof(text), "%7.3f s", static_cast<double>(milliseconds) / 1000.0);
    return text;
}

std::string Padded(std::string text, size_t width)
{
    if (text.size() < width)
        text += std::string(width - text.size(), ' ');
    return text;
}

}

std::string SplashCommandHelp()
{
    return R"(usage: splash-emulator [SCENARIO.json] [options]
       ./splash boot [SCENARIO.json] [options]

Boots VornEarlyVideoSplashDxe on the emulated server and plays a boot scenario: the
built-in default (a typical two-socket server boot) when no file is given. The scenario
runs twice: once with the delivered debug mask (every level printed) and once with the
production mask (DEBUG_ERROR only), so the cost of the verbose logging shows.

options:
  --out DIR          write the outputs to DIR (default: out)
  --trace            also write DIR/trace.log, the machine's access log (configuration,
                     port and register accesses, a mark before each step; frame-buffer
                     stores are only counted, the debug UART's accesses are debug.log)
  --cost NAME=VALUE  a unit cost of the modelled time (repeatable; overrides the scenario's
                     "costs"): mmioStoreNs (default 100), mmioReadNs (1000), configReadNs
                     (1000), configWriteNs (1000), portAccessNs (1000), bltCallNs (2000),
                     bltPixelNs (10), debugBaud (115200), consoleBaud (115200)
  --speed N          the animation plays N times faster than the boot ran (default 10)
  --quiet            no line per step, only the table at the end
  --check            read and check the scenario, run nothing
  --print-default    print the built-in default scenario (Scenarios/default.json) and stop
  --help             this text

outputs in DIR:
  NAME.png       one per screenshot step          boot.png      the last screen
  boot.apng      the boot, a frame per visible change (each frame only what changed)
  serial.log     what the serial console received debug.log     the driver's DebugLib output
  debug-error-only.log   the DebugLib output of the second run (DEBUG_ERROR only)
  summary.json   every step and the cost summary  trace.log     with --trace

modelled time: frame-buffer and register stores at mmioStoreNs, reads at mmioReadNs,
configuration reads and writes, port accesses (but the debug UART's) at their costs, the
debug UART's and the serial console's bytes at 10 bits a byte (8N1) at their baud rates,
GOP Blt calls at bltCallNs plus bltPixelNs per pixel.

exit status: 0 done; 1 the run or an output failed; 2 the arguments or the scenario were
refused (nothing ran): the message names the file and the line and column, or the step
index and field, and what was expected.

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
      "rows": "vorn-blue" | "black" | "graphite" | "forest" | "ember"
              | {"solid": "#RRGGBB"} | {"top": c, "bottom": c} | {"colours": [768 colours]},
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
          | {"width": w, "height": h, "fill": "#RRGGBB", "border": "#RRGGBB"}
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
  "costs": {"mmioStoreNs": 100, ...},           as --cost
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

int RunSplashCommand(std::vector<std::string> const& argumentList, std::ostream& out, std::ostream& error)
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
        error << "splash-emulator: " << loaded.GetError().Message << "\n";
        return ExitRefused;
    }
    auto const& scenario = loaded.Value();
    auto const costs = WithOverrides(scenario.costs, arguments.costs);
    if (arguments.check) {
        out << "splash-emulator: " << scenario.source << ": " << scenario.steps.size() << " steps, good\n";
        return ExitDone;
    }

    auto const& directory = arguments.outputDirectory;
    std::error_code directoryError;
    std::filesystem::create_directories(directory, directoryError);
    if (directoryError) {
        error << "splash-emulator: cannot create " << directory.string() << ": " << directoryError.message() << "\n";
        return ExitFailed;
    }

    auto const started = std::chrono::steady_clock::now();
    out << "splash-emulator: " << (scenario.name.empty() ? scenario.source : scenario.name) << " (" << scenario.source << "), "
        << scenario.steps.size() << " steps\n";

    std::vector<std::string> outputs;
    std::vector<std::string> failures;
    ApngWriter animation(AnimationTiming { .speedUp = arguments.speedUp });
    auto writePng = [&](std::filesystem::path const& path, ScreenImage const& image) {
        if (auto failed = WritePng(path, image))
            failures.push_back(failed->message);
        else
            outputs.push_back(path.string());
    };

    PlayOptions delivered;
    delivered.trace = arguments.trace;
    delivered.onFrame = [&](ScreenImage const& image, uint64_t at) { animation.AddFrame(image, at); };
    delivered.onScreenshot = [&](std::string const& name, ScreenImage const& image) { writePng(directory / (name + ".png"), image); };
    if (!arguments.quiet) {
        delivered.onStep = [&](size_t number, size_t count, StepOutcome const& step) {
            auto const width = std::to_string(count).size();
            auto const& note = scenario.steps[step.index].note;
            out << "  step " << Padded(std::to_string(number), width) << " of " << count << "  " << Seconds(step.atMilliseconds)
                << "  " << Padded(step.kind, 13) << " " << Padded(step.what, 34) << " " << step.result
                << (note.empty() ? "" : "  (" + note + ")") << "\n";
            out.flush();
        };
    }
    auto const first = PlayScenario(scenario, delivered);
    if (!first.bootError.empty()) {
        error << "splash-emulator: the driver could not be loaded: " << first.bootError << "\n";
        return ExitFailed;
    }

    PlayOptions productionOptions;
    productionOptions.debugErrorLevel = 0x80000000;   // DEBUG_ERROR only
    productionOptions.observeScreen = false;
    auto const second = PlayScenario(scenario, productionOptions);
    if (!second.bootError.empty()) {
        error << "splash-emulator: the driver could not be loaded for the production run: " << second.bootError << "\n";
        return ExitFailed;
    }
    auto const wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    writePng(directory / "boot.png", first.finalScreen);
    if (auto failed = animation.Write(directory / "boot.apng"))
        failures.push_back(*failed);
    else
        outputs.push_back((directory / "boot.apng").string());
    auto text = [&](char const* name, std::string const& contents) {
        auto const path = directory / name;
        if (WriteText(path, contents))
            outputs.push_back(path.string());
        else
            failures.push_back("cannot write " + path.string());
    };
    text("serial.log", first.serialLog);
    text("debug.log", first.debugLog);
    // What still reaches the debug UART with DEBUG_ERROR only: what production boots pay for.
    text("debug-error-only.log", second.debugLog);
    if (arguments.trace)
        text("trace.log", first.trace);

    RunReport report { scenario, costs, first, second, outputs, animation.FrameCount(), wallSeconds };
    report.outputs.push_back((directory / "summary.json").string());
    text("summary.json", SummaryJson(report));

    out << "\ndriver entry returned " << StatusName(first.entryStatus) << "; " << first.steps.size() << " steps in "
        << std::to_string(wallSeconds).substr(0, 5) << " s of wall time; " << animation.FrameCount() << " animation frames\n\n";
    out << FormatCostTable(report);
    char modelled[160];
    double const all = ModelledNanoseconds(first.total, costs) / 1e6;
    double const production = ModelledNanoseconds(second.total, costs) / 1e6;
    std::snprintf(modelled, sizeof(modelled),
        "\nmodelled driver time: %.1f ms with every debug level, %.1f ms with DEBUG_ERROR only: the verbose logging costs %.1f ms\n",
        all, production, all - production);
    out << modelled;
    for (auto const& note : first.notes)
        out << "note: " << note << "\n";
    size_t refused = 0;
    for (auto const& step : first.steps)
        refused += step.refused ? 1 : 0;
    if (refused > 0)
        out << "note: " << refused << " step" << (refused == 1 ? "" : "s") << " did not succeed; see the step lines or summary.json\n";
    if (first.finalScreen != second.finalScreen)
        out << "note: the final screens of the two runs differ\n";
    out << "\nwrote " << outputs.size() << " files to " << directory.string() << "\n";
    for (auto const& failure : failures)
        error << "splash-emulator: " << failure << "\n";
    return failures.empty() ? ExitDone : ExitFailed;
}

}
