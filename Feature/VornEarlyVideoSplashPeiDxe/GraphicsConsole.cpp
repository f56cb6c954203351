/** @file
  The graphics console as a driver-model driver: its start from the splash driver's
  entry, Supported/Start/Stop on GOP and UGA Draw controllers, the component names,
  the text modes a controller can show, and the drawing target every device embeds
  so that the splash is drawn through the controller once it has a console.
**/
#include "GraphicsConsole.h"
#include "VornEarlyVideoSplashDxe.h"
#include <Library/UefiBootServicesTableLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/UefiLib.h>
#include <Protocol/DevicePath.h>

LIST_ENTRY mGraphicsConsoleDeviceList = INITIALIZE_LIST_HEAD_VARIABLE (mGraphicsConsoleDeviceList);

EFI_DRIVER_BINDING_PROTOCOL mGraphicsConsoleDriverBinding = {
  GraphicsConsoleDriverBindingSupported,
  GraphicsConsoleDriverBindingStart,
  GraphicsConsoleDriverBindingStop,
  0x0A,
  NULL,
  NULL
};

//
// Component names. The Component Name 2 slots forward to the Component Name ones: the
// two protocols have the same layout and differ only in how languages are written.
//
/**
  The console driver's name in Language, through the Component Name 2 protocol.

  @param[in]  This        The Component Name 2 protocol.
  @param[in]  Language    An RFC 4646 language.
  @param[out] DriverName  Receives the name.

  @retval EFI_SUCCESS            DriverName points to the driver's name.
  @retval EFI_INVALID_PARAMETER  Language or DriverName is NULL.
  @retval EFI_UNSUPPORTED        Language is not one the protocol supports.
**/
STATIC
EFI_STATUS
EFIAPI
GraphicsConsoleComponentName2GetDriverName (
  IN EFI_COMPONENT_NAME2_PROTOCOL *This,
  IN CHAR8                        *Language,
  OUT CHAR16                     **DriverName)
{
  return GraphicsConsoleComponentNameGetDriverName ((EFI_COMPONENT_NAME_PROTOCOL *)This, Language, DriverName);
}

/**
  Controller names are not offered.

  @param[in]  This              Not used.
  @param[in]  ControllerHandle  Not used.
  @param[in]  ChildHandle       Not used.
  @param[in]  Language          Not used.
  @param[out] ControllerName    Not written.

  @retval EFI_UNSUPPORTED  Always.
**/
STATIC
EFI_STATUS
EFIAPI
GraphicsConsoleComponentName2GetControllerName (
  IN EFI_COMPONENT_NAME2_PROTOCOL *This,
  IN EFI_HANDLE                    ControllerHandle,
  IN EFI_HANDLE                    ChildHandle,
  IN CHAR8                        *Language,
  OUT CHAR16                     **ControllerName)
{
  return GraphicsConsoleComponentNameGetControllerName ((EFI_COMPONENT_NAME_PROTOCOL *)This, ControllerHandle, ChildHandle, Language, ControllerName);
}

EFI_COMPONENT_NAME_PROTOCOL mGraphicsConsoleComponentName = {
  GraphicsConsoleComponentNameGetDriverName,
  GraphicsConsoleComponentNameGetControllerName,
  (CHAR8 *)"eng"
};

EFI_COMPONENT_NAME2_PROTOCOL mGraphicsConsoleComponentName2 = {
  GraphicsConsoleComponentName2GetDriverName,
  GraphicsConsoleComponentName2GetControllerName,
  (CHAR8 *)"en"
};

STATIC CONST EFI_UNICODE_STRING_TABLE mGraphicsConsoleDriverNameTable[] = {
  { (CHAR8 *)"eng;en", (CHAR16 *)u"Vorn Splash Console Driver" },
  { NULL, NULL }
};

