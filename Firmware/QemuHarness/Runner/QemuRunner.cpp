/*
 * Runs one scenario in QEMU from start to finish: it lays out a FAT drive with the harness, the
 * driver and a generated script, starts QEMU, serves the guest's control line and collects logs
 * and pictures into a RunResult. Run holds the main loop and answers the harness line by line;
 * while a client session plays, it lends both channels to a ClientDriver, which sends keys and
 * takes screens. The listening sockets must exist before the QEMU process starts, and the log
 * files are read only after it has ended. The remaining functions turn console output and text
 * requests back into plain text and pictures into PNG.
 */
#include "QemuRunner.h"

#include <png.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

// POSIX leaves this declaration to the program. It is handed to posix_spawn so that QEMU inherits
// the runner's environment.
extern char** environ;

namespace QemuHarness {

namespace {

using Clock = std::chrono::steady_clock;

// Wraps a text as one quoted word of the script, so spaces, quotes and line ends cannot split it.
// A tab becomes \t, and bytes outside printable ASCII become \xNN, 0xE9 for example \xE9. The loop
// variable is unsigned because a negative char would be widened and printed as FFFFFFE9.
std::string Quote(std::string const& text)
{
    std::string quoted = "\"";
    for (unsigned char character : text) {
        if (character == '"' || character == '\\') {
            quoted += '\\';
            quoted += static_cast<char>(character);
        } else if (character == '\n') {
            quoted += "\\n";
        } else if (character == '\t') {
            quoted += "\\t";
        } else if (character < 0x20 || character >= 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof(escape), "\\x%02X", character);
            quoted += escape;
        } else {
            quoted += static_cast<char>(character);
        }
    }
    return quoted + "\"";
}

// Pads to 8 digits, or to 16 once the value needs more than 32 bits: 3 gives 0x00000003, while a
// 64-bit EFI error such as 0x8000000000000003 keeps all its digits. The longest result is 18
// characters and fits the buffer.
std::string Hex(uint64_t value)
{
    char text[24];
    std::snprintf(
        text, sizeof(text), value > 0xFFFFFFFF ? "0x%016llX" : "0x%08llX", static_cast<unsigned long long>(value));
    return text;
}

// Two digits a byte without separators, so the bytes 01 and AB become one script word, 01AB. The
// leading zero matters, as the reader could not find the byte borders without it.
std::string HexBytes(std::vector<uint8_t> const& bytes)
{
    std::string text;
    for (uint8_t byte : bytes) {
        char pair[4];
        std::snprintf(pair, sizeof(pair), "%02X", byte);
        text += pair;
    }
    return text;
}

// Writes the option lines that describe the platform's drivers. An absent provider or unset
// optional value writes no line at all, which is how the harness tells "not given" from a given
// zero.
void WriteProviderOptions(std::ostringstream& script, Platform const& platform)
{
    auto position = [&](char const* name, std::optional<Position> const& at) {
        if (at)
            script << name << " " << at->column << " " << at->row << "\n";
    };
    auto const& module = platform.personalityModule;
    if (module.present) {
        script << "personality-module " << Hex(module.status) << " " << Hex(module.optionsStatus) << "\n";
        // Only the fact that there is a logo goes into the script; Run writes its words to a
        // binary file of their own on the same drive.
        if (!module.logo.empty())
            script << "personality-module-logo\n";
        position("personality-module-position", module.position);
        auto field = [&](char const* name, std::optional<uint16_t> const& value) {
            if (value)
                script << name << " " << *value << "\n";
        };
        field("personality-module-energy-star-x", module.energyStarX);
        field("personality-module-energy-star-y", module.energyStarY);
        field("personality-module-flags", module.flags);
    }
    auto const& logo = platform.platformLogo;
    if (logo.present) {
        script << "platform-logo " << Hex(logo.status) << "\n";
        if (!logo.logo.empty())
            script << "platform-logo-logo\n";
        position("platform-logo-position", logo.position);
    }
    // Written even when the settings are absent, because the harness assumes they are present
    // until a line says otherwise.
    script << "settings " << (platform.settings.present ? 1 : 0) << " " << Hex(platform.settings.status) << "\n";
    if (platform.settings.energyStarDisplay)
        script << "setting-energy-star-display " << HexBytes(*platform.settings.energyStarDisplay) << "\n";
    if (platform.headerText.present)
        script << "header-text " << Quote(platform.headerText.line) << "\n";
}

// Replaces an existing file. A path that cannot be opened leaves the stream in a failed state, so
// the write does nothing and the result is false.
bool WriteFile(std::filesystem::path const& path, void const* data, size_t size)
{
    std::ofstream file(path, std::ios::binary);
    file.write(static_cast<char const*>(data), static_cast<std::streamsize>(size));
    return static_cast<bool>(file);
}

// A file that is missing or cannot be opened reads as an empty string, not as an error. Callers
// notice by the content: ReadPpm, for one, rejects it for want of a P6 signature.
std::string ReadFile(std::filesystem::path const& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// A listening Unix socket that QEMU connects to: the runner is the server, so that it
// is ready before QEMU starts and no connection attempt can race QEMU's start-up.
class Listener {
public:
    explicit Listener(std::filesystem::path const& path)
    {
        // Close-on-exec keeps the descriptor out of the QEMU process that is spawned later.
        m_socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::string text = path.string();
        if (m_socket < 0 || text.size() >= sizeof(address.sun_path))
            return;
        // The extra byte copies the terminating null, which is why a path as long as sun_path
        // itself is already too long.
        std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
        // bind refuses a path that already exists, so a socket file left by an earlier run must be
        // gone; Run empties the work directory first. The backlog of one is enough for QEMU's
        // single connection per socket.
        if (::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0
            || ::listen(m_socket, 1) != 0) {
            ::close(m_socket);
            m_socket = -1;
        }
    }
    ~Listener()
    {
        if (m_socket >= 0)
            ::close(m_socket);
    }
    Listener(Listener const&) = delete;
    Listener& operator=(Listener const&) = delete;

    [[nodiscard]] bool Valid() const { return m_socket >= 0; }
    // Returns the connected descriptor, which the caller then owns, or -1 when nobody connected by
    // the deadline. Polling in slices of 100 ms lets the loop look at the clock again instead of
    // blocking in accept.
    [[nodiscard]] int Accept(Clock::time_point deadline) const
    {
        pollfd entry { m_socket, POLLIN, 0 };
        while (Clock::now() < deadline) {
            int ready = ::poll(&entry, 1, 100);
            if (ready > 0)
                return ::accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC);
        }
        return -1;
    }

private:
    int m_socket { -1 };
};

// Line-at-a-time reading and writing over a connected socket, with a deadline.
class LineChannel {
public:
    // Takes ownership of the descriptor. Accept's -1 may be passed straight in; Valid then reports
    // false and the destructor closes nothing.
    explicit LineChannel(int socket)
        : m_socket(socket)
    {
    }
    ~LineChannel()
    {
        if (m_socket >= 0)
            ::close(m_socket);
    }
    LineChannel(LineChannel const&) = delete;
    LineChannel& operator=(LineChannel const&) = delete;

