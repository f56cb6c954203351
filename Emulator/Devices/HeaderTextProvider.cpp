/*
 * Publishes a protocol whose one function copies a line of text into the caller's buffer. Install
 * records the provider in the thread-local s_live, GetHeaderText finds it there, and the
 * destructor clears it again.
 */
#include "HeaderTextProvider.h"

#include <Emulator/Uefi/UefiEnvironment.h>

#include <algorithm>
#include <cstring>

namespace Emulator {

namespace {

constexpr EFI_GUID HeaderTextProtocolGuid = HEADER_TEXT_PROTOCOL_GUID;

thread_local HeaderTextProvider* s_live = nullptr;

}

HeaderTextProvider::HeaderTextProvider(UefiEnvironment& uefi, std::string line)
    : m_uefi(uefi)
    , m_line(std::move(line))
{
    m_protocol.GetHeaderText = GetHeaderText;
}

std::unique_ptr<HeaderTextProvider> HeaderTextProvider::Install(UefiEnvironment& uefi, std::string line)
{
    if (s_live != nullptr)
        return nullptr;
    std::unique_ptr<HeaderTextProvider> provider(new HeaderTextProvider(uefi, std::move(line)));
    auto handle = uefi.Handles().Install(HeaderTextProtocolGuid, &provider->m_protocol);
    if (handle.IsError())
        return nullptr;
    // The handle and s_live are set only after the install succeeds, so on failure the discarded
    // provider's destructor has nothing to undo.
    provider->m_handle = handle.Value();
    s_live = provider.get();
    return provider;
}

HeaderTextProvider::~HeaderTextProvider()
{
    if (s_live == this)
        s_live = nullptr;
    // Skipped when another environment, or none, is current, since m_uefi may then no longer
    // exist.
    if (UefiEnvironment::Current() == &m_uefi && m_handle != nullptr)
        (void)m_uefi.Handles().Uninstall(m_handle, HeaderTextProtocolGuid);
}

EFI_STATUS EFIAPI HeaderTextProvider::GetHeaderText(CHAR8* buffer, UINT8 size)
{
    if (s_live == nullptr)
        return EFI_NOT_READY;
    auto& provider = *s_live;
    ++provider.m_calls;
    if (auto const failure = InjectedProtocolFailure(UefiService::GetHeaderText))
        return *failure;
    // Recorded after the injected failure but before the argument checks, so LastSize also shows a
    // refused size of 0.
    provider.m_lastSize = size;
    if (buffer == nullptr || size == 0)
        return EFI_INVALID_PARAMETER;
    if (EFI_ERROR(provider.m_status))
        return provider.m_status;
    // Size is at least 1 here, so the subtraction cannot wrap. A size of 8 takes at most 7
    // characters plus the terminator.
    auto const length = std::min<size_t>(provider.m_line.size(), size - 1u);
    std::memcpy(buffer, provider.m_line.data(), length);
    buffer[length] = '\0';
    return EFI_SUCCESS;
}

}