//
// Every device starts as a copy of this record: the nine text operations, the five
// drawing operations, light grey on black, the splash showing, and the candidate
// text modes with their GOP modes not yet looked up.
//
STATIC CONST GRAPHICS_CONSOLE_DEV mGraphicsConsoleDevTemplate = {
  GRAPHICS_CONSOLE_DEV_SIGNATURE,
  NULL,
  NULL,
  { GraphicsConsoleConOutReset,
    GraphicsConsoleConOutOutputString,
    GraphicsConsoleConOutTestString,
    GraphicsConsoleConOutQueryMode,
    GraphicsConsoleConOutSetMode,
    GraphicsConsoleConOutSetAttribute,
    GraphicsConsoleConOutClearScreen,
    GraphicsConsoleConOutSetCursorPosition,
    GraphicsConsoleConOutEnableCursor,
    NULL },
  { 0, 0, EFI_TEXT_ATTR (EFI_LIGHTGRAY, EFI_BLACK), 0, 0, TRUE },
  NULL,
  NULL,
  { NULL, NULL },
  { GraphicsConsoleVideoOpen,
    GraphicsConsoleVideoClose,
    GraphicsConsoleVideoSetMode,
    GraphicsConsoleVideoFillRect,
    GraphicsConsoleVideoWriteRow,
    {} },
  TRUE,
  {
    // clang-format off
    { 80,  25, 1024, 768,  GRAPHICS_CONSOLE_GOP_MODE_UNKNOWN },
    { 80,  50, 1024, 768,  GRAPHICS_CONSOLE_GOP_MODE_UNKNOWN },
    { 78,  25, 640,  480,  GRAPHICS_CONSOLE_GOP_MODE_UNKNOWN },
    { 98,  31, 800,  600,  GRAPHICS_CONSOLE_GOP_MODE_UNKNOWN },
    { 126, 40, 1024, 768,  GRAPHICS_CONSOLE_GOP_MODE_UNKNOWN },
    { 142, 45, 1152, 864,  GRAPHICS_CONSOLE_GOP_MODE_UNKNOWN },
    { 158, 42, 1280, 800,  GRAPHICS_CONSOLE_GOP_MODE_UNKNOWN },
    { 158, 50, 1280, 960,  GRAPHICS_CONSOLE_GOP_MODE_UNKNOWN },
    { 158, 53, 1280, 1024, GRAPHICS_CONSOLE_GOP_MODE_UNKNOWN },
    { 172, 55, 1400, 1050, GRAPHICS_CONSOLE_GOP_MODE_UNKNOWN },
    { 178, 47, 1440, 900,  GRAPHICS_CONSOLE_GOP_MODE_UNKNOWN },
    { 178, 56, 1440, 1080, GRAPHICS_CONSOLE_GOP_MODE_UNKNOWN },
    { 198, 63, 1600, 1200, GRAPHICS_CONSOLE_GOP_MODE_UNKNOWN },
    { 208, 55, 1680, 1050, GRAPHICS_CONSOLE_GOP_MODE_UNKNOWN },
    { 236, 56, 1920, 1080, GRAPHICS_CONSOLE_GOP_MODE_UNKNOWN },
    { 236, 63, 1920, 1200, GRAPHICS_CONSOLE_GOP_MODE_UNKNOWN },
    // clang-format on
  },
  {}
};

/**
  Starts the graphics console: a notification that registers the console's font whenever the
  HII database appears, and the driver binding with both component names on the image
  handle.

  @param[in] ImageHandle  The driver's image handle.
  @param[in] SystemTable  The UEFI system table.

  @retval EFI_SUCCESS            The driver binding and the component names are installed.
  @retval EFI_OUT_OF_RESOURCES   InstallMultipleProtocolInterfaces ran out of memory.
  @retval EFI_ALREADY_STARTED    The image handle already carries one of the three
                                 protocols.
  @retval EFI_INVALID_PARAMETER  InstallMultipleProtocolInterfaces refused its arguments.
**/
EFI_STATUS
EFIAPI
GraphicsConsoleInitialize (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE *SystemTable)
{
  EFI_STATUS Status;

  //
  // The font goes into the HII database whenever the database appears, whether or not
  // a controller is ever bound; the notify also runs once now.
  //
  EfiCreateProtocolNotifyEvent (
    &gEfiHiiDatabaseProtocolGuid,
    TPL_CALLBACK,
    GraphicsConsoleRegisterFontPackage,
    NULL,
    &mHiiRegistration);

  Status = EfiLibInstallDriverBindingComponentName2 (
    ImageHandle,
    SystemTable,
    &mGraphicsConsoleDriverBinding,
    ImageHandle,
    &mGraphicsConsoleComponentName,
    &mGraphicsConsoleComponentName2);
  ASSERT_EFI_ERROR (Status);
  return Status;
}

//
// Text modes.
//

