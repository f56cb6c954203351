// Real clients on the console: OVMF's UEFI Shell running our script (ver, mode, cls, map's
// colours, the editor driven by keys, help -b and dh -b paging, then three text modes) and
// OVMF's front page (the device manager, one of its forms, the boot manager), all written
// through OVMF's console splitter. Each session's screens, serial terminal stream, request
// log and marks are written to qemu-client/SESSION/ in the test's working directory, the
// layout `./splash qemu --client` writes.
//
// What the client asked for is known twice over: the serial terminal's stream and the
// client's calls recorded at the splitter. Every screen must be taken in the text mode
// those calls set, at the GOP resolution of that mode, with the client's texts in the
// stream. Skipped where QEMU and OVMF are not installed, or the build has no firmware image.

#include <gtest/gtest.h>

#ifdef SPLASH_QEMU_RUNNER

#include "ClientRuns.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <set>

namespace {

struct ClientCase {
    std::string client;
    // The sessions the run must leave, in order, and what each must show.
    std::vector<std::string> sessions;
    std::vector<std::string> texts;
};

void PrintTo(ClientCase const& c, std::ostream* os)
{
    *os << c.client;
}

std::vector<ClientCase> Cases()
{
    return {
        { "shell", { "shell", "shell-modes" },
            { "UEFI Interactive Shell", "Available modes for console output device.", "Col    98 Row    31",
                "Col   126 Row    40", "Mapping table", "UEFI EDIT", "File modified", "Press ENTER to continue" } },
        { "setup", { "setup" }, { "Select Language", "Devices List", "Boot Manager Menu" } },
    };
}

// The resolution each text mode the clients use needs (the console's table).
struct ModeScreen {
    unsigned columns;
    unsigned rows;
    unsigned width;
    unsigned height;
};
constexpr ModeScreen kModeScreens[] = {
    { 80, 25, 1024, 768 },
    { 98, 31, 800, 600 },
    { 126, 40, 1024, 768 },
};

size_t ScreenActions(QemuHarness::ClientSession const& session)
{
    return static_cast<size_t>(
        std::count_if(session.actions.begin(), session.actions.end(), [](QemuHarness::ClientAction const& action) {
            return action.kind == QemuHarness::ClientAction::Kind::Screen;
        }));
}

std::u16string ClientText(std::string const& requests)
{
    std::u16string text;
    size_t start = 0;
    while (start < requests.size()) {
        size_t end = std::min(requests.find('\n', start), requests.size());
        text += QemuHarness::RequestText(requests.substr(start, end - start));
        start = end + 1;
    }
    return text;
}

#ifdef SPLASH_CELL_COMPARE
// cell-compare's verdict on a session's directory: its exit status and what it printed.
std::pair<int, std::string> CellCompare(std::filesystem::path const& directory, std::string const& oracle)
{
    auto const log = directory / ("cell-compare-" + oracle + ".txt");
    std::string const command = std::string("'") + SPLASH_CELL_COMPARE + "' --oracle " + oracle + " '"
        + directory.string() + "' >'" + log.string() + "' 2>&1";
    int const status = std::system(command.c_str());
    std::ifstream file(log);
    std::stringstream text;
    text << file.rdbuf();
    return { WIFEXITED(status) ? WEXITSTATUS(status) : -1, text.str() };
}
#endif

class QemuClient : public testing::TestWithParam<ClientCase> {
protected:
    void SetUp() override
    {
        auto prerequisites = QemuHarness::FindPrerequisites();
        if (!prerequisites.missing.empty())
            GTEST_SKIP() << "QEMU client run skipped: " << prerequisites.missing
                         << "; `./splash qemu` or `apt-get install qemu-system-x86 ovmf` brings them";
    }
};

TEST_P(QemuClient, ScreensFollowTheClientsCalls)
{
    auto const& c = GetParam();
    auto const scenario = QemuHarness::ClientScenario(c.client);
    ASSERT_TRUE(scenario.has_value());

    QemuHarness::RunOptions options;
    options.harnessImage = SPLASH_QEMU_HARNESS_IMAGE;
    options.driverImage = SPLASH_QEMU_DRIVER_IMAGE;
    options.workDirectory = std::filesystem::temp_directory_path()
        / ("splash-qemu-client-" + c.client + "-" + std::to_string(::getpid()));
    auto const result = QemuHarness::Run(*scenario, options);
    std::error_code error;
    std::filesystem::remove_all(options.workDirectory, error);
    auto const output = std::filesystem::current_path() / "qemu-client";
    ASSERT_TRUE(QemuHarness::WriteClientOutputs(result, output));
    ASSERT_TRUE(result.finished) << result.error << "\n" << result.harnessLog;
    std::printf("%s: OVMF run %.1f s\n", c.client.c_str(), result.seconds);

    // The splitter took the driver's console and the VT-UTF8 terminal.
    EXPECT_NE(result.harnessLog.find("client: COM2's terminal started as VT-UTF8: Success"), std::string::npos)
        << result.harnessLog;
    EXPECT_NE(result.harnessLog.find("client: OVMF's graphics console driver retired: Success"), std::string::npos)
        << result.harnessLog;

    ASSERT_EQ(result.clients.size(), c.sessions.size()) << result.harnessLog;
    std::u16string allText;
    std::set<std::pair<unsigned, unsigned>> modesSeen;
    for (size_t index = 0; index < c.sessions.size(); ++index) {
        auto const& record = result.clients[index];
        auto const& session = scenario->clients[index];
        SCOPED_TRACE(record.name);
        EXPECT_EQ(record.name, c.sessions[index]);
        EXPECT_EQ(record.screens.size(), ScreenActions(session)) << result.harnessLog;
        allText += ClientText(record.requests);

        // With the terminal in the splitter, every call reached it: the serial stream grows
        // from screen to screen; without it, not one byte comes.
        size_t previous = 0;
        for (auto const& screen : record.screens) {
            SCOPED_TRACE(screen.file);
            EXPECT_LE(screen.serialOffset, record.serial.size());
            EXPECT_GE(screen.serialOffset, previous);
            previous = screen.serialOffset;
            modesSeen.insert({ screen.columns, screen.rows });
            auto const mode = std::find_if(std::begin(kModeScreens), std::end(kModeScreens),
                [&](ModeScreen const& m) { return m.columns == screen.columns && m.rows == screen.rows; });
            ASSERT_NE(mode, std::end(kModeScreens)) << screen.columns << " x " << screen.rows;
            EXPECT_EQ(screen.picture.width, mode->width);
            EXPECT_EQ(screen.picture.height, mode->height);
        }
        if (record.serialConsole) {
            EXPECT_GT(record.serial.size(), 0u);
            EXPECT_GT(record.screens.back().serialOffset, record.screens.front().serialOffset);
        } else {
            EXPECT_EQ(record.serial.size(), 0u);
        }
    }
#ifdef SPLASH_CELL_COMPARE
    // Every screen decodes to exactly the cells the client asked for: the serial terminal's
    // stream replayed where it listened, and the client's own calls, replayed the same way,
    // for every session (they must agree where both exist).
    for (auto const& record : result.clients) {
        auto const directory = output / record.name;
        std::vector<std::string> oracles { "requests" };
        if (record.serialConsole)
            oracles.push_back("serial");
        for (auto const& oracle : oracles) {
            auto const [status, text] = CellCompare(directory, oracle);
            if (status == 77) {
                std::printf(
                    "%s: cell comparison skipped: cell-compare was built without libvterm\n", record.name.c_str());
                continue;
            }
            EXPECT_EQ(status, 0) << record.name << " against the " << oracle << " stream:\n" << text;
        }
    }
#endif
    for (auto const& text : c.texts)
        EXPECT_NE(allText.find(std::u16string(text.begin(), text.end())), std::u16string::npos)
            << "the client never wrote " << text;
    if (c.client == "shell") {
        // Three text modes: the Shell set them through the splitter.
        EXPECT_EQ(modesSeen.size(), 3u);
    }
}

INSTANTIATE_TEST_SUITE_P(Clients, QemuClient, testing::ValuesIn(Cases()),
    [](testing::TestParamInfo<ClientCase> const& info) { return info.param.client; });

// The request log's calls as the terminal stream: attributes, cursor moves, clears and text
// as a VT-UTF8 terminal receives them, and a failed call leaves the stream alone.
TEST(ClientRequestStream, CallsBecomeTheTerminalsBytes)
{
    std::string const requests = "SetMode 3\n"
                                 "SetMode -> Success mode 3 98x31\n"
                                 "SetAttribute 0x1e -> Success\n"
                                 "SetCursorPosition 4 2 -> Success\n"
                                 "OutputString \"A\\u2500\\\"\"\n"
                                 "OutputString \"\\u000d\\u000a\"\n"
                                 "OutputString -> Success\n"
                                 "SetCursorPosition 200 2 -> Unsupported\n"
                                 "SetAttribute 0x70 -> Success\n"
                                 "ClearScreen -> Success\n"
                                 "EnableCursor 0 -> Success\n";
    auto const stream = QemuHarness::RequestsAsTerminalStream(requests);
    EXPECT_EQ(stream.bytes,
        "\x1b[2J\x1b[01;01H"
        "\x1b[1m\x1b[33m\x1b[44m"
        "\x1b[03;05H"
        "A\xE2\x94\x80\"\r\n"
        "\x1b[0m\x1b[30m\x1b[47m"
        "\x1b[2J\x1b[01;01H"
        "\x1b[?25l");
    ASSERT_EQ(stream.offsets.size(), 12u);
    EXPECT_EQ(stream.offsets[1], 0u);    // SetMode's request line, before the call
    EXPECT_EQ(stream.offsets[2], 12u);   // the clear of the mode change
    EXPECT_EQ(stream.offsets[5], stream.offsets[4]) << "the text comes with the call's result";
    EXPECT_EQ(stream.offsets[8], stream.offsets[7]) << "a refused cursor move sends nothing";
}

}

#else

TEST(QemuClient, ScreensFollowTheClientsCalls)
{
    GTEST_SKIP() << "QEMU client run skipped: this build has no firmware image (SPLASH_FIRMWARE=OFF)";
}

#endif
