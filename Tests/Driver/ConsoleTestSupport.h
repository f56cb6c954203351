// What the graphics console tests share: a booted server with the platform's HII, a
// serial terminal named in ConOut, and a display controller (GOP or UGA Draw) connected
// as BDS would connect a console; the console's text output found on the controller's
// handle; the glyphs of the system font to compare screen cells with.

#pragma once

#include "CoreTestSupport.h"

#include <Emulator/Devices/GopController.h>
#include <Emulator/Devices/HiiServices.h>
#include <Emulator/Devices/UgaController.h>
#include <Emulator/Uefi/KnownGuids.h>

#include <Protocol/ComponentName.h>
#include <Protocol/ComponentName2.h>
#include <Protocol/DriverBinding.h>
#include <Protocol/SimpleTextOut.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ConsoleTest {

using CoreTest::ConOutSetup;
using Emulator::GopController;
using Emulator::GopControllerOptions;
using Emulator::GopModeSpec;
using Emulator::Server;
using Emulator::ServerOptions;
using Emulator::UgaController;
using Emulator::UgaControllerOptions;

inline constexpr EFI_GUID SimpleTextOutGuid = EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL_GUID;
inline constexpr EFI_GUID ComponentNameGuid = EFI_COMPONENT_NAME_PROTOCOL_GUID;
inline constexpr EFI_GUID ComponentName2Guid = EFI_COMPONENT_NAME2_PROTOCOL_GUID;

// Cells and colours of the console.
inline constexpr unsigned CellWidth = 8;
inline constexpr unsigned CellHeight = 19;
inline constexpr uint32_t Black = 0x000000;
inline constexpr uint32_t LightGrey = 0x989898;
inline constexpr uint32_t White = 0xFFFFFF;
inline constexpr uint32_t Blue = 0x000098;
inline constexpr uint32_t BorderGrey = 0x0C0C0C;

// Text mode 0 on 1024 x 768: an 80 x 25 area centred on the screen.
inline constexpr unsigned Mode0X = 192;
inline constexpr unsigned Mode0Y = 146;

enum class Controller { Gop, Uga, None };

struct ConsoleOptions {
    ServerOptions Server { PlainTextServer() };
    Controller Kind { Controller::Gop };
    GopControllerOptions Gop {};
    UgaControllerOptions Uga {};
    bool HiiBeforeBoot { true };
    bool Terminal { true };
    ConOutSetup ConOut { ConOutSetup::GraphicsThenSerial };
    bool Connect { true };
    // Runs just before the driver is loaded, e.g. to arm a failure of its entry.
    std::function<void(Emulator::Server&)> BeforeBoot;

    // The splash given up: clear-screen blanks the screen for plain text.
    static ServerOptions PlainTextServer()
    {
        ServerOptions options;
        options.State.SplashActive = 0;
        return options;
    }
    static ServerOptions SplashServer()
    {
        ServerOptions options;
        options.State.SplashActive = 1;
        return options;
    }
};

// One boot with a display controller. The members come in the order they are built and
// go in the reverse order, the server (and with it the driver image) last.
class ConsoleServer {
public:
    explicit ConsoleServer(ConsoleOptions options = {})
        : server(options.Server)
        , m_options(std::move(options))
    {
        hii = std::make_unique<Emulator::HiiServices>(server.Uefi().Pool());
        if (m_options.Terminal)
            terminal = Emulator::SerialTerminal::Install(server.Uefi());
        if (m_options.ConOut != ConOutSetup::None)
            Emulator::SetConOut(server.Uefi(), CoreTest::ConOutFor(m_options.ConOut));
        if (m_options.HiiBeforeBoot)
            InstallHii();
        if (m_options.BeforeBoot)
            m_options.BeforeBoot(server);
        bootStatus = server.Boot();
        if (m_options.Kind == Controller::Gop) {
            auto created = GopController::Create(server.Uefi().Pool(), m_options.Gop);
            if (!created.IsError()) {
                gop = created.ReleaseValue();
                auto installed = gop->Install(server.Uefi().Handles());
                if (!installed.IsError())
                    controller = installed.Value();
            }
        } else if (m_options.Kind == Controller::Uga) {
            auto created = UgaController::Create(m_options.Uga);
            if (!created.IsError()) {
                uga = created.ReleaseValue();
                auto installed = uga->Install(server.Uefi().Handles());
                if (!installed.IsError())
                    controller = installed.Value();
            }
        }
        if (m_options.Connect && controller != nullptr)
            connectStatus = Connect();
    }
    ~ConsoleServer()
    {
        CoreTest::ExpectNoTplViolations(server.Uefi());
        if (gop || uga) {
            EXPECT_EQ(Blts().Wrapped, 0u) << "a Blt asked for a rectangle that wraps below zero";
        }
        gop.reset();
        uga.reset();
        terminal.reset();
    }
    ConsoleServer(ConsoleServer const&) = delete;
    ConsoleServer& operator=(ConsoleServer const&) = delete;