/**
  Puts the GOP into a mode of Width x Height: leaves it alone when its current mode
  already has that resolution, else sets the first mode of that resolution that it
  accepts. ModeNumber is the first mode of the resolution, or 0xFFFE when there is none.
**/
STATIC
EFI_STATUS
GraphicsConsoleSetGopResolution (
  IN EFI_GRAPHICS_OUTPUT_PROTOCOL *GraphicsOutput,
  IN UINT32                        Width,
  IN UINT32                        Height,
  OUT UINT32                      *ModeNumber)
{
  EFI_STATUS                            Status;
  UINT32                                Index;
  UINTN                                 SizeOfInfo;
  EFI_GRAPHICS_OUTPUT_MODE_INFORMATION *Info;
  BOOLEAN                               Found;

  for (Index = 0; Index < GraphicsOutput->Mode->MaxMode; Index++) {
    Info   = NULL;
    Status = GraphicsOutput->QueryMode (GraphicsOutput, Index, &SizeOfInfo, &Info);
    if (EFI_ERROR (Status)) {
      continue;
    }

    Found = FALSE;
    if ((Info->HorizontalResolution == Width) && (Info->VerticalResolution == Height)) {
      if ((GraphicsOutput->Mode->Info->HorizontalResolution == Width) &&
          (GraphicsOutput->Mode->Info->VerticalResolution == Height))
      {
        Found = TRUE;
      } else {
        Status = GraphicsOutput->SetMode (GraphicsOutput, Index);
        Found  = !EFI_ERROR (Status);
      }
    }

    FreePool (Info);
    if (Found) {
      *ModeNumber = Index;
      return EFI_SUCCESS;
    }
  }

  *ModeNumber = GRAPHICS_CONSOLE_GOP_MODE_ABSENT;
  return EFI_UNSUPPORTED;
}

/**
  Looks every candidate up in the device's mode list, once, and counts those it can show.
  Resolutions must match exactly.

  The candidates of the splash's own 1024 x 768 take ScreenMode, the mode Start has just
  found that resolution in, without asking the GOP again: so text modes 0 and 1 are always
  80 x 25 and 80 x 50, and a QueryMode that fails here leaves out only the candidate it
  was asked for, never shifting text mode 0 onto 80 x 50 off the screen. A controller with
  UGA Draw only has no mode list: it shows exactly the 1024 x 768 that Start has set, so
  only the candidates of that resolution count, and the numbering still follows the
  candidate table.
**/
STATIC
UINTN
GraphicsConsoleResolveCandidates (
  IN GRAPHICS_CONSOLE_DEV *Private,
  IN UINT32                ScreenMode)
{
  EFI_GRAPHICS_OUTPUT_PROTOCOL         *GraphicsOutput;
  GRAPHICS_CONSOLE_MODE_CANDIDATE      *Candidate;
  EFI_GRAPHICS_OUTPUT_MODE_INFORMATION *Info;
  UINTN                                 SizeOfInfo;
  UINTN                                 Count;
  UINTN                                 Index;
  UINT32                                GopMode;
  EFI_STATUS                            Status;
  BOOLEAN                               Match;

  GraphicsOutput = Private->GraphicsOutput;
  Count          = 0;
  for (Index = 0; Index < GRAPHICS_CONSOLE_MODE_CANDIDATES; Index++) {
    Candidate = &Private->ModeCandidates[Index];
    if (Candidate->GopMode < GRAPHICS_CONSOLE_GOP_MODE_ABSENT) {
      Count++;
      continue;
    }

    if (Candidate->GopMode != GRAPHICS_CONSOLE_GOP_MODE_UNKNOWN) {
      continue;
    }

    Candidate->GopMode = GRAPHICS_CONSOLE_GOP_MODE_ABSENT;
    if ((Candidate->Width == GRAPHICS_CONSOLE_SCREEN_WIDTH) && (Candidate->Height == GRAPHICS_CONSOLE_SCREEN_HEIGHT)) {
      Candidate->GopMode = ScreenMode;
      Count++;
      continue;
    }

    if (GraphicsOutput == NULL) {
      continue;
    }

    for (GopMode = 0; GopMode < GraphicsOutput->Mode->MaxMode; GopMode++) {
      Info   = NULL;
      Status = GraphicsOutput->QueryMode (GraphicsOutput, GopMode, &SizeOfInfo, &Info);
      if (EFI_ERROR (Status)) {
        continue;
      }

      Match = (BOOLEAN)((Info->HorizontalResolution == Candidate->Width) && (Info->VerticalResolution == Candidate->Height));
      FreePool (Info);
      if (Match) {
        Candidate->GopMode = GopMode;
        Count++;
        break;
      }
    }
  }

  return Count;
}

