/*
 * Checks the emulated Graphics Output Protocol's Blt: which rectangles it accepts, which pixels it
 * moves, and what its counters, call log and injected faults report. Each test creates the small
 * two-mode controller first. Where untouched pixels matter, it then paints a pattern whose value
 * at any position can be computed again, so the expected screen needs no second copy routine.
 * Tables drive the rectangle, stride and overlap checks, and single tests cover the rest.
 */
#include "GopTestSupport.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using Emulator::BltOperation;
using GopTest::GopFixture;

// Plain integers instead of the enumeration, so that the tables can also hold operation values
// that do not exist, such as 0x80000000.
constexpr uint32_t Fill = EfiBltVideoFill;
constexpr uint32_t ToBuffer = EfiBltVideoToBltBuffer;
constexpr uint32_t ToVideo = EfiBltBufferToVideo;
constexpr uint32_t VideoToVideo = EfiBltVideoToVideo;
// The largest UINTN, which is also what a coordinate of -1 becomes; adding 2 to it wraps round to
// 1.
constexpr UINTN Huge = ~UINTN { 0 };

// A 64 x 48 screen with a padded scan line of 80 pixels, so stride mistakes show.
Emulator::GopControllerOptions SmallScreen()
{
    Emulator::GopControllerOptions options;
    // Mode 0 is the padded one and the one the tests start in; mode 1 is smaller in both
    // directions and serves the test that switches modes.
    options.Modes = { { 64, 48, 80 }, { 32, 24 } };
    return options;
}

// A rectangle may touch an edge but not cross it: x = 63 with width 1 ends at 64 and is drawn,
// while width 2 ends at 65 and is refused. Only the rectangles on the screen are held to these
// bounds, so a fill may carry any source coordinates.
struct RuleCase {
    char const* Name;
    uint32_t Operation;
    // When false, the call gets a null buffer, which only a video to video copy accepts.
    bool WithBuffer;
    UINTN SourceX, SourceY, DestinationX, DestinationY, Width, Height;
    EFI_STATUS Expected;
};

// The case's name in test output, instead of the struct's bytes.
void PrintTo(RuleCase const& value, std::ostream* os)
{
    *os << value.Name;
}