    [[nodiscard]] bool Valid() const { return m_socket >= 0; }

    // Returns the next line without its line end, or nothing when the deadline passed or the peer
    // closed. The buffer is searched before the clock is read, so a line that has already arrived
    // is delivered even after the deadline. Bytes after the line end wait for the next call: from
    // "ok\r\nlog x" the caller gets "ok" and "log x" stays buffered until its own line end comes.
    [[nodiscard]] std::optional<std::string> ReadLine(Clock::time_point deadline)
    {
        for (;;) {
            auto end = m_buffer.find('\n');
            if (end != std::string::npos) {
                std::string line = m_buffer.substr(0, end);
                m_buffer.erase(0, end + 1);
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                return line;
            }
            auto now = Clock::now();
            if (now >= deadline)
                return std::nullopt;
            pollfd entry { m_socket, POLLIN, 0 };
            auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
            // At most 200 ms a turn, which also keeps a distant deadline within poll's int. A
            // timeout or an interrupted poll just goes round again.
            if (::poll(&entry, 1, static_cast<int>(std::min<long long>(wait, 200))) <= 0)
                continue;
            char chunk[4096];
            ssize_t got = ::read(m_socket, chunk, sizeof(chunk));
            // Zero means that the other side closed the connection. An unfinished line in the
            // buffer is not delivered.
            if (got <= 0)
                return std::nullopt;
            m_buffer.append(chunk, static_cast<size_t>(got));
        }
    }

