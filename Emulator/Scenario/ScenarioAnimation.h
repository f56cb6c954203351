#pragma once

// The boot as an animated PNG: one frame per visible change, each frame only the rectangle
// that changed, played faster than the boot ran. Written chunk by chunk (acTL, fcTL, IDAT,
// fdAT) with zlib, since libpng has no animation support. A long boot has thousands of
// frames: each is filtered with one fixed filter and deflated at the fastest level, which
// costs a little size and none of the pixels.

#include <Emulator/Machine/ScreenImage.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Emulator {

// The film keeps the boot's clock at speedUp: a frame is shown when the boot reached it,
// divided by speedUp. A frame stays at least shortestFrameMs so a burst of changes can be
// seen; the frame after such a burst starts late by what the burst overran, and the film
// is back on the clock at the first gap long enough, so only a burst at the very end
// makes the film longer than the boot at speedUp.
struct AnimationTiming {
    unsigned speedUp { 10 };            // boot milliseconds per shown millisecond
    unsigned shortestFrameMs { 120 };   // so a burst of changes stays visible
    unsigned lastFrameMs { 4000 };      // the final screen, before the loop restarts
};

// A frame's delay as the format stores it: numerator / denominator seconds, each 16 bits.
struct FrameDelay {
    uint16_t numerator { 0 };
    uint16_t denominator { 1000 };
};

class ApngWriter {
public:
    explicit ApngWriter(AnimationTiming timing = {});
    ~ApngWriter();
    ApngWriter(ApngWriter const&) = delete;
    ApngWriter& operator=(ApngWriter const&) = delete;

    // Frames come in time order and all have the first frame's size; a frame equal to the
    // one before adds nothing. Changed says which rows may differ from the frame before: only
    // those are compared, and the frame holds only the rectangle that changed.
    void AddFrame(ScreenImage const& image, uint64_t atMilliseconds, RowRange changed);
    void AddFrame(ScreenImage const& image, uint64_t atMilliseconds)
    {
        AddFrame(image, atMilliseconds, { 0, image.height });
    }

    [[nodiscard]] size_t FrameCount() const { return m_frames.size(); }
    // Writes the file; an error is a sentence.
    [[nodiscard]] std::optional<std::string> Write(std::filesystem::path const& path) const;
    [[nodiscard]] std::vector<uint8_t> Encode() const;

    // Each frame's delay in milliseconds, in order.
    [[nodiscard]] std::vector<uint64_t> DelaysMs() const;
    [[nodiscard]] static FrameDelay Encoded(uint64_t milliseconds);

private:
    struct Frame {
        uint32_t x { 0 };
        uint32_t y { 0 };
        uint32_t width { 0 };
        uint32_t height { 0 };
        uint64_t atMilliseconds { 0 };
        std::vector<uint8_t> compressed;   // zlib stream of the filtered rows
    };

    // Deflates the frames' rectangles on a thread of its own, in the order they came, so
    // that a boot does not wait for its film.
    class Deflating;
    // Puts the compressed stream of every frame added so far in place, waiting for them.
    void Settle() const;

    AnimationTiming m_timing;
    ScreenImage m_previous;
    mutable std::vector<Frame> m_frames;
    mutable size_t m_settled { 0 };   // frames whose stream is in place
    std::unique_ptr<Deflating> m_deflating;
};

}