// The rectangle rules on the 64 x 48 mode: what lies inside the current mode is drawn,
// anything reaching past it, empty, or without its buffer is refused.
// clang-format off
RuleCase const RuleCases[] = {
    { .Name = "FillWholeScreen", .Operation = Fill, .WithBuffer = true, .SourceX = 0, .SourceY = 0, .DestinationX = 0, .DestinationY = 0, .Width = 64, .Height = 48, .Expected = EFI_SUCCESS },
    { .Name = "FillTouchingRightAndBottom", .Operation = Fill, .WithBuffer = true, .SourceX = 0, .SourceY = 0, .DestinationX = 63, .DestinationY = 47, .Width = 1, .Height = 1, .Expected = EFI_SUCCESS },
    { .Name = "FillOnePastRight", .Operation = Fill, .WithBuffer = true, .SourceX = 0, .SourceY = 0, .DestinationX = 63, .DestinationY = 0, .Width = 2, .Height = 1, .Expected = EFI_INVALID_PARAMETER },
    { .Name = "FillOnePastBottom", .Operation = Fill, .WithBuffer = true, .SourceX = 0, .SourceY = 0, .DestinationX = 0, .DestinationY = 47, .Width = 1, .Height = 2, .Expected = EFI_INVALID_PARAMETER },
    { .Name = "FillStartingOutside", .Operation = Fill, .WithBuffer = true, .SourceX = 0, .SourceY = 0, .DestinationX = 64, .DestinationY = 0, .Width = 1, .Height = 1, .Expected = EFI_INVALID_PARAMETER },
    { .Name = "FillIgnoresSourceCoordinates", .Operation = Fill, .WithBuffer = true, .SourceX = Huge, .SourceY = Huge, .DestinationX = 0, .DestinationY = 0, .Width = 4, .Height = 4, .Expected = EFI_SUCCESS },
    { .Name = "FillZeroWidth", .Operation = Fill, .WithBuffer = true, .SourceX = 0, .SourceY = 0, .DestinationX = 0, .DestinationY = 0, .Width = 0, .Height = 4, .Expected = EFI_INVALID_PARAMETER },
    { .Name = "FillZeroHeight", .Operation = Fill, .WithBuffer = true, .SourceX = 0, .SourceY = 0, .DestinationX = 0, .DestinationY = 0, .Width = 4, .Height = 0, .Expected = EFI_INVALID_PARAMETER },
    { .Name = "FillWithoutBuffer", .Operation = Fill, .WithBuffer = false, .SourceX = 0, .SourceY = 0, .DestinationX = 0, .DestinationY = 0, .Width = 4, .Height = 4, .Expected = EFI_INVALID_PARAMETER },
    { .Name = "FillWrappingCoordinate", .Operation = Fill, .WithBuffer = true, .SourceX = 0, .SourceY = 0, .DestinationX = Huge, .DestinationY = 0, .Width = 2, .Height = 1, .Expected = EFI_INVALID_PARAMETER },
    { .Name = "FillWrappingWidth", .Operation = Fill, .WithBuffer = true, .SourceX = 0, .SourceY = 0, .DestinationX = 2, .DestinationY = 0, .Width = Huge, .Height = 1, .Expected = EFI_INVALID_PARAMETER },
    { .Name = "ToBufferInside", .Operation = ToBuffer, .WithBuffer = true, .SourceX = 60, .SourceY = 40, .DestinationX = 0, .DestinationY = 0, .Width = 4, .Height = 8, .Expected = EFI_SUCCESS },
    { .Name = "ToBufferSourcePastRight", .Operation = ToBuffer, .WithBuffer = true, .SourceX = 61, .SourceY = 0, .DestinationX = 0, .DestinationY = 0, .Width = 4, .Height = 1, .Expected = EFI_INVALID_PARAMETER },
    { .Name = "ToBufferSourcePastBottom", .Operation = ToBuffer, .WithBuffer = true, .SourceX = 0, .SourceY = 45, .DestinationX = 0, .DestinationY = 0, .Width = 1, .Height = 4, .Expected = EFI_INVALID_PARAMETER },
    { .Name = "ToBufferWithoutBuffer", .Operation = ToBuffer, .WithBuffer = false, .SourceX = 0, .SourceY = 0, .DestinationX = 0, .DestinationY = 0, .Width = 1, .Height = 1, .Expected = EFI_INVALID_PARAMETER },
    { .Name = "ToBufferZeroWidth", .Operation = ToBuffer, .WithBuffer = true, .SourceX = 0, .SourceY = 0, .DestinationX = 0, .DestinationY = 0, .Width = 0, .Height = 1, .Expected = EFI_INVALID_PARAMETER },
    { .Name = "ToVideoInside", .Operation = ToVideo, .WithBuffer = true, .SourceX = 0, .SourceY = 0, .DestinationX = 60, .DestinationY = 40, .Width = 4, .Height = 8, .Expected = EFI_SUCCESS },
    { .Name = "ToVideoDestinationPastRight", .Operation = ToVideo, .WithBuffer = true, .SourceX = 0, .SourceY = 0, .DestinationX = 61, .DestinationY = 0, .Width = 4, .Height = 1, .Expected = EFI_INVALID_PARAMETER },
    { .Name = "ToVideoDestinationPastBottom", .Operation = ToVideo, .WithBuffer = true, .SourceX = 0, .SourceY = 0, .DestinationX = 0, .DestinationY = 45, .Width = 1, .Height = 4, .Expected = EFI_INVALID_PARAMETER },
    { .Name = "ToVideoWithoutBuffer", .Operation = ToVideo, .WithBuffer = false, .SourceX = 0, .SourceY = 0, .DestinationX = 0, .DestinationY = 0, .Width = 1, .Height = 1, .Expected = EFI_INVALID_PARAMETER },
    { .Name = "ToVideoZeroHeight", .Operation = ToVideo, .WithBuffer = true, .SourceX = 0, .SourceY = 0, .DestinationX = 0, .DestinationY = 0, .Width = 1, .Height = 0, .Expected = EFI_INVALID_PARAMETER },
    { .Name = "VideoToVideoInsideNeedsNoBuffer", .Operation = VideoToVideo, .WithBuffer = false, .SourceX = 0, .SourceY = 0, .DestinationX = 32, .DestinationY = 24, .Width = 32, .Height = 24, .Expected = EFI_SUCCESS },
    { .Name = "VideoToVideoSourcePastRight", .Operation = VideoToVideo, .WithBuffer = false, .SourceX = 33, .SourceY = 0, .DestinationX = 0, .DestinationY = 0, .Width = 32, .Height = 1, .Expected = EFI_INVALID_PARAMETER },
    { .Name = "VideoToVideoDestinationPastBottom", .Operation = VideoToVideo, .WithBuffer = false, .SourceX = 0, .SourceY = 0, .DestinationX = 0, .DestinationY = 25, .Width = 1, .Height = 24, .Expected = EFI_INVALID_PARAMETER },
    { .Name = "VideoToVideoZeroWidth", .Operation = VideoToVideo, .WithBuffer = false, .SourceX = 0, .SourceY = 0, .DestinationX = 1, .DestinationY = 1, .Width = 0, .Height = 1, .Expected = EFI_INVALID_PARAMETER },
    { .Name = "OperationPastTheLast", .Operation = EfiGraphicsOutputBltOperationMax, .WithBuffer = true, .SourceX = 0, .SourceY = 0, .DestinationX = 0, .DestinationY = 0, .Width = 1, .Height = 1, .Expected = EFI_INVALID_PARAMETER },
    { .Name = "OperationFarOut", .Operation = 0x80000000u, .WithBuffer = true, .SourceX = 0, .SourceY = 0, .DestinationX = 0, .DestinationY = 0, .Width = 1, .Height = 1, .Expected = EFI_INVALID_PARAMETER },
};
// clang-format on