    bool WriteLine(std::string const& line)
    {
        std::string text = line + "\n";
        size_t written = 0;
        // A stream socket may accept only part of the text, so the rest is offered again until all
        // of it is written.
        while (written < text.size()) {
            ssize_t done = ::write(m_socket, text.data() + written, text.size() - written);
            if (done <= 0)
                return false;
            written += static_cast<size_t>(done);
        }
        return true;
    }

private:
    int m_socket { -1 };
    std::string m_buffer;
};

// QMP: after its greeting and the capabilities handshake, one command at a time; events
// that arrive in between are skipped.
std::optional<std::string> QmpCommand(LineChannel& qmp, std::string const& command, Clock::time_point deadline)
{
    // The result reads the other way round from a success flag: an empty optional means the
    // command was carried out, and a text says why it was not. Callers therefore test for failure
    // with a plain if.
    if (!qmp.WriteLine(command))
        return "the QMP socket closed";
    for (;;) {
        auto line = qmp.ReadLine(deadline);
        if (!line)
            return "QMP did not answer";
        // QMP answers a command with an object holding either "return" or "error"; a line with
        // neither is passed over and the wait goes on until the same deadline.
        if (line->find("\"return\"") != std::string::npos)
            return std::nullopt;
        if (line->find("\"error\"") != std::string::npos)
            return "QMP refused: " + *line;
    }
}

// Reads the binary PPM that QEMU's screendump writes, with 8 bits a sample. Each pixel becomes
// 0x00RRGGBB. A missing file, another format, a maximum other than 255 or too few samples gives no
// picture.
std::optional<Screenshot> ReadPpm(std::filesystem::path const& path, std::string const& name)
{
    std::string data = ReadFile(path);
    size_t at = 0;
    // Header fields may be separated by any mix of whitespace and # comments, so after each
    // comment the whitespace is skipped afresh.
    auto skip = [&] {
        for (;;) {
            while (at < data.size() && std::isspace(static_cast<unsigned char>(data[at])))
                ++at;
            if (at < data.size() && data[at] == '#') {
                while (at < data.size() && data[at] != '\n')
                    ++at;
                continue;
            }
            return;
        }
    };
    // Returns -1 when no digit follows; the check of the three header numbers rejects it, so a
    // truncated header needs no handling of its own.
    auto number = [&]() -> long {
        skip();
        long value = 0;
        bool any = false;
        while (at < data.size() && std::isdigit(static_cast<unsigned char>(data[at]))) {
            value = value * 10 + (data[at++] - '0');
            any = true;
        }
        return any ? value : -1;
    };
    if (data.compare(0, 2, "P6") != 0)
        return std::nullopt;
    at = 2;
    long width = number();
    long height = number();
    long maximum = number();
    if (width <= 0 || height <= 0 || maximum != 255 || at >= data.size())
        return std::nullopt;
    // Exactly one is stepped over and not the whole run of whitespace: a first sample of 0x20 or
    // 0x0A would look like more of it, and skipping it would shift every colour.
    ++at;   // the one whitespace character before the samples
    size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    if (data.size() - at < count * 3)
        return std::nullopt;
    Screenshot screenshot { name, static_cast<uint32_t>(width), static_cast<uint32_t>(height),
        std::vector<uint32_t>(count) };
    auto const* samples = reinterpret_cast<unsigned char const*>(data.data() + at);
    for (size_t index = 0; index < count; ++index) {
        // The samples come in the order red, green, blue: 0x12, 0x34, 0x56 give 0x123456. WritePng
        // takes them apart in the same order.
        screenshot.pixels[index] = (uint32_t { samples[3 * index] } << 16) | (uint32_t { samples[3 * index + 1] } << 8)
            | uint32_t { samples[3 * index + 2] };
    }
    return screenshot;
}

// Looks along PATH as a shell would and returns the first executable match. The search is done
// here because posix_spawn, unlike posix_spawnp, takes a path and does not search. An empty PATH
// entry yields the bare name, which means the current directory.
std::optional<std::filesystem::path> FindProgram(std::string const& name)
{
    char const* path = std::getenv("PATH");
    std::stringstream directories(path != nullptr ? path : "/usr/bin:/bin");
    std::string directory;
    while (std::getline(directories, directory, ':')) {
        std::filesystem::path candidate = std::filesystem::path(directory) / name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

// Builds QEMU's whole command line. The first element is the program's path, which QemuProcess
// uses both as argv[0] and as the file to start. Everything the guest writes goes to files under
// the work directory, under the names Run reads back later.
std::vector<std::string> QemuArguments(Prerequisites const& tools, bool banked, std::filesystem::path const& work)
{
    auto in = [&](char const* name) { return (work / name).string(); };
    std::vector<std::string> arguments { tools.qemu.string() };
    if (banked) {
        // A PCI expander bridge: a root bus of its own, numbered BankedExpanderBus, whose
        // ports and window are the machine's, with QEMU's PCI-to-PCI bridge at device 0
        // and the standard VGA behind it at device 0 of the next bus. No bridge of QEMU's
        // stands where the driver's path has its root port (see the harness's topology).
        arguments.insert(arguments.end(),
            { "-machine", "pc,accel=tcg", "-vga", "none", "-device",
                "pxb,id=videoroot,bus=pci.0,addr=0x5,bus_nr=" + std::to_string(BankedExpanderBus), "-device",
                "VGA,bus=videoroot,addr=0x0" });
    } else {
        // The VGA behind a root port at 00:06.0 and a PCI-to-PCI bridge: OVMF numbers the
        // buses 0 -> 1 -> 2, the path the driver opens with BusBase 0.
        arguments.insert(arguments.end(),
            { "-machine", "q35,accel=tcg", "-vga", "none", "-device",
                "pcie-root-port,id=rp,bus=pcie.0,addr=0x6,chassis=1", "-device",
                "pcie-pci-bridge,id=br,bus=rp,addr=0x0", "-device", "VGA,bus=br,addr=0x0" });
    }
    // The order of the -serial options assigns the ports: debug log on COM1, console log on COM2,
    // nothing on COM3, and so the control socket on COM4, where the harness expects it. Dropping
    // the "null" would move the control line to COM3. Both sockets connect as clients, so their
    // listeners must already be there. -no-reboot makes a guest reset end QEMU instead of booting
    // the harness a second time.
    arguments.insert(arguments.end(),
        { "-m", "512", "-display", "none", "-net", "none", "-no-reboot", "-drive",
            "if=pflash,format=raw,unit=0,readonly=on,file=" + tools.ovmfCode.string(), "-drive",
            "if=pflash,format=raw,unit=1,file=" + in("vars.fd"), "-drive", "file=fat:rw:" + in("fat") + ",format=raw",
            "-chardev", "file,id=debug,path=" + in("com1.log"), "-chardev", "file,id=console,path=" + in("com2.log"),
            "-chardev", "socket,id=control,path=" + in("control.sock"), "-chardev",
            "socket,id=qmp,path=" + in("qmp.sock"), "-serial", "chardev:debug", "-serial", "chardev:console", "-serial",
            "null", "-serial", "chardev:control", "-mon", "chardev=qmp,mode=control" });
    return arguments;
}

class QemuProcess {
public:
    // Starts QEMU at once; Started tells whether it worked. The argument strings are only
    // borrowed, and need to live until posix_spawn returns.
    explicit QemuProcess(std::vector<std::string> const& arguments, std::filesystem::path const& log)
    {
        std::vector<char*> argv;
        for (auto const& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        // posix_spawn finds the end of the list by this null pointer.
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        // The actions run in the child in the order they are added. Standard output has to be the
        // log file before standard error is made a copy of it, or QEMU's error messages would go
        // to the runner's own output.
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    // Covers the early returns of Run: with no grace the process is killed and reaped at once.
    // After an explicit Stop the pid is already -1 and this does nothing.
    ~QemuProcess() { Stop(std::chrono::seconds(0)); }
    QemuProcess(QemuProcess const&) = delete;
    QemuProcess& operator=(QemuProcess const&) = delete;

    [[nodiscard]] bool Started() const { return m_pid > 0; }

    // Waits for QEMU to leave by itself, then ends it.
    void Stop(std::chrono::milliseconds grace)
    {
        if (m_pid <= 0)
            return;
        auto deadline = Clock::now() + grace;
        int status = 0;
        while (Clock::now() < deadline) {
            // A successful waitpid also frees the pid for reuse by the system. Setting the member
            // to -1 right away keeps a later Stop from signalling a stranger's process.
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                return;
            }
            ::usleep(20000);
        }
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
    }

private:
    pid_t m_pid { -1 };
};

// Plays a client session's actions while the client runs: the harness is inside the
// client's StartImage and only sends "req" lines (the client's text-output calls) and
// "log" lines, which are taken in as they come.
class ClientDriver {
public:
    // Drive returns a string with three meanings: empty, this word, or a reason for failure. Run
    // compares it by content, so no failure text may be equal to it.
    static constexpr char const* Finished = "finished";

    // Made anew for each client run, so the collected text and the search position start empty. It
    // keeps references to the result, the channels and the options and must not outlive them. The
    // deadline is that of the whole run, not of the session.
    ClientDriver(RunResult& result, LineChannel& harness, LineChannel& qmp, std::filesystem::path const& work,
        RunOptions const& options, Clock::time_point deadline, Clock::time_point started)
        : m_result(result)
        , m_harness(harness)
        , m_qmp(qmp)
        , m_work(work)
        , m_options(options)
        , m_deadline(deadline)
        , m_started(started)
    {
    }

    // The "client NAME mode M CxR" line the harness sent before starting the client.
    void Begin(ClientSession const& session, std::string const& line)
    {
        // The record has to be in the result before any line is pumped, because Pump and
        // TakeScreen work on the last entry of the list. The serial log's present size is kept so
        // that Run can later cut this client's part out of the whole log.
        ClientRecord record;
        record.name = session.name;
        record.serialStart = SerialSize();
        // The serial console counts as on for the first client and otherwise as it was for the one
        // before. The harness log accumulates over the run, so the message of an earlier step that
        // switched it off is still found here.
        record.serialConsole = m_result.clients.empty() || m_result.clients.back().serialConsole;
        if (m_result.harnessLog.find("log client: COM2's terminal stopped") != std::string::npos)
            record.serialConsole = false;
        m_result.clients.push_back(std::move(record));
        ReadMode(line);
    }

    // Empty when every action was done, Finished when the last one ended the run, or why it failed.
    std::string Drive(ClientSession const& session)
    {
        // Strictly in order, and the first failure ends the session. Each waiting action keeps
        // pumping the control line, since that is the only way new output of the client gets into
        // m_text.
        for (auto const& action : session.actions) {
            switch (action.kind) {
            case ClientAction::Kind::Wait: {
                // A single wait gets at most 60 seconds, and never more than what is left of the
                // run.
                auto waitUntil = std::min(m_deadline, Clock::now() + std::chrono::seconds(60));
                std::u16string const wanted(action.text.begin(), action.text.end());
                for (;;) {
                    auto found = m_text.find(wanted, m_searchFrom);
                    if (found != std::u16string::npos) {
                        // The search position moves past the match, so the same output cannot
                        // satisfy two waits. A 6-character text found at 120 sets it to 126, and a
                        // second wait for the same prompt needs the client to write it again.
                        m_searchFrom = found + wanted.size();
                        break;
                    }
                    if (Clock::now() >= waitUntil)
                        return "the client never wrote \"" + action.text + "\"";
                    if (!Pump(Clock::now() + std::chrono::milliseconds(100)))
                        return "the harness stopped talking";
                }
                break;
            }
            case ClientAction::Kind::Quiet:
                if (!Quiet(std::chrono::milliseconds(action.milliseconds)))
                    return "the client did not become quiet";
                break;
            case ClientAction::Kind::Screen: {
                // The picture, the serial log and the requests are recorded together; waiting for
                // a pause first makes them describe the same state of the screen.
                if (!Quiet(std::chrono::milliseconds(250)))
                    return "the client did not become quiet";
                auto refused = TakeScreen(action.text);
                if (!refused.empty())
                    return refused;
                break;
            }
            case ClientAction::Kind::Keys:
                for (auto const& key : action.keys) {
                    // QMP has no short form of sendkey here, so the monitor's own command is
                    // wrapped in human-monitor-command. The 40 is the hold time in milliseconds.
                    auto refused = QmpCommand(m_qmp,
                        R"({"execute":"human-monitor-command","arguments":{"command-line":"sendkey )" + key
                            + R"( 40"}})",
                        m_deadline);
                    if (refused)
                        return "sendkey " + key + ": " + *refused;
                    // The key is released after 40 ms; the next one comes after that.
                    if (!Pump(Clock::now() + std::chrono::milliseconds(60)))
                        return "the harness stopped talking";
                }
                break;
            // Pages through long output until the wanted text appears. The first entry of keys is
            // not a key here but the text of the pager's prompt, and at() throws when it is
            // missing.
            case ClientAction::Kind::PageUntil: {
                auto waitUntil = std::min(m_deadline, Clock::now() + std::chrono::seconds(90));
                std::u16string const wanted(action.text.begin(), action.text.end());
                std::u16string const page(action.keys.at(0).begin(), action.keys.at(0).end());
                for (;;) {
                    // The wanted text is looked for before the prompt, so no further page is
                    // turned once it is there.
                    auto found = m_text.find(wanted, m_searchFrom);
                    if (found != std::u16string::npos) {
                        m_searchFrom = found + wanted.size();
                        break;
                    }
                    auto prompt = m_text.find(page, m_searchFrom);
                    if (prompt != std::u16string::npos) {
                        // Moving past the prompt makes sure that each one gets a single Enter;
                        // otherwise the next turn of the loop would find the same prompt and press
                        // the key again.
                        m_searchFrom = prompt + page.size();
                        if (QmpCommand(m_qmp,
                                R"({"execute":"human-monitor-command","arguments":{"command-line":"sendkey ret 40"}})",
                                m_deadline))
                            return "sendkey ret refused";
                    }
                    if (Clock::now() >= waitUntil)
                        return "the client never wrote \"" + action.text + "\"";
                    if (!Pump(Clock::now() + std::chrono::milliseconds(100)))
                        return "the harness stopped talking";
                }
                break;
            }
            case ClientAction::Kind::Finish:
                // Ends the run while the client is still active. Actions listed after this one are
                // not played, and Run leaves its loop without waiting for the client to return.
                return Finished;
            }
        }
        return {};
    }

private:
    // Zero while the file does not exist yet; the error_code form is used so that this does not
    // throw.
    size_t SerialSize() const
    {
        std::error_code error;
        auto size = std::filesystem::file_size(m_work / "com2.log", error);
        return error ? 0 : static_cast<size_t>(size);
    }

