// Font packages in the HII database and the glyph path that draws the console's text with
// them. The platform's own package lists (a system font registered before the driver's
// font, or lists a driver adds later through NewPackageList) come from the input: simple
// fonts with any glyph counts, code points and attributes (non-spacing, wide), wide
// glyphs, other packages with lying lengths, lists whose header lies, a list that takes
// the driver's font GUID first. Then the HII database appears (the driver registers its
// own font package from its notify), a GOP or UGA Draw controller is connected, and text
// made of the fonts' characters goes through OutputString and TestString.
//
// Each input boots afresh (resident image), as the order of registrations matters.
// Checks: no refusal without a status; the driver's font is in the database unless a
// list took its GUID first; Stop frees all that Start took; no Blt off the screen or
// wrapped; no service above its TPL; no pool overrun.

#include <Support/ConsoleSession.h>
#include <Support/DriverChecks.h>
#include <Support/FuzzCheck.h>
#include <Support/FuzzInput.h>

#include <Emulator/Devices/HiiPackageList.h>
#include <Emulator/Devices/HiiServices.h>

#include <Uefi/UefiInternalFormRepresentation.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Fuzz::FuzzInput;

// The driver's font package list, and one of the platform's.
constexpr EFI_GUID DriverFontGuid = { 0xF5F219D3, 0x7006, 0x4648, { 0xAC, 0x8D, 0xD6, 0x1D, 0xFB, 0x7B, 0xC6, 0xAD } };
constexpr EFI_GUID PlatformFontGuid
    = { 0x3D2B1F26, 0x1A5C, 0x4C2E, { 0x9A, 0x11, 0x60, 0x0F, 0x5B, 0x2E, 0x77, 0x41 } };

char16_t CodePoint(FuzzInput& input)
{
    static constexpr char16_t chosen[] = { u'A', u'g', u' ', 0x00E9, 0x2500, 0x2588, 0x4E00, 0x4E01, 0xAC00, 0xE000,
        0xFFFD, 0xFFF0, 0xFFF1, 0x0000, 0xFFFF, 0x0301 };
    return input.Bool() ? input.Pick(chosen) : input.Take<char16_t>();
}

std::vector<uint8_t> SimpleFontBlock(FuzzInput& input, std::vector<char16_t>& codePoints)
{
    std::vector<EFI_NARROW_GLYPH> narrow(input.Range(0, 24));
    for (auto& glyph : narrow) {
        glyph.UnicodeWeight = CodePoint(input);
        glyph.Attributes = input.Bool() ? input.Byte() : 0;
        for (auto& row : glyph.GlyphCol1)
            row = input.Byte();
        codePoints.push_back(glyph.UnicodeWeight);
    }
    std::vector<EFI_WIDE_GLYPH> wide(input.Range(0, 12));
    for (auto& glyph : wide) {
        glyph.UnicodeWeight = CodePoint(input);
        glyph.Attributes = input.Bool() ? input.Byte() : EFI_GLYPH_WIDE;
        for (auto& row : glyph.GlyphCol1)
            row = input.Byte();
        for (auto& row : glyph.GlyphCol2)
            row = input.Byte();
        std::memset(glyph.Pad, 0, sizeof(glyph.Pad));
        codePoints.push_back(glyph.UnicodeWeight);
    }
    return Emulator::SimpleFontPackageBlock(narrow, wide);
}

// A package of any type whose header's length may lie about its bytes.
std::vector<uint8_t> OtherBlock(FuzzInput& input)
{
    auto const data = input.Block(96);
    uint32_t const type = input.Byte();
    uint32_t length = static_cast<uint32_t>(data.size() + sizeof(EFI_HII_PACKAGE_HEADER));
    if (input.Bool())
        length = static_cast<uint32_t>(input.Range(0, 0xFFFFFF));
    uint32_t const header = (length & 0xFFFFFF) | (type << 24);
    uint32_t const block = static_cast<uint32_t>(sizeof(uint32_t) + sizeof(header) + data.size());
    std::vector<uint8_t> bytes(block);
    std::memcpy(bytes.data(), &block, sizeof(block));
    std::memcpy(bytes.data() + sizeof(block), &header, sizeof(header));
    std::copy(data.begin(), data.end(), bytes.begin() + sizeof(block) + sizeof(header));
    return bytes;
}

// A package list as HiiAddPackages builds it, then maybe a few bytes of it changed.
std::vector<uint8_t> PackageList(FuzzInput& input, std::vector<char16_t>& codePoints)
{
    EFI_GUID const guid = input.Range(0, 7) == 0 ? DriverFontGuid : PlatformFontGuid;
    std::vector<std::vector<uint8_t>> blocks;
    size_t const count = input.Range(0, 3);
    for (size_t index = 0; index < count; ++index)
        blocks.push_back(input.Range(0, 3) != 0 ? SimpleFontBlock(input, codePoints) : OtherBlock(input));
    auto list = Emulator::BuildHiiPackageList(guid, blocks);
    size_t const changes = input.Range(0, 3) == 0 ? input.Range(1, 4) : 0;
    for (size_t change = 0; change < changes && !list.empty(); ++change)
        list[input.Range(0, list.size() - 1)] = input.Byte();
    return list;
}