class GopBltRules
    : public GopFixture
    , public ::testing::WithParamInterface<RuleCase> {};

// Runs one row of the table and checks the status, the counters and, for a refusal, that neither
// the screen nor the caller's buffer was touched.
TEST_P(GopBltRules, RefusedRectanglesChangeNothing)
{
    Create(SmallScreen());
    PaintPattern();
    // Taken by value before the call, so it stays as the picture to compare with afterwards.
    auto const before = m_controller->Screen();
    auto const& rule = GetParam();
    // Big enough for any rectangle of the table at its own offset.
    std::vector<uint32_t> buffer(64 * 48, 0x00123456);

    auto const status = Blt(rule.WithBuffer ? buffer.data() : nullptr, rule.Operation, rule.SourceX, rule.SourceY,
        rule.DestinationX, rule.DestinationY, rule.Width, rule.Height);
    EXPECT_EQ(status, rule.Expected);

    auto const& counters = m_controller->Blts();
    // Two rows use operations past the last one, and those have no slot in the per-operation
    // counters to look at.
    if (rule.Operation < Emulator::BltOperationCount) {
        EXPECT_EQ(counters.Calls[rule.Operation], 1u);
    }
    // An unknown operation belongs to no kind of call, so it raises the rejected count but not the
    // call total. A known operation is counted as a call even when its rectangle is refused.
    EXPECT_EQ(counters.TotalCalls(), rule.Operation < Emulator::BltOperationCount ? 1u : 0u);
    if (rule.Expected == EFI_SUCCESS) {
        // Accepted calls add their full area, so filling the whole screen counts 64 x 48 = 3072
        // pixels. Indexing needs no guard here because the rows with unknown operations all expect
        // a refusal.
        EXPECT_EQ(counters.Pixels[rule.Operation], rule.Width * rule.Height);
        EXPECT_EQ(counters.Rejected, 0u);
    } else {
        EXPECT_EQ(counters.Rejected, 1u);
        EXPECT_EQ(m_controller->Screen(), before) << "a refused Blt drew";
        // Only this operation writes to the buffer; the others just read from it or ignore it.
        if (rule.Operation == ToBuffer) {
            EXPECT_EQ(buffer, std::vector<uint32_t>(64 * 48, 0x00123456)) << "a refused Blt wrote the buffer";
        }
    }
}

