#pragma once

// Boots the QEMU harness (BOOTX64.EFI) in OVMF under QEMU with VornEarlyVideoSplashDxe and a
// scenario on a FAT drive, answers the harness's requests (screenshots through QMP, marks in
// the logs) and collects what a platform shows: screens, the serial console, the debug UART.
//
// QEMU's serial ports: COM1 the driver's debug UART, COM2 the serial console (the harness
// makes it the one ConOut names), COM4 the control line between harness and runner.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace QemuHarness {

// One step of a harness script, as the harness reads it (see App/QemuHarnessMain.cpp).
struct Step {
    enum class Kind : uint8_t {
        StatusCode,     // codeType, value
        DriverStarts,   // count
        Splash,         // slot, words
        RestorePci,     // the role of later PCI enumeration
        ConnectConsole,
        ConsoleText,   // words[0], attribute (negative: none)
        ConsoleClear,
        ReadyToBoot,
        Screenshot,   // words[0]: the picture's name
        Mark,         // words[0]: a point in the logs the result remembers
        PortRead,     // port, width: one read, its value in RunResult::portReads
        PortWrite,    // port, width, value
        OpenPath,     // the chosen back end's Open, for port probes
        ClosePath,
        ClientPrepare,      // the splitter takes the driver's console and a VT-UTF8 terminal
        SerialConsoleOff,   // the serial terminal leaves the splitter
        Client,             // words: the session's name, the boot option's description, its load options
    };
    Kind kind { Kind::StatusCode };
    uint32_t codeType { 1 };
    uint32_t value { 0 };
    unsigned count { 0 };
    unsigned slot { 0 };
    int attribute { -1 };
    std::vector<std::string> words {};
    uint16_t port { 0 };
    uint8_t width { 0 };
};

// The banked platform's PCI expander bridge: the root bus it opens, with QEMU's
// PCI-to-PCI bridge at device 0 and the VGA behind it; the driver's path is given the bus
// below it as BusBase, where no bus exists.
inline constexpr uint8_t BankedExpanderBus = 0x20;

struct Position {
    uint16_t column { 0 };
    uint16_t row { 0 };
};

// The platform's drivers the splash asks, as the harness plays them (App/HarnessProviders.cpp).
struct LogoProvider {
    bool present { false };
    uint64_t status { 0 };
    std::vector<uint32_t> logo;   // run-length words; empty gives a NULL logo
    std::optional<Position> position;
};

struct PersonalityModule : LogoProvider {
    uint64_t optionsStatus { 0 };
    std::optional<uint16_t> energyStarX;
    std::optional<uint16_t> energyStarY;
    std::optional<uint16_t> flags;
};

struct SettingsProvider {
    bool present { true };
    uint64_t status { 0 };
    std::optional<std::vector<uint8_t>> energyStarDisplay;   // the value's bytes
};

struct HeaderTextProvider {
    bool present { false };
    std::string line;
};

struct Platform {
    bool banked { false };   // the banked back end behind QEMU's expander bridge, else the linear one
    bool updateMode { false };
    bool biosUpdateWording { true };
    uint8_t bmcSupportLevel { 3 };
    bool paintInitialSplash { true };
    PersonalityModule personalityModule;
    LogoProvider platformLogo;
    SettingsProvider settings;
    HeaderTextProvider headerText;
};

// What the runner does while a real client runs on the console (a Client step): waits for
// the client's text, takes screens once the serial console and the client are quiet, and
// sends keys through QEMU's monitor.
struct ClientAction {
    enum class Kind : uint8_t {
        Wait,        // text: until the client has written it (after the last text waited for)
        Quiet,       // milliseconds without a byte on the serial console or a client call
        Screen,      // text: the label; taken once quiet
        Keys,        // keys: QEMU key names, one sendkey each
        PageUntil,   // answers each page prompt (keys[0]) with ENTER until the client writes text
        Finish,      // the run ends here (a client that never returns)
    };
    Kind kind { Kind::Quiet };
    std::string text {};
    std::vector<std::string> keys {};
    unsigned milliseconds { 0 };
};