std::u16string Text(FuzzInput& input, std::vector<char16_t> const& codePoints)
{
    std::u16string text;
    size_t const length = input.Range(0, 120);
    for (size_t index = 0; index < length && !input.Empty(); ++index) {
        char16_t unit = 0;
        switch (input.Range(0, 3)) {
        case 0:
            unit = static_cast<char16_t>(input.Range(0x20, 0x7E));
            break;
        case 1:
            unit = input.Bool() ? char16_t { 0xFFF1 } : char16_t { 0xFFF0 };
            break;
        default:
            unit = codePoints.empty() ? input.Take<char16_t>() : codePoints[input.Range(0, codePoints.size() - 1)];
            break;
        }
        text.push_back(unit == 0 ? u'?' : unit);
    }
    return text;
}

bool HoldsList(Emulator::HiiDatabase const& database, EFI_GUID const& guid)
{
    for (auto* handle : database.PackageLists()) {
        auto const* parsed = database.Parsed(handle);
        if (parsed != nullptr && std::memcmp(&parsed->Guid, &guid, sizeof(guid)) == 0)
            return true;
    }
    return false;
}

}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    Fuzz::LoadHostImageResident();
    FuzzInput input(data, size);

    Emulator::ServerOptions options;
    options.State.SplashActive = input.Bool() ? 1 : 0;
    options.UpdateMode = input.Range(0, 3) == 0;
    Emulator::Server server(options);
    auto& uefi = server.Uefi();
    auto& database = server.Hii().Database();
    auto terminal = Emulator::SerialTerminal::Install(uefi);

    // The platform's system font, there before any driver's.
    std::vector<char16_t> codePoints;
    bool driverGuidTaken = false;
    size_t const before = input.Range(0, 2);
    for (size_t index = 0; index < before; ++index) {
        auto const list = PackageList(input, codePoints);
        auto added = database.AddPackageList(list);
        if (added.IsError()) {
            FUZZ_CHECK(
                added.GetError().Status != EFI_SUCCESS && !added.GetError().Message.empty(), "a refusal says nothing");
        } else if (auto const* parsed = database.Parsed(added.Value());
                   parsed != nullptr && std::memcmp(&parsed->Guid, &DriverFontGuid, sizeof(EFI_GUID)) == 0) {
            driverGuidTaken = true;
        }
    }

    auto const booted = server.Boot();
    FUZZ_CHECK(
        booted == EFI_SUCCESS, "the entry returned %llx: %s", (unsigned long long)booted, server.BootError().c_str());
    auto const installed = server.InstallHii();
    FUZZ_CHECK(installed == EFI_SUCCESS, "the HII protocols were not installed: %llx", (unsigned long long)installed);
    FUZZ_CHECK(driverGuidTaken || HoldsList(database, DriverFontGuid), "the driver's font is not in the database");

    // Lists another driver adds later, from pool as a driver would hand them over.
    auto* protocol = database.Protocol();
    std::vector<EFI_HII_HANDLE> added;
    size_t const after = input.Range(0, 2);
    for (size_t index = 0; index < after; ++index) {
        auto const list = PackageList(input, codePoints);
        void* buffer = nullptr;
        FUZZ_CHECK(uefi.Pool().AllocatePool(EfiBootServicesData, list.size(), &buffer) == EFI_SUCCESS, "no pool");
        std::memcpy(buffer, list.data(), list.size());
        EFI_HII_HANDLE handle = nullptr;
        auto const status
            = protocol->NewPackageList(protocol, static_cast<EFI_HII_PACKAGE_LIST_HEADER*>(buffer), nullptr, &handle);
        FUZZ_CHECK(uefi.Pool().FreePool(buffer) == EFI_SUCCESS, "the list's buffer");
        FUZZ_CHECK((status == EFI_SUCCESS) == (handle != nullptr), "NewPackageList returned %llx with handle %p",
            (unsigned long long)status, handle);
        if (handle != nullptr)
            added.push_back(handle);
    }

    bool const uga = input.Range(0, 3) == 0;
    auto drive = [&](Fuzz::Display& display) {
        if (display.ConnectStatus() != EFI_SUCCESS)
            return;
        auto* out = display.TextOut();
        FUZZ_CHECK(out != nullptr, "a console started without a text output");
        size_t const lines = input.Range(1, 6);
        for (size_t line = 0; line < lines && !input.Empty(); ++line) {
            if (input.Bool())
                (void)out->SetCursorPosition(out, input.Range(0, 79), input.Range(0, 24));
            auto text = Text(input, codePoints);
            auto const status
                = input.Range(0, 4) == 0 ? out->TestString(out, text.data()) : out->OutputString(out, text.data());
            FUZZ_CHECK(status == EFI_SUCCESS || status == EFI_WARN_UNKNOWN_GLYPH || status == EFI_UNSUPPORTED,
                "a text operation returned %llx", (unsigned long long)status);
        }
    };
    if (uga) {
        Fuzz::Display display(uefi, Emulator::UgaControllerOptions {});
        drive(display);
        display.Finish();
    } else {
        Fuzz::Display display(uefi, Emulator::GopControllerOptions {});
        drive(display);
        display.Finish();
    }
    for (auto* handle : added)
        FUZZ_CHECK(protocol->RemovePackageList(protocol, handle) == EFI_SUCCESS, "a list added could not be removed");
    Fuzz::CheckTpl(uefi);
    terminal.reset();
    return 0;
}