    void InstallHii()
    {
        if (!hii->Installed())
            (void)hii->Install(server.Uefi().Handles());
    }
    [[nodiscard]] EFI_STATUS Connect() { return server.Uefi().ConnectController(controller); }
    [[nodiscard]] EFI_STATUS Disconnect() { return server.Uefi().DisconnectController(controller); }

    // The console's own driver binding, called as the DXE core would, for its statuses.
    [[nodiscard]] EFI_DRIVER_BINDING_PROTOCOL* Binding()
    {
        auto handles = server.Uefi().Handles().HandlesWith(Emulator::KnownGuids::DriverBindingProtocol);
        if (handles.empty())
            return nullptr;
        return static_cast<EFI_DRIVER_BINDING_PROTOCOL*>(
            server.Uefi().Handles().Find(handles.front(), Emulator::KnownGuids::DriverBindingProtocol));
    }
    [[nodiscard]] EFI_STATUS Supported() { return Binding()->Supported(Binding(), controller, nullptr); }
    [[nodiscard]] EFI_STATUS Start() { return Binding()->Start(Binding(), controller, nullptr); }
    [[nodiscard]] EFI_STATUS Stop() { return Binding()->Stop(Binding(), controller, 0, nullptr); }

    [[nodiscard]] Emulator::PoolAllocator& Pool() { return server.Uefi().Pool(); }
    [[nodiscard]] Emulator::HandleDatabase& Handles() { return server.Uefi().Handles(); }
    [[nodiscard]] std::string const& SerialLog() const
    {
        static std::string const none;
        return terminal ? terminal->Log() : none;
    }

    // The console's protocol on the controller, NULL when there is none.
    [[nodiscard]] EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* TextOut()
    {
        if (controller == nullptr)
            return nullptr;
        return static_cast<EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL*>(
            server.Uefi().Handles().Find(controller, SimpleTextOutGuid));
    }
    [[nodiscard]] EFI_SIMPLE_TEXT_OUTPUT_MODE const& Mode() { return *TextOut()->Mode; }

    // The console's operations, with strings as the test writes them.
    EFI_STATUS Output(std::u16string text)
    {
        auto* out = TextOut();
        return out->OutputString(out, text.data());
    }
    EFI_STATUS TestString(std::u16string text)
    {
        auto* out = TextOut();
        return out->TestString(out, text.data());
    }
    EFI_STATUS Clear() { return TextOut()->ClearScreen(TextOut()); }
    EFI_STATUS SetMode(UINTN mode) { return TextOut()->SetMode(TextOut(), mode); }
    EFI_STATUS SetAttribute(UINTN attribute) { return TextOut()->SetAttribute(TextOut(), attribute); }
    EFI_STATUS SetCursor(UINTN column, UINTN row) { return TextOut()->SetCursorPosition(TextOut(), column, row); }
    EFI_STATUS EnableCursor(BOOLEAN visible) { return TextOut()->EnableCursor(TextOut(), visible); }
    EFI_STATUS QueryMode(UINTN mode, UINTN& columns, UINTN& rows)
    {
        return TextOut()->QueryMode(TextOut(), mode, &columns, &rows);
    }

