/** @file
  HII font protocol: strings rendered into a bitmap or straight onto a graphics
  output device, single glyphs and font information.
**/
#pragma once
#include <Uefi/UefiBaseType.h>
#include <Uefi/UefiInternalFormRepresentation.h>
#include <Protocol/GraphicsOutput.h>

// clang-format off
#define EFI_HII_FONT_PROTOCOL_GUID \
  { 0xE9CA4775, 0x8657, 0x47FC, { 0x97, 0xE7, 0x7E, 0xD6, 0x5A, 0x08, 0x43, 0x24 } }
// clang-format on

typedef struct _EFI_HII_FONT_PROTOCOL EFI_HII_FONT_PROTOCOL;

// An opaque position in the font enumeration; callers hand it back unchanged and do not
// dereference it.
typedef VOID *EFI_FONT_HANDLE;

typedef UINT32 EFI_HII_OUT_FLAGS;

// The flags are bits to be combined with OR. The two CLEAN bits refine CLIP and are set together
// with it: clipping with whole rows only is 0x01 | 0x04 = 0x05.
#define EFI_HII_OUT_FLAG_CLIP         0x00000001
#define EFI_HII_OUT_FLAG_WRAP         0x00000002
#define EFI_HII_OUT_FLAG_CLIP_CLEAN_Y 0x00000004
#define EFI_HII_OUT_FLAG_CLIP_CLEAN_X 0x00000008
#define EFI_HII_OUT_FLAG_TRANSPARENT  0x00000010
#define EFI_HII_IGNORE_IF_NO_GLYPH    0x00000020
#define EFI_HII_IGNORE_LINE_BREAK     0x00000040
// Decides which member of the output's Image union is read: Screen when set, Bitmap when clear.
#define EFI_HII_DIRECT_TO_SCREEN      0x00000080

///
/// One rendered row: the characters StartIndex to EndIndex of the string.
///
typedef struct _EFI_HII_ROW_INFO {
  // Both ends are inclusive, so a row from 0 to 4 holds five characters.
  UINTN StartIndex;
  UINTN EndIndex;
  UINTN LineHeight;
  UINTN LineWidth;
  UINTN BaselineOffset;
} EFI_HII_ROW_INFO;
// Five UINTN fields of 8 bytes each; the check holds only on a 64-bit build.
static_assert (sizeof (EFI_HII_ROW_INFO) == 40, "row information layout");

typedef UINT32 EFI_FONT_INFO_MASK;

// A SYS bit takes that property from the system font and ignores the matching field of the record.
// The RESIZE and RESTYLE bits permit adapting a font, while the ANY bits accept whatever value a
// font has.
#define EFI_FONT_INFO_SYS_FONT       0x00000001
#define EFI_FONT_INFO_SYS_SIZE       0x00000002
#define EFI_FONT_INFO_SYS_STYLE      0x00000004
#define EFI_FONT_INFO_SYS_FORE_COLOR 0x00000010
#define EFI_FONT_INFO_SYS_BACK_COLOR 0x00000020
#define EFI_FONT_INFO_RESIZE         0x00001000
#define EFI_FONT_INFO_RESTYLE        0x00002000
#define EFI_FONT_INFO_ANY_FONT       0x00010000
#define EFI_FONT_INFO_ANY_SIZE       0x00020000
#define EFI_FONT_INFO_ANY_STYLE      0x00040000

// NORMAL is zero and so cannot be tested with a mask; compare the whole style with it instead.
#define EFI_HII_FONT_STYLE_NORMAL    0x00000000
#define EFI_HII_FONT_STYLE_BOLD      0x00000001
#define EFI_HII_FONT_STYLE_ITALIC    0x00000002
#define EFI_HII_FONT_STYLE_EMBOSS    0x00010000
#define EFI_HII_FONT_STYLE_OUTLINE   0x00020000
#define EFI_HII_FONT_STYLE_SHADOW    0x00040000
#define EFI_HII_FONT_STYLE_UNDERLINE 0x00080000
#define EFI_HII_FONT_STYLE_DBL_UNDER 0x00100000

///
/// A font by style, size and name; the name runs on past the record, NUL-terminated.
///
typedef struct {
  EFI_HII_FONT_STYLE FontStyle;
  UINT16             FontSize;
  // Holds one character only to mark where the name starts. A five-letter name needs 6 + 6 * 2 =
  // 18 bytes in all, so sizeof is too small for any name but the empty one, and a structure copy
  // cuts the name off.
  CHAR16             FontName[1];
} EFI_FONT_INFO;
static_assert (sizeof (EFI_FONT_INFO) == 8, "font information layout");
static_assert (OFFSET_OF (EFI_FONT_INFO, FontName) == 6, "font information layout");

