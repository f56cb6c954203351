#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <Uefi.h>

namespace Emulator {

// The boot and runtime services, and the calls of the platform's protocols that the
// driver makes, by name, for counting calls and injecting failures.
enum class UefiService : uint8_t {
    RaiseTPL,
    RestoreTPL,
    AllocatePages,
    FreePages,
    GetMemoryMap,
    AllocatePool,
    FreePool,
    CreateEvent,
    SetTimer,
    WaitForEvent,
    SignalEvent,
    CloseEvent,
    CheckEvent,
    InstallProtocolInterface,
    ReinstallProtocolInterface,
    UninstallProtocolInterface,
    HandleProtocol,
    RegisterProtocolNotify,
    LocateHandle,
    LocateDevicePath,
    InstallConfigurationTable,
    LoadImage,
    StartImage,
    Exit,
    UnloadImage,
    ExitBootServices,
    GetNextMonotonicCount,
    Stall,
    SetWatchdogTimer,
    ConnectController,
    DisconnectController,
    OpenProtocol,
    CloseProtocol,
    OpenProtocolInformation,
    ProtocolsPerHandle,
    LocateHandleBuffer,
    LocateProtocol,
    InstallMultipleProtocolInterfaces,
    UninstallMultipleProtocolInterfaces,
    CalculateCrc32,
    CopyMem,
    SetMem,
    CreateEventEx,
    GetVariable,
    GetNextVariableName,
    SetVariable,
    // The emulated protocols' operations: each asks InjectedProtocolFailure (in
    // UefiEnvironment.h) first, so they fail and count as the services do.
    RscHandlerRegister,
    RscHandlerUnregister,
    GraphicsOutputQueryMode,
    GraphicsOutputSetMode,
    GraphicsOutputBlt,
    UgaDrawGetMode,
    UgaDrawSetMode,
    UgaDrawBlt,
    HiiNewPackageList,
    HiiRemovePackageList,
    HiiStringToImage,
    HiiGetGlyph,
    TextOutOutputString,
    GetPlatformInfo,
    PersonalityGetLogo,
    PersonalityGetSplashOptions,
    PlatformLogoGetLogo,
    GetHeaderText,
    GetSetting,
};
inline constexpr size_t UefiServiceCount = static_cast<size_t>(UefiService::GetSetting) + 1;

[[nodiscard]] std::string_view ServiceName(UefiService service);
[[nodiscard]] std::optional<UefiService> ServiceByName(std::string_view name);
// The highest TPL UEFI lets a caller use the service at: TPL_NOTIFY for the memory
// allocation and protocol handler services, TPL_HIGH_LEVEL for the others here.
[[nodiscard]] EFI_TPL HighestServiceTpl(UefiService service);

// Makes chosen service calls fail with a chosen status, as a platform under stress would,
// and counts every call. A rule may be narrowed to calls naming one protocol GUID (for the
// variadic installs: any GUID of the call).
class ServiceFaults {
public:
    // Fails the callNumber-th matching call from now on (1 = the next one), once.
    void FailCall(UefiService service, EFI_STATUS status, uint64_t callNumber = 1,
        std::optional<EFI_GUID> protocol = std::nullopt);
    // Fails the callNumber-th matching call from now on and every matching call after it.
    void FailCallsFrom(UefiService service, EFI_STATUS status, uint64_t callNumber = 1,
        std::optional<EFI_GUID> protocol = std::nullopt);
    void Clear() { m_rules.clear(); }

    // Each service calls this first: counts the call and returns the status to fail with.
    [[nodiscard]] std::optional<EFI_STATUS> Intercept(
        UefiService service, std::span<EFI_GUID const* const> protocols = {});
    void Count(UefiService service) { ++m_calls[static_cast<size_t>(service)]; }

    [[nodiscard]] uint64_t Calls(UefiService service) const { return m_calls[static_cast<size_t>(service)]; }
    [[nodiscard]] uint64_t InjectedFailures() const { return m_injected; }
    [[nodiscard]] size_t PendingRules() const { return m_rules.size(); }

private:
    struct Rule {
        UefiService Service;
        std::optional<EFI_GUID> Protocol;
        EFI_STATUS Status;
        uint64_t CallsUntilFailure;
        bool Persistent;
    };

    std::vector<Rule> m_rules;
    std::array<uint64_t, UefiServiceCount> m_calls {};
    uint64_t m_injected { 0 };
};

}
