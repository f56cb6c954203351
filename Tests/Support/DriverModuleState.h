// The module state of the driver's sources linked into a test executable, for the unit
// tests that call the driver's functions directly. A boot loads a fresh image, whose
// globals start as the loader leaves them; a test executable links one copy for all its
// tests, so every such test runs in DriverModuleTest, which puts every module global back
// to that state before and after the test. It is the only code outside the driver that
// writes a driver global: a test sets the state it needs by calling the driver.
//
// The library classes keep state of their own that no test can name (HobLib's list,
// UpiHostDataLib's pointers into it, DebugLib's masks from the debug-mask HOB, the
// platform library's once-per-image report): each library's constructor puts its own
// back before it reads anything, so the reset runs those constructors with no system
// table, which leaves them as a load without a HOB list does. Left alone, a test after
// one whose server is gone would read the HOB list from freed memory.

#pragma once

#include <GraphicsConsole.h>
#include <Host/HostMachine.h>
#include <Library/DebugLib.h>
#include <Library/HobLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiHiiServicesLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
#include <Library/UpiHostDataLib.h>
#include <UserInterfaceComponent.h>
#include <VornEarlyVideoPlatformLib.h>
#include <VornEarlyVideoSplashDxe.h>

#include <gtest/gtest.h>

#include <cstring>

inline void ResetDriverModuleState()
{
    // The back ends' tables as the image holds them before anything runs: taken at the
    // first reset, which comes before any test calls the driver.
    static EarlyVideoOps const linear = mLinearFrameBufferOps;
    static EarlyVideoOps const banked = mBankedWindowOps;
    mLinearFrameBufferOps = linear;
    mBankedWindowOps = banked;

    // The library classes. DebugLib first: its default masks keep the assertions that a
    // missing HOB list trips silent, as they are in a fresh image.
    HostMachineAttach(nullptr);
    (void)DebugLibConstructor(nullptr, nullptr);
    (void)HobLibConstructor(nullptr, nullptr);
    (void)UpiHostDataLibConstructor(nullptr, nullptr);
    (void)VornEarlyVideoPlatformLibConstructor(nullptr, nullptr);
    gImageHandle = nullptr;
    gST = nullptr;
    gBS = nullptr;
    gRT = nullptr;
    gHiiDatabase = nullptr;
    gHiiString = nullptr;
    gHiiFont = nullptr;
    gHiiImage = nullptr;
    gHiiConfigRouting = nullptr;

    // The driver core.
    std::memset(&mSplashState, 0, sizeof mSplashState);
    mVideoOps = nullptr;
    mSplashHandle = nullptr;
    mUpdateMode = FALSE;
    mBiosUpdateWording = FALSE;
    mReadyToBootEvent = nullptr;
    mProgressRedrawEvent = nullptr;
    mDriverStartCount = 0;
    mLastProgressValue = 0;
    mLastProgressText = nullptr;
    mSerialTextOut = nullptr;
    std::memset(mSerialLine, 0, sizeof mSerialLine);
    std::memset(mWideLine, 0, sizeof mWideLine);
    mHeaderEchoed = FALSE;
    mProgressAreaPending = FALSE;
    mProgressAreaCleared = FALSE;
    std::memset(&mHardwareProgressShown, 0, sizeof mHardwareProgressShown);

    // The composition.
    mPlatformSettings = nullptr;
    mTextBoxLineCount = 0;

    // The graphics console.
    InitializeListHead(&mGraphicsConsoleDeviceList);
    mHiiDatabase = nullptr;
    mHiiFont = nullptr;
    mHiiHandle = nullptr;
    mHiiRegistration = nullptr;
    mShowUpdateMessage = TRUE;
    std::memset(mUpdateLineWide, 0, sizeof mUpdateLineWide);
}

// Resets in its constructor and destructor, so that a test's own members (a machine tap,
// a fake platform) are set up on a fresh module and gone before the next reset.
class DriverModuleTest : public testing::Test {
protected:
    DriverModuleTest() { ResetDriverModuleState(); }
    ~DriverModuleTest() override { ResetDriverModuleState(); }
};
