#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include <Uefi.h>
#include <Emulator/Machine/ScreenCache.h>
#include <Emulator/Machine/ScreenImage.h>

#include "DeviceFaults.h"

namespace Emulator {

// The block-transfer operations GOP and UGA Draw share, with the same numbers in both.
enum class BltOperation : uint32_t {
    VideoFill = 0,
    VideoToBuffer = 1,
    BufferToVideo = 2,
    VideoToVideo = 3,
};
inline constexpr size_t BltOperationCount = 4;

// Failures a test arms on Blt, on every operation or on one: the next such calls return
// the status and change nothing. An operation number outside the four takes none.
class BltFaults {
public:
    void Arm(EFI_STATUS status, std::optional<BltOperation> operation = std::nullopt, unsigned times = 1)
    {
        std::optional<uint32_t> selector;
        if (operation)
            selector = static_cast<uint32_t>(*operation);
        m_faults.Arm(status, selector, times);
    }
    void Clear() { m_faults.Clear(); }
    [[nodiscard]] std::optional<EFI_STATUS> Take(uint32_t operation)
    {
        return operation < BltOperationCount ? m_faults.Take(operation) : std::nullopt;
    }

private:
    DeviceFaults m_faults;
};

// Calls and pixels per operation; only calls that did their work count pixels.
struct BltCounters {
    std::array<uint64_t, BltOperationCount> Calls {};
    std::array<uint64_t, BltOperationCount> Pixels {};
    uint64_t Rejected { 0 };
    // Calls a test made fail (counted in Calls, not in Rejected: the caller asked well).
    uint64_t Injected { 0 };
    // Calls whose rectangle wraps past the top of UINTN (a coordinate that went below
    // zero): rejected here, but a GOP whose range check adds coordinate and extent would
    // let them through and write outside its frame buffer.
    uint64_t Wrapped { 0 };

    [[nodiscard]] uint64_t CallsOf(BltOperation operation) const { return Calls[static_cast<size_t>(operation)]; }
    [[nodiscard]] uint64_t PixelsOf(BltOperation operation) const { return Pixels[static_cast<size_t>(operation)]; }
    [[nodiscard]] uint64_t TotalCalls() const { return Calls[0] + Calls[1] + Calls[2] + Calls[3]; }
};

// One Blt call as the device saw it, for tests that check what a driver asked for.
struct BltCall {
    uint32_t Operation { 0 };
    UINTN SourceX { 0 };
    UINTN SourceY { 0 };
    UINTN DestinationX { 0 };
    UINTN DestinationY { 0 };
    UINTN Width { 0 };
    UINTN Height { 0 };
    UINTN Delta { 0 };
    EFI_STATUS Status { EFI_SUCCESS };
    EFI_TPL Tpl { TPL_APPLICATION };   // the caller's, when the call came
};

// The pixel store of an emulated display controller: 32-bit pixels, blue in the low byte
// (the byte order of EFI_GRAPHICS_OUTPUT_BLT_PIXEL), a visible width × height with a scan
// line of at least the width. The storage is allocated once for the largest shape and
// never moves, so a frame-buffer base handed out stays valid across mode changes.
//
// Blt follows what real GOP drivers do with the UEFI rules:
// - an operation number above VideoToVideo, a zero width or height, or a missing buffer
//   for an operation that reads or writes one is EFI_INVALID_PARAMETER;
// - a source rectangle (VideoToBuffer, VideoToVideo) or destination rectangle (VideoFill,
//   BufferToVideo, VideoToVideo) reaching past the visible screen is EFI_INVALID_PARAMETER,
//   and nothing is drawn;
// - VideoFill takes its colour from BltBuffer[0]; a Delta of 0 means Width × 4 bytes;
// - VideoToVideo copies as if through a temporary, so overlapping rectangles are safe.
//
// Screen() keeps the picture between looks and copies only the rows that Blt, Fill,
// SetPixel or a new shape wrote since; a store straight through Base() is seen by Pixel()
// at once and by Screen() only with the next write to its row.
class GraphicsFrameBuffer {
public:
    explicit GraphicsFrameBuffer(size_t capacityPixels);

    // Changes the visible shape; false if it does not fit the storage.
    [[nodiscard]] bool Reshape(uint32_t width, uint32_t height, uint32_t pixelsPerScanLine);
    void Fill(uint32_t pixel);

    // With an injected status the call is counted and logged but does nothing. Tpl is the
    // caller's task priority, kept in the call log.
    [[nodiscard]] EFI_STATUS Blt(void* bltBuffer, uint32_t operation, UINTN sourceX, UINTN sourceY, UINTN destinationX,
        UINTN destinationY, UINTN width, UINTN height, UINTN delta, std::optional<EFI_STATUS> injected = std::nullopt,
        EFI_TPL tpl = TPL_APPLICATION);

    [[nodiscard]] uint32_t Width() const { return m_width; }
    [[nodiscard]] uint32_t Height() const { return m_height; }
    [[nodiscard]] uint32_t PixelsPerScanLine() const { return m_stride; }
    [[nodiscard]] uint32_t* Base() { return m_pixels.get(); }
    [[nodiscard]] size_t VisibleBytes() const { return size_t { m_stride } * m_height * 4; }

    // What the display shows, 0x00RRGGBB (the reserved byte dropped).
    [[nodiscard]] uint32_t Pixel(uint32_t x, uint32_t y) const;
    [[nodiscard]] ScreenImage const& Screen() const;
    void SetPixel(uint32_t x, uint32_t y, uint32_t pixel);
    // The version of the look that last changed row y, and of the last look that changed any.
    [[nodiscard]] uint64_t RowVersion(uint32_t y) const { return m_screen.RowVersion(y); }
    [[nodiscard]] uint64_t ScreenVersion() const { return m_screen.Version(); }
    [[nodiscard]] std::vector<ScreenCache::RowChange> const* ChangesSince(uint64_t seen) const
    {
        return m_screen.ChangesSince(seen);
    }

    [[nodiscard]] BltCounters const& Counters() const { return m_counters; }
    void ResetCounters() { m_counters = {}; }
    // The call log is off until a test turns it on; it then keeps every call.
    void RecordCalls(bool record) { m_recording = record; }
    [[nodiscard]] std::vector<BltCall> const& Calls() const { return m_calls; }
    void ClearCalls() { m_calls.clear(); }

private:
    [[nodiscard]] EFI_STATUS Transfer(uint8_t* buffer, BltOperation operation, UINTN sourceX, UINTN sourceY,
        UINTN destinationX, UINTN destinationY, UINTN width, UINTN height, UINTN delta);
    [[nodiscard]] bool InsideScreen(UINTN x, UINTN y, UINTN width, UINTN height) const;
    [[nodiscard]] uint32_t& At(UINTN x, UINTN y) { return m_pixels[y * m_stride + x]; }
    // Rows [first, first + count) were written.
    void RowsWritten(UINTN first, UINTN count);

    struct Release {
        void operator()(uint32_t* pixels) const { std::free(pixels); }
    };
    // Zeroed by calloc, so the host commits only the pages a shape touches.
    std::unique_ptr<uint32_t[], Release> m_pixels;
    size_t m_capacity { 0 };
    std::vector<uint64_t> m_rowWrites;   // per scan line, the write count when last written
    uint64_t m_writes { 0 };
    mutable ScreenCache m_screen;
    mutable uint64_t m_looked { 0 };   // the write count at the last look
    uint32_t m_width { 0 };
    uint32_t m_height { 0 };
    uint32_t m_stride { 0 };
    BltCounters m_counters;
    bool m_recording { false };
    std::vector<BltCall> m_calls;
};

}