    // "... mode M CxR" at the end of a client or SetMode line.
    void ReadMode(std::string const& line)
    {
        // The last " mode " counts, in case the words before it contain the same text. "client
        // shell mode 2 128x40" sets mode 2, 128 columns and 40 rows. A line without the three
        // numbers, or with zero columns, leaves the previous values standing.
        auto at = line.rfind(" mode ");
        if (at == std::string::npos)
            return;
        int mode = 0;
        unsigned columns = 0;
        unsigned rows = 0;
        if (std::sscanf(line.c_str() + at, " mode %d %ux%u", &mode, &columns, &rows) == 3 && columns != 0) {
            m_mode = mode;
            m_columns = columns;
            m_rows = rows;
        }
    }

    // Takes the harness's lines until the time; false when the line closed.
    bool Pump(Clock::time_point until)
    {
        // Works through the lines in three ways: "req" lines feed the client's record and m_text,
        // "log" lines go to the harness log, and any other line ends the session.
        for (;;) {
            auto line = m_harness.ReadLine(until);
            // ReadLine gives nothing both at the deadline and on a closed socket. The clock tells
            // them apart: nothing before the time was up means that the line closed.
            if (!line)
                return Clock::now() >= until;
            // A full-screen client (the editor) puts the cursor where it already is on every
            // turn of its loop: that changes no cell, so it does not count as drawing.
            bool const sameCursor = line->rfind("req SetCursorPosition ", 0) == 0 && *line == m_lastCursor;
            if (line->rfind("req SetCursorPosition ", 0) == 0)
                m_lastCursor = *line;
            if (!sameCursor)
                ++m_linesSeen;
            char stamp[16];
            std::snprintf(
                stamp, sizeof(stamp), "%6.2f ", std::chrono::duration<double>(Clock::now() - m_started).count());
            if (line->rfind("req ", 0) == 0) {
                auto& record = m_result.clients.back();
                std::string request = line->substr(4);
                // One line for each request, which lets TakeScreen count the requests so far by
                // counting line ends.
                record.requests += request + "\n";
                m_text += RequestText(request);
                // A client may change the text mode while it runs; screens taken afterwards must
                // carry the new size.
                if (request.rfind("SetMode -> ", 0) == 0 || request.rfind("Reset -> ", 0) == 0)
                    ReadMode(request);
                continue;
            }
            m_result.harnessLog += stamp + *line + "\n";
            if (line->rfind("log ", 0) != 0)
                return false;   // the client returned before the session's actions were done
        }
    }

