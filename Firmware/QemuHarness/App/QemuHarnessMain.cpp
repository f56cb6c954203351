/** @file
  The harness's entry: reads the scenario from its volume, plays the platform's part
  before the driver is loaded, loads and starts VornEarlyVideoSplashDxe, then runs the
  script's steps as the rest of the firmware would.

  Volume layout (written by the runner):
    \splash\scenario.txt             options and steps
    \splash\state.bin                the splash state record of the pre-memory phase
    \splash\VornEarlyVideoSplashDxe.efi
**/
#include <Uefi.h>
#include <Guid/EventGroup.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/IoLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiDriverEntryPoint.h>
#include <Library/UefiRuntimeServicesTableLib.h>
#include <Protocol/StatusCode.h>
#include <EarlyVideoSplashProtocol.h>
#include <VornEarlyVideoSplashDxe.h>
#include "QemuHarness.h"

EFI_GUID gEfiStatusCodeRuntimeProtocolGuid = EFI_STATUS_CODE_RUNTIME_PROTOCOL_GUID;

/// The harness's name as a status-code caller.
STATIC EFI_GUID mHarnessCallerId = { 0x6A4C1E0B, 0x2F93, 0x4C55, { 0x9D, 0x1A, 0x73, 0x0E, 0xB2, 0x48, 0xC6, 0x15 } };

STATIC HARNESS_OPTIONS           mOptions;
STATIC HARNESS_TOPOLOGY          mTopology;
STATIC HARNESS_PROVIDERS         mProviders;
STATIC HARNESS_LINE              mLine;
STATIC EFI_HANDLE                mDriverImage;
STATIC EFI_HANDLE                mImageHandle;
STATIC EFI_STATUS_CODE_PROTOCOL *mStatusCode;
STATIC EarlyVideoOps            *mHardware;
STATIC EARLY_VIDEO_DEVICE_INFO   mProbeSaveArea;

STATIC
VOID
ReadOption (
  IN CONST HARNESS_LINE *Line)
{
  UINT64 Value;

  Value = (Line->Count > 1) ? HarnessNumber (Line->Words[1]) : 0;
  if (HarnessReadProviderOption (Line, &mProviders)) {
    return;
  }

  if (HarnessWordIs (Line->Words[0], "banked")) {
    mOptions.Banked = (BOOLEAN)(Value != 0);
  } else if (HarnessWordIs (Line->Words[0], "update-mode")) {
    mOptions.UpdateMode = (BOOLEAN)(Value != 0);
  } else if (HarnessWordIs (Line->Words[0], "bios-update-wording")) {
    mOptions.BiosUpdateWording = (BOOLEAN)(Value != 0);
  } else if (HarnessWordIs (Line->Words[0], "bmc-support-level")) {
    mOptions.BmcSupportLevel = (UINT8)Value;
  } else if (HarnessWordIs (Line->Words[0], "paint-initial-splash")) {
    mOptions.PaintInitialSplash = (BOOLEAN)(Value != 0);
  } else if (HarnessWordIs (Line->Words[0], "separate-console")) {
    mOptions.SeparateConsole = (BOOLEAN)(Value != 0);
  } else if (HarnessWordIs (Line->Words[0], "expander-bus")) {
    mOptions.ExpanderBus = (UINT8)Value;
  }
}

STATIC
EFI_STATUS
ReportStatusCode (
  IN UINT32 Type,
  IN UINT32 Value)
{
  if (mStatusCode == NULL) {
    return EFI_NOT_STARTED;
  }

  return mStatusCode->ReportStatusCode (Type, Value, 0, &mHarnessCallerId, NULL);
}

STATIC
VOID EFIAPI
HarnessReadyToBootNotify (
  IN EFI_EVENT Event,
  IN VOID     *Context)
{
  (VOID) Event;
  (VOID) Context;
}

/// Signals the ReadyToBoot group as BDS does before it starts a boot option.
STATIC
EFI_STATUS
SignalReadyToBoot (
  VOID)
{
  EFI_STATUS Status;
  EFI_EVENT  Event;

  Status = gBS->CreateEventEx (
    EVT_NOTIFY_SIGNAL,
    TPL_CALLBACK,
    HarnessReadyToBootNotify,
    NULL,
    &gEfiEventReadyToBootGuid,
    &Event);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  Status = gBS->SignalEvent (Event);
  gBS->CloseEvent (Event);
  return Status;
}

