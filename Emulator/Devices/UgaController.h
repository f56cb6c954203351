/*
 * Declares a UGA display controller together with the mode list and path that configure it. Create
 * turns the options into a controller, whose protocol can be used directly or published with
 * Install. The Fail methods arm errors that later protocol calls run into, while the accessors
 * expose the mode, call counts and pixels for inspection. Protocol calls and SwitchMode act on the
 * same current mode and frame buffer.
 */
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include <Uefi.h>
#include <Protocol/UgaDraw.h>

#include <Emulator/Machine/PngFile.h>
#include <Emulator/Machine/ScreenImage.h>
#include <Emulator/Uefi/ErrorOr.h>

#include "DeviceFaults.h"
#include "GraphicsControllerPath.h"
#include "GraphicsFrameBuffer.h"

namespace Emulator {

class HandleDatabase;

struct UgaModeSpec {
    uint32_t Width { 0 };
    uint32_t Height { 0 };
    // Depth and rate have defaults so that a width and height alone, such as { 1024, 768 }, make a
    // complete mode.
    uint32_t ColorDepth { 32 };
    uint32_t RefreshRate { 60 };
};

struct UgaControllerOptions {
    // The order matters: mode numbers elsewhere in the class are indexes into this list.
    std::vector<UgaModeSpec> Modes { { 1024, 768 }, { 800, 600 }, { 640, 480 } };
    // Create refuses a value that is not below the number of modes.
    uint32_t InitialMode { 0 };
    GraphicsControllerPath Path {};
};

// A display controller with only the UGA Draw protocol: one current mode, reported by
// GetMode; SetMode takes a resolution, colour depth and refresh rate that must match one
// of the modes exactly (else EFI_UNSUPPORTED) and clears the screen to black; Blt follows
// GraphicsFrameBuffer's rules, as the GOP's does.
class UgaController {
public:
    [[nodiscard]] static ErrorOr<std::unique_ptr<UgaController>> Create(UgaControllerOptions options = {});
    ~UgaController();
    // Not copyable, because the protocol instance is bound to the address of one controller.
    UgaController(UgaController const&) = delete;
    UgaController& operator=(UgaController const&) = delete;

    [[nodiscard]] ErrorOr<EFI_HANDLE> Install(HandleDatabase& handles);
    // Null until Install has succeeded.
    [[nodiscard]] EFI_HANDLE Handle() const { return m_handle; }
    // Points into the controller's own instance, so it is valid before Install and no longer than
    // the controller lives.
    [[nodiscard]] EFI_UGA_DRAW_PROTOCOL* Protocol();

    // Another agent's mode change, by mode index, not counted among the protocol's calls.
    [[nodiscard]] ErrorOr<void> SwitchMode(uint32_t mode);

    // Reached by calls whose four pointers are all non-null; others fail earlier and leave it
    // armed.
    void FailGetMode(EFI_STATUS status, unsigned times = 1) { m_getModeFaults.Arm(status, std::nullopt, times); }
    // Reached by requests that match a listed mode; an unsupported one leaves it armed.
    void FailSetMode(EFI_STATUS status, unsigned times = 1) { m_setModeFaults.Arm(status, std::nullopt, times); }
    // Blt offers its operation when it asks for a fault, so one can be aimed at a single kind of
    // blit.
    void FailBlt(EFI_STATUS status, std::optional<BltOperation> operation = std::nullopt, unsigned times = 1)
    {
        m_bltFaults.Arm(status, operation, times);
    }
    void ClearFaults();

    [[nodiscard]] uint32_t CurrentMode() const { return m_current; }
    // Throws std::out_of_range for an index past the list, through at().
    [[nodiscard]] UgaModeSpec const& ModeSpec(uint32_t mode) const { return m_options.Modes.at(mode); }
    [[nodiscard]] uint32_t Width() const { return m_frameBuffer.Width(); }
    [[nodiscard]] uint32_t Height() const { return m_frameBuffer.Height(); }
    // Includes calls refused for a null pointer, but not those stopped by an injected protocol
    // failure.
    [[nodiscard]] uint64_t GetModeCalls() const { return m_getModeCalls; }
    [[nodiscard]] uint64_t SetModeCalls() const { return m_setModeCalls; }
    [[nodiscard]] BltCounters const& Blts() const { return m_frameBuffer.Counters(); }
    [[nodiscard]] GraphicsFrameBuffer& FrameBuffer() { return m_frameBuffer; }

    [[nodiscard]] uint32_t Pixel(uint32_t x, uint32_t y) const { return m_frameBuffer.Pixel(x, y); }
    [[nodiscard]] ScreenImage const& Screen() const { return m_frameBuffer.Screen(); }
    [[nodiscard]] std::optional<PngError> WritePng(std::filesystem::path const& path) const;

private:
    struct Instance;
    struct Services;

    UgaController(UgaControllerOptions options, size_t capacityPixels);
    void EnterMode(uint32_t mode);

    [[nodiscard]] EFI_STATUS GetMode(UINT32* width, UINT32* height, UINT32* colorDepth, UINT32* refreshRate);
    [[nodiscard]] EFI_STATUS SetMode(UINT32 width, UINT32 height, UINT32 colorDepth, UINT32 refreshRate);
    [[nodiscard]] EFI_STATUS Blt(EFI_UGA_PIXEL* buffer, uint32_t operation, UINTN sourceX, UINTN sourceY,
        UINTN destinationX, UINTN destinationY, UINTN width, UINTN height, UINTN delta);

    UgaControllerOptions m_options;
    // Instance is incomplete here, which is why the destructor is defined in the source file. On
    // the heap, its address stays fixed for clients that hold the protocol.
    std::unique_ptr<Instance> m_instance;
    GraphicsFrameBuffer m_frameBuffer;
    uint32_t m_current { 0 };
    EFI_HANDLE m_handle { nullptr };
    DeviceFaults m_getModeFaults;
    DeviceFaults m_setModeFaults;
    BltFaults m_bltFaults;
    uint64_t m_getModeCalls { 0 };
    uint64_t m_setModeCalls { 0 };
};

}
