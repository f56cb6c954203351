/*
 * Checks the emulated UGA controller through the protocol a UEFI client would use. Create() builds
 * a controller, installs it on a handle of the emulated environment and fetches the UGA draw
 * interface back from that handle. Tests then call GetMode, SetMode and Blt on the interface and
 * look at pixels, counters and armed failures on the controller itself. Both sides share one frame
 * buffer and one current mode, so a change made on either side must be visible on the other.
 * Create() has to run before m_uga or m_controller is used.
 */
#include <Protocol/UgaDraw.h>

#include <Emulator/Devices/UgaController.h>
#include <Emulator/Uefi/KnownGuids.h>
#include <Emulator/Uefi/UefiEnvironment.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Lets a constant GUID be passed to HandleProtocol, which takes a non-const pointer.
EFI_GUID* Mutable(EFI_GUID const& guid)
{
    return const_cast<EFI_GUID*>(&guid);
}

// The fields stand in the order of the GetMode and SetMode arguments, and the brace lists in the
// tests rely on it.
struct Mode {
    UINT32 Width { 0 }, Height { 0 }, Depth { 0 }, Refresh { 0 };
    bool operator==(Mode const&) const = default;
};

class UgaFixture : public ::testing::Test {
protected:
    // Called by the test and not from SetUp, because some tests change the options first.
    void Create(Emulator::UgaControllerOptions options = {})
    {
        auto created = Emulator::UgaController::Create(std::move(options));
        ASSERT_FALSE(created.IsError()) << created.GetError().Message;
        m_controller = created.ReleaseValue();
        auto handle = m_controller->Install(m_uefi.Handles());
        ASSERT_FALSE(handle.IsError()) << handle.GetError().Message;
        void* interface = nullptr;
        ASSERT_EQ(
            m_bootServices.HandleProtocol(handle.Value(), Mutable(Emulator::KnownGuids::UgaDrawProtocol), &interface),
            EFI_SUCCESS);
        m_uga = static_cast<EFI_UGA_DRAW_PROTOCOL*>(interface);
    }

    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. If GetMode
    // fails without writing, the mode stays all zero and the caller's comparison fails as well.
    [[nodiscard]] Mode CurrentMode()
    {
        Mode mode;
        EXPECT_EQ(m_uga->GetMode(m_uga, &mode.Width, &mode.Height, &mode.Depth, &mode.Refresh), EFI_SUCCESS);
        return mode;
    }

    // Declared before the controller, so the controller is destroyed first, while the environment
    // it was installed in still exists.
    Emulator::UefiEnvironment m_uefi;
    EFI_BOOT_SERVICES& m_bootServices { *m_uefi.BootServices() };
    std::unique_ptr<Emulator::UgaController> m_controller;
    EFI_UGA_DRAW_PROTOCOL* m_uga { nullptr };
};

TEST_F(UgaFixture, GetModeReportsTheCurrentMode)
{
    Emulator::UgaControllerOptions options;
    // An index into the controller's mode list: 2 is 640 x 480 here, and SwitchMode(1) further
    // down gives 800 x 600.
    options.InitialMode = 2;
    Create(options);
    EXPECT_EQ(CurrentMode(), (Mode { 640, 480, 32, 60 }));
    UINT32 value = 0;
    // The first and the last output pointer are tried as null. One variable serves the other
    // outputs, since their values are not looked at.
    EXPECT_EQ(m_uga->GetMode(m_uga, nullptr, &value, &value, &value), EFI_INVALID_PARAMETER);
    EXPECT_EQ(m_uga->GetMode(m_uga, &value, &value, &value, nullptr), EFI_INVALID_PARAMETER);
    // The armed failure lasts for one call, so the CurrentMode() after it succeeds again.
    m_controller->FailGetMode(EFI_DEVICE_ERROR);
    EXPECT_EQ(m_uga->GetMode(m_uga, &value, &value, &value, &value), EFI_DEVICE_ERROR);
    EXPECT_EQ(CurrentMode(), (Mode { 640, 480, 32, 60 }));
}

struct SetModeCase {
    char const* Name;
    Mode Requested;
    EFI_STATUS Expected;
};

// The case's name in test output, instead of the struct's bytes.
void PrintTo(SetModeCase const& value, std::ostream* os)
{
    *os << value.Name;
}

