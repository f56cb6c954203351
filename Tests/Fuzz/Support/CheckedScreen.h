// A drawing target for the fuzz targets that run the feature's composition (through the
// pre-memory image's composer): a 1024 x 768 screen in memory. Every FillRect and
// WriteRow must lie wholly on the screen, or the run ends: nothing may be drawn outside
// it. A WriteRow's pixels are all read, so a row handed over shorter than its count is an
// overflow the sanitizer reports.

#pragma once

#include "FuzzCheck.h"

#include <EarlyVideoOps.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

namespace Fuzz {

class CheckedScreen {
public:
    static constexpr UINTN Width = SPLASH_SCREEN_WIDTH;
    static constexpr UINTN Height = SPLASH_SCREEN_HEIGHT;
    // No drawing writes bits 24 to 31.
    static constexpr uint32_t Untouched = 0xA5A5A5A5;

    CheckedScreen()
        : m_pixels(&Storage())
    {
        std::fill(m_pixels->begin(), m_pixels->end(), Untouched);
        m_ops.Open = Open;
        m_ops.Close = Close;
        m_ops.SetMode = SetMode;
        m_ops.FillRect = FillRect;
        m_ops.WriteRow = WriteRow;
    }
    CheckedScreen(CheckedScreen const&) = delete;
    CheckedScreen& operator=(CheckedScreen const&) = delete;

    [[nodiscard]] EarlyVideoOps* Target() { return &m_ops; }
    [[nodiscard]] uint32_t At(UINTN x, UINTN y) const { return (*m_pixels)[y * Width + x]; }
    [[nodiscard]] uint32_t const* Row(UINTN y) const { return &(*m_pixels)[y * Width]; }
    [[nodiscard]] uint64_t Calls() const { return m_calls; }

private:
    // One screen's memory for the whole run, so that no input pays for fresh pages.
    static std::vector<uint32_t>& Storage()
    {
        static std::vector<uint32_t> pixels(Width * Height);
        return pixels;
    }
    static CheckedScreen& Of(EarlyVideoOps* ops) { return *reinterpret_cast<CheckedScreen*>(ops); }
    static void CheckOnScreen(UINTN x, UINTN y, UINTN width, UINTN height, char const* call)
    {
        FUZZ_CHECK(x <= Width && width <= Width - x && y <= Height && height <= Height - y,
            "%s at (%zu, %zu) of %zu x %zu leaves the screen", call, size_t(x), size_t(y), size_t(width),
            size_t(height));
    }

    static EFI_STATUS EFIAPI Open(EarlyVideoOps*, EARLY_VIDEO_DEVICE_INFO*) { return EFI_SUCCESS; }
    static VOID EFIAPI Close(EarlyVideoOps*, EARLY_VIDEO_DEVICE_INFO*) {}
    static EFI_STATUS EFIAPI SetMode(EarlyVideoOps*) { return EFI_SUCCESS; }
    static VOID EFIAPI FillRect(EarlyVideoOps* ops, UINTN x, UINTN y, UINTN width, UINTN height, UINT32 colour)
    {
        CheckOnScreen(x, y, width, height, "FillRect");
        auto& self = Of(ops);
        ++self.m_calls;
        for (UINTN row = y; row < y + height; ++row)
            std::fill_n(&(*self.m_pixels)[row * Width + x], width, colour);
    }
    static VOID EFIAPI WriteRow(EarlyVideoOps* ops, UINTN x, UINTN y, UINTN count, CONST UINT32* pixels)
    {
        CheckOnScreen(x, y, count, 1, "WriteRow");
        auto& self = Of(ops);
        ++self.m_calls;
        std::memcpy(&(*self.m_pixels)[y * Width + x], pixels, count * sizeof(UINT32));
    }

    EarlyVideoOps m_ops {};   // first: the slots find the screen from it
    std::vector<uint32_t>* m_pixels;
    uint64_t m_calls { 0 };
};

static_assert(std::is_standard_layout_v<CheckedScreen>, "the drawing target is the screen's first member");

}
