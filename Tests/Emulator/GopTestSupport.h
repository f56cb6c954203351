/*
 * Supplies the fixture that graphics tests share: an emulated environment, one controller and the
 * protocol pointer a driver would hold. Create must run before PaintPattern, Blt or any use of
 * m_gop.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <Protocol/GraphicsOutput.h>

#include <Emulator/Devices/GopController.h>
#include <Emulator/Uefi/KnownGuids.h>
#include <Emulator/Uefi/UefiEnvironment.h>

#include <gtest/gtest.h>

namespace GopTest {

// A clean environment with one GOP controller, reached the way a driver reaches it: through
// the boot services and the protocol's own function pointers.
class GopFixture : public ::testing::Test {
protected:
    // The checks in here end this function alone; after a failure the test body goes on, possibly
    // with m_gop still null.
    void Create(Emulator::GopControllerOptions options = {})
    {
        auto created = Emulator::GopController::Create(m_uefi.Pool(), std::move(options));
        ASSERT_FALSE(created.IsError()) << created.GetError().Message;
        m_controller = created.ReleaseValue();
        auto handle = m_controller->Install(m_uefi.Handles());
        ASSERT_FALSE(handle.IsError()) << handle.GetError().Message;
        void* interface = nullptr;
        ASSERT_EQ(m_bootServices.HandleProtocol(
                      handle.Value(), const_cast<EFI_GUID*>(&Emulator::KnownGuids::GraphicsOutputProtocol), &interface),
            EFI_SUCCESS);
        m_gop = static_cast<EFI_GRAPHICS_OUTPUT_PROTOCOL*>(interface);
    }

    // Every pixel a distinct value, so a misplaced copy shows.
    void PaintPattern()
    {
        auto& frame = m_controller->FrameBuffer();
        for (uint32_t y = 0; y < frame.Height(); ++y) {
            for (uint32_t x = 0; x < frame.Width(); ++x)
                frame.SetPixel(x, y, Pattern(x, y));
        }
    }
    // The row starts at bit 10, so values stay distinct while x is below 1024 and y below 4096.
    // Bit 22 is always set, so no painted pixel is black, not even (0, 0).
    [[nodiscard]] static uint32_t Pattern(uint32_t x, uint32_t y) { return 0x00400000u | (y << 10) | x; }

    [[nodiscard]] EFI_STATUS Blt(void* buffer, uint32_t operation, UINTN sourceX, UINTN sourceY, UINTN destinationX,
        UINTN destinationY, UINTN width, UINTN height, UINTN delta = 0)
    {
        return m_gop->Blt(m_gop, static_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL*>(buffer),
            static_cast<EFI_GRAPHICS_OUTPUT_BLT_OPERATION>(operation), sourceX, sourceY, destinationX, destinationY,
            width, height, delta);
    }

    // Declared first because the reference below is initialised from it, and so that it outlives
    // the controller built on its pool.
    Emulator::UefiEnvironment m_uefi;
    EFI_BOOT_SERVICES& m_bootServices { *m_uefi.BootServices() };
    std::unique_ptr<Emulator::GopController> m_controller;
    EFI_GRAPHICS_OUTPUT_PROTOCOL* m_gop { nullptr };
};

}
