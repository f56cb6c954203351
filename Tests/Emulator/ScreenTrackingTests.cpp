// The screens are kept between looks and rescanned only where something was written: video
// memory stamps what each write touched, the adapters rescan those rows (every row after a
// register change), GOP and UGA frame buffers copy the rows a Blt wrote. The oracle is the
// pixel-by-pixel scan-out, which reads the memory and registers afresh at every pixel.

#include "G200ModelFixture.h"
#include "MachineTestServer.h"

#include <Emulator/Devices/GraphicsFrameBuffer.h>
#include <Emulator/Machine/DispiAdapter.h>
#include <Emulator/Machine/G200Adapter.h>
#include <Emulator/Machine/VideoMemory.h>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace Emulator {
namespace {

using Testing::G200Indexed;
using Testing::TestServer;

constexpr uint32_t Fill = static_cast<uint32_t>(BltOperation::VideoFill);
constexpr uint32_t ToBuffer = static_cast<uint32_t>(BltOperation::VideoToBuffer);
constexpr uint32_t ToVideo = static_cast<uint32_t>(BltOperation::BufferToVideo);
constexpr uint32_t VideoToVideo = static_cast<uint32_t>(BltOperation::VideoToVideo);

struct WrittenCase {
    char const* Name;
    uint64_t WriteAt;
    uint8_t Width;
    uint64_t AskFrom;
    uint64_t AskLength;
    bool Written;
};

void PrintTo(WrittenCase const& value, std::ostream* os)
{
    *os << value.Name;
}

class VideoMemoryStamps : public ::testing::TestWithParam<WrittenCase> {};

TEST_P(VideoMemoryStamps, SayWhetherARangeWasWrittenSinceAVersion)
{
    auto const& c = GetParam();
    VideoMemory memory(64 * 1024);
    memory.Write(100, 4, 1);
    auto const seen = memory.Version();
    EXPECT_FALSE(memory.WrittenSince(seen, 0, memory.Size()));
    memory.Write(c.WriteAt, c.Width, 0xFFFFFFFF);
    EXPECT_EQ(memory.WrittenSince(seen, c.AskFrom, c.AskLength), c.Written);
    EXPECT_TRUE(memory.WrittenSince(0, 100, 4)) << "the earlier write is still after version 0";
}

constexpr uint64_t Block = VideoMemory::BlockBytes;

INSTANTIATE_TEST_SUITE_P(Ranges, VideoMemoryStamps,
    ::testing::Values(WrittenCase { "SameBlock", 2 * Block + 8, 4, 2 * Block, 16, true },
        WrittenCase { "OtherBlock", 5 * Block, 4, 2 * Block, Block, false },
        WrittenCase { "AcrossTwoBlocksSeenFromTheSecond", 3 * Block - 2, 4, 3 * Block, 8, true },
        WrittenCase { "LastByteOfTheRange", 4 * Block - 1, 1, 3 * Block, Block, true },
        WrittenCase { "FirstByteAfterTheRange", 4 * Block, 1, 3 * Block, Block, false },
        WrittenCase { "RangeWrappingToTheStart", 16, 4, 64 * 1024 - 8, 64, true },
        WrittenCase { "WrappedRangeMissesIt", 16 * Block, 4, 64 * 1024 - 8, 64, false },
        WrittenCase { "PastTheEndIsDropped", 64 * 1024 - 2, 4, 0, 64 * 1024, false }),
    [](auto const& info) { return std::string(info.param.Name); });

// Regions are skipped whole when nothing in them was written: a write must still be found
// from a range that only touches its region, and a run of bytes stamps every region it spans.
TEST(VideoMemoryStamps, RegionsNeverHideAWrite)
{
    constexpr uint64_t Region = VideoMemory::RegionBytes;
    VideoMemory memory(4 * Region);
    auto const seen = memory.Version();
    memory.Write(2 * Region + 8, 4, 1);
    EXPECT_TRUE(memory.WrittenSince(seen, 2 * Region - 16, 32)) << "a range that starts in the region before";
    EXPECT_TRUE(memory.WrittenSince(seen, 2 * Region + 8, 1));
    EXPECT_FALSE(memory.WrittenSince(seen, 2 * Region + Block, Block)) << "the region's other blocks";
    EXPECT_FALSE(memory.WrittenSince(seen, 0, 2 * Region));
    EXPECT_FALSE(memory.WrittenSince(seen, 3 * Region, Region));

    std::vector<uint8_t> const bytes(2 * Block, 0xA5);
    auto const before = memory.Version();
    ASSERT_TRUE(memory.WriteBytes(Region - Block, bytes.data(), bytes.size()));
    EXPECT_TRUE(memory.WrittenSince(before, Region - 1, 1));
    EXPECT_TRUE(memory.WrittenSince(before, Region + Block - 1, 1));
    EXPECT_FALSE(memory.WrittenSince(before, Region + Block, Block));
    EXPECT_EQ(memory.Read(Region + Block - 1, 1), 0xA5u);

    // A run that does not fit writes nothing at all.
    auto const fitted = memory.Version();
    EXPECT_FALSE(memory.WriteBytes(4 * Region - Block, bytes.data(), bytes.size()));
    EXPECT_EQ(memory.Version(), fitted);
    EXPECT_EQ(memory.Read(4 * Region - 1, 1), 0u);
}

TEST(VideoMemoryStamps, AFillStampsEverything)
{
    VideoMemory memory(8 * Block);
    auto const seen = memory.Version();
    memory.Fill(0x5A);
    EXPECT_TRUE(memory.WrittenSince(seen, 7 * Block, 1));
    EXPECT_TRUE(memory.WrittenSince(seen, 0, 1));
}

std::vector<uint32_t> PixelByPixel(DisplayAdapter const& adapter)
{
    std::vector<uint32_t> pixels;
    for (uint32_t y = 0; y < adapter.ScreenHeight(); ++y) {
        for (uint32_t x = 0; x < adapter.ScreenWidth(); ++x)
            pixels.push_back(adapter.Pixel(x, y));
    }
    return pixels;
}

// Rows whose version moved since the versions given.
std::vector<uint32_t> RowsChangedSince(
    std::function<uint64_t(uint32_t)> const& rowVersion, std::vector<uint64_t> const& before)
{
    std::vector<uint32_t> rows;
    for (uint32_t y = 0; y < before.size(); ++y) {
        if (rowVersion(y) != before[y])
            rows.push_back(y);
    }
    return rows;
}

std::vector<uint64_t> RowVersions(std::function<uint64_t(uint32_t)> const& rowVersion, uint32_t height)
{
    std::vector<uint64_t> versions;
    for (uint32_t y = 0; y < height; ++y)
        versions.push_back(rowVersion(y));
    return versions;
}

TEST(AdapterScreen, FollowsMemoryAndRegistersAndMovesOnlyTheRowsThatChanged)
{
    TestServer server;
    auto& g200 = *server.models.g200;
    auto version = [&](uint32_t y) { return g200.RowVersion(y); };
    ASSERT_EQ(g200.Screen().pixels, PixelByPixel(g200));
    auto before = RowVersions(version, 768);

    // Two pixels on rows 5 and 700, and one that writes what is already there.
    g200.Memory().Write((5 * 1024 + 3) * 4, 4, 0x00112233);
    g200.Memory().Write((700 * 1024 + 1023) * 4, 4, 0x00445566);
    g200.Memory().Write((300 * 1024) * 4, 4, g200.Memory().Read32(300 * 1024 * 4));
    EXPECT_EQ(g200.Screen().pixels, PixelByPixel(g200));
    EXPECT_EQ(g200.Screen().At(3, 5), 0x112233u);
    EXPECT_EQ(RowsChangedSince(version, before), (std::vector<uint32_t> { 5, 700 }));

    // A palette entry is a register: every row is looked at, those showing it change.
    before = RowVersions(version, 768);
    g200.Control().Write(G200Registers::PaletteWriteAddress, 1, 0x22);
    for (uint8_t component : { 0xFF, 0x00, 0x00 })
        g200.Control().Write(G200Registers::PaletteData, 1, component);
    EXPECT_EQ(g200.Screen().pixels, PixelByPixel(g200));
    // Red 0x11 and blue 0x33 stay; green 0x22 takes entry 0x22's green, 0.
    EXPECT_EQ(g200.Screen().At(3, 5), 0x110033u);

    // A new start address moves everything; the screen off blanks it.
    G200Indexed(g200.Control(), G200Registers::ColourCrtcIndex, 0x0D, 0x40);
    EXPECT_EQ(g200.Screen().pixels, PixelByPixel(g200));
    G200Indexed(g200.Control(), G200Registers::SequencerIndex, 0x01, 0x20);
    EXPECT_EQ(g200.Screen().pixels, PixelByPixel(g200));
    EXPECT_EQ(g200.Screen().At(3, 5), 0u);
    auto const dark = g200.ScreenVersion();
    g200.Memory().Write(0, 4, 0x00FFFFFF);
    EXPECT_EQ(g200.Screen().At(0, 0), 0u);
    EXPECT_EQ(g200.ScreenVersion(), dark) << "a blank screen does not follow its memory";
}

// A look rescans only the columns over the blocks written: a store at either edge of a
// block, or across two, must still show.
TEST(AdapterScreen, ShowsAStoreAtEveryEdgeOfAWrittenBlock)
{
    TestServer server;
    auto& g200 = *server.models.g200;
    (void)g200.Screen();
    uint32_t const pixelsPerBlock = VideoMemory::BlockBytes / 4;
    uint32_t y = 10;
    for (uint32_t const x :
        { 0u, pixelsPerBlock - 1, pixelsPerBlock, 2 * pixelsPerBlock - 1, 3 * pixelsPerBlock, 1023u }) {
        g200.Memory().Write((y * 1024 + x) * 4, 4, 0x00A00000 | x);
        ++y;
    }
    // Eight bytes across a block boundary, and four bytes that straddle it unaligned.
    g200.Memory().Write((y * 1024 + pixelsPerBlock - 1) * 4, 8, 0x0000BBBB00AAAAAAull);
    g200.Memory().Write(((y + 1) * 1024 + 2 * pixelsPerBlock) * 4 - 2, 4, 0xCCCCCCCC);
    EXPECT_EQ(g200.Screen().pixels, PixelByPixel(g200));
    EXPECT_EQ(g200.Screen().At(pixelsPerBlock, y), 0x00BBBBu);
}

TEST(AdapterScreen, TheDispiScreenFollowsItsRegistersButNotItsBank)
{
    TestServer server(Testing::BankedTopology());
    auto& dispi = *server.models.dispi;
    ASSERT_EQ(dispi.Screen().pixels, PixelByPixel(dispi));
    dispi.Memory().Write((10 * 1024 + 10) * 4, 4, 0x00ABCDEF);
    EXPECT_EQ(dispi.Screen().At(10, 10), 0xABCDEFu);
    EXPECT_EQ(dispi.Screen().pixels, PixelByPixel(dispi));

    // The registers through the adapter's own ports, as a bridge would hand them on.
    server.ProgramBusNumbers();
    server.machine.WriteConfiguration(server.Video(0x04), 2, 0x0003);
    auto dispiWrite = [&](uint16_t index, uint16_t value) {
        EXPECT_TRUE(dispi.Write(AccessSpace::Port, DispiAdapter::IndexPort, 2, index));
        EXPECT_TRUE(dispi.Write(AccessSpace::Port, DispiAdapter::DataPort, 2, value));
    };
    auto const version = dispi.ScreenVersion();
    dispiWrite(DispiAdapter::Bank, 3);
    EXPECT_EQ(dispi.DispiRegister(DispiAdapter::Bank), 3u);
    EXPECT_EQ(dispi.Screen().pixels, PixelByPixel(dispi));
    EXPECT_EQ(dispi.ScreenVersion(), version);

    dispiWrite(DispiAdapter::YOffset, 5);
    EXPECT_EQ(dispi.Screen().pixels, PixelByPixel(dispi));
    EXPECT_EQ(dispi.Screen().At(10, 5), 0xABCDEFu);

    // At 24 bits a pixel can straddle a block's end: the look must take the whole pixel.
    dispiWrite(DispiAdapter::YOffset, 0);
    dispiWrite(DispiAdapter::BitsPerPixel, 24);
    (void)dispi.Screen();
    uint64_t const rowBytes = uint64_t { dispi.ScreenWidth() } * 3;
    for (uint64_t const at : { uint64_t { 1023 }, uint64_t { 2047 } })
        dispi.Memory().Write(20 * rowBytes + at, 1, 0x7F);
    EXPECT_EQ(dispi.Screen().pixels, PixelByPixel(dispi));
    // Row 21 runs over the first region's end: a write on either side of it must show.
    ASSERT_LT(21 * rowBytes, VideoMemory::RegionBytes);
    ASSERT_GT(22 * rowBytes, VideoMemory::RegionBytes);
    for (uint64_t const at : { VideoMemory::RegionBytes - 1, VideoMemory::RegionBytes + 1 }) {
        dispi.Memory().Write(at, 1, 0x3C);
        EXPECT_EQ(dispi.Screen().pixels, PixelByPixel(dispi)) << "byte " << at;
    }
}

std::vector<uint32_t> PixelByPixel(GraphicsFrameBuffer const& frame)
{
    std::vector<uint32_t> pixels;
    for (uint32_t y = 0; y < frame.Height(); ++y) {
        for (uint32_t x = 0; x < frame.Width(); ++x)
            pixels.push_back(frame.Pixel(x, y));
    }
    return pixels;
}

TEST(FrameBufferScreen, CopiesOnlyTheRowsABltWrote)
{
    GraphicsFrameBuffer frame(80 * 48);
    ASSERT_TRUE(frame.Reshape(64, 48, 80));
    auto version = [&](uint32_t y) { return frame.RowVersion(y); };
    ASSERT_EQ(frame.Screen().pixels, PixelByPixel(frame));
    auto before = RowVersions(version, 48);

    uint32_t colour = 0xFF123456;   // the reserved byte is not shown
    EXPECT_EQ(frame.Blt(&colour, Fill, 0, 0, 4, 10, 8, 3, 0), EFI_SUCCESS);
    std::vector<uint32_t> row(16, 0x00654321);
    EXPECT_EQ(frame.Blt(row.data(), ToVideo, 0, 0, 40, 30, 16, 1, 0), EFI_SUCCESS);
    EXPECT_EQ(frame.Screen().pixels, PixelByPixel(frame));
    EXPECT_EQ(frame.Screen().At(4, 10), 0x123456u);
    EXPECT_EQ(RowsChangedSince(version, before), (std::vector<uint32_t> { 10, 11, 12, 30 }));

    before = RowVersions(version, 48);
    EXPECT_EQ(frame.Blt(nullptr, VideoToVideo, 40, 30, 40, 31, 16, 1, 0), EFI_SUCCESS);
    frame.SetPixel(63, 47, 0x00ABCDEF);
    // A rectangle off the screen writes nothing; neither does a buffer read.
    EXPECT_NE(frame.Blt(&colour, Fill, 0, 0, 60, 40, 8, 8, 0), EFI_SUCCESS);
    std::vector<uint32_t> read(16);
    EXPECT_EQ(frame.Blt(read.data(), ToBuffer, 40, 30, 0, 0, 16, 1, 0), EFI_SUCCESS);
    EXPECT_EQ(frame.Screen().pixels, PixelByPixel(frame));
    EXPECT_EQ(RowsChangedSince(version, before), (std::vector<uint32_t> { 31, 47 }));

    // A new shape is a new screen.
    ASSERT_TRUE(frame.Reshape(32, 24, 32));
    EXPECT_EQ(frame.Screen().width, 32u);
    EXPECT_EQ(frame.Screen().pixels, PixelByPixel(frame));
}

}
}
