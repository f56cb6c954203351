/*
 * Holds an emulated screen's pixels in one fixed allocation and performs block transfers on them.
 * Blt does the bookkeeping of counters, injected failures and the call log, while Transfer checks
 * the rectangles and moves the pixels. The drawing paths report to RowsWritten, which stamps rows
 * with a growing write count, and Screen compares those stamps with the count at its last look to
 * recopy only what changed. The shape starts as 0×0, so a Reshape must succeed before anything can
 * be drawn.
 */
#include "GraphicsFrameBuffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace Emulator {

// A capacity of 0 still allocates one pixel, because calloc may return null for an empty request
// and that would look like running out of memory.
GraphicsFrameBuffer::GraphicsFrameBuffer(size_t capacityPixels)
    : m_pixels(static_cast<uint32_t*>(std::calloc(capacityPixels == 0 ? 1 : capacityPixels, sizeof(uint32_t))))
    , m_capacity(capacityPixels)
{
    if (!m_pixels)
        throw std::bad_alloc();
}

void GraphicsFrameBuffer::RowsWritten(UINTN first, UINTN count)
{
    ++m_writes;
    // The list only grows. After a change to a lower mode the extra stamps stay behind, which is
    // harmless because Screen asks only about visible rows and Reshape stamps those anew.
    if (m_rowWrites.size() < m_height)
        m_rowWrites.resize(m_height, 0);
    for (UINTN row = first; row < first + count && row < m_rowWrites.size(); ++row)
        m_rowWrites[row] = m_writes;
}

bool GraphicsFrameBuffer::Reshape(uint32_t width, uint32_t height, uint32_t pixelsPerScanLine)
{
    if (width == 0 || height == 0 || pixelsPerScanLine < width)
        return false;
    // Widened before multiplying, so the product is not cut to 32 bits. A refused shape leaves the
    // current one in place.
    if (size_t { pixelsPerScanLine } * height > m_capacity)
        return false;
    m_width = width;
    m_height = height;
    m_stride = pixelsPerScanLine;
    // A new stride maps the same storage to different rows, so every visible row counts as changed
    // even before anything is drawn.
    RowsWritten(0, m_height);
    return true;
}

void GraphicsFrameBuffer::Fill(uint32_t pixel)
{
    // The visible shape's scan lines; what lies beyond them the next shape fills itself.
    std::fill(m_pixels.get(), m_pixels.get() + size_t { m_stride } * m_height, pixel);
    RowsWritten(0, m_height);
}

uint32_t GraphicsFrameBuffer::Pixel(uint32_t x, uint32_t y) const
{
    // Outside the screen reads as 0, which a caller cannot tell from black.
    if (x >= m_width || y >= m_height)
        return 0;
    return m_pixels[size_t { y } * m_stride + x] & 0x00FFFFFFu;
}

void GraphicsFrameBuffer::SetPixel(uint32_t x, uint32_t y, uint32_t pixel)
{
    if (x < m_width && y < m_height) {
        m_pixels[size_t { y } * m_stride + x] = pixel;
        RowsWritten(y, 1);
    }
}

ScreenImage const& GraphicsFrameBuffer::Screen() const
{
    // With no write since the last look and the same size, the kept picture is returned without
    // copying.
    if (m_looked != m_writes || m_screen.Image().width != m_width || m_screen.Image().height != m_height) {
        uint64_t const since = m_looked;
        // A row is stale if its stamp is above the last look's count: after a look at 5, a Blt
        // stamps its rows 6 and they are copied, while rows stamped 5 or less are reported
        // unchanged.
        m_screen.Refresh(
            m_width, m_height, [&](uint32_t y) { return y < m_rowWrites.size() && m_rowWrites[y] > since; },
            [&](uint32_t y, uint32_t* row) {
                uint32_t const* source = m_pixels.get() + size_t { y } * m_stride;
                for (uint32_t x = 0; x < m_width; ++x)
                    row[x] = source[x] & 0x00FFFFFFu;
            });
        m_looked = m_writes;
    }
    return m_screen.Image();
}

// On a screen 800 wide, x 790 with width 20 fails because only 10 pixels remain. The test of x
// comes first, which keeps the subtraction from going below zero.
bool GraphicsFrameBuffer::InsideScreen(UINTN x, UINTN y, UINTN width, UINTN height) const
{
    // Written so that no sum can wrap, whatever the caller passed.
    return x <= m_width && width <= m_width - x && y <= m_height && height <= m_height - y;
}

