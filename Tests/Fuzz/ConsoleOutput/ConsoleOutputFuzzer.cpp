// The graphics console's text output, as any caller may drive it: a display controller
// with the modes an input chooses (GOP or UGA Draw, padded scan lines, modes the console
// knows and ones it does not, starting in any of them), connected; then a random sequence
// of OutputString (any CHAR16: control units, the console's own narrow and wide markers,
// box drawing, wide characters, surrogates), TestString, SetMode, SetAttribute,
// SetCursorPosition, ClearScreen, EnableCursor, QueryMode and Reset, with the splash
// active or not, progress redraws in between, and another agent switching the mode.
//
// Checks after every call: the mode is one of the console's and the cursor inside it;
// at the end, Stop frees all that Start took, no Blt wrapped below zero or left the screen
// (not even after another agent's mode switch), no service ran above its TPL, and no pool
// block was overrun.
//
// Known and mended elsewhere: a QueryMode that fails while Start builds the text modes
// leaves mode 0 off the screen; this target never makes QueryMode fail.

#include <Support/ConsoleSession.h>
#include <Support/FuzzCheck.h>
#include <Support/FuzzInput.h>

#include <cstdint>
#include <string>

namespace {

using Fuzz::FuzzInput;

struct Resolution {
    uint32_t width;
    uint32_t height;
};

// The console's own candidates, a few near misses, and some it does not know.
constexpr Resolution Resolutions[] = {
    { 1024, 768 },
    { 1024, 768 },
    { 640, 480 },
    { 800, 600 },
    { 1152, 864 },
    { 1280, 800 },
    { 1280, 1024 },
    { 1920, 1080 },
    { 1600, 1200 },
    { 1023, 768 },
    { 1024, 767 },
    { 632, 456 },
    { 320, 200 },
    { 8, 19 },
    { 1366, 768 },
    { 2048, 1536 },
};

// Units that mean something to the console, and the kinds of characters it draws.
char16_t Unit(FuzzInput& input)
{
    static constexpr char16_t special[] = { 0x0008, 0x000A, 0x000D, 0xFFF0, 0xFFF1, 0x0007, 0x001B, 0x007F, 0x00A0,
        0x2500, 0x2588, 0x25B2, 0x2191, 0x4E00, 0xAC00, 0xD800, 0xDC00, 0xFFFD, 0xFFFF, 0x0085, 0x2028 };
    switch (input.Range(0, 3)) {
    case 0:
        return input.Pick(special);
    case 1:
        return static_cast<char16_t>(input.Range(0x20, 0x7E));
    case 2:
        return static_cast<char16_t>(input.Range(0x01, 0x1F));
    default: {
        auto const unit = input.Take<char16_t>();
        return unit == 0 ? u' ' : unit;
    }
    }
}

std::u16string Text(FuzzInput& input)
{
    std::u16string text;
    size_t const length = input.Range(0, 300);
    for (size_t index = 0; index < length && !input.Empty(); ++index)
        text.push_back(Unit(input));
    return text;
}

// The mode is one the console offers and the cursor lies inside it.
void CheckMode(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* out, char const* after)
{
    auto const& mode = *out->Mode;
    FUZZ_CHECK(
        mode.Mode >= 0 && mode.Mode < mode.MaxMode, "after %s the mode is %d of %d", after, mode.Mode, mode.MaxMode);
    UINTN columns = 0;
    UINTN rows = 0;
    auto const queried = out->QueryMode(out, static_cast<UINTN>(mode.Mode), &columns, &rows);
    FUZZ_CHECK(queried == EFI_SUCCESS, "after %s the current mode %d cannot be queried: %llx", after, mode.Mode,
        (unsigned long long)queried);
    FUZZ_CHECK(mode.CursorColumn >= 0 && static_cast<UINTN>(mode.CursorColumn) < columns && mode.CursorRow >= 0
            && static_cast<UINTN>(mode.CursorRow) < rows,
        "after %s the cursor is at (%d, %d) in %llu x %llu", after, mode.CursorColumn, mode.CursorRow,
        (unsigned long long)columns, (unsigned long long)rows);
    FUZZ_CHECK((mode.Attribute & ~0xFF) == 0, "after %s the attribute is %x", after, mode.Attribute);
}

void Drive(FuzzInput& input, Fuzz::Display& display, Fuzz::ConsoleSession& session, uint32_t gopModes)
{
    auto* out = display.TextOut();
    FUZZ_CHECK(out != nullptr, "a console started without a text output");
    CheckMode(out, "Start");
    size_t const steps = input.Range(0, 40);
    for (size_t step = 0; step < steps && !input.Empty(); ++step) {
        char const* what = "";
        switch (input.Range(0, 12)) {
        case 0:
        case 1:
        case 2: {
            auto text = Text(input);
            auto const status = out->OutputString(out, text.data());
            FUZZ_CHECK(status == EFI_SUCCESS || status == EFI_WARN_UNKNOWN_GLYPH || status == EFI_UNSUPPORTED,
                "OutputString returned %llx", (unsigned long long)status);
            what = "OutputString";
            break;
        }
        case 3: {
            auto text = Text(input);
            auto const status = out->TestString(out, text.data());
            FUZZ_CHECK(status == EFI_SUCCESS || status == EFI_UNSUPPORTED, "TestString returned %llx",
                (unsigned long long)status);
            what = "TestString";
            break;
        }
        case 4: {
            auto const mode = input.Range(0, static_cast<uint64_t>(out->Mode->MaxMode) + 2);
            auto const status = out->SetMode(out, mode);
            FUZZ_CHECK(status == EFI_SUCCESS || status == EFI_UNSUPPORTED || status == EFI_DEVICE_ERROR,
                "SetMode(%llu) returned %llx", (unsigned long long)mode, (unsigned long long)status);
            what = "SetMode";
            break;
        }
        case 5: {
            auto const attribute = input.Bool() ? input.Range(0, 0xFF) : input.Take<uint16_t>();
            auto const status = out->SetAttribute(out, attribute);
            FUZZ_CHECK((status == EFI_SUCCESS) == (attribute <= 0xFF), "SetAttribute(%llx) returned %llx",
                (unsigned long long)attribute, (unsigned long long)status);
            what = "SetAttribute";
            break;
        }
        case 6: {
            UINTN const column = input.Bool() ? input.Range(0, 240) : input.Take<UINTN>();
            UINTN const row = input.Bool() ? input.Range(0, 70) : input.Take<UINTN>();
            (void)out->SetCursorPosition(out, column, row);
            what = "SetCursorPosition";
            break;
        }
        case 7:
            (void)out->ClearScreen(out);
            what = "ClearScreen";
            break;
        case 8:
            (void)out->EnableCursor(out, input.Bool() ? TRUE : FALSE);
            what = "EnableCursor";
            break;
        case 9: {
            UINTN columns = 0;
            UINTN rows = 0;
            (void)out->QueryMode(out, input.Range(0, static_cast<uint64_t>(out->Mode->MaxMode) + 2), &columns, &rows);
            what = "QueryMode";
            break;
        }
        case 10:
            (void)out->Reset(out, input.Bool() ? TRUE : FALSE);
            what = "Reset";
            break;
        case 11:
            display.SwitchMode(static_cast<uint32_t>(input.Range(0, gopModes)));
            what = "another agent's mode switch";
            break;
        default:
            // A progress line: the redraw event draws it on the console.
            session.Server().ReportProgressCode(input.Bool() ? 0x03811020 : 0x0381100F);
            what = "a progress redraw";
            break;
        }
        CheckMode(out, what);
    }
}

}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    FuzzInput input(data, size);
    auto& session = Fuzz::ConsoleSession::Get();
    session.Splash().SetSplashActive(input.Bool() ? TRUE : FALSE);

    bool const uga = input.Range(0, 3) == 0;
    size_t const count = input.Range(1, 6);
    std::vector<Resolution> resolutions;
    for (size_t index = 0; index < count; ++index)
        resolutions.push_back(input.Pick(Resolutions));
    uint32_t const initial = static_cast<uint32_t>(input.Range(0, count - 1));

    if (uga) {
        Emulator::UgaControllerOptions options;
        options.Modes.clear();
        for (auto const& resolution : resolutions)
            options.Modes.push_back({ resolution.width, resolution.height });
        options.InitialMode = initial;
        Fuzz::Display display(session.Uefi(), options);
        if (display.ConnectStatus() == EFI_SUCCESS)
            Drive(input, display, session, static_cast<uint32_t>(count));
        display.Finish();
    } else {
        Emulator::GopControllerOptions options;
        options.Modes.clear();
        for (auto const& resolution : resolutions) {
            uint32_t const padding = input.Bool() ? static_cast<uint32_t>(input.Range(1, 64)) : 0;
            options.Modes.push_back(
                { resolution.width, resolution.height, padding == 0 ? 0 : resolution.width + padding });
        }
        options.InitialMode = initial;
        Fuzz::Display display(session.Uefi(), options);
        if (display.ConnectStatus() == EFI_SUCCESS)
            Drive(input, display, session, static_cast<uint32_t>(count));
        display.Finish();
    }
    return 0;
}