    // No call of the client that draws, and nothing from the harness, for the whole time.
    // Every call comes to the runner after the splitter passed it on, so the serial
    // console's copy of it is complete by then; only the serial bytes of the cursor
    // repeated in place may go on.
    bool Quiet(std::chrono::milliseconds span)
    {
        // Each window must pass entirely without a counted line, and a line anywhere in it costs
        // the whole window. With a span of 250 ms and one line at 100 ms, the first window ends at
        // 250 without success and the second at 500 with it. A client that keeps drawing is given
        // up after 30 seconds.
        auto giveUp = std::min(m_deadline, Clock::now() + std::chrono::seconds(30));
        while (Clock::now() < giveUp) {
            size_t lines = m_linesSeen;
            if (!Pump(Clock::now() + span))
                return false;
            if (lines == m_linesSeen)
                return true;
        }
        return false;
    }

    // Returns an empty string on success or the reason for failure. Files are numbered within the
    // client, so the first screen labelled "menu" is 01-menu.png.
    std::string TakeScreen(std::string const& label)
    {
        auto& record = m_result.clients.back();
        char number[8];
        std::snprintf(number, sizeof(number), "%02zu-", record.screens.size() + 1);
        std::string file = number + label + ".png";
        auto ppm = m_work / (record.name + "-" + label + ".ppm");
        auto refused = QmpCommand(
            m_qmp, R"({"execute":"screendump","arguments":{"filename":")" + ppm.string() + "\"}}", m_deadline);
        if (refused)
            return *refused;
        auto picture = ReadPpm(ppm, file);
        if (!picture)
            return "QEMU's screendump " + ppm.string() + " is not a PPM picture";
        ClientScreen screen;
        screen.file = file;
        // Together with the request count this fixes how far the client's output had come when the
        // picture was taken. The offset is relative to the client's own start, as the serial text
        // Run cuts out later begins there too.
        screen.serialOffset = SerialSize() - record.serialStart;
        screen.requestLines = static_cast<size_t>(std::count(record.requests.begin(), record.requests.end(), '\n'));
        screen.columns = m_columns;
        screen.rows = m_rows;
        screen.mode = m_mode;
        screen.picture = std::move(*picture);
        char stamp[16];
        std::snprintf(stamp, sizeof(stamp), "%6.2f ", std::chrono::duration<double>(Clock::now() - m_started).count());
        m_result.harnessLog += stamp + std::string("runner: ") + record.name + " screen " + file + "\n";
        record.screens.push_back(std::move(screen));
        return {};
    }

    RunResult& m_result;
    LineChannel& m_harness;
    LineChannel& m_qmp;
    std::filesystem::path m_work;
    RunOptions const& m_options;
    Clock::time_point m_deadline;
    Clock::time_point m_started;
    // All text the client has written through OutputString in this session, joined without regard
    // to call borders, so a text written in several pieces is still found as long as no other text
    // comes between them.
    std::u16string m_text;
    size_t m_searchFrom { 0 };
    // Counts lines that may mean drawing; Quiet only compares two readings of it.
    size_t m_linesSeen { 0 };
    std::string m_lastCursor;
    int m_mode { 0 };
    // The size assumed until a line from the harness reports another.
    unsigned m_columns { 80 };
    unsigned m_rows { 25 };
};

}

// The first picture of that name, or null. The pointer leads into the vector of this result and is
// valid only while that is neither changed nor destroyed.
Screenshot const* RunResult::Find(std::string const& name) const
{
    for (auto const& screenshot : screenshots) {
        if (screenshot.name == name)
            return &screenshot;
    }
    return nullptr;
}

// Adds to the end of the scenario a mark, a picture, one status code and a second picture. The
// order matters: the mark fixes the log sizes before the code is sent, and the two pictures
// enclose it, so whatever it changes shows as a difference between them.
void AppendLateProgressCheck(Scenario& scenario)
{
    scenario.steps.push_back(Step { .kind = Step::Kind::Mark, .words = { LateCodeMark } });
    scenario.steps.push_back(Step { .kind = Step::Kind::Screenshot, .words = { BeforeLateCodeScreen } });
    scenario.steps.push_back(Step { .kind = Step::Kind::StatusCode, .codeType = 1, .value = 0x0381100F });
    scenario.steps.push_back(Step { .kind = Step::Kind::Screenshot, .words = { AfterLateCodeScreen } });
}

