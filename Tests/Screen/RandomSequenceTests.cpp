// The state oracle over random boots: sequences of the eleven slots, progress codes, driver
// starts, SetSplashActive, a GOP bind, console output and clears, on both back ends. A
// failing sequence is shrunk to the shortest that still fails and written out as a
// scenario file, which `./splash boot FILE` replays.

#include "ScreenTestSupport.h"
#include "StateOracle.h"

#include <Emulator/Scenario/ScenarioParser.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <random>

namespace {

using namespace ScreenTest;
using Json = nlohmann::ordered_json;

#if defined(__SANITIZE_ADDRESS__)
// Builds random boot scenarios from seeds, plays each one and lets a state oracle judge the screen
// after the entry and after each step. Generator turns a seed into scenario JSON, FirstProblem
// parses and plays that JSON and returns the first complaint as text, and an empty text means
// success. When there is a complaint, Shrink calls FirstProblem again and again on shorter
// candidates, and the test writes the result to the failure directory. This depends on a scenario
// giving the same outcome each time it is played, so nothing random may enter after generation.
constexpr unsigned SequencesPerShard = 5;   // the sanitizer run checks that they run clean
#else
constexpr unsigned SequencesPerShard = 100;
#endif
// Shards exist per back end, so there are 40 tests: 4000 sequences in an ordinary build and 200
// with the address sanitizer.
constexpr unsigned Shards = 20;

// All choices come from one engine in a fixed order, so adding, removing or moving a single draw
// changes the scenarios that existing seeds stand for. The standard leaves the distribution's
// algorithm open, so another standard library may produce other sequences from the same seed.
class Generator {
public:
    explicit Generator(uint32_t seed)
        : m_random(seed)
    {
    }

    Json Scenario(std::string const& backEnd)
    {
        Json scenario;
        scenario["name"] = "random";
        scenario["description"] = "a random boot the state oracle checks after every step";
        // Json::array is spelled out for lists because nlohmann turns a braced list of name and
        // value pairs into an object. Update mode is on in about one scenario in eight.
        scenario["platform"] = { { "backEnd", backEnd }, { "pcds", { { "updateMode", Chance(8) } } },
            { "gop", Json::array({ { { "name", "bmc-video" }, { "modes", Json::array({ "1024x768" }) } } }) } };
        Json steps = Json::array();
        // Gives 4 to 15 steps.
        unsigned const count = 4 + Below(12);
        // Step sets this when it emits the GOP bind, so a scenario has at most one.
        bool bound = false;
        for (unsigned index = 0; index < count; ++index) {
            Json step = Step(bound);
            // Times are fixed here, before any shrinking. Dropping a step later leaves a gap, but
            // the times still ascend.
            step["at"] = 100 * (index + 1);
            steps.push_back(std::move(step));
        }
        scenario["steps"] = std::move(steps);
        return scenario;
    }

private:
    // Returns 0 to limit - 1. The limit must be at least 1, because 0 would wrap round to the
    // largest unsigned value.
    unsigned Below(unsigned limit) { return std::uniform_int_distribution<unsigned>(0, limit - 1)(m_random); }
    bool Chance(unsigned oneIn) { return Below(oneIn) == 0; }

    std::string Text(unsigned longest)
    {
        static char const* const words[] = { "TAVRO", "IP:", "10.0.0.1", "W", "Memory", "i", "@@@", ".", "Boot", "-" };
        std::string text;
        // The length is drawn first, then words are added until it is reached and the surplus is
        // cut. A length of 6 turns Memory and its separator into Memory alone, and 0 gives an
        // empty text.
        unsigned const length = Below(longest + 1);
        while (text.size() < length) {
            text += words[Below(std::size(words))];
            unsigned const separator = Below(12);
            // One separator in twelve is a tab and one a newline, so the texts also reach those
            // paths.
            text += separator == 0 ? "\t" : separator == 1 ? "\n" : " ";
        }
        return text.substr(0, length);
    }

    Json Slot(std::string const& name) { return { { "step", "splash" }, { "slot", name } }; }

    Json Step(bool& bound)
    {
        static char const* const codes[] = { "0x03811001", "0x03811010", "0x03811015", "0x0381101A", "0x03811020",
            "0x03058001", "0x03811021", "0x03811030", "0x0381100F", "0x81031000" };
        static char const* const kinds[] = { "empty", "grey", "white", "highlighted" };
        // Labels that share a body raise its weight, as the four for the line slots do. Before the
        // bind the draw stops at 14, so console text, which needs 15, comes up only after it.
        switch (Below(bound ? 16 : 15)) {
        case 0:
        case 1:
            return { { "step", "status-code" }, { "code", codes[Below(std::size(codes))] } };
        case 2:
            return { { "step", "driver-starts" }, { "count", 1 + Below(40) } };
        case 3:
        case 4:
        case 5:
        case 6: {
            // The four line slots, each with texts up to about its field's width.
            static struct {
                char const* slot;
                unsigned longest;
            } const lines[]
                = { { "SetNoticeLine", 60 }, { "SetBmcIpLine", 60 }, { "SetInfoLine", 60 }, { "SetTagLine", 40 } };
            auto const& line = lines[Below(std::size(lines))];
            auto step = Slot(line.slot);
            step["text"] = Text(line.longest);
            return step;
        }
        case 7: {
            auto step = Slot("ShowMessages");
            Json lines = Json::array();
            // Sends five lines each time, and any of them may have an empty text.
            for (unsigned line = 0; line < 5; ++line)
                lines.push_back({ { "kind", kinds[Below(4)] }, { "text", Text(50) } });
            step["lines"] = std::move(lines);
            return step;
        }
        case 8: {
            auto step = Slot("ShowMessageBox");
            step["heading"] = Text(20);
            step["body"] = Text(200);
            return step;
        }
        case 9: {
            auto step = Slot("ShowTextBox");
            step["text"] = Text(400);
            return step;
        }
        case 10: {
            auto step = Slot("ShowStatusLine");
            step["text"] = Text(80);
            return step;
        }
        case 11:
            return Slot("ClearProgress");
        case 12:
            return { { "step", "splash-active" }, { "active", !Chance(3) } };
        case 13:
        case 14:
            // The same two draws mean the bind until it has happened and a console clear from then
            // on.
            if (!bound) {
                bound = true;
                return { { "step", "add-gop" }, { "controller", "bmc-video" }, { "connect", true } };
            }
            return { { "step", "console-clear" } };
        default:
            return { { "step", "console-text" }, { "text", Text(30) + "\r\n" } };
        }
    }

