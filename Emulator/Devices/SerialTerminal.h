#pragma once

// The server's serial console as firmware sees it: a terminal handle under the UART's
// device path carrying a Simple Text Output protocol, and the ConOut variable that names
// the consoles. What the terminal receives is kept as UTF-8 text: the serial log.

#include <Uefi.h>
#include <Protocol/SimpleTextOut.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace Emulator {

class UefiEnvironment;

// The PC-ANSI terminal type of the messaging vendor node after a UART node.
inline constexpr EFI_GUID PcAnsiTerminalGuid
    = { 0xE0C14753, 0xF9BE, 0x11D2, { 0x9A, 0x0C, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D } };

// Device paths with their end node, one instance each.
// PciRoot(0)/Pci(0x1F,0)/Acpi(PNP0501,0)/Uart(115200,8,N,1)/VenMsg(PC-ANSI)
[[nodiscard]] std::vector<uint8_t> SerialConsolePath(uint8_t pciDevice = 0x1F);
// PciRoot(0)/Pci(2,0)/AcpiAdr(0x80010100): a display, as ConOut names a graphics console.
[[nodiscard]] std::vector<uint8_t> GraphicsConsolePath();
// Uart(115200,8,N,1)/VenMsg(PC-ANSI): a UART as the very first node.
[[nodiscard]] std::vector<uint8_t> UartFirstConsolePath();

// A multi-instance path: each instance's end node becomes an end-of-instance node, the
// last one ends the path. No instances gives a path of only its end node.
[[nodiscard]] std::vector<uint8_t> ConOutValue(std::span<std::vector<uint8_t> const> instances);

// ConOut contents that are not a device path: a graphics instance and a serial instance
// whose bytes break a rule. A walker that trusts them reads past the data or loops.
enum class MalformedConOut : uint8_t {
    TruncatedNode,     // the last node's length runs past the end of the data
    TruncatedHeader,   // the data ends inside a node header
    ShortNode,         // a node shorter than its own header (length 3)
    ZeroLengthNode,    // a node of length 0 before the UART node
    NoEndNode,         // every node whole, but no end-of-path node
};
[[nodiscard]] std::vector<uint8_t> MalformedConOutValue(MalformedConOut kind);

// The ConOut variable in the environment's variable store.
void SetConOut(UefiEnvironment& uefi, std::span<uint8_t const> value);
void RemoveConOut(UefiEnvironment& uefi);

class SerialTerminal {
public:
    // Installs the terminal's device path and text output on a new handle.
    [[nodiscard]] static std::unique_ptr<SerialTerminal> Install(
        UefiEnvironment& uefi, std::span<uint8_t const> devicePath);
    [[nodiscard]] static std::unique_ptr<SerialTerminal> Install(UefiEnvironment& uefi)
    {
        return Install(uefi, SerialConsolePath());
    }
    ~SerialTerminal();
    SerialTerminal(SerialTerminal const&) = delete;
    SerialTerminal& operator=(SerialTerminal const&) = delete;

    [[nodiscard]] EFI_HANDLE Handle() const { return m_handle; }
    [[nodiscard]] EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* TextOut() { return &m_protocol.TextOut; }

    // Everything OutputString received, as UTF-8.
    [[nodiscard]] std::string const& Log() const { return m_log; }
    void ClearLog() { m_log.clear(); }
    [[nodiscard]] uint64_t OutputCalls() const { return m_outputCalls; }

    // Makes OutputString fail with the status, writing nothing, until cleared.
    void FailOutput(EFI_STATUS status) { m_outputFailure = status; }
    void ClearOutputFailure() { m_outputFailure.reset(); }

    // The protocol first, so the This pointer firmware passes leads back to the terminal.
    struct Protocol {
        EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL TextOut {};
        SerialTerminal* Owner { nullptr };
    };

private:
    explicit SerialTerminal(UefiEnvironment& uefi);
    static EFI_STATUS EFIAPI OutputString(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, CHAR16* string);
    void Receive(CHAR16 const* string);

    UefiEnvironment& m_uefi;
    Protocol m_protocol;
    EFI_SIMPLE_TEXT_OUTPUT_MODE m_mode {};
    EFI_HANDLE m_handle { nullptr };
    std::string m_log;
    uint64_t m_outputCalls { 0 };
    std::optional<EFI_STATUS> m_outputFailure;
};

}
