/** @file
  Progress codes into progress lines: the listener, its two tables and its two events.
  Each accepted line goes into the state record, onto the screen and to the serial
  console; the bar never moves back.
**/
#include <PiDxe.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include "VornEarlyVideoSplashDxe.h"
#include "UserInterfaceComponent.h"
#include "GraphicsConsole.h"

#define NO_STATUS_CODE         0xFFFFFFFF
#define DRIVER_START_CODE      (EFI_SOFTWARE_DXE_CORE | EFI_SW_PC_INIT_BEGIN)
#define DRIVER_STARTS_PER_ROW  10
#define SILENT_INTERFACES_CODE 0x0305800A

/// Row n is shown at the (10 x n)-th driver start; row 0 is the entry's first line.
// clang-format off
CONST PROGRESS_MESSAGE_ENTRY  mDriverLoadLadder[DRIVER_LOAD_LADDER_ROWS] = {
  { 48, "Loading BIOS Drivers.",                               NO_STATUS_CODE },
  { 52, "Loading BIOS Drivers. .",                             NO_STATUS_CODE },
  { 52, "Loading BIOS Drivers. . .",                           NO_STATUS_CODE },
  { 57, "Loading BIOS Drivers. . . .",                         NO_STATUS_CODE },
  { 57, "Loading BIOS Drivers. . . . .",                       NO_STATUS_CODE },
  { 58, "Loading BIOS Drivers. . . . . .",                     NO_STATUS_CODE },
  { 58, "Loading BIOS Drivers. . . . . . .",                   NO_STATUS_CODE },
  { 59, "Loading BIOS Drivers. . . . . . . .",                 NO_STATUS_CODE },
  { 62, "Loading BIOS Drivers. . . . . . . . .",               NO_STATUS_CODE },
  { 72, "Loading BIOS Drivers. . . . . . . . . .",             NO_STATUS_CODE },
  { 74, "Loading BIOS Drivers. . . . . . . . . . .",           NO_STATUS_CODE },
  { 74, "Loading BIOS Drivers. . . . . . . . . . . .",         NO_STATUS_CODE },
};
// clang-format on

