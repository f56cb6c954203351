// One booted server for the whole run of a console fuzz target: the platform's HII, a
// serial terminal named in ConOut, the driver booted once. Each input then brings its own
// display controller (GOP or UGA Draw, with the modes it chooses), connects it as BDS
// would, drives the console, and disconnects and removes it again. The console's state
// lives in the device that Start makes and Stop frees, so inputs do not see each other's;
// the one module state the console reads, whether the splash is active, each input sets
// through the splash protocol. A display's end checks that Stop gave back everything
// Start took and that no Blt asked for a rectangle off the screen.

#pragma once

#include "DriverChecks.h"
#include "FuzzCheck.h"

#include <Emulator/Devices/GopController.h>
#include <Emulator/Devices/SerialTerminal.h>
#include <Emulator/Devices/UgaController.h>
#include <Emulator/Scenario/Server.h>
#include <Emulator/Uefi/KnownGuids.h>

#include <Protocol/SimpleTextOut.h>

#include <memory>
#include <vector>

namespace Fuzz {

class ConsoleSession {
public:
    static ConsoleSession& Get()
    {
        // Never destroyed: the process ends with the boot, as firmware does.
        static auto* session = new ConsoleSession;
        return *session;
    }

    [[nodiscard]] Emulator::Server& Server() { return m_server; }
    [[nodiscard]] Emulator::UefiEnvironment& Uefi() { return m_server.Uefi(); }
    [[nodiscard]] EarlyVideoSplashProtocol& Splash() { return *m_splash; }
    [[nodiscard]] Emulator::SerialTerminal& Terminal() { return *m_terminal; }

private:
    static Emulator::ServerOptions Options()
    {
        Emulator::ServerOptions options;
        options.HiiPresent = true;
        return options;
    }
    ConsoleSession()
        : m_server(Options())
    {
        LoadHostImageResident();
        m_terminal = Emulator::SerialTerminal::Install(m_server.Uefi());
        std::vector<std::vector<uint8_t>> const conOut { Emulator::GraphicsConsolePath(),
            Emulator::SerialConsolePath() };
        Emulator::SetConOut(m_server.Uefi(), Emulator::ConOutValue(conOut));
        auto const booted = m_server.Boot();
        FUZZ_CHECK(booted == EFI_SUCCESS, "the session's boot returned %llx: %s", (unsigned long long)booted,
            m_server.BootError().c_str());
        m_splash = m_server.SplashProtocol();
        FUZZ_CHECK(m_splash != nullptr, "no splash protocol");
    }

    Emulator::Server m_server;
    std::unique_ptr<Emulator::SerialTerminal> m_terminal;
    EarlyVideoSplashProtocol* m_splash { nullptr };
};

// A display controller for one input: added and connected at construction, disconnected,
// removed and checked at Finish. Any booted server will do, a session's or an input's own.
class Display {
public:
    Display(Emulator::UefiEnvironment& uefi, Emulator::GopControllerOptions const& options)
        : m_uefi(uefi)
        , m_baseline(uefi.Pool().OutstandingBlocks())
    {
        auto created = Emulator::GopController::Create(uefi.Pool(), options);
        FUZZ_CHECK(!created.IsError(), "no GOP controller: %s", created.GetError().Message.c_str());
        m_gop = created.ReleaseValue();
        Install(m_gop->Install(uefi.Handles()), Emulator::KnownGuids::GraphicsOutputProtocol);
    }
    Display(Emulator::UefiEnvironment& uefi, Emulator::UgaControllerOptions const& options)
        : m_uefi(uefi)
        , m_baseline(uefi.Pool().OutstandingBlocks())
    {
        auto created = Emulator::UgaController::Create(options);
        FUZZ_CHECK(!created.IsError(), "no UGA controller: %s", created.GetError().Message.c_str());
        m_uga = created.ReleaseValue();
        Install(m_uga->Install(uefi.Handles()), Emulator::KnownGuids::UgaDrawProtocol);
    }
    Display(Display const&) = delete;
    Display& operator=(Display const&) = delete;

    [[nodiscard]] EFI_STATUS ConnectStatus() const { return m_connected; }
    [[nodiscard]] EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* TextOut() const
    {
        static constexpr EFI_GUID textOut = EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL_GUID;
        return static_cast<EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL*>(m_uefi.Handles().Find(m_handle, textOut));
    }
    [[nodiscard]] Emulator::GopController* Gop() const { return m_gop.get(); }
    [[nodiscard]] Emulator::UgaController* Uga() const { return m_uga.get(); }
    [[nodiscard]] Emulator::BltCounters const& Blts() const { return m_gop ? m_gop->Blts() : m_uga->Blts(); }
    // Another agent changes the mode behind the console's back; the console may then have
    // to leave its text out, but it still asks for nothing off the screen.
    void SwitchMode(uint32_t mode) { (void)(m_gop ? m_gop->SwitchMode(mode) : m_uga->SwitchMode(mode)); }

    void Finish()
    {
        auto& uefi = m_uefi;
        if (m_connected == EFI_SUCCESS) {
            auto const stopped = uefi.DisconnectController(m_handle);
            uefi.DispatchPendingNotifications();
            FUZZ_CHECK(stopped == EFI_SUCCESS, "the console did not stop: %llx", (unsigned long long)stopped);
        }
        FUZZ_CHECK(TextOut() == nullptr, "a text output is left on the controller");
        CheckBlts(Blts());
        for (auto const& guid : m_protocols)
            FUZZ_CHECK(!uefi.Handles().Uninstall(m_handle, guid).IsError(), "the controller's protocol stays");
        m_gop.reset();
        m_uga.reset();
        CheckPool(uefi.Pool(), m_baseline, "after the console's Stop");
        CheckTpl(uefi);
    }

private:
    void Install(Emulator::ErrorOr<EFI_HANDLE> installed, EFI_GUID const& protocol)
    {
        FUZZ_CHECK(!installed.IsError(), "the controller was not installed: %s", installed.GetError().Message.c_str());
        m_handle = installed.Value();
        m_protocols = { protocol, Emulator::KnownGuids::DevicePathProtocol };
        m_connected = m_uefi.ConnectController(m_handle);
        m_uefi.DispatchPendingNotifications();
    }

    Emulator::UefiEnvironment& m_uefi;
    size_t m_baseline;
    std::unique_ptr<Emulator::GopController> m_gop;
    std::unique_ptr<Emulator::UgaController> m_uga;
    EFI_HANDLE m_handle { nullptr };
    std::vector<EFI_GUID> m_protocols;
    EFI_STATUS m_connected { EFI_NOT_STARTED };
};

}
