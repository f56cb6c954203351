/*
 * Stands in for the firmware parts that supply splash logos, splash options and platform settings,
 * answering from options given at construction. The constructor fills three protocol tables and
 * installs those marked present. Their functions ignore the table pointer they are called with and
 * find the options through a per-thread pointer to the live object. Each call checks that pointer
 * first, then for an injected failure, then for the configured status, and only then its
 * arguments.
 */
#include "SplashProviders.h"

#include <Emulator/Uefi/UefiEnvironment.h>

#include <Protocol/PersonalityModule.h>
#include <Protocol/PlatformLogo.h>
#include <Protocol/PlatformSettings.h>

#include <cstring>
#include <memory>

namespace Emulator {

namespace {

constexpr EFI_GUID PersonalityModuleGuid = PERSONALITY_MODULE_PROTOCOL_GUID;
constexpr EFI_GUID PlatformLogoGuid = PLATFORM_LOGO_PROTOCOL_GUID;
constexpr EFI_GUID PlatformSettingsGuid = PLATFORM_SETTINGS_PROTOCOL_GUID;
constexpr EFI_GUID PlatformSettingsNamespace = PLATFORM_SETTINGS_NAMESPACE_GUID;

// Set by the constructor and cleared by the destructor. With several objects on one thread the
// newest answers for all tables, and a call from a thread without one gets EFI_NOT_READY.
thread_local SplashProviders* g_live = nullptr;

}

// Low byte first, with a two-byte terminator: "On" becomes 4F 00 6E 00 00 00, and an empty text
// just 00 00.
std::vector<uint8_t> Ucs2SettingValue(std::u16string const& text)
{
    std::vector<uint8_t> bytes;
    for (char16_t character : text) {
        bytes.push_back(static_cast<uint8_t>(character));
        bytes.push_back(static_cast<uint8_t>(character >> 8));
    }
    bytes.push_back(0);
    bytes.push_back(0);
    return bytes;
}

struct SplashProviders::Protocols {
    PERSONALITY_MODULE_PROTOCOL personalityModule {};
    PLATFORM_LOGO_PROTOCOL platformLogo {};
    PLATFORM_SETTINGS_PROTOCOL platformSettings {};
};

struct ProviderCalls {
    // Shared by both logo protocols. The pointer handed out leads into the options' own storage,
    // so it is good only while the providers live and is not the caller's to free. An empty logo
    // is a null pointer with EFI_SUCCESS.
    static EFI_STATUS HandOutLogo(LogoProviderOptions const& provider, CONST UINT32** logo, UINT16* column, UINT16* row)
    {
        if (EFI_ERROR(provider.Status))
            return provider.Status;
        if (logo == nullptr || column == nullptr || row == nullptr)
            return EFI_INVALID_PARAMETER;
        *logo = provider.Logo.empty() ? nullptr : provider.Logo.data();
        // Without a position the caller's column and row keep the values they came in with.
        if (provider.Position) {
            *column = provider.Position->column;
            *row = provider.Position->row;
        }
        return EFI_SUCCESS;
    }

    static EFI_STATUS EFIAPI PersonalityGetLogo(
        PERSONALITY_MODULE_PROTOCOL*, CONST UINT32** logo, UINT16* column, UINT16* row)
    {
        if (g_live == nullptr)
            return EFI_NOT_READY;
        if (auto const failure = InjectedProtocolFailure(UefiService::PersonalityGetLogo))
            return *failure;
        return HandOutLogo(g_live->m_options.PersonalityModule, logo, column, row);
    }

    static EFI_STATUS EFIAPI PersonalityGetSplashOptions(PERSONALITY_MODULE_PROTOCOL*, VOID* record)
    {
        if (g_live == nullptr)
            return EFI_NOT_READY;
        if (auto const failure = InjectedProtocolFailure(UefiService::PersonalityGetSplashOptions))
            return *failure;
        auto const& provider = g_live->m_options.PersonalityModule;
        // Separate from the logo's status, so the module can hand out a logo and still refuse its
        // options, or the reverse.
        if (EFI_ERROR(provider.OptionsStatus))
            return provider.OptionsStatus;
        if (record == nullptr)
            return EFI_INVALID_PARAMETER;
        // Change only the fields this provider wants changed.
        SPLASH_OPTIONS options;
        // Read, change, write back: fields without a configured value return as the caller set
        // them. The copy also spares the untyped record any alignment demand.
        std::memcpy(&options, record, sizeof(options));
        if (provider.EnergyStarX)
            options.EnergyStarX = *provider.EnergyStarX;
        if (provider.EnergyStarY)
            options.EnergyStarY = *provider.EnergyStarY;
        if (provider.Flags)
            options.Flags = *provider.Flags;
        std::memcpy(record, &options, sizeof(options));
        return EFI_SUCCESS;
    }