//
// The first row with the reported code wins. An empty message keeps the previous line
// and only moves the bar; a single space blanks the line.
//
// clang-format off
CONST PROGRESS_MESSAGE_ENTRY  mProgressMessageTable[PROGRESS_MESSAGE_TABLE_ROWS + 1] = {
  {  52, "Overwrite Intel Persistent Memory... 0%  Complete",                   0x03811041 },
  {  52, "Overwrite Intel Persistent Memory... 5%  Complete",                   0x03811056 },
  {  52, "Overwrite Intel Persistent Memory... 10% Complete",                   0x03811042 },
  {  52, "Overwrite Intel Persistent Memory... 15% Complete",                   0x0381104B },
  {  52, "Overwrite Intel Persistent Memory... 20% Complete",                   0x03811043 },
  {  52, "Overwrite Intel Persistent Memory... 25% Complete",                   0x0381104C },
  {  52, "Overwrite Intel Persistent Memory... 30% Complete",                   0x03811044 },
  {  52, "Overwrite Intel Persistent Memory... 35% Complete",                   0x0381104D },
  {  52, "Overwrite Intel Persistent Memory... 40% Complete",                   0x03811045 },
  {  52, "Overwrite Intel Persistent Memory... 45% Complete",                   0x0381104E },
  {  52, "Overwrite Intel Persistent Memory... 50% Complete",                   0x03811046 },
  {  52, "Overwrite Intel Persistent Memory... 55% Complete",                   0x0381104F },
  {  52, "Overwrite Intel Persistent Memory... 60% Complete",                   0x03811047 },
  {  52, "Overwrite Intel Persistent Memory... 65% Complete",                   0x03811050 },
  {  52, "Overwrite Intel Persistent Memory... 70% Complete",                   0x03811048 },
  {  52, "Overwrite Intel Persistent Memory... 75% Complete",                   0x03811051 },
  {  52, "Overwrite Intel Persistent Memory... 80% Complete",                   0x03811049 },
  {  52, "Overwrite Intel Persistent Memory... 85% Complete",                   0x03811052 },
  {  52, "Overwrite Intel Persistent Memory... 90% Complete",                   0x0381104A },
  {  52, "Overwrite Intel Persistent Memory... 95% Complete",                   0x03811053 },
  {  52, "Overwrite Intel Persistent Memory... 100% Complete",                  0x03811057 },
  {  52, "Overwrite Intel Persistent Memory... 100% Done [No Errors]",          0x03811054 },
  {  52, "Overwrite Intel Persistent Memory... 100% Done [Errors Encountered]", 0x03811055 },
  {  75, "Initializing TAVRO...",                                               0x81031000 },
  {  75, "Initializing BMC...",                                                 0x81091000 },
  {  80, "Initializing TAVRO...Done",                                           0x81041004 },
  {  81, "Initializing PCIe, USB, and Video...",                                0x03811001 },
  {  94, "Initializing PCIe, USB, and Video... Done",                           0x03811003 },
  {  95, "Testing Memory...",                                                   0x03811010 },
  {  95, "Testing Memory... 10% Complete",                                      0x03811011 },
  {  95, "Testing Memory... 20% Complete",                                      0x03811012 },
  {  95, "Testing Memory... 30% Complete",                                      0x03811013 },
  {  95, "Testing Memory... 40% Complete",                                      0x03811014 },
  {  95, "Testing Memory... 50% Complete",                                      0x03811015 },
  {  95, "Testing Memory... 60% Complete",                                      0x03811016 },
  {  95, "Testing Memory... 70% Complete",                                      0x03811017 },
  {  95, "Testing Memory... 80% Complete",                                      0x03811018 },
  {  95, "Testing Memory... 90% Complete",                                      0x03811019 },
  {  95, "Testing Memory... Done [No Errors]",                                  0x0381101A },
  {  95, "Testing Memory... Done [Errors Encountered]",                         0x0381101B },
  {  95, "Testing Memory... Aborted",                                           0x0381101C },
  { 115, "Initializing Firmware Interfaces...",                                 0x03811020 },
  { 132, "Running Kelvane...",                                                  0x03058001 },
  { 132, "Running Kelvane...",                                                  0x03058002 },
  { 132, "Running Kelvane...",                                                  0x03058003 },
  { 132, "Running Kelvane...",                                                  0x03058004 },
  { 132, "Running Kelvane...",                                                  0x03058005 },
  { 132, "Running Kelvane...",                                                  0x03058006 },
  { 132, "Running Kelvane...",                                                  0x03058007 },
  { 132, "Running Kelvane...",                                                  0x03058008 },
  { 132, "Running Kelvane...",                                                  0x03058009 },
  { 132, "Initializing Firmware Interfaces...",                                 0x0305800A },
  { 139, " ",                                                                   0x03811021 },
  { 140, "Connecting iSCSI device(s)...",                                       0x03811036 },
  { 141, "Enumerating Boot options...",                                         0x03811030 },
  { 143, "Enumerating Boot options... Done",                                    0x03811031 },
  { 144, "Arming NVDIMM-N...",                                                  0x0381103D },
  { 144, "Arming NVDIMM-N...Done",                                              0x0381103E },
  { 144, "Creating NVMDIMM Goal...",                                            0x0381103F },
  { 144, "Creating NVMDIMM Goal...Done",                                        0x03811040 },
  { 144, "Persistent Memory Restore .",                                         0x81081000 },
  { 144, "Persistent Memory Restore ..",                                        0x81081001 },
  { 144, "Persistent Memory Restore ...",                                       0x81081002 },
  { 144, "Persistent Memory Restore ....",                                      0x81081003 },
  { 144, "Persistent Memory Restore ......",                                    0x81081004 },
  { 144, "Persistent Memory Restore .......",                                   0x81081005 },
  { 144, "Persistent Memory Restore ........",                                  0x81081006 },
  { 144, "Persistent Memory Restore .........",                                 0x81081007 },
  { 144, "Persistent Memory Restore ..........",                                0x81081008 },
  { 144, "Persistent Memory Restore ...........",                               0x81081009 },
  { 144, "Persistent Memory Restore ............",                              0x8108100A },
  { 144, "Persistent Memory Restore .............",                             0x8108100B },
  { 144, "Persistent Memory Restore ..............",                            0x8108100C },
  { 144, "Persistent Memory Restore ...............",                           0x8108100D },
  { 144, "Persistent Memory Restore ................",                          0x8108100E },
  { 144, "Persistent Memory Restore .................",                         0x8108100F },
  { 144, "Persistent Memory Restore Complete [No Errors]",                      0x81081010 },
  { 144, "Persistent Memory Restore Complete [Errors Encountered]",             0x81081011 },
  { 145, "Connecting NVMe-oF device(s)...",                                     0x03811059 },
  { 154, " ",                                                                   0x03811034 },
  { 156, "Loading Quelvar Drivers...",                                          0x81071000 },
  { 190, "Loading Quelvar Drivers...Done",                                      0x81071004 },
  { 196, "Entering Quelvar...",                                                 0x81011006 },
  { 196, "Quelvar: Applying Updates or Setting System Configuration.",          0x81011007 },
  { 196, "Quelvar: Collecting System Inventory...",                             0x81011000 },
  { 202, "",                                                                    0x81011010 },
  { 209, "",                                                                    0x81011001 },
  { 216, "",                                                                    0x81011011 },
  { 223, "",                                                                    0x81011002 },
  { 230, "",                                                                    0x81011012 },
  { 237, "",                                                                    0x81011003 },
  { 244, "",                                                                    0x81011013 },
  { 251, "Quelvar: Done",                                                       0x81011004 },
  { 252, " ",                                                                   0x03811035 },
  { 255, "Booting...",                                                          0x0381100F },
  {   0, NULL,                                                                    0          }
};
// clang-format on