struct ClientSession {
    std::string name;   // the Client step's first word, the output's directory
    std::vector<ClientAction> actions;
};

struct Scenario {
    std::string name;
    Platform platform;
    std::vector<uint8_t> state;   // the 4384-byte splash state record
    std::vector<Step> steps;
    std::vector<ClientSession> clients;
    // More files for the FAT drive: a path below it ('/' separated) and the contents.
    std::vector<std::pair<std::string, std::string>> files;
};

// Appends what shows that ReadyToBoot ended the listening: a mark, a screenshot, the
// "Booting..." progress code, another screenshot. A listener still registered would echo
// the line again; the two pictures must be the same.
void AppendLateProgressCheck(Scenario& scenario);
inline constexpr char const* LateCodeMark = "late-code";
inline constexpr char const* BeforeLateCodeScreen = "before-late-code";
inline constexpr char const* AfterLateCodeScreen = "after-late-code";

// The harness script for a scenario: options, "start", one step a line.
[[nodiscard]] std::string ScriptText(Scenario const& scenario);

struct Screenshot {
    std::string name;
    uint32_t width { 0 };
    uint32_t height { 0 };
    std::vector<uint32_t> pixels;   // 0x00RRGGBB, row by row
};

// One screen of a client: the picture and where the client and the serial console were.
struct ClientScreen {
    std::string file;            // NN-label.png
    size_t serialOffset { 0 };   // serial console bytes of the session before it
    size_t requestLines { 0 };   // lines of the session's requests.log before it
    unsigned columns { 0 };
    unsigned rows { 0 };
    int mode { 0 };
    Screenshot picture;
};

// What a client session left: every serial console byte from its start to its end, the
// client's text-output calls (requests.log, one call a line) and its screens.
struct ClientRecord {
    std::string name;
    std::string serial;
    std::string requests;
    std::vector<ClientScreen> screens;
    bool serialConsole { true };       // the serial terminal was in the splitter
    size_t serialStart { 0 };          // where in the whole serial console's bytes it began
    std::optional<size_t> serialEnd;   // and ended, once the client returned
};

struct RunOptions {
    std::filesystem::path harnessImage;
    std::filesystem::path driverImage;
    std::filesystem::path workDirectory;             // emptied and reused
    std::optional<std::filesystem::path> pictures;   // NAME.png for each screenshot, when set
    std::chrono::seconds timeout { 150 };
};

struct RunResult {
    bool finished { false };     // the harness said "done"
    std::string harnessStatus;   // what it said with it
    std::string error;           // why the run did not finish
    std::vector<Screenshot> screenshots;
    std::string serialLog;           // COM2 from the driver's load on
    std::string debugLog;            // COM1 from the driver's load on
    std::string preMemoryDebugLog;   // COM1 before: the harness's own painting
    std::string harnessLog;          // the control line, one request or log a line, each after its time
    // For each mark step: how much of serialLog and debugLog came before it.
    std::vector<std::pair<std::string, std::pair<size_t, size_t>>> marks;
    // What each PortRead step read, in order.
    std::vector<uint32_t> portReads;
    // Each client session, in order.
    std::vector<ClientRecord> clients;
    double seconds { 0 };

    [[nodiscard]] Screenshot const* Find(std::string const& name) const;
};

// What a machine needs to run QEMU with OVMF; an empty reason means it has all of it.
struct Prerequisites {
    std::filesystem::path qemu;
    std::filesystem::path ovmfCode;
    std::filesystem::path ovmfVars;
    std::string missing;
};
[[nodiscard]] Prerequisites FindPrerequisites();

[[nodiscard]] RunResult Run(Scenario const& scenario, RunOptions const& options);

// The serial console's lines: terminal escape sequences removed, CR LF and LF ends, a last
// line without its end kept only when something is left of it.
[[nodiscard]] std::vector<std::string> ConsoleLines(std::string const& log);

// A requests.log line's OutputString text, its escapes undone; empty for another line.
[[nodiscard]] std::u16string RequestText(std::string const& line);

[[nodiscard]] bool WritePng(std::filesystem::path const& path, Screenshot const& screenshot);

}
