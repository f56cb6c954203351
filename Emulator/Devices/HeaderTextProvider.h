#pragma once

// The platform's header-text driver: one line that the splash echoes with its header.
// GetHeaderText has no This argument, so one provider is live at a time on
// each thread.

#include <Uefi.h>
#include <Protocol/HeaderText.h>

#include <cstdint>
#include <memory>
#include <string>

namespace Emulator {

class UefiEnvironment;

class HeaderTextProvider {
public:
    [[nodiscard]] static std::unique_ptr<HeaderTextProvider> Install(UefiEnvironment& uefi, std::string line);
    ~HeaderTextProvider();
    HeaderTextProvider(HeaderTextProvider const&) = delete;
    HeaderTextProvider& operator=(HeaderTextProvider const&) = delete;

    // The line handed out; one longer than the caller's buffer is cut to fit with its terminator.
    void SetLine(std::string line) { m_line = std::move(line); }
    [[nodiscard]] std::string const& Line() const { return m_line; }
    // GetHeaderText fails with this status, leaving the buffer alone, until cleared.
    void FailWith(EFI_STATUS status) { m_status = status; }
    void ClearFailure() { m_status = EFI_SUCCESS; }

    [[nodiscard]] uint64_t Calls() const { return m_calls; }
    [[nodiscard]] unsigned LastSize() const { return m_lastSize; }

private:
    explicit HeaderTextProvider(UefiEnvironment& uefi, std::string line);
    static EFI_STATUS EFIAPI GetHeaderText(CHAR8* buffer, UINT8 size);

    UefiEnvironment& m_uefi;
    HEADER_TEXT_PROTOCOL m_protocol {};
    EFI_HANDLE m_handle { nullptr };
    std::string m_line;
    EFI_STATUS m_status { EFI_SUCCESS };
    uint64_t m_calls { 0 };
    unsigned m_lastSize { 0 };
};

}