    static EFI_STATUS EFIAPI PlatformGetLogo(PLATFORM_LOGO_PROTOCOL*, CONST UINT32** logo, UINT16* column, UINT16* row)
    {
        if (g_live == nullptr)
            return EFI_NOT_READY;
        if (auto const failure = InjectedProtocolFailure(UefiService::PlatformLogoGetLogo))
            return *failure;
        return HandOutLogo(g_live->m_options.PlatformLogo, logo, column, row);
    }

    static EFI_STATUS EFIAPI GetSetting(
        PLATFORM_SETTINGS_PROTOCOL*, CONST EFI_GUID* space, CONST CHAR16* name, VOID*, UINT16* size, VOID* buffer)
    {
        if (g_live == nullptr)
            return EFI_NOT_READY;
        // Counts every read that reaches a live provider, including those that go on to fail.
        ++g_live->m_settingReads;
        if (auto const failure = InjectedProtocolFailure(UefiService::GetSetting))
            return *failure;
        auto const& settings = g_live->m_options.Settings;
        if (EFI_ERROR(settings.Status))
            return settings.Status;
        if (space == nullptr || name == nullptr || size == nullptr)
            return EFI_INVALID_PARAMETER;
        if (std::memcmp(space, &PlatformSettingsNamespace, sizeof(EFI_GUID)) != 0)
            return EFI_NOT_FOUND;
        auto found = settings.Values.find(std::u16string(reinterpret_cast<char16_t const*>(name)));
        if (found == settings.Values.end())
            return EFI_NOT_FOUND;
        auto const& value = found->second;
        // The size is tested before the buffer, so a caller may ask with size 0 and no buffer. For
        // a 6-byte value that returns EFI_BUFFER_TOO_SMALL with *size 6, and a second call with 6
        // bytes of room gets the data.
        if (value.size() > *size) {
            *size = static_cast<UINT16>(value.size());
            return EFI_BUFFER_TOO_SMALL;
        }
        if (buffer == nullptr && !value.empty())
            return EFI_INVALID_PARAMETER;
        // An empty value succeeds with *size 0 and may come with a null buffer, which memcpy must
        // not be given even for zero bytes.
        if (!value.empty())
            std::memcpy(buffer, value.data(), value.size());
        *size = static_cast<UINT16>(value.size());
        return EFI_SUCCESS;
    }
};

SplashProviders::SplashProviders(UefiEnvironment& uefi, SplashProviderOptions options)
    : m_options(std::move(options))
    , m_protocols(std::make_unique<Protocols>())
{
    // The live pointer and all table entries are set before the first install, so a caller that
    // reacts to a protocol's arrival can use it at once.
    g_live = this;
    m_protocols->personalityModule.GetLogo = ProviderCalls::PersonalityGetLogo;
    m_protocols->personalityModule.GetSplashOptions = ProviderCalls::PersonalityGetSplashOptions;
    m_protocols->platformLogo.GetLogo = ProviderCalls::PlatformGetLogo;
    m_protocols->platformSettings.GetSetting = ProviderCalls::GetSetting;
    auto install = [&](EFI_GUID const& guid, void* protocol, char const* what) {
        auto installed = uefi.Handles().Install(guid, protocol);
        // Keeps the first error only; a failed install does not stop the ones after it.
        if (installed.IsError() && m_installError.empty())
            m_installError = std::string(what) + ": " + installed.GetError().Message;
    };
    if (m_options.PersonalityModule.Present)
        install(PersonalityModuleGuid, &m_protocols->personalityModule, "the personality module");
    if (m_options.PlatformLogo.Present)
        install(PlatformLogoGuid, &m_protocols->platformLogo, "the platform logo");
    if (m_options.Settings.Present)
        install(PlatformSettingsGuid, &m_protocols->platformSettings, "the platform settings");
}

SplashProviders::~SplashProviders()
{
    // A newer object may have taken over the pointer; ending an older one must not silence it.
    if (g_live == this)
        g_live = nullptr;
}

}