// Turns the scenario into the line format the harness reads: options, the "start" line, then one
// line a step. Verbs and argument order here must match those in the harness, which answers a step
// it does not know with an invalid-parameter status.
std::string ScriptText(Scenario const& scenario)
{
    auto const& platform = scenario.platform;
    std::ostringstream script;
    script << "# " << scenario.name << "\n";
    script << "banked " << (platform.banked ? 1 : 0) << "\n";
    script << "update-mode " << (platform.updateMode ? 1 : 0) << "\n";
    script << "bios-update-wording " << (platform.biosUpdateWording ? 1 : 0) << "\n";
    // Widened to unsigned because a byte-sized integer would be streamed as a character instead of
    // a number.
    script << "bmc-support-level " << unsigned { platform.bmcSupportLevel } << "\n";
    script << "paint-initial-splash " << (platform.paintInitialSplash ? 1 : 0) << "\n";
    WriteProviderOptions(script, platform);
    script << "separate-console 1\n";
    if (platform.banked)
        script << "expander-bus " << unsigned { BankedExpanderBus } << "\n";
    // The harness reads options up to this line and runs everything after it as steps, so an
    // option written below it would have no effect.
    script << "start\n";
    for (auto const& step : scenario.steps) {
        switch (step.kind) {
        case Step::Kind::StatusCode:
            // A type of 1 with the value 0x0381100F becomes "status-code 1 0x0381100F"; the
            // harness reads numbers in both notations.
            script << "status-code " << step.codeType << " " << Hex(step.value);
            break;
        case Step::Kind::DriverStarts:
            script << "driver-starts " << step.count;
            break;
        case Step::Kind::Splash:
            script << "splash " << step.slot;
            // Each word is quoted on its own, so a message with spaces remains one argument, and
            // an empty one still takes its place.
            for (auto const& word : step.words)
                script << " " << Quote(word);
            break;
        case Step::Kind::RestorePci:
            script << "restore-pci";
            break;
        case Step::Kind::ConnectConsole:
            script << "connect-console";
            break;
        case Step::Kind::ConsoleText:
            script << "console-text " << Quote(step.words.empty() ? std::string {} : step.words[0]);
            // A negative attribute means none was given. The word is then left out, and the
            // harness passes -1 on by itself.
            if (step.attribute >= 0)
                script << " " << step.attribute;
            break;
        case Step::Kind::ConsoleClear:
            script << "console-clear";
            break;
        case Step::Kind::ReadyToBoot:
            script << "ready-to-boot";
            break;
        case Step::Kind::Screenshot:
            // The name is written without quotes and comes back in the harness's request, where
            // Run makes a file name of it; it should be a single word that is valid as one.
            script << "screenshot " << (step.words.empty() ? std::string { "screen" } : step.words[0]);
            break;
        case Step::Kind::Mark:
            script << "mark " << (step.words.empty() ? std::string { "mark" } : step.words[0]);
            break;
        case Step::Kind::PortRead:
            script << "port-read " << step.port << " " << unsigned { step.width };
            break;
        case Step::Kind::OpenPath:
            script << "open-path";
            break;
        case Step::Kind::ClosePath:
            script << "close-path";
            break;
        case Step::Kind::PortWrite:
            script << "port-write " << step.port << " " << unsigned { step.width } << " " << step.value;
            break;
        case Step::Kind::ClientPrepare:
            script << "client-prepare";
            break;
        case Step::Kind::SerialConsoleOff:
            script << "serial-console-off";
            break;
        case Step::Kind::Client:
            script << "client";
            for (auto const& word : step.words)
                script << " " << Quote(word);
            break;
        }
        script << "\n";
    }
    return script.str();
}

// An empty "missing" in the result means that everything was found; otherwise it holds a message
// for the user, and the paths may be only partly filled.
Prerequisites FindPrerequisites()
{
    Prerequisites tools;
    auto qemu = FindProgram("qemu-system-x86_64");
    if (!qemu) {
        tools.missing = "qemu-system-x86_64 is not installed (Debian package qemu-system-x86)";
        return tools;
    }
    tools.qemu = *qemu;
    // The non-Secure-Boot code: the Secure Boot variants refuse our unsigned images.
    for (auto const& [code, vars] :
        { std::pair { "/usr/share/OVMF/OVMF_CODE_4M.fd", "/usr/share/OVMF/OVMF_VARS_4M.fd" },
            std::pair { "/usr/share/OVMF/OVMF_CODE.fd", "/usr/share/OVMF/OVMF_VARS.fd" } }) {
        // Code and variables are accepted only as a pair, because the two images have to be of the
        // same layout. The 4M pair is preferred when both are installed.
        if (std::filesystem::exists(code) && std::filesystem::exists(vars)) {
            tools.ovmfCode = code;
            tools.ovmfVars = vars;
            return tools;
        }
    }
    tools.missing = "OVMF is not installed (Debian package ovmf)";
    return tools;
}

