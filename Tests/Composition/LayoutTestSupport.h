/** @file
  Shared by the layout, box and logo-source tests: a state record with a known row
  background, the recording target laid out as a console's screen, fakes of the
  platform's providers (settings, personality module, platform logo), a debug port
  that collects what DebugLib writes, reference renderings to compare pixels with, and
  the fixture that puts all of it back before every test.
**/
#pragma once

#include <algorithm>
#include <cstring>
#include <memory>
#include <type_traits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <Uefi.h>
#include <Host/HostMachine.h>
#include <Protocol/PlatformSettings.h>
#include <Protocol/PersonalityModule.h>
#include <Protocol/PlatformLogo.h>
#include <EarlyVideoOps.h>
#include <EarlyVideoSplashState.h>
#include "UserInterfaceComponent.h"
#include "VornEarlyVideoSplashDxe.h"

#include "FakeBootServices.h"
#include <Support/RecordingVideoOps.h>
#include <Support/DriverModuleState.h>

//
// The state record.
//

/// The row background of the tests: no row colour equals a text or box colour.
inline UINT32 TestRowColour(UINTN Row)
{
    return 0x200010u + (UINT32)((Row % 200) << 8);
}

inline std::unique_ptr<EarlyVideoSplashState> MakeState()
{
    auto State = std::make_unique<EarlyVideoSplashState>();
    std::memset(State.get(), 0, sizeof(EarlyVideoSplashState));
    for (UINTN Row = 0; Row < SPLASH_SCREEN_HEIGHT; Row++) {
        State->RowBackground[Row] = TestRowColour(Row);
    }
    return State;
}

/// Writes Text into a 100-byte field as the core does: at most 99 characters.
inline void SetField(CHAR8* Field, const std::string& Text)
{
    std::memset(Field, 0, SPLASH_LINE_SIZE);
    std::memcpy(Field, Text.data(), std::min(Text.size(), (size_t)SPLASH_LINE_SIZE - 1));
}

inline UINTN Width(const std::string& Text)
{
    return GetProportionalStringWidth(Text.c_str());
}

/// The wording PCD the fake PCD protocol holds (TRUE, a BIOS update, unless a test set it).
inline BOOLEAN FakeBiosWording()
{
    auto& Values = FakeBootServices::Instance().PcdValues;
    auto Found = Values.find(PCD_TOKEN_BIOS_UPDATE);
    return (Found == Values.end()) ? TRUE : Found->second;
}

/// A drawing context over Ops, usable where the composition takes one; it lives until the
/// end of the full expression that names it.
struct CanvasOf {
    SPLASH_DRAWING_CONTEXT Context {};

    explicit CanvasOf(
        EarlyVideoOps* Ops, BOOLEAN Windowed = FALSE, BOOLEAN UpdateMode = FALSE, BOOLEAN BiosUpdateWording = TRUE)
    {
        Context.Ops = Ops;
        Context.Windowed = Windowed;
        Context.UpdateMode = UpdateMode;
        Context.BiosUpdateWording = BiosUpdateWording;
    }

    operator const SPLASH_DRAWING_CONTEXT*() const { return &Context; }
};

/// The context of the hardware back end's drawings: the splash layout, update mode as the
/// test set it.
/// The update mode the tests' drawing contexts carry; the fixture starts it FALSE.
inline BOOLEAN TestUpdateMode = FALSE;
inline CanvasOf Here(EarlyVideoOps* Ops)
{
    return CanvasOf(Ops, FALSE, TestUpdateMode, FakeBiosWording());
}

//
// A recording target laid out as a console's screen: the splash alone or around the
// console's text window.
//
struct ConsoleTarget {
    RecordingVideoOps Screen;
    BOOLEAN SplashMode;

    explicit ConsoleTarget(BOOLEAN SplashMode = TRUE)
        : SplashMode(SplashMode)
    {
    }

    ConsoleTarget(const ConsoleTarget&) = delete;
    ConsoleTarget& operator=(const ConsoleTarget&) = delete;

