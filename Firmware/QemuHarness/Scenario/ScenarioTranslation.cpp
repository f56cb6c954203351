#include "ScenarioTranslation.h"

#include <cstring>
#include <type_traits>

namespace QemuHarness {

namespace {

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
        std::vector<std::string> words;
        for (auto kind : call.kinds)
            words.push_back(std::to_string(kind));
        for (auto const& text : call.texts)
            words.push_back(text);
        return words;
    }
    case SplashSlot::ShowMessageBox:
        return { call.heading, call.body };
    default:
        return { call.text };
    }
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
    auto const& settings = server.Providers.Settings;
    auto energyStar = settings.Values.find(u"EnergyStarDisplay");
    scenario.platform.energyStarSetting = settings.Present && energyStar != settings.Values.end()
        && energyStar->second == Emulator::Ucs2SettingValue(u"Enabled");
    scenario.state.resize(sizeof(server.State));
    std::memcpy(scenario.state.data(), &server.State, sizeof(server.State));

    if (server.Providers.PersonalityModule.Present || server.Providers.PlatformLogo.Present)
        notes.push_back("the personality-module and platform logo providers are not played in OVMF: the built-in logo shows");
    if (source.platform.headerText.present)
        notes.push_back("the header-text provider is not played in OVMF: its echo line is missing there");
    if (!source.platform.console.conOutPresent || source.platform.console.conOut.size() != 2)
        notes.push_back("OVMF's own ConOut (its display and the serial terminal on COM2) stands for the scenario's");

    bool enumerated = false;
    auto connect = [&] {
        // The first console connection comes after PCI enumeration, which gives the video
        // path back the resources OVMF assigned.
        if (!enumerated)
            scenario.steps.push_back(Step { .kind = Step::Kind::RestorePci });
        enumerated = true;
        scenario.steps.push_back(Step { .kind = Step::Kind::ConnectConsole });
    };

    for (auto const& step : source.steps) {
        std::visit(
            [&](auto const& action) {
                using Action = std::decay_t<decltype(action)>;
                if constexpr (std::is_same_v<Action, Emulator::StatusCodeStep>) {
                    scenario.steps.push_back(Step { .kind = Step::Kind::StatusCode, .codeType = action.codeType, .value = action.value });
                } else if constexpr (std::is_same_v<Action, Emulator::DriverStartsStep>) {
                    scenario.steps.push_back(Step { .kind = Step::Kind::DriverStarts, .count = action.count });
                } else if constexpr (std::is_same_v<Action, Emulator::SplashCallStep>) {
                    scenario.steps.push_back(Step { .kind = Step::Kind::Splash, .slot = static_cast<unsigned>(action.slot), .words = SplashWords(action) });
                } else if constexpr (std::is_same_v<Action, Emulator::AddGopStep>) {
                    if (action.connect)
                        connect();
                } else if constexpr (std::is_same_v<Action, Emulator::ConnectGopStep>) {
                    connect();
                } else if constexpr (std::is_same_v<Action, Emulator::InstallHiiStep>) {
                    notes.push_back("OVMF's HII database and font are there from the start: the install-hii step is not played");
                } else if constexpr (std::is_same_v<Action, Emulator::ConsoleTextStep>) {
                    scenario.steps.push_back(Step { .kind = Step::Kind::ConsoleText,
                        .attribute = action.attribute ? int { *action.attribute } : -1, .words = { action.text } });
                } else if constexpr (std::is_same_v<Action, Emulator::ConsoleClearStep>) {
                    scenario.steps.push_back(Step { .kind = Step::Kind::ConsoleClear });
                } else if constexpr (std::is_same_v<Action, Emulator::ReadyToBootStep>) {
                    scenario.steps.push_back(Step { .kind = Step::Kind::ReadyToBoot });
                } else if constexpr (std::is_same_v<Action, Emulator::ScreenshotStep>) {
                    scenario.steps.push_back(Step { .kind = Step::Kind::Screenshot, .words = { action.name } });
                }
            },
            step.action);
    }
    if (!source.platform.gopControllers.empty())
        notes.push_back("OVMF's GOP on QEMU's VGA stands for the scenario's GOP controllers; the console picks its mode from OVMF's mode list");
    return translation;
}

}
