/*
 * Plays a serial text console for firmware and builds the device paths that name it. The path
 * functions produce whole paths, which ConOutValue joins into a multi-instance value and SetConOut
 * stores as a variable; MalformedConOutValue damages such a value on purpose. Install puts a
 * device path and a text output table on one handle. Calls to the table find their terminal
 * through the owner pointer stored right behind it, and OutputString adds the text to the log
 * unless a failure has been arranged.
 */
#include "SerialTerminal.h"

#include <Emulator/Uefi/DevicePath.h>
#include <Emulator/Uefi/KnownGuids.h>
#include <Emulator/Uefi/UefiEnvironment.h>

#include <cstddef>

namespace Emulator {

namespace {

constexpr EFI_GUID SimpleTextOutProtocol = EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL_GUID;
constexpr char16_t ConOutName[] = u"ConOut";

// EISA IDs as ACPI device path nodes carry them.
constexpr uint32_t PciRootHid = 0x0A0341D0;      // PNP0A03
// The upper half is the device number, 0x0501; the lower half, 0x41D0, is the letters PNP packed
// at five bits each.
constexpr uint32_t SerialPortHid = 0x050141D0;   // PNP0501
constexpr uint32_t DisplayAdr = 0x80010100;

constexpr size_t EndNodeSize = END_DEVICE_PATH_LENGTH;

// The nodes of a single-instance path, without its end node.
std::vector<uint8_t> NodesOf(std::vector<uint8_t> const& path)
{
    // Too short for an end node, so there are no nodes to return. Otherwise the last 4 bytes are
    // cut off without checking what they are.
    if (path.size() < EndNodeSize)
        return {};
    return { path.begin(), path.end() - EndNodeSize };
}

void Append(std::vector<uint8_t>& bytes, std::vector<uint8_t> const& more)
{
    bytes.insert(bytes.end(), more.begin(), more.end());
}

// The length field is little-endian, so 4 is written as 04 00.
void AppendEndNode(std::vector<uint8_t>& bytes, uint8_t subType)
{
    bytes.push_back(END_DEVICE_PATH_TYPE);
    bytes.push_back(subType);
    bytes.push_back(static_cast<uint8_t>(EndNodeSize));
    bytes.push_back(0);
}

// A node header of any length, with the body bytes that follow it.
void AppendRawNode(
    std::vector<uint8_t>& bytes, uint8_t type, uint8_t subType, uint16_t length, std::vector<uint8_t> const& body)
{
    bytes.push_back(type);
    bytes.push_back(subType);
    bytes.push_back(static_cast<uint8_t>(length));
    bytes.push_back(static_cast<uint8_t>(length >> 8));
    Append(bytes, body);
}

// The lead byte tells the sequence's length and each later byte carries six bits. U+20AC takes the
// three-byte branch: 0xE0 | 2, 0x80 | 2 and 0x80 | 0x2C give E2 82 AC.
void AppendUtf8(std::string& text, uint32_t codePoint)
{
    if (codePoint < 0x80) {
        text.push_back(static_cast<char>(codePoint));
    } else if (codePoint < 0x800) {
        text.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
        text.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else if (codePoint < 0x10000) {
        text.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
        text.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        text.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else {
        text.push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
        text.push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
        text.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        text.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    }
}

// The rest of the text output protocol: a terminal that accepts everything.
EFI_STATUS EFIAPI TerminalReset(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL*, BOOLEAN)
{
    return EFI_SUCCESS;
}
EFI_STATUS EFIAPI TerminalTestString(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL*, CHAR16*)
{
    return EFI_SUCCESS;
}
// Mode 0 is the only one, in line with the MaxMode of 1 set in the constructor. The mode is
// checked before the pointers, so a wrong mode with null pointers is EFI_UNSUPPORTED.
EFI_STATUS EFIAPI TerminalQueryMode(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL*, UINTN mode, UINTN* columns, UINTN* rows)
{
    if (mode != 0)
        return EFI_UNSUPPORTED;
    if (columns == nullptr || rows == nullptr)
        return EFI_INVALID_PARAMETER;
    *columns = 80;
    *rows = 25;
    return EFI_SUCCESS;
}
EFI_STATUS EFIAPI TerminalSetMode(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL*, UINTN mode)
{
    return mode == 0 ? EFI_SUCCESS : EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI TerminalSetAttribute(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, UINTN attribute)
{
    // Writes to the terminal's own mode record, where a caller reading Mode->Attribute finds it
    // again.
    self->Mode->Attribute = static_cast<INT32>(attribute);
    return EFI_SUCCESS;
}
EFI_STATUS EFIAPI TerminalClearScreen(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL*)
{
    return EFI_SUCCESS;
}
// The position is not recorded: the cursor fields of the mode record stay as the constructor left
// them.
EFI_STATUS EFIAPI TerminalSetCursorPosition(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL*, UINTN, UINTN)
{
    return EFI_SUCCESS;
}
EFI_STATUS EFIAPI TerminalEnableCursor(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL*, BOOLEAN)
{
    return EFI_SUCCESS;
}

}

std::vector<uint8_t> SerialConsolePath(uint8_t pciDevice)
{
    return DevicePathBuilder {}
        .AcpiHid(PciRootHid, 0)
        .Pci(pciDevice, 0)
        .AcpiHid(SerialPortHid, 0)
        .Uart()
        .VendorMessaging(PcAnsiTerminalGuid)
        .Build();
}

std::vector<uint8_t> GraphicsConsolePath()
{
    return DevicePathBuilder {}.AcpiHid(PciRootHid, 0).Pci(2, 0).AcpiAdr(DisplayAdr).Build();
}

std::vector<uint8_t> UartFirstConsolePath()
{
    return DevicePathBuilder {}.Uart().VendorMessaging(PcAnsiTerminalGuid).Build();
}

// Two paths of 30 and 26 bytes, end nodes included, give 26 + 4 + 22 + 4 = 56 bytes: the first 4
// separate the instances, the last 4 end the path.
std::vector<uint8_t> ConOutValue(std::span<std::vector<uint8_t> const> instances)
{
    std::vector<uint8_t> value;
    for (size_t index = 0; index < instances.size(); ++index) {
        Append(value, NodesOf(instances[index]));
        if (index + 1 < instances.size())
            AppendEndNode(value, END_INSTANCE_DEVICE_PATH_SUBTYPE);
    }
    AppendEndNode(value, END_ENTIRE_DEVICE_PATH_SUBTYPE);
    return value;
}

std::vector<uint8_t> MalformedConOutValue(MalformedConOut kind)
{
    // A graphics instance first, then the serial one that goes wrong.
    std::vector<uint8_t> value = NodesOf(GraphicsConsolePath());
    AppendEndNode(value, END_INSTANCE_DEVICE_PATH_SUBTYPE);

    auto const serial = NodesOf(SerialConsolePath());
    auto const root = NodesOf(DevicePathBuilder {}.AcpiHid(PciRootHid, 0).Build());
    // Works because the serial path starts with the same root node. The two cases that use it slip
    // a bad node in between the root and the PCI node, with good nodes following it.
    auto const afterRoot = std::vector<uint8_t>(serial.begin() + root.size(), serial.end());
    switch (kind) {
    case MalformedConOut::TruncatedNode:
        // The vendor node claims 20 bytes; only its header and 6 body bytes are there.
        Append(value, std::vector<uint8_t>(serial.begin(), serial.end() - 10));
        break;
    case MalformedConOut::TruncatedHeader:
        // The serial nodes are whole; the end node stops after type and subtype, before its two
        // length bytes.
        Append(value, serial);
        value.push_back(END_DEVICE_PATH_TYPE);
        value.push_back(END_ENTIRE_DEVICE_PATH_SUBTYPE);
        break;
    case MalformedConOut::ShortNode:
        Append(value, root);
        // The header takes 4 bytes but claims 3, so a step by the claimed length lands on its last
        // byte and reads every later node one byte off.
        AppendRawNode(value, HARDWARE_DEVICE_PATH, HW_PCI_DP, 3, {});
        Append(value, afterRoot);
        AppendEndNode(value, END_ENTIRE_DEVICE_PATH_SUBTYPE);
        break;
    case MalformedConOut::ZeroLengthNode:
        Append(value, root);
        // Laid out as a 6-byte PCI node for function 0, device 0x1F, but with a length of 0:
        // adding that length never moves a walker on.
        AppendRawNode(value, HARDWARE_DEVICE_PATH, HW_PCI_DP, 0, { 0x00, 0x1F });
        Append(value, afterRoot);
        AppendEndNode(value, END_ENTIRE_DEVICE_PATH_SUBTYPE);
        break;
    case MalformedConOut::NoEndNode:
        // The data stops exactly at a node boundary, so only a check against its size can end the
        // walk.
        Append(value, serial);
        break;
    }
    return value;
}

void SetConOut(UefiEnvironment& uefi, std::span<uint8_t const> value)
{
    uefi.Variables().Set(ConOutName, KnownGuids::GlobalVariable, value,
        EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS);
}

void RemoveConOut(UefiEnvironment& uefi)
{
    (void)uefi.Variables().Remove(ConOutName, KnownGuids::GlobalVariable);
}

static_assert(offsetof(SerialTerminal::Protocol, TextOut) == 0, "This leads back to the terminal");

// The table points at m_mode and the owner at this object, so the terminal must stay at one
// address while firmware holds the table. Install keeps it on the heap for that.
SerialTerminal::SerialTerminal(UefiEnvironment& uefi)
    : m_uefi(uefi)
{
    m_mode.MaxMode = 1;
    m_mode.Mode = 0;
    m_mode.Attribute = EFI_TEXT_ATTR(EFI_LIGHTGRAY, EFI_BLACK);
    m_mode.CursorVisible = TRUE;
    m_protocol.Owner = this;
    m_protocol.TextOut = EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL {
        .Reset = TerminalReset,
        .OutputString = OutputString,
        .TestString = TerminalTestString,
        .QueryMode = TerminalQueryMode,
        .SetMode = TerminalSetMode,
        .SetAttribute = TerminalSetAttribute,
        .ClearScreen = TerminalClearScreen,
        .SetCursorPosition = TerminalSetCursorPosition,
        .EnableCursor = TerminalEnableCursor,
        .Mode = &m_mode,
    };
}

std::unique_ptr<SerialTerminal> SerialTerminal::Install(UefiEnvironment& uefi, std::span<uint8_t const> devicePath)
{
    std::unique_ptr<SerialTerminal> terminal(new SerialTerminal(uefi));
    auto handle = uefi.Handles().InstallDevicePath(devicePath);
    if (handle.IsError())
        return nullptr;
    auto installed = uefi.Handles().Install(SimpleTextOutProtocol, terminal->TextOut(), handle.Value());
    // m_handle is still null here, so the destructor would leave the device path behind; it is
    // taken off by hand.
    if (installed.IsError()) {
        (void)uefi.Handles().Uninstall(handle.Value(), KnownGuids::DevicePathProtocol);
        return nullptr;
    }
    // Set last: from here on the destructor removes both protocols.
    terminal->m_handle = handle.Value();
    return terminal;
}

// The environment is compared by address before m_uefi is used, because the reference may outlive
// what it refers to. A terminal whose Install failed has no handle and leaves the database alone.
SerialTerminal::~SerialTerminal()
{
    // Only while the boot it was installed into is still alive.
    if (UefiEnvironment::Current() != &m_uefi || m_handle == nullptr)
        return;
    (void)m_uefi.Handles().Uninstall(m_handle, SimpleTextOutProtocol);
    (void)m_uefi.Handles().Uninstall(m_handle, KnownGuids::DevicePathProtocol);
}

EFI_STATUS EFIAPI SerialTerminal::OutputString(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, CHAR16* string)
{
    if (self == nullptr || string == nullptr)
        return EFI_INVALID_PARAMETER;
    auto* protocol = reinterpret_cast<Protocol*>(self);
    auto& terminal = *protocol->Owner;
    // Counted before the failure checks, so calls that fail on request count too, while calls with
    // null arguments do not. An injected failure goes before one set by FailOutput, and neither
    // adds to the log.
    ++terminal.m_outputCalls;
    if (auto const failure = InjectedProtocolFailure(UefiService::TextOutOutputString))
        return *failure;
    if (terminal.m_outputFailure.has_value())
        return *terminal.m_outputFailure;
    terminal.Receive(string);
    return EFI_SUCCESS;
}

void SerialTerminal::Receive(CHAR16 const* string)
{
    for (; *string != 0; ++string) {
        uint32_t unit = *string;
        // Looking at string[1] stays inside the string: this unit is not the terminator, and if
        // the next one is, the range test fails. D83D DE00 becomes 0x10000 + (0x3D << 10) + 0x200
        // = 0x1F600, and the extra increment skips the second half.
        if (unit >= 0xD800 && unit < 0xDC00 && string[1] >= 0xDC00 && string[1] < 0xE000) {
            unit = 0x10000 + ((unit - 0xD800) << 10) + (string[1] - 0xDC00);
            ++string;
        }
        AppendUtf8(m_log, unit);
    }
}

}