STATIC
EFI_STATUS
SplashCall (
  IN CONST HARNESS_LINE *Line)
{
  EFI_STATUS                Status;
  EarlyVideoSplashProtocol *Splash;
  UINT64                    Slot;
  STATIC UINT8              Kinds[SPLASH_MESSAGE_LINES];
  STATIC CONST CHAR8       *Texts[SPLASH_MESSAGE_LINES];
  STATIC CHAR8              Writable[HARNESS_MAX_WORD_SIZE];
  CONST CHAR8              *Text;

  Status = gBS->LocateProtocol (&gEarlyVideoSplashProtocolGuid, NULL, (VOID **)&Splash);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  Slot = (Line->Count > 1) ? HarnessNumber (Line->Words[1]) : MAX_UINT64;
  Text = (Line->Count > 2) ? Line->Words[2] : "";
  switch (Slot) {
    case 0:
      Splash->SetSplashActive ((BOOLEAN)(HarnessNumber (Text) != 0));
      return EFI_SUCCESS;
    case 1:
      HarnessLog ("splash: IsSplashActive returned %d", Splash->IsSplashActive ());
      return EFI_SUCCESS;
    case 2:
      return Splash->SetNoticeLine (Text);
    case 3:
      return Splash->SetBmcIpLine (Text);
    case 4:
      if (Line->Count < 2 + 2 * SPLASH_MESSAGE_LINES) {
        return EFI_INVALID_PARAMETER;
      }

      for (UINTN Index = 0; Index < SPLASH_MESSAGE_LINES; Index++) {
        Kinds[Index] = (UINT8)HarnessNumber (Line->Words[2 + Index]);
        Texts[Index] = Line->Words[2 + SPLASH_MESSAGE_LINES + Index];
      }

      return Splash->ShowMessages (Kinds, Texts);
    case 5:
      return Splash->ShowMessageBox (Text, (Line->Count > 3) ? Line->Words[3] : "");
    case 6:
      Splash->ShowTextBox (Text);
      return EFI_SUCCESS;
    case 7:
      // The status line may shorten its text in place.
      AsciiStrCpyS (Writable, sizeof (Writable), Text);
      return Splash->ShowStatusLine (Writable);
    case 8:
      return Splash->SetInfoLine (Text);
    case 9:
      return Splash->ClearProgress ();
    case 10:
      return Splash->SetTagLine (Text);
    default:
      return EFI_INVALID_PARAMETER;
  }
}

/**
  The driver's phase on the hardware is over (the first console connection, or the end of
  the script): what it left on the functions off the path is checked, and the path's
  resources go back to what OVMF assigned, as later enumeration would give them. Once.
**/
STATIC
VOID
EndDriverPhase (
  VOID)
{
  STATIC BOOLEAN Over;

  if (Over) {
    return;
  }

  Over = TRUE;
  HarnessLogVideoPath ("before enumeration");
  HarnessCheckFunctionsOffThePath ("before enumeration");
  HarnessRestorePciResources ();
  HarnessLogVideoPath ("after enumeration");
}

//
// Single port accesses of a given width, for probing how an adapter answers them: the
// runner reads the values back from the "port-read" log lines.
//
STATIC
EFI_STATUS
PortRead (
  IN UINT16 Port,
  IN UINT8  Width)
{
  UINT32 Value;

  switch (Width) {
    case 1:
      Value = IoRead8 (Port);
      break;
    case 2:
      Value = IoRead16 (Port);
      break;
    case 4:
      Value = IoRead32 (Port);
      break;
    default:
      return EFI_INVALID_PARAMETER;
  }

  HarnessLog ("port-read 0x%04x %d: 0x%x", Port, Width, Value);
  return EFI_SUCCESS;
}

STATIC
EFI_STATUS
PortWrite (
  IN UINT16 Port,
  IN UINT8  Width,
  IN UINT32 Value)
{
  switch (Width) {
    case 1:
      IoWrite8 (Port, (UINT8)Value);
      return EFI_SUCCESS;
    case 2:
      IoWrite16 (Port, (UINT16)Value);
      return EFI_SUCCESS;
    case 4:
      IoWrite32 (Port, Value);
      return EFI_SUCCESS;
    default:
      return EFI_INVALID_PARAMETER;
  }
}