    EarlyVideoOps* Target() { return Screen.Target(); }
    /// The context the console gives the composition: windowed once SplashMode is FALSE.
    CanvasOf Canvas() { return CanvasOf(Screen.Target(), (BOOLEAN)!SplashMode, TestUpdateMode, FakeBiosWording()); }
};

//
// Judging a drawing.
//

/// Every logged call lies wholly on the screen.
inline ::testing::AssertionResult CallsOnScreen(const RecordingVideoOps& Screen)
{
    for (const VideoCall& Call : Screen.Calls) {
        if ((Call.Kind != VideoCallKind::FillRect) && (Call.Kind != VideoCallKind::WriteRow)) {
            continue;
        }
        if ((Call.X > SPLASH_SCREEN_WIDTH) || (Call.Width > SPLASH_SCREEN_WIDTH - Call.X)
            || (Call.Y > SPLASH_SCREEN_HEIGHT) || (Call.Height > SPLASH_SCREEN_HEIGHT - Call.Y)) {
            return ::testing::AssertionFailure() << "call at (" << Call.X << ", " << Call.Y << ") size " << Call.Width
                                                 << " x " << Call.Height << " leaves the screen";
        }
    }
    return ::testing::AssertionSuccess();
}

/// The rectangle of Actual equals that of Expected, pixel by pixel.
inline ::testing::AssertionResult SameRectangle(
    const RecordingVideoOps& Actual, const RecordingVideoOps& Expected, UINTN X, UINTN Y, UINTN W, UINTN H)
{
    for (UINTN Row = Y; Row < Y + H; Row++) {
        for (UINTN Col = X; Col < X + W; Col++) {
            if (Actual.Pixel(Col, Row) != Expected.Pixel(Col, Row)) {
                return ::testing::AssertionFailure()
                    << "pixel (" << Col << ", " << Row << ") is 0x" << std::hex << Actual.Pixel(Col, Row)
                    << ", expected 0x" << Expected.Pixel(Col, Row);
            }
        }
    }
    return ::testing::AssertionSuccess();
}

/// The screen shows Text at (X, Y) exactly as the string primitive draws it there.
inline ::testing::AssertionResult TextAt(const RecordingVideoOps& Screen, UINTN X, UINTN Y, const std::string& Text,
    UINT32 Foreground, UINT32 Background, const UINT32* Rows)
{
    RecordingVideoOps Reference;
    DrawProportionalString(&Reference.Ops, X, Y, Text.c_str(), Foreground, Background, Rows);
    UINTN W = Width(Text);
    if (W == 0) {
        return ::testing::AssertionFailure() << "empty reference text";
    }
    return SameRectangle(Screen, Reference, X, Y, W, 16) << " (text \"" << Text << "\")";
}

/// Every pixel of the rectangle holds its row's colour.
inline ::testing::AssertionResult RowColoured(
    const RecordingVideoOps& Screen, UINTN X, UINTN Y, UINTN W, UINTN H, const UINT32* Rows)
{
    for (UINTN Row = Y; Row < Y + H; Row++) {
        if (Screen.CountNot(X, Row, W, 1, Rows[Row]) != 0) {
            return ::testing::AssertionFailure()
                << "row " << Row << " is not all its background in x " << X << ".." << X + W - 1;
        }
    }
    return ::testing::AssertionSuccess();
}

//
// The platform's providers.
//
struct FakePlatformSettings {
    PLATFORM_SETTINGS_PROTOCOL Protocol {};
    std::vector<UINT8> Value;   ///< the bytes of EnergyStarDisplay
    EFI_STATUS Status = EFI_SUCCESS;
    UINTN Calls = 0;
    std::u16string LastName;
    UINT16 LastBufferSize = 0;
    bool NamespaceMatched = false;

    static FakePlatformSettings& Instance()
    {
        static FakePlatformSettings Fake;
        return Fake;
    }

    void Reset()
    {
        Protocol.GetSetting = GetSetting;
        Value.clear();
        Status = EFI_SUCCESS;
        Calls = 0;
        LastName.clear();
        LastBufferSize = 0;
        NamespaceMatched = false;
    }

