#pragma once

#include "PciFunction.h"
#include "ScreenImage.h"
#include "VideoMemory.h"

#include <cstdint>

namespace Emulator {

// A video function: a PCI function with video memory and a visible screen.
class DisplayAdapter : public PciFunction {
public:
    DisplayAdapter(std::string label, PciIdentity const& identity, size_t videoMemorySize)
        : PciFunction(std::move(label), identity, PciHeaderType::Endpoint)
        , m_videoMemory(videoMemorySize)
    {
    }

    [[nodiscard]] virtual uint32_t ScreenWidth() const = 0;
    [[nodiscard]] virtual uint32_t ScreenHeight() const = 0;

    // The pixel the monitor shows at (x, y) as 0x00RRGGBB; 0 outside the screen.
    [[nodiscard]] virtual uint32_t Pixel(uint32_t x, uint32_t y) const = 0;

    // The whole visible screen.
    [[nodiscard]] ScreenImage Pixels() const
    {
        ScreenImage image { .width = ScreenWidth(), .height = ScreenHeight(), .pixels = {} };
        image.pixels.reserve(size_t { image.width } * image.height);
        for (uint32_t y = 0; y < image.height; ++y) {
            for (uint32_t x = 0; x < image.width; ++x)
                image.pixels.push_back(Pixel(x, y));
        }
        return image;
    }

    [[nodiscard]] VideoMemory& Memory() { return m_videoMemory; }
    [[nodiscard]] VideoMemory const& Memory() const { return m_videoMemory; }

private:
    VideoMemory m_videoMemory;
};

}
