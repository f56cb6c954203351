// FillRect and WriteRow of both hardware back ends: where the pixels land while the path
// is open, that nothing lands once it is closed, and the banked back end's bank writes.

#include "BackEndFixture.h"

#include <EarlyVideoOps.h>

#include <array>
#include <string>

namespace {

using Emulator::AccessDirection;
using Emulator::AccessSpace;
using Emulator::ServerOptions;

// Drives the linear and the banked back end through their operation tables against an emulated
// server. The Drawing suite runs each test once per back end: it opens the path, draws, closes it,
// and then reads the result from the server, not through the driver. The later tests use the
// access log to check store addresses, port widths and bank selections. Each test has to open the
// path before drawing, and those that log switch the log on or clear it so that only the calls of
// interest are counted.
constexpr uint32_t Paint = 0x00A1B2C3;

ServerOptions BackEndOptions(bool banked)
{
    ServerOptions options;
    options.Banked = banked;
    return options;
}

class Drawing
    : public BackEndTest
    , public testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        ServerOptions options;
        options.Banked = GetParam();
        Start(options);
        // The same parameter chooses the server's video function and the operation table, so the
        // two always agree.
        m_ops = GetParam() ? &mBankedWindowOps : &mLinearFrameBufferOps;
    }

    EarlyVideoOps* Ops() { return m_ops; }
    uint32_t Pixel(unsigned x, unsigned y) { return Server().Pixel(x, y); }

    // Every pixel of the screen outside [x, x + width) x [y, y + height) is still 0.
    void ExpectOnlyInside(unsigned x, unsigned y, unsigned width, unsigned height)
    {
        auto const screen = Server().Screen();
        for (unsigned row = 0; row < SPLASH_SCREEN_HEIGHT; ++row) {
            for (unsigned column = 0; column < SPLASH_SCREEN_WIDTH; ++column) {
                // The rectangle is half-open, so a width or height of 0 makes no pixel inside and
                // the check then demands a blank screen.
                bool inside = column >= x && column < x + width && row >= y && row < y + height;
                uint32_t pixel = screen[row * SPLASH_SCREEN_WIDTH + column];
                if (!inside && pixel != 0) {
                    // The return after the first stray pixel keeps a misplaced fill from reporting
                    // each pixel separately.
                    ADD_FAILURE() << "stray pixel at (" << column << ", " << row << ")";
                    return;
                }
            }
        }
    }

    EARLY_VIDEO_DEVICE_INFO m_saveArea {};

private:
    EarlyVideoOps* m_ops { nullptr };
};

TEST_P(Drawing, FillRectCoversExactlyItsRectangleForEachSmallWidth)
{
    for (unsigned width : { 0u, 1u, 63u, 64u, 65u }) {
        SCOPED_TRACE(width);
        // A new server gives each width a blank screen. The pointer from Ops() stays good, since
        // it refers to the driver's global table and not to the server.
        Start(BackEndOptions(GetParam()));
        ASSERT_EQ(Ops()->Open(Ops(), &m_saveArea), EFI_SUCCESS);
        // Rows 14 to 17 straddle the first bank boundary of the banked window.
        Ops()->FillRect(Ops(), 900, 14, width, 4, Paint);
        Ops()->Close(Ops(), &m_saveArea);
        // The widest case ends at column 900 + 65 - 1 = 964, still on the screen, so a fill that
        // runs too far shows up as a stray pixel.
        ExpectOnlyInside(900, 14, width, 4);
        if (width != 0) {
            EXPECT_EQ(Pixel(900, 14), Paint);
            EXPECT_EQ(Pixel(900 + width - 1, 17), Paint);
        }
    }
}

TEST_P(Drawing, WriteRowCopiesItsPixelsAndTheLastPixelOfTheScreenIsReachable)
{
    std::array<uint32_t, 3> pixels { 0x010203, 0x040506, 0x070809 };
    ASSERT_EQ(Ops()->Open(Ops(), &m_saveArea), EFI_SUCCESS);
    // Columns 1021 to 1023 of row 767: the third pixel is the last one of the screen.
    Ops()->WriteRow(Ops(), 1021, 767, pixels.size(), pixels.data());
    // A width of 0 must store nothing. The first source pixel is not 0, so a store would appear as
    // a stray pixel at (0, 0).
    Ops()->WriteRow(Ops(), 0, 0, 0, pixels.data());
    Ops()->Close(Ops(), &m_saveArea);
    EXPECT_EQ(Pixel(1021, 767), 0x010203u);
    EXPECT_EQ(Pixel(1022, 767), 0x040506u);
    EXPECT_EQ(Pixel(1023, 767), 0x070809u);
    ExpectOnlyInside(1021, 767, 3, 1);
}

TEST_P(Drawing, TheTopByteIsStoredUnchanged)
{
    ASSERT_EQ(Ops()->Open(Ops(), &m_saveArea), EFI_SUCCESS);
    Ops()->FillRect(Ops(), 10, 10, 1, 1, 0xFF123456);
    Ops()->Close(Ops(), &m_saveArea);
    auto& memory = Topology().video->Memory();
    // Reads the raw four bytes at row 10 times 4096 bytes plus column 10 times 4, which is offset
    // 41000.
    EXPECT_EQ(memory.Read(10 * 4096 + 10 * 4, 4), 0xFF123456u);
}

