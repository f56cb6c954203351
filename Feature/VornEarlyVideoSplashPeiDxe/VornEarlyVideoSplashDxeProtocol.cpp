/** @file
  The splash protocol other drivers call.
**/
#include <PiDxe.h>
#include "VornEarlyVideoSplashDxe.h"

// The slots gain their drawing with the core's protocol work; until then they accept
// every call and change nothing.
STATIC VOID EFIAPI SetSplashActive (IN BOOLEAN Active) { (VOID)Active; }
STATIC BOOLEAN EFIAPI IsSplashActive (VOID) { return mSplashState.SplashActive != 0; }
STATIC EFI_STATUS EFIAPI SetLine (IN CONST CHAR8 *Text) { (VOID)Text; return EFI_SUCCESS; }
STATIC EFI_STATUS EFIAPI ShowMessages (IN CONST UINT8 *Kinds, IN CONST CHAR8 *CONST *Texts) { (VOID)Kinds; (VOID)Texts; return EFI_SUCCESS; }
STATIC EFI_STATUS EFIAPI ShowMessageBox (IN CONST CHAR8 *Heading, IN CONST CHAR8 *Body) { (VOID)Heading; (VOID)Body; return EFI_SUCCESS; }
STATIC VOID EFIAPI ShowTextBox (IN CONST CHAR8 *Text) { (VOID)Text; }
STATIC EFI_STATUS EFIAPI ShowStatusLine (IN OUT CHAR8 *Text) { (VOID)Text; return EFI_SUCCESS; }
STATIC EFI_STATUS EFIAPI ClearProgress (VOID) { return EFI_SUCCESS; }

EarlyVideoSplashProtocol  mEarlyVideoSplashProtocol = {
  SetSplashActive,
  IsSplashActive,
  SetLine,
  SetLine,
  ShowMessages,
  ShowMessageBox,
  ShowTextBox,
  ShowStatusLine,
  SetLine,
  ClearProgress,
  SetLine
};
