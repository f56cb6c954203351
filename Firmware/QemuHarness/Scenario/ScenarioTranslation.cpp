/*
 * Rewrites an emulator scenario as a harness scenario, with notes for what OVMF plays differently
 * or not at all. Translate copies the platform options and providers first, then walks the steps
 * in order, since whether a console connection is played depends on the steps before it. Two flags
 * carry that history: whether HII is there yet, and whether the PCI restore has been issued.
 * Nothing fails here; a departure shows only in the notes.
 */
#include "ScenarioTranslation.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace QemuHarness {

namespace {

// Flattens a call's arguments into strings, whose meaning then depends on the slot and the
// position.
std::vector<std::string> SplashWords(Emulator::SplashCallStep const& call)
{
    using Emulator::SplashSlot;
    switch (call.slot) {
    case SplashSlot::SetSplashActive:
        return { std::to_string(call.active) };
    case SplashSlot::IsSplashActive:
    case SplashSlot::ClearProgress:
        return {};
    case SplashSlot::ShowMessages: {
        // All kinds come first, then all texts: kinds 1 and 3 with texts A and B give "1", "3",
        // "A", "B". Whoever reads the list needs the number of kinds to find where the texts
        // begin.
        std::vector<std::string> words;
        for (auto kind : call.kinds)
            words.push_back(std::to_string(kind));
        for (auto const& text : call.texts)
            words.push_back(text);
        return words;
    }
    case SplashSlot::ShowMessageBox:
        return { call.heading, call.body };
    // The remaining slots take a single text, so a new slot with other arguments needs its own
    // case.
    default:
        return { call.text };
    }
}

// The function shares its name with the harness type and hides it in this namespace, hence the
// qualified type names.
QemuHarness::LogoProvider LogoProvider(Emulator::LogoProviderOptions const& source)
{
    QemuHarness::LogoProvider provider;
    provider.present = source.Present;
    provider.status = source.Status;
    provider.logo = source.Logo;
    // A position left unset stays unset, which keeps it distinct from an explicit 0, 0.
    if (source.Position)
        provider.position = Position { source.Position->column, source.Position->row };
    return provider;
}

void TranslateProviders(Emulator::Scenario const& source, Platform& platform, std::vector<std::string>& notes)
{
    auto const& providers = source.platform.server.Providers;
    auto const& module = providers.PersonalityModule;
    // The cast assigns only the provider part the two have in common; the module's own fields are
    // copied one by one after it.
    static_cast<QemuHarness::LogoProvider&>(platform.personalityModule) = LogoProvider(module);
    platform.personalityModule.optionsStatus = module.OptionsStatus;
    platform.personalityModule.energyStarX = module.EnergyStarX;
    platform.personalityModule.energyStarY = module.EnergyStarY;
    platform.personalityModule.flags = module.Flags;
    platform.platformLogo = LogoProvider(providers.PlatformLogo);

    auto const& settings = providers.Settings;
    platform.settings.present = settings.Present;
    platform.settings.status = settings.Status;
    // Each unsupported setting adds its own note, so the same sentence can appear several times.
    for (auto const& [name, value] : settings.Values) {
        if (name == u"EnergyStarDisplay")
            platform.settings.energyStarDisplay = value;
        else
            notes.push_back(
                "the harness's settings store holds only \"EnergyStarDisplay\": another setting is not played");
    }

    platform.headerText.present = source.platform.headerText.present;
    platform.headerText.line = source.platform.headerText.line;
}

}