// Adds the parameter through WithParamInterface because UgaFixture already derives from Test;
// TestWithParam would bring in a second Test base.
class UgaSetMode
    : public UgaFixture
    , public ::testing::WithParamInterface<SetModeCase> {};

// The default mode is 1024 x 768 at 32 bits and 60 Hz. The depth and refresh rows differ from the
// listed 800 x 600 mode in that one value, so a match on resolution alone would be caught.
SetModeCase const SetModeCases[] = {
    { "ListedMode", { 800, 600, 32, 60 }, EFI_SUCCESS },
    { "TheCurrentMode", { 1024, 768, 32, 60 }, EFI_SUCCESS },
    { "UnlistedResolution", { 1280, 1024, 32, 60 }, EFI_UNSUPPORTED },
    { "OtherColourDepth", { 800, 600, 24, 60 }, EFI_UNSUPPORTED },
    { "OtherRefreshRate", { 800, 600, 32, 75 }, EFI_UNSUPPORTED },
    { "WidthAndHeightSwapped", { 600, 800, 32, 60 }, EFI_UNSUPPORTED },
};

TEST_P(UgaSetMode, OnlyAnExactModeIsSetAndClearsTheScreen)
{
    Create();
    // A nonblack screen makes clearing visible: pixel (5, 5) turns 0 after a successful SetMode,
    // even to the mode already set, and keeps this colour after a refused one.
    m_controller->FrameBuffer().Fill(0x00777777);
    auto const& rule = GetParam();
    auto const& request = rule.Requested;
    EXPECT_EQ(m_uga->SetMode(m_uga, request.Width, request.Height, request.Depth, request.Refresh), rule.Expected);
    if (rule.Expected == EFI_SUCCESS) {
        EXPECT_EQ(CurrentMode(), request);
        EXPECT_EQ(m_controller->Width(), request.Width);
        EXPECT_EQ(m_controller->Pixel(5, 5), 0u);
    } else {
        EXPECT_EQ(CurrentMode(), (Mode { 1024, 768, 32, 60 }));
        EXPECT_EQ(m_controller->Pixel(5, 5), 0x00777777u);
    }
}

// The names become part of the test names, so they must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Table, UgaSetMode, ::testing::ValuesIn(SetModeCases),
    [](auto const& info) { return std::string(info.param.Name); });

TEST_F(UgaFixture, AnArmedSetModeFailureChangesNothing)
{
    Create();
    m_controller->FailSetMode(EFI_DEVICE_ERROR);
    EXPECT_EQ(m_uga->SetMode(m_uga, 800, 600, 32, 60), EFI_DEVICE_ERROR);
    EXPECT_EQ(CurrentMode(), (Mode { 1024, 768, 32, 60 }));
    EXPECT_EQ(m_uga->SetMode(m_uga, 800, 600, 32, 60), EFI_SUCCESS);
    // The failed call is counted along with the successful one.
    EXPECT_EQ(m_controller->SetModeCalls(), 2u);
}

