#include "ScenarioAnimation.h"

#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace Emulator {

namespace {

void PutBigEndian32(std::vector<uint8_t>& bytes, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back(static_cast<uint8_t>(value >> shift));
}

void PutBigEndian16(std::vector<uint8_t>& bytes, uint16_t value)
{
    bytes.push_back(static_cast<uint8_t>(value >> 8));
    bytes.push_back(static_cast<uint8_t>(value));
}

void PutChunk(std::vector<uint8_t>& file, char const (&type)[5], std::vector<uint8_t> const& data)
{
    PutBigEndian32(file, static_cast<uint32_t>(data.size()));
    size_t const typeAt = file.size();
    file.insert(file.end(), type, type + 4);
    file.insert(file.end(), data.begin(), data.end());
    // The CRC covers the type and the data, not the length.
    auto const crc = crc32(0, file.data() + typeAt, static_cast<uInt>(4 + data.size()));
    PutBigEndian32(file, static_cast<uint32_t>(crc));
}

// One deflate state per thread, reset for every frame: setting one up (a quarter of a
// megabyte, cleared) cost more than filtering and deflating a progress step's rectangle.
class FrameDeflater {
public:
    // The fastest level and a small hash: a progress step's frame is a few kilobytes, and a
    // reset clears the whole hash table (64 KiB at the default memory level, 2 KiB at 3,
    // which deflates these frames as small).
    FrameDeflater() { m_ready = deflateInit2(&m_stream, Z_BEST_SPEED, Z_DEFLATED, 15, 3, Z_DEFAULT_STRATEGY) == Z_OK; }
    ~FrameDeflater()
    {
        if (m_ready)
            deflateEnd(&m_stream);
    }
    FrameDeflater(FrameDeflater const&) = delete;
    FrameDeflater& operator=(FrameDeflater const&) = delete;

    // The zlib stream of Raw; empty if zlib fails.
    std::vector<uint8_t> Deflate(std::vector<uint8_t>& raw)
    {
        if (!m_ready || deflateReset(&m_stream) != Z_OK)
            return {};
        // Into scratch room for the worst case, kept between frames; the film keeps only a
        // copy of what came out (a progress step's frame deflates to a hundredth of its bound).
        m_out.resize(deflateBound(&m_stream, static_cast<uLong>(raw.size())));
        m_stream.next_in = raw.data();
        m_stream.avail_in = static_cast<uInt>(raw.size());
        m_stream.next_out = m_out.data();
        m_stream.avail_out = static_cast<uInt>(m_out.size());
        if (deflate(&m_stream, Z_FINISH) != Z_STREAM_END)
            return {};
        return std::vector<uint8_t>(m_out.begin(), m_out.begin() + std::ptrdiff_t(m_stream.total_out));
    }

    // The scratch rows of the frame being filtered, kept between frames.
    std::vector<uint8_t> raw;

private:
    z_stream m_stream {};
    bool m_ready { false };
    std::vector<uint8_t> m_out;
};

// The rectangle's rows as RGB scanlines, each with the Sub filter (the difference to the
// pixel on the left, which a splash of level rows and flat boxes mostly turns into zeros),
// deflated at the fastest level.
std::vector<uint8_t> CompressRectangle(
    ScreenImage const& image, uint32_t x0, uint32_t y0, uint32_t width, uint32_t height)
{
    constexpr uint8_t SubFilter = 1;
    thread_local FrameDeflater deflater;
    size_t const stride = size_t { width } * 3;
    auto& raw = deflater.raw;
    raw.resize((stride + 1) * height);
    uint8_t* out = raw.data();
    for (uint32_t y = 0; y < height; ++y) {
        *out++ = SubFilter;
        uint32_t const* row = image.pixels.data() + size_t { y0 + y } * image.width + x0;
        uint32_t left = 0;
        for (uint32_t x = 0; x < width; ++x, out += 3) {
            uint32_t const pixel = row[x];
            out[0] = static_cast<uint8_t>((pixel >> 16) - (left >> 16));
            out[1] = static_cast<uint8_t>((pixel >> 8) - (left >> 8));
            out[2] = static_cast<uint8_t>(pixel - left);
            left = pixel;
        }
    }
    return deflater.Deflate(raw);
}

}

class ApngWriter::Deflating {
public:
    Deflating()
        : m_thread([this] { Run(); })
    {
    }
    ~Deflating()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    Deflating(Deflating const&) = delete;
    Deflating& operator=(Deflating const&) = delete;

