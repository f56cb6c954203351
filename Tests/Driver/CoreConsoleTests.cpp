// The driver core once the graphics console has bound a display controller: the listener
// leaves the hardware alone and the redraw event draws on the console, the protocol draws
// there too and echoes the header and message lines, and the whole-splash repaint of a
// new console shows what the protocol stored even where its own drawing failed.

#include "CoreTestSupport.h"

#include <Emulator/Devices/GopController.h>
#include <Emulator/Devices/HeaderTextProvider.h>
#include <Emulator/Devices/HiiServices.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace CoreTest;
using Emulator::GopController;
using Emulator::GopControllerOptions;
using Emulator::HeaderTextProvider;
using Emulator::HiiServices;

constexpr uint32_t InterfacesCode = 0x03811020;
constexpr char const* InterfacesLine = "Initializing Firmware Interfaces...";

std::string Echo(std::string const& line)
{
    return line + "\r\n";
}

void PutLine(CHAR8* field, std::string const& text)
{
    std::memset(field, 0, SPLASH_LINE_SIZE);
    std::memcpy(field, text.data(), std::min<size_t>(text.size(), SPLASH_LINE_SIZE - 1));
}

// A booted server, then the platform's HII and display controllers connected as BDS
// connects its consoles.
struct ConsoleServer : BootedServer {
    explicit ConsoleServer(ServerOptions options = CoreOptions(), char const* headerText = nullptr)
        : BootedServer(std::move(options))
        , hii(server.Uefi().Pool())
    {
        if (headerText != nullptr)
            header = HeaderTextProvider::Install(server.Uefi(), headerText);
        hiiStatus = hii.Install(server.Uefi().Handles()).IsError() ? EFI_DEVICE_ERROR : EFI_SUCCESS;
    }

    EFI_STATUS Connect(uint8_t pciDevice = 2)
    {
        GopControllerOptions options;
        options.Path.PciDevice = pciDevice;
        auto created = GopController::Create(server.Uefi().Pool(), options);
        if (created.IsError())
            return created.GetError().Status;
        auto controller = created.ReleaseValue();
        auto handle = controller->Install(server.Uefi().Handles());
        if (handle.IsError())
            return handle.GetError().Status;
        gops.push_back(std::move(controller));
        auto const status = server.Uefi().ConnectController(handle.Value());
        server.Uefi().DispatchPendingNotifications();
        return status;
    }

    [[nodiscard]] GopController& Gop(size_t index = 0) { return *gops.at(index); }
    [[nodiscard]] PixelSource GopScreen(size_t index = 0)
    {
        auto* gop = gops.at(index).get();
        return [gop](unsigned x, unsigned y) { return gop->Pixel(x, y); };
    }
    [[nodiscard]] uint64_t GopBlts(size_t index = 0) const
    {
        auto const& counters = gops.at(index)->Blts();
        return counters.TotalCalls() + counters.Rejected;
    }

    HiiServices hii;
    EFI_STATUS hiiStatus { EFI_NOT_STARTED };
    std::unique_ptr<HeaderTextProvider> header;
    std::vector<std::unique_ptr<GopController>> gops;
};

