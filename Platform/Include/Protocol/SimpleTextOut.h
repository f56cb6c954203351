/** @file
  Simple Text Output protocol.
**/
#pragma once
#include <Uefi/UefiBaseType.h>

// clang-format off
#define EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL_GUID \
  { 0x387477C2, 0x69C7, 0x11D2, { 0x8E, 0x39, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B } }
// clang-format on

typedef struct _EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL;

//
// Attributes: foreground in bits 0-3, background in bits 4-6.
//
#define EFI_BLACK                             0x00
#define EFI_BLUE                              0x01
#define EFI_GREEN                             0x02
#define EFI_CYAN                              0x03
#define EFI_RED                               0x04
#define EFI_MAGENTA                           0x05
#define EFI_BROWN                             0x06
#define EFI_LIGHTGRAY                         0x07
// Setting this bit turns a dark color into its light one: EFI_BLUE 0x01 becomes EFI_LIGHTBLUE
// 0x09. On black it gives EFI_DARKGRAY, hence the shared value.
#define EFI_BRIGHT                            0x08
#define EFI_DARKGRAY                          0x08
#define EFI_LIGHTBLUE                         0x09
#define EFI_LIGHTGREEN                        0x0A
#define EFI_LIGHTCYAN                         0x0B
#define EFI_LIGHTRED                          0x0C
#define EFI_LIGHTMAGENTA                      0x0D
#define EFI_YELLOW                            0x0E
#define EFI_WHITE                             0x0F
// These are already shifted into bits 4-6 and are ORed directly with a foreground. Only the first
// eight colors have a background form.
#define EFI_BACKGROUND_BLACK                  0x00
#define EFI_BACKGROUND_BLUE                   0x10
#define EFI_BACKGROUND_GREEN                  0x20
#define EFI_BACKGROUND_CYAN                   0x30
#define EFI_BACKGROUND_RED                    0x40
#define EFI_BACKGROUND_MAGENTA                0x50
#define EFI_BACKGROUND_BROWN                  0x60
#define EFI_BACKGROUND_LIGHTGRAY              0x70
// Takes two unshifted colors: EFI_WHITE on EFI_BLUE gives 0x0F | 0x10 = 0x1F. An EFI_BACKGROUND_
// value would be shifted twice, 0x10 becoming 0x100.
#define EFI_TEXT_ATTR(Foreground, Background) ((Foreground) | ((Background) << 4))

typedef EFI_STATUS (EFIAPI *EFI_TEXT_RESET) (IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, IN BOOLEAN ExtendedVerification);
// String is NUL-terminated 16-bit text. A line feed only moves the cursor down, so a new line
// needs a carriage return too.
typedef EFI_STATUS (EFIAPI *EFI_TEXT_STRING) (IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, IN CHAR16 *String);
// Checks whether the device can show the characters, without printing them.
typedef EFI_STATUS (EFIAPI *EFI_TEXT_TEST_STRING) (IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, IN CHAR16 *String);
// Valid mode numbers run from 0 to MaxMode - 1, and a number in that range can still be
// unsupported, so the status must be checked.
typedef EFI_STATUS (EFIAPI *EFI_TEXT_QUERY_MODE) (IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, IN UINTN ModeNumber, OUT UINTN *Columns, OUT UINTN *Rows);
// Success also clears the screen and puts the cursor at 0, 0.
typedef EFI_STATUS (EFIAPI *EFI_TEXT_SET_MODE) (IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, IN UINTN ModeNumber);
typedef EFI_STATUS (EFIAPI *EFI_TEXT_SET_ATTRIBUTE) (IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, IN UINTN Attribute);
typedef EFI_STATUS (EFIAPI *EFI_TEXT_CLEAR_SCREEN) (IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This);
// Both coordinates count from 0, so an 80 x 25 mode ends at column 79, row 24.
typedef EFI_STATUS (EFIAPI *EFI_TEXT_SET_CURSOR_POSITION) (IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, IN UINTN Column, IN UINTN Row);
typedef EFI_STATUS (EFIAPI *EFI_TEXT_ENABLE_CURSOR) (IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, IN BOOLEAN Visible);

// Kept up to date by the protocol; callers read it and make changes through the functions.
typedef struct {
  INT32   MaxMode;
  INT32   Mode;
  INT32   Attribute;
  INT32   CursorColumn;
  INT32   CursorRow;
  BOOLEAN CursorVisible;
} EFI_SIMPLE_TEXT_OUTPUT_MODE;

struct _EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL {
  EFI_TEXT_RESET               Reset;
  EFI_TEXT_STRING              OutputString;
  EFI_TEXT_TEST_STRING         TestString;
  EFI_TEXT_QUERY_MODE          QueryMode;
  EFI_TEXT_SET_MODE            SetMode;
  EFI_TEXT_SET_ATTRIBUTE       SetAttribute;
  EFI_TEXT_CLEAR_SCREEN        ClearScreen;
  EFI_TEXT_SET_CURSOR_POSITION SetCursorPosition;
  EFI_TEXT_ENABLE_CURSOR       EnableCursor;
  // Points to the live state, so saving an attribute for later means copying the value, not this
  // pointer.
  EFI_SIMPLE_TEXT_OUTPUT_MODE *Mode;
};

extern EFI_GUID gEfiSimpleTextOutProtocolGuid;