UINT64       mDriverStartCount;
UINT8        mLastProgressValue;
CONST CHAR8 *mLastProgressText;

STATIC
CONST PROGRESS_MESSAGE_ENTRY *
FindProgressMessage (
  IN EFI_STATUS_CODE_VALUE Value)
{
  CONST PROGRESS_MESSAGE_ENTRY *Entry;

  for (Entry = mProgressMessageTable; Entry->Message != NULL; Entry++) {
    if (Entry->StatusCode == Value) {
      return Entry;
    }
  }

  return NULL;
}

SPLASH_PROGRESS_SHOWN mHardwareProgressShown;

/// Context is a copy of what the hardware showed before the bracket opened.
STATIC
VOID EFIAPI
ProgressChangeDrawing (
  IN CONST SPLASH_DRAWING_CONTEXT *Canvas,
  IN VOID                         *Context)
{
  DrawProgressChange (Canvas, &mSplashState, (SPLASH_PROGRESS_SHOWN *)Context);
  CopyMem (&mHardwareProgressShown, Context, sizeof (mHardwareProgressShown));
}

/**
  The status-code listener: shows a progress code's row of the message table (or the
  driver-load ladder) on the splash and echoes it to the serial console.

  @param[in] CodeType  The code's type; only progress codes are shown.
  @param[in] Value     The status code value.
  @param[in] Instance  Not used.
  @param[in] CallerId  Not used.
  @param[in] Data      Not used.

  @retval EFI_SUCCESS  Always: a code with no row, a code of another type, and every code in
                       update mode are passed over.
**/
EFI_STATUS
EFIAPI
ProgressCodeListener (
  IN EFI_STATUS_CODE_TYPE  CodeType,
  IN EFI_STATUS_CODE_VALUE Value,
  IN UINT32                Instance,
  IN EFI_GUID             *CallerId,
  IN EFI_STATUS_CODE_DATA *Data)
{
  CONST PROGRESS_MESSAGE_ENTRY *Entry;
  CONST CHAR8                  *Line;
  UINT8                         Progress;
  BOOLEAN                       Echo;
  EFI_TPL                       OldTpl;
  EFI_STATUS                    Status;
  SPLASH_PROGRESS_SHOWN         Shown;

  (VOID) Instance;
  (VOID) CallerId;
  (VOID) Data;

  // The update warning owns the screen for the whole boot.
  if (mUpdateMode) {
    return EFI_SUCCESS;
  }

  DEBUG ((DEBUG_INFO, "Progress Code %x\n", Value));
  if ((CodeType & EFI_STATUS_CODE_TYPE_MASK) != EFI_PROGRESS_CODE) {
    return EFI_SUCCESS;
  }

  Echo = TRUE;
  if (Value == DRIVER_START_CODE) {
    mDriverStartCount++;
    if (((mDriverStartCount % DRIVER_STARTS_PER_ROW) != 0) ||
        (mDriverStartCount > DRIVER_STARTS_PER_ROW * (DRIVER_LOAD_LADDER_ROWS - 1)))
    {
      return EFI_SUCCESS;
    }

    Entry = &mDriverLoadLadder[mDriverStartCount / DRIVER_STARTS_PER_ROW];
    Line  = Entry->Message;
  } else {
    Entry = FindProgressMessage (Value);
    if (Entry == NULL) {
      return EFI_SUCCESS;
    }

    // The second report of the interfaces line would only repeat it on the terminal.
    if ((Value == SILENT_INTERFACES_CODE) &&
        (AsciiStrnCmp (Entry->Message, "Initializing Firmware Interfaces...", 36) == 0))
    {
      Echo = FALSE;
    }

    if (Entry->Message[0] == '\0') {
      Line = mLastProgressText;
      Echo = FALSE;
    } else {
      Line = Entry->Message;
    }
  }

  // A bar step before any line was shown has no text to keep.
  if (Line == NULL) {
    return EFI_SUCCESS;
  }

  Progress = Entry->Progress;
  if (Progress < mLastProgressValue) {
    return EFI_SUCCESS;
  }

  mSplashState.ProgressValue = Progress;
  AsciiStrnCpyS (mSplashState.ProgressText, SPLASH_LINE_SIZE, Line, SPLASH_LINE_SIZE - 1);
  mLastProgressValue = Progress;
  mLastProgressText  = Line;
  // A cleared area shows the next line again, also at a repaint after a hidden splash.
  mProgressAreaCleared = FALSE;

  // Recorded for the time the splash is shown again; not drawn or echoed now.
  if (mSplashState.SplashActive == 0) {
    return EFI_SUCCESS;
  }

  OldTpl = gBS->RaiseTPL (TPL_HIGH_LEVEL);
  if (IsListEmpty (&mGraphicsConsoleDeviceList)) {
    // Every store costs a bus cycle to the BMC: only what differs from the line shown.
    CopyMem (&Shown, &mHardwareProgressShown, sizeof (Shown));
    Status = DrawOnVideoBackEnd (ProgressChangeDrawing, &Shown);
    if (Status == EFI_ALREADY_STARTED) {
      // Reported from inside one of our own drawings: it draws the line before it closes.
      mProgressAreaPending = TRUE;
    }
  } else {
    // The consoles draw at TPL_NOTIFY; several signals before then give one drawing.
    gBS->SignalEvent (mProgressRedrawEvent);
  }

  gBS->RestoreTPL (OldTpl);

  // The echo reads a variable, allocates pool and finds protocols, which UEFI allows only
  // up to TPL_NOTIFY: a code reported from above it (an interrupt handler, or a drawing
  // of ours) is drawn but not echoed.
  if (Echo && (OldTpl > TPL_NOTIFY)) {
    DEBUG ((DEBUG_WARN, "Progress Code %x reported at TPL %d: not echoed\n", Value, OldTpl));
    Echo = FALSE;
  }

  // The echo is best effort; a server without a serial console is normal. A line that
  // is not echoed is not converted either: this runs for every accepted progress code.
  if (Echo) {
    SetSerialLine (Line, PROGRESS_ECHO_LENGTH);
    SerialConsoleEcho (mSerialLine);
  }

  return EFI_SUCCESS;
}