/**
  Builds the text modes from the candidates the device can show, in candidate order,
  each centred on its screen.
**/
STATIC
EFI_STATUS
GraphicsConsoleBuildTextModes (
  IN GRAPHICS_CONSOLE_DEV         *Private,
  IN UINT32                        ScreenMode,
  OUT UINTN                       *TextModeCount,
  OUT GRAPHICS_CONSOLE_TEXT_MODE **TextModes)
{
  GRAPHICS_CONSOLE_TEXT_MODE      *NewModeBuffer;
  GRAPHICS_CONSOLE_TEXT_MODE      *Mode;
  GRAPHICS_CONSOLE_MODE_CANDIDATE *Candidate;
  UINTN                            Count;
  UINTN                            Filled;
  UINTN                            Index;

  if ((TextModeCount == NULL) || (TextModes == NULL)) {
    return EFI_INVALID_PARAMETER;
  }

  Count = GraphicsConsoleResolveCandidates (Private, ScreenMode);
  if (Count == 0) {
    // The table always has candidates of the splash's resolution; kept against a table
    // without them.
    return EFI_UNSUPPORTED;
  }

  NewModeBuffer = (GRAPHICS_CONSOLE_TEXT_MODE *)AllocateZeroPool (Count * sizeof (GRAPHICS_CONSOLE_TEXT_MODE));
  ASSERT (NewModeBuffer != NULL);
  if (NewModeBuffer == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }

  Filled = 0;
  for (Index = 0; (Index < GRAPHICS_CONSOLE_MODE_CANDIDATES) && (Filled < Count); Index++) {
    Candidate = &Private->ModeCandidates[Index];
    if (Candidate->GopMode >= GRAPHICS_CONSOLE_GOP_MODE_ABSENT) {
      continue;
    }

    Mode               = &NewModeBuffer[Filled++];
    Mode->Columns      = Candidate->Columns;
    Mode->Rows         = Candidate->Rows;
    Mode->ScreenWidth  = Candidate->Width;
    Mode->ScreenHeight = Candidate->Height;
    Mode->GopMode      = Candidate->GopMode;
    Mode->OffsetX      = ((INTN)Mode->ScreenWidth - (INTN)(Mode->Columns * EFI_GLYPH_WIDTH)) / 2;
    Mode->OffsetY      = ((INTN)Mode->ScreenHeight - (INTN)(Mode->Rows * EFI_GLYPH_HEIGHT)) / 2;
  }

  *TextModeCount = Count;
  *TextModes     = NewModeBuffer;
  return EFI_SUCCESS;
}

//
// Driver binding.
//

/**
  Opens the controller's drawing protocol by driver: its Graphics Output Protocol, or
  else its UGA Draw protocol. Supported and Start ask the same question this way.

  @param[in]  Controller           The controller to draw on.
  @param[in]  DriverBindingHandle  The console driver's binding handle.
  @param[out] GraphicsOutput       The Graphics Output Protocol, or NULL.
  @param[out] UgaDraw              The UGA Draw protocol, or NULL when GraphicsOutput is set.

  @retval EFI_SUCCESS  One of the two is open; the other is NULL.
  @retval Others       Neither could be opened (the status of the UGA Draw open); both are NULL.
**/
STATIC
EFI_STATUS
GraphicsConsoleOpenDrawingProtocol (
  IN EFI_HANDLE                      Controller,
  IN EFI_HANDLE                      DriverBindingHandle,
  OUT EFI_GRAPHICS_OUTPUT_PROTOCOL **GraphicsOutput,
  OUT EFI_UGA_DRAW_PROTOCOL        **UgaDraw)
{
  EFI_STATUS Status;

  *GraphicsOutput = NULL;
  *UgaDraw        = NULL;
  Status          = gBS->OpenProtocol (
             Controller,
             &gEfiGraphicsOutputProtocolGuid,
             (VOID **)GraphicsOutput,
             DriverBindingHandle,
             Controller,
             EFI_OPEN_PROTOCOL_BY_DRIVER);
  if (!EFI_ERROR (Status)) {
    return EFI_SUCCESS;
  }

  *GraphicsOutput = NULL;
  Status          = gBS->OpenProtocol (
             Controller,
             &gEfiUgaDrawProtocolGuid,
             (VOID **)UgaDraw,
             DriverBindingHandle,
             Controller,
             EFI_OPEN_PROTOCOL_BY_DRIVER);
  if (EFI_ERROR (Status)) {
    *UgaDraw = NULL;
  }

  return Status;
}

/**
  Closes what GraphicsConsoleOpenDrawingProtocol opened.

  @param[in] Controller           The controller drawn on.
  @param[in] DriverBindingHandle  The console driver's binding handle.
  @param[in] GraphicsOutput       The Graphics Output Protocol that was opened, or NULL.
  @param[in] UgaDraw              The UGA Draw protocol that was opened, or NULL.
**/
STATIC
VOID
GraphicsConsoleCloseDrawingProtocol (
  IN EFI_HANDLE                    Controller,
  IN EFI_HANDLE                    DriverBindingHandle,
  IN EFI_GRAPHICS_OUTPUT_PROTOCOL *GraphicsOutput,
  IN EFI_UGA_DRAW_PROTOCOL        *UgaDraw)
{
  if (GraphicsOutput != NULL) {
    gBS->CloseProtocol (Controller, &gEfiGraphicsOutputProtocolGuid, DriverBindingHandle, Controller);
  } else if (UgaDraw != NULL) {
    gBS->CloseProtocol (Controller, &gEfiUgaDrawProtocolGuid, DriverBindingHandle, Controller);
  }
}

