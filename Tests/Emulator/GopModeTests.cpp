/*
 * Drives an emulated graphics output through mode queries, mode switches and creation options, and
 * checks what a driver would see. Tests that need a controller call Create first, which fills
 * m_controller and m_gop; both are null before that. Calls then go in through m_gop's function
 * pointers, while m_controller is the side entrance for reading pixels, arming faults and counting
 * calls. Two table-driven suites cover QueryMode and SetMode. Most tests start from the same three
 * modes, so mode numbers 0 to 2 are valid and 3 is the first bad one.
 */
#include "GopTestSupport.h"

#include <Emulator/Machine/PngFile.h>
#include <Emulator/Uefi/DevicePath.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Emulator::KnownGuids::DevicePathProtocol;
using GopTest::GopFixture;

// HandleProtocol takes a plain EFI_GUID pointer while the known GUIDs are const, so the const is
// cast away for the call.
EFI_GUID* Mutable(EFI_GUID const& guid)
{
    return const_cast<EFI_GUID*>(&guid);
}

// Mode 1 has scan lines of 832 pixels for a width of 800, so code that confuses width with stride
// gives wrong numbers there. Mode 2 names no stride, and its frame buffer size of 640 × 480 × 4,
// checked in a later test, shows that the stride then equals the width.
Emulator::GopControllerOptions ThreeModes()
{
    Emulator::GopControllerOptions options;
    options.Modes = { { 1024, 768 }, { 800, 600, 832 }, { 640, 480 } };
    return options;
}

TEST_F(GopFixture, TheHandleCarriesTheOutputsDevicePath)
{
    auto options = ThreeModes();
    // Device and function differ, so swapping them would show: the PCI node stores the function
    // byte first, giving 3, 0x1C.
    options.Path.PciDevice = 0x1C;
    options.Path.PciFunction = 3;
    Create(options);
    void* interface = nullptr;
    ASSERT_EQ(
        m_bootServices.HandleProtocol(m_controller->Handle(), Mutable(DevicePathProtocol), &interface), EFI_SUCCESS);
    auto const* path = static_cast<uint8_t const*>(interface);
    // The size covers the whole path with its end node, here 12 + 6 + 8 + 4 = 30 bytes, so the raw
    // bytes can be compared in one go.
    auto const size = Emulator::DevicePathSize(static_cast<EFI_DEVICE_PATH_PROTOCOL const*>(interface));
    ASSERT_TRUE(size.has_value());
    // clang-format off
    std::vector<uint8_t> const expected {
        0x02, 0x01, 12, 0, 0xD0, 0x41, 0x03, 0x0A, 0, 0, 0, 0,   // PciRoot(0)
        0x01, 0x01, 6, 0, 3, 0x1C,                               // Pci(0x1C, 3)
        0x02, 0x03, 8, 0, 0x00, 0x01, 0x01, 0x80,                // AcpiAdr(0x80010100)
        0x7F, 0xFF, 4, 0,
    };
    // clang-format on
    EXPECT_EQ(std::vector<uint8_t>(path, path + *size), expected);
}

TEST_F(GopFixture, AControllerCanGoWithoutADevicePath)
{
    auto options = ThreeModes();
    options.Path.Present = false;
    Create(options);
    void* interface = nullptr;
    // The handle itself exists, so the answer is that it lacks this protocol.
    EXPECT_EQ(m_bootServices.HandleProtocol(m_controller->Handle(), Mutable(DevicePathProtocol), &interface),
        EFI_UNSUPPORTED);
    // Create has already installed this controller, so this is the second attempt.
    EXPECT_EQ(m_controller->Install(m_uefi.Handles()).IsError(), true) << "installed once only";
}

