/*
 * Plays one scenario on the emulator and then in OVMF, and measures how far the two agree.
 * CompareScenario plays the emulator first and collects its screenshots, translates the same
 * scenario, runs the translation, and pairs the pictures by name. CompareScreen turns each pair
 * into a mask, a count and a bounding box, which WritePictures then draws from. Serial lines are
 * gathered for both sides here but compared only when the result is asked.
 */
#include "ScenarioComparison.h"

#include <algorithm>
#include <map>

namespace QemuHarness {

namespace {

constexpr uint32_t ScreenWidth = 1024;
constexpr uint32_t ScreenHeight = 768;

bool HasReadyToBoot(Scenario const& scenario)
{
    return std::any_of(scenario.steps.begin(), scenario.steps.end(),
        [](Step const& step) { return step.kind == Step::Kind::ReadyToBoot; });
}

// Each channel is divided on its own so that no remainder spills into its neighbour, and the top
// byte is dropped: 0xFF8040 becomes 0x552A15.
uint32_t Dimmed(uint32_t pixel)
{
    return ((pixel >> 16 & 0xFF) / 3) << 16 | ((pixel >> 8 & 0xFF) / 3) << 8 | (pixel & 0xFF) / 3;
}

// The emulator's screens are always 1024 x 768; OVMF's are what its display shows. A
// pixel OVMF's picture does not have differs.
ScreenComparison CompareScreen(std::string const& name, Emulator::ScreenImage const& emulator, Screenshot const* ovmf)
{
    ScreenComparison comparison;
    comparison.name = name;
    // A screen OVMF never took leaves with this starting state: all 786432 pixels differing and no
    // bounds.
    comparison.mask.assign(size_t { ScreenWidth } * ScreenHeight, true);
    comparison.differing = comparison.mask.size();
    if (ovmf == nullptr)
        return comparison;
    comparison.inOvmf = true;
    comparison.ovmfWidth = ovmf->width;
    comparison.ovmfHeight = ovmf->height;
    comparison.differing = 0;
    // Starts inside out, so the first differing pixel sets all four edges through min and max.
    Region bounds { ScreenWidth, ScreenHeight, 0, 0 };
    for (uint32_t y = 0; y < ScreenHeight; ++y) {
        for (uint32_t x = 0; x < ScreenWidth; ++x) {
            size_t const at = size_t { y } * ScreenWidth + x;
            // Tested before the lookup below, which steps by OVMF's own width: a smaller picture
            // is never read past its edge or wrapped into the next row.
            bool const inside = x < ovmf->width && y < ovmf->height;
            bool const differs = !inside || ovmf->pixels[size_t { y } * ovmf->width + x] != emulator.pixels[at];
            comparison.mask[at] = differs;
            if (!differs)
                continue;
            ++comparison.differing;
            bounds.left = std::min(bounds.left, x);
            bounds.top = std::min(bounds.top, y);
            bounds.right = std::max(bounds.right, x);
            bounds.bottom = std::max(bounds.bottom, y);
        }
    }
    if (comparison.differing != 0)
        comparison.bounds = bounds;
    return comparison;
}

void WritePictures(
    std::filesystem::path const& directory, Emulator::ScreenImage const& emulator, ScreenComparison& comparison)
{
    Screenshot picture { comparison.name, emulator.width, emulator.height, emulator.pixels };
    (void)WritePng(directory / (comparison.name + "-emulator.png"), picture);
    if (comparison.differing == 0)
        return;
    // The mask is always 1024 x 768, so the emulator's image has to have that size for the shared
    // index to hold.
    for (size_t at = 0; at < picture.pixels.size(); ++at)
        picture.pixels[at] = comparison.mask[at] ? DifferenceColour : Dimmed(picture.pixels[at]);
    auto const path = directory / (comparison.name + "-difference.png");
    if (WritePng(path, picture))
        comparison.differenceImage = path;
}

}

bool ComparisonResult::ScreensSame() const
{
    // True for a scenario without screenshots; one missing from OVMF makes it false.
    return std::all_of(screens.begin(), screens.end(), [](ScreenComparison const& screen) { return screen.Same(); });
}

ComparisonResult CompareScenario(Emulator::Scenario scenario, ComparisonOptions const& options)
{
    ComparisonResult result;
    // Set before both the playing and the translation, which read this same copy. The option only
    // switches banking on: false leaves the scenario's own choice.
    if (options.banked)
        scenario.platform.server.Banked = true;

    std::vector<std::pair<std::string, Emulator::ScreenImage>> screens;
    Emulator::PlayOptions play;
    play.onScreenshot
        = [&](std::string const& name, Emulator::ScreenImage const& image) { screens.emplace_back(name, image); };
    result.emulator = Emulator::PlayScenario(scenario, play);
    result.emulatorLines = ConsoleLines(result.emulator.serialLog);

    result.translation = Translate(scenario);
    // A reference into the result, so the steps appended below also show in the returned
    // translation.
    auto& harnessScenario = result.translation.scenario;
    bool const reachesReadyToBoot = HasReadyToBoot(harnessScenario);
    if (reachesReadyToBoot)
        AppendLateProgressCheck(harnessScenario);
    RunOptions run;
    run.harnessImage = SPLASH_QEMU_HARNESS_IMAGE;
    run.driverImage = SPLASH_QEMU_DRIVER_IMAGE;
    run.workDirectory = options.workDirectory;
    run.pictures = options.pictures;
    run.timeout = options.timeout;
    result.ovmf = Run(harnessScenario, run);

    // The serial console up to the late progress check, which must add nothing.
    size_t serialEnd = result.ovmf.serialLog.size();
    // Without the mark the whole log is compared.
    for (auto const& [name, offsets] : result.ovmf.marks) {
        if (name == LateCodeMark)
            serialEnd = offsets.first;
    }
    result.ovmfLines = ConsoleLines(result.ovmf.serialLog.substr(0, serialEnd));
    // An unfinished run leaves the answer unset rather than false.
    if (reachesReadyToBoot && result.ovmf.finished) {
        auto const* before = result.ovmf.Find(BeforeLateCodeScreen);
        auto const* after = result.ovmf.Find(AfterLateCodeScreen);
        result.lateCodeChangedNothing = before != nullptr && after != nullptr && before->pixels == after->pixels
            && serialEnd == result.ovmf.serialLog.size();
    }

    // The emulator's screenshots lead: pictures only OVMF took, such as the two around the late
    // check, get no entry.
    for (auto const& [name, image] : screens) {
        auto comparison = CompareScreen(name, image, result.ovmf.Find(name));
        if (options.pictures)
            WritePictures(*options.pictures, image, comparison);
        result.screens.push_back(std::move(comparison));
    }
    return result;
}

}