RunResult Run(Scenario const& scenario, RunOptions const& options)
{
    RunResult result;
    // One deadline covers the whole run, from the preparation of the files to the last request.
    auto const started = Clock::now();
    auto const deadline = started + options.timeout;
    // Every exit goes through here, so the error and the elapsed time are set on each path. An
    // empty error means that the run went through.
    auto finish = [&](std::string error) {
        result.error = std::move(error);
        result.seconds = std::chrono::duration<double>(Clock::now() - started).count();
        return result;
    };

    Prerequisites tools = FindPrerequisites();
    if (!tools.missing.empty())
        return finish(tools.missing);

    auto const& work = options.workDirectory;
    std::error_code error;
    // Deletes whatever the work directory held, so it must be a directory meant for this run
    // alone. This also clears old logs and the socket files that would make bind fail.
    std::filesystem::remove_all(work, error);
    std::filesystem::create_directories(work / "fat" / "EFI" / "BOOT", error);
    std::filesystem::create_directories(work / "fat" / "splash", error);
    if (error)
        return finish("cannot make " + work.string() + ": " + error.message());
    // EFI/BOOT/BOOTX64.EFI is the default path on removable media, so the firmware starts the
    // harness without a boot entry in its variables.
    std::filesystem::copy_file(options.harnessImage, work / "fat" / "EFI" / "BOOT" / "BOOTX64.EFI", error);
    if (!error)
        std::filesystem::copy_file(options.driverImage, work / "fat" / "splash" / "VornEarlyVideoSplashDxe.efi", error);
    if (!error)
        std::filesystem::copy_file(tools.ovmfVars, work / "vars.fd", error);
    if (error)
        return finish("cannot lay out the FAT drive: " + error.message());
    // OVMF writes its variables into the copy.
    std::filesystem::permissions(
        work / "vars.fd", std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
    std::string script = ScriptText(scenario);
    // An empty logo counts as written and leaves no file, in step with the script, which then has
    // no logo line either.
    auto writeLogo = [&](char const* name, std::vector<uint32_t> const& logo) {
        return logo.empty() || WriteFile(work / "fat" / "splash" / name, logo.data(), logo.size() * sizeof(uint32_t));
    };
    if (!WriteFile(work / "fat" / "splash" / "scenario.txt", script.data(), script.size())
        || !WriteFile(work / "fat" / "splash" / "state.bin", scenario.state.data(), scenario.state.size())
        || !writeLogo("personality-logo.bin", scenario.platform.personalityModule.logo)
        || !writeLogo("platform-logo.bin", scenario.platform.platformLogo.logo))
        return finish("cannot write the scenario files");
    for (auto const& [name, contents] : scenario.files) {
        auto path = work / "fat" / name;
        std::filesystem::create_directories(path.parent_path(), error);
        if (error || !WriteFile(path, contents.data(), contents.size()))
            return finish("cannot write " + name + " to the FAT drive");
    }

    // Declared before the QEMU process, so they are listening when it connects and are closed only
    // after it has been stopped on an early return.
    Listener control(work / "control.sock");
    Listener qmpListener(work / "qmp.sock");
    if (!control.Valid() || !qmpListener.Valid())
        return finish("cannot listen on the control and QMP sockets in " + work.string());

    QemuProcess qemu(QemuArguments(tools, scenario.platform.banked, work), work / "qemu.log");
    if (!qemu.Started())
        return finish("cannot start " + tools.qemu.string());

    LineChannel qmp(qmpListener.Accept(deadline));
    LineChannel harness(control.Accept(deadline));
    if (!qmp.Valid() || !harness.Valid())
        return finish("QEMU did not connect its sockets: " + ReadFile(work / "qemu.log"));
    // QMP speaks first, and accepts ordinary commands only after qmp_capabilities. The greeting
    // has to be read before that, or it would remain in front of the answers.
    if (!qmp.ReadLine(deadline) || QmpCommand(qmp, R"({"execute":"qmp_capabilities"})", deadline))
        return finish("QMP did not greet");

    size_t debugMark = 0;
    size_t serialMark = 0;
    bool marked = false;
    std::string failure;
    for (;;) {
        // The protocol has three kinds of line: "log" and "req" get no answer, "done" ends the
        // run, and the rest wait for an "ok" before the guest goes on. That wait is what holds the
        // screen and the logs still while they are recorded.
        auto line = harness.ReadLine(deadline);
        if (!line) {
            failure = "the harness stopped talking";
            break;
        }
        // Each line with the seconds since QEMU started, to see where a run spends its time.
        char stamp[16];
        std::snprintf(stamp, sizeof(stamp), "%6.2f ", std::chrono::duration<double>(Clock::now() - started).count());
        result.harnessLog += stamp + *line + "\n";
        if (line->rfind("log port-read ", 0) == 0) {
            auto colon = line->find(": 0x");
            // Skips the four characters of ": 0x" and reads the rest as hexadecimal: "log
            // port-read 0x0080 1: 0x2a" adds 0x2A. The values are kept in the order of the reads.
            if (colon != std::string::npos)
                result.portReads.push_back(static_cast<uint32_t>(std::stoul(line->substr(colon + 4), nullptr, 16)));
        }
        if (line->rfind("log ", 0) == 0)
            continue;
        if (line->rfind("req ", 0) == 0) {
            // A client's call after its session's last action, until it returns.
            if (!result.clients.empty())
                result.clients.back().requests += line->substr(4) + "\n";
            continue;
        }
        if (line->rfind("done", 0) == 0) {
            result.finished = true;
            // Drops "done " with its blank; a bare "done" leaves the status empty.
            result.harnessStatus = line->size() > 5 ? line->substr(5) : std::string {};
            break;
        }
        if (line->rfind("screenshot ", 0) == 0) {
            std::string name = line->substr(11);
            auto ppm = work / (name + ".ppm");
            auto refused = QmpCommand(
                qmp, R"({"execute":"screendump","arguments":{"filename":")" + ppm.string() + "\"}}", deadline);
            if (refused) {
                failure = *refused;
                break;
            }
            auto picture = ReadPpm(ppm, name);
            if (!picture) {
                failure = "QEMU's screendump " + ppm.string() + " is not a PPM picture";
                break;
            }
            // The PNG is a by-product for people to look at: failing to write it does not fail the
            // run, as the picture itself is kept in the result.
            if (options.pictures)
                (void)WritePng(*options.pictures / (name + ".png"), *picture);
            result.screenshots.push_back(std::move(*picture));
        } else if (line->rfind("client ", 0) == 0) {
            std::istringstream words(line->substr(7));
            std::string name;
            words >> name;
            ClientSession const* session = nullptr;
            for (auto const& candidate : scenario.clients) {
                if (candidate.name == name)
                    session = &candidate;
            }
            if (session == nullptr) {
                failure = "the scenario has no client session " + name;
                break;
            }
            // The answer must go out before the session is played, since the harness starts the
            // client only after it. Sending it later would leave both sides waiting for each
            // other.
            if (!harness.WriteLine("ok")) {
                failure = "the control line closed";
                break;
            }
            ClientDriver driver { result, harness, qmp, work, options, deadline, started };
            driver.Begin(*session, *line);
            auto outcome = driver.Drive(*session);
            if (!outcome.empty() && outcome != ClientDriver::Finished) {
                failure = "client " + name + ": " + outcome;
                break;
            }
            if (outcome == ClientDriver::Finished) {
                result.finished = true;
                result.harnessStatus = "the client session " + name + " ended the run";
                break;
            }
            // Skips the common answer below. This request already had its "ok", and a second one
            // would be taken for the answer to the next request.
            continue;
        } else if (line->rfind("client-end ", 0) == 0) {
            if (!result.clients.empty())
                result.clients.back().serialEnd = std::filesystem::file_size(work / "com2.log", error);
        } else if (line->rfind("mark ", 0) == 0) {
            // QEMU's file back ends write each byte as the guest sends it.
            size_t debugSize = std::filesystem::file_size(work / "com1.log", error);
            size_t serialSize = std::filesystem::file_size(work / "com2.log", error);
            // The first mark sets the origin for both logs, and later marks are relative to it.
            // With 500 serial bytes at the first mark and 740 at the next, they are recorded as 0
            // and 240.
            if (!marked) {
                debugMark = debugSize;
                serialMark = serialSize;
                marked = true;
            }
            result.marks.push_back({ line->substr(5), { serialSize - serialMark, debugSize - debugMark } });
        }
        if (!harness.WriteLine("ok")) {
            failure = "the control line closed";
            break;
        }
    }

    (void)QmpCommand(qmp, R"({"execute":"quit"})", Clock::now() + std::chrono::seconds(5));
    // The logs are read only after QEMU has gone, so nothing is still being appended to them.
    qemu.Stop(std::chrono::seconds(5));

    std::string debug = ReadFile(work / "com1.log");
    std::string serial = ReadFile(work / "com2.log");
    // Without any mark the driver was never reached, so all debug output counts as earlier and the
    // driver's two logs stay empty.
    if (!marked) {
        debugMark = debug.size();
        serialMark = serial.size();
    }
    // The offsets are clamped because substr throws when it starts past the end, and file_size
    // reports a failure as the largest possible number.
    result.preMemoryDebugLog = debug.substr(0, std::min(debugMark, debug.size()));
    result.debugLog = debug.substr(std::min(debugMark, debug.size()));
    result.serialLog = serial.substr(std::min(serialMark, serial.size()));
    for (auto& client : result.clients) {
        size_t begin = std::min(client.serialStart, serial.size());
        // A client that ended the run has no recorded end; its part then reaches to the end of the
        // log.
        size_t end = std::min(client.serialEnd.value_or(serial.size()), serial.size());
        client.serial = serial.substr(begin, end > begin ? end - begin : 0);
    }
    return finish(failure);
}

