// What the entry makes of the state record: the driver's own copy, inspected directly.

#include "BackEndFixture.h"

#include <VornEarlyVideoSplashDxe.h>

#include <cstring>

namespace {

TEST_F(BackEndTest, EntryCopiesTheRecordWithItsReservedBytesAndStartsTheDxeProgress)
{
    Emulator::ServerOptions options;
    options.State.Reserved1 = 0x5A;
    options.State.Reserved2[0] = 0x11;
    options.State.Reserved2[1] = 0x22;
    options.State.Reserved2[2] = 0x33;
    options.State.ShowEnergyStar = 0x7E;
    options.State.RowBackground[767] = 0x00ABCDEF;
    Start(options);

    mSplashHandle = nullptr;
    ASSERT_EQ(VornEarlyVideoSplashDxeEntry(nullptr, Server().Uefi().SystemTable()), EFI_SUCCESS);

    EXPECT_EQ(mSplashState.Reserved1, 0x5A);
    EXPECT_EQ(mSplashState.Reserved2[0], 0x11);
    EXPECT_EQ(mSplashState.Reserved2[1], 0x22);
    EXPECT_EQ(mSplashState.Reserved2[2], 0x33);
    EXPECT_EQ(mSplashState.ShowEnergyStar, 0x7E);
    EXPECT_EQ(mSplashState.RowBackground[767], 0x00ABCDEFu);
    EXPECT_STREQ(mSplashState.TitleLine, options.State.TitleLine);
    // The DXE progress starts at the first row of the driver-load ladder.
    EXPECT_STREQ(mSplashState.ProgressText, "Loading BIOS Drivers.");
    EXPECT_EQ(mSplashState.ProgressValue, 48);
    EXPECT_EQ(mVideoOps, &mLinearFrameBufferOps);
}

}
