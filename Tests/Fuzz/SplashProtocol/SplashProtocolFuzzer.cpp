// The splash protocol's eleven slots as other drivers call them, with any arguments the
// contract allows: lines with TABs, LFs and any bytes, 100-byte fields without a
// terminator for the slots that copy into the record's fields (the copy reads at most 99
// characters of them, the message echo at most 100), message kinds beyond the four,
// message and text boxes of any length, "TAVRO" in a text box at either BMC support level,
// a writable status line the slot may shorten; with a GOP console or on the BMC adapter
// (linear or banked), in update mode or not, with or without the header-text provider.
//
// Each input boots afresh (resident image): the slots change the record, and the header
// echo happens once per boot. Checks: IsSplashActive says what SetSplashActive set; a
// status line is only ever shortened; with a console, the terminal receives exactly the
// header (once) and the message lines the rules give, each byte as its own code point;
// nothing below the adapter's screen, no Blt off the GOP's screen, no pool left behind by
// a slot, no service above its TPL.

#include <Support/DriverChecks.h>
#include <Support/FuzzCheck.h>
#include <Support/FuzzInput.h>

#include <Emulator/Devices/GopController.h>
#include <Emulator/Devices/HeaderTextProvider.h>
#include <Emulator/Devices/SerialTerminal.h>
#include <Emulator/Machine/ServerTopology.h>
#include <Emulator/Scenario/Server.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using Fuzz::FuzzInput;

constexpr char const* HeaderLine = "Service Tag: VRN-4F2K9Q";
constexpr uint32_t BootingCode = 0x0381100F;

// A caller's text, in a buffer of exactly its own size so that a read past it is caught.
struct Text {
    std::vector<char> bytes;
    [[nodiscard]] CHAR8* Pointer() { return bytes.data(); }
    // What a copy of at most Limit characters takes from it.
    [[nodiscard]] std::string Prefix(size_t limit) const
    {
        size_t length = 0;
        while (length < limit && length < bytes.size() && bytes[length] != '\0')
            ++length;
        return std::string(bytes.data(), length);
    }
};

char Character(FuzzInput& input)
{
    switch (input.Range(0, 7)) {
    case 0:
        return '\t';
    case 1:
        return '\n';
    case 2:
        return static_cast<char>(input.Range(1, 0xFF));
    case 3:
        return ' ';
    default:
        return static_cast<char>(input.Range(0x20, 0x7E));
    }
}

// Terminated, of any length up to Limit; "TAVRO" turns up often.
Text Terminated(FuzzInput& input, size_t limit)
{
    Text text;
    size_t const length = input.Range(0, limit);
    while (text.bytes.size() < length && !input.Empty()) {
        if (input.Range(0, 15) == 0) {
            for (char character : std::string_view("TAVRO"))
                text.bytes.push_back(character);
        } else {
            char const character = Character(input);
            text.bytes.push_back(character == '\0' ? ' ' : character);
        }
    }
    text.bytes.push_back('\0');
    text.bytes.shrink_to_fit();
    return text;
}

// For the slots that copy into a 100-byte field: also exactly 100 bytes with no terminator.
Text Field(FuzzInput& input)
{
    if (input.Range(0, 3) != 0)
        return Terminated(input, 160);
    Text text;
    text.bytes.resize(SPLASH_LINE_SIZE);
    for (auto& character : text.bytes) {
        character = Character(input);
        if (character == '\0')
            character = 'Z';
    }
    text.bytes.shrink_to_fit();
    return text;
}

// The terminal's log holds UTF-8; each byte of a line goes over as the code point of its value.
std::string Echoed(std::string const& line)
{
    std::string utf8;
    for (unsigned char byte : line) {
        if (byte < 0x80) {
            utf8.push_back(static_cast<char>(byte));
        } else {
            utf8.push_back(static_cast<char>(0xC0 | (byte >> 6)));
            utf8.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
        }
    }
    return utf8 + "\r\n";
}