TEST_F(UgaFixture, BltDrawsWithTheSameRulesAsTheGop)
{
    Create();
    uint32_t colour = 0x00336699;
    // A fill reads a single pixel. In memory the bytes of the little-endian value are blue 0x99,
    // green 0x66, red 0x33 and a reserved 0, the field order of EFI_UGA_PIXEL.
    auto* pixel = reinterpret_cast<EFI_UGA_PIXEL*>(&colour);
    // Touches the bottom right corner exactly: 1020 + 4 = 1024 and 760 + 8 = 768. The next call
    // starts one pixel further right, reaches 1025 and is refused whole; the one after it has zero
    // width.
    EXPECT_EQ(m_uga->Blt(m_uga, pixel, EfiUgaVideoFill, 0, 0, 1020, 760, 4, 8, 0), EFI_SUCCESS);
    EXPECT_EQ(m_controller->Pixel(1023, 767), 0x00336699u);
    EXPECT_EQ(m_uga->Blt(m_uga, pixel, EfiUgaVideoFill, 0, 0, 1021, 760, 4, 8, 0), EFI_INVALID_PARAMETER);
    EXPECT_EQ(m_uga->Blt(m_uga, pixel, EfiUgaVideoFill, 0, 0, 0, 0, 0, 8, 0), EFI_INVALID_PARAMETER);

    std::vector<uint32_t> row(8, 0);
    // Reads x from 1016 to 1023 on the last line. The fill began at 1020, so the first four pixels
    // are still 0 and the last four have the colour.
    EXPECT_EQ(m_uga->Blt(m_uga, reinterpret_cast<EFI_UGA_PIXEL*>(row.data()), EfiUgaVideoToBltBuffer, 1016, 767, 0, 0,
                  8, 1, 0),
        EFI_SUCCESS);
    EXPECT_EQ(row, (std::vector<uint32_t> { 0, 0, 0, 0, colour, colour, colour, colour }));
    row.assign(8, 0x00ABCDEF);
    EXPECT_EQ(
        m_uga->Blt(m_uga, reinterpret_cast<EFI_UGA_PIXEL*>(row.data()), EfiUgaBltBufferToVideo, 0, 0, 0, 0, 8, 1, 0),
        EFI_SUCCESS);
    // Copies the row just written at y = 0 down to y = 1. Screen to screen needs no buffer, so
    // null is accepted.
    EXPECT_EQ(m_uga->Blt(m_uga, nullptr, EfiUgaVideoToVideo, 0, 0, 0, 1, 8, 1, 0), EFI_SUCCESS);
    EXPECT_EQ(m_controller->Pixel(7, 1), 0x00ABCDEFu);
    // EfiUgaBltMax marks the end of the enumeration and is no operation.
    EXPECT_EQ(m_uga->Blt(m_uga, pixel, EfiUgaBltMax, 0, 0, 0, 0, 1, 1, 0), EFI_INVALID_PARAMETER);

    // After a smaller mode is set, its bounds are the ones that count.
    ASSERT_EQ(m_uga->SetMode(m_uga, 640, 480, 32, 60), EFI_SUCCESS);
    EXPECT_EQ(m_uga->Blt(m_uga, pixel, EfiUgaVideoFill, 0, 0, 636, 476, 4, 4, 0), EFI_SUCCESS);
    // 637 + 4 = 641 is one past the new width of 640, though it would have fitted the earlier
    // mode.
    EXPECT_EQ(m_uga->Blt(m_uga, pixel, EfiUgaVideoFill, 0, 0, 637, 476, 4, 4, 0), EFI_INVALID_PARAMETER);

    auto const& counters = m_controller->Blts();
    // Refused fills count as calls but add no pixels: two drew 4 x 8 = 32 and 4 x 4 = 16, three
    // were refused. The fourth rejection is the EfiUgaBltMax call, which belongs to no operation's
    // count.
    EXPECT_EQ(counters.CallsOf(Emulator::BltOperation::VideoFill), 5u);
    EXPECT_EQ(counters.PixelsOf(Emulator::BltOperation::VideoFill), 32u + 16u);
    EXPECT_EQ(counters.Rejected, 4u);

    // Armed for reads from the screen alone. The call below is valid in itself, so the status can
    // come from nothing but the armed failure.
    m_controller->FailBlt(EFI_DEVICE_ERROR, Emulator::BltOperation::VideoToBuffer);
    EXPECT_EQ(
        m_uga->Blt(m_uga, reinterpret_cast<EFI_UGA_PIXEL*>(row.data()), EfiUgaVideoToBltBuffer, 0, 0, 0, 0, 1, 1, 0),
        EFI_DEVICE_ERROR);
}

TEST_F(UgaFixture, HandleAndPath)
{
    Emulator::UgaControllerOptions options;
    // Leaves the device path off the handle. Create() still succeeds, as it needs just the UGA
    // draw protocol.
    options.Path.Present = false;
    Create(options);
    void* interface = nullptr;
    EXPECT_EQ(m_bootServices.HandleProtocol(
                  m_controller->Handle(), Mutable(Emulator::KnownGuids::DevicePathProtocol), &interface),
        EFI_UNSUPPORTED);
    EXPECT_EQ(m_bootServices.HandleProtocol(
                  m_controller->Handle(), Mutable(Emulator::KnownGuids::GraphicsOutputProtocol), &interface),
        EFI_UNSUPPORTED)
        << "a UGA-only controller has no GOP";
    // Switches the mode from the controller's side: GetMode reports the new mode, but
    // SetModeCalls() stays 0 because it counts calls through the protocol.
    ASSERT_FALSE(m_controller->SwitchMode(1).IsError());
    EXPECT_EQ(CurrentMode(), (Mode { 800, 600, 32, 60 }));
    EXPECT_EQ(m_controller->SetModeCalls(), 0u);
}

}