    // The rectangle's own copy of its pixels: the screen goes on changing. A boot of
    // whole-screen changes waits here rather than queue gigabytes.
    void Add(ScreenImage rectangle)
    {
        std::unique_lock lock(m_mutex);
        m_room.wait(lock, [&] { return m_queuedPixels < MaxQueuedPixels; });
        m_queuedPixels += rectangle.pixels.size();
        m_queue.push_back(std::move(rectangle));
        // The worker is woken for a batch, not for every frame: waking it took longer than
        // deflating a progress step's frame. It empties the queue before it sleeps again.
        if (m_queue.size() >= WakeFrames || m_queuedPixels >= WakePixels)
            m_wake.notify_one();
    }

    // The streams of every rectangle added since the last call, in order, once deflated.
    std::vector<std::vector<uint8_t>> Take()
    {
        std::unique_lock lock(m_mutex);
        m_wake.notify_one();
        m_room.wait(lock, [&] { return m_queue.empty() && !m_busy; });
        return std::exchange(m_done, {});
    }

private:
    static constexpr size_t MaxQueuedPixels = size_t { 8 } << 20;
    static constexpr size_t WakeFrames = 32;
    static constexpr size_t WakePixels = size_t { 1 } << 20;

    void Run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [&] { return m_stopping || !m_queue.empty(); });
            if (m_queue.empty())
                return;
            auto rectangle = std::move(m_queue.front());
            m_queue.pop_front();
            m_busy = true;
            lock.unlock();
            auto compressed = CompressRectangle(rectangle, 0, 0, rectangle.width, rectangle.height);
            lock.lock();
            m_queuedPixels -= rectangle.pixels.size();
            m_done.push_back(std::move(compressed));
            m_busy = false;
            m_room.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;   // work came, or the end
    std::condition_variable m_room;   // a rectangle is done
    std::deque<ScreenImage> m_queue;
    size_t m_queuedPixels { 0 };
    bool m_busy { false };
    bool m_stopping { false };
    std::vector<std::vector<uint8_t>> m_done;
    std::thread m_thread;   // last: it starts once everything else is there
};

ApngWriter::ApngWriter(AnimationTiming timing)
    : m_timing(timing)
{
}

ApngWriter::~ApngWriter() = default;

void ApngWriter::Settle() const
{
    if (m_deflating == nullptr)
        return;
    for (auto& stream : m_deflating->Take())
        m_frames[m_settled++].compressed = std::move(stream);
}

void ApngWriter::AddFrame(ScreenImage const& image, uint64_t atMilliseconds, RowRange changed)
{
    if (image.width == 0 || image.height == 0)
        return;
    if (m_deflating == nullptr)
        m_deflating = std::make_unique<Deflating>();
    if (m_frames.empty()) {
        m_frames.push_back({ 0, 0, image.width, image.height, atMilliseconds, {} });
        m_deflating->Add(image);
        m_previous = image;
        return;
    }
    if (image.width != m_previous.width || image.height != m_previous.height)
        return;
    // Only the bounding box of what changed; the frame before stays under it. Nothing
    // changed outside the columns the caller names, so the search stays inside them.
    uint32_t left = image.width;
    uint32_t top = image.height;
    uint32_t right = 0;
    uint32_t bottom = 0;
    uint32_t const from = std::min(changed.left, image.width);
    uint32_t const to = std::min(changed.right, image.width);
    if (from >= to)
        return;
    size_t const spanBytes = size_t { to - from } * sizeof(uint32_t);
    for (uint32_t y = changed.first; y < std::min(changed.end, image.height); ++y) {
        uint32_t const* now = image.pixels.data() + size_t { y } * image.width;
        uint32_t* before = m_previous.pixels.data() + size_t { y } * image.width;
        if (std::memcmp(now + from, before + from, spanBytes) == 0)
            continue;
        // The first and last differing pixels, found a run at a time (the span differs, so
        // both exist).
        constexpr uint32_t Run = 16;
        uint32_t first = from;
        while (first + Run <= to && std::memcmp(now + first, before + first, Run * sizeof(uint32_t)) == 0)
            first += Run;
        while (now[first] == before[first])
            ++first;
        uint32_t last = to;
        while (last >= first + Run && std::memcmp(now + last - Run, before + last - Run, Run * sizeof(uint32_t)) == 0)
            last -= Run;
        --last;
        while (now[last] == before[last])
            --last;
        left = std::min(left, first);
        right = std::max(right, last);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
        // The pixels around the differing ones are the same already.
        std::memcpy(before + first, now + first, size_t { last - first + 1 } * sizeof(uint32_t));
    }
    if (top > bottom)
        return;
    uint32_t const width = right - left + 1;
    uint32_t const height = bottom - top + 1;
    m_frames.push_back({ left, top, width, height, atMilliseconds, {} });
    ScreenImage rectangle { width, height, {} };
    rectangle.pixels.reserve(size_t { width } * height);
    for (uint32_t y = 0; y < height; ++y) {
        auto const from = image.pixels.begin() + std::ptrdiff_t(size_t { top + y } * image.width + left);
        rectangle.pixels.insert(rectangle.pixels.end(), from, from + width);
    }
    m_deflating->Add(std::move(rectangle));
}

