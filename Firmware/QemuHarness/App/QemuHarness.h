/** @file
  The QEMU harness: a UEFI application that, inside OVMF, plays the parts of the
  platform around VornEarlyVideoSplashDxe (the pre-memory phase's hand-over and initial
  splash, the platform drivers it asks, the dispatcher's progress codes, later PCI
  enumeration, BDS) and then runs a scenario script against the driver.

  It talks to the runner on the host over a control UART of its own; the debug UART
  (COM1) and the serial console (COM2) carry only what the driver writes.
**/
#pragma once
#include <Uefi.h>
#include <EarlyVideoOps.h>
#include <EarlyVideoSplashState.h>

//
// Control line to the runner: a 16550 that OVMF leaves alone (COM4).
//
VOID HarnessControlInitialize (VOID);
/// One "log ..." line; the runner keeps it in the harness log.
VOID HarnessLog (IN CONST CHAR8 *Format, ...);
/// One "req ..." line: a text-output call of a client, which the runner keeps in requests.log.
VOID HarnessSendRequest (IN CONST CHAR8 *Format, ...);
/// Sends the line and waits for the runner's "ok"; FALSE when it answered otherwise.
BOOLEAN HarnessRequest (IN CONST CHAR8 *Format, ...);
/// Tells the runner the run is over; never returns.
VOID HarnessFinish (IN EFI_STATUS Status);

//
// Files on the volume the harness was loaded from.
//
EFI_STATUS HarnessReadFile (IN EFI_HANDLE ImageHandle, IN CONST CHAR16 *Path, OUT VOID **Data, OUT UINTN *Size);

//
// Scenario script: one step a line, words and quoted strings.
//
#define HARNESS_MAX_WORDS     16
#define HARNESS_MAX_WORD_SIZE 512

typedef struct {
  UINTN Count;
  CHAR8 Words[HARNESS_MAX_WORDS][HARNESS_MAX_WORD_SIZE];
} HARNESS_LINE;

/// Splits the next line of the script at *Cursor; FALSE at the end of the script.
BOOLEAN HarnessNextLine (IN CONST CHAR8 *Script, IN UINTN Size, IN OUT UINTN *Cursor, OUT HARNESS_LINE *Line);
/// A decimal or 0x-prefixed number.
UINT64  HarnessNumber (IN CONST CHAR8 *Word);
BOOLEAN HarnessWordIs (IN CONST CHAR8 *Word, IN CONST CHAR8 *Expected);

//
// The platform's part.
//
typedef struct {
  BOOLEAN Banked;
  BOOLEAN UpdateMode;
  BOOLEAN BiosUpdateWording;
  UINT8   BmcSupportLevel;
  BOOLEAN PaintInitialSplash;
  BOOLEAN SeparateConsole;  ///< the serial console on COM2, COM1 for debug only
  UINT8   ExpanderBus;      ///< banked: the root bus of QEMU's expander bridge
} HARNESS_OPTIONS;

/// A logo provider as the scenario describes it.
typedef struct {
  BOOLEAN    Present;
  EFI_STATUS Status;
  BOOLEAN    HasLogo;
  UINT32    *Logo;  ///< run-length words from the volume, or NULL
  BOOLEAN    HasPosition;
  UINT16     Column;
  UINT16     Row;
} HARNESS_LOGO_PROVIDER;

/// The platform's drivers the splash asks (see HarnessProviders.cpp).
typedef struct {
  HARNESS_LOGO_PROVIDER PersonalityModule;
  EFI_STATUS            OptionsStatus;
  BOOLEAN               HasEnergyStarX;
  UINT16                EnergyStarX;
  BOOLEAN               HasEnergyStarY;
  UINT16                EnergyStarY;
  BOOLEAN               HasFlags;
  UINT16                Flags;
  HARNESS_LOGO_PROVIDER PlatformLogo;
  BOOLEAN               SettingsPresent;
  EFI_STATUS            SettingsStatus;
  BOOLEAN               HasEnergyStarDisplay;
  UINT8                 EnergyStarDisplay[160];
  UINTN                 EnergyStarDisplaySize;
  BOOLEAN               HeaderTextPresent;
  CHAR8                 HeaderText[HARNESS_MAX_WORD_SIZE];
} HARNESS_PROVIDERS;