STATIC
EFI_STATUS
RunStep (
  IN CONST HARNESS_LINE *Line)
{
  CONST CHAR8 *Verb;

  Verb = Line->Words[0];
  if (HarnessWordIs (Verb, "status-code") && (Line->Count >= 3)) {
    return ReportStatusCode ((UINT32)HarnessNumber (Line->Words[1]), (UINT32)HarnessNumber (Line->Words[2]));
  }

  if (HarnessWordIs (Verb, "driver-starts") && (Line->Count >= 2)) {
    // The DXE dispatcher's code for every driver image it starts.
    for (UINT64 Count = HarnessNumber (Line->Words[1]); Count > 0; Count--) {
      ReportStatusCode (EFI_PROGRESS_CODE, EFI_SOFTWARE_DXE_CORE | EFI_SW_PC_INIT_BEGIN);
    }

    return EFI_SUCCESS;
  }

  if (HarnessWordIs (Verb, "splash")) {
    return SplashCall (Line);
  }

  if (HarnessWordIs (Verb, "restore-pci")) {
    EndDriverPhase ();
    return EFI_SUCCESS;
  }

  if (HarnessWordIs (Verb, "connect-console")) {
    return HarnessConnectConsole (mDriverImage);
  }

  if (HarnessWordIs (Verb, "console-text") && (Line->Count >= 2)) {
    return HarnessConsoleText (Line->Words[1], (Line->Count >= 3) ? (INTN)HarnessNumber (Line->Words[2]) : -1);
  }

  if (HarnessWordIs (Verb, "console-clear")) {
    return HarnessConsoleClear ();
  }

  if (HarnessWordIs (Verb, "ready-to-boot")) {
    return SignalReadyToBoot ();
  }

  if (HarnessWordIs (Verb, "screenshot") && (Line->Count >= 2)) {
    return HarnessRequest ("screenshot %a", Line->Words[1]) ? EFI_SUCCESS : EFI_ABORTED;
  }

  if (HarnessWordIs (Verb, "open-path")) {
    // The chosen back end's own opening, as a drawing would start, for port probes.
    return mHardware->Open (mHardware, &mProbeSaveArea);
  }

  if (HarnessWordIs (Verb, "close-path")) {
    mHardware->Close (mHardware, &mProbeSaveArea);
    return EFI_SUCCESS;
  }

  if (HarnessWordIs (Verb, "port-read") && (Line->Count >= 3)) {
    return PortRead ((UINT16)HarnessNumber (Line->Words[1]), (UINT8)HarnessNumber (Line->Words[2]));
  }

  if (HarnessWordIs (Verb, "port-write") && (Line->Count >= 4)) {
    return PortWrite ((UINT16)HarnessNumber (Line->Words[1]), (UINT8)HarnessNumber (Line->Words[2]), (UINT32)HarnessNumber (Line->Words[3]));
  }

  if (HarnessWordIs (Verb, "client-prepare")) {
    return HarnessPrepareClient ();
  }

  if (HarnessWordIs (Verb, "serial-console-off")) {
    return HarnessSerialConsoleOff ();
  }

  if (HarnessWordIs (Verb, "client") && (Line->Count >= 3)) {
    STATIC CHAR16 Description[HARNESS_MAX_WORD_SIZE];

    AsciiStrToUnicodeStrS (Line->Words[2], Description, ARRAY_SIZE (Description));
    return HarnessRunClient (mImageHandle, Line->Words[1], Description, (Line->Count >= 4) ? Line->Words[3] : NULL);
  }

  if (HarnessWordIs (Verb, "mark") && (Line->Count >= 2)) {
    return HarnessRequest ("mark %a", Line->Words[1]) ? EFI_SUCCESS : EFI_ABORTED;
  }

  return EFI_INVALID_PARAMETER;
}

/// Loads and starts the driver from a buffer, as the DXE dispatcher would from a volume.
STATIC
EFI_STATUS
StartDriver (
  IN EFI_HANDLE ImageHandle)
{
  EFI_STATUS Status;
  VOID      *Image;
  UINTN      Size;

  Status = HarnessReadFile (ImageHandle, u"\\splash\\VornEarlyVideoSplashDxe.efi", &Image, &Size);
  if (EFI_ERROR (Status)) {
    HarnessLog ("driver: cannot read the image: %r", Status);
    return Status;
  }

  Status = gBS->LoadImage (FALSE, ImageHandle, NULL, Image, Size, &mDriverImage);
  HarnessLog ("driver: LoadImage of %d bytes: %r", Size, Status);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  Status = gBS->StartImage (mDriverImage, NULL, NULL);
  HarnessLog ("driver: StartImage (the driver's entry) returned %r", Status);
  return EFI_SUCCESS;
}

