/*
 * Prepares the scripted client runs and turns what they leave into files. ClientScenario extends
 * the steps of BaseScenario with one Client step per session and pairs each with a ClientSession,
 * the list of waits, screens and keys that the runner plays while that client runs. The script
 * text, the Client step and the action list must agree, since the actions follow the script prompt
 * by prompt. After the run WriteClientOutputs stores each session's record, and uses
 * RequestsAsTerminalStream to convert line counts in the requests log to byte offsets in the
 * replayable stream.
 */
#include "ClientRuns.h"

#include "ScenarioTranslation.h"

#include <Emulator/Scenario/ScenarioParser.h>

#include <algorithm>
#include <cstdio>
#include <fstream>

namespace QemuHarness {

namespace {

using Kind = ClientAction::Kind;

// The helpers name only the fields their kind uses; designated initializers must keep the order in
// which ClientAction declares them: kind, text, keys, milliseconds.
ClientAction Wait(std::string text)
{
    return ClientAction { .kind = Kind::Wait, .text = std::move(text) };
}
ClientAction Quiet(unsigned milliseconds)
{
    return ClientAction { .kind = Kind::Quiet, .milliseconds = milliseconds };
}
ClientAction Screen(std::string label)
{
    return ClientAction { .kind = Kind::Screen, .text = std::move(label) };
}
ClientAction Keys(std::vector<std::string> keys)
{
    return ClientAction { .kind = Kind::Keys, .keys = std::move(keys) };
}
// The prompt travels in keys[0], which for this kind is text to look for and not a key name.
ClientAction PageUntil(std::string text, std::string prompt)
{
    return ClientAction { .kind = Kind::PageUntil, .text = std::move(text), .keys = { std::move(prompt) } };
}
ClientAction Finish()
{
    return ClientAction { .kind = Kind::Finish };
}

// The Shell's own prompts: its pause command's, and a page of output under -b.
constexpr char const* kPausePrompt = "any other key to continue";
// Neither this text nor kPausePrompt contains the other, so PageUntil can tell a page of output,
// which it answers with ENTER, from the pause it is to stop at.
constexpr char const* kPagePrompt = "ENTER to continue";
constexpr char const* kShellPrompt = "Shell> ";

// With the serial terminal in the splitter, so every screen has its serial copy: the
// splitter then offers only 80 x 25 (the one text mode the terminal and the console share).
constexpr char const* kShellScript
    = "ver\r\n"
      "pause\r\n"
      "mode\r\n"
      "pause\r\n"
      "cls\r\n"
      "pause\r\n"
      "map\r\n"
      "pause\r\n"
      "edit FS0:\\splash\\note.txt\r\n"
      // A -b command leaves the Shell's paging on for the rest of the script, so the long
      // outputs come last; dh's pages end with Q, which ends the script too.
      "help -b\r\n"
      "pause\r\n"
      "dh -b\r\n";

// Without the serial terminal: every text mode of the driver's console.
constexpr char const* kModesScript = "mode\r\n"
                                     "pause\r\n"
                                     "mode 98 31\r\n"
                                     "ver\r\n"
                                     "map\r\n"
                                     "pause\r\n"
                                     "mode 126 40\r\n"
                                     "help -b\r\n"
                                     "pause\r\n"
                                     "mode 80 25\r\n"
                                     "exit\r\n";

// The editor part of ShellSession counts on these three lines: two "down" keys from the first line
// reach the last, "end" goes behind its text, and " ok" is typed there.
constexpr char const* kNote = "A small file for the editor.\r\n"
                              "Second line.\r\n"
                              "Third line, the last.\r\n";

// Follows kShellScript step by step: each pause is met by a PageUntil, a screen and a space that
// lets the script go on. A wait looks only past the last text waited for, so the same prompt can
// be awaited again and again. The four pauses before the editor belong to ver, mode, cls and map.
// The help output must fill at least two pages, or the second page wait finds no prompt. The
// closing "exit" is typed by hand because Q has ended the script, and the client must return
// before the next session can start.
ClientSession ShellSession()
{
    return ClientSession { "shell",
        {
            PageUntil(kPausePrompt, kPagePrompt),
            Screen("ver"),
            Keys({ "spc" }),
            PageUntil(kPausePrompt, kPagePrompt),
            Screen("mode-list"),
            Keys({ "spc" }),
            PageUntil(kPausePrompt, kPagePrompt),
            Screen("cls"),
            Keys({ "spc" }),
            PageUntil(kPausePrompt, kPagePrompt),
            Screen("map-colours"),
            Keys({ "spc" }),
            Wait("note.txt"),
            Quiet(1000),
            Screen("edit-open"),
            Keys({ "down", "down", "end", "spc", "o", "k" }),
            Screen("edit-typed"),
            Keys({ "f3" }),
            Screen("edit-save-question"),
            Keys({ "n" }),
            Wait(kPagePrompt),
            Screen("help-page-1"),
            Keys({ "ret" }),
            Wait(kPagePrompt),
            Screen("help-page-2"),
            Keys({ "ret" }),
            PageUntil(kPausePrompt, kPagePrompt),
            Screen("help-end"),
            Keys({ "spc" }),
            Wait(kPagePrompt),
            Screen("dh-page-1"),
            Keys({ "ret" }),
            Wait(kPagePrompt),
            Screen("dh-page-2"),
            Keys({ "q" }),
            // Q breaks the script; the Shell is then at its prompt.
            Wait(kShellPrompt),
            Screen("dh-break"),
            Keys({ "e", "x", "i", "t", "ret" }),
        } };
}

// Pairs with kModesScript and its three pauses; the extra page wait catches the first page of help
// at 126 x 40. No keys follow the last pause, because the script itself restores 80 x 25 and
// exits.
ClientSession ModesSession()
{
    return ClientSession { "shell-modes",
        {
            PageUntil(kPausePrompt, kPagePrompt),
            Screen("mode-list"),
            Keys({ "spc" }),
            PageUntil(kPausePrompt, kPagePrompt),
            Screen("mode-98x31"),
            Keys({ "spc" }),
            Wait(kPagePrompt),
            Screen("mode-126x40-help"),
            Keys({ "ret" }),
            PageUntil(kPausePrompt, kPagePrompt),
            Screen("mode-126x40-help-end"),
            Keys({ "spc" }),
        } };
}

// The front page opens with "Select Language" highlighted; Device Manager is the next
// entry and Boot Manager the one after it.
ClientSession SetupSession()
{
    // One "down" selects Device Manager, and two "esc" leave first its form and then the device
    // list. The front page then still has Device Manager highlighted, so a single "down" reaches
    // Boot Manager. The Quiet steps stand where no particular text is awaited. Finish must be
    // last: this client does not return, so the run has to be ended from here.
    return ClientSession { "setup",
        {
            Wait("Select Entry"),
            Quiet(1000),
            Screen("front-page"),
            Keys({ "down" }),
            Screen("front-page-device-manager"),
            Keys({ "ret" }),
            Wait("Devices List"),
            Screen("device-manager"),
            Keys({ "ret" }),
            Quiet(1000),
            Screen("device-manager-form"),
            Keys({ "esc" }),
            Quiet(1000),
            Keys({ "esc" }),
            Wait("Select Entry"),
            Screen("front-page-again"),
            Keys({ "down" }),
            Keys({ "ret" }),
            Wait("Boot Manager Menu"),
            Screen("boot-manager"),
            Finish(),
        } };
}

// The default server's platform and state, the splash given up (a client draws on the
// plain text console), the console bound to the GOP and ReadyToBoot, as before a boot
// option starts.
Scenario BaseScenario(std::string name)
{
    // Only the platform and the state record are taken from the translation; the default
    // scenario's own steps are replaced below.
    auto translation = Translate(Emulator::DefaultScenario().ReleaseValue());
    Scenario scenario;
    scenario.name = std::move(name);
    scenario.platform = translation.scenario.platform;
    scenario.state = translation.scenario.state;
    // ClientPrepare stays last, so the Client steps that ClientScenario appends find the splitter
    // already holding both consoles.
    scenario.steps = {
        Step { .kind = Step::Kind::Splash, .slot = 0, .words = { "0" } },
        Step { .kind = Step::Kind::RestorePci },
        Step { .kind = Step::Kind::ConnectConsole },
        Step { .kind = Step::Kind::ReadyToBoot },
        Step { .kind = Step::Kind::ClientPrepare },
    };
    return scenario;
}

// Quotes a string for marks.json, putting a backslash before a quote or a backslash: a"b becomes
// "a\"b". Other characters pass unchanged, so the text must hold no control characters.
std::string JsonString(std::string const& text)
{
    std::string quoted = "\"";
    for (char character : text) {
        if (character == '"' || character == '\\')
            quoted += '\\';
        quoted += character;
    }
    return quoted + "\"";
}

// Binary mode keeps the bytes as they are, which the offsets in marks.json depend on. A file that
// cannot be opened leaves the stream failed, so that case returns false too.
bool WriteText(std::filesystem::path const& path, std::string const& text)
{
    std::ofstream file(path, std::ios::binary);
    file << text;
    return static_cast<bool>(file);
}

// Encodes one 16-bit unit by itself, in one byte below 0x80, two below 0x800 and three otherwise.
// The line-drawing character 0x2500 gives E2 94 80.
void AppendUtf8(std::string& bytes, char16_t unit)
{
    if (unit < 0x80) {
        bytes += static_cast<char>(unit);
    } else if (unit < 0x800) {
        bytes += static_cast<char>(0xC0 | (unit >> 6));
        bytes += static_cast<char>(0x80 | (unit & 0x3F));
    } else {
        bytes += static_cast<char>(0xE0 | (unit >> 12));
        bytes += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
        bytes += static_cast<char>(0x80 | (unit & 0x3F));
    }
}

// The attribute as SGR: bold for a bright foreground, then foreground and background in
// the ANSI order (EFI's blue, green, cyan, red, ... are ANSI 4, 2, 6, 1, ...).
std::string AttributeSgr(unsigned attribute)
{
    // EFI has blue in bit 0 and red in bit 2, ANSI the reverse, so the table swaps those two bits:
    // 1 becomes 4 and 3 becomes 6, while 0, 2, 5 and 7 stay.
    static constexpr unsigned kAnsi[8] = { 0, 4, 2, 6, 1, 5, 3, 7 };
    char text[32];
    // The bold part goes first because its 0 form resets all attributes and would wipe colours set
    // before it. Attribute 0x1F gives 1, 37 and 44: bold white on blue. Bit 7 is masked off and
    // has no effect.
    std::snprintf(text, sizeof(text), "\x1b[%um\x1b[3%um\x1b[4%um", (attribute & 0x08) != 0 ? 1u : 0u,
        kAnsi[attribute & 0x07], kAnsi[(attribute >> 4) & 0x07]);
    return text;
}

}

// Reads the log line by line. The text of an OutputString comes on lines of its own and is held in
// pending until the line with the call's status arrives; text whose status line never comes is
// left out. For the lines OutputString "Hi" and OutputString -> Success the offsets are 0, 0, 2.
RequestStream RequestsAsTerminalStream(std::string const& requests)
{
    RequestStream stream;
    // The entry for zero lines: offsets has one entry more than there are lines and is never
    // empty, which WriteClientOutputs relies on when it takes size() - 1.
    stream.offsets.push_back(0);
    std::u16string pending;
    size_t start = 0;
    while (start < requests.size()) {
        size_t end = requests.find('\n', start);
        // A last line without its newline still counts as a line, and start then passes the end of
        // the text, which stops the loop.
        if (end == std::string::npos)
            end = requests.size();
        std::string const line = requests.substr(start, end - start);
        start = end + 1;
        // The status must end the line or be followed by a space, so a longer word that merely
        // begins with Success does not count. The OutputString branches do not look at this flag.
        bool const succeeded = line.ends_with("-> Success") || line.find("-> Success ") != std::string::npos;
        unsigned first = 0;
        unsigned second = 0;
        if (line.rfind("OutputString \"", 0) == 0) {
            pending += RequestText(line);
        } else if (line.rfind("OutputString -> ", 0) == 0) {
            // A string the console could not show whole still showed what it could.
            for (char16_t unit : pending) {
                if (unit != 0xFFF0 && unit != 0xFFF1)
                    AppendUtf8(stream.bytes, unit);
            }
            // Without this the next call would send the same text again.
            pending.clear();
        } else if (succeeded && std::sscanf(line.c_str(), "SetAttribute 0x%x", &first) == 1) {
            stream.bytes += AttributeSgr(first);
        } else if (succeeded && std::sscanf(line.c_str(), "SetCursorPosition %u %u", &first, &second) == 2) {
            char text[24];
            // The log gives column then row, counted from 0; the terminal wants row then column,
            // counted from 1. "SetCursorPosition 5 2" becomes row 03, column 06.
            std::snprintf(text, sizeof(text), "\x1b[%02u;%02uH", second + 1, first + 1);
            stream.bytes += text;
        } else if (succeeded
            && (line.rfind("ClearScreen", 0) == 0 || line.rfind("SetMode -> ", 0) == 0
                || line.rfind("Reset -> ", 0) == 0)) {
            // Erasing the display leaves a terminal's cursor where it was, so the move to the top
            // left corner is sent as well.
            stream.bytes += "\x1b[2J\x1b[01;01H";
        } else if (succeeded && std::sscanf(line.c_str(), "EnableCursor %u", &first) == 1) {
            stream.bytes += first != 0 ? "\x1b[?25h" : "\x1b[?25l";
        }
        // Runs for every line, including failed calls and text still pending, so that the index
        // stays equal to the number of lines read.
        stream.offsets.push_back(stream.bytes.size());
    }
    return stream;
}

// Keep in step with the names ClientScenario compares against.
std::vector<std::string> ClientNames()
{
    return { "shell", "setup" };
}

std::optional<Scenario> ClientScenario(std::string const& client)
{
    if (client == "shell") {
        Scenario scenario = BaseScenario("client-shell");
        // The drive's splash directory is FS0:\splash in the Shell, so these paths must match the
        // ones in the load options below and in the script's edit command.
        scenario.files = { { "splash/shell.nsh", kShellScript }, { "splash/modes.nsh", kModesScript },
            { "splash/note.txt", kNote } };
        // The first word must equal the name in the matching ClientSession; the load options start
        // with the program's name, then the script to run.
        scenario.steps.push_back(Step { .kind = Step::Kind::Client,
            .words = { "shell", "EFI Internal Shell", "Shell.efi FS0:\\splash\\shell.nsh" } });
        // Its place between the two Client steps matters: the first session keeps the serial
        // terminal, the second sees the driver's console alone with its full list of text modes.
        scenario.steps.push_back(Step { .kind = Step::Kind::SerialConsoleOff });
        scenario.steps.push_back(Step { .kind = Step::Kind::Client,
            .words = { "shell-modes", "EFI Internal Shell", "Shell.efi FS0:\\splash\\modes.nsh" } });
        scenario.clients = { ShellSession(), ModesSession() };
        return scenario;
    }
    if (client == "setup") {
        Scenario scenario = BaseScenario("client-setup");
        // No load options are given, and no step can follow, since SetupSession finishes the run
        // while the client is still up.
        scenario.steps.push_back(Step { .kind = Step::Kind::Client, .words = { "setup", "UiApp" } });
        scenario.clients = { SetupSession() };
        return scenario;
    }
    return std::nullopt;
}

// A failure does not stop the work: each write stands to the left of "&& written", so the
// remaining files are still attempted and the result only remembers that one failed.
bool WriteClientOutputs(RunResult const& result, std::filesystem::path const& directory)
{
    bool written = true;
    for (auto const& client : result.clients) {
        auto const folder = directory / client.name;
        std::error_code error;
        // Clears pictures of an earlier run, which could otherwise remain under names this run
        // does not write. The error codes are not examined; a folder that could not be made shows
        // up as failed writes below.
        std::filesystem::remove_all(folder, error);
        std::filesystem::create_directories(folder, error);
        auto const stream = RequestsAsTerminalStream(client.requests);
        std::string marks = "{\"terminal\":\"vtutf8\", \"oracle\":"
            + JsonString(client.serialConsole ? "serial" : "requests") + ", \"screens\":[";
        for (size_t index = 0; index < client.screens.size(); ++index) {
            auto const& screen = client.screens[index];
            written = WritePng(folder / screen.file, screen.picture) && written;
            // A line count beyond the log is held to the last entry, the whole stream: with three
            // lines offsets has four entries, and a count of 5 uses index 3.
            size_t const requestOffset = stream.offsets[std::min(screen.requestLines, stream.offsets.size() - 1)];
            char entry[320];
            std::snprintf(entry, sizeof(entry),
                "%s\n  {\"file\":%s, \"serialOffset\":%zu, \"columns\":%u, \"rows\":%u, \"mode\":%d, \"requestLines\":%zu, "
                "\"requestOffset\":%zu}",
                index == 0 ? "" : ",", JsonString(screen.file).c_str(), screen.serialOffset, screen.columns,
                screen.rows, screen.mode, screen.requestLines, requestOffset);
            marks += entry;
        }
        marks += "\n]}\n";
        written = WriteText(folder / "marks.json", marks) && written;
        written = WriteText(folder / "serial.raw", client.serial) && written;
        written = WriteText(folder / "requests.log", client.requests) && written;
        written = WriteText(folder / "requests.vt", stream.bytes) && written;
    }
    return written;
}

}
