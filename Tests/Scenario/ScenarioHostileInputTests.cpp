// Scenario files written to hurt: nesting too deep for any recursion, files too large to
// hold (or endless, as /dev/zero), and text that would drive the terminal it is shown on.
// Each is refused before anything runs, or shown escaped, and the command survives it.

#include "ScenarioTestSupport.h"

#include <Emulator/Scenario/ScenarioCommand.h>
#include <Emulator/Scenario/TerminalText.h>

#include <unistd.h>

#include <sstream>

namespace {

using namespace ScenarioTest;

constexpr char const* OneStep = "{ \"at\": 0, \"step\": \"ready-to-boot\" }";

// A scenario whose first step's note holds a value nested Depth arrays deep.
std::string NestedNote(size_t depth)
{
    // The text before the first bracket is 57 characters long, which puts that bracket at column
    // 58; the column the nesting test expects depends on this exact spelling, blanks included. A
    // depth of 2 gives [[]], so the JSON is well formed at any depth.
    return "{ \"steps\": [ { \"at\": 0, \"step\": \"ready-to-boot\", \"note\": " + std::string(depth, '[')
        + std::string(depth, ']') + " } ] }";
}

// A directory of the test's own under the system's temporary directory.
class ScratchDirectory {
public:
    // The process id keeps test programs running side by side apart, and the name does the same
    // for tests within one program. Two live objects with one name would delete each other's
    // files.
    explicit ScratchDirectory(std::string const& name)
        : m_path(std::filesystem::temp_directory_path() / ("splash-hostile-" + std::to_string(::getpid()) + "-" + name))
    {
        std::filesystem::remove_all(m_path);
        std::filesystem::create_directories(m_path);
    }
    ~ScratchDirectory() { std::filesystem::remove_all(m_path); }
    // The destructor deletes the directory, so a copy going out of scope would take the files away
    // from the object still using them.
    ScratchDirectory(ScratchDirectory const&) = delete;
    ScratchDirectory& operator=(ScratchDirectory const&) = delete;