TEST_P(Drawing, NothingLandsOnceThePathIsClosed)
{
    ASSERT_EQ(Ops()->Open(Ops(), &m_saveArea), EFI_SUCCESS);
    Ops()->Close(Ops(), &m_saveArea);
    // Taken after Close, so that the difference below counts just the two drawing calls.
    auto const before = Hardware().UndecodedCounters().memoryWrites;
    Ops()->FillRect(Ops(), 0, 0, 16, 2, Paint);
    uint32_t pixels[2] = { Paint, Paint };
    Ops()->WriteRow(Ops(), 0, 5, 2, pixels);
    ExpectOnlyInside(0, 0, 0, 0);
    // The back ends still issue one store per pixel, 16 * 2 for the fill and 2 for the row, and no
    // device decodes them. The count shows that the calls really ran and the blank screen is not
    // the result of skipped drawing.
    EXPECT_EQ(Hardware().UndecodedCounters().memoryWrites - before, 34u);
}

TEST_P(Drawing, CloseClearsTheVideoFunctionsCommandAndBars)
{
    ASSERT_EQ(Ops()->Open(Ops(), &m_saveArea), EFI_SUCCESS);
    Ops()->Close(Ops(), &m_saveArea);
    auto& video = *Topology().video;
    EXPECT_EQ(video.PeekConfiguration(0x04, 2), 0u);
    // The low four bits of a memory BAR are type flags and not address bits, so they are masked
    // off.
    for (uint16_t bar : { 0x10, 0x14, 0x18 })
        EXPECT_EQ(video.PeekConfiguration(bar, 4) & ~0xFu, 0u) << bar;
}

INSTANTIATE_TEST_SUITE_P(BothBackEnds, Drawing, testing::Bool(),
    [](auto const& info) { return std::string(info.param ? "Banked" : "Linear"); });

TEST_F(BackEndTest, LinearPixelAddressIsMmioBasePlusRowAndColumn)
{
    Start();
    Log().Enable(true);
    EARLY_VIDEO_DEVICE_INFO saveArea {};
    ASSERT_EQ(mLinearFrameBufferOps.Open(&mLinearFrameBufferOps, &saveArea), EFI_SUCCESS);
    // Drops the accesses made by Open, leaving the single store of the fill.
    Log().Clear();
    mLinearFrameBufferOps.FillRect(&mLinearFrameBufferOps, 1023, 767, 1, 1, Paint);
    auto const stores = Records(AccessSpace::Memory, AccessDirection::Write);
    ASSERT_EQ(stores.size(), 1u);
    // Row 767 * 4096 + column 1023 * 4 = 0x2FFFFC, the last four bytes of the frame buffer.
    EXPECT_EQ(stores[0].address, 0xC9000000u + 0x2FFFFCu);
    EXPECT_EQ(stores[0].width, 4);
    mLinearFrameBufferOps.Close(&mLinearFrameBufferOps, &saveArea);
}

TEST_F(BackEndTest, BankedOpenFillsTheSaveAreaAndPlacesTheBars)
{
    Start(BackEndOptions(true));
    EARLY_VIDEO_DEVICE_INFO saveArea {};
    ASSERT_EQ(mBankedWindowOps.Open(&mBankedWindowOps, &saveArea), EFI_SUCCESS);
    EXPECT_EQ(saveArea.ControlBus, 255u);
    EXPECT_EQ(saveArea.BusBase, 0x40u);
    EXPECT_EQ(saveArea.MmioBase, 0xC9000000u);
    // Open records the decode control value it found; the last check of this test shows that Close
    // puts the same value back.
    EXPECT_EQ(saveArea.SavedControl, Server().Options().DecodeControlInitial);
    auto& video = *Topology().video;
    // Bits 0 and 1 of the PCI command register: I/O and memory decoding are both on while the path
    // is open.
    EXPECT_EQ(video.PeekConfiguration(0x04, 2), 0x0003u);
    EXPECT_EQ(video.BarAddress(0), std::optional<uint64_t>(0x90000000));
    mBankedWindowOps.Close(&mBankedWindowOps, &saveArea);
    EXPECT_EQ(Topology().decodeControl.Control(), Server().Options().DecodeControlInitial);
}

// Bank selections of one drawing call, read back from the DISPI port writes: a 16-bit
// write of index 5 to the index port, then a 16-bit write of the bank to the data port.
std::vector<uint64_t> BankSelections(std::vector<Emulator::AccessRecord> const& portWrites)
{
    std::vector<uint64_t> banks;
    // The bound is written as index + 1 because size() - 1 would wrap on an empty list. Stepping
    // by one is harmless: a data write has the wrong address to be taken for a select.
    for (size_t index = 0; index + 1 < portWrites.size(); ++index) {
        auto const& select = portWrites[index];
        auto const& data = portWrites[index + 1];
        if (select.address == 0x1CE && select.width == 2 && select.value == 5 && data.address == 0x1CF
            && data.width == 2)
            banks.push_back(data.value);
    }
    return banks;
}

