/*
 * Keeps a call counter for each service and a list of failure rules, and decides for a call
 * whether it is to fail. Tests add rules; a service passes its identity and the GUIDs it names to
 * Intercept, which counts the call, advances the rules that match and returns a status if one is
 * due. The name and TPL lookups are independent of that state.
 */
#include "ServiceFaults.h"

#include "Guid.h"

#include <algorithm>

namespace Emulator {

namespace {

// Indexed by the enum value, so the order must follow UefiService exactly. The array size catches
// a surplus name but not a missing one: that would leave an empty name at the end and shift those
// after the gap.
constexpr std::array<std::string_view, UefiServiceCount> ServiceNames = {
    "RaiseTPL",
    "RestoreTPL",
    "AllocatePages",
    "FreePages",
    "GetMemoryMap",
    "AllocatePool",
    "FreePool",
    "CreateEvent",
    "SetTimer",
    "WaitForEvent",
    "SignalEvent",
    "CloseEvent",
    "CheckEvent",
    "InstallProtocolInterface",
    "ReinstallProtocolInterface",
    "UninstallProtocolInterface",
    "HandleProtocol",
    "RegisterProtocolNotify",
    "LocateHandle",
    "LocateDevicePath",
    "InstallConfigurationTable",
    "LoadImage",
    "StartImage",
    "Exit",
    "UnloadImage",
    "ExitBootServices",
    "GetNextMonotonicCount",
    "Stall",
    "SetWatchdogTimer",
    "ConnectController",
    "DisconnectController",
    "OpenProtocol",
    "CloseProtocol",
    "OpenProtocolInformation",
    "ProtocolsPerHandle",
    "LocateHandleBuffer",
    "LocateProtocol",
    "InstallMultipleProtocolInterfaces",
    "UninstallMultipleProtocolInterfaces",
    "CalculateCrc32",
    "CopyMem",
    "SetMem",
    "CreateEventEx",
    "GetVariable",
    "GetNextVariableName",
    "SetVariable",
    "RscHandler.Register",
    "RscHandler.Unregister",
    "GraphicsOutput.QueryMode",
    "GraphicsOutput.SetMode",
    "GraphicsOutput.Blt",
    "UgaDraw.GetMode",
    "UgaDraw.SetMode",
    "UgaDraw.Blt",
    "HiiDatabase.NewPackageList",
    "HiiDatabase.RemovePackageList",
    "HiiFont.StringToImage",
    "HiiFont.GetGlyph",
    "SimpleTextOut.OutputString",
    "PlatformInfo.GetPlatformInfo",
    "PersonalityModule.GetLogo",
    "PersonalityModule.GetSplashOptions",
    "PlatformLogo.GetLogo",
    "HeaderText.GetHeaderText",
    "PlatformSettings.GetSetting",
};

}

std::string_view ServiceName(UefiService service)
{
    return ServiceNames[static_cast<size_t>(service)];
}

std::optional<UefiService> ServiceByName(std::string_view name)
{
    auto const found = std::find(ServiceNames.begin(), ServiceNames.end(), name);
    if (found == ServiceNames.end())
        return std::nullopt;
    return static_cast<UefiService>(found - ServiceNames.begin());
}

// A service added to the enum falls into the default and gets TPL_HIGH_LEVEL unless it is listed
// here.
EFI_TPL HighestServiceTpl(UefiService service)
{
    switch (service) {
    case UefiService::AllocatePages:
    case UefiService::FreePages:
    case UefiService::GetMemoryMap:
    case UefiService::AllocatePool:
    case UefiService::FreePool:
    case UefiService::InstallProtocolInterface:
    case UefiService::ReinstallProtocolInterface:
    case UefiService::UninstallProtocolInterface:
    case UefiService::HandleProtocol:
    case UefiService::RegisterProtocolNotify:
    case UefiService::LocateHandle:
    case UefiService::LocateDevicePath:
    case UefiService::OpenProtocol:
    case UefiService::CloseProtocol:
    case UefiService::OpenProtocolInformation:
    case UefiService::ProtocolsPerHandle:
    case UefiService::LocateHandleBuffer:
    case UefiService::LocateProtocol:
    case UefiService::InstallMultipleProtocolInterfaces:
    case UefiService::UninstallMultipleProtocolInterfaces:
        return TPL_NOTIFY;
    default:
        return TPL_HIGH_LEVEL;
    }
}

void ServiceFaults::FailCall(
    UefiService service, EFI_STATUS status, uint64_t callNumber, std::optional<EFI_GUID> protocol)
{
    // A call number of 0 is taken as 1, the next call. The rule counts down by itself, so calls
    // made before it was added do not matter.
    m_rules.push_back({ service, protocol, status, std::max<uint64_t>(callNumber, 1), false });
}

void ServiceFaults::FailCallsFrom(
    UefiService service, EFI_STATUS status, uint64_t callNumber, std::optional<EFI_GUID> protocol)
{
    m_rules.push_back({ service, protocol, status, std::max<uint64_t>(callNumber, 1), true });
}

std::optional<EFI_STATUS> ServiceFaults::Intercept(UefiService service, std::span<EFI_GUID const* const> protocols)
{
    Count(service);
    std::optional<EFI_STATUS> failure;
    for (auto rule = m_rules.begin(); rule != m_rules.end();) {
        bool matches = rule->Service == service;
        if (matches && rule->Protocol.has_value()) {
            // A rule with a GUID does not match a call that names none; null entries are skipped,
            // as callers pass their arguments on unchecked.
            matches = std::any_of(protocols.begin(), protocols.end(),
                [&](EFI_GUID const* protocol) { return protocol != nullptr && SameGuid(*protocol, *rule->Protocol); });
        }
        if (!matches) {
            ++rule;
            continue;
        }
        // With a call number of 3, the first two matching calls lower the count to 2 and then 1,
        // and the third fails. A persistent rule stays at 1 and so fires on each later match.
        if (rule->CallsUntilFailure > 1) {
            --rule->CallsUntilFailure;
            ++rule;
            continue;
        }
        // The earliest added rule gives the status, but the loop goes on so that the other rules
        // still count this call. A one-time rule that is due at the same call is used up even
        // though its status is not returned.
        if (!failure.has_value())
            failure = rule->Status;
        if (rule->Persistent)
            ++rule;
        else
            rule = m_rules.erase(rule);
    }
    // Counts failed calls, not rules: two rules firing together add one.
    if (failure.has_value())
        ++m_injected;
    return failure;
}

}
