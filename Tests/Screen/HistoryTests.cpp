// A screen shows the state, not the way there: a boot that reaches a state through a
// longer history (a longer line or box first, a GOP bind in the middle) ends on exactly
// the screen of a boot that only ever had that state.

#include "ScreenTestSupport.h"

#include <Emulator/Machine/ScreenDiff.h>
#include <Emulator/Scenario/ScenarioParser.h>
#include <Emulator/Scenario/ScenarioPlayer.h>

#include <nlohmann/json.hpp>

namespace {

using namespace ScreenTest;

// Plays two step lists on the same platform and requires their final screens to be equal. Splash
// and Join put the steps together as JSON text, FinalScreen turns such a text into a scenario and
// plays it, and the parameterised test compares the two images. The table holds bare C strings
// that point into the string constants defined before it, so those must stay above it: globals in
// one source file are initialised in the order of their definitions.
struct History {
    char const* name;
    char const* platform;   // the platform object's members
    char const* longer;     // steps, with a longer line, a box or a bind on the way
    char const* direct;     // steps that only ever have the final state
};

// The text goes into the JSON unescaped, so callers escape it themselves, as the text box case
// does with its doubled backslashes. A null text leaves the member out, while an empty one is
// written as an empty string; ClearProgress takes the first form and the empty notice line the
// second.
std::string Splash(char const* slot, char const* text = nullptr)
{
    std::string step = std::string(R"({ "step": "splash", "slot": ")") + slot + "\"";
    if (text != nullptr)
        step += std::string(R"(, "text": ")") + text + "\"";
    return step + " }";
}

// Takes the steps as objects separated by commas, without brackets or times. Steps that are not
// valid JSON throw from the parse, whereas a scenario the parser rejects is reported and gives an
// empty image.
Emulator::ScreenImage FinalScreen(std::string const& platform, std::string const& steps)
{
    auto list = nlohmann::ordered_json::parse("[" + steps + "]");
    // Times follow from the position: 100, 200, 300. A history of two steps thus ends at 200 and
    // its one-step counterpart at 100, so the comparison also requires that the screen does not
    // depend on when the state was reached.
    for (size_t index = 0; index < list.size(); ++index)
        list[index]["at"] = 100 * (index + 1);
    std::string const text
        = R"({ "name": "history", "platform": {)" + platform + R"(}, "steps": )" + list.dump() + " }";
    auto parsed = Emulator::ParseScenario(text, "history", RepositoryRoot() / "Scenarios");
    if (parsed.IsError()) {
        // ASSERT cannot be used in a function that returns a value, so the failure is recorded and
        // the caller goes on.
        ADD_FAILURE() << parsed.GetError().Message;
        return {};
    }
    auto const result = Emulator::PlayScenario(parsed.ReleaseValue());
    EXPECT_EQ(result.bootError, "");
    return result.finalScreen;
}

// GoogleTest finds this by its name and signature. Without it the parameter would be printed as
// raw bytes, here pointers that can change from run to run.
void PrintTo(History const& history, std::ostream* out)
{
    *out << history.name;
}

class LongerHistory : public ::testing::TestWithParam<History> {};

TEST_P(LongerHistory, EndsOnTheScreenOfTheStateAlone)
{
    auto const& history = GetParam();
    auto const longer = FinalScreen(history.platform, history.longer);
    auto const direct = FinalScreen(history.platform, history.direct);
    if (auto difference = Emulator::CompareScreens(longer, direct)) {
        ADD_FAILURE() << history.name << ": " << Emulator::Describe(*difference) << "; "
                      << Emulator::WriteDifferenceImages(
                             FailureDirectory() / (std::string("history-") + history.name), longer, direct);
    }
}

std::string const Placeholder = "TAVRO IP:  . . . .";
// Has to be longer than the texts that replace it, or leftovers of the old line could not show.
std::string const Long = "A much longer line than the one that follows it";
std::string const Gop
    = R"("gop": [ { "name": "bmc-video", "modes": ["1024x768"] } ], "state": { "showEnergyStar": true })";
// The controller must carry the name given in Gop, so every case that uses this step needs Gop as
// its platform.
std::string const Bind = R"({ "step": "add-gop", "controller": "bmc-video" })";
// Two steps in one string: Join treats them as one item, but FinalScreen parses two objects and
// gives each its own time.
std::string const Progress
    = R"({ "step": "status-code", "code": "0x03811010" }, { "step": "status-code", "code": "0x03811015" })";

// Puts a comma before each item but the first, which gives the list that FinalScreen wraps in
// brackets.
std::string Join(std::initializer_list<std::string> steps)
{
    std::string joined;
    for (auto const& step : steps)
        joined += (joined.empty() ? "" : ", ") + step;
    return joined;
}

// The texts live as long as the table: every case reads them as C strings.
std::vector<std::string> const Texts = {
    Join({ Splash("SetBmcIpLine", "A") }),                                                // 0
    Join({ Splash("SetBmcIpLine", Long.c_str()), Splash("SetBmcIpLine", "A") }),          // 1
    Join({ Splash("SetInfoLine", Long.c_str()), Splash("SetInfoLine", "Info") }),         // 2
    Join({ Splash("SetInfoLine", "Info") }),                                              // 3
    Join({ Splash("SetNoticeLine", Long.c_str()), Splash("SetNoticeLine", "Notice") }),   // 4
    Join({ Splash("SetNoticeLine", "Notice") }),                                          // 5
    Join({ Splash("SetNoticeLine", Long.c_str()), Splash("SetNoticeLine", "") }),         // 6
    Join({ Splash("SetNoticeLine", "") }),                                                // 7
    Join({ Splash("SetTagLine", Long.c_str()), Splash("SetTagLine", "SN 1") }),           // 8
    Join({ Splash("SetTagLine", "SN 1") }),                                               // 9
    Join({ Splash("SetTagLine", Long.c_str()), Splash("SetTagLine", "") }),               // 10
    Join({ Splash("SetTagLine", "") }),                                                   // 11
    Join({ Splash("ShowTextBox", "1\\n2\\n3\\n4\\n5\\n6\\n7\\n8\\n9\\n10\\n11\\n12"),
        Splash("ShowTextBox", "Short") }),                                                       // 12
    Join({ Splash("ShowTextBox", "Short") }),                                                    // 13
    Join({ Splash("SetTagLine", "SN 1"), Progress, Splash("SetNoticeLine", "Notice"), Bind }),   // 14
    Join({ Bind, Splash("SetTagLine", "SN 1"), Progress, Splash("SetNoticeLine", "Notice") }),   // 15
    Join({ Splash("SetNoticeLine", "Notice"), Splash("ClearProgress"), Bind }),                  // 16
    Join({ Bind, Splash("SetNoticeLine", "Notice"), Splash("ClearProgress") }),                  // 17
};

// Entries refer to Texts by position, so a text inserted in the middle there shifts every later
// index here. The bind cases run the same steps on both sides and move just the bind: Texts[14]
// has it last and Texts[15] first.
History const Histories[] = {
    { "bmc-address-line", "", Texts[1].c_str(), Texts[0].c_str() },
    { "bmc-address-over-the-placeholder", "", Texts[0].c_str(), Texts[0].c_str() },
    { "info-line", "", Texts[2].c_str(), Texts[3].c_str() },
    { "notice-line", "", Texts[4].c_str(), Texts[5].c_str() },
    { "empty-notice-line", "", Texts[6].c_str(), Texts[7].c_str() },
    { "notice-line-in-update-mode", R"("pcds": { "updateMode": true })", Texts[4].c_str(), Texts[5].c_str() },
    { "tag-line", "", Texts[8].c_str(), Texts[9].c_str() },
    { "empty-tag-line", "", Texts[10].c_str(), Texts[11].c_str() },
    { "text-box", "", Texts[12].c_str(), Texts[13].c_str() },
    { "gop-bind", Gop.c_str(), Texts[14].c_str(), Texts[15].c_str() },
    { "gop-bind-after-a-cleared-progress-area", Gop.c_str(), Texts[16].c_str(), Texts[17].c_str() },
};

INSTANTIATE_TEST_SUITE_P(
    Screens, LongerHistory, ::testing::ValuesIn(Histories), [](::testing::TestParamInfo<History> const& info) {
        std::string name = info.param.name;
        // GoogleTest allows letters, digits and underscores in these names, so gop-bind becomes
        // gop_bind.
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

}
