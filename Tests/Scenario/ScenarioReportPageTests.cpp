// The report page as text: every scenario's is written, it names only files next to it,
// every text from the scenario is escaped, and it holds each step's screenshot, serial
// lines and bars and every cell of the cost table. The browser test renders it.

#include "ScenarioTestSupport.h"

#include <Emulator/Scenario/ScenarioCommand.h>
#include <Emulator/Scenario/ScenarioReport.h>
#include <Emulator/Scenario/ScenarioReportPage.h>

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <sstream>

namespace {

using namespace ScenarioTest;

// Runs the splash command inside the test process and checks the HTML report it leaves on disk.
// WriteReport collects the exit status, error text, page and parsed summary, and ExpectPageOfRun
// then holds the page against that summary, so the expected values come from the same run. The
// checks are plain text searches, not HTML parsing, and so depend on the exact spelling of tags
// and attributes. A ScratchOut has to live until the checks are done, because they also look for
// the files the page names. Two tests skip the command: one renders a page from a run built in
// memory, the other calls the escaping functions directly.
struct Written {
    int status { -1 };
    std::string error;
    std::string page;
    nlohmann::json summary;
};

// Reads the two files back whatever the status is. ReadFile gives an empty string for a file that
// is not there, so after a failed run the page is empty and callers must check for that
// themselves.
Written WriteReport(std::vector<std::string> arguments, std::filesystem::path const& out)
{
    arguments.insert(arguments.end(), { "--out", out.string(), "--quiet" });
    std::ostringstream terminal;
    std::ostringstream error;
    Written written;
    written.status = Emulator::RunSplashCommand(arguments, terminal, error);
    written.error = error.str();
    written.page = ReadFile(out / "report.html");
    auto const summary = ReadFile(out / "summary.json");
    // The false turns off exceptions: empty or malformed text yields a discarded value, which is
    // not an object and so stops ExpectPageOfRun at its first check.
    written.summary = nlohmann::json::parse(summary, nullptr, false);
    return written;
}

// Every attribute value of the given name in the page, in order.
std::vector<std::string> Attributes(std::string const& page, std::string const& name)
{
    std::vector<std::string> values;
    // The leading space makes the whole attribute name match, so asking for src does not pick up
    // data-src.
    auto const key = " " + name + "=\"";
    for (auto at = page.find(key); at != std::string::npos; at = page.find(key, at + key.size())) {
        auto const from = at + key.size();
        // Without a closing quote find returns npos, the length becomes huge and substr takes the
        // rest of the page.
        values.push_back(page.substr(from, page.find('"', from) - from));
    }
    return values;
}

// The page's row for a step: from its id to the end of the row.
std::string StepRow(std::string const& page, size_t number)
{
    // Searching from the first step row skips whatever precedes the table. With no such row start
    // is npos, the next search fails as well and the result is empty.
    auto const start = page.find("<tr class=\"step");
    // The closing quote is part of the key, so step 1 does not match the row of step 10.
    auto const at = page.find("id=\"step-" + std::to_string(number) + "\"", start);
    if (at == std::string::npos)
        return {};
    return page.substr(at, page.find("</tr>", at) - at);
}

// Counts matches that do not overlap. The part must not be empty, since an empty one matches
// without moving forward and the loop would not end.
size_t Occurrences(std::string const& text, std::string const& part)
{
    size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// Owns a directory path made unique by the test's name and the process id, so that test processes
// running side by side do not share one. It does not create the directory.
class ScratchOut {
public:
    explicit ScratchOut(std::string const& name)
        : m_path(std::filesystem::temp_directory_path() / ("splash-page-" + name + "-" + std::to_string(::getpid())))
    {
        // Process ids come round again, and a report left by an earlier run could otherwise be
        // read as this one's.
        std::filesystem::remove_all(m_path);
    }
    ~ScratchOut() { std::filesystem::remove_all(m_path); }
    [[nodiscard]] std::filesystem::path const& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// What a page must hold for the run its summary describes.
void ExpectPageOfRun(std::string const& page, nlohmann::json const& summary, std::filesystem::path const& out)
{
    // The lookups below need an object. ASSERT returns from this helper alone, so the calling test
    // carries on after it.
    ASSERT_TRUE(summary.is_object());
    auto const& steps = summary["steps"];
    // Equality catches extra groups as well as missing ones: a run of 3 steps needs 3 step groups,
    // 4 delivered bars and 4 production bars.
    EXPECT_EQ(Occurrences(page, "<g class=\"step\""), steps.size());
    EXPECT_EQ(Occurrences(page, "<g class=\"bar delivered\""), steps.size() + 1);   // and the entry
    EXPECT_EQ(Occurrences(page, "<g class=\"bar production\""), steps.size() + 1);
    for (auto const& step : steps) {
        auto const number = step["number"].get<size_t>();
        auto const row = StepRow(page, number);
        ASSERT_FALSE(row.empty()) << "step " << number;
        if (step["step"] == "screenshot") {
            auto const file = step["what"].get<std::string>();
            // The name is compared as it stands, with no URL or HTML escaping, and is also the
            // file's path relative to the output directory.
            EXPECT_TRUE(Contains(row, "<img class=\"thumbnail\" src=\"" + file + "\"")) << row;
            EXPECT_TRUE(Contains(row, "<a href=\"" + file + "\">")) << row;
            EXPECT_TRUE(std::filesystem::exists(out / file)) << file;
        }
        // Checking line by line leaves the page free to choose what stands between lines. Lines
        // drops carriage returns, and an empty line matches any row.
        for (auto const& line : Lines(step["serialConsole"].get<std::string>()))
            EXPECT_TRUE(Contains(row, Emulator::HtmlEscaped(line))) << "step " << number << ": " << line;
        auto const debugLines = std::to_string(step["debugLines"].get<uint64_t>()) + " / "
            + std::to_string(step["productionDebugLines"].get<uint64_t>());
        // The angle brackets demand that the counts fill the whole element, so 2 / 5 is not found
        // inside 12 / 5.
        EXPECT_TRUE(Contains(row, ">" + debugLines + "<")) << row;
    }
    // Only the run's own files and the page's own anchors; nothing fetched from elsewhere.
    for (char const* attribute : { "src", "href" }) {
        for (auto const& value : Attributes(page, attribute)) {
            if (value.starts_with("#"))
                continue;
            // A colon would allow a scheme such as https: or data:, and a slash a path out of the
            // directory or a link to another host.
            EXPECT_EQ(value.find(':'), std::string::npos) << attribute << "=" << value;
            EXPECT_EQ(value.find('/'), std::string::npos) << attribute << "=" << value;
            EXPECT_TRUE(std::filesystem::exists(out / value)) << attribute << "=" << value;
        }
    }
    EXPECT_FALSE(Contains(page, "<script"));
    EXPECT_FALSE(Contains(page, "@import"));
    // Style sheets can load files through this and @import. Escaping leaves an opening bracket
    // alone, so a scenario text on the page that held these characters would fail here too.
    EXPECT_FALSE(Contains(page, "url("));
}

TEST(ReportPage, EveryScenarioHasItsPage)
{
    std::vector<std::filesystem::path> files;
    for (auto const& entry : std::filesystem::directory_iterator(RepositoryRoot() / "Scenarios")) {
        if (entry.path().extension() == ".json")
            files.push_back(entry.path());
    }
    // Keeps the test from passing on an empty directory. It is a lower bound, so adding scenarios
    // needs no change here.
    ASSERT_GE(files.size(), 6u);
    for (auto const& file : files) {
        SCOPED_TRACE(file.filename().string());
        ScratchOut out(file.stem().string());
        auto const written = WriteReport({ file.string() }, out.Path());
        // EXPECT rather than ASSERT, so that a page written despite a bad status is still
        // examined.
        EXPECT_EQ(written.status, Emulator::ExitDone) << written.error;
        ASSERT_FALSE(written.page.empty());
        ExpectPageOfRun(written.page, written.summary, out.Path());
        EXPECT_TRUE(Contains(written.page,
            "<h1>" + Emulator::HtmlEscaped(written.summary["scenario"]["name"].get<std::string>()) + "</h1>"));
        EXPECT_TRUE(Contains(
            written.page, Emulator::HtmlEscaped(written.summary["scenario"]["description"].get<std::string>())));
    }
}

TEST(ReportPage, HoldsEveryCellOfTheCostTable)
{
    // Whatever columns and rows the table has, the page shows them, in the table's order.
    auto const scenario = Emulator::LoadScenarioFile(ScenarioFile("console-only"));
    ASSERT_FALSE(scenario.IsError());
    auto const played = Play(scenario.Value());
    // The same scenario is played again with another debug error level, which gives the table its
    // production figures.
    auto const production = Play(scenario.Value(), 0x80000000);
    Emulator::RunReport const run { played.scenario, played.scenario.costs, played.result, production.result, {}, 3,
        0.5 };
    auto const page = Emulator::ReportPageHtml({ run, 10, "boot.apng", "boot.png", {} });
    auto const table = Emulator::CostTable(run);
    // Starts at the cost section so that equal text earlier in the page cannot satisfy a cell.
    // Without that section substr throws and the test fails.
    auto const costs = page.substr(page.find("<section id=\"costs\">"));
    size_t at = 0;
    // Each search starts from the last match, which is what enforces the order. The ending fits
    // both header and data cells, and a missing cell leaves the position alone so that the later
    // ones are still checked.
    auto expectNext = [&](std::string const& cell) {
        auto const found = costs.find(">" + Emulator::HtmlEscaped(cell) + "</t", at);
        EXPECT_NE(found, std::string::npos) << cell;
        if (found != std::string::npos)
            at = found;
    };
    for (auto const& header : table.header) {
        for (auto const& cell : header)
            expectNext(cell);
    }
    for (auto const& row : table.rows) {
        for (auto const& cell : row.cells)
            expectNext(cell);
    }
    EXPECT_EQ(Occurrences(costs, "<tr class=\"total\">"), 1u);
    for (auto const& footnote : table.footnotes)
        EXPECT_TRUE(Contains(costs, Emulator::HtmlEscaped(footnote)));
}

TEST(ReportPage, EscapesEveryTextFromTheScenario)
{
    ScratchOut out("escaping");
    // The scenario file is written here before the command runs, so the directory must exist
    // already. The report goes to a subdirectory of it.
    std::filesystem::create_directories(out.Path());
    auto const file = out.Path() / "hostile.json";
    std::ofstream(file, std::ios::binary) << R"({
  "name": "<script>alert(1)</script>",
  "description": "Tom & \"Jerry\" <b>bold</b>",
  "platform": { "conOut": ["serial"] },
  "steps": [
    { "at": 0, "step": "splash", "slot": "SetInfoLine", "text": "<img src=x onerror=alert(2)>", "note": "a bell \u0007 and an escape \u001b[2J" },
    { "at": 1, "step": "screenshot", "name": "shot", "note": "</td></tr></table><h1>lost</h1>" }
  ]
})";
    auto const written = WriteReport({ file.string() }, out.Path() / "out");
    ASSERT_EQ(written.status, Emulator::ExitDone) << written.error;
    auto const& page = written.page;
    EXPECT_FALSE(Contains(page, "<script"));
    EXPECT_FALSE(Contains(page, "<b>bold"));
    EXPECT_FALSE(Contains(page, "<img src=x"));
    EXPECT_FALSE(Contains(page, "<h1>lost"));
    // The raw forms being absent is not enough, as a page that dropped the texts would pass; the
    // escaped forms must be there too.
    EXPECT_TRUE(Contains(page, "<h1>&lt;script&gt;alert(1)&lt;/script&gt;</h1>"));
    EXPECT_TRUE(Contains(page, "Tom &amp; &quot;Jerry&quot; &lt;b&gt;bold&lt;/b&gt;"));
    EXPECT_TRUE(Contains(page, "a bell \\x07 and an escape \\x1B[2J"));
    // Covers the whole page, so its own markup may not contain tabs or carriage returns either.
    for (char control = 1; control < 0x20; ++control) {
        if (control != '\n') {
            EXPECT_FALSE(Contains(page, std::string(1, control))) << static_cast<int>(control);
        }
    }
    EXPECT_EQ(Occurrences(page, "<h1>"), 1u);
}

TEST(ReportPage, EscapingAndFileNamesByTable)
{
    struct Case {
        // A std::string because one case holds a nul byte: it passes the length 8, where a plain
        // literal would end after three characters.
        std::string text;
        bool keepLineEnds;
        std::string html;
    };
    Case const cases[] = {
        { "a < b && c > \"d\" 'e'", false, "a &lt; b &amp;&amp; c &gt; &quot;d&quot; &#39;e&#39;" },
        { "line\nnext\r\n", false, "line\\x0Anext\\x0D\\x0A" },
        { "line\nnext", true, "line\nnext" },
        { "tab\there", false, "tab\there" },
        { std::string("nul\0byte", 8), false, "nul\\x00byte" },
        { "\x7F", false, "\\x7F" },
        { "caf\xC3\xA9", false, "caf\xC3\xA9" },   // UTF-8 stays
        { "\xE2\x9C\x93 ok", false, "\xE2\x9C\x93 ok" },
        { "bad \xC3( and \xFF", false, "bad \\xC3( and \\xFF" },   // not UTF-8
        { "\xC0\xAF", false, "\\xC0\\xAF" },                       // an overlong '/'
        { "\xED\xA0\x80", false, "\\xED\\xA0\\x80" },              // a surrogate
        { "cut \xE2\x9C", false, "cut \\xE2\\x9C" },
    };
    for (auto const& testCase : cases)
        EXPECT_EQ(Emulator::HtmlEscaped(testCase.text, testCase.keepLineEnds), testCase.html) << testCase.html;
    // File names in links are percent-encoded instead: a space becomes %20, and # and ? become %23
    // and %3F because either would end the path in a URL.
    EXPECT_EQ(Emulator::UrlOfFile("01-dxe_entry.png"), "01-dxe_entry.png");
    EXPECT_EQ(Emulator::UrlOfFile("a b#c?.png"), "a%20b%23c%3F.png");
    EXPECT_EQ(Emulator::UrlOfFile("\"><x"), "%22%3E%3Cx");
}

TEST(ReportPage, ChartBarsAddUpToEachStepsModelledTime)
{
    ScratchOut out("chart");
    // No scenario is named, so this runs whatever the command plays by default.
    auto const written = WriteReport({}, out.Path());
    ASSERT_EQ(written.status, Emulator::ExitDone) << written.error;
    auto const& page = written.page;
    // Each step's bars carry its modelled time, delivered and production, as the summary has it.
    auto barMs = [&](std::string const& group, char const* run) {
        auto const key = std::string("<g class=\"bar ") + run + "\" data-ms=\"";
        auto const at = group.find(key);
        // A missing bar gives -1, which fails against any time of zero or more. stod stops at the
        // attribute's closing quote.
        return at == std::string::npos ? -1.0 : std::stod(group.substr(at + key.size()));
    };
    size_t seen = 0;
    for (auto const& step : written.summary["steps"]) {
        auto const number = step["number"].get<size_t>();
        auto const at = page.find("<g class=\"step\" id=\"chart-step-" + std::to_string(number) + "\">");
        ASSERT_NE(at, std::string::npos) << number;
        // Relies on the page writing each step's group on one line; a longer slice could find the
        // next step's bar in place of a missing one.
        auto const group = page.substr(at, page.find('\n', at) - at);
        // Both numbers have been through decimal text, hence a tolerance instead of equality.
        EXPECT_NEAR(barMs(group, "delivered"), step["modelledMs"].get<double>(), 1e-5) << number;
        EXPECT_NEAR(barMs(group, "production"), step["productionModelledMs"].get<double>(), 1e-5) << number;
        ++seen;
    }
    EXPECT_EQ(seen, written.summary["steps"].size());
    // The legend names the parts the bars are stacked by.
    for (auto const& part : Emulator::ChartPartNames())
        EXPECT_TRUE(Contains(page, ">" + part + "</text>")) << part;
}

}