std::string Printable(std::string const& text)
{
    std::string shown;
    for (unsigned char byte : text) {
        char buffer[8];
        if (byte >= 0x20 && byte < 0x7F) {
            shown.push_back(static_cast<char>(byte));
        } else {
            std::snprintf(buffer, sizeof(buffer), "\\x%02X", byte);
            shown += buffer;
        }
    }
    return shown;
}

}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    Fuzz::LoadHostImageResident();
    FuzzInput input(data, size);
    uint8_t const choices = input.Byte();
    bool const console = (choices & 0x01) == 0;
    bool const headerText = (choices & 0x02) != 0;
    Emulator::ServerOptions options;
    options.Banked = (choices & 0x04) != 0;
    options.UpdateMode = (choices & 0x08) != 0;
    options.BmcSupportLevel = (choices & 0x10) != 0 ? 8 : 3;
    options.HiiPresent = true;

    Emulator::Server server(options);
    auto& uefi = server.Uefi();
    auto terminal = Emulator::SerialTerminal::Install(uefi);
    std::vector<std::vector<uint8_t>> const conOut { Emulator::GraphicsConsolePath(), Emulator::SerialConsolePath() };
    Emulator::SetConOut(uefi, Emulator::ConOutValue(conOut));
    std::unique_ptr<Emulator::HeaderTextProvider> header;
    if (headerText)
        header = Emulator::HeaderTextProvider::Install(uefi, HeaderLine);
    Fuzz::VideoGuardBand const guard(server.Topology().video);
    auto const booted = server.Boot();
    FUZZ_CHECK(
        booted == EFI_SUCCESS, "the entry returned %llx: %s", (unsigned long long)booted, server.BootError().c_str());
    auto& splash = *server.SplashProtocol();
    Emulator::GopController* gop = nullptr;
    if (console) {
        gop = server.AddGopController();
        FUZZ_CHECK(gop != nullptr && server.ConnectController(*gop) == EFI_SUCCESS, "no console on the GOP");
    }
    terminal->ClearLog();
    size_t const baseline = uefi.Pool().OutstandingBlocks();

    auto const state = options.State;
    bool active = state.SplashActive != 0;
    bool headerEchoed = false;
    std::string notice = state.NoticeLine;
    std::string expected;
    size_t const steps = input.Range(0, 24);
    for (size_t step = 0; step < steps && !input.Empty(); ++step) {
        switch (input.Range(0, 11)) {
        case 0: {
            uint8_t const value = input.Bool() ? input.Byte() : static_cast<uint8_t>(input.Range(0, 1));
            splash.SetSplashActive(value);
            active = value != 0;
            break;
        }
        case 1:
            FUZZ_CHECK(bool(splash.IsSplashActive()) == active, "IsSplashActive says %d", int(splash.IsSplashActive()));
            break;
        case 2: {
            auto text = Field(input);
            (void)splash.SetNoticeLine(text.Pointer());
            notice = text.Prefix(SPLASH_LINE_SIZE - 1);
            break;
        }
        case 3: {
            auto text = Field(input);
            (void)splash.SetBmcIpLine(text.Pointer());
            break;
        }
        case 4: {
            UINT8 kinds[SPLASH_MESSAGE_LINES];
            std::vector<Text> texts;
            CHAR8 const* pointers[SPLASH_MESSAGE_LINES];
            for (auto& kind : kinds)
                kind = input.Range(0, 7) == 0 ? input.Byte() : static_cast<UINT8>(input.Range(0, 3));
            for (size_t line = 0; line < SPLASH_MESSAGE_LINES; ++line)
                texts.push_back(Field(input));
            for (size_t line = 0; line < SPLASH_MESSAGE_LINES; ++line)
                pointers[line] = texts[line].Pointer();
            auto const status = splash.ShowMessages(kinds, pointers);
            if (console) {
                FUZZ_CHECK(
                    status == EFI_SUCCESS, "ShowMessages returned %llx on a console", (unsigned long long)status);
                if (!headerEchoed) {
                    expected += Echoed(state.TitleLine);
                    if (headerText)
                        expected += Echoed(HeaderLine);
                    expected += Echoed(state.SubtitleLine) + Echoed(notice) + "\r\n";
                    headerEchoed = true;
                }
                bool highlighted = false;
                for (auto kind : kinds)
                    highlighted = highlighted || kind == SPLASH_MESSAGE_HIGHLIGHTED;
                for (size_t line = 0; line < SPLASH_MESSAGE_LINES; ++line) {
                    if (!highlighted || kinds[line] == SPLASH_MESSAGE_HIGHLIGHTED)
                        expected += Echoed(texts[line].Prefix(SPLASH_LINE_SIZE));
                }
            }
            break;
        }
        case 5: {
            auto heading = Terminated(input, 120);
            auto body = Terminated(input, 900);
            (void)splash.ShowMessageBox(heading.Pointer(), body.Pointer());
            break;
        }
        case 6: {
            auto text = Terminated(input, 1200);
            splash.ShowTextBox(text.Pointer());
            break;
        }
        case 7: {
            auto text = Terminated(input, 400);
            std::string const before(text.bytes.data());
            (void)splash.ShowStatusLine(text.Pointer());
            std::string const after(text.bytes.data());
            FUZZ_CHECK(before.compare(0, after.size(), after) == 0, "the status line \"%s\" became \"%s\"",
                Printable(before).c_str(), Printable(after).c_str());
            break;
        }
        case 8: {
            auto text = Field(input);
            (void)splash.SetInfoLine(text.Pointer());
            break;
        }
        case 9:
            (void)splash.ClearProgress();
            break;
        case 10: {
            auto text = Field(input);
            (void)splash.SetTagLine(text.Pointer());
            break;
        }
        default:
            // The highest progress line: accepted every time, echoed while the splash shows.
            server.ReportProgressCode(BootingCode);
            if (active && !options.UpdateMode)
                expected += "Booting...\r\n";
            break;
        }
        FUZZ_CHECK(uefi.Pool().OutstandingBlocks() == baseline, "a slot left %zu pool blocks behind",
            uefi.Pool().OutstandingBlocks() - baseline);
    }

    FUZZ_CHECK(terminal->Log() == expected, "the terminal received \"%s\", not \"%s\"",
        Printable(terminal->Log()).c_str(), Printable(expected).c_str());
    guard.Check();
    if (gop != nullptr)
        Fuzz::CheckBlts(gop->Blts());
    Fuzz::CheckPool(uefi.Pool(), baseline, "after the slots");
    Fuzz::CheckTpl(uefi);
    header.reset();
    terminal.reset();
    return 0;
}