Translation Translate(Emulator::Scenario const& source)
{
    Translation translation;
    auto& scenario = translation.scenario;
    auto& notes = translation.notes;
    auto const& server = source.platform.server;

    scenario.name = source.name;
    scenario.platform.banked = server.Banked;
    scenario.platform.updateMode = server.UpdateMode;
    scenario.platform.biosUpdateWording = server.BiosUpdateWording;
    scenario.platform.bmcSupportLevel = server.BmcSupportLevel;
    scenario.platform.paintInitialSplash = server.PaintInitialSplash;
    TranslateProviders(source, scenario.platform, notes);
    // The record travels as raw bytes, so the buffer needs its full size before the copy.
    scenario.state.resize(sizeof(server.State));
    std::memcpy(scenario.state.data(), &server.State, sizeof(server.State));

    if (!source.platform.console.conOutPresent || source.platform.console.conOut.size() != 2)
        notes.push_back("OVMF's own ConOut (its display and the serial terminal on COM2) stands for the scenario's");

    bool enumerated = false;
    // Starts from the platform and is raised by an install-hii step, so the same connection can be
    // refused early in the list and played later.
    bool hii = source.platform.hiiPresent;
    auto connect = [&] {
        // Before the HII database and font are there, the console refuses the controller
        // (it could draw no character); OVMF has them from the start, so such a
        // connection is not played: the console stays unbound, as in the emulator.
        if (!hii) {
            std::string const note
                = "a console connection before install-hii is not played: the console refuses it without HII";
            // Several refused connections leave one note.
            if (std::find(notes.begin(), notes.end(), note) == notes.end())
                notes.push_back(note);
            return;
        }
        // The first console connection comes after PCI enumeration, which gives the video
        // path back the resources OVMF assigned.
        if (!enumerated)
            scenario.steps.push_back(Step { .kind = Step::Kind::RestorePci });
        // Set only by a connection that is played: two of them give RestorePci, ConnectConsole,
        // ConnectConsole, and a refused one before them does not use up the restore.
        enumerated = true;
        scenario.steps.push_back(Step { .kind = Step::Kind::ConnectConsole });
    };

    for (auto const& step : source.steps) {
        // The branches are chosen at compile time by the action's type. A type none of them names
        // yields neither a step nor a note, so a new kind of step has to be added here.
        std::visit(
            [&](auto const& action) {
                using Action = std::decay_t<decltype(action)>;
                if constexpr (std::is_same_v<Action, Emulator::StatusCodeStep>) {
                    scenario.steps.push_back(
                        Step { .kind = Step::Kind::StatusCode, .codeType = action.codeType, .value = action.value });
                } else if constexpr (std::is_same_v<Action, Emulator::DriverStartsStep>) {
                    scenario.steps.push_back(Step { .kind = Step::Kind::DriverStarts, .count = action.count });
                } else if constexpr (std::is_same_v<Action, Emulator::SplashCallStep>) {
                    scenario.steps.push_back(Step { .kind = Step::Kind::Splash,
                        .slot = static_cast<unsigned>(action.slot),
                        .words = SplashWords(action) });
                } else if constexpr (std::is_same_v<Action, Emulator::AddGopStep>) {
                    // Without the connect flag the step leaves no trace, as OVMF brings its own
                    // GOP.
                    if (action.connect)
                        connect();
                } else if constexpr (std::is_same_v<Action, Emulator::ConnectGopStep>) {
                    connect();
                } else if constexpr (std::is_same_v<Action, Emulator::InstallHiiStep>) {
                    notes.push_back(
                        "OVMF's HII database and font are there from the start: the install-hii step is not played");
                    // Affects only the connections that follow; those already refused are not
                    // played after the fact.
                    hii = true;
                } else if constexpr (std::is_same_v<Action, Emulator::ConsoleTextStep>) {
                    // An attribute of -1 means the scenario gave none, so 0 remains usable as a
                    // real attribute.
                    scenario.steps.push_back(Step { .kind = Step::Kind::ConsoleText,
                        .attribute = action.attribute ? int { *action.attribute } : -1,
                        .words = { action.text } });
                } else if constexpr (std::is_same_v<Action, Emulator::ConsoleClearStep>) {
                    scenario.steps.push_back(Step { .kind = Step::Kind::ConsoleClear });
                } else if constexpr (std::is_same_v<Action, Emulator::ReadyToBootStep>) {
                    scenario.steps.push_back(Step { .kind = Step::Kind::ReadyToBoot });
                } else if constexpr (std::is_same_v<Action, Emulator::ScreenshotStep>) {
                    // The name is kept unchanged because CompareScenario looks up OVMF's picture
                    // by it.
                    scenario.steps.push_back(Step { .kind = Step::Kind::Screenshot, .words = { action.name } });
                }
            },
            step.action);
    }
    if (!source.platform.gopControllers.empty())
        notes.push_back(
            "OVMF's GOP on QEMU's VGA stands for the scenario's GOP controllers; the console picks its mode from OVMF's mode list");
    return translation;
}

}