    [[nodiscard]] std::filesystem::path const& Path() const { return m_path; }
    [[nodiscard]] std::filesystem::path Write(std::string const& name, std::string const& text) const
    {
        auto const file = m_path / name;
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete before its path is handed to a reader. Binary mode keeps the byte count exact,
        // which the size tests depend on.
        std::ofstream(file, std::ios::binary) << text;
        return file;
    }

private:
    std::filesystem::path m_path;
};

struct CommandRun {
    int status;
    std::string out;
    std::string error;
};

CommandRun RunCommand(std::vector<std::string> const& arguments)
{
    std::ostringstream out;
    std::ostringstream error;
    int const status = Emulator::RunSplashCommand(arguments, out, error);
    return { status, out.str(), error.str() };
}

// ---- nesting ----------------------------------------------------------------------------

TEST(ScenarioNesting, AHundredThousandLevelsAreRefusedAtTheFirstLevelTooDeep)
{
    // With the limit of 32 that the help names, 29 brackets fit inside the three outer levels; the
    // 30th, at column 58 + 32 - 3 = 87, is the one reported.
    auto parsed = Emulator::ParseScenario(NestedNote(100000), "case.json", RepositoryRoot());
    ASSERT_TRUE(parsed.IsError());
    // The document, its steps and the step are three levels; the note's first bracket is at
    // column 58, and its (limit - 2)th bracket opens the first level too many.
    EXPECT_EQ(parsed.GetError().Message,
        "case.json:1:" + std::to_string(58 + Emulator::ScenarioNestingLimit - 3) + ": nested deeper than "
            + std::to_string(Emulator::ScenarioNestingLimit) + " levels of arrays and objects; expected at most "
            + std::to_string(Emulator::ScenarioNestingLimit));
}

TEST(ScenarioNesting, BracketsInsideStringsDoNotCount)
{
    // Ninety brackets are well beyond the limit of 32, so a depth count that did not skip string
    // contents would refuse this good scenario.
    std::string const text = "{ \"name\": \"" + std::string(90, '[') + "\", \"steps\": [ " + OneStep + " ] }";
    auto parsed = Emulator::ParseScenario(text, "case.json", RepositoryRoot());
    ASSERT_FALSE(parsed.IsError()) << parsed.GetError().Message;
}

TEST(ScenarioNesting, TheDeepestAllowedValueIsReadAndShownInItsRefusal)
{
    // The document and its steps list and step take three levels; the note takes the rest.
    auto parsed
        = Emulator::ParseScenario(NestedNote(Emulator::ScenarioNestingLimit - 3), "case.json", RepositoryRoot());
    ASSERT_TRUE(parsed.IsError());
    // Reaching the complaint about the note's type proves that the nesting check let the value
    // through and that the step was then read.
    EXPECT_TRUE(
        Contains(parsed.GetError().Message, "step 1 (ready-to-boot): field \"note\": expected a string, got [[[["))
        << parsed.GetError().Message;
}

TEST(ScenarioNesting, TheCommandExitsWithTwoAndWritesNothing)
{
    ScratchDirectory scratch("deep");
    auto const file = scratch.Write("deep.json", NestedNote(100000));
    auto const run = RunCommand({ file.string(), "--out", (scratch.Path() / "out").string() });
    EXPECT_EQ(run.status, Emulator::ExitRefused);
    EXPECT_TRUE(Contains(run.error, "nested deeper than")) << run.error;
    // The output directory was asked for on the command line, so its absence proves that the
    // refusal came before anything was created.
    EXPECT_FALSE(std::filesystem::exists(scratch.Path() / "out"));
}

// ---- size -------------------------------------------------------------------------------

// A good scenario padded with blanks to exactly the given size.
std::string PaddedScenario(size_t size)
{
    std::string text = std::string("{ \"steps\": [ ") + OneStep + " ] }";
    // JSON permits blanks after the closing brace, so the padding leaves the meaning alone. The
    // size must be at least that of the unpadded text, or resize would cut the scenario off.
    text.resize(size, ' ');
    return text;
}

TEST(ScenarioSize, AFileOfTheLimitIsReadAndOneByteMoreIsRefused)
{
    ScratchDirectory scratch("size");
    auto const fits = scratch.Write("fits.json", PaddedScenario(Emulator::ScenarioFileLimit));
    auto loaded = Emulator::LoadScenarioFile(fits);
    EXPECT_FALSE(loaded.IsError()) << loaded.GetError().Message;

    auto const large = scratch.Write("large.json", PaddedScenario(Emulator::ScenarioFileLimit + 1));
    auto refused = Emulator::LoadScenarioFile(large);
    ASSERT_TRUE(refused.IsError());
    EXPECT_EQ(refused.GetError().Message,
        large.string() + ": larger than " + std::to_string(Emulator::ScenarioFileLimit)
            + " bytes; expected a scenario of at most " + std::to_string(Emulator::ScenarioFileLimit)
            + " bytes (1 MiB)");

    auto const run = RunCommand({ large.string(), "--out", (scratch.Path() / "out").string() });
    EXPECT_EQ(run.status, Emulator::ExitRefused);
    EXPECT_FALSE(std::filesystem::exists(scratch.Path() / "out"));
}

TEST(ScenarioSize, TextHandedToTheParserObeysTheSameLimit)
{
    auto parsed
        = Emulator::ParseScenario(PaddedScenario(Emulator::ScenarioFileLimit + 1), "case.json", RepositoryRoot());
    ASSERT_TRUE(parsed.IsError());
    EXPECT_TRUE(Contains(parsed.GetError().Message, "case.json: larger than")) << parsed.GetError().Message;
}

// An endless file is read only up to the limit, never to the end.
TEST(ScenarioSize, DevZeroIsRefusedAfterTheLimit)
{
    if (!std::filesystem::exists("/dev/zero"))
        GTEST_SKIP() << "no /dev/zero here";
    // The device has no length to compare with the limit beforehand, so only counting bytes while
    // reading can end this. A reader that wanted the whole file would never return.
    auto refused = Emulator::LoadScenarioFile("/dev/zero");
    ASSERT_TRUE(refused.IsError());
    EXPECT_TRUE(Contains(refused.GetError().Message, "/dev/zero: larger than")) << refused.GetError().Message;
    auto const run = RunCommand({ "/dev/zero", "--check" });
    EXPECT_EQ(run.status, Emulator::ExitRefused);
}

TEST(ScenarioSize, ADirectoryIsRefusedAsNoFile)
{
    ScratchDirectory scratch("directory");
    auto refused = Emulator::LoadScenarioFile(scratch.Path());
    ASSERT_TRUE(refused.IsError());
    EXPECT_EQ(refused.GetError().Message, scratch.Path().string() + ": a directory; expected a scenario file");
}

// ---- text shown on the terminal ---------------------------------------------------------

TEST(TerminalText, ControlBytesAreShownEscapedAndPrintableTextUnchanged)
{
    // Both fields are std::string because one case holds a zero byte, at which a C string would
    // end; its length of 8 is therefore given by hand.
    struct Case {
        std::string text;
        std::string shown;
    };
    // A hexadecimal escape in C++ takes in every hex digit that follows, so the literal with \x9B
    // is split to keep the 2 of 2J out of it. Carriage return, line feed and tab are expected by
    // letter, other controls as \x and two upper-case digits for each byte.
    Case const cases[] = {
        { "Boot0000* UEFI: NVMe SSD", "Boot0000* UEFI: NVMe SSD" },
        { "line\r\n", "line\\r\\n" },
        { "a\tb", "a\\tb" },
        { "\x1B]0;owned\x07", "\\x1B]0;owned\\x07" },
        { "\x1B[31mred", "\\x1B[31mred" },
        { std::string("nul\0byte", 8), "nul\\x00byte" },
        { "del\x7F", "del\\x7F" },
        // C1 controls written in UTF-8 (CSI is U+009B) are as active as the 7-bit ones.
        { "\xC2\x9B"
          "2J",
            "\\xC2\\x9B2J" },
        { "caf\xC3\xA9", "caf\xC3\xA9" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(Emulator::TerminalText(c.text), c.shown) << c.shown;
}

// Every byte the terminal received is printable, a line end, or part of a UTF-8 character
// that is no control.
void ExpectNoControlBytes(std::string const& text)
{
    for (size_t index = 0; index < text.size(); ++index) {
        // Where char is signed, a byte from 0x80 up would be negative and count as less than 0x20
        // below.
        auto const byte = static_cast<unsigned char>(text[index]);
        bool const c1
            = byte == 0xC2 && index + 1 < text.size() && (static_cast<unsigned char>(text[index + 1]) & 0xE0) == 0x80;
        if ((byte < 0x20 && byte != '\n') || byte == 0x7F || c1) {
            ADD_FAILURE() << "control byte " << unsigned { byte } << " at " << index << " in:\n" << text;
            return;
        }
    }
}

std::string HostileScenario()
{
    return R"({
  "name": "\u001b]0;owned\u0007hostile",
  "platform": {
    "state": { "splashActive": 1 },
    "gop": [ { "name": "vid\u001b[2Jeo", "modes": ["1024x768"] } ]
  },
  "steps": [
    { "at": 0, "step": "status-code", "code": "0x03811010", "note": "\u001b[31mred note\u001b[0m" },
    { "at": 1, "step": "splash", "slot": "SetNoticeLine", "text": "\u001b[5mnotice\u0007" },
    { "at": 2, "step": "splash", "slot": "ShowMessageBox", "heading": "H\u001b[1m", "body": "B\u001b[0m" },
    { "at": 3, "step": "add-gop", "controller": "vid\u001b[2Jeo" },
    { "at": 4, "step": "console-text", "text": "\u001b]2;title\u0007text\r\n" },
    { "at": 5, "step": "ready-to-boot", "note": "bell\u0007" }
  ]
})";
}

TEST(TerminalText, ScenarioTextReachesTheTerminalEscaped)
{
    ScratchDirectory scratch("terminal");
    auto const file = scratch.Write("hostile.json", HostileScenario());
    auto const run = RunCommand({ file.string(), "--out", (scratch.Path() / "out").string() });
    ASSERT_EQ(run.status, Emulator::ExitDone) << run.error;
    ExpectNoControlBytes(run.out);
    ExpectNoControlBytes(run.error);
    // The message box's heading and body are not looked for here; for them only the absence of
    // control bytes is checked.
    for (char const* shown : { "\\x1B]0;owned\\x07hostile", "\\x1B[31mred note\\x1B[0m", "\\x1B[5mnotice\\x07",
             "\\x1B]2;title\\x07", "vid\\x1B[2Jeo", "bell\\x07" })
        EXPECT_TRUE(Contains(run.out, shown)) << shown << " in:\n" << run.out;
}

TEST(TerminalText, ARefusalQuotingScenarioTextIsEscaped)
{
    ScratchDirectory scratch("refusal");
    // The doubled backslash puts a JSON escape into the file, not a raw control byte. No gop list
    // declares this controller, so the refusal has to quote its name.
    auto const file = scratch.Write("hostile.json",
        "{ \"steps\": [ { \"at\": 0, \"step\": \"add-gop\", \"controller\": \"\\u001b]0;owned\\u0007\" } ] }");
    auto const run = RunCommand({ file.string(), "--check" });
    EXPECT_EQ(run.status, Emulator::ExitRefused);
    ExpectNoControlBytes(run.error);
    EXPECT_TRUE(Contains(run.error, "no controller \"\\x1B]0;owned\\x07\"")) << run.error;
}

}

namespace {

TEST(ScenarioLimits, TheHelpStatesTheLimitsTheHexRuleAndTheEscaping)
{
    auto const run = RunCommand({ "--help" });
    EXPECT_EQ(run.status, Emulator::ExitDone);
    // These phrases are written out and not built from the constants, so changing
    // ScenarioFileLimit or ScenarioNestingLimit calls for a change to the help and to this list.
    for (char const* words : { "at most 1 MiB", "32 levels deep", "a string must start with 0x",
             "\"03811010\" is refused", "control bytes escaped", "(one form: two at once" })
        EXPECT_TRUE(Contains(run.out, words)) << words;
}

}