/**
  Tests whether the console can bind to Controller: GOP or else UGA Draw opened by driver, a
  device path, and the HII database and font.

  @param[in] This                 The console's driver binding.
  @param[in] Controller           The controller to test.
  @param[in] RemainingDevicePath  Not used: the console has no children.

  @retval EFI_SUCCESS            The console can start on Controller.
  @retval EFI_UNSUPPORTED        Controller has neither GOP nor UGA Draw, or no device path.
  @retval EFI_ALREADY_STARTED    The console already manages Controller through UGA Draw. (A
                                 GOP controller it manages answers EFI_UNSUPPORTED: the UGA
                                 Draw open that follows the refused GOP open finds no UGA
                                 Draw.)
  @retval EFI_ACCESS_DENIED      Another driver holds UGA Draw or the device path by driver.
  @retval EFI_NOT_FOUND          The HII database or the HII font protocol is not installed
                                 yet.
  @retval EFI_INVALID_PARAMETER  Controller is not a handle.
**/
EFI_STATUS
EFIAPI
GraphicsConsoleDriverBindingSupported (
  IN EFI_DRIVER_BINDING_PROTOCOL *This,
  IN EFI_HANDLE                   Controller,
  IN EFI_DEVICE_PATH_PROTOCOL    *RemainingDevicePath)
{
  EFI_STATUS                    Status;
  EFI_GRAPHICS_OUTPUT_PROTOCOL *GraphicsOutput;
  EFI_UGA_DRAW_PROTOCOL        *UgaDraw;
  EFI_DEVICE_PATH_PROTOCOL     *DevicePath;

  (VOID) RemainingDevicePath;

  Status = GraphicsConsoleOpenDrawingProtocol (Controller, This->DriverBindingHandle, &GraphicsOutput, &UgaDraw);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  //
  // Only a controller with its own device path is a console; the HII protocols must
  // be there too, or no character could be drawn.
  //
  Status = gBS->OpenProtocol (
    Controller,
    &gEfiDevicePathProtocolGuid,
    (VOID **)&DevicePath,
    This->DriverBindingHandle,
    Controller,
    EFI_OPEN_PROTOCOL_BY_DRIVER);
  if (!EFI_ERROR (Status)) {
    gBS->CloseProtocol (Controller, &gEfiDevicePathProtocolGuid, This->DriverBindingHandle, Controller);
    Status = gBS->LocateProtocol (&gEfiHiiDatabaseProtocolGuid, NULL, (VOID **)&mHiiDatabase);
    if (!EFI_ERROR (Status)) {
      Status = gBS->LocateProtocol (&gEfiHiiFontProtocolGuid, NULL, (VOID **)&mHiiFont);
    }
  }

  GraphicsConsoleCloseDrawingProtocol (Controller, This->DriverBindingHandle, GraphicsOutput, UgaDraw);
  return Status;
}

/**
  Gives back what a device holds: the graphics protocol it opened by driver, its
  buffers and the record itself. Serves a failed Start and Stop alike.
**/
STATIC
VOID
GraphicsConsoleReleaseDevice (
  IN GRAPHICS_CONSOLE_DEV *Private,
  IN EFI_HANDLE            Controller,
  IN EFI_HANDLE            DriverBindingHandle)
{
  GraphicsConsoleCloseDrawingProtocol (Controller, DriverBindingHandle, Private->GraphicsOutput, Private->UgaDraw);

  if (Private->RowPixelBuffer != NULL) {
    FreePool (Private->RowPixelBuffer);
  }

  if (Private->TextModes != NULL) {
    FreePool (Private->TextModes);
  }

  GraphicsConsoleFreeShadow (Private);
  FreePool (Private);
}