::testing::AssertionResult ShowsOn(PixelSource const& screen, RecordingVideoOps const& reference)
{
    std::string where;
    auto const differences = CountDifferences(screen, reference, &where);
    if (differences == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << differences << " pixels differ from the composition's drawing:" << where;
}

// What the header echo sends: title, the provider's line if any, subtitle, notice, a blank line.
std::string HeaderEcho(EarlyVideoSplashState const& state, char const* providerLine, char const* notice = nullptr)
{
    std::string echo = Echo(state.TitleLine);
    if (providerLine != nullptr)
        echo += Echo(providerLine);
    echo += Echo(state.SubtitleLine);
    echo += Echo(notice != nullptr ? notice : state.NoticeLine);
    echo += "\r\n";
    return echo;
}

TEST(CoreWithConsole, ConsoleBindsAndShowsTheSplash)
{
    ConsoleServer console;
    ASSERT_EQ(console.bootStatus, EFI_SUCCESS);
    ASSERT_EQ(console.hiiStatus, EFI_SUCCESS);
    ASSERT_EQ(console.Connect(), EFI_SUCCESS);
    EXPECT_GT(console.GopBlts(), 0u);
    // The placeholder address line is not echoed by the console's repaint.
    EXPECT_EQ(console.SerialLog(), "");
}

TEST(CoreWithConsole, ListenerLeavesTheHardwareAloneAndTheRedrawDrawsOnTheConsole)
{
    ConsoleServer console;
    ASSERT_EQ(console.bootStatus, EFI_SUCCESS);
    ASSERT_EQ(console.Connect(), EFI_SUCCESS);
    auto const hardware = ProgressAreaPixels(console.server);
    BusTap tap(console.server.Hardware());
    BracketWatch brackets(tap, console.server.Options());

    console.server.ReportProgressCode(InterfacesCode);

    EXPECT_EQ(brackets.opens, 0u);
    EXPECT_EQ(ProgressAreaPixels(console.server), hardware);
    EXPECT_TRUE(ShowsProgressOn(console.GopScreen(), console.server.Options().State, InterfacesLine, 115));
    EXPECT_EQ(console.SerialLog(), Echo(InterfacesLine));
}

// A full bar leaves no dark part: its FillRect is empty. The hardware back ends store
// nothing for it, but a GOP refuses a Blt of an empty rectangle, so the console's drawing
// target passed eight invalid calls a progress update at 255 (found by the StateRecord
// fuzz target). It asks for nothing now.
TEST(CoreWithConsole, AFullBarAsksTheGopForNoEmptyRectangle)
{
    ConsoleServer console;
    ASSERT_EQ(console.bootStatus, EFI_SUCCESS);
    ASSERT_EQ(console.Connect(), EFI_SUCCESS);
    console.Gop().FrameBuffer().RecordCalls(true);

    console.server.ReportProgressCode(0x0381100F);

    EXPECT_TRUE(ShowsProgressOn(console.GopScreen(), console.server.Options().State, "Booting...", 255));
    EXPECT_EQ(console.Gop().Blts().Rejected, 0u);
    for (auto const& call : console.Gop().FrameBuffer().Calls()) {
        EXPECT_NE(call.Width, 0u) << "a Blt at (" << call.DestinationX << ", " << call.DestinationY << ")";
        EXPECT_NE(call.Height, 0u) << "a Blt at (" << call.DestinationX << ", " << call.DestinationY << ")";
    }
}

// Lines reported while the TPL is at TPL_NOTIFY are recorded and echoed at once; the
// console is drawn once, with the latest line, when the TPL drops.
TEST(CoreWithConsole, SeveralSignalsBeforeTheRedrawRunsGiveOneDrawing)
{
    uint64_t oneDrawing = 0;
    {
        ConsoleServer single;
        ASSERT_EQ(single.Connect(), EFI_SUCCESS);
        single.server.ReportProgressCode(0x03811001);   // to the same state as below
        single.server.ReportProgressCode(0x03811003);
        auto const before = single.GopBlts();
        single.server.ReportProgressCode(InterfacesCode);
        oneDrawing = single.GopBlts() - before;
        ASSERT_GT(oneDrawing, 0u);
    }

    ConsoleServer console;
    ASSERT_EQ(console.Connect(), EFI_SUCCESS);
    console.server.ReportProgressCode(0x03811001);
    auto& events = console.server.Uefi().Events();
    auto& router = console.server.Uefi().StatusCodes();
    auto const before = console.GopBlts();

    auto const previous = events.RaiseTpl(TPL_NOTIFY);
    router.Report(EFI_PROGRESS_CODE, 0x03811003);
    router.Report(EFI_PROGRESS_CODE, 0x03811010);
    router.Report(EFI_PROGRESS_CODE, InterfacesCode);
    EXPECT_EQ(console.GopBlts(), before);
    EXPECT_EQ(console.SerialLog(),
        Echo("Initializing PCIe, USB, and Video...") + Echo("Initializing PCIe, USB, and Video... Done")
            + Echo("Testing Memory...") + Echo(InterfacesLine));
    events.RestoreTpl(previous);

    EXPECT_EQ(console.GopBlts() - before, oneDrawing);
    EXPECT_TRUE(ShowsProgressOn(console.GopScreen(), console.server.Options().State, InterfacesLine, 115));
}

TEST(CoreWithConsole, ProtocolDrawsOnTheConsoleAndLeavesTheHardwareAlone)
{
    ConsoleServer console;
    ASSERT_EQ(console.Connect(), EFI_SUCCESS);
    BusTap tap(console.server.Hardware());
    BracketWatch brackets(tap, console.server.Options());
    auto const blocks = console.Pool().OutstandingBlocks();

    console.Splash().ShowTextBox("TAVRO 10.0.0.9");
    EXPECT_EQ(console.Splash().SetInfoLine("Info on the console"), EFI_SUCCESS);

    EXPECT_EQ(brackets.opens, 0u);
    RecordingVideoOps reference;
    ResetDriverModuleState();   // a fresh module: no earlier box to erase
    DrawTextBox(reference.Target(), "BMC 10.0.0.9");
    auto state = console.server.Options().State;
    PutLine(state.InfoLine, "Info on the console");
    DrawInfoLine(CanvasOf(reference.Target()), &state, nullptr);
    EXPECT_TRUE(ShowsOn(console.GopScreen(), reference));
    EXPECT_EQ(console.Pool().OutstandingBlocks(), blocks);
}

// Highlighted lines alone when there are any, else all five; the header goes first, once.
TEST(CoreWithConsole, ShowMessagesEchoesTheHeaderOnceAndTheLinesByTheirKinds)
{
    ConsoleServer console(CoreOptions(), "Model VS-2 Serial 0042");
    ASSERT_EQ(console.Connect(), EFI_SUCCESS);
    auto const& state = console.server.Options().State;

    UINT8 const highlighted[5] = { 1, 3, 0, 2, 3 };
    CHAR8 const* const texts[5] = { "Line one", "Line two", "", "Line four", "Line five" };
    EXPECT_EQ(console.Splash().ShowMessages(highlighted, texts), EFI_SUCCESS);
    auto const header = HeaderEcho(state, "Model VS-2 Serial 0042");
    EXPECT_EQ(console.SerialLog(), header + Echo("Line two") + Echo("Line five"));
    EXPECT_EQ(console.header->Calls(), 1u);
    EXPECT_EQ(console.header->LastSize(), 100u);

    console.terminal->ClearLog();
    UINT8 const plain[5] = { 1, 2, 0, 0, 0 };
    CHAR8 const* const someEmpty[5] = { "First", "Second", "", "", "" };
    EXPECT_EQ(console.Splash().ShowMessages(plain, someEmpty), EFI_SUCCESS);
    EXPECT_EQ(console.SerialLog(), Echo("First") + Echo("Second") + "\r\n\r\n\r\n");
    EXPECT_EQ(console.header->Calls(), 1u);

    RecordingVideoOps reference;
    auto drawn = state;
    for (int index = 0; index < 5; ++index) {
        drawn.MessageKind[index] = plain[index];
        PutLine(drawn.MessageText[index], someEmpty[index]);
    }
    DrawMessageLines(CanvasOf(reference.Target()), &drawn);
    EXPECT_TRUE(ShowsOn(console.GopScreen(), reference));
}

// Only kind 3 is highlighted: a kind above it is echoed as any other line, and never makes
// the echo keep to the highlighted ones.
TEST(CoreWithConsole, KindsAboveThreeAreEchoedAsPlainLines)
{
    ConsoleServer console;
    ASSERT_EQ(console.Connect(), EFI_SUCCESS);
    UINT8 const above[5] = { 4, 1, 0xFF, 0, 0x80 };
    CHAR8 const* const texts[5] = { "Four", "One", "Top", "", "High" };
    // The first call also echoes the header, once per boot.
    EXPECT_EQ(console.Splash().ShowMessages(above, texts), EFI_SUCCESS);
    console.terminal->ClearLog();
    EXPECT_EQ(console.Splash().ShowMessages(above, texts), EFI_SUCCESS);
    EXPECT_EQ(console.SerialLog(), Echo("Four") + Echo("One") + Echo("Top") + "\r\n" + Echo("High"));

    console.terminal->ClearLog();
    UINT8 const withHighlight[5] = { 4, 3, 0xFF, 0, 0x80 };
    CHAR8 const* const others[5] = { "Four", "Three", "Top", "", "High" };
    EXPECT_EQ(console.Splash().ShowMessages(withHighlight, others), EFI_SUCCESS);
    EXPECT_EQ(console.SerialLog(), Echo("Three"));
}

TEST(CoreWithConsole, HeaderEchoLeavesOutTheProviderLineWithoutTheProvider)
{
    ConsoleServer console;
    ASSERT_EQ(console.Connect(), EFI_SUCCESS);
    UINT8 const kinds[5] = { 2, 0, 0, 0, 0 };
    CHAR8 const* const texts[5] = { "Only line", "", "", "", "" };
    EXPECT_EQ(console.Splash().ShowMessages(kinds, texts), EFI_SUCCESS);
    EXPECT_EQ(console.SerialLog(),
        HeaderEcho(console.server.Options().State, nullptr) + Echo("Only line") + "\r\n\r\n\r\n\r\n");
}

TEST(CoreWithConsole, HeaderEchoLeavesOutTheProviderLineWhenItFails)
{
    ConsoleServer console(CoreOptions(), "Never seen");
    console.header->FailWith(EFI_DEVICE_ERROR);
    ASSERT_EQ(console.Connect(), EFI_SUCCESS);
    UINT8 const kinds[5] = { 3, 0, 0, 0, 0 };
    CHAR8 const* const texts[5] = { "Only line", "", "", "", "" };
    EXPECT_EQ(console.Splash().ShowMessages(kinds, texts), EFI_SUCCESS);
    EXPECT_EQ(console.SerialLog(), HeaderEcho(console.server.Options().State, nullptr) + Echo("Only line"));
}

TEST(CoreWithConsole, TwoConsolesAreBothDrawnAndTheLinesEchoedOnce)
{
    ConsoleServer console;
    ASSERT_EQ(console.Connect(2), EFI_SUCCESS);
    ASSERT_EQ(console.Connect(3), EFI_SUCCESS);
    UINT8 const kinds[5] = { 3, 0, 0, 0, 0 };
    CHAR8 const* const texts[5] = { "Both screens", "", "", "", "" };
    EXPECT_EQ(console.Splash().ShowMessages(kinds, texts), EFI_SUCCESS);

    EXPECT_EQ(console.SerialLog(), HeaderEcho(console.server.Options().State, nullptr) + Echo("Both screens"));
    RecordingVideoOps reference;
    auto drawn = console.server.Options().State;
    for (int index = 0; index < 5; ++index) {
        drawn.MessageKind[index] = kinds[index];
        PutLine(drawn.MessageText[index], texts[index]);
    }
    DrawMessageLines(CanvasOf(reference.Target()), &drawn);
    EXPECT_TRUE(ShowsOn(console.GopScreen(0), reference));
    EXPECT_TRUE(ShowsOn(console.GopScreen(1), reference));

    console.server.ReportProgressCode(InterfacesCode);
    EXPECT_TRUE(ShowsProgressOn(console.GopScreen(0), console.server.Options().State, InterfacesLine, 115));
    EXPECT_TRUE(ShowsProgressOn(console.GopScreen(1), console.server.Options().State, InterfacesLine, 115));
}

// Each screen erases the text box it shows: a shorter box after a longer one leaves the
// second screen as clean as the first.
TEST(CoreWithConsole, AShorterTextBoxReplacesALongerOneOnEveryConsole)
{
    ConsoleServer console;
    ASSERT_EQ(console.Connect(2), EFI_SUCCESS);
    ASSERT_EQ(console.Connect(3), EFI_SUCCESS);
    console.Splash().ShowTextBox("One\nTwo\nThree\nFour\nFive");
    console.Splash().ShowTextBox("Only one");
    EXPECT_EQ(console.Gop(0).Screen(), console.Gop(1).Screen());
    // The reference draws the box alone, with no earlier box of its own to erase.
    RecordingVideoOps reference;
    ResetDriverModuleState();   // a fresh module: no earlier box to erase
    DrawTextBox(reference.Target(), "Only one");
    EXPECT_TRUE(ShowsOn(console.GopScreen(1), reference));
}

// The protocol's state survives a failing Open: the console's repaint shows it.
TEST(CoreWithConsole, StateStoredWhileOpenFailedIsShownByTheConsolesRepaint)
{
    auto options = CoreOptions();
    options.VideoFunctionPresent = false;
    ConsoleServer console(options);
    ASSERT_EQ(console.bootStatus, EFI_SUCCESS);
    EXPECT_EQ(console.Splash().SetNoticeLine("Kept while the path was closed"), EFI_NOT_FOUND);

    ASSERT_EQ(console.Connect(), EFI_SUCCESS);

    RecordingVideoOps reference;
    auto state = console.server.Options().State;
    PutLine(state.NoticeLine, "Kept while the path was closed");
    DrawNoticeLine(CanvasOf(reference.Target()), &state, nullptr);
    EXPECT_TRUE(ShowsOn(console.GopScreen(), reference));

    UINT8 const kinds[5] = { 3, 0, 0, 0, 0 };
    CHAR8 const* const texts[5] = { "Message", "", "", "", "" };
    EXPECT_EQ(console.Splash().ShowMessages(kinds, texts), EFI_SUCCESS);
    EXPECT_EQ(console.SerialLog(),
        HeaderEcho(console.server.Options().State, nullptr, "Kept while the path was closed") + Echo("Message"));
}

TEST(CoreWithConsole, LongNoticeIsRepaintedAsItsFirstNinetyNineCharacters)
{
    ConsoleServer console;
    ASSERT_EQ(console.bootStatus, EFI_SUCCESS);
    std::string const kept = std::string(98, '.') + "X";
    std::string const text = kept + std::string(51, 'W');
    EXPECT_EQ(console.Splash().SetNoticeLine(text.c_str()), EFI_SUCCESS);

    ASSERT_EQ(console.Connect(), EFI_SUCCESS);

    RecordingVideoOps reference;
    auto state = console.server.Options().State;
    PutLine(state.NoticeLine, kept);
    DrawNoticeLine(CanvasOf(reference.Target()), &state, nullptr);
    EXPECT_TRUE(ShowsOn(console.GopScreen(), reference));
}

}
