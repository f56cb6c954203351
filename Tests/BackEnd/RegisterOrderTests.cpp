// The register writes of the back ends that the drawing tests cannot see: the links the
// path opening enables, the banked back end's BARs at Open, Close's writes in their order
// on both back ends with the bridges' control registers cleared, and the widths of the
// DISPI port writes.

#include "BackEndFixture.h"

#include <EarlyVideoOps.h>
#include <Library/PciSegmentLib.h>
#include <VornEarlyVideoPlatformLib.h>

#include <string>

namespace {

using Emulator::AccessDirection;
using Emulator::AccessSpace;
using Emulator::ServerOptions;

constexpr uint8_t BusBase = 0x40;
constexpr uint32_t SavedControl = 0x000000C5;

struct ConfigurationWrite {
    uint8_t bus;
    uint8_t device;
    uint8_t function;
    uint16_t reg;
    uint8_t width;
    uint64_t value;
    bool operator==(ConfigurationWrite const&) const = default;
};

std::ostream& operator<<(std::ostream& os, ConfigurationWrite const& write)
{
    return os << "{" << unsigned { write.bus } << ":" << unsigned { write.device } << "." << unsigned { write.function }
              << " +0x" << std::hex << write.reg << " w" << unsigned { write.width } << " = 0x" << write.value
              << std::dec << "}";
}

class RegisterOrder : public BackEndTest {
protected:
    // The configuration writes the log holds, in order, as bus, device, function, register.
    std::vector<ConfigurationWrite> ConfigurationWrites() const
    {
        std::vector<ConfigurationWrite> writes;
        for (auto const& record : Records(AccessSpace::PciConfiguration, AccessDirection::Write)) {
            uint64_t const address = record.address;
            writes.push_back({ static_cast<uint8_t>((address >> 20) & 0xFF),
                static_cast<uint8_t>((address >> 15) & 0x1F), static_cast<uint8_t>((address >> 12) & 0x7),
                static_cast<uint16_t>(address & 0xFFF), record.width, record.value });
        }
        return writes;
    }
};

constexpr uint8_t Video = BusBase + 2;
constexpr uint8_t Bridge = BusBase + 1;

// The path closing, write by write: the bridge's numbers, decoding and bridge control,
// then the root port's, then the platform register back to what it held.
std::vector<ConfigurationWrite> ClosingWrites()
{
    return {
        { Bridge, 0, 0, 0x18, 4, 0 },
        { Bridge, 0, 0, 0x04, 2, 0 },
        { Bridge, 0, 0, 0x3E, 2, 0 },
        { BusBase, 6, 0, 0x04, 2, 0 },
        { BusBase, 6, 0, 0x1C, 2, 0 },
        { BusBase, 6, 0, 0x3E, 2, 0 },
        { BusBase, 6, 0, 0x18, 4, 0 },
        { 255, 12, 6, 0x4C, 4, SavedControl },
    };
}

// Close on both back ends: the video function's command register first, so that it stops
// decoding before its BARs move to 0, then the BARs, then the path closing.
class CloseOrder
    : public RegisterOrder
    , public testing::WithParamInterface<bool> {};

TEST_P(CloseOrder, ClearsTheCommandRegisterBeforeTheBarsAndThenClosesThePath)
{
    ServerOptions options;
    options.Banked = GetParam();
    Start(options);
    EarlyVideoOps* ops = GetParam() ? &mBankedWindowOps : &mLinearFrameBufferOps;
    EARLY_VIDEO_DEVICE_INFO saveArea {};
    ASSERT_EQ(ops->Open(ops, &saveArea), EFI_SUCCESS);
    ASSERT_EQ(Topology().bmcBridge.PeekConfiguration(0x3E, 2), 0x0008u);
    Log().Enable();
    ops->Close(ops, &saveArea);
    Log().Disable();

    std::vector<ConfigurationWrite> expected {
        { Video, 0, 0, 0x04, 4, 0 },
        { Video, 0, 0, 0x10, 4, 0 },
        { Video, 0, 0, 0x14, 4, 0 },
        { Video, 0, 0, 0x18, 4, 0 },
    };
    for (auto const& write : ClosingWrites())
        expected.push_back(write);
    EXPECT_EQ(ConfigurationWrites(), expected);

    // Neither bridge forwards the legacy VGA ranges any more.
    EXPECT_EQ(Topology().bmcBridge.PeekConfiguration(0x3E, 2), 0u);
    EXPECT_EQ(Topology().rootPort.PeekConfiguration(0x3E, 2), 0u);
    EXPECT_FALSE(Topology().bmcBridge.VgaEnabled());
}

INSTANTIATE_TEST_SUITE_P(BothBackEnds, CloseOrder, testing::Bool(),
    [](auto const& info) { return std::string(info.param ? "Banked" : "Linear"); });

TEST_F(RegisterOrder, BankedOpenMovesTheBarsOutOfTheWayAfterThePathAndThenDecodes)
{
    ServerOptions options;
    options.Banked = true;
    Start(options);
    // A previous owner left the adapter's apertures where the bridges now route memory.
    Hardware().WriteConfiguration(PCI_SEGMENT_LIB_ADDRESS(0, Video, 0, 0, 0x18), 4, 0xC9000000);
    Log().Enable();
    EARLY_VIDEO_DEVICE_INFO saveArea {};
    ASSERT_EQ(mBankedWindowOps.Open(&mBankedWindowOps, &saveArea), EFI_SUCCESS);
    Log().Disable();

    auto const writes = ConfigurationWrites();
    ASSERT_GE(writes.size(), 4u);
    std::vector<ConfigurationWrite> const last(writes.end() - 4, writes.end());
    EXPECT_EQ(last,
        (std::vector<ConfigurationWrite> {
            { Video, 0, 0, 0x10, 4, 0x90000000 },
            { Video, 0, 0, 0x14, 4, 0xFFFFFFFF },
            { Video, 0, 0, 0x18, 4, 0xFFFFFFFF },
            { Video, 0, 0, 0x04, 4, 0x00000003 },
        }));
    // The register block no longer answers in the bridges' window; BAR2 holds its size.
    auto& video = *Topology().video;
    EXPECT_EQ(video.BarAddress(0), std::optional<uint64_t>(0x90000000));
    EXPECT_EQ(video.PeekConfiguration(0x18, 4), 0xFFFFF000u);
    EXPECT_EQ(Hardware().ReadMemory(0xC9000500, 2), 0xFFFFu);
    mBankedWindowOps.Close(&mBankedWindowOps, &saveArea);
}

// The path opening enables both links (bit 4 of the root port's 0x50 and the bridge's
// 0x90) and keeps the other bits of those registers.
TEST_F(RegisterOrder, TheOpeningEnablesBothLinksAndKeepsTheirOtherBits)
{
    ServerOptions options;
    options.LinkControlInitial = 0x0053;
    Start(options);
    ASSERT_TRUE(Topology().rootPort.LinkDisabled());
    EARLY_VIDEO_DEVICE_INFO info {};
    ASSERT_EQ(VornEarlyVideoEnableDecode(&info), EFI_SUCCESS);
    EXPECT_EQ(Topology().rootPort.PeekConfiguration(0x50, 2), 0x0043u);
    EXPECT_EQ(Topology().bmcBridge.PeekConfiguration(0x90, 2), 0x0043u);
    EXPECT_EQ(VornEarlyVideoConfigRead32(0, 0) & 0xFFFF, 0x102Bu);
    // The closing leaves the links up.
    VornEarlyVideoDisableDecode(&info);
    EXPECT_FALSE(Topology().rootPort.LinkDisabled());
    EXPECT_FALSE(Topology().bmcBridge.LinkDisabled());
}

// DISPI register accesses: the index to 0x1CE, then the value to 0x1CF, both as 16-bit
// port writes (a DISPI adapter drops byte-wide ones), in SetMode, FillRect and WriteRow.
TEST_F(RegisterOrder, EveryDispiWriteIsSixteenBitsWide)
{
    ServerOptions options;
    options.Banked = true;
    Start(options);
    EARLY_VIDEO_DEVICE_INFO saveArea {};
    ASSERT_EQ(mBankedWindowOps.Open(&mBankedWindowOps, &saveArea), EFI_SUCCESS);
    Log().Enable();
    ASSERT_EQ(mBankedWindowOps.SetMode(&mBankedWindowOps), EFI_SUCCESS);
    mBankedWindowOps.FillRect(&mBankedWindowOps, 0, 14, 4, 4, 0x123456);
    uint32_t pixel = 0x654321;
    mBankedWindowOps.WriteRow(&mBankedWindowOps, 0, 767, 1, &pixel);
    Log().Disable();
    mBankedWindowOps.Close(&mBankedWindowOps, &saveArea);

    struct PortWrite {
        uint64_t port;
        uint8_t width;
        uint64_t value;
        bool operator==(PortWrite const&) const = default;
    };
    std::vector<PortWrite> writes;
    for (auto const& record : Records(AccessSpace::Port, AccessDirection::Write)) {
        if (record.address == 0x1CE || record.address == 0x1CF)
            writes.push_back({ record.address, record.width, record.value });
    }
    std::vector<PortWrite> expected;
    auto dispi = [&](uint64_t index, uint64_t value) {
        expected.push_back({ 0x1CE, 2, index });
        expected.push_back({ 0x1CF, 2, value });
    };
    dispi(4, 0x00);     // display off
    dispi(0, 0xB0C5);   // identification
    dispi(1, 1024);
    dispi(2, 768);
    dispi(3, 32);
    dispi(5, 0);      // bank 0
    dispi(4, 0x01);   // display on, banked
    dispi(5, 0);      // FillRect, rows 14 and 15
    dispi(5, 1);      // rows 16 and 17
    dispi(5, 47);     // WriteRow, row 767
    ASSERT_EQ(writes.size(), expected.size());
    for (size_t index = 0; index < expected.size(); ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(writes[index].port, expected[index].port);
        EXPECT_EQ(unsigned { writes[index].width }, unsigned { expected[index].width });
        EXPECT_EQ(writes[index].value, expected[index].value);
    }
    // And the adapter took them.
    EXPECT_EQ(Topology().dispi->DispiRegister(Emulator::DispiAdapter::XResolution), 1024u);
}

}