/**
  Draws the progress area on every console device that shows the splash, once per signal.

  @param[in] Event    The redraw event, not used.
  @param[in] Context  Not used.
**/
VOID EFIAPI
ProgressRedrawNotify (
  IN EFI_EVENT Event,
  IN VOID     *Context)
{
  LIST_ENTRY            *Link;
  GRAPHICS_CONSOLE_DEV  *Device;
  SPLASH_DRAWING_CONTEXT Canvas;

  (VOID) Event;
  (VOID) Context;
  for (Link = GetFirstNode (&mGraphicsConsoleDeviceList);
       !IsNull (&mGraphicsConsoleDeviceList, Link);
       Link = GetNextNode (&mGraphicsConsoleDeviceList, Link))
  {
    Device = GRAPHICS_CONSOLE_DEV_FROM_LINK (Link);
    InitSplashDrawingContext (&Canvas, &Device->VideoOps, (BOOLEAN)!Device->SplashMode);
    // One Blt per changed rectangle at Close, instead of one per rectangle and row drawn.
    Device->VideoOps.Open (&Device->VideoOps, NULL);
    DrawProgressArea (&Canvas, &mSplashState);
    Device->VideoOps.Close (&Device->VideoOps, NULL);
  }
}

/**
  Unregisters the progress listener at ReadyToBoot: no progress code is drawn after it.

  @param[in] Event    The ReadyToBoot event, not used.
  @param[in] Context  Not used.
**/
VOID EFIAPI
ReadyToBootNotify (
  IN EFI_EVENT Event,
  IN VOID     *Context)
{
  EFI_STATUS                Status;
  EFI_RSC_HANDLER_PROTOCOL *RscHandler;

  (VOID) Event;
  (VOID) Context;
  Status = gBS->LocateProtocol (&gEfiRscHandlerProtocolGuid, NULL, (VOID **)&RscHandler);
  if (EFI_ERROR (Status)) {
    return;
  }

  // A later signal of the group repeats this; the second Unregister fails harmlessly.
  RscHandler->Unregister (ProgressCodeListener);
}
