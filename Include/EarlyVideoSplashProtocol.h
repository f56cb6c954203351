/** @file
  The splash protocol other drivers call. No slot takes a This pointer.
**/
#pragma once
#include <Uefi.h>

// clang-format off
#define EARLY_VIDEO_SPLASH_PROTOCOL_GUID \
  { 0x4AA2BAF8, 0xCC10, 0x46C2, { 0xAB, 0x8D, 0xDF, 0xE2, 0xBC, 0x5E, 0x2C, 0x99 } }
// clang-format on

typedef VOID (EFIAPI *SPLASH_SET_SPLASH_ACTIVE) (IN BOOLEAN Active);
typedef BOOLEAN (EFIAPI *SPLASH_IS_SPLASH_ACTIVE) (VOID);
typedef EFI_STATUS (EFIAPI *SPLASH_SET_LINE) (IN CONST CHAR8 *Text);
// Two parallel arrays passed without a count, so caller and driver must agree on the length; the
// state record has room for SPLASH_MESSAGE_LINES of each.
typedef EFI_STATUS (EFIAPI *SPLASH_SHOW_MESSAGES) (IN CONST UINT8 *Kinds, IN CONST CHAR8 *CONST *Texts);
typedef EFI_STATUS (EFIAPI *SPLASH_SHOW_MESSAGE_BOX) (IN CONST CHAR8 *Heading, IN CONST CHAR8 *Body);
typedef VOID (EFIAPI *SPLASH_SHOW_TEXT_BOX) (IN CONST CHAR8 *Text);
// The text is IN OUT and not const: pass a writable buffer, not a string literal.
typedef EFI_STATUS (EFIAPI *SPLASH_SHOW_STATUS_LINE) (IN OUT CHAR8 *Text);
typedef EFI_STATUS (EFIAPI *SPLASH_CLEAR_PROGRESS) (VOID);

// Callers reach a function by its position, so the order is the interface. Slots 2, 3, 8 and 10
// share one type, and the compiler would accept them swapped.
typedef struct {
  SPLASH_SET_SPLASH_ACTIVE SetSplashActive;  ///< slot 0
  SPLASH_IS_SPLASH_ACTIVE  IsSplashActive;   ///< slot 1
  SPLASH_SET_LINE          SetNoticeLine;    ///< slot 2
  SPLASH_SET_LINE          SetBmcIpLine;     ///< slot 3
  SPLASH_SHOW_MESSAGES     ShowMessages;     ///< slot 4
  SPLASH_SHOW_MESSAGE_BOX  ShowMessageBox;   ///< slot 5
  SPLASH_SHOW_TEXT_BOX     ShowTextBox;      ///< slot 6
  SPLASH_SHOW_STATUS_LINE  ShowStatusLine;   ///< slot 7
  SPLASH_SET_LINE          SetInfoLine;      ///< slot 8
  SPLASH_CLEAR_PROGRESS    ClearProgress;    ///< slot 9
  SPLASH_SET_LINE          SetTagLine;       ///< slot 10
} EarlyVideoSplashProtocol;

// Catches an added or removed slot, but not a changed order.
static_assert (sizeof (EarlyVideoSplashProtocol) == 11 * sizeof (VOID *), "eleven slots");

extern EFI_GUID gEarlyVideoSplashProtocolGuid;
