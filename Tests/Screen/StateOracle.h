// The state oracle: after every step, each screen that shows the splash must equal a fresh
// composition of the driver's current state record on an empty frame buffer, every area
// drawn once in the full redraw's fixed order. The boxes, the status line and the
// console's text window keep their own checks and are left out; so is what the driver
// shows outside the record (a progress line recorded while the splash was hidden and never
// drawn), until the next repaint of that screen.

#pragma once

#include <Emulator/Machine/ScreenDiff.h>
#include <Emulator/Scenario/ScenarioPlayer.h>
#include <Emulator/Scenario/Server.h>
#include <Emulator/Uefi/UefiEnvironment.h>

#include <UserInterfaceComponent.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace ScreenTest {

struct Rectangle {
    uint32_t left { 0 }, top { 0 }, right { 0 }, bottom { 0 };   // right and bottom exclusive
};

enum class Layout { Splash, Windowed, Text };

// What the oracle knows of one screen beyond the state record.
struct ScreenModel {
    Layout layout { Layout::Splash };
    std::vector<Rectangle> masked;
};

inline constexpr uint32_t EmptyPixel = 0xA5A5A5A5;   // no composition paints a pixel with alpha bits

// Draws the state on an empty frame buffer with the composition, once per area.
inline Emulator::ScreenImage ComposeState(Emulator::Server& server, EarlyVideoSplashState const& state, bool windowed,
    bool updateMode, bool biosWording, bool progressCleared)
{
    struct Target {
        EarlyVideoOps ops {};
        std::vector<uint32_t> pixels
            = std::vector<uint32_t>(size_t { SPLASH_SCREEN_WIDTH } * SPLASH_SCREEN_HEIGHT, EmptyPixel);
        static VOID EFIAPI Fill(EarlyVideoOps* self, UINTN x, UINTN y, UINTN width, UINTN height, UINT32 colour)
        {
            auto* target = reinterpret_cast<Target*>(self);
            for (UINTN row = y; row < y + height && row < SPLASH_SCREEN_HEIGHT; ++row)
                for (UINTN column = x; column < x + width && column < SPLASH_SCREEN_WIDTH; ++column)
                    target->pixels[row * SPLASH_SCREEN_WIDTH + column] = colour & 0xFFFFFF;
        }
        static VOID EFIAPI Write(EarlyVideoOps* self, UINTN x, UINTN y, UINTN count, CONST UINT32* pixels)
        {
            auto* target = reinterpret_cast<Target*>(self);
            for (UINTN index = 0; index < count && x + index < SPLASH_SCREEN_WIDTH && y < SPLASH_SCREEN_HEIGHT; ++index)
                target->pixels[y * SPLASH_SCREEN_WIDTH + x + index] = pixels[index] & 0xFFFFFF;
        }
    } target;
    target.ops.FillRect = Target::Fill;
    target.ops.WriteRow = Target::Write;

    // The feature's composition in this boot's pre-memory image, on this server's
    // providers; it is detached from the machine, so it draws only into the memory target.
    HOST_COMPOSITION_FLAGS const flags { windowed, updateMode, biosWording, progressCleared };
    if (!server.ComposeState(state, flags, &target.ops))
        ADD_FAILURE() << "the pre-memory image does not load: " << server.BootError();
    return { SPLASH_SCREEN_WIDTH, SPLASH_SCREEN_HEIGHT, std::move(target.pixels) };
}

// The rows of a box of text, as the boxes break it.
inline UINTN BoxRows(std::string const& text, UINTN limit)
{
    struct Sink {
        static VOID EFIAPI Row(VOID*, UINTN, CONST CHAR8*, UINTN) {}
    };
    return BreakSplashBoxText(text.c_str(), limit, Sink::Row, nullptr);
}

