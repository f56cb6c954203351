/** @file
  The splash state record that the pre-memory phase leaves in a GUID HOB, and the
  limits the whole driver uses with it.
**/
#pragma once
#include <Uefi.h>
#include <EarlyVideoOps.h>

// clang-format off
#define EARLY_VIDEO_SPLASH_STATE_HOB_GUID \
  { 0x4EF914BB, 0x8F75, 0x4859, { 0x66, 0x9B, 0xF7, 0x78, 0x30, 0xED, 0xF2, 0xFE } }
// clang-format on

#define SPLASH_LINE_SIZE     100  ///< every text field: 99 characters and the terminator
#define SPLASH_MESSAGE_LINES 5
// The largest value the one-byte ProgressValue can hold.
#define SPLASH_PROGRESS_FULL 255

// Empty is 0, so a zero-filled record has five empty message lines.
#define SPLASH_MESSAGE_EMPTY       0
#define SPLASH_MESSAGE_GREY        1
#define SPLASH_MESSAGE_WHITE       2
#define SPLASH_MESSAGE_HIGHLIGHTED 3

#pragma pack(push, 1)
// Packed to the byte, since both phases must find each field at the same offset. Changing a size
// or the order moves what follows and breaks the asserts below.
typedef struct {
  UINT8  SplashActive;
  CHAR8  TitleLine[SPLASH_LINE_SIZE];
  CHAR8  SubtitleLine[SPLASH_LINE_SIZE];
  CHAR8  BmcIpLine[SPLASH_LINE_SIZE];
  CHAR8  InfoLine[SPLASH_LINE_SIZE];
  CHAR8  NoticeLine[SPLASH_LINE_SIZE];
  CHAR8  UpdateLine[SPLASH_LINE_SIZE];
  CHAR8  TagLine[SPLASH_LINE_SIZE];
  // Entry i is the kind of MessageText[i]; both arrays have five entries.
  UINT8  MessageKind[SPLASH_MESSAGE_LINES];
  CHAR8  MessageText[SPLASH_MESSAGE_LINES][SPLASH_LINE_SIZE];
  CHAR8  ProgressText[SPLASH_LINE_SIZE];
  UINT8  ProgressValue;
  // Fills the byte at 0x51B, which puts the 32-bit row colours on a multiple of four, 0x51C.
  UINT8  Reserved1;
  // One colour for each screen row: 768 entries of 4 bytes take 0xC00 bytes, so the next field is
  // at 0x111C.
  UINT32 RowBackground[SPLASH_SCREEN_HEIGHT];
  UINT8  ShowEnergyStar;
  // Rounds the record up from 4381 to 4384 bytes.
  UINT8  Reserved2[3];
} EarlyVideoSplashState;
#pragma pack(pop)

// The record crosses from the pre-memory phase: its layout is a fixed format.
static_assert (sizeof (EarlyVideoSplashState) == 4384, "state record size");
static_assert (OFFSET_OF (EarlyVideoSplashState, SplashActive) == 0x000, "SplashActive");
static_assert (OFFSET_OF (EarlyVideoSplashState, TitleLine) == 0x001, "TitleLine");
static_assert (OFFSET_OF (EarlyVideoSplashState, SubtitleLine) == 0x065, "SubtitleLine");
static_assert (OFFSET_OF (EarlyVideoSplashState, BmcIpLine) == 0x0C9, "BmcIpLine");
static_assert (OFFSET_OF (EarlyVideoSplashState, InfoLine) == 0x12D, "InfoLine");
static_assert (OFFSET_OF (EarlyVideoSplashState, NoticeLine) == 0x191, "NoticeLine");
static_assert (OFFSET_OF (EarlyVideoSplashState, UpdateLine) == 0x1F5, "UpdateLine");
static_assert (OFFSET_OF (EarlyVideoSplashState, TagLine) == 0x259, "TagLine");
// One flag byte and seven lines of 100 make 701, or 0x2BD. Five kinds then lead to 0x2C2, and five
// texts of 100 to 0x4B6.
static_assert (OFFSET_OF (EarlyVideoSplashState, MessageKind) == 0x2BD, "MessageKind");
static_assert (OFFSET_OF (EarlyVideoSplashState, MessageText) == 0x2C2, "MessageText");
static_assert (OFFSET_OF (EarlyVideoSplashState, ProgressText) == 0x4B6, "ProgressText");
static_assert (OFFSET_OF (EarlyVideoSplashState, ProgressValue) == 0x51A, "ProgressValue");
static_assert (OFFSET_OF (EarlyVideoSplashState, Reserved1) == 0x51B, "Reserved1");
static_assert (OFFSET_OF (EarlyVideoSplashState, RowBackground) == 0x51C, "RowBackground");
static_assert (OFFSET_OF (EarlyVideoSplashState, ShowEnergyStar) == 0x111C, "ShowEnergyStar");
static_assert (OFFSET_OF (EarlyVideoSplashState, Reserved2) == 0x111D, "Reserved2");

extern EFI_GUID gEarlyVideoSplashStateHobGuid;
