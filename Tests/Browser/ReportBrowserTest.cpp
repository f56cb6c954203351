// The default boot's report.html in a real browser: headless Chromium, driven over its
// DevTools pipe, opens the page as a person would and the test reads what it rendered:
// every screenshot shown and decoded, the serial lines at their steps, the chart drawn with
// a pair of bars per step as wide as their modelled time, the cost table, and no request
// but for the run's own files. A picture of the whole page is left in the build tree
// (report-page.png, report-page-top.png). Skipped with a message where Chromium is not
// installed (./splash test installs Debian's chromium when it runs as root).

#include <Emulator/Scenario/ScenarioCommand.h>
#include <Emulator/Scenario/ScenarioReport.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// Directories are tried in PATH order, and both names are tried in one directory before the next,
// so an earlier directory wins over a preferred name. The empty result makes the test skip.
std::optional<std::filesystem::path> FindChromium()
{
    // The fallback serves only an unset PATH; one that is set but empty yields no directory and so
    // finds nothing.
    char const* path = std::getenv("PATH");
    std::stringstream directories(path ? path : "/usr/bin:/bin");
    for (std::string directory; std::getline(directories, directory, ':');) {
        for (char const* name : { "chromium", "chromium-browser" }) {
            auto const candidate = std::filesystem::path(directory) / name;
            if (::access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
    }
    return std::nullopt;
}

// Each character adds six bits, and a byte leaves as soon as eight are held. "TWFu" begins with T
// = 19 and W = 22: 19 << 6 | 22 is 1238 with 12 bits held, and 1238 >> 4 is 77, the letter M, with
// 4 bits kept for the next byte.
std::vector<uint8_t> Base64Decoded(std::string const& text)
{
    auto value = [](char character) -> int {
        if (character >= 'A' && character <= 'Z')
            return character - 'A';
        if (character >= 'a' && character <= 'z')
            return character - 'a' + 26;
        if (character >= '0' && character <= '9')
            return character - '0' + 52;
        if (character == '+')
            return 62;
        if (character == '/')
            return 63;
        return -1;
    };
    std::vector<uint8_t> bytes;
    uint32_t bits = 0;
    int count = 0;
    for (char character : text) {
        int const sextet = value(character);
        // Padding and line breaks have no value and are passed over. Bits left at the end that do
        // not fill a byte are dropped: "TQ==" gives the single byte M and leaves 4 bits behind.
        if (sextet < 0)
            continue;
        // Bits already given out are not masked off. They move up and out of the unsigned word,
        // and the cast to uint8_t below cuts away those still there; at most 12 bits are ever
        // pending.
        bits = bits << 6 | static_cast<uint32_t>(sextet);
        count += 6;
        if (count >= 8) {
            count -= 8;
            bytes.push_back(static_cast<uint8_t>(bits >> count));
        }
    }
    return bytes;
}

// Chromium with its DevTools protocol on fds 3 (commands in) and 4 (answers out), each
// message a JSON text ended by a NUL byte.
class Chromium {
public:
    // A failed ASSERT leaves the test early, so the browser is ended here as well as by the
    // explicit Stop.
    ~Chromium() { Stop(); }

    // Returns an empty string on success, else the reason. Success means only that the process was
    // forked: a failed exec ends the child with status 127, and the caller learns of it when its
    // first Call gets no result.
    [[nodiscard]] std::string Start(
        std::filesystem::path const& executable, std::filesystem::path const& profile, std::filesystem::path const& log)
    {
        int commands[2];
        int answers[2];
        // Close-on-exec keeps the test's own pipe ends out of the browser, which could otherwise
        // hold its command pipe open itself and miss its end. The copies dup2 makes on 3 and 4 do
        // not carry the flag, so they survive the exec.
        if (::pipe2(commands, O_CLOEXEC) != 0 || ::pipe2(answers, O_CLOEXEC) != 0)
            return "no pipes";
        std::vector<std::string> arguments { executable.string(), "--headless", "--disable-gpu", "--disable-quic",
            "--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync",
            "--hide-scrollbars", "--force-device-scale-factor=1", "--window-size=1400,1000",
            "--user-data-dir=" + profile.string(), "--remote-debugging-pipe" };
        // Chromium's sandbox refuses to start as root; anyone else keeps it.
        if (::geteuid() == 0)
            arguments.push_back("--no-sandbox");
        // The blank page gives the test a target of type "page" to attach to before it navigates.
        arguments.push_back("about:blank");
        m_pid = ::fork();
        // The child must not return from this branch, or a second copy of the test program would
        // run on. It ends in exec or in _exit, which skips the exit handlers and stream buffers
        // inherited from the parent.
        if (m_pid == 0) {
            // Out of the way of 3 and 4 first, so neither dup2 overwrites the other's source.
            int const in = ::fcntl(commands[0], F_DUPFD, 10);
            int const out = ::fcntl(answers[1], F_DUPFD, 10);
            ::dup2(in, 3);
            ::dup2(out, 4);
            // Opened only after 3 and 4 are in place; a file opened earlier could land on one of
            // those numbers and be replaced by the dup2 calls.
            int const logFile = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int const nothing = ::open("/dev/null", O_RDONLY);
            ::dup2(nothing, 0);
            ::dup2(logFile, 1);
            ::dup2(logFile, 2);
            // The pointers lead into the strings of arguments, which must stay alive and unchanged
            // until the exec. The list has to end in a null pointer.
            std::vector<char*> argv;
            for (auto& argument : arguments)
                argv.push_back(argument.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(commands[0]);
        ::close(answers[1]);
        // The parent has closed the browser's ends by now. Had it kept the writing end of the
        // answers, a browser that exits would not show as end of file, and Next would wait out its
        // whole deadline.
        m_toBrowser = commands[1];
        m_fromBrowser = answers[0];
        if (m_pid < 0)
            return "fork failed";
        return {};
    }

    // The result of a command, or the error object under "error".
    Json Call(std::string const& method, Json const& parameters = Json::object(), std::string const& session = {})
    {
        // Commands go out one at a time, each with a fresh id, and the id is what tells its answer
        // from the events that arrive in between. Commands to the browser itself carry no session;
        // commands to the page do.
        Json message { { "id", m_nextId++ }, { "method", method }, { "params", parameters } };
        if (!session.empty())
            message["sessionId"] = session;
        // The JSON dump escapes control characters, so the NUL added here is the only one in the
        // message and can mark its end.
        auto const text = message.dump() + std::string(1, '\0');
        // A pipe may take less than it is offered, so the rest is sent again from where the last
        // write stopped. The test ignores SIGPIPE, which makes writing to a dead browser return -1
        // here.
        for (size_t written = 0; written < text.size();) {
            auto const count = ::write(m_toBrowser, text.data() + written, text.size() - written);
            if (count <= 0)
                return Json { { "error", "the browser went away" } };
            written += static_cast<size_t>(count);
        }
        auto const id = message["id"];
        while (auto next = Next()) {
            // Events have no id. They are queued in order of arrival, so that Event and Events can
            // still find what came in while a command was waiting.
            if (next->contains("id") && (*next)["id"] == id)
                return next->contains("error") ? Json { { "error", (*next)["error"] } } : (*next)["result"];
            m_events.push_back(std::move(*next));
        }
        return Json { { "error", "no answer to " + method } };
    }

    // The first event of the method, taken or waited for.
    std::optional<Json> Event(std::string const& method)
    {
        // The queue is searched first because the event may already have been read by a Call: the
        // load event can arrive before the answer to Page.navigate. A found event is removed, so
        // asking again waits for another one.
        for (auto at = m_events.begin(); at != m_events.end(); ++at) {
            if ((*at)["method"] == method) {
                // Copied before the erase, which ends the life of the queued element.
                auto event = *at;
                m_events.erase(at);
                return event;
            }
        }
        while (auto next = Next()) {
            if ((*next)["method"] == method)
                return next;
            m_events.push_back(std::move(*next));
        }
        return std::nullopt;
    }

    // Holds only what was read and not taken by Event, and grows only while Call or Event is
    // reading.
    [[nodiscard]] std::deque<Json> const& Events() const { return m_events; }

    void Stop()
    {
        // Covers a browser that was not started, a failed fork and a second Stop.
        if (m_pid <= 0)
            return;
        (void)Call("Browser.close");
        // The answer to Browser.close is ignored, since the browser may be gone before it sends
        // one. The ten seconds for exiting start only once that call has returned.
        auto const deadline = Clock::now() + std::chrono::seconds(10);
        int status = 0;
        // With WNOHANG, waitpid returns 0 while the child still runs; the call that sees it gone
        // also reaps it. After SIGKILL the wait may block, because the child is sure to end.
        while (::waitpid(m_pid, &status, WNOHANG) == 0) {
            if (Clock::now() > deadline) {
                ::kill(m_pid, SIGKILL);
                ::waitpid(m_pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // Marks the browser as stopped, so the destructor neither signals a reused process number
        // nor closes the descriptors twice.
        m_pid = -1;
        ::close(m_toBrowser);
        ::close(m_fromBrowser);
    }

private:
    // Takes one message from the pipe, or nothing at timeout, end of file or error. The 90 seconds
    // are for one message, not for one command: a Call that keeps receiving events starts a new
    // wait with each.
    std::optional<Json> Next()
    {
        auto const deadline = Clock::now() + std::chrono::seconds(90);
        for (;;) {
            // The buffer is looked at before the pipe, as one read can bring several messages;
            // polling first could wait for bytes while a whole message is already held.
            auto const end = m_buffer.find('\0');
            if (end != std::string::npos) {
                // With exceptions turned off, text that is not JSON comes back as a discarded
                // value. It is removed from the buffer and passed over.
                auto message = Json::parse(m_buffer.substr(0, end), nullptr, false);
                m_buffer.erase(0, end + 1);
                if (!message.is_discarded())
                    return message;
                continue;
            }
            // Worked out anew on each round, so a message that trickles in does not extend the
            // deadline.
            auto const left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                return std::nullopt;
            pollfd wait { m_fromBrowser, POLLIN, 0 };
            // A closed pipe also wakes poll; the read below then returns 0 and ends the wait.
            if (::poll(&wait, 1, static_cast<int>(left)) <= 0)
                return std::nullopt;
            char chunk[65536];
            auto const count = ::read(m_fromBrowser, chunk, sizeof(chunk));
            if (count <= 0)
                return std::nullopt;
            // A message longer than one chunk, such as a screenshot, is gathered here over several
            // reads until its NUL arrives.
            m_buffer.append(chunk, static_cast<size_t>(count));
        }
    }

    // Above zero only while there is a child still to be stopped and reaped.
    pid_t m_pid { -1 };
    int m_toBrowser { -1 };
    int m_fromBrowser { -1 };
    int m_nextId { 1 };
    // Bytes read but not yet returned: whole messages, the start of one, or both.
    std::string m_buffer;
    std::deque<Json> m_events;
};

// What the test asks the rendered page; answered by the browser, returned as JSON.
constexpr char const* PageQuestions = R"js((() => {
  const box = (element) => { const r = element.getBoundingClientRect(); return { width: r.width, height: r.height }; };
  const shown = (element) => { const style = getComputedStyle(element); return style.display !== 'none' && style.visibility === 'visible'; };
  const image = (img) => img && Object.assign({ src: img.getAttribute('src'), complete: img.complete, naturalWidth: img.naturalWidth,
      naturalHeight: img.naturalHeight, shown: shown(img), link: img.closest('a') ? img.closest('a').getAttribute('href') : null }, box(img));
  const rows = [...document.querySelectorAll('table.timeline tr.step')].map((tr) => ({
    id: tr.id,
    shot: image(tr.querySelector('img.thumbnail')),
    serial: tr.querySelector('pre.serial') ? tr.querySelector('pre.serial').innerText : '',
    debugLines: tr.cells[7].innerText,
    height: box(tr).height,
  }));
  const chart = document.querySelector('svg.chart');
  const steps = [...chart.querySelectorAll('g.step')].map((g) => ({
    id: g.id,
    bars: [...g.querySelectorAll(':scope > g.bar')].map((bar) => ({
      run: bar.classList[1],
      ms: parseFloat(bar.dataset.ms),
      width: parseFloat(bar.dataset.width),
      drawn: [...bar.querySelectorAll('rect')].reduce((sum, rect) => sum + rect.getBBox().width, 0),
      height: [...bar.querySelectorAll('rect')].reduce((most, rect) => Math.max(most, rect.getBBox().height), 0),
    })),
  }));
  return {
    title: document.title,
    heading: document.querySelector('h1').innerText,
    rows, steps,
    chart: box(chart),
    animation: image(document.querySelector('img.animation')),
    lastScreen: image(document.querySelector('img.last')),
    costRows: [...document.querySelectorAll('table.figures tbody tr')].map((tr) => tr.cells[0].innerText),
    images: [...document.images].map(image),
    scripts: document.scripts.length,
    pageWidth: document.documentElement.scrollWidth,
    pageHeight: document.documentElement.scrollHeight,
  };
})())js";

// Lines as the terminal received them: CR LF or LF ends a line, a blank line counts.
std::vector<std::string> SentLines(std::string text)
{
    // "a\r\n\r\nb\r\n" becomes "a\n\nb\n", loses its last newline and splits into "a", "" and "b".
    std::erase(text, '\r');
    if (text.empty())
        return {};
    // The final newline ends the last line and does not begin another. Only one is removed, so
    // blank lines sent at the end still count.
    if (text.back() == '\n')
        text.pop_back();
    std::vector<std::string> lines(1);
    for (char character : text) {
        if (character == '\n')
            lines.emplace_back();
        else
            lines.back() += character;
    }
    return lines;
}

// Lines as the page shows them in its <pre>.
std::vector<std::string> ShownLines(std::string const& text)
{
    // Nothing is trimmed here, unlike in SentLines: a newline at the end of the shown text would
    // count as one more, empty line and fail the comparison. A row without a serial block gives
    // empty text and so no lines.
    if (text.empty())
        return {};
    std::vector<std::string> lines(1);
    for (char character : text) {
        if (character == '\n')
            lines.emplace_back();
        else
            lines.back() += character;
    }
    return lines;
}

bool WriteScreenshot(
    Chromium& browser, std::string const& session, Json const& parameters, std::filesystem::path const& file)
{
    // A failed command has no "data", and then no file is written.
    auto const shot = browser.Call("Page.captureScreenshot", parameters, session);
    if (!shot.contains("data"))
        return false;
    auto const bytes = Base64Decoded(shot["data"].get<std::string>());
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<char const*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A PNG signature is eight bytes long with these letters at 1 to 3. The size is tested first,
    // so the indexing stays in range.
    return bytes.size() > 8 && bytes[1] == 'P' && bytes[2] == 'N' && bytes[3] == 'G';
}

// The run's summary.json is the reference, and one script evaluation fetches everything the page
// is asked. ASSERT stands where later lines would index into something absent, EXPECT where the
// rest can still be judged.
TEST(ReportInABrowser, TheDefaultBootsPageRendersWhole)
{
    auto const chromium = FindChromium();
    if (!chromium)
        GTEST_SKIP()
            << "report browser test skipped: no chromium on PATH (./splash test installs Debian's chromium when run as root)";
    ::signal(SIGPIPE, SIG_IGN);   // a browser that dies must fail the test, not end it

    // The default boot, written into the build tree next to the test's executable.
    auto const here = std::filesystem::canonical("/proc/self/exe").parent_path();
    // Emptied before each run, so neither files of an earlier boot nor an old browser profile can
    // influence the result.
    auto const work = here / "report-browser";
    std::filesystem::remove_all(work);
    auto const out = work / "out";
    std::ostringstream terminal;
    std::ostringstream error;
    ASSERT_EQ(Emulator::RunSplashCommand({ "--out", out.string(), "--quiet" }, terminal, error), Emulator::ExitDone)
        << error.str();
    auto const summary = Json::parse(std::ifstream(out / "summary.json"));
    auto const& steps = summary["steps"];

    Chromium browser;
    std::filesystem::create_directories(work / "profile");
    auto const started = browser.Start(*chromium, work / "profile", work / "chromium.log");
    ASSERT_EQ(started, "");
    // The first command also shows whether the browser came up at all, which Start cannot tell.
    auto const targets = browser.Call("Target.getTargets");
    ASSERT_TRUE(targets.contains("targetInfos")) << targets.dump() << "; see " << (work / "chromium.log").string();
    std::string target;
    for (auto const& info : targets["targetInfos"]) {
        if (info["type"] == "page")
            target = info["targetId"];
    }
    ASSERT_NE(target, "");
    // With "flatten", messages for the page travel on the same pipe and carry a top-level
    // sessionId, which is the form Call writes.
    auto const attached = browser.Call("Target.attachToTarget", { { "targetId", target }, { "flatten", true } });
    ASSERT_TRUE(attached.contains("sessionId")) << attached.dump();
    auto const session = attached["sessionId"].get<std::string>();
    // Both domains must be enabled before the navigation: without them the browser reports neither
    // the requests checked at the end nor the load event waited for below.
    ASSERT_FALSE(browser.Call("Network.enable", Json::object(), session).contains("error"));
    ASSERT_FALSE(browser.Call("Page.enable", Json::object(), session).contains("error"));
    // A fixed viewport at scale 1 makes the sizes measured below independent of the machine's
    // display.
    ASSERT_FALSE(
        browser
            .Call("Emulation.setDeviceMetricsOverride",
                { { "width", 1400 }, { "height", 1000 }, { "deviceScaleFactor", 1 }, { "mobile", false } }, session)
            .contains("error"));

    auto const url = "file://" + (out / "report.html").string();
    auto const navigated = browser.Call("Page.navigate", { { "url", url } }, session);
    ASSERT_FALSE(navigated.contains("errorText")) << navigated.dump();
    // The load event follows the loading of the page's ordinary images, so their state can be read
    // right after it.
    ASSERT_TRUE(browser.Event("Page.loadEventFired").has_value()) << "the page never finished loading";

    // Without returnByValue the answer would hold a handle to an object in the page instead of its
    // JSON.
    auto const answer
        = browser.Call("Runtime.evaluate", { { "expression", PageQuestions }, { "returnByValue", true } }, session);
    ASSERT_TRUE(answer.contains("result") && answer["result"].contains("value")) << answer.dump().substr(0, 2000);
    auto const page = answer["result"]["value"];

    EXPECT_EQ(page["heading"], summary["scenario"]["name"]);
    EXPECT_EQ(page["scripts"], 0);
    // Every image on the page decoded: the browser knows its size.
    for (auto const& image : page["images"]) {
        // An image that failed to load is "complete" too; the natural width above zero is what
        // proves it was decoded.
        EXPECT_TRUE(image["complete"].get<bool>()) << image["src"];
        EXPECT_GT(image["naturalWidth"].get<int>(), 0) << image["src"];
    }
    for (char const* which : { "animation", "lastScreen" }) {
        auto const& image = page[which];
        // The page script returns null for an element it did not find.
        ASSERT_TRUE(image.is_object()) << which;
        EXPECT_EQ(image["naturalWidth"], 1024) << which;
        EXPECT_EQ(image["naturalHeight"], 768) << which;
        EXPECT_GT(image["width"].get<double>(), 100) << which;
    }

    // The timeline: a row per step; each screenshot shown at its step and opening full size;
    // the serial console's lines at the step that sent them.
    ASSERT_EQ(page["rows"].size(), steps.size());
    size_t screenshots = 0;
    size_t serialSteps = 0;
    for (size_t index = 0; index < steps.size(); ++index) {
        auto const& step = steps[index];
        auto const& row = page["rows"][index];
        SCOPED_TRACE("step " + std::to_string(step["number"].get<int>()));
        EXPECT_EQ(row["id"], "step-" + std::to_string(step["number"].get<int>()));
        if (step["step"] == "screenshot") {
            ++screenshots;
            auto const& shot = row["shot"];
            ASSERT_TRUE(shot.is_object());
            EXPECT_EQ(shot["src"], step["what"]);
            EXPECT_EQ(shot["link"], step["what"]);
            EXPECT_TRUE(shot["complete"].get<bool>());
            EXPECT_EQ(shot["naturalWidth"], 1024);
            EXPECT_EQ(shot["naturalHeight"], 768);
            EXPECT_TRUE(shot["shown"].get<bool>());
            // A quarter of the screen, and its frame.
            EXPECT_NEAR(shot["width"].get<double>(), 256 + 2, 1);
            // 768 / 4 is 192 and 1024 / 4 is 256; the 2 is one pixel of frame on each side.
            EXPECT_NEAR(shot["height"].get<double>(), 192 + 2, 1);
        } else {
            EXPECT_TRUE(row["shot"].is_null());
        }
        auto const sent = SentLines(step["serialConsole"].get<std::string>());
        if (!sent.empty())
            ++serialSteps;
        EXPECT_EQ(ShownLines(row["serial"].get<std::string>()), sent);
        // The page script reads this text from the row's cell 7, so moving the table's columns
        // means changing that index as well. The cell holds both counts, for instance "12 / 3".
        EXPECT_EQ(row["debugLines"],
            std::to_string(step["debugLines"].get<uint64_t>()) + " / "
                + std::to_string(step["productionDebugLines"].get<uint64_t>()));
    }
    EXPECT_EQ(screenshots, 11u);   // the default boot's
    // Guards the comparison above, which would also pass if no step had sent a serial line.
    EXPECT_GT(serialSteps, 10u);

    // The chart: one group per step, each with the delivered and the production bar, drawn
    // as wide as the modelled time says.
    EXPECT_GT(page["chart"]["width"].get<double>(), 800);
    EXPECT_GT(page["chart"]["height"].get<double>(), 20.0 * static_cast<double>(steps.size()));
    ASSERT_EQ(page["steps"].size(), steps.size());
    for (size_t index = 0; index < steps.size(); ++index) {
        auto const& group = page["steps"][index];
        SCOPED_TRACE("chart step " + std::to_string(index + 1));
        EXPECT_EQ(group["id"], "chart-step-" + std::to_string(index + 1));
        ASSERT_EQ(group["bars"].size(), 2u);
        EXPECT_EQ(group["bars"][0]["run"], "delivered");
        EXPECT_EQ(group["bars"][1]["run"], "production");
        EXPECT_NEAR(group["bars"][0]["ms"].get<double>(), steps[index]["modelledMs"].get<double>(), 1e-4);
        EXPECT_NEAR(group["bars"][1]["ms"].get<double>(), steps[index]["productionModelledMs"].get<double>(), 1e-4);
        for (auto const& bar : group["bars"]) {
            // Both widths are in the drawing's own units: getBBox ignores how the page scales the
            // chart. A bar may consist of several rectangles, whose widths are added up.
            EXPECT_NEAR(bar["drawn"].get<double>(), bar["width"].get<double>(), 0.05);
            // A step without modelled time may have no rectangle at all; the script then reports 0
            // for both sizes.
            if (bar["ms"].get<double>() > 0) {
                EXPECT_GT(bar["drawn"].get<double>(), 0);
                EXPECT_GT(bar["height"].get<double>(), 0);
            }
        }
    }

    // The cost table: its rows as the terminal's.
    std::vector<std::string> kinds;
    // The vectors are compared whole, so the order of the rows counts, with the total last.
    for (auto const& operation : summary["runs"]["delivered"]["operations"])
        kinds.push_back(operation["kind"]);
    kinds.push_back("total");
    EXPECT_EQ(page["costRows"].get<std::vector<std::string>>(), kinds);

    // Nothing but the run's own files was asked for.
    for (auto const& event : browser.Events()) {
        if (event["method"] != "Network.requestWillBeSent")
            continue;
        auto const requested = event["params"]["request"]["url"].get<std::string>();
        // rfind with position 0 tests only the start of the address. The slash after the directory
        // keeps a neighbour whose name merely begins with "out" from matching; data: addresses
        // carry their content in themselves.
        EXPECT_TRUE(requested.rfind("file://" + out.string() + "/", 0) == 0 || requested.rfind("data:", 0) == 0)
            << requested;
    }

    // A picture of the page for people: the first screen, and the whole page.
    EXPECT_TRUE(WriteScreenshot(browser, session,
        { { "format", "png" },
            { "clip", { { "x", 0 }, { "y", 0 }, { "width", 1400 }, { "height", 1000 }, { "scale", 1 } } } },
        here / "report-page-top.png"));
    // A page taller than 16000 is cut off there. captureBeyondViewport is needed because the
    // viewport itself is only 1000 high.
    auto const height = std::min(page["pageHeight"].get<int>(), 16000);
    EXPECT_TRUE(WriteScreenshot(browser, session,
        { { "format", "png" }, { "captureBeyondViewport", true },
            { "clip",
                { { "x", 0 }, { "y", 0 }, { "width", page["pageWidth"].get<int>() }, { "height", height },
                    { "scale", 1 } } } },
        here / "report-page.png"));
    // Ends the browser at a known point; the destructor then finds nothing left to do.
    browser.Stop();
}

}
