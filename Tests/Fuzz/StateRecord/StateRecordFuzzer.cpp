// The splash state record the pre-memory phase leaves in its HOB: any 4,384 bytes (text
// fields without terminators, any message kinds, row colours with their top byte set, any
// progress value), and every reader of it in one boot: the entry's first drawing, the
// listener's lines and the serial echo on the BMC adapter (linear or banked), the protocol's
// drawings that read other fields of the record (the tag line's place from the subtitle,
// the progress erase with the row colours), the console's full redraw (or the update
// warning) through a GOP, the header echo, the redraw event, ReadyToBoot.
//
// Each input boots afresh (the host image is resident, so a boot costs no load). Checks:
// the entry succeeds; IsSplashActive says what the record says; no store below the
// adapter's screen (guard band); no Blt off the GOP's screen; no service above its TPL;
// the console's Stop gives back all that its Start took; no bad free or pool overrun.
// Bytes after the record choose the back end, update mode and the steps.

#include <Support/DriverChecks.h>
#include <Support/FuzzCheck.h>
#include <Support/FuzzInput.h>

#include <Emulator/Devices/GopController.h>
#include <Emulator/Devices/HeaderTextProvider.h>
#include <Emulator/Devices/SerialTerminal.h>
#include <Emulator/Machine/ServerTopology.h>
#include <Emulator/Scenario/Server.h>

#include <Protocol/SimpleTextOut.h>

#include <cstdint>
#include <cstring>
#include <memory>

namespace {

using Fuzz::FuzzInput;

// Two rows of the progress table, the second one higher than the first.
constexpr uint32_t ConnectingCode = 0x03811059;   // "Connecting NVMe-oF device(s)..."
constexpr uint32_t BootingCode = 0x0381100F;      // "Booting..."
constexpr EFI_GUID SimpleTextOutGuid = EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL_GUID;

}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    Fuzz::LoadHostImageResident();

    Emulator::ServerOptions options;
    std::memset(&options.State, 0, sizeof(options.State));
    std::memcpy(&options.State, data, std::min(size, sizeof(options.State)));
    FuzzInput input(data + std::min(size, sizeof(options.State)), size - std::min(size, sizeof(options.State)));
    uint8_t const choices = input.Byte();
    options.Banked = (choices & 0x01) != 0;
    options.UpdateMode = (choices & 0x02) != 0;
    bool const headerText = (choices & 0x04) != 0;
    bool const hardwareSlots = (choices & 0x08) == 0;
    bool const console = (choices & 0x10) == 0;
    options.BmcSupportLevel = (choices & 0x20) != 0 ? 8 : 3;
    options.HiiPresent = true;

    Emulator::Server server(options);
    auto& uefi = server.Uefi();
    auto terminal = Emulator::SerialTerminal::Install(uefi);
    std::vector<std::vector<uint8_t>> const conOut { Emulator::GraphicsConsolePath(), Emulator::SerialConsolePath() };
    Emulator::SetConOut(uefi, Emulator::ConOutValue(conOut));
    std::unique_ptr<Emulator::HeaderTextProvider> header;
    if (headerText)
        header = Emulator::HeaderTextProvider::Install(uefi, "Service Tag: VRN-4F2K9Q");
    Fuzz::VideoGuardBand const guard(server.Topology().video);

    auto const booted = server.Boot();
    FUZZ_CHECK(
        booted == EFI_SUCCESS, "the entry returned %llx: %s", (unsigned long long)booted, server.BootError().c_str());
    auto* splash = server.SplashProtocol();
    FUZZ_CHECK(splash != nullptr, "no splash protocol after a good entry");
    FUZZ_CHECK(bool(splash->IsSplashActive()) == (options.State.SplashActive != 0), "IsSplashActive says %d for %u",
        int(splash->IsSplashActive()), unsigned(options.State.SplashActive));

    // The BMC adapter: the listener, and slots that draw from fields the caller did not give.
    server.ReportDriverStarts(10);
    server.ReportProgressCode(ConnectingCode);
    if (hardwareSlots) {
        (void)splash->SetTagLine(const_cast<CHAR8*>("TAG-0042"));
        (void)splash->ClearProgress();
        CHAR8 status[] = "Status: all fans nominal";
        (void)splash->ShowStatusLine(status);
    }

    // A GOP: the console's full redraw of the record, the header echo, the redraw event.
    if (console) {
        size_t const baseline = uefi.Pool().OutstandingBlocks();
        auto* gop = server.AddGopController();
        FUZZ_CHECK(gop != nullptr, "no GOP controller");
        auto const connected = server.ConnectController(*gop);
        FUZZ_CHECK(connected == EFI_SUCCESS, "the console did not start on a 1024 x 768 GOP: %llx",
            (unsigned long long)connected);
        UINT8 const kinds[5] = { 1, 2, 3, 0, 2 };
        CHAR8 const* const texts[5] = { "Memory\t512 GB", "CPU\t2 x 32 cores", "Notice\tFan 2 slow", "", "Boot" };
        (void)splash->ShowMessages(kinds, texts);
        server.ReportProgressCode(BootingCode);
        auto* textOut
            = static_cast<EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL*>(uefi.Handles().Find(gop->Handle(), SimpleTextOutGuid));
        FUZZ_CHECK(textOut != nullptr, "no text output on the bound GOP");
        CHAR16 line[] = u"Boot0000* UEFI: NVMe SSD\r\n";
        (void)textOut->OutputString(textOut, line);
        (void)textOut->ClearScreen(textOut);
        server.SignalReadyToBoot();
        Fuzz::CheckBlts(gop->Blts());
        auto const stopped = server.DisconnectController(*gop);
        FUZZ_CHECK(stopped == EFI_SUCCESS, "the console did not stop: %llx", (unsigned long long)stopped);
        Fuzz::CheckPool(uefi.Pool(), baseline, "after the console's Stop");
    } else {
        server.SignalReadyToBoot();
    }

    guard.Check();
    Fuzz::CheckTpl(uefi);
    Fuzz::CheckPool(uefi.Pool(), uefi.Pool().OutstandingBlocks(), "at the end");
    header.reset();
    terminal.reset();
    return 0;
}
