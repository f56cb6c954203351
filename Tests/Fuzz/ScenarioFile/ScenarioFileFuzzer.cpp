// Scenario files as a user hands them to ./splash boot: any bytes, read as a whole file and
// checked before anything runs. An accepted scenario must hold only what the player trusts
// (the model's ranges), a refused one must say where and why; neither may crash, hang or
// grow without bound. A document nested deeper than the reader's limit must be refused.

#include <Support/FuzzCheck.h>

#include <Emulator/Scenario/ScenarioParser.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace {

// Nesting of arrays and objects, outside strings.
size_t NestingDepth(std::string_view text)
{
    size_t depth = 0;
    size_t deepest = 0;
    bool inString = false;
    bool escaped = false;
    for (char character : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (character == '\\')
                escaped = true;
            else if (character == '"')
                inString = false;
            continue;
        }
        if (character == '"') {
            inString = true;
        } else if (character == '[' || character == '{') {
            deepest = std::max(deepest, ++depth);
        } else if ((character == ']' || character == '}') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

// A logo names a picture file; the reader opens what it names. Device and process files
// (a FIFO would block the run) are not what this target is about.
bool NamesSystemFiles(std::string_view text)
{
    for (auto const* part : { "/dev", "/proc", "/sys" }) {
        if (text.find(part) != std::string_view::npos)
            return true;
    }
    return false;
}

void CheckAccepted(Emulator::Scenario const& scenario)
{
    auto const& platform = scenario.platform;
    for (auto const& step : scenario.steps) {
        if (auto const* add = std::get_if<Emulator::AddGopStep>(&step.action))
            FUZZ_CHECK(add->controller < platform.gopControllers.size(), "an add-gop step names controller %zu of %zu",
                add->controller, platform.gopControllers.size());
        if (auto const* connect = std::get_if<Emulator::ConnectGopStep>(&step.action))
            FUZZ_CHECK(connect->controller < platform.gopControllers.size(),
                "a connect-gop step names controller %zu of %zu", connect->controller, platform.gopControllers.size());
        if (auto const* call = std::get_if<Emulator::SplashCallStep>(&step.action))
            FUZZ_CHECK(static_cast<unsigned>(call->slot) < Emulator::SplashSlotCount, "slot %u", unsigned(call->slot));
    }
    for (auto const& controller : platform.gopControllers) {
        FUZZ_CHECK(
            !controller.modes.empty() || controller.uga, "controller \"%s\" without modes", controller.name.c_str());
        FUZZ_CHECK(controller.uga || controller.initialMode < controller.modes.size(),
            "controller \"%s\" starts in mode %u of %zu", controller.name.c_str(), controller.initialMode,
            controller.modes.size());
    }
    for (auto const* logo :
        { &platform.server.Providers.PersonalityModule.Logo, &platform.server.Providers.PlatformLogo.Logo }) {
        if (logo->empty())
            continue;
        FUZZ_CHECK(logo->size() >= 2, "a logo of %zu words", logo->size());
        FUZZ_CHECK((*logo)[0] <= 1024 && (*logo)[1] <= 768, "a logo of %u x %u", (*logo)[0], (*logo)[1]);
    }
}

}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    std::string_view const text(reinterpret_cast<char const*>(data), size);
    if (NamesSystemFiles(text))
        return -1;
    bool const tooDeep = NestingDepth(text) > Emulator::ScenarioNestingLimit;

    // Relative picture names are found beside the delivered scenarios, as for those.
    static std::filesystem::path const pictures = std::filesystem::path(SPLASH_SOURCE_ROOT) / "Scenarios";
    auto parsed = Emulator::ParseScenario(text, "fuzz.json", pictures);
    FUZZ_CHECK(!tooDeep || parsed.IsError(), "a document nested deeper than %zu levels was accepted",
        Emulator::ScenarioNestingLimit);
    if (parsed.IsError()) {
        auto const& message = parsed.GetError().Message;
        FUZZ_CHECK(message.starts_with("fuzz.json"), "a refusal that does not name the file: %s", message.c_str());
        FUZZ_CHECK(message.size() > std::string_view("fuzz.json: ").size(), "a refusal that says nothing");
        return 0;
    }
    CheckAccepted(parsed.Value());
    return 0;
}
