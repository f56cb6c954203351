/** @file
  HII package formats: the package list, the package header and the simple-font
  package with its narrow and wide glyphs, as the HII database takes them.
**/
#pragma once
#include <Uefi/UefiBaseType.h>

typedef VOID   *EFI_HII_HANDLE;
typedef CHAR16 *EFI_STRING;
typedef UINT16  EFI_IMAGE_ID;
typedef UINT16  EFI_QUESTION_ID;
typedef UINT16  EFI_STRING_ID;
typedef UINT16  EFI_FORM_ID;
typedef UINT16  EFI_VARSTORE_ID;
typedef UINT16  EFI_ANIMATION_ID;
typedef UINT16  EFI_DEFAULT_ID;
typedef UINT32  EFI_HII_FONT_STYLE;

#pragma pack(push, 1)

///
/// Header of a package list: the packages follow it, the last being an end package.
/// PackageLength counts the header, every package and the end package.
///
typedef struct {
  EFI_GUID PackageListGuid;
  UINT32   PackageLength;
} EFI_HII_PACKAGE_LIST_HEADER;
static_assert (sizeof (EFI_HII_PACKAGE_LIST_HEADER) == 20, "package list header layout");
static_assert (OFFSET_OF (EFI_HII_PACKAGE_LIST_HEADER, PackageLength) == 16, "package list header layout");

///
/// Header of every package. Length counts the header itself.
///
typedef struct {
  UINT32 Length : 24;
  UINT32 Type   : 8;
} EFI_HII_PACKAGE_HEADER;
static_assert (sizeof (EFI_HII_PACKAGE_HEADER) == 4, "package header layout");

#define EFI_HII_PACKAGE_TYPE_ALL          0x00
#define EFI_HII_PACKAGE_TYPE_GUID         0x01
#define EFI_HII_PACKAGE_FORMS             0x02
#define EFI_HII_PACKAGE_STRINGS           0x04
#define EFI_HII_PACKAGE_FONTS             0x05
#define EFI_HII_PACKAGE_IMAGES            0x06
#define EFI_HII_PACKAGE_SIMPLE_FONTS      0x07
#define EFI_HII_PACKAGE_DEVICE_PATH       0x08
#define EFI_HII_PACKAGE_KEYBOARD_LAYOUT   0x09
#define EFI_HII_PACKAGE_ANIMATIONS        0x0A
#define EFI_HII_PACKAGE_END               0xDF
#define EFI_HII_PACKAGE_TYPE_SYSTEM_BEGIN 0xE0
#define EFI_HII_PACKAGE_TYPE_SYSTEM_END   0xFF

//
// Simple fonts: fixed cells of 8 x 19 pixels (narrow) or 16 x 19 pixels (wide).
//
#define EFI_GLYPH_HEIGHT 19
#define EFI_GLYPH_WIDTH  8

#define EFI_GLYPH_NON_SPACING 0x01
#define EFI_GLYPH_WIDE        0x02

///
/// One narrow glyph: a row per byte, top to bottom, bit 7 the leftmost pixel.
///
typedef struct {
  CHAR16 UnicodeWeight;
  UINT8  Attributes;
  UINT8  GlyphCol1[EFI_GLYPH_HEIGHT];
} EFI_NARROW_GLYPH;
static_assert (sizeof (EFI_NARROW_GLYPH) == 22, "narrow glyph layout");
static_assert (OFFSET_OF (EFI_NARROW_GLYPH, GlyphCol1) == 3, "narrow glyph layout");

///
/// One wide glyph: the left half in GlyphCol1, the right half in GlyphCol2.
///
typedef struct {
  CHAR16 UnicodeWeight;
  UINT8  Attributes;
  UINT8  GlyphCol1[EFI_GLYPH_HEIGHT];
  UINT8  GlyphCol2[EFI_GLYPH_HEIGHT];
  UINT8  Pad[3];
} EFI_WIDE_GLYPH;
static_assert (sizeof (EFI_WIDE_GLYPH) == 44, "wide glyph layout");
static_assert (OFFSET_OF (EFI_WIDE_GLYPH, GlyphCol2) == 22, "wide glyph layout");

///
/// Simple-font package: NumberOfNarrowGlyphs EFI_NARROW_GLYPH records follow the
/// header, then NumberOfWideGlyphs EFI_WIDE_GLYPH records.
///
typedef struct _EFI_HII_SIMPLE_FONT_PACKAGE_HDR {
  EFI_HII_PACKAGE_HEADER Header;
  UINT16                 NumberOfNarrowGlyphs;
  UINT16                 NumberOfWideGlyphs;
} EFI_HII_SIMPLE_FONT_PACKAGE_HDR;
static_assert (sizeof (EFI_HII_SIMPLE_FONT_PACKAGE_HDR) == 8, "simple-font package header layout");
static_assert (OFFSET_OF (EFI_HII_SIMPLE_FONT_PACKAGE_HDR, NumberOfWideGlyphs) == 6, "simple-font package header layout");

#pragma pack(pop)