    /// Stores a UCS-2 value; with Terminator false, without its terminating NUL.
    void SetString(const std::u16string& Text, bool Terminator = true)
    {
        Value.resize((Text.size() + (Terminator ? 1 : 0)) * 2, 0);
        std::memcpy(Value.data(), Text.data(), Text.size() * 2);
    }

private:
    static EFI_STATUS EFIAPI GetSetting(IN PLATFORM_SETTINGS_PROTOCOL* This, IN CONST EFI_GUID* Namespace,
        IN CONST CHAR16* Name, IN VOID* Reserved, IN OUT UINT16* Size, OUT VOID* Buffer)
    {
        (void)Reserved;
        FakePlatformSettings& Self = Instance();
        Self.Calls++;
        Self.NamespaceMatched = (This == &Self.Protocol) && (*Namespace == gPlatformSettingsNamespaceGuid);
        Self.LastName = Name;
        Self.LastBufferSize = *Size;
        if (EFI_ERROR(Self.Status)) {
            return Self.Status;
        }
        if (Self.Value.size() > *Size) {
            *Size = (UINT16)Self.Value.size();
            return EFI_BUFFER_TOO_SMALL;
        }
        std::memcpy(Buffer, Self.Value.data(), Self.Value.size());
        *Size = (UINT16)Self.Value.size();
        return EFI_SUCCESS;
    }
};

/// One logo provider's answer.
struct LogoAnswer {
    EFI_STATUS Status = EFI_SUCCESS;
    const UINT32* Logo = nullptr;
    UINT16 X = SPLASH_NO_POSITION;
    UINT16 Y = SPLASH_NO_POSITION;
};

struct FakePersonalityModule {
    PERSONALITY_MODULE_PROTOCOL Protocol {};
    LogoAnswer Answer;
    UINTN LogoCalls = 0;
    const void* LogoThis = nullptr;
    EFI_STATUS OptionsStatus = EFI_SUCCESS;
    bool ChangeOptions = false;
    SPLASH_OPTIONS NewOptions {};
    UINTN OptionsCalls = 0;
    const void* OptionsThis = nullptr;

    static FakePersonalityModule& Instance()
    {
        static FakePersonalityModule Fake;
        return Fake;
    }

    void Reset()
    {
        Protocol.GetLogo = GetLogo;
        Protocol.GetSplashOptions = GetSplashOptions;
        Answer = LogoAnswer {};
        LogoCalls = 0;
        LogoThis = &Protocol;
        OptionsStatus = EFI_SUCCESS;
        ChangeOptions = false;
        NewOptions = SPLASH_OPTIONS {};
        OptionsCalls = 0;
        OptionsThis = nullptr;
    }

    void Install() { FakeBootServices::Instance().Install(gPersonalityModuleProtocolGuid, &Protocol); }

private:
    static EFI_STATUS EFIAPI GetLogo(
        IN PERSONALITY_MODULE_PROTOCOL* This, OUT CONST UINT32** Logo, OUT UINT16* X, OUT UINT16* Y)
    {
        FakePersonalityModule& Self = Instance();
        Self.LogoCalls++;
        Self.LogoThis = This;
        // A failing provider may still have written something; the caller must not use it.
        *Logo = Self.Answer.Logo;
        *X = Self.Answer.X;
        *Y = Self.Answer.Y;
        return Self.Answer.Status;
    }

    static EFI_STATUS EFIAPI GetSplashOptions(IN PERSONALITY_MODULE_PROTOCOL* This, IN OUT VOID* Options)
    {
        FakePersonalityModule& Self = Instance();
        Self.OptionsCalls++;
        Self.OptionsThis = This;
        if (Self.ChangeOptions) {
            std::memcpy(Options, &Self.NewOptions, sizeof(SPLASH_OPTIONS));
        }
        return Self.OptionsStatus;
    }
};

struct FakePlatformLogo {
    PLATFORM_LOGO_PROTOCOL Protocol {};
    LogoAnswer Answer;
    UINTN LogoCalls = 0;
    const void* LogoThis = nullptr;

    static FakePlatformLogo& Instance()
    {
        static FakePlatformLogo Fake;
        return Fake;
    }