/**
  Starts a console on Controller: opens GOP or else UGA Draw by driver, puts the controller
  in 1024 x 768, builds the text modes, sets text mode 0 (which shows the splash again
  through this device, or a text screen) and installs the Simple Text Output protocol. From
  then on the splash is drawn on this device.

  @param[in] This                 The console's driver binding.
  @param[in] Controller           The controller to start on.
  @param[in] RemainingDevicePath  Not used: the console has no children.

  @retval EFI_SUCCESS            The console runs on Controller.
  @retval EFI_OUT_OF_RESOURCES   The device record, its text modes or its buffers could not
                                 be allocated, or the protocol could not be installed.
  @retval EFI_UNSUPPORTED        Controller has neither GOP nor UGA Draw, or cannot show
                                 1024 x 768.
  @retval EFI_ALREADY_STARTED    UGA Draw is already open by this driver, or the protocol is
                                 already installed.
  @retval EFI_ACCESS_DENIED      Another driver holds UGA Draw by driver.
  @retval EFI_DEVICE_ERROR       The controller failed to set the mode text mode 0 needs.
  @retval EFI_INVALID_PARAMETER  A boot service refused its arguments.
**/
EFI_STATUS
EFIAPI
GraphicsConsoleDriverBindingStart (
  IN EFI_DRIVER_BINDING_PROTOCOL *This,
  IN EFI_HANDLE                   Controller,
  IN EFI_DEVICE_PATH_PROTOCOL    *RemainingDevicePath)
{
  EFI_STATUS                  Status;
  GRAPHICS_CONSOLE_DEV       *Private;
  GRAPHICS_CONSOLE_TEXT_MODE *TextModes;
  UINTN                       TextModeCount;
  UINT32                      GopMode;

  (VOID) RemainingDevicePath;

  // The GOP may drive the video function the hardware back end draws on: once it may have
  // changed that screen, the next progress line there is drawn whole.
  mHardwareProgressShown.Known = FALSE;

  Private = (GRAPHICS_CONSOLE_DEV *)AllocateCopyPool (sizeof (GRAPHICS_CONSOLE_DEV), &mGraphicsConsoleDevTemplate);
  if (Private == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }

  Private->TextOut.Mode = &Private->TextOutMode;

  Status = GraphicsConsoleOpenDrawingProtocol (
    Controller,
    This->DriverBindingHandle,
    &Private->GraphicsOutput,
    &Private->UgaDraw);
  if (EFI_ERROR (Status)) {
    goto Error;
  }

  //
  // The splash is a 1024 x 768 screen: a controller that cannot show it gets no console.
  //
  GopMode = 0;
  if (Private->GraphicsOutput != NULL) {
    Status = GraphicsConsoleSetGopResolution (
      Private->GraphicsOutput,
      GRAPHICS_CONSOLE_SCREEN_WIDTH,
      GRAPHICS_CONSOLE_SCREEN_HEIGHT,
      &GopMode);
  } else {
    Status = Private->UgaDraw->SetMode (
      Private->UgaDraw,
      GRAPHICS_CONSOLE_SCREEN_WIDTH,
      GRAPHICS_CONSOLE_SCREEN_HEIGHT,
      GRAPHICS_CONSOLE_COLOR_DEPTH,
      GRAPHICS_CONSOLE_REFRESH_RATE);
  }

  if (EFI_ERROR (Status)) {
    Status = EFI_UNSUPPORTED;
    goto Error;
  }

  Status = GraphicsConsoleBuildTextModes (Private, GopMode, &TextModeCount, &TextModes);
  if (EFI_ERROR (Status)) {
    goto Error;
  }

  Private->TextModes           = TextModes;
  Private->TextOutMode.MaxMode = (INT32)TextModeCount;

  //
  // Text mode 0 clears the screen: the splash again, through this device, or a text screen.
  //
  Status = GraphicsConsoleConOutSetMode (&Private->TextOut, 0);
  if (EFI_ERROR (Status)) {
    goto Error;
  }

  Status = gBS->InstallMultipleProtocolInterfaces (
    &Controller,
    &gEfiSimpleTextOutProtocolGuid,
    &Private->TextOut,
    NULL);
  if (!EFI_ERROR (Status)) {
    // From here on the splash core draws on this device instead of the hardware.
    InsertTailList (&mGraphicsConsoleDeviceList, &Private->Link);
    mHardwareProgressShown.Known = FALSE;
    return EFI_SUCCESS;
  }

Error:
  GraphicsConsoleReleaseDevice (Private, Controller, This->DriverBindingHandle);
  return Status;
}