inline std::string Replaced(std::string text, std::string const& from, std::string const& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

class StateOracle {
public:
    explicit StateOracle(Emulator::Scenario const& scenario)
        : m_updateMode(scenario.platform.server.UpdateMode)
        , m_biosWording(scenario.platform.server.BiosUpdateWording)
    {
    }

    // "" while every screen shows the state; else what differs, where, and the images.
    std::string Check(
        Emulator::ScenarioStep const* step, Emulator::PlayView const& view, std::filesystem::path const& imageStem = {})
    {
        auto state = view.server.DriverSplashState();
        if (!state)
            return "";
        Follow(step, *state, view);
        m_previous = *state;
        if (state->SplashActive == 0)
            return "";

        bool const cleared = view.server.DriverProgressAreaCleared();
        std::string problems;
        auto const compare = [&](std::string const& name, Emulator::ScreenImage const& screen, ScreenModel const& model,
                                 std::optional<Rectangle> window) {
            if (model.layout == Layout::Text || screen.width != SPLASH_SCREEN_WIDTH
                || screen.height != SPLASH_SCREEN_HEIGHT)
                return;
            auto expected = ComposeState(
                view.server, *state, model.layout == Layout::Windowed, m_updateMode, m_biosWording, cleared);
            auto actual = screen;
            auto masks = model.masked;
            if (window)
                masks.push_back(*window);
            for (auto const& mask : masks)
                for (uint32_t y = mask.top; y < mask.bottom; ++y)
                    for (uint32_t x = mask.left; x < mask.right; ++x)
                        actual.pixels[size_t { y } * actual.width + x]
                            = expected.pixels[size_t { y } * actual.width + x];
            if (auto difference = Emulator::CompareScreens(actual, expected)) {
                problems += name + ": " + Emulator::Describe(*difference);
                if (!imageStem.empty())
                    problems
                        += "; " + Emulator::WriteDifferenceImages(imageStem.string() + "-" + name, actual, expected);
                problems += "\n";
            }
        };
        if (view.consoles.empty()) {
            if (!m_anyConsole)
                compare("bmc-video",
                    view.server.Screen().empty() ? Emulator::ScreenImage {} : HardwareScreen(view.server), m_hardware,
                    std::nullopt);
            return problems;
        }
        for (auto const& console : view.consoles)
            compare(console.controller, console.screen, m_consoles[console.controller], WindowOf(console));
        return problems;
    }

private:
    static Emulator::ScreenImage HardwareScreen(Emulator::Server& server)
    {
        return { SPLASH_SCREEN_WIDTH, SPLASH_SCREEN_HEIGHT, server.Screen() };
    }

    // The frame of the console's window: 80 x 25 cells and three pixels of frame.
    static std::optional<Rectangle> WindowOf(Emulator::ConsoleView const& console)
    {
        UINTN columns = 0, rows = 0;
        if (console.textOut == nullptr
            || console.textOut->QueryMode(console.textOut, console.textOut->Mode->Mode, &columns, &rows) != EFI_SUCCESS)
            return std::nullopt;
        int64_t const x = (int64_t { console.screen.width } - int64_t(columns) * 8) / 2;
        int64_t const y = (int64_t { console.screen.height } - int64_t(rows) * 19) / 2;
        auto clip = [](int64_t value, uint32_t limit) { return uint32_t(std::clamp<int64_t>(value, 0, limit)); };
        return Rectangle { clip(x - 3, console.screen.width), clip(y - 3, console.screen.height),
            clip(x + 643, console.screen.width), clip(y + 478, console.screen.height) };
    }

    std::vector<ScreenModel*> SplashScreens(Emulator::PlayView const& view)
    {
        std::vector<ScreenModel*> screens;
        if (view.consoles.empty())
            screens.push_back(&m_hardware);
        for (auto const& console : view.consoles)
            screens.push_back(&m_consoles[console.controller]);
        return screens;
    }

    void Follow(Emulator::ScenarioStep const* step, EarlyVideoSplashState const& state, Emulator::PlayView const& view)
    {
        bool const active = state.SplashActive != 0;
        // A console that appeared was started: its SetMode cleared the screen.
        for (auto const& console : view.consoles) {
            if (m_consoles.count(console.controller) == 0)
                m_consoles[console.controller] = ScreenModel { active ? Layout::Splash : Layout::Text, {} };
        }
        m_anyConsole = m_anyConsole || !view.consoles.empty();
        if (step == nullptr)
            return;

        auto const progressMoved = m_previous
            && (m_previous->ProgressValue != state.ProgressValue
                || std::strncmp(m_previous->ProgressText, state.ProgressText, SPLASH_LINE_SIZE) != 0);
        if (progressMoved && m_previous->SplashActive == 0) {
            // Recorded while the splash was hidden and not drawn: stale until a repaint.
            for (auto* screen : SplashScreens(view))
                screen->masked.push_back({ 255, 701, 769, 732 });
        }

        std::visit(
            [&](auto const& action) {
                using Action = std::decay_t<decltype(action)>;
                if constexpr (std::is_same_v<Action, Emulator::SplashCallStep>) {
                    if (action.slot == Emulator::SplashSlot::ShowMessageBox) {
                        UINTN const rows = std::max<UINTN>(4, BoxRows(action.body, SPLASH_MESSAGE_BOX_ROWS));
                        Mask(view,
                            { 296, 220, 678, uint32_t(std::min<UINTN>(294 + 19 * (rows + 2), SPLASH_SCREEN_HEIGHT)) });
                    } else if (action.slot == Emulator::SplashSlot::ShowTextBox) {
                        UINTN const rows = std::max(BoxRows(action.text, SPLASH_TEXT_BOX_ROWS),
                            BoxRows(Replaced(action.text, "TAVRO", "BMC"), SPLASH_TEXT_BOX_ROWS));
                        Mask(view, { 336, 220, 688, uint32_t(std::min<UINTN>(252 + 19 * rows, SPLASH_SCREEN_HEIGHT)) });
                    } else if (action.slot == Emulator::SplashSlot::ShowStatusLine) {
                        Mask(view, { 0, 736, SPLASH_SCREEN_WIDTH, 752 });
                    }
                } else if constexpr (std::is_same_v<Action, Emulator::ConsoleTextStep>) {
                    // The first output after a splash repaint opens the window: a repaint too.
                    for (auto const& console : view.consoles) {
                        auto& model = m_consoles[console.controller];
                        if (model.layout == Layout::Splash)
                            model = ScreenModel { Layout::Windowed, {} };
                    }
                } else if constexpr (std::is_same_v<Action, Emulator::ConsoleClearStep>) {
                    for (auto const& console : view.consoles)
                        m_consoles[console.controller] = ScreenModel { active ? Layout::Splash : Layout::Text, {} };
                }
            },
            step->action);
    }

    void Mask(Emulator::PlayView const& view, Rectangle rectangle)
    {
        for (auto* screen : SplashScreens(view))
            screen->masked.push_back(rectangle);
    }

    bool m_updateMode { false };
    bool m_biosWording { true };
    bool m_anyConsole { false };
    std::optional<EarlyVideoSplashState> m_previous;
    ScreenModel m_hardware;
    std::map<std::string, ScreenModel> m_consoles;
};

}