// The DISPI index and data registers are 16 bits wide and the adapter takes no other
// width: every access of SetMode, FillRect and WriteRow to either port is a 16-bit one.
TEST_F(BackEndTest, EveryDispiPortAccessIsSixteenBitsWide)
{
    Start(BackEndOptions(true));
    EARLY_VIDEO_DEVICE_INFO saveArea {};
    ASSERT_EQ(mBankedWindowOps.Open(&mBankedWindowOps, &saveArea), EFI_SUCCESS);
    // Switched on after Open, so the total below covers SetMode and the two drawing calls alone.
    Log().Enable();
    ASSERT_EQ(mBankedWindowOps.SetMode(&mBankedWindowOps), EFI_SUCCESS);
    // Rows 10 to 39 touch banks 0, 1 and 2, since a bank holds 16 rows of 4096 bytes.
    mBankedWindowOps.FillRect(&mBankedWindowOps, 0, 10, 4, 30, Paint);
    uint32_t pixel = Paint;
    mBankedWindowOps.WriteRow(&mBankedWindowOps, 0, 700, 1, &pixel);
    Log().Disable();
    auto const writes = Records(AccessSpace::Port, AccessDirection::Write);
    size_t dispi = 0;
    for (auto const& write : writes) {
        if (write.address != 0x1CE && write.address != 0x1CF)
            continue;
        ++dispi;
        EXPECT_EQ(write.width, 2) << "port 0x" << std::hex << write.address << " value 0x" << write.value;
    }
    // SetMode's seven registers, three bank selections of the fill (rows 10 to 39) and one
    // of the row, each an index and a data write.
    EXPECT_EQ(dispi, 2u * (7 + 3 + 1));
    mBankedWindowOps.Close(&mBankedWindowOps, &saveArea);
}

struct BankCase {
    char const* name;
    unsigned y;
    unsigned height;
    // Expected selections in order, from y / 16 to (y + height - 1) / 16, each bank once.
    std::vector<uint64_t> banks;
};

// The case's name in test output, instead of the struct's bytes.
void PrintTo(BankCase const& value, std::ostream* os)
{
    *os << value.name;
}

class BankedFill
    : public BackEndTest
    , public testing::WithParamInterface<BankCase> {};

TEST_P(BankedFill, SwitchesBanksOnlyWhenTheRowsBankChanges)
{
    auto const& c = GetParam();
    Start(BackEndOptions(true));
    EARLY_VIDEO_DEVICE_INFO saveArea {};
    ASSERT_EQ(mBankedWindowOps.Open(&mBankedWindowOps, &saveArea), EFI_SUCCESS);
    Log().Enable();
    mBankedWindowOps.FillRect(&mBankedWindowOps, 0, c.y, 8, c.height, Paint);
    Log().Disable();
    EXPECT_EQ(BankSelections(Records(AccessSpace::Port, AccessDirection::Write)), c.banks);
    mBankedWindowOps.Close(&mBankedWindowOps, &saveArea);
}

// Rows 14 to 17 cross from bank 0 into bank 1, rows 16 to 31 fill bank 1 exactly, and row 767 lies
// in bank 767 / 16 = 47. A height of 0 selects no bank at all.
INSTANTIATE_TEST_SUITE_P(Rows, BankedFill,
    testing::Values(BankCase { "Rows14To17", 14, 4, { 0, 1 } }, BankCase { "Rows16To31", 16, 16, { 1 } },
        BankCase { "HeightZero", 100, 0, {} }, BankCase { "Row767", 767, 1, { 47 } }),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(BackEndTest, BankedWriteRowAlwaysSelectsItsBankAndRow767LiesAtTheWindowsLastRow)
{
    Start(BackEndOptions(true));
    EARLY_VIDEO_DEVICE_INFO saveArea {};
    ASSERT_EQ(mBankedWindowOps.Open(&mBankedWindowOps, &saveArea), EFI_SUCCESS);
    Log().Enable(true);
    uint32_t pixel = Paint;
    mBankedWindowOps.WriteRow(&mBankedWindowOps, 5, 767, 1, &pixel);
    // With a width of 0 the row stores no pixel but still selects its bank, hence two selections
    // of 47 and one store below.
    mBankedWindowOps.WriteRow(&mBankedWindowOps, 5, 767, 0, &pixel);
    Log().Disable();
    EXPECT_EQ(BankSelections(Records(AccessSpace::Port, AccessDirection::Write)), (std::vector<uint64_t> { 47, 47 }));
    auto const stores = Records(AccessSpace::Memory, AccessDirection::Write);
    ASSERT_EQ(stores.size(), 1u);
    // Row 767 is row 767 - 47 * 16 = 15 of its bank, so it starts 15 * 4096 = 0xF000 bytes into
    // the window at 0xA0000.
    EXPECT_EQ(stores[0].address, 0xA0000u + 0xF000u + 5 * 4);
    mBankedWindowOps.Close(&mBankedWindowOps, &saveArea);
    EXPECT_EQ(Server().Pixel(5, 767), Paint);
}

}
