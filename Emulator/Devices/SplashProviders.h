#pragma once

// The platform's drivers that the splash asks for its logo, its placement switches and
// the "EnergyStarDisplay" setting. A scenario configures each as absent, giving only a
// logo, only a position, both, or failing.

#include <SplashOptions.h>
#include <Uefi.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Emulator {

class UefiEnvironment;

struct LogoPosition {
    uint16_t column { 0 };
    uint16_t row { 0 };
};

struct LogoProviderOptions {
    bool Present { false };
    EFI_STATUS Status { EFI_SUCCESS };
    std::vector<uint32_t> Logo;             // run-length image words; empty gives a NULL logo
    std::optional<LogoPosition> Position;   // none: the column stays 0xFFFF
};

struct PersonalityModuleOptions : LogoProviderOptions {
    EFI_STATUS OptionsStatus { EFI_SUCCESS };
    std::optional<uint16_t> EnergyStarX;
    std::optional<uint16_t> EnergyStarY;
    std::optional<uint16_t> Flags;
};

struct PlatformSettingsOptions {
    bool Present { true };
    EFI_STATUS Status { EFI_SUCCESS };
    std::map<std::u16string, std::vector<uint8_t>> Values;
};

// The value of a UCS-2 setting as the settings store keeps it: with its terminator.
[[nodiscard]] std::vector<uint8_t> Ucs2SettingValue(std::u16string const& text);

struct SplashProviderOptions {
    PersonalityModuleOptions PersonalityModule;
    LogoProviderOptions PlatformLogo;
    PlatformSettingsOptions Settings;
};

// Installs the providers the options ask for. Their protocols carry no usable context (the
// personality module's GetLogo is called with a NULL This), so one set is live at a time on each
// thread.
class SplashProviders {
public:
    SplashProviders(UefiEnvironment& uefi, SplashProviderOptions options);
    ~SplashProviders();
    SplashProviders(SplashProviders const&) = delete;
    SplashProviders& operator=(SplashProviders const&) = delete;

    [[nodiscard]] SplashProviderOptions const& Options() const { return m_options; }
    [[nodiscard]] unsigned SettingReads() const { return m_settingReads; }
    // Empty, or what went wrong installing the protocols the options ask for.
    [[nodiscard]] std::string const& InstallError() const { return m_installError; }

    struct Protocols;

private:
    friend struct ProviderCalls;
    SplashProviderOptions m_options;
    std::unique_ptr<Protocols> m_protocols;
    unsigned m_settingReads { 0 };
    std::string m_installError;
};

}