    void Reset()
    {
        Protocol.GetLogo = GetLogo;
        Answer = LogoAnswer {};
        LogoCalls = 0;
        LogoThis = nullptr;
    }

    void Install() { FakeBootServices::Instance().Install(gPlatformLogoProtocolGuid, &Protocol); }

private:
    static EFI_STATUS EFIAPI GetLogo(
        IN PLATFORM_LOGO_PROTOCOL* This, OUT CONST UINT32** Logo, OUT UINT16* X, OUT UINT16* Y)
    {
        FakePlatformLogo& Self = Instance();
        Self.LogoCalls++;
        Self.LogoThis = This;
        *Logo = Self.Answer.Logo;
        *X = Self.Answer.X;
        *Y = Self.Answer.Y;
        return Self.Answer.Status;
    }
};

//
// The debug port: DebugLib writes through a 16550 at 0x3F8.
//
class DebugPortCapture {
public:
    DebugPortCapture()
    {
        mMachine.Context = this;
        mMachine.IoRead = IoRead;
        mMachine.IoWrite = IoWrite;
        HostMachineAttach(&mMachine);
    }

    ~DebugPortCapture() { HostMachineAttach(nullptr); }

    DebugPortCapture(const DebugPortCapture&) = delete;
    DebugPortCapture& operator=(const DebugPortCapture&) = delete;

    /// The bytes written to the UART's transmit register.
    std::string Text;

    /// What the driver logged: the wire's CR LF line ends back as LF.
    std::string Logged() const
    {
        std::string Result;
        for (size_t Index = 0; Index < Text.size(); Index++) {
            if (!(Text[Index] == '\r' && Index + 1 < Text.size() && Text[Index + 1] == '\n')) {
                Result.push_back(Text[Index]);
            }
        }
        return Result;
    }

private:
    static UINT64 EFIAPI IoRead(VOID* Context, UINT16 Port, UINT8 Width)
    {
        (void)Context;
        (void)Width;
        return (Port == 0x3FD) ? 0x60 : 0xFF;   // line status: transmitter empty
    }

    static VOID EFIAPI IoWrite(VOID* Context, UINT16 Port, UINT8 Width, UINT64 Value)
    {
        auto* Self = static_cast<DebugPortCapture*>(Context);
        if (Port == 0x3FB) {
            Self->mDivisorLatch = (Value & 0x80) != 0;
        } else if ((Port == 0x3F8) && (Width == 1) && !Self->mDivisorLatch) {
            Self->Text.push_back((char)Value);
        }
    }

    HOST_MACHINE_INTERFACE mMachine {};
    bool mDivisorLatch = false;
};

//
// The fixture: a clean platform before every test, and no pool left behind after it.
//
class CompositionTest : public DriverModuleTest {
protected:
    void SetUp() override
    {
        FakeBootServices::Instance().Reset();
        FakePlatformSettings::Instance().Reset();
        FakePersonalityModule::Instance().Reset();
        FakePlatformLogo::Instance().Reset();
        TestUpdateMode = FALSE;
        SetUpdateModePcd(FALSE);
        SetBiosWordingPcd(TRUE);
    }

    void TearDown() override
    {
        EXPECT_EQ(FakeBootServices::Instance().PoolBalance(), 0u) << "pool left allocated";
        EXPECT_EQ(FakeBootServices::Instance().BadFrees, 0u);
        EXPECT_EQ(FakeBootServices::Instance().ForeignPcdReads, 0u);
    }

    static void SetUpdateModePcd(BOOLEAN Value)
    {
        FakeBootServices::Instance().SetPcdBool(PCD_TOKEN_UPDATE_MODE, Value);
    }
    static void SetBiosWordingPcd(BOOLEAN Value)
    {
        FakeBootServices::Instance().SetPcdBool(PCD_TOKEN_BIOS_UPDATE, Value);
    }

    static void InstallSettings(const std::u16string& Value, bool Terminator = true)
    {
        FakePlatformSettings::Instance().SetString(Value, Terminator);
        FakeBootServices::Instance().Install(gPlatformSettingsProtocolGuid, &FakePlatformSettings::Instance().Protocol);
    }
};