TEST_F(GopFixture, ModeRecordDescribesTheCurrentMode)
{
    auto options = ThreeModes();
    // Starting in the padded mode keeps width and scan line apart in the checks below.
    options.InitialMode = 1;
    Create(options);
    auto const* mode = m_gop->Mode;
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(mode->MaxMode, 3u);
    EXPECT_EQ(mode->Mode, 1u);
    ASSERT_NE(mode->Info, nullptr);
    EXPECT_EQ(mode->SizeOfInfo, sizeof(EFI_GRAPHICS_OUTPUT_MODE_INFORMATION));
    EXPECT_EQ(mode->Info->HorizontalResolution, 800u);
    EXPECT_EQ(mode->Info->VerticalResolution, 600u);
    EXPECT_EQ(mode->Info->PixelsPerScanLine, 832u);
    EXPECT_EQ(mode->Info->PixelFormat, PixelBlueGreenRedReserved8BitPerColor);
    // The padding counts: 832 × 600 × 4 = 1,996,800 bytes, where the visible width would give
    // 1,920,000.
    EXPECT_EQ(mode->FrameBufferSize, 832u * 600u * 4u);

    // The frame buffer is the screen: a store at (x, y) lands at x + y × scan line.
    auto* frame = reinterpret_cast<uint32_t*>(mode->FrameBufferBase);
    // The index is 7 + 5 × 832 = 4167. With the width as stride it would be 4007, and Pixel(7, 5)
    // would miss the store.
    frame[7 + 5 * 832] = 0x00C0FFEE;
    EXPECT_EQ(m_controller->Pixel(7, 5), 0x00C0FFEEu);
}

// One row of the QueryMode table. WithSize and WithInfo say whether the test passes a real output
// pointer or null for that argument.
struct QueryCase {
    char const* Name;
    UINT32 Mode;
    bool WithSize;
    bool WithInfo;
    EFI_STATUS Expected;
};

// The case's name in test output, instead of the struct's bytes.
void PrintTo(QueryCase const& value, std::ostream* os)
{
    *os << value.Name;
}

// The rows take the three valid modes, then the first number past them and the largest UINT32,
// then one missing output at a time with a mode that is otherwise fine.
QueryCase const QueryCases[] = {
    { .Name = "FirstMode", .Mode = 0, .WithSize = true, .WithInfo = true, .Expected = EFI_SUCCESS },
    { .Name = "PaddedMode", .Mode = 1, .WithSize = true, .WithInfo = true, .Expected = EFI_SUCCESS },
    { .Name = "LastMode", .Mode = 2, .WithSize = true, .WithInfo = true, .Expected = EFI_SUCCESS },
    { .Name = "PastTheLastMode", .Mode = 3, .WithSize = true, .WithInfo = true, .Expected = EFI_INVALID_PARAMETER },
    { .Name = "FarPastTheLastMode",
        .Mode = 0xFFFFFFFF,
        .WithSize = true,
        .WithInfo = true,
        .Expected = EFI_INVALID_PARAMETER },
    { .Name = "NoSizeOutput", .Mode = 0, .WithSize = false, .WithInfo = true, .Expected = EFI_INVALID_PARAMETER },
    { .Name = "NoInfoOutput", .Mode = 0, .WithSize = true, .WithInfo = false, .Expected = EFI_INVALID_PARAMETER },
};

class GopQueryMode
    : public GopFixture
    , public ::testing::WithParamInterface<QueryCase> {};