extern "C" EFI_STATUS EFIAPI
QemuHarnessEntry (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE *SystemTable)
{
  EFI_STATUS             Status;
  CHAR8                 *Script;
  UINTN                  ScriptSize;
  UINTN                  Cursor;
  EarlyVideoSplashState *State;
  UINTN                  StateSize;
  UINTN                  Step;

  UefiBootServicesTableLibConstructor (ImageHandle, SystemTable);
  mImageHandle = ImageHandle;
  UefiRuntimeServicesTableLibConstructor (ImageHandle, SystemTable);
  HarnessControlInitialize ();
  HarnessLog ("harness: started in %s", SystemTable->FirmwareVendor);
  // A harness that stops answering is ended by the runner, not by BDS's watchdog.
  gBS->SetWatchdogTimer (0, 0, 0, NULL);

  Status = HarnessReadFile (ImageHandle, u"\\splash\\scenario.txt", (VOID **)&Script, &ScriptSize);
  if (EFI_ERROR (Status)) {
    HarnessLog ("harness: cannot read the scenario: %r", Status);
    HarnessFinish (Status);
  }

  Status = HarnessReadFile (ImageHandle, u"\\splash\\state.bin", (VOID **)&State, &StateSize);
  if (EFI_ERROR (Status) || (StateSize != sizeof (EarlyVideoSplashState))) {
    HarnessLog ("harness: the state record is missing or not %d bytes", sizeof (EarlyVideoSplashState));
    HarnessFinish (EFI_ERROR (Status) ? Status : EFI_BAD_BUFFER_SIZE);
  }

  // Options come before the first "start" line, steps after it.
  mOptions.BiosUpdateWording  = TRUE;
  mOptions.BmcSupportLevel    = 3;
  mOptions.PaintInitialSplash = TRUE;
  mOptions.SeparateConsole    = TRUE;
  mProviders.SettingsPresent  = TRUE;
  Cursor                      = 0;
  while (HarnessNextLine (Script, ScriptSize, &Cursor, &mLine) && !HarnessWordIs (mLine.Words[0], "start")) {
    ReadOption (&mLine);
  }

  mHardware = mOptions.Banked ? &mBankedWindowOps : &mLinearFrameBufferOps;
  HarnessLog (
    "options: %a back end, update mode %d, BMC support level %d",
    mOptions.Banked ? "banked" : "linear",
    mOptions.UpdateMode,
    mOptions.BmcSupportLevel);

  Status = gBS->LocateProtocol (&gEfiStatusCodeRuntimeProtocolGuid, NULL, (VOID **)&mStatusCode);
  HarnessLog ("platform: status code protocol: %r", Status);

  if (mOptions.SeparateConsole) {
    Status = HarnessSeparateSerialConsole ();
    HarnessLog ("platform: serial console on COM2: %r", Status);
  }

  Status = HarnessFindTopology (&mOptions, &mTopology);
  if (EFI_ERROR (Status)) {
    HarnessFinish (Status);
  }

  HarnessLog ("platform: host data BusBase %d, low MMIO base 0x%08x", mTopology.BusBase, mTopology.MmioLowBase);
  HarnessLogVideoPath ("as OVMF left it");
  HarnessSavePciResources ();
  HarnessCopyFunctionsOffThePath ();
  if (mOptions.Banked) {
    HarnessForwardDispiPorts ();
  }

  Status = HarnessSetGopMode1024x768 ();
  if (EFI_ERROR (Status)) {
    HarnessLog ("platform: no 1024 x 768 mode on OVMF's GOP: %r", Status);
    HarnessFinish (Status);
  }

  // The server has no console of OVMF's on the GOP, nor its font in the HII database
  // under the GUID of the driver's font.
  Status = HarnessReleaseStockConsole ();
  HarnessLog ("platform: OVMF's graphics console and its font gone: %r", Status);

  // The pre-memory phase's hand-over and the platform drivers the driver asks.
  Status = HarnessInstallHobList (State, &mTopology);
  HarnessLog ("platform: HOB list: %r", Status);
  Status = HarnessInstallPlatformInfo (mOptions.Banked);
  HarnessLog ("platform: platform information: %r", Status);
  Status = HarnessInstallPcds (&mOptions);
  HarnessLog ("platform: PCDs: %r", Status);
  Status = HarnessInstallProviders (ImageHandle, &mProviders);
  if (EFI_ERROR (Status)) {
    HarnessFinish (Status);
  }

  // The harness's own copy of the feature's libraries, now that the HOB list holds the
  // host data, for the pre-memory painting.
  ProcessLibraryConstructorList (ImageHandle, SystemTable);
  if (mOptions.PaintInitialSplash) {
    Status = HarnessPaintInitialSplash (&mOptions, State);
    HarnessLog ("pre-memory: initial splash painted: %r", Status);
  }

  HarnessLogVideoPath ("after the initial splash");

  // From here on the debug UART and the serial console carry what the driver writes.
  if (!HarnessRequest ("mark driver")) {
    HarnessFinish (EFI_ABORTED);
  }

  Status = StartDriver (ImageHandle);
  if (EFI_ERROR (Status)) {
    HarnessFinish (Status);
  }

  HarnessLogVideoPath ("after the driver's entry");
  for (Step = 1; HarnessNextLine (Script, ScriptSize, &Cursor, &mLine); Step++) {
    Status = RunStep (&mLine);
    HarnessLog ("step %d: %a: %r", Step, mLine.Words[0], Status);
  }

  EndDriverPhase ();
  HarnessFinish (EFI_SUCCESS);
  return EFI_SUCCESS;
}
