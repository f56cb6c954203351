/*
 * Answers each HII or display controller request with an EFI_UNSUPPORTED error and reports that no
 * display controllers are available, leaving the server untouched.
 */
#include "ScenarioGop.h"

#include "Server.h"

namespace Emulator {

namespace {

Error NotAvailable()
{
    return Error { EFI_UNSUPPORTED, "not available yet: this build has no emulated GOP device" };
}

}

bool DisplayControllersAvailable() { return false; }

ErrorOr<void> InstallHiiServices(Server&) { return NotAvailable(); }

ErrorOr<std::unique_ptr<ScenarioDisplayController>> AddDisplayController(Server&, GopControllerDescription const&)
{
    return NotAvailable();
}

}
