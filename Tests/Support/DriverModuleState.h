// The module state of the driver's sources linked into a test executable, for the unit
// tests that call the driver's functions directly. A boot loads a fresh image, whose
// globals start as the loader leaves them; a test executable links one copy for all its
// tests, so every such test runs in DriverModuleTest, which puts every module global back
// to that state before and after the test. It is the only code outside the driver that
// writes a driver global: a test sets the state it needs by calling the driver.

#pragma once

#include <GraphicsConsole.h>
#include <Host/HostMachine.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiHiiServicesLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
#include <UserInterfaceComponent.h>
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

    // The library classes.
    HostMachineAttach(nullptr);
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