    std::mt19937 m_random;
};

// The first problem the oracle finds in a play of the scenario, "" when none.
std::string FirstProblem(Json const& scenarioJson)
{
    // Goes through text and the parser, so what is played is what a written scenario file would
    // contain.
    auto parsed = Emulator::ParseScenario(scenarioJson.dump(2), "random", RepositoryRoot() / "Scenarios");
    // A rejected scenario or a failed boot counts as a problem like any other, and Shrink accepts
    // each of them as still failing.
    if (parsed.IsError())
        return "not a valid scenario: " + parsed.GetError().Message;
    auto const scenario = parsed.ReleaseValue();
    StateOracle oracle(scenario);
    std::string problem;
    Emulator::PlayOptions options;
    options.observeScreen = false;
    options.inspect = [&](Emulator::ScenarioStep const* step, Emulator::StepOutcome const* outcome,
                          Emulator::PlayView const& view) {
        // Keeps the first problem. The play itself runs on to its end, but the oracle is not asked
        // again.
        if (!problem.empty())
            return;
        auto found = oracle.Check(step, view);
        // The call without an outcome is the one after the entry. Indexes start at 0, so index 0
        // reads as step 1.
        if (!found.empty())
            problem = (outcome ? "after step " + std::to_string(outcome->index + 1) : std::string("after the entry"))
                + ": " + found;
    };
    auto const result = Emulator::PlayScenario(scenario, options);
    if (!result.bootError.empty())
        return "did not boot: " + result.bootError;
    return problem;
}

// Drops steps while the sequence still fails, one at a time, until none can go.
Json Shrink(Json scenario)
{
    // Expects a scenario that fails already. After each successful drop the search starts again
    // from the first step, since a step that was needed before may now be removable. Each round
    // removes a step or ends the loop, so 15 steps cost at most 15 + 14 + ... + 2 = 119 plays.
    for (bool shorter = true; shorter;) {
        shorter = false;
        // A scenario needs one step at least.
        for (size_t index = 0; index < scenario["steps"].size() && scenario["steps"].size() > 1; ++index) {
            // Works on a copy, so a drop that makes the failure vanish leaves the scenario as it
            // was.
            Json candidate = scenario;
            candidate["steps"].erase(candidate["steps"].begin() + static_cast<std::ptrdiff_t>(index));
            if (!FirstProblem(candidate).empty()) {
                scenario = std::move(candidate);
                shorter = true;
                break;
            }
        }
    }
    return scenario;
}

struct Shard {
    std::string backEnd;
    unsigned number;
};

// Lets GoogleTest print the shard readably in its messages instead of as raw bytes.
void PrintTo(Shard const& shard, std::ostream* out)
{
    *out << shard.backEnd << " shard " << shard.number;
}

class RandomBoots : public ::testing::TestWithParam<Shard> {};

TEST_P(RandomBoots, ShowTheirStateAfterEveryStep)
{
    auto const [backEnd, shard] = GetParam();
    for (unsigned sequence = 0; sequence < SequencesPerShard; ++sequence) {
        // Gives each sequence its own seed as long as a shard has fewer than 50000: shard 3,
        // sequence 7 is 300007 on linear and 350007 on banked.
        uint32_t const seed = shard * 100000 + sequence + (backEnd == "banked" ? 50000 : 0);
        // A fresh generator per sequence means a seed can be repeated without running the ones
        // before it.
        Json const scenario = Generator(seed).Scenario(backEnd);
        auto const problem = FirstProblem(scenario);
        if (problem.empty())
            continue;
        Json const shrunk = Shrink(scenario);
        std::filesystem::create_directories(FailureDirectory());
        auto const file = FailureDirectory() / ("random-" + backEnd + "-" + std::to_string(seed) + ".json");
        std::ofstream(file) << shrunk.dump(2) << "\n";
        // The problem is worked out anew because shrinking changes the step numbers. FAIL returns,
        // so a shard ends at its first failing sequence.
        FAIL() << "seed " << seed << ": " << FirstProblem(shrunk) << "shrunk to " << shrunk["steps"].size()
               << " steps and written to " << file << "; replay it with ./splash boot " << file;
    }
}

std::vector<Shard> AllShards()
{
    std::vector<Shard> shards;
    for (std::string backEnd : { "linear", "banked" })
        for (unsigned number = 0; number < Shards; ++number)
            shards.push_back({ backEnd, number });
    return shards;
}

INSTANTIATE_TEST_SUITE_P(
    Oracle, RandomBoots, ::testing::ValuesIn(AllShards()), [](::testing::TestParamInfo<Shard> const& info) {
        // Yields names such as linear_0; a back end's name must therefore consist of characters
        // GoogleTest allows.
        return info.param.backEnd + "_" + std::to_string(info.param.number);
    });

}