// A rectangle that wraps past the top of UINTN (a coordinate that went below zero) is
// counted apart: a GOP that checks its range by adding coordinate and extent would let it
// through. A fill's unused source coordinates do not count.
TEST_F(GopFixture, RectanglesThatWrapAreCountedApart)
{
    Create(SmallScreen());
    uint32_t colour = 0x00FF0000;
    std::vector<uint32_t> buffer(64 * 48);
    struct Case {
        uint32_t operation;
        UINTN sourceX, sourceY, destinationX, destinationY, width, height;
        uint64_t wrapped;   // the count after this call
    };
    // The counts add up from row to row. Row two starts at -3 and its width of 646 wraps the end
    // to 643; row three goes from -2 to 479. Row four wraps a source, from -1 to 1. Row five wraps
    // through its size instead, as 1 plus the largest value is exactly 0. The first row has huge
    // source coordinates that a fill ignores, and the last one merely touches the corner, so
    // neither raises the count.
    Case const cases[] = {
        { Fill, Huge, Huge, 0, 0, 4, 4, 0 },
        { Fill, 0, 0, Huge - 2, 0, 646, 1, 1 },
        { Fill, 0, 0, 5, Huge - 1, 1, 481, 2 },
        { ToBuffer, Huge, 0, 0, 0, 2, 1, 3 },
        { ToVideo, 0, 0, 0, 1, 2, Huge, 4 },
        { Fill, 0, 0, 63, 47, 1, 1, 4 },
    };
    // The status is dropped here because the rejected count after the loop covers it.
    for (auto const& c : cases) {
        (void)Blt(c.operation == Fill ? &colour : buffer.data(), c.operation, c.sourceX, c.sourceY, c.destinationX,
            c.destinationY, c.width, c.height);
        EXPECT_EQ(m_controller->Blts().Wrapped, c.wrapped) << "after the call that left " << c.wrapped;
    }
    // The four wrapped rectangles are also counted as rejected, so the wrapped count is a part of
    // that number and not a separate outcome.
    EXPECT_EQ(m_controller->Blts().Rejected, 4u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, GopBltRules, ::testing::ValuesIn(RuleCases), [](auto const& info) { return std::string(info.param.Name); });

TEST_F(GopFixture, BoundsFollowTheCurrentModeNotTheLargest)
{
    Create(SmallScreen());
    // Switches to the 32 x 24 mode. The two refused fills below would both fit the 64 x 48 mode,
    // so they pass only if the bounds move with the mode.
    ASSERT_EQ(m_gop->SetMode(m_gop, 1), EFI_SUCCESS);
    uint32_t colour = 0x00ABCDEF;
    EXPECT_EQ(Blt(&colour, Fill, 0, 0, 0, 0, 32, 24), EFI_SUCCESS);
    EXPECT_EQ(Blt(&colour, Fill, 0, 0, 0, 0, 33, 24), EFI_INVALID_PARAMETER);
    // Row 24 is the first one below the smaller mode, so even a single pixel there is outside.
    EXPECT_EQ(Blt(&colour, Fill, 0, 0, 0, 24, 1, 1), EFI_INVALID_PARAMETER);
}

TEST_F(GopFixture, FillTakesTheFirstPixelOnlyAndLeavesTheRestAlone)
{
    Create(SmallScreen());
    PaintPattern();
    // The second colour is bait: it would show up on the screen if the fill walked through the
    // buffer instead of repeating its first pixel.
    uint32_t colours[2] = { 0x00102030, 0x00FFFFFF };
    // The source position 5,5 and the stride of 1234 bytes mean nothing to a fill, and with a
    // buffer of two pixels neither may be used to find the colour.
    ASSERT_EQ(Blt(colours, Fill, 5, 5, 3, 2, 7, 4, 1234), EFI_SUCCESS);
    for (uint32_t y = 0; y < 48; ++y) {
        for (uint32_t x = 0; x < 64; ++x) {
            // The fill covers columns 3 to 9 (3 + 7 = 10 is already outside) and rows 2 to 5.
            bool const inside = x >= 3 && x < 10 && y >= 2 && y < 6;
            ASSERT_EQ(m_controller->Pixel(x, y), inside ? 0x00102030u : Pattern(x, y)) << x << "," << y;
        }
    }
}

struct DeltaCase {
    char const* Name;
    UINTN BufferWidth;   // pixels per buffer row
    UINTN Delta;         // as passed; 0 means Width x 4
};

// The case's name in test output, instead of the struct's bytes.
void PrintTo(DeltaCase const& value, std::ostream* os)
{
    *os << value.Name;
}

// A stride of zero stands for the rectangle's width, so it only describes a buffer that is exactly
// as wide as the 5-pixel rectangle. The 13-pixel buffer has to pass its 52 bytes.
DeltaCase const DeltaCases[] = {
    { "DeltaZeroMeansWidth", 5, 0 },
    { "DeltaOfTheWidth", 5, 5 * 4 },
    { "WiderBuffer", 13, 13 * 4 },
};

class GopBltDelta
    : public GopFixture
    , public ::testing::WithParamInterface<DeltaCase> {};

// A 5 x 3 rectangle to and from a buffer at an offset inside it: what lands where, and
// that nothing around either rectangle changes.
TEST_P(GopBltDelta, BufferRectanglesUseTheirOffsetsAndStride)
{
    Create(SmallScreen());
    PaintPattern();
    auto const& rule = GetParam();
    // The rectangle is pushed against the buffer's right edge: offset 0 in the 5-pixel buffer,
    // offset 8 in the 13-pixel one. A copy that runs too wide then spills into the next row, where
    // the comparison finds it.
    UINTN const width = 5, height = 3, offsetX = rule.BufferWidth - width, offsetY = 2;
    // Two rows above, three for the rectangle and one below make six, so a copy that starts too
    // early or runs too long hits a guard row.
    UINTN const rows = offsetY + height + 1;
    constexpr uint32_t Guard = 0x00EEEEEE;

    std::vector<uint32_t> buffer(rule.BufferWidth * rows, Guard);
    ASSERT_EQ(Blt(buffer.data(), ToBuffer, 40, 30, offsetX, offsetY, width, height, rule.Delta), EFI_SUCCESS);
    for (UINTN y = 0; y < rows; ++y) {
        for (UINTN x = 0; x < rule.BufferWidth; ++x) {
            // There is no right-hand limit to test, because the rectangle ends where the buffer
            // row ends.
            bool const inside = x >= offsetX && y >= offsetY && y < offsetY + height;
            uint32_t const expected = inside ? Pattern(40 + (x - offsetX), 30 + (y - offsetY)) : Guard;
            ASSERT_EQ(buffer[y * rule.BufferWidth + x], expected) << "buffer " << x << "," << y;
        }
    }

    // The source position now refers to the buffer and the destination to the screen, the reverse
    // of the call before. Using the buffer just filled makes this a round trip: the pattern from
    // 40,30 must reappear at 2,1.
    ASSERT_EQ(Blt(buffer.data(), ToVideo, offsetX, offsetY, 2, 1, width, height, rule.Delta), EFI_SUCCESS);
    for (uint32_t y = 0; y < 48; ++y) {
        for (uint32_t x = 0; x < 64; ++x) {
            bool const inside = x >= 2 && x < 2 + width && y >= 1 && y < 1 + height;
            // The area first read, columns 40 to 44 and rows 30 to 32, does not meet the one
            // drawn, so it must still show its own pattern.
            uint32_t const expected = inside ? Pattern(40 + (x - 2), 30 + (y - 1)) : Pattern(x, y);
            ASSERT_EQ(m_controller->Pixel(x, y), expected) << "screen " << x << "," << y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, GopBltDelta, ::testing::ValuesIn(DeltaCases), [](auto const& info) { return std::string(info.param.Name); });

struct OverlapCase {
    char const* Name;
    UINTN SourceX, SourceY, DestinationX, DestinationY, Width, Height;
};

// The case's name in test output, instead of the struct's bytes.
void PrintTo(OverlapCase const& value, std::ostream* os)
{
    *os << value.Name;
}

// The directions need different copy orders. Moving down one row from the top would write row 10
// over row 11 before row 11 is read, and row 10 would be smeared over the whole area; moving up
// has the same problem from the bottom. Left and right repeat this within a row, and the diagonal
// case combines both axes.
OverlapCase const OverlapCases[] = {
    { "DownOneRow", 0, 10, 0, 11, 64, 20 },
    { "UpOneRowAsAScroll", 0, 11, 0, 10, 64, 20 },
    { "RightOnePixel", 10, 5, 11, 5, 30, 10 },
    { "LeftOnePixel", 11, 5, 10, 5, 30, 10 },
    { "Diagonal", 3, 3, 7, 9, 40, 30 },
    { "OntoItself", 3, 3, 3, 3, 10, 10 },
};

class GopBltOverlap
    : public GopFixture
    , public ::testing::WithParamInterface<OverlapCase> {};

TEST_P(GopBltOverlap, CopiesAsIfThroughATemporary)
{
    Create(SmallScreen());
    PaintPattern();
    auto const& rule = GetParam();
    ASSERT_EQ(Blt(nullptr, VideoToVideo, rule.SourceX, rule.SourceY, rule.DestinationX, rule.DestinationY, rule.Width,
                  rule.Height),
        EFI_SUCCESS);
    for (uint32_t y = 0; y < 48; ++y) {
        for (uint32_t x = 0; x < 64; ++x) {
            bool const inside = x >= rule.DestinationX && x < rule.DestinationX + rule.Width && y >= rule.DestinationY
                && y < rule.DestinationY + rule.Height;
            // Traces each destination pixel back to the original pattern, never to the current
            // screen: in the diagonal case, 7,9 must show what was at 3,3. The subtraction is
            // evaluated only inside the rectangle, so it cannot go below zero.
            uint32_t const expected = inside ? Pattern(static_cast<uint32_t>(x - rule.DestinationX + rule.SourceX),
                                          static_cast<uint32_t>(y - rule.DestinationY + rule.SourceY))
                                             : Pattern(x, y);
            ASSERT_EQ(m_controller->Pixel(x, y), expected) << x << "," << y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, GopBltOverlap, ::testing::ValuesIn(OverlapCases),
    [](auto const& info) { return std::string(info.param.Name); });

TEST_F(GopFixture, CountersAndCallLogPerOperation)
{
    Create(SmallScreen());
    // Recording is switched on before the first Blt, so the log's positions match the order of the
    // calls below.
    m_controller->FrameBuffer().RecordCalls(true);
    uint32_t colour = 0x00FF0000;
    std::vector<uint32_t> buffer(64 * 48);
    ASSERT_EQ(Blt(&colour, Fill, 0, 0, 0, 0, 8, 2), EFI_SUCCESS);
    ASSERT_EQ(Blt(&colour, Fill, 0, 0, 1, 1, 3, 3), EFI_SUCCESS);
    ASSERT_EQ(Blt(buffer.data(), ToBuffer, 0, 0, 0, 0, 4, 4), EFI_SUCCESS);
    ASSERT_EQ(Blt(buffer.data(), ToVideo, 0, 0, 0, 0, 10, 1), EFI_SUCCESS);
    ASSERT_EQ(Blt(nullptr, VideoToVideo, 0, 0, 1, 0, 2, 2), EFI_SUCCESS);
    // Starts one column past the right edge. The refused call still counts as a fill and still
    // enters the log, but adds no pixels.
    ASSERT_EQ(Blt(&colour, Fill, 0, 0, 64, 0, 1, 1), EFI_INVALID_PARAMETER);

    auto const& counters = m_controller->Blts();
    EXPECT_EQ(counters.CallsOf(BltOperation::VideoFill), 3u);
    // 8 x 2 and 3 x 3 from the two fills that were drawn; the refused third one adds nothing.
    EXPECT_EQ(counters.PixelsOf(BltOperation::VideoFill), 16u + 9u);
    EXPECT_EQ(counters.PixelsOf(BltOperation::VideoToBuffer), 16u);
    EXPECT_EQ(counters.PixelsOf(BltOperation::BufferToVideo), 10u);
    EXPECT_EQ(counters.PixelsOf(BltOperation::VideoToVideo), 4u);
    EXPECT_EQ(counters.Rejected, 1u);

    auto const& calls = m_controller->FrameBuffer().Calls();
    ASSERT_EQ(calls.size(), 6u);
    // Position 1 is the second fill, whose values differ from the first one's, so a shifted or
    // overwritten log would be noticed.
    EXPECT_EQ(calls[1].DestinationX, 1u);
    EXPECT_EQ(calls[1].Width, 3u);
    EXPECT_EQ(calls[5].Status, EFI_INVALID_PARAMETER);
}

TEST_F(GopFixture, InjectedBltFailuresHitTheirOperationOnly)
{
    Create(SmallScreen());
    PaintPattern();
    auto const before = m_controller->Screen();
    // Without a third argument the fault fires once, and only for the operation named here.
    m_controller->FailBlt(EFI_DEVICE_ERROR, BltOperation::BufferToVideo);
    uint32_t colour = 0x00FF00FF;
    std::vector<uint32_t> buffer(16, colour);
    EXPECT_EQ(Blt(buffer.data(), ToVideo, 0, 0, 0, 0, 4, 4), EFI_DEVICE_ERROR);
    // The injected failure has to strike before anything is drawn, as a refused rectangle does.
    EXPECT_EQ(m_controller->Screen(), before);
    EXPECT_EQ(Blt(&colour, Fill, 0, 0, 0, 0, 1, 1), EFI_SUCCESS) << "other operations work";
    EXPECT_EQ(Blt(buffer.data(), ToVideo, 0, 0, 0, 0, 4, 4), EFI_SUCCESS) << "one failure was armed";

    // With no operation given, the fault applies to each kind of Blt, and this mode keeps it armed
    // after it has fired, until the faults are cleared.
    m_controller->FailBlt(EFI_DEVICE_ERROR, std::nullopt, Emulator::DeviceFaults::Always);
    EXPECT_EQ(Blt(&colour, Fill, 0, 0, 0, 0, 1, 1), EFI_DEVICE_ERROR);
    EXPECT_EQ(Blt(nullptr, VideoToVideo, 0, 0, 1, 1, 1, 1), EFI_DEVICE_ERROR);
    m_controller->ClearFaults();
    EXPECT_EQ(Blt(&colour, Fill, 0, 0, 0, 0, 1, 1), EFI_SUCCESS);
}

TEST_F(GopFixture, ScreenDropsTheReservedByteButVideoKeepsIt)
{
    Create(SmallScreen());
    // The top byte is the reserved part of a Blt pixel. It is set here so that the two views
    // differ: the screen observers mask it away, while copying the pixel back returns it.
    uint32_t colour = 0xAB123456;
    ASSERT_EQ(Blt(&colour, Fill, 0, 0, 0, 0, 1, 1), EFI_SUCCESS);
    EXPECT_EQ(m_controller->Pixel(0, 0), 0x00123456u);
    EXPECT_EQ(m_controller->Screen().At(0, 0), 0x00123456u);
    // Starts at zero, so the value compared below can only have come from the copy.
    uint32_t read = 0;
    ASSERT_EQ(Blt(&read, ToBuffer, 0, 0, 0, 0, 1, 1), EFI_SUCCESS);
    EXPECT_EQ(read, 0xAB123456u) << "a frame buffer keeps all 32 bits";
}

}
