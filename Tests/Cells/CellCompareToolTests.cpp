// cell-compare end to end on client runs the emulator's console played: a fresh run in
// three text modes (colours, box drawing, a mode change, scrolling), the committed fixture
// (Tests/Cells/Fixture, the same run, for the OVMF client runs to look at), and copies
// with one cell changed on the screen or in the stream, which must fail naming the cell.
//
// SPLASH_UPDATE_CELL_FIXTURE=1 writes the fixture anew.

#include "CellTestSupport.h"

#include <cstdlib>
#include <sstream>
#include <sys/wait.h>

namespace {

using namespace CellTest;

std::filesystem::path FixtureDirectory()
{
    return std::filesystem::path(__FILE__).parent_path() / "Fixture";
}

struct ToolRun {
    int status { -1 };
    std::string output;
};

ToolRun RunTool(std::filesystem::path const& directory)
{
    auto const log = directory.parent_path() / (directory.filename().string() + ".log");
    std::string const command
        = std::string("'") + SPLASH_CELL_COMPARE_PATH + "' '" + directory.string() + "' >'" + log.string() + "' 2>&1";
    int const raw = std::system(command.c_str());
    ToolRun run;
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    std::ifstream file(log);
    std::ostringstream text;
    text << file.rdbuf();
    run.output = text.str();
    std::filesystem::remove(log);
    return run;
}

// The run: text mode 0 with colours and a box, text mode 3 (98 x 31 on 800 x 600) with a
// row written to its last column, text mode 4 (126 x 40) with output that scrolls.
void PlayRun(SplitClient& client, std::filesystem::path const& directory)
{
    client.SetMode(0);
    client.SetAttribute(0x0E);
    client.Output(u"Shell> ");
    client.SetAttribute(0x07);
    client.Output(u"ver\r\nUEFI Interactive Shell\r\n");
    client.Write(10, 4, 0x1F, u"\u2554\u2550\u2550\u2550\u2550\u2557");
    client.Write(10, 5, 0x1F, u"\u2551 ok \u2551");
    client.Write(10, 6, 0x1F, u"\u255A\u2550\u2550\u2550\u2550\u255D");
    client.SetAttribute(0x07);
    client.SetCursor(0, 8);
    client.TakeScreen(directory, "01-mode0.png");

    client.SetMode(3);
    client.Write(0, 0, 0x70, u" File  Edit  \u2191\u2193 Move \u25BA Select ");
    // A row filled to its last column wraps at once; the CR LF after it leaves a blank row.
    client.SetAttribute(0x07);
    client.SetCursor(0, 10);
    client.Output(std::u16string(98, u'=') + u"\r\nafter a full row");
    client.Write(0, 30, 0x0A, u"last row of 98 x 31");
    client.TakeScreen(directory, "02-mode3.png");

    client.SetMode(4);
    client.SetAttribute(0x0F);
    for (int line = 0; line < 45; ++line)
        client.Output(u"line " + std::u16string(1, char16_t(u'A' + line % 26)) + u"\r\n");
    client.Output(u"end");
    client.TakeScreen(directory, "03-mode4.png");
    client.WriteRun(directory);
}

class CellCompareTool : public testing::Test {
protected:
    void SetUp() override
    {
        if (!ScreenCells::TerminalReplay::Available())
            GTEST_SKIP() << "built without libvterm (Debian's libvterm-dev): cell-compare has no terminal replay";
    }
};

TEST_F(CellCompareTool, PassesARunOfTheEmulatorsConsole)
{
    auto const directory = FreshDirectory("run");
    {
        SplitClient client;
        PlayRun(client, directory);
    }
    auto const run = RunTool(directory);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("01-mode0.png: 80 x 25, same"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("02-mode3.png: 98 x 31, same"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("03-mode4.png: 126 x 40, same"), std::string::npos) << run.output;
    EXPECT_TRUE(std::filesystem::exists(directory / "03-mode4-cells.txt"));

    if (std::getenv("SPLASH_UPDATE_CELL_FIXTURE") != nullptr) {
        std::filesystem::create_directories(FixtureDirectory());
        for (char const* file : { "01-mode0.png", "02-mode3.png", "03-mode4.png", "serial.raw", "marks.json" })
            std::filesystem::copy_file(
                directory / file, FixtureDirectory() / file, std::filesystem::copy_options::overwrite_existing);
    }
    std::filesystem::remove_all(directory);
}

// A copy of the committed fixture, so the dumps land elsewhere.
std::filesystem::path FixtureCopy(std::string const& name)
{
    auto const directory = FreshDirectory(name);
    for (auto const& entry : std::filesystem::directory_iterator(FixtureDirectory()))
        std::filesystem::copy_file(entry.path(), directory / entry.path().filename());
    return directory;
}

TEST_F(CellCompareTool, PassesTheCommittedFixture)
{
    auto const directory = FixtureCopy("fixture");
    auto const run = RunTool(directory);
    EXPECT_EQ(run.status, 0) << run.output;
    std::ifstream dump(directory / "01-mode0-cells.txt");
    std::ostringstream text;
    text << dump.rdbuf();
    EXPECT_NE(text.str().find("|Shell> ver"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("every cell the same"), std::string::npos);
    std::filesystem::remove_all(directory);
}

TEST_F(CellCompareTool, FailsOnOneCellChangedInTheStream)
{
    auto const directory = FixtureCopy("stream");
    std::string serial;
    {
        std::ifstream file(directory / "serial.raw", std::ios::binary);
        std::ostringstream bytes;
        bytes << file.rdbuf();
        serial = bytes.str();
    }
    auto const at = serial.find("ver");
    ASSERT_NE(at, std::string::npos);
    serial[at] = 'w';
    std::ofstream(directory / "serial.raw", std::ios::binary) << serial;
    auto const run = RunTool(directory);
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("01-mode0.png: 80 x 25, 1 cells differ"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("row 0 column 7: expected U+0077 'w' 7 light grey on 0 black, got U+0076 'v'"),
        std::string::npos)
        << run.output;
    std::filesystem::remove_all(directory);
}

TEST_F(CellCompareTool, FailsOnOneCellChangedOnTheScreen)
{
    auto const directory = FixtureCopy("screen");
    auto image = Emulator::ReadPng(directory / "02-mode3.png");
    ASSERT_EQ(image.index(), 0u);
    auto& picture = std::get<0>(image);
    // Cell (1, 0) of 98 x 31 at (8, 5): 'F' black on light grey; paint it all light grey.
    for (unsigned y = 0; y < 19; ++y) {
        for (unsigned x = 0; x < 8; ++x)
            picture.pixels[std::size_t { 5 + y } * picture.width + 8 + 8 + x] = 0x989898;
    }
    ASSERT_FALSE(Emulator::WritePng(directory / "02-mode3.png", picture).has_value());
    auto const run = RunTool(directory);
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("01-mode0.png: 80 x 25, same"), std::string::npos) << run.output;
    EXPECT_NE(
        run.output.find("row 0 column 1: expected U+0046 'F' 0 black on 7 light grey, got U+0020"), std::string::npos)
        << run.output;
    std::filesystem::remove_all(directory);
}

TEST_F(CellCompareTool, RefusesADirectoryThatIsNoRun)
{
    auto const directory = FreshDirectory("empty");
    auto const run = RunTool(directory);
    EXPECT_EQ(run.status, 2) << run.output;
    EXPECT_NE(run.output.find("marks.json: cannot be read"), std::string::npos) << run.output;
    std::filesystem::remove_all(directory);
}

}