/// TRUE when the line is a provider option, which it then reads into Providers.
BOOLEAN    HarnessReadProviderOption (IN CONST HARNESS_LINE *Line, IN OUT HARNESS_PROVIDERS *Providers);
EFI_STATUS HarnessInstallProviders (IN EFI_HANDLE ImageHandle, IN HARNESS_PROVIDERS *Providers);

/// Where the driver will find the video function, as the host data says.
typedef struct {
  UINT8  BusBase;
  UINT32 MmioLowBase;
} HARNESS_TOPOLOGY;

EFI_STATUS HarnessFindTopology (IN CONST HARNESS_OPTIONS *Options, OUT HARNESS_TOPOLOGY *Topology);
EFI_STATUS HarnessInstallHobList (IN CONST EarlyVideoSplashState *State, IN CONST HARNESS_TOPOLOGY *Topology);
EFI_STATUS HarnessInstallPlatformInfo (IN BOOLEAN Banked);
EFI_STATUS HarnessInstallPcds (IN CONST HARNESS_OPTIONS *Options);
EFI_STATUS HarnessPaintInitialSplash (IN CONST HARNESS_OPTIONS *Options, IN CONST EarlyVideoSplashState *State);

//
// PCI: the video path the driver opens from BusBase (root port, bridge, video function,
// decode control, in that order), its resources as OVMF assigned them, kept and put back,
// and a watch on every function off the path.
//
#define HARNESS_PATH_ROOT_PORT      0
#define HARNESS_PATH_BRIDGE         1
#define HARNESS_PATH_VIDEO_FUNCTION 2
#define HARNESS_PATH_DECODE_CONTROL 3

VOID    HarnessSetVideoPath (IN UINT8 BusBase);
BOOLEAN HarnessVideoPathMemberPresent (IN UINTN Member);
VOID    HarnessSavePciResources (VOID);
VOID    HarnessRestorePciResources (VOID);
VOID    HarnessLogVideoPath (IN CONST CHAR8 *When);
/// Keeps the configuration space of every function that is not on the path.
VOID HarnessCopyFunctionsOffThePath (VOID);
/// Logs each register of those functions that changed since the copy; TRUE when none did.
BOOLEAN HarnessCheckFunctionsOffThePath (IN CONST CHAR8 *When);
/// The banked platform's part: the path's bridge forwards the DISPI ports to the adapter.
VOID HarnessForwardDispiPorts (VOID);

//
// Consoles: the serial one, and the driver's graphics console on OVMF's GOP.
//
EFI_STATUS HarnessSeparateSerialConsole (VOID);
/// OVMF's GOP on the VGA: the handle that carries a device path (the splitter's has none).
EFI_HANDLE HarnessFindGopHandle (VOID);
/// The ACPI HID of a 16550 in EISA form, PNP0501: a UART's node in a console path.
#define HARNESS_PNP0501_HID 0x050141D0
/// The Serial I/O protocol, under which OVMF's UARTs are found.
extern EFI_GUID gHarnessSerialIoProtocolGuid;
EFI_STATUS      HarnessSetGopMode1024x768 (VOID);
/// Stops OVMF's own graphics console on the GOP and removes its font list from the HII database.
EFI_STATUS HarnessReleaseStockConsole (VOID);
EFI_STATUS HarnessConnectConsole (IN EFI_HANDLE DriverImage);
EFI_STATUS HarnessConsoleText (IN CONST CHAR8 *Text, IN INTN Attribute);
EFI_STATUS HarnessConsoleClear (VOID);

//
// Real clients (the UEFI Shell, the front page) on the driver's console through OVMF's
// console splitter.
//
/// OVMF's graphics console driver, as HarnessReleaseStockConsole found it on the GOP.
extern EFI_HANDLE mStockConsoleDriver;
/// Retires OVMF's graphics console, makes COM2's terminal VT-UTF8, lets the splitter take
/// the driver's console and wraps the splitter's text output for the runner.
EFI_STATUS HarnessPrepareClient (VOID);
/// Takes the serial terminal out of the splitter.
EFI_STATUS HarnessSerialConsoleOff (VOID);
/// Starts the boot option with this description (Arguments as its load options) and
/// brackets its run with "client" and "client-end" requests.
EFI_STATUS HarnessRunClient (IN EFI_HANDLE ImageHandle, IN CONST CHAR8 *Client, IN CONST CHAR16 *Description, IN CONST CHAR8 *Arguments);
