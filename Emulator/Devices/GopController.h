#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include <Uefi.h>
#include <Protocol/GraphicsOutput.h>

#include <Emulator/Machine/PngFile.h>
#include <Emulator/Machine/ScreenImage.h>
#include <Emulator/Uefi/ErrorOr.h>

#include "DeviceFaults.h"
#include "GraphicsControllerPath.h"
#include "GraphicsFrameBuffer.h"

namespace Emulator {

class HandleDatabase;
class PoolAllocator;

struct GopModeSpec {
    uint32_t Width { 0 };
    uint32_t Height { 0 };
    // 0: the width; a larger value gives the mode a padded scan line.
    uint32_t PixelsPerScanLine { 0 };
};

struct GopControllerOptions {
    std::vector<GopModeSpec> Modes { { 1024, 768 }, { 800, 600 }, { 640, 480 } };
    uint32_t InitialMode { 0 };
    GraphicsControllerPath Path {};
};

// A display controller with a Graphics Output Protocol over its own frame buffer (32-bit
// pixels, blue-green-red-reserved), as a GOP driver leaves it once it has started: a
// handle with the output's device path and the GOP.
//
// QueryMode hands out its information from the boot-services pool, for the caller to free.
// SetMode to any mode, the current one included, clears the screen to black. Blt follows
// GraphicsFrameBuffer's rules against the current mode. Tests can make QueryMode, SetMode
// and Blt fail with chosen statuses, switch the mode as another agent would, and read the
// screen, the counters and the modes set.
class GopController {
public:
    [[nodiscard]] static ErrorOr<std::unique_ptr<GopController>> Create(
        PoolAllocator& pool, GopControllerOptions options = {});
    ~GopController();
    GopController(GopController const&) = delete;
    GopController& operator=(GopController const&) = delete;

    // Installs the device path (if the options give one) and the GOP on a new handle.
    [[nodiscard]] ErrorOr<EFI_HANDLE> Install(HandleDatabase& handles);
    [[nodiscard]] EFI_HANDLE Handle() const { return m_handle; }
    [[nodiscard]] EFI_GRAPHICS_OUTPUT_PROTOCOL* Protocol();

    // Another agent's SetMode, behind the back of whoever drives the screen: the same
    // change and the same clear, but not counted among the protocol's calls.
    [[nodiscard]] ErrorOr<void> SwitchMode(uint32_t mode);

    // Fault injection: the next calls (of one mode number, for QueryMode and SetMode; of
    // one operation, for Blt) fail with the status and change nothing.
    void FailQueryMode(EFI_STATUS status, std::optional<uint32_t> mode = std::nullopt, unsigned times = 1)
    {
        m_queryModeFaults.Arm(status, mode, times);
    }
    void FailSetMode(EFI_STATUS status, std::optional<uint32_t> mode = std::nullopt, unsigned times = 1)
    {
        m_setModeFaults.Arm(status, mode, times);
    }
    void FailBlt(EFI_STATUS status, std::optional<BltOperation> operation = std::nullopt, unsigned times = 1)
    {
        m_bltFaults.Arm(status, operation, times);
    }
    void ClearFaults();

    [[nodiscard]] uint32_t CurrentMode() const { return m_mode.Mode; }
    [[nodiscard]] uint32_t MaxMode() const { return m_mode.MaxMode; }
    [[nodiscard]] GopModeSpec const& ModeSpec(uint32_t mode) const { return m_options.Modes.at(mode); }
    [[nodiscard]] uint32_t Width() const { return m_frameBuffer.Width(); }
    [[nodiscard]] uint32_t Height() const { return m_frameBuffer.Height(); }

    [[nodiscard]] uint64_t QueryModeCalls() const { return m_queryModeCalls; }
    [[nodiscard]] uint64_t SetModeCalls() const { return m_setModeCalls; }
    // Mode numbers of the protocol's SetMode calls that succeeded, in order.
    [[nodiscard]] std::vector<uint32_t> const& ModesSet() const { return m_modesSet; }
    [[nodiscard]] BltCounters const& Blts() const { return m_frameBuffer.Counters(); }
    [[nodiscard]] GraphicsFrameBuffer& FrameBuffer() { return m_frameBuffer; }
    [[nodiscard]] GraphicsFrameBuffer const& FrameBuffer() const { return m_frameBuffer; }

    [[nodiscard]] uint32_t Pixel(uint32_t x, uint32_t y) const { return m_frameBuffer.Pixel(x, y); }
    [[nodiscard]] ScreenImage const& Screen() const { return m_frameBuffer.Screen(); }
    [[nodiscard]] std::optional<PngError> WritePng(std::filesystem::path const& path) const;

private:
    struct Instance;
    struct Services;

    GopController(PoolAllocator& pool, GopControllerOptions options, size_t capacityPixels);
    void EnterMode(uint32_t mode);

    [[nodiscard]] EFI_STATUS QueryMode(UINT32 mode, UINTN* sizeOfInfo, EFI_GRAPHICS_OUTPUT_MODE_INFORMATION** info);
    [[nodiscard]] EFI_STATUS SetMode(UINT32 mode);
    [[nodiscard]] EFI_STATUS Blt(EFI_GRAPHICS_OUTPUT_BLT_PIXEL* buffer, uint32_t operation, UINTN sourceX,
        UINTN sourceY, UINTN destinationX, UINTN destinationY, UINTN width, UINTN height, UINTN delta);
    [[nodiscard]] EFI_GRAPHICS_OUTPUT_MODE_INFORMATION InformationOf(uint32_t mode) const;

    PoolAllocator& m_pool;
    GopControllerOptions m_options;
    std::unique_ptr<Instance> m_instance;
    EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE m_mode {};
    EFI_GRAPHICS_OUTPUT_MODE_INFORMATION m_info {};
    GraphicsFrameBuffer m_frameBuffer;
    EFI_HANDLE m_handle { nullptr };
    DeviceFaults m_queryModeFaults;
    DeviceFaults m_setModeFaults;
    BltFaults m_bltFaults;
    uint64_t m_queryModeCalls { 0 };
    uint64_t m_setModeCalls { 0 };
    std::vector<uint32_t> m_modesSet;
};

}
