#pragma once

// The display controllers a scenario adds at BDS: a handle with a Graphics Output Protocol
// (and a device path) that the driver's console may bind to, and what it costs to draw
// through it. The emulated GOP device lives in Emulator/Devices; this is the player's view
// of it.

#include "ScenarioModel.h"

#include <Emulator/Machine/ScreenImage.h>
#include <Emulator/Uefi/ErrorOr.h>

#include <Uefi.h>

#include <cstdint>
#include <memory>
#include <optional>

namespace Emulator {

class Server;

class ScenarioDisplayController {
public:
    virtual ~ScenarioDisplayController() = default;

    [[nodiscard]] virtual EFI_HANDLE Handle() const = 0;
    [[nodiscard]] virtual uint64_t BltCalls() const = 0;
    [[nodiscard]] virtual uint64_t BltPixels() const = 0;
    // What the controller's display shows, when it has a screen of its own.
    [[nodiscard]] virtual std::optional<ScreenImage> Screen() const = 0;
};

// Whether this build has the emulated GOP device; without it the GOP steps are reported as
// not available and the boot goes on without them.
[[nodiscard]] bool DisplayControllersAvailable();

// The HII database and font the console needs before it binds; once per boot.
[[nodiscard]] ErrorOr<void> InstallHiiServices(Server& server);

[[nodiscard]] ErrorOr<std::unique_ptr<ScenarioDisplayController>> AddDisplayController(
    Server& server, GopControllerDescription const& description);

}