TEST_P(GopQueryMode, InformationComesFromThePoolForTheCallerToFree)
{
    Create(ThreeModes());
    auto const& rule = GetParam();
    UINTN size = 0;
    EFI_GRAPHICS_OUTPUT_MODE_INFORMATION* info = nullptr;
    // Baseline taken after Create, so the later comparisons count just what QueryMode leaves
    // allocated.
    auto const blocks = m_uefi.Pool().OutstandingBlocks();
    auto const status
        = m_gop->QueryMode(m_gop, rule.Mode, rule.WithSize ? &size : nullptr, rule.WithInfo ? &info : nullptr);
    ASSERT_EQ(status, rule.Expected);
    if (status != EFI_SUCCESS) {
        EXPECT_EQ(m_uefi.Pool().OutstandingBlocks(), blocks) << "nothing allocated";
        // The pointer started as null, so this shows that a refused query does not write the
        // output.
        EXPECT_EQ(info, nullptr);
        return;
    }
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(m_uefi.Pool().Owns(info));
    EXPECT_EQ(size, sizeof(EFI_GRAPHICS_OUTPUT_MODE_INFORMATION));
    // The expected shape comes from the controller's own mode list; for mode 1 the scan line must
    // be 832, not 800.
    auto const& shape = m_controller->ModeSpec(rule.Mode);
    EXPECT_EQ(info->HorizontalResolution, shape.Width);
    EXPECT_EQ(info->VerticalResolution, shape.Height);
    EXPECT_EQ(info->PixelsPerScanLine, shape.PixelsPerScanLine);
    EXPECT_EQ(info->PixelFormat, PixelBlueGreenRedReserved8BitPerColor);
    EXPECT_NE(info, m_gop->Mode->Info) << "a private copy, not the mode record";
    EXPECT_EQ(m_bootServices.FreePool(info), EFI_SUCCESS);
    EXPECT_EQ(m_uefi.Pool().OutstandingBlocks(), blocks);
    EXPECT_EQ(m_gop->Mode->Mode, 0u) << "a query sets nothing";
}

// The row's Name becomes part of the test name, so it must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Table, GopQueryMode, ::testing::ValuesIn(QueryCases),
    [](auto const& info) { return std::string(info.param.Name); });

TEST_F(GopFixture, QueryModeFailuresLeaveNothingBehind)
{
    Create(ThreeModes());
    UINTN size = 0;
    EFI_GRAPHICS_OUTPUT_MODE_INFORMATION* info = nullptr;
    // The fault is set by allocation number, so the count so far plus one hits the allocation
    // QueryMode is about to make. It is spent there: the successful query further down can
    // allocate again.
    m_uefi.Pool().FailAllocationNumber(m_uefi.Pool().AllocationCalls() + 1);
    EXPECT_EQ(m_gop->QueryMode(m_gop, 0, &size, &info), EFI_OUT_OF_RESOURCES);
    EXPECT_EQ(info, nullptr);

    m_controller->FailQueryMode(EFI_DEVICE_ERROR, 2);
    EXPECT_EQ(m_gop->QueryMode(m_gop, 2, &size, &info), EFI_DEVICE_ERROR);
    ASSERT_EQ(m_gop->QueryMode(m_gop, 1, &size, &info), EFI_SUCCESS) << "only mode 2 was armed";
    EXPECT_EQ(m_bootServices.FreePool(info), EFI_SUCCESS);
    EXPECT_EQ(m_uefi.Pool().OutstandingBlocks(), 0u);
    // Failed calls count too: one out of memory, one device error, one success.
    EXPECT_EQ(m_controller->QueryModeCalls(), 3u);
}

TEST_F(GopFixture, SetModeSwitchesAndClearsToBlack)
{
    Create(ThreeModes());
    // Painted first, so that a screen left uncleared cannot pass for black.
    PaintPattern();
    ASSERT_EQ(m_gop->SetMode(m_gop, 2), EFI_SUCCESS);
    EXPECT_EQ(m_gop->Mode->Mode, 2u);
    EXPECT_EQ(m_gop->Mode->Info->HorizontalResolution, 640u);
    EXPECT_EQ(m_gop->Mode->FrameBufferSize, 640u * 480u * 4u);
    auto const screen = m_controller->Screen();
    EXPECT_EQ(screen.width, 640u);
    EXPECT_EQ(screen.height, 480u);
    EXPECT_EQ(screen.pixels, std::vector<uint32_t>(640 * 480, 0));

    // Setting the mode that is current clears as well, as real devices do.
    PaintPattern();
    ASSERT_EQ(m_gop->SetMode(m_gop, 2), EFI_SUCCESS);
    EXPECT_EQ(m_controller->Pixel(100, 100), 0u);
    EXPECT_EQ(m_controller->ModesSet(), (std::vector<uint32_t> { 2, 2 }));
    // An unknown mode is EFI_UNSUPPORTED here, while QueryMode answers EFI_INVALID_PARAMETER for
    // it. The refused call still raises SetModeCalls to 3.
    EXPECT_EQ(m_gop->SetMode(m_gop, 3), EFI_UNSUPPORTED);
    EXPECT_EQ(m_controller->SetModeCalls(), 3u);
}