typedef struct _EFI_FONT_DISPLAY_INFO {
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL ForegroundColor;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL BackgroundColor;
  EFI_FONT_INFO_MASK            FontInfoMask;
  // Has to stay last because its name runs past the end. With a five-letter name the whole record
  // takes 12 + 18 = 30 bytes.
  EFI_FONT_INFO                 FontInfo;
} EFI_FONT_DISPLAY_INFO;
// Two 4-byte colors, the 4-byte mask and the 8-byte font record add up to 20.
static_assert (sizeof (EFI_FONT_DISPLAY_INFO) == 20, "font display information layout");
static_assert (OFFSET_OF (EFI_FONT_DISPLAY_INFO, FontInfo) == 12, "font display information layout");

///
/// Where a rendering goes: a Width x Height bitmap, or the screen of a GOP
/// (with EFI_HII_DIRECT_TO_SCREEN).
///
typedef struct _EFI_IMAGE_OUTPUT {
  // Sizes are in pixels. A bitmap takes Width * Height * 4 bytes, so 640 x 480 needs 1,228,800;
  // compute it in UINTN, as large 16-bit sizes overflow 32 bits.
  UINT16 Width;
  UINT16 Height;
  // Nothing in the record tells which member is valid; the flags passed with it do.
  union {
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Bitmap;
    EFI_GRAPHICS_OUTPUT_PROTOCOL  *Screen;
  } Image;
} EFI_IMAGE_OUTPUT;
// The 4 bytes of sizes are followed by 4 of padding, which puts the pointer at 8 and the end at
// 16.
static_assert (sizeof (EFI_IMAGE_OUTPUT) == 16, "image output layout");
static_assert (OFFSET_OF (EFI_IMAGE_OUTPUT, Image) == 8, "image output layout");

// If *Blt is NULL, the call allocates the output and the caller frees it; otherwise it draws into
// the given one at BltX, BltY. The row array is also allocated for the caller to free, whereas
// ColumnInfoArray is the caller's own, with one entry per character.
typedef EFI_STATUS (EFIAPI *EFI_HII_STRING_TO_IMAGE) (
  IN CONST EFI_HII_FONT_PROTOCOL *This,
  IN EFI_HII_OUT_FLAGS            Flags,
  IN CONST EFI_STRING             String,
  IN CONST EFI_FONT_DISPLAY_INFO *StringInfo OPTIONAL,
  IN OUT EFI_IMAGE_OUTPUT       **Blt,
  IN UINTN                        BltX,
  IN UINTN                        BltY,
  OUT EFI_HII_ROW_INFO          **RowInfoArray OPTIONAL,
  OUT UINTN                      *RowInfoArraySize OPTIONAL,
  OUT UINTN                      *ColumnInfoArray OPTIONAL);

// Differs from the call above only in its source: the text is looked up by package list, StringId
// and Language.
typedef EFI_STATUS (EFIAPI *EFI_HII_STRING_ID_TO_IMAGE) (
  IN CONST EFI_HII_FONT_PROTOCOL *This,
  IN EFI_HII_OUT_FLAGS            Flags,
  IN EFI_HII_HANDLE               PackageList,
  IN EFI_STRING_ID                StringId,
  IN CONST CHAR8                 *Language,
  IN CONST EFI_FONT_DISPLAY_INFO *StringInfo OPTIONAL,
  IN OUT EFI_IMAGE_OUTPUT       **Blt,
  IN UINTN                        BltX,
  IN UINTN                        BltY,
  OUT EFI_HII_ROW_INFO          **RowInfoArray OPTIONAL,
  OUT UINTN                      *RowInfoArraySize OPTIONAL,
  OUT UINTN                      *ColumnInfoArray OPTIONAL);

// Blt is output only here, so each successful call yields a new image that the caller must free.
typedef EFI_STATUS (EFIAPI *EFI_HII_GET_GLYPH) (
  IN CONST EFI_HII_FONT_PROTOCOL *This,
  IN CONST CHAR16                 Char,
  IN CONST EFI_FONT_DISPLAY_INFO *StringInfo,
  OUT EFI_IMAGE_OUTPUT          **Blt,
  OUT UINTN                      *Baseline OPTIONAL);

// Start with *FontHandle NULL and pass the updated value back to walk through the matching fonts.
// StringInfoOut is allocated for the caller, who frees it.
typedef EFI_STATUS (EFIAPI *EFI_HII_GET_FONT_INFO) (
  IN CONST EFI_HII_FONT_PROTOCOL *This,
  IN OUT EFI_FONT_HANDLE         *FontHandle,
  IN CONST EFI_FONT_DISPLAY_INFO *StringInfoIn OPTIONAL,
  OUT EFI_FONT_DISPLAY_INFO     **StringInfoOut,
  IN CONST EFI_STRING             String OPTIONAL);

struct _EFI_HII_FONT_PROTOCOL {
  EFI_HII_STRING_TO_IMAGE    StringToImage;
  EFI_HII_STRING_ID_TO_IMAGE StringIdToImage;
  EFI_HII_GET_GLYPH          GetGlyph;
  EFI_HII_GET_FONT_INFO      GetFontInfo;
};
static_assert (sizeof (EFI_HII_FONT_PROTOCOL) == 32, "HII font layout");

extern EFI_GUID gEfiHiiFontProtocolGuid;