// Reduces a terminal log to its lines of text. Cursor movements are dropped, not carried out, so
// text placed by them is joined in the order it was sent: ESC[2J, "Hello", CR LF, "Bye" gives the
// lines "Hello" and "Bye".
std::vector<std::string> ConsoleLines(std::string const& log)
{
    std::vector<std::string> lines;
    std::string line;
    for (size_t at = 0; at < log.size(); ++at) {
        char character = log[at];
        if (character == '\x1b') {
            // CSI: ESC [ parameters and intermediates, then one final byte 0x40-0x7E.
            if (at + 1 < log.size() && log[at + 1] == '[') {
                at += 2;
                // Stops on the final byte itself, which the outer loop's increment then passes. In
                // ESC[1;31m everything up to and including the m is removed.
                while (at < log.size() && !(log[at] >= 0x40 && log[at] <= 0x7E))
                    ++at;
            } else {
                ++at;
            }
            continue;
        }
        if (character == '\r')
            continue;
        if (character == '\n') {
            lines.push_back(line);
            line.clear();
            continue;
        }
        line += character;
    }
    // A last line without a line end is kept, while empty lines in between have already been kept
    // as they came.
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

// Recovers the text of an OutputString request, and gives an empty string for any other request,
// so Pump can append the result unconditionally.
std::u16string RequestText(std::string const& line)
{
    std::u16string text;
    std::string const prefix = "OutputString \"";
    if (line.rfind(prefix, 0) != 0)
        return text;
    // The first quote that is not escaped ends the text. Escaped ones are never seen by this test,
    // as the body steps over both characters.
    for (size_t at = prefix.size(); at < line.size() && line[at] != '"'; ++at) {
        if (line[at] != '\\' || at + 1 >= line.size()) {
            text += static_cast<char16_t>(static_cast<unsigned char>(line[at]));
            continue;
        }
        if (line[at + 1] == 'u' && at + 5 < line.size()) {
            text += static_cast<char16_t>(std::stoul(line.substr(at + 2, 4), nullptr, 16));
            at += 5;
        } else {
            text += static_cast<char16_t>(static_cast<unsigned char>(line[at + 1]));
            at += 1;
        }
    }
    return text;
}

// Writes the picture as 8-bit RGB without alpha. The result is false when libpng cannot create or
// complete the file.
bool WritePng(std::filesystem::path const& path, Screenshot const& screenshot)
{
    std::vector<uint8_t> rgb(screenshot.pixels.size() * 3);
    for (size_t index = 0; index < screenshot.pixels.size(); ++index) {
        rgb[3 * index] = static_cast<uint8_t>(screenshot.pixels[index] >> 16);
        rgb[3 * index + 1] = static_cast<uint8_t>(screenshot.pixels[index] >> 8);
        rgb[3 * index + 2] = static_cast<uint8_t>(screenshot.pixels[index]);
    }
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    image.width = screenshot.width;
    image.height = screenshot.height;
    image.format = PNG_FORMAT_RGB;
    // The row stride of 0 tells libpng that the rows are packed without padding, which is how the
    // buffer above was filled.
    bool written = png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr) != 0;
    png_image_free(&image);
    return written;
}

}