/**
  Stops the console on Controller: the splash is no longer drawn there, the protocol is
  uninstalled and all the device held is given back.

  @param[in] This               The console's driver binding.
  @param[in] Controller         The controller to stop on.
  @param[in] NumberOfChildren   Not used: the console has no children.
  @param[in] ChildHandleBuffer  Not used.

  @retval EFI_SUCCESS            The console is stopped.
  @retval EFI_NOT_STARTED        Controller carries no Simple Text Output protocol.
  @retval EFI_ACCESS_DENIED      The protocol is still open by another agent and stays
                                 installed; the device is already off the splash list.
  @retval EFI_NOT_FOUND          UninstallProtocolInterface did not find the protocol; the
                                 device is already off the splash list.
  @retval EFI_INVALID_PARAMETER  UninstallProtocolInterface refused its arguments; the
                                 device is already off the splash list.
**/
EFI_STATUS
EFIAPI
GraphicsConsoleDriverBindingStop (
  IN EFI_DRIVER_BINDING_PROTOCOL *This,
  IN EFI_HANDLE                   Controller,
  IN UINTN                        NumberOfChildren,
  IN EFI_HANDLE                  *ChildHandleBuffer)
{
  EFI_STATUS                       Status;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *SimpleTextOutput;
  GRAPHICS_CONSOLE_DEV            *Private;

  (VOID) NumberOfChildren;
  (VOID) ChildHandleBuffer;

  Status = gBS->OpenProtocol (
    Controller,
    &gEfiSimpleTextOutProtocolGuid,
    (VOID **)&SimpleTextOutput,
    This->DriverBindingHandle,
    Controller,
    EFI_OPEN_PROTOCOL_GET_PROTOCOL);
  if (EFI_ERROR (Status)) {
    return EFI_NOT_STARTED;
  }

  Private = GRAPHICS_CONSOLE_CON_OUT_DEV_FROM_THIS (SimpleTextOutput);

  //
  // Off the list first, so that the splash is no longer drawn here even if the
  // protocol cannot be taken away. A record already off the list links to itself,
  // so a second Stop after a failed one leaves the list intact.
  //
  if (!IsListEmpty (&Private->Link)) {
    RemoveEntryList (&Private->Link);
  }

  InitializeListHead (&Private->Link);

  Status = gBS->UninstallProtocolInterface (Controller, &gEfiSimpleTextOutProtocolGuid, &Private->TextOut);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  GraphicsConsoleReleaseDevice (Private, Controller, This->DriverBindingHandle);
  return EFI_SUCCESS;
}

//
// Component names.
//

/**
  The console driver's name in Language.

  @param[in]  This        The Component Name or Component Name 2 protocol.
  @param[in]  Language    The language, in the protocol's form.
  @param[out] DriverName  Receives the name.

  @retval EFI_SUCCESS            DriverName points to the driver's name.
  @retval EFI_INVALID_PARAMETER  Language or DriverName is NULL.
  @retval EFI_UNSUPPORTED        Language is not one the protocol supports.
**/
EFI_STATUS
EFIAPI
GraphicsConsoleComponentNameGetDriverName (
  IN EFI_COMPONENT_NAME_PROTOCOL *This,
  IN CHAR8                       *Language,
  OUT CHAR16                    **DriverName)
{
  return LookupUnicodeString2 (
    Language,
    This->SupportedLanguages,
    mGraphicsConsoleDriverNameTable,
    DriverName,
    (BOOLEAN)(This == &mGraphicsConsoleComponentName));
}

/**
  Controller names are not offered.

  @param[in]  This              Not used.
  @param[in]  ControllerHandle  Not used.
  @param[in]  ChildHandle       Not used.
  @param[in]  Language          Not used.
  @param[out] ControllerName    Not written.

  @retval EFI_UNSUPPORTED  Always.
**/
EFI_STATUS
EFIAPI
GraphicsConsoleComponentNameGetControllerName (
  IN EFI_COMPONENT_NAME_PROTOCOL *This,
  IN EFI_HANDLE                   ControllerHandle,
  IN EFI_HANDLE                   ChildHandle,
  IN CHAR8                       *Language,
  OUT CHAR16                    **ControllerName)
{
  (VOID) This;
  (VOID) ControllerHandle;
  (VOID) ChildHandle;
  (VOID) Language;
  (VOID) ControllerName;
  return EFI_UNSUPPORTED;
}

//
// The drawing target embedded in every device. The splash composition's rectangles and
// rows go into the device's screen copy; Open and Close bracket a drawing, and Close sends
// what it changed. A rectangle or row drawn outside a bracket is sent at once.
//

/**
  Opens a drawing bracket on the device: drawings compose into its screen copy until Close
  sends what changed.

  @param[in]     This      The device's drawing target.
  @param[in,out] SaveArea  Not used.

  @retval EFI_SUCCESS  Always: the controller's driver owns the hardware, there is no path
                       to open.
**/
EFI_STATUS
EFIAPI
GraphicsConsoleVideoOpen (
  IN EarlyVideoOps               *This,
  IN OUT EARLY_VIDEO_DEVICE_INFO *SaveArea)
{
  // There is no path to open: the controller's driver owns the hardware.
  (VOID) SaveArea;
  GraphicsConsoleBeginDrawing (GRAPHICS_CONSOLE_DEV_FROM_VIDEO_OPS (This), FALSE);
  return EFI_SUCCESS;
}

VOID EFIAPI
GraphicsConsoleVideoClose (
  IN EarlyVideoOps           *This,
  IN EARLY_VIDEO_DEVICE_INFO *SaveArea)
{
  (VOID) SaveArea;
  GraphicsConsoleEndDrawing (GRAPHICS_CONSOLE_DEV_FROM_VIDEO_OPS (This));
}