    // The screen of the controller.
    [[nodiscard]] uint32_t Pixel(unsigned x, unsigned y) const
    {
        return gop ? gop->Pixel(x, y) : uga ? uga->Pixel(x, y) : 0;
    }
    [[nodiscard]] uint32_t ScreenWidth() const { return gop ? gop->Width() : uga ? uga->Width() : 0; }
    [[nodiscard]] uint32_t ScreenHeight() const { return gop ? gop->Height() : uga ? uga->Height() : 0; }
    [[nodiscard]] std::vector<uint32_t> Rectangle(unsigned x, unsigned y, unsigned width, unsigned height) const
    {
        std::vector<uint32_t> pixels;
        pixels.reserve(size_t { width } * height);
        for (unsigned row = y; row < y + height; ++row) {
            for (unsigned column = x; column < x + width; ++column)
                pixels.push_back(Pixel(column, row));
        }
        return pixels;
    }
    [[nodiscard]] std::vector<uint32_t> WholeScreen() const { return Rectangle(0, 0, ScreenWidth(), ScreenHeight()); }
    [[nodiscard]] Emulator::BltCounters const& Blts() const { return gop ? gop->Blts() : uga->Blts(); }

    // Where text mode cells lie on the current screen.
    struct Origin {
        unsigned X;
        unsigned Y;
    };
    [[nodiscard]] std::vector<uint32_t> Cell(Origin origin, unsigned column, unsigned row) const
    {
        return Rectangle(origin.X + column * CellWidth, origin.Y + row * CellHeight, CellWidth, CellHeight);
    }

    // The cell as the system font draws Character in these colours.
    [[nodiscard]] std::vector<uint32_t> ExpectedCell(char16_t character, uint32_t foreground, uint32_t background)
    {
        std::vector<uint32_t> pixels(size_t { CellWidth } * CellHeight, background);
        auto glyph = hii->Database().FindNarrowGlyph(character);
        if (!glyph)
            return pixels;
        for (unsigned row = 0; row < CellHeight; ++row) {
            for (unsigned column = 0; column < CellWidth; ++column) {
                if ((glyph->GlyphCol1[row] & (0x80 >> column)) != 0)
                    pixels[row * CellWidth + column] = foreground;
            }
        }
        return pixels;
    }

    // The image handle's component-name protocols.
    template<typename Protocol>
    [[nodiscard]] Protocol* ImageProtocol(EFI_GUID const& guid)
    {
        auto handles = server.Uefi().Handles().HandlesWith(guid);
        if (handles.empty())
            return nullptr;
        return static_cast<Protocol*>(server.Uefi().Handles().Find(handles.front(), guid));
    }

    Server server;
    std::unique_ptr<Emulator::HiiServices> hii;
    std::unique_ptr<Emulator::SerialTerminal> terminal;
    std::unique_ptr<GopController> gop;
    std::unique_ptr<UgaController> uga;
    EFI_HANDLE controller { nullptr };
    uint64_t bootStatus { EFI_LOAD_ERROR };
    EFI_STATUS connectStatus { EFI_NOT_STARTED };

private:
    ConsoleOptions m_options;
};

inline std::vector<GopModeSpec> Modes(std::initializer_list<std::pair<uint32_t, uint32_t>> resolutions)
{
    std::vector<GopModeSpec> modes;
    for (auto const& [width, height] : resolutions)
        modes.push_back({ width, height });
    return modes;
}

inline ConsoleOptions GopWith(std::vector<GopModeSpec> modes, uint32_t initialMode = 0)
{
    ConsoleOptions options;
    options.Gop.Modes = std::move(modes);
    options.Gop.InitialMode = initialMode;
    return options;
}