struct SetModeFaultCase {
    char const* Name;
    EFI_STATUS Status;
    // Empty means that the fault hits whichever mode is set next.
    std::optional<uint32_t> ArmedMode;
    uint32_t Mode;
    bool Fails;
};

// The case's name in test output, instead of the struct's bytes.
void PrintTo(SetModeFaultCase const& value, std::ostream* os)
{
    *os << value.Name;
}

SetModeFaultCase const SetModeFaultCases[] = {
    { .Name = "AnyModeDeviceError", .Status = EFI_DEVICE_ERROR, .ArmedMode = std::nullopt, .Mode = 1, .Fails = true },
    { .Name = "AnyModeUnsupported", .Status = EFI_UNSUPPORTED, .ArmedMode = std::nullopt, .Mode = 0, .Fails = true },
    { .Name = "ThatModeOnly", .Status = EFI_DEVICE_ERROR, .ArmedMode = 1, .Mode = 1, .Fails = true },
    { .Name = "AnotherModeWorks", .Status = EFI_DEVICE_ERROR, .ArmedMode = 1, .Mode = 2, .Fails = false },
};

class GopSetModeFault
    : public GopFixture
    , public ::testing::WithParamInterface<SetModeFaultCase> {};

TEST_P(GopSetModeFault, AFailedSetModeChangesNothing)
{
    Create(ThreeModes());
    PaintPattern();
    auto const& rule = GetParam();
    m_controller->FailSetMode(rule.Status, rule.ArmedMode);
    auto const status = m_gop->SetMode(m_gop, rule.Mode);
    // The fault was armed for mode 1 and mode 2 was asked for, so the call goes through.
    if (!rule.Fails) {
        EXPECT_EQ(status, EFI_SUCCESS);
        EXPECT_EQ(m_gop->Mode->Mode, rule.Mode);
        return;
    }
    EXPECT_EQ(status, rule.Status);
    // Mode 0 is where Create left the controller. The row that asks for mode 0 cannot show a
    // failure by this number, which is why the painted pixel is checked as well.
    EXPECT_EQ(m_gop->Mode->Mode, 0u);
    EXPECT_EQ(m_gop->Mode->Info->HorizontalResolution, 1024u);
    EXPECT_EQ(m_controller->Pixel(10, 10), Pattern(10, 10)) << "the screen was not cleared";
    EXPECT_TRUE(m_controller->ModesSet().empty());
    EXPECT_EQ(m_gop->SetMode(m_gop, rule.Mode), EFI_SUCCESS) << "armed once";
}

INSTANTIATE_TEST_SUITE_P(Table, GopSetModeFault, ::testing::ValuesIn(SetModeFaultCases),
    [](auto const& info) { return std::string(info.param.Name); });