/**
  The console sets its mode through GOP or UGA Draw itself; nothing to do.

  @param[in] This  Not used.

  @retval EFI_SUCCESS  Always.
**/
EFI_STATUS
EFIAPI
GraphicsConsoleVideoSetMode (
  IN EarlyVideoOps *This)
{
  // The console sets its mode through GOP or UGA itself.
  (VOID) This;
  return EFI_SUCCESS;
}

/**
  TRUE when the rectangle lies wholly on the device's screen as it is now (see
  GraphicsConsoleScreenSize). The splash is drawn for
  1024 x 768; on a smaller screen (a text mode of 800 x 600, or a mode another agent set)
  only its rectangles that fit are passed on. The others would be Blts a GOP must refuse,
  and one with a weaker range check would write past its frame buffer.
**/
STATIC
BOOLEAN
GraphicsConsoleRectangleOnScreen (
  IN GRAPHICS_CONSOLE_DEV *Private,
  IN UINTN                 X,
  IN UINTN                 Y,
  IN UINTN                 Width,
  IN UINTN                 Height)
{
  UINTN ScreenWidth;
  UINTN ScreenHeight;

  GraphicsConsoleScreenSize (Private, &ScreenWidth, &ScreenHeight);
  return (BOOLEAN)((X <= ScreenWidth) && (Width <= ScreenWidth - X) && (Y <= ScreenHeight) && (Height <= ScreenHeight - Y));
}

VOID EFIAPI
GraphicsConsoleVideoFillRect (
  IN EarlyVideoOps *This,
  IN UINTN          X,
  IN UINTN          Y,
  IN UINTN          Width,
  IN UINTN          Height,
  IN UINT32         Color)
{
  GRAPHICS_CONSOLE_DEV *Private;

  // An empty rectangle (a full bar's dark part) is nothing to draw; the hardware back ends
  // store nothing for it, but a GOP refuses a Blt of one.
  if ((Width == 0) || (Height == 0)) {
    return;
  }

  Private = GRAPHICS_CONSOLE_DEV_FROM_VIDEO_OPS (This);
  if (!GraphicsConsoleRectangleOnScreen (Private, X, Y, Width, Height)) {
    return;
  }

  // Like the hardware back ends, a drawing target reports nothing.
  GraphicsConsoleBeginDrawing (Private, FALSE);
  GraphicsConsoleFill (Private, X, Y, Width, Height, Color);
  GraphicsConsoleEndDrawing (Private);
}

VOID EFIAPI
GraphicsConsoleVideoWriteRow (
  IN EarlyVideoOps *This,
  IN UINTN          X,
  IN UINTN          Y,
  IN UINTN          Count,
  IN CONST UINT32  *Pixels)
{
  GRAPHICS_CONSOLE_DEV *Private;

  if (Count == 0) {
    return;
  }

  Private = GRAPHICS_CONSOLE_DEV_FROM_VIDEO_OPS (This);
  if (!GraphicsConsoleRectangleOnScreen (Private, X, Y, Count, 1)) {
    return;
  }

  GraphicsConsoleBeginDrawing (Private, FALSE);
  GraphicsConsolePut (Private, Pixels, X, Y, Count, 1, 0);
  GraphicsConsoleEndDrawing (Private);
}

EFI_STATUS
GraphicsConsoleBlt (
  IN GRAPHICS_CONSOLE_DEV             *Private,
  IN EFI_GRAPHICS_OUTPUT_BLT_PIXEL    *BltBuffer,
  IN EFI_GRAPHICS_OUTPUT_BLT_OPERATION Operation,
  IN UINTN                             SourceX,
  IN UINTN                             SourceY,
  IN UINTN                             DestinationX,
  IN UINTN                             DestinationY,
  IN UINTN                             Width,
  IN UINTN                             Height,
  IN UINTN                             Delta)
{
  STATIC CONST EFI_UGA_BLT_OPERATION UgaOperation[] = {
    EfiUgaVideoFill,
    EfiUgaVideoToBltBuffer,
    EfiUgaBltBufferToVideo,
    EfiUgaVideoToVideo
  };

  if (Private->GraphicsOutput != NULL) {
    return Private->GraphicsOutput->Blt (
      Private->GraphicsOutput,
      BltBuffer,
      Operation,
      SourceX,
      SourceY,
      DestinationX,
      DestinationY,
      Width,
      Height,
      Delta);
  }

  if ((Private->UgaDraw == NULL) || ((UINTN)Operation >= ARRAY_SIZE (UgaOperation))) {
    return EFI_UNSUPPORTED;
  }

  return Private->UgaDraw->Blt (
    Private->UgaDraw,
    (EFI_UGA_PIXEL *)BltBuffer,
    UgaOperation[Operation],
    SourceX,
    SourceY,
    DestinationX,
    DestinationY,
    Width,
    Height,
    Delta);
}