std::vector<uint64_t> ApngWriter::DelaysMs() const
{
    // When each frame comes on in the film, in milliseconds from the first.
    std::vector<uint64_t> delays;
    if (m_frames.empty())
        return delays;
    auto const speedUp = std::max(1u, m_timing.speedUp);
    auto const start = m_frames.front().atMilliseconds;
    uint64_t shownAt = 0;
    for (size_t index = 0; index + 1 < m_frames.size(); ++index) {
        // On the boot's clock, rounded to the nearest shown millisecond, but never before
        // the frame before has had its shortest time.
        auto const clock = (m_frames[index + 1].atMilliseconds - start + speedUp / 2) / speedUp;
        auto const next = std::max<uint64_t>(clock, shownAt + m_timing.shortestFrameMs);
        delays.push_back(next - shownAt);
        shownAt = next;
    }
    delays.push_back(m_timing.lastFrameMs);
    return delays;
}

FrameDelay ApngWriter::Encoded(uint64_t milliseconds)
{
    // Milliseconds while they fit 16 bits, then coarser units; past 65535 s it is cut.
    for (uint16_t const perSecond : { 1000, 100, 10 }) {
        auto const units = (milliseconds * perSecond + 500) / 1000;
        if (units <= UINT16_MAX)
            return { static_cast<uint16_t>(units), perSecond };
    }
    return { static_cast<uint16_t>(std::min<uint64_t>((milliseconds + 500) / 1000, UINT16_MAX)), 1 };
}

std::vector<uint8_t> ApngWriter::Encode() const
{
    Settle();
    std::vector<uint8_t> file { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n' };
    if (m_frames.empty())
        return {};
    auto const& first = m_frames.front();

    std::vector<uint8_t> header;
    PutBigEndian32(header, first.width);
    PutBigEndian32(header, first.height);
    header.insert(header.end(), { 8, 2, 0, 0, 0 });   // 8-bit RGB, deflate, adaptive filters, no interlace
    PutChunk(file, "IHDR", header);

    std::vector<uint8_t> control;
    PutBigEndian32(control, static_cast<uint32_t>(m_frames.size()));
    PutBigEndian32(control, 0);   // loop for ever
    PutChunk(file, "acTL", control);

    uint32_t sequence = 0;
    auto const delays = DelaysMs();
    for (size_t index = 0; index < m_frames.size(); ++index) {
        auto const& frame = m_frames[index];
        std::vector<uint8_t> frameControl;
        PutBigEndian32(frameControl, sequence++);
        PutBigEndian32(frameControl, frame.width);
        PutBigEndian32(frameControl, frame.height);
        PutBigEndian32(frameControl, frame.x);
        PutBigEndian32(frameControl, frame.y);
        auto const delay = Encoded(delays[index]);
        PutBigEndian16(frameControl, delay.numerator);
        PutBigEndian16(frameControl, delay.denominator);
        frameControl.push_back(0);   // dispose: leave the frame in place
        frameControl.push_back(0);   // blend: replace the rectangle
        PutChunk(file, "fcTL", frameControl);
        if (index == 0) {
            // The first frame is also the still image a viewer without animation shows.
            PutChunk(file, "IDAT", frame.compressed);
        } else {
            std::vector<uint8_t> data;
            PutBigEndian32(data, sequence++);
            data.insert(data.end(), frame.compressed.begin(), frame.compressed.end());
            PutChunk(file, "fdAT", data);
        }
    }
    PutChunk(file, "IEND", {});
    return file;
}

std::optional<std::string> ApngWriter::Write(std::filesystem::path const& path) const
{
    if (m_frames.empty())
        return "no frames to write";
    auto const bytes = Encode();
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<char const*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!file)
        return "cannot write " + path.string();
    return std::nullopt;
}

}