TEST_F(GopFixture, AnotherAgentSwitchesTheModeBehindTheDriversBack)
{
    Create(ThreeModes());
    // Kept across the switch, as a driver would keep it, to see that the record is updated in
    // place.
    auto const* modeRecord = m_gop->Mode;
    uint32_t colour = 0x00FFFFFF;
    // The rectangle ends at (910, 710): inside 1024 × 768, outside 800 × 600.
    ASSERT_EQ(Blt(&colour, EfiBltVideoFill, 0, 0, 900, 700, 10, 10), EFI_SUCCESS);

    ASSERT_FALSE(m_controller->SwitchMode(1).IsError());
    EXPECT_EQ(m_gop->Mode, modeRecord) << "the driver's pointer to the mode record stays valid";
    EXPECT_EQ(modeRecord->Mode, 1u);
    EXPECT_EQ(modeRecord->Info->HorizontalResolution, 800u);
    EXPECT_EQ(modeRecord->Info->VerticalResolution, 600u);
    EXPECT_EQ(m_controller->SetModeCalls(), 0u) << "not one of the protocol's calls";
    EXPECT_EQ(m_controller->Pixel(0, 0), 0u);
    EXPECT_EQ(Blt(&colour, EfiBltVideoFill, 0, 0, 900, 700, 10, 10), EFI_INVALID_PARAMETER)
        << "what fitted the old mode is outside the new one";
    // Ends exactly at the edges, 790 + 10 = 800 and 590 + 10 = 600, which still fits.
    EXPECT_EQ(Blt(&colour, EfiBltVideoFill, 0, 0, 790, 590, 10, 10), EFI_SUCCESS);
    EXPECT_TRUE(m_controller->SwitchMode(3).IsError());
}

// Four separate refusals: no modes, an initial mode past the last, a scan line of 32 pixels for a
// width of 64, and a width of zero.
TEST_F(GopFixture, ImpossibleOptionsAreRefusedAtCreation)
{
    Emulator::GopControllerOptions none;
    none.Modes.clear();
    EXPECT_TRUE(Emulator::GopController::Create(m_uefi.Pool(), none).IsError());
    auto badInitial = ThreeModes();
    badInitial.InitialMode = 3;
    EXPECT_TRUE(Emulator::GopController::Create(m_uefi.Pool(), badInitial).IsError());
    Emulator::GopControllerOptions narrowStride;
    narrowStride.Modes = { { 64, 48, 32 } };
    EXPECT_TRUE(Emulator::GopController::Create(m_uefi.Pool(), narrowStride).IsError());
    Emulator::GopControllerOptions empty;
    empty.Modes = { { 0, 48 } };
    EXPECT_TRUE(Emulator::GopController::Create(m_uefi.Pool(), empty).IsError());
}

TEST_F(GopFixture, TwoControllersNeedTwoPaths)
{
    Create(ThreeModes());
    // Creating a controller does not claim its path; the clash comes at Install.
    auto second = Emulator::GopController::Create(m_uefi.Pool(), ThreeModes());
    ASSERT_FALSE(second.IsError());
    EXPECT_TRUE(second.Value()->Install(m_uefi.Handles()).IsError()) << "the same device path twice";
    auto options = ThreeModes();
    options.Path.PciDevice = 3;
    auto third = Emulator::GopController::Create(m_uefi.Pool(), options);
    ASSERT_FALSE(third.IsError());
    EXPECT_FALSE(third.Value()->Install(m_uefi.Handles()).IsError());
}

TEST_F(GopFixture, TheScreenIsWrittenAsPng)
{
    Emulator::GopControllerOptions options;
    // Eight padding pixels follow each row of 40, so the picture comes out right only if they are
    // skipped.
    options.Modes = { { 40, 30, 48 } };
    Create(options);
    PaintPattern();
    // The process id keeps test processes running at the same time from sharing a file.
    auto const path = std::filesystem::temp_directory_path() / ("gop-screen-" + std::to_string(::getpid()) + ".png");
    // WritePng returns an error if there is one, so an empty result means success.
    ASSERT_FALSE(m_controller->WritePng(path).has_value());
    auto read = Emulator::ReadPng(path);
    // Removed before the image is checked, so a failing check does not leave the file behind.
    std::filesystem::remove(path);
    auto* image = std::get_if<Emulator::ScreenImage>(&read);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(*image, m_controller->Screen());
    // The last visible pixel, 0x00400000 | 29 << 10 | 39 = 0x00407427.
    EXPECT_EQ(image->At(39, 29), Pattern(39, 29));
}

}