// The console's candidate text modes, typed again: columns, rows and the resolution each
// needs, in the order text modes are numbered.
struct TextModeCandidate {
    UINTN Columns;
    UINTN Rows;
    uint32_t Width;
    uint32_t Height;
};
inline constexpr TextModeCandidate TextModeCandidates[] = {
    { 80, 25, 1024, 768 },
    { 80, 50, 1024, 768 },
    { 78, 25, 640, 480 },
    { 98, 31, 800, 600 },
    { 126, 40, 1024, 768 },
    { 142, 45, 1152, 864 },
    { 158, 42, 1280, 800 },
    { 158, 50, 1280, 960 },
    { 158, 53, 1280, 1024 },
    { 172, 55, 1400, 1050 },
    { 178, 47, 1440, 900 },
    { 178, 56, 1440, 1080 },
    { 198, 63, 1600, 1200 },
    { 208, 55, 1680, 1050 },
    { 236, 56, 1920, 1080 },
    { 236, 63, 1920, 1200 },
};

// A started console's text modes are sound: 0 is 80 x 25 and 1 the refused 80 x 50, both on
// the 1024 x 768 screen Start set, every later one is the next candidate of a resolution
// the GOP offers (one whose look-up failed may be missing, none of 1024 x 768), and text
// mode 0's first cell lies at (192, 146).
inline void ExpectSoundTextModes(ConsoleServer& console, std::vector<GopModeSpec> const& gopModes)
{
    ASSERT_NE(console.TextOut(), nullptr);
    auto const& mode = console.Mode();
    EXPECT_EQ(mode.Mode, 0);
    ASSERT_GE(mode.MaxMode, 3) << "80 x 25, 80 x 50 and 126 x 40 are always there";
    EXPECT_EQ(console.ScreenWidth(), 1024u);
    EXPECT_EQ(console.ScreenHeight(), 768u);
    UINTN columns = 0;
    UINTN rows = 0;
    EXPECT_EQ(console.QueryMode(0, columns, rows), EFI_SUCCESS);
    EXPECT_EQ(columns, 80u);
    EXPECT_EQ(rows, 25u);
    EXPECT_EQ(console.QueryMode(1, columns, rows), EFI_UNSUPPORTED);
    auto const offered = [&](TextModeCandidate const& candidate) {
        for (auto const& gopMode : gopModes) {
            if (gopMode.Width == candidate.Width && gopMode.Height == candidate.Height)
                return true;
        }
        return false;
    };
    size_t candidate = 2;
    for (INT32 number = 2; number < mode.MaxMode; ++number) {
        SCOPED_TRACE("text mode " + std::to_string(number));
        ASSERT_EQ(console.QueryMode(UINTN(number), columns, rows), EFI_SUCCESS);
        for (; candidate < std::size(TextModeCandidates); ++candidate) {
            auto const& next = TextModeCandidates[candidate];
            if (!offered(next))
                continue;
            if (next.Columns == columns && next.Rows == rows)
                break;
            EXPECT_FALSE(next.Width == 1024 && next.Height == 768) << "a 1024 x 768 candidate is missing";
        }
        ASSERT_LT(candidate, std::size(TextModeCandidates)) << columns << " x " << rows << " is no candidate left";
        ++candidate;
    }
    ASSERT_EQ(console.EnableCursor(FALSE), EFI_SUCCESS);
    EXPECT_EQ(console.Output(u"A"), EFI_SUCCESS);
    EXPECT_EQ(console.Cell({ Mode0X, Mode0Y }, 0, 0), console.ExpectedCell(u'A', LightGrey, Black));
}

// Counts pixels of a rectangle that differ from a colour.
inline unsigned CountNot(std::vector<uint32_t> const& pixels, uint32_t colour)
{
    unsigned count = 0;
    for (auto pixel : pixels)
        count += pixel != colour ? 1 : 0;
    return count;
}

// The cursor bar: the bottom three rows of a cell XORed with the foreground (white for black).
inline std::vector<uint32_t> WithCursor(std::vector<uint32_t> cell, uint32_t foreground)
{
    uint32_t const pattern = foreground == 0 ? 0xFFFFFF : foreground;
    for (unsigned row = CellHeight - 3; row < CellHeight; ++row) {
        for (unsigned column = 0; column < CellWidth; ++column)
            cell[row * CellWidth + column] ^= pattern;
    }
    return cell;
}

}