EFI_STATUS GraphicsFrameBuffer::Blt(void* bltBuffer, uint32_t operation, UINTN sourceX, UINTN sourceY,
    UINTN destinationX, UINTN destinationY, UINTN width, UINTN height, UINTN delta, std::optional<EFI_STATUS> injected,
    EFI_TPL tpl)
{
    // Stays the answer for an unknown operation number, which is also kept away from the counter
    // arrays it would index out of range.
    EFI_STATUS status = EFI_INVALID_PARAMETER;
    if (operation < BltOperationCount)
        ++m_counters.Calls[operation];
    if (injected) {
        status = *injected;
        ++m_counters.Injected;
    } else {
        if (operation < BltOperationCount) {
            status = Transfer(static_cast<uint8_t*>(bltBuffer), static_cast<BltOperation>(operation), sourceX, sourceY,
                destinationX, destinationY, width, height, delta);
            // The product cannot overflow here, as success means the rectangle fitted the screen.
            if (status == EFI_SUCCESS)
                m_counters.Pixels[operation] += width * height;
        }
        if (status != EFI_SUCCESS)
            ++m_counters.Rejected;
    }
    // A fill has no source rectangle; every other operation reads one.
    auto const wraps = [](UINTN start, UINTN extent) { return start + extent < start; };
    // Unsigned sums wrap, so a start of -1 with an extent of 10 gives 9, which is less than the
    // start. This is tallied apart from the status, for injected calls too.
    bool const sourceWraps = operation != static_cast<uint32_t>(BltOperation::VideoFill)
        && (wraps(sourceX, width) || wraps(sourceY, height));
    if (sourceWraps || wraps(destinationX, width) || wraps(destinationY, height))
        ++m_counters.Wrapped;
    if (m_recording)
        m_calls.push_back(
            { operation, sourceX, sourceY, destinationX, destinationY, width, height, delta, status, tpl });
    return status;
}

// Each operation checks its screen rectangles before the first write, so a refused call leaves the
// picture untouched.
EFI_STATUS GraphicsFrameBuffer::Transfer(uint8_t* buffer, BltOperation operation, UINTN sourceX, UINTN sourceY,
    UINTN destinationX, UINTN destinationY, UINTN width, UINTN height, UINTN delta)
{
    if (width == 0 || height == 0)
        return EFI_INVALID_PARAMETER;
    if (operation != BltOperation::VideoToVideo && buffer == nullptr)
        return EFI_INVALID_PARAMETER;
    // A width of 10 gives 40 bytes. A huge width could wrap here, but InsideScreen refuses it
    // before delta is used.
    if (delta == 0)
        delta = width * sizeof(uint32_t);

    switch (operation) {
    case BltOperation::VideoFill: {
        if (!InsideScreen(destinationX, destinationY, width, height))
            return EFI_INVALID_PARAMETER;
        uint32_t colour;
        // Copied as bytes, since the caller's buffer need not be aligned for a 32-bit read.
        std::memcpy(&colour, buffer, sizeof(colour));
        for (UINTN y = 0; y < height; ++y)
            std::fill_n(&At(destinationX, destinationY + y), width, colour);
        RowsWritten(destinationY, height);
        return EFI_SUCCESS;
    }
    case BltOperation::VideoToBuffer:
        if (!InsideScreen(sourceX, sourceY, width, height))
            return EFI_INVALID_PARAMETER;
        // The buffer's side is the caller's to size; its rows are Delta bytes apart and
        // need not be aligned, so they are copied as bytes.
        for (UINTN y = 0; y < height; ++y) {
            // With a Delta of 4096 and a destination of (10, 2), the first row starts at 2 × 4096
            // + 10 × 4 = 8232 bytes. No rows are marked written, because the screen is only read.
            uint8_t* row = buffer + (destinationY + y) * delta + destinationX * sizeof(uint32_t);
            std::memcpy(row, &At(sourceX, sourceY + y), width * sizeof(uint32_t));
        }
        return EFI_SUCCESS;
    case BltOperation::BufferToVideo:
        if (!InsideScreen(destinationX, destinationY, width, height))
            return EFI_INVALID_PARAMETER;
        for (UINTN y = 0; y < height; ++y) {
            uint8_t const* row = buffer + (sourceY + y) * delta + sourceX * sizeof(uint32_t);
            std::memcpy(&At(destinationX, destinationY + y), row, width * sizeof(uint32_t));
        }
        RowsWritten(destinationY, height);
        return EFI_SUCCESS;
    case BltOperation::VideoToVideo: {
        if (!InsideScreen(sourceX, sourceY, width, height) || !InsideScreen(destinationX, destinationY, width, height))
            return EFI_INVALID_PARAMETER;
        // Sized after both rectangles are known to fit, so the screen bounds the allocation. All
        // rows are read before any is written, which overlapping rectangles depend on.
        std::vector<uint32_t> copy(width * height);
        for (UINTN y = 0; y < height; ++y)
            std::memcpy(&copy[y * width], &At(sourceX, sourceY + y), width * sizeof(uint32_t));
        for (UINTN y = 0; y < height; ++y)
            std::memcpy(&At(destinationX, destinationY + y), &copy[y * width], width * sizeof(uint32_t));
        RowsWritten(destinationY, height);
        return EFI_SUCCESS;
    }
    }
    return EFI_INVALID_PARAMETER;
}

}
