// Every scenario of the repository, checked after every step against a fresh composition
// of the driver's state.

#include "ScreenTestSupport.h"
#include "StateOracle.h"

namespace {

using namespace ScreenTest;

class EveryScenario : public ::testing::TestWithParam<std::string> {};

TEST_P(EveryScenario, ShowsItsStateAfterEveryStep)
{
    auto const scenario = LoadRepositoryScenario(GetParam());
    // One oracle serves the whole play, because it carries its masks and the previous state from
    // step to step.
    StateOracle oracle(scenario);
    Emulator::PlayOptions options;
    size_t checked = 0;
    options.inspect = [&](Emulator::ScenarioStep const* step, Emulator::StepOutcome const* outcome,
                          Emulator::PlayView const& view) {
        // The outcome's index counts from zero, so index 0 is reported as step-1.
        std::string const where
            = outcome == nullptr ? std::string("entry") : "step-" + std::to_string(outcome->index + 1);
        auto const problems = oracle.Check(step, view, FailureDirectory() / (GetParam() + "-" + where));
        EXPECT_EQ(problems, "") << GetParam() << ", after the " << where
                                << (step ? " (" + std::string(Emulator::StepKindName(step->action)) + ")" : "");
        ++checked;
    };
    auto const result = Emulator::PlayScenario(scenario, options);
    EXPECT_EQ(result.bootError, "");
    // The entry check adds one: three steps need four checks, so a play that stops early fails
    // here.
    EXPECT_EQ(checked, scenario.steps.size() + 1);
}

// The names are read from the Scenarios directory when the tests register; NameOf replaces
// hyphens, which GoogleTest does not accept in test names.
INSTANTIATE_TEST_SUITE_P(Scenarios, EveryScenario, ::testing::ValuesIn(ScenarioNames()), NameOf);

}
