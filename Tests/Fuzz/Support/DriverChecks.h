// What the fuzz targets that boot the driver share: resident loading of the host image
// (one mapping for the process, the globals of a fresh load at every boot), the guard
// band past the BMC adapter's screen, and the checks that nothing was left behind or
// done where it may not be.

#pragma once

#include "FuzzCheck.h"

#include <Emulator/Devices/GraphicsFrameBuffer.h>
#include <Emulator/Machine/DisplayAdapter.h>
#include <Emulator/Uefi/HostImage.h>
#include <Emulator/Uefi/UefiEnvironment.h>

#include <EarlyVideoOps.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace Fuzz {

inline void LoadHostImageResident()
{
    static bool const resident = (Emulator::HostImage::LoadResident(true), true);
    (void)resident;
}

// Video memory right below the screen's last row, set to a pattern before the boot: any
// store below the screen changes it. (A store right of the screen lands on the next row's
// start, which only the drawing targets' own checks see.)
class VideoGuardBand {
public:
    static constexpr size_t ScreenBytes = size_t { SPLASH_SCREEN_WIDTH } * SPLASH_SCREEN_HEIGHT * 4;
    static constexpr size_t Size = size_t { 1 } << 20;
    static constexpr uint8_t Pattern = 0xA5;

    explicit VideoGuardBand(Emulator::DisplayAdapter* adapter)
        : m_adapter(adapter)
    {
        if (m_adapter != nullptr)
            m_adapter->Memory().Fill(ScreenBytes, Size, Pattern);
    }
    void Check() const
    {
        if (m_adapter == nullptr)
            return;
        auto const changed = m_adapter->Memory().CountOther(ScreenBytes, Size, Pattern);
        FUZZ_CHECK(changed == 0, "%zu bytes of video memory below the screen were written", changed);
    }

private:
    Emulator::DisplayAdapter* m_adapter;
};

// The pool holds as many blocks as at the baseline, and nothing was freed wrongly or
// written past its end.
inline void CheckPool(Emulator::PoolAllocator const& pool, size_t baseline, char const* when)
{
    FUZZ_CHECK(pool.OutstandingBlocks() == baseline, "%zu pool blocks %s, %zu before", pool.OutstandingBlocks(), when,
        baseline);
    FUZZ_CHECK(pool.InvalidFrees() == 0, "%llu invalid frees", (unsigned long long)pool.InvalidFrees());
    FUZZ_CHECK(pool.GuardViolations() == 0, "%llu pool blocks written past their end",
        (unsigned long long)pool.GuardViolations());
}

// No service was called above the TPL UEFI allows it at.
inline void CheckTpl(Emulator::UefiEnvironment const& uefi)
{
    for (auto const& violation : uefi.TplViolations())
        FUZZ_CHECK(false, "%s called %llu times at TPL %llu",
            std::string(Emulator::ServiceName(violation.service)).c_str(), (unsigned long long)violation.calls,
            (unsigned long long)violation.tpl);
}

// No Blt asked for a rectangle off the screen, not even after another agent changed the
// mode behind the console's back.
inline void CheckBlts(Emulator::BltCounters const& blts)
{
    FUZZ_CHECK(blts.Wrapped == 0, "%llu Blt rectangles wrapped below zero", (unsigned long long)blts.Wrapped);
    FUZZ_CHECK(blts.Rejected == 0, "%llu Blt calls were refused (off the screen, or empty)",
        (unsigned long long)blts.Rejected);
}

}
