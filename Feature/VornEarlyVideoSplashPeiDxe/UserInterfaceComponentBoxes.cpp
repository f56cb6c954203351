/** @file
  The message box and the text box over the middle of the splash, with the line breaker
  both share. Both boxes paint every pixel of their rectangle, so nothing below them
  needs an erase; the text box restores the background of the previous one first.
**/
#include <Uefi.h>
#include <Library/BaseMemoryLib.h>
#include "UserInterfaceComponent.h"

#define BOX_WHITE           0xFFFFFF
#define BOX_BLACK           0x000000
#define BOX_DARK_RED        0x990000
// The top byte is the alpha DrawProportionalString takes from its background. At 0xFF the blend
// gives pure white whatever the row colour is; BOX_WHITE has 0 there and would let the row colour
// through.
#define BOX_TEXT_BACKGROUND 0xFFFFFFFFu  ///< opaque white

// Message box.
#define MESSAGE_BOX_X         296
#define MESSAGE_BOX_Y         220
#define MESSAGE_BOX_WIDTH     382
// The last column inside the box: 296 + 382 - 1 = 677. It has to follow any change of the left
// edge or the width.
#define MESSAGE_BOX_RIGHT     677
#define MESSAGE_TITLE_Y       221
// The bar fills rows 221 to 259, so the separator at 260 follows directly below it.
#define MESSAGE_TITLE_ROWS    39
#define MESSAGE_SEPARATOR_Y   260
#define MESSAGE_TEXT_X        348
// The field runs from 348 up to the box's right edge at 678, so it includes the frame column 677.
// Body rows stay within 320 pixels and end by 668.
#define MESSAGE_TEXT_FIELD    330
#define MESSAGE_HEADING_Y     278
// Two row pitches below the heading (278 + 38): one for the heading itself, one for the blank row
// under it. The height calculation in DrawMessageBox counts on these two.
#define MESSAGE_BODY_Y        316
#define MESSAGE_BODY_MIN_ROWS 4

// Text box.
#define TEXT_BOX_X      SPLASH_TEXT_BOX_X
#define TEXT_BOX_Y      SPLASH_TEXT_BOX_Y
#define TEXT_BOX_WIDTH  SPLASH_TEXT_BOX_WIDTH
// 16 pixels inside the box's left edge. A full row of 320 pixels then ends at 672, which leaves 16
// pixels of white before the right edge at 688.
#define TEXT_BOX_TEXT_X 352
#define TEXT_BOX_TEXT_Y 236

#define BOX_ROW_PITCH 19  ///< 16 rows of text and a 3-pixel gap

/// One colour per screen row; made by Tools/RowGradient. Only rows 220 to 384 are used.
// clang-format off
CONST UINT32  mDefaultRowBackground[768] = {
  0x05080C, 0x05080D, 0x05090D, 0x05090E, 0x05090E, 0x050A0F, 0x050A0F, 0x050A10,
  0x050B10, 0x060B11, 0x060B11, 0x060C12, 0x060C12, 0x060C13, 0x060C13, 0x060D14,
  0x060D14, 0x060D15, 0x060E15, 0x060E16, 0x060E16, 0x060F17, 0x060F18, 0x060F18,
  0x061019, 0x071019, 0x07101A, 0x07111A, 0x07111B, 0x07111B, 0x07121C, 0x07121C,
  0x07121D, 0x07131D, 0x07131E, 0x07131E, 0x07141F, 0x07141F, 0x071420, 0x071420,
  0x071521, 0x071521, 0x081522, 0x081622, 0x081623, 0x081624, 0x081724, 0x081725,
  0x081725, 0x081826, 0x081826, 0x081827, 0x081927, 0x081928, 0x081928, 0x081A29,
  0x081A29, 0x081A2A, 0x081B2A, 0x091B2B, 0x091B2B, 0x091B2C, 0x091C2C, 0x091C2D,
  0x091C2D, 0x091D2E, 0x091D2F, 0x091D2F, 0x091E30, 0x091E30, 0x091E31, 0x091F31,
  0x091F32, 0x091F32, 0x092033, 0x0A2033, 0x0A2034, 0x0A2134, 0x0A2135, 0x0A2135,
  0x0A2236, 0x0A2236, 0x0A2237, 0x0A2337, 0x0A2338, 0x0A2338, 0x0A2339, 0x0A243A,
  0x0A243A, 0x0A243B, 0x0A253B, 0x0A253C, 0x0B253C, 0x0B263D, 0x0B263D, 0x0B263E,
  0x0B273E, 0x0B273F, 0x0B273F, 0x0B2840, 0x0B2840, 0x0B2841, 0x0B2941, 0x0B2942,
  0x0B2942, 0x0B2A43, 0x0B2A43, 0x0B2A44, 0x0C2B45, 0x0C2B45, 0x0C2B46, 0x0C2B46,
  0x0C2C47, 0x0C2C47, 0x0C2C48, 0x0C2D48, 0x0C2D49, 0x0C2D49, 0x0C2E4A, 0x0C2E4A,
  0x0C2E4B, 0x0C2F4B, 0x0C2F4C, 0x0C2F4C, 0x0C304D, 0x0D304D, 0x0D304E, 0x0D314E,
  0x0D314F, 0x0D314F, 0x0D3250, 0x0D3251, 0x0D3251, 0x0D3252, 0x0D3352, 0x0D3353,
  0x0D3353, 0x0D3454, 0x0D3454, 0x0D3455, 0x0D3555, 0x0D3556, 0x0E3556, 0x0E3657,
  0x0E3657, 0x0E3658, 0x0E3758, 0x0E3759, 0x0E3759, 0x0E385A, 0x0E385A, 0x0E385B,
  0x0E395C, 0x0E395C, 0x0E395D, 0x0E3A5D, 0x0E3A5E, 0x0E3A5E, 0x0F3A5F, 0x0F3B5F,
  0x0F3B60, 0x0F3B60, 0x0F3C61, 0x0F3C61, 0x0F3C62, 0x0F3D62, 0x0F3D63, 0x0F3D63,
  0x0F3E64, 0x0F3E64, 0x0F3E65, 0x0F3F65, 0x0F3F66, 0x0F3F67, 0x0F4067, 0x104068,
  0x104068, 0x104169, 0x104169, 0x10416A, 0x10426A, 0x10426B, 0x10426B, 0x10426C,
  0x10436C, 0x10436D, 0x10436D, 0x10446E, 0x10446E, 0x10446F, 0x10456F, 0x104570,
  0x114570, 0x114671, 0x114671, 0x114672, 0x114773, 0x114773, 0x114774, 0x114874,
  0x114875, 0x114875, 0x114976, 0x114976, 0x114977, 0x114977, 0x114A78, 0x114A78,
  0x124A79, 0x124B79, 0x124B7A, 0x124B7A, 0x124C7B, 0x124C7B, 0x124C7C, 0x124D7C,
  0x124D7D, 0x124E7E, 0x124E7F, 0x124F7F, 0x114F80, 0x115081, 0x115082, 0x115182,
  0x115183, 0x115184, 0x115285, 0x115285, 0x115386, 0x115387, 0x115388, 0x115488,
  0x115489, 0x11558A, 0x11558B, 0x11558B, 0x11568C, 0x11568D, 0x11578E, 0x11578E,
  0x10588F, 0x105890, 0x105891, 0x105991, 0x105992, 0x105A93, 0x105A94, 0x105A94,
  0x105B95, 0x105B96, 0x105C97, 0x105C97, 0x105C98, 0x105D99, 0x105D9A, 0x105E9A,
  0x105E9B, 0x105E9B, 0x105E9C, 0x105E9C, 0x105F9C, 0x105F9D, 0x105F9D, 0x105F9D,
  0x0F5F9E, 0x0F5F9E, 0x0F609E, 0x0F609F, 0x0F609F, 0x0F609F, 0x0F60A0, 0x0F60A0,
  0x0F61A0, 0x0F61A1, 0x0F61A1, 0x0F61A1, 0x0F61A2, 0x0F61A2, 0x0F61A2, 0x0F62A3,
  0x0E62A3, 0x0E62A3, 0x0E62A4, 0x0E62A4, 0x0E62A4, 0x0E63A5, 0x0E63A5, 0x0E63A5,
  0x0E63A6, 0x0E63A6, 0x0E63A6, 0x0E63A6, 0x0E64A7, 0x0E64A7, 0x0E64A7, 0x0E64A8,
  0x0D64A8, 0x0D64A8, 0x0D65A9, 0x0D65A9, 0x0D65A9, 0x0D65AA, 0x0D65AA, 0x0D65AA,
  0x0D66AB, 0x0D66AB, 0x0D66AB, 0x0D66AC, 0x0D66AC, 0x0D66AC, 0x0D66AD, 0x0D67AD,
  0x0C67AD, 0x0C67AE, 0x0C67AE, 0x0C67AE, 0x0C67AF, 0x0C68AF, 0x0C68AF, 0x0C68B0,
  0x0C68B0, 0x0C68B0, 0x0C68B0, 0x0C68B0, 0x0C68B0, 0x0C68B0, 0x0C68B0, 0x0C67B0,
  0x0B67AF, 0x0B67AF, 0x0B67AF, 0x0B67AF, 0x0B67AF, 0x0B67AF, 0x0B67AF, 0x0B67AF,
  0x0B67AF, 0x0B67AF, 0x0B67AF, 0x0B67AF, 0x0B66AF, 0x0B66AF, 0x0B66AF, 0x0B66AF,
  0x0A66AE, 0x0A66AE, 0x0A66AE, 0x0A66AE, 0x0A66AE, 0x0A66AE, 0x0A66AE, 0x0A66AE,
  0x0A65AE, 0x0A65AE, 0x0A65AE, 0x0A65AE, 0x0A65AE, 0x0A65AE, 0x0A65AE, 0x0A65AE,
  0x0965AD, 0x0965AD, 0x0965AD, 0x0965AD, 0x0965AD, 0x0964AD, 0x0964AD, 0x0964AD,
  0x0964AD, 0x0964AD, 0x0964AD, 0x0964AD, 0x0964AD, 0x0964AD, 0x0964AD, 0x0964AD,
  0x0864AC, 0x0864AC, 0x0863AC, 0x0863AC, 0x0863AC, 0x0863AC, 0x0863AC, 0x0863AC,
  0x0863AC, 0x0863AC, 0x0863AB, 0x0862AB, 0x0862AA, 0x0862AA, 0x0862A9, 0x0861A9,
  0x0861A9, 0x0861A8, 0x0861A8, 0x0860A7, 0x0860A7, 0x0860A7, 0x0860A6, 0x085FA6,
  0x085FA5, 0x085FA5, 0x085FA4, 0x085EA4, 0x085EA4, 0x085EA3, 0x085EA3, 0x085EA2,
  0x085DA2, 0x085DA2, 0x085DA1, 0x085DA1, 0x085CA0, 0x085CA0, 0x085C9F, 0x085C9F,
  0x085B9F, 0x085B9E, 0x085B9E, 0x085B9D, 0x085A9D, 0x085A9D, 0x085A9C, 0x085A9C,
  0x08599B, 0x08599B, 0x08599A, 0x08599A, 0x08599A, 0x085899, 0x085899, 0x085898,
  0x085898, 0x085798, 0x085797, 0x085797, 0x085796, 0x085696, 0x085695, 0x085695,
  0x085695, 0x085594, 0x085594, 0x085593, 0x085593, 0x085593, 0x085492, 0x085492,
  0x075491, 0x075491, 0x075390, 0x075390, 0x075390, 0x07538F, 0x07528F, 0x07528E,
  0x07528E, 0x07528E, 0x07518D, 0x07518D, 0x07518C, 0x07518C, 0x07508B, 0x07508B,
  0x07508B, 0x07508A, 0x07508A, 0x074F89, 0x074F89, 0x074F88, 0x074F88, 0x074E88,
  0x074E87, 0x074E87, 0x074E86, 0x074D86, 0x074D86, 0x074D85, 0x074D85, 0x074C84,
  0x074C84, 0x074C83, 0x074C83, 0x074B83, 0x074B82, 0x074B82, 0x074B81, 0x074B81,
  0x074A81, 0x074A80, 0x074A80, 0x074A7F, 0x07497F, 0x07497E, 0x07497E, 0x07497E,
  0x07487D, 0x07487D, 0x07487C, 0x07487C, 0x07477C, 0x07477B, 0x07477B, 0x07477A,
  0x07467A, 0x074679, 0x074679, 0x074679, 0x074678, 0x074578, 0x074577, 0x074577,
  0x074577, 0x074476, 0x074476, 0x074475, 0x074475, 0x074374, 0x074374, 0x074374,
  0x074373, 0x074273, 0x074272, 0x074272, 0x074272, 0x074171, 0x074171, 0x074170,
  0x074170, 0x07416F, 0x07406F, 0x07406F, 0x07406E, 0x07406E, 0x073F6D, 0x073F6D,
  0x073F6D, 0x073F6C, 0x073E6C, 0x073E6B, 0x073E6B, 0x073E6A, 0x073D6A, 0x073D6A,
  0x073D69, 0x073D69, 0x073D68, 0x073C68, 0x073C67, 0x073C67, 0x073C67, 0x073B66,
  0x073B66, 0x073B65, 0x073B65, 0x073A65, 0x073A64, 0x073A64, 0x073A63, 0x073963,
  0x073962, 0x073962, 0x073962, 0x073861, 0x073861, 0x073860, 0x073860, 0x073860,
  0x07375F, 0x07375F, 0x07375E, 0x07375E, 0x07365D, 0x07365D, 0x07365D, 0x07365C,
  0x06355C, 0x06355B, 0x06355B, 0x06355B, 0x06345A, 0x06345A, 0x063459, 0x063459,
  0x063358, 0x063358, 0x063358, 0x063357, 0x063357, 0x063256, 0x063256, 0x063256,
  0x063255, 0x063155, 0x063154, 0x063154, 0x063153, 0x063053, 0x063053, 0x063052,
  0x063052, 0x062F51, 0x062F51, 0x062F51, 0x062F50, 0x062E50, 0x062E4F, 0x062E4F,
  0x062E4E, 0x062E4E, 0x062D4E, 0x062D4D, 0x062D4D, 0x062D4C, 0x062C4C, 0x062C4B,
  0x062C4B, 0x062C4B, 0x062B4A, 0x062B4A, 0x062B49, 0x062B49, 0x062A49, 0x062A48,
  0x062A48, 0x062A47, 0x062A47, 0x062946, 0x062946, 0x062946, 0x062945, 0x062845,
  0x062844, 0x062844, 0x062844, 0x062743, 0x062743, 0x062742, 0x062742, 0x062641,
  0x062641, 0x062641, 0x062640, 0x062540, 0x06253F, 0x06253F, 0x06253F, 0x06253E,
  0x06243E, 0x06243D, 0x06243D, 0x06243C, 0x06233C, 0x06233C, 0x06233B, 0x06233B,
  0x06223A, 0x06223A, 0x06223A, 0x062239, 0x062139, 0x062138, 0x062138, 0x062137,
  0x062037, 0x062037, 0x062036, 0x062036, 0x062035, 0x061F35, 0x061F35, 0x061F34,
  0x061F34, 0x061E33, 0x061E33, 0x061E32, 0x061E32, 0x061D32, 0x061D31, 0x061D31,
  0x061D30, 0x061C30, 0x061C30, 0x061C2F, 0x061C2F, 0x061B2E, 0x061B2E, 0x061B2D,
  0x061B2D, 0x061B2D, 0x061A2C, 0x061A2C, 0x061A2B, 0x061A2B, 0x06192A, 0x06192A,
  0x06192A, 0x061929, 0x061829, 0x061828, 0x061828, 0x061828, 0x061727, 0x061727,
  0x051726, 0x051726, 0x051625, 0x051625, 0x051625, 0x051624, 0x051624, 0x051523,
  0x051523, 0x051523, 0x051522, 0x051422, 0x051421, 0x051421, 0x051420, 0x051320,
  0x051320, 0x05131F, 0x05131F, 0x05121E, 0x05121E, 0x05121E, 0x05121D, 0x05121D,
  0x05111C, 0x05111C, 0x05111B, 0x05111B, 0x05101B, 0x05101A, 0x05101A, 0x051019,
  0x050F19, 0x050F19, 0x050F18, 0x050F18, 0x050E17, 0x050E17, 0x050E16, 0x050E16,
  0x050D16, 0x050D15, 0x050D15, 0x050D14, 0x050D14, 0x050C14, 0x050C13, 0x050C13,
  0x050C12, 0x050B12, 0x050B11, 0x050B11, 0x050B11, 0x050A10, 0x050A10, 0x050A0F,
  0x050A0F, 0x05090F, 0x05090E, 0x05090E, 0x05090D, 0x05080D, 0x05080C, 0x05080C,
};
// clang-format on

UINT64 mTextBoxLineCount = 0;

// Works greedily: each pass of the outer loop takes one row's characters, moves the break back if
// they are too wide, hands the row to Sink and skips the separator. Sink gets row numbers from 0
// upwards without gaps, blank rows included. Text left over after MaxRows rows is dropped without
// notice, and a NULL Text gives 0 rows without a call of Sink.
UINTN
BreakSplashBoxText (
  IN CONST CHAR8        *Text,
  IN UINTN               MaxRows,
  IN SPLASH_BOX_ROW_SINK Sink,
  IN VOID               *Context)
{
  // One buffer serves every row, so the Line a sink receives holds its text only until the sink
  // returns.
  CHAR8   Line[SPLASH_BOX_LINE_LENGTH + 1];
  UINTN   Pos;
  UINTN   LineStart;
  UINTN   Lines;
  UINTN   Width;
  UINTN   Back;
  UINTN   BackWidth;
  UINTN   SteppedOver;
  UINTN   Advance;
  UINTN   LineFeeds;
  BOOLEAN AtSpace;

  if (Text == NULL) {
    return 0;
  }

  Pos       = 0;
  LineStart = 0;
  Lines     = 0;
  while ((Text[Pos] != '\0') && (Lines < MaxRows)) {
    // Take characters until the row is full; the one that overflows is taken too.
    Width = 0;
    // The width is tested before a character is added, so it may pass 320 by one character: at
    // 318, an advance of 8 gives 326 and ends the loop. The length test keeps Line from
    // overflowing; a row that stops at 255 characters without being too wide is passed on as it
    // is, with no search for a space.
    while ((Width <= SPLASH_BOX_LINE_WIDTH) && (Text[Pos] != '\0') && (Text[Pos] != '\n') &&
           (Text[Pos] != '\r') && (Pos - LineStart < SPLASH_BOX_LINE_LENGTH))
    {
      Width += GetProportionalCharacterWidth (Text[Pos]);
      Pos++;
    }

    AtSpace = FALSE;
    if (Width > SPLASH_BOX_LINE_WIDTH) {
      // Break at the rightmost space within half a row; else split the word.
      Back        = Pos;
      BackWidth   = Width;
      SteppedOver = 0;
      // The search starts with the overflowing character itself, so a space there keeps the whole
      // row before it. Stopping at LineStart + 1 leaves at least one character in the row, without
      // which the outer loop could emit empty rows and never advance. Once 160 pixels have been
      // stepped over, a long word is split rather than leaving the row more than half empty.
      while ((Back > LineStart + 1) && (SteppedOver < SPLASH_BOX_LINE_WIDTH / 2)) {
        Back--;
        Advance = GetProportionalCharacterWidth (Text[Back]);
        BackWidth -= Advance;
        if (Text[Back] == ' ') {
          AtSpace = TRUE;
          break;
        }

        SteppedOver += Advance;
      }

      if (AtSpace) {
        // Pos now stands on the space, which belongs to neither row; Width already excludes it.
        Pos   = Back;
        Width = BackWidth;
      } else {
        // Only the overflowing character goes back, to open the next row. The width before it was
        // at most 320, so the row fits again.
        Pos--;
        Width -= GetProportionalCharacterWidth (Text[Pos]);
      }
    }

    CopyMem (Line, &Text[LineStart], Pos - LineStart);
    Line[Pos - LineStart] = '\0';
    // Lines is passed before it is incremented and so is the zero-based row number. Width matches
    // Line exactly, and the sinks rely on that to start their white fill right behind the text.
    Sink (Context, Lines, Line, Width);
    Lines++;

    // One line feed starts the next row; every further one leaves a blank row.
    LineFeeds = 0;
    // Carriage returns are skipped without being counted, so CR LF acts as one line feed. A lone
    // carriage return still ends the row, because the text behind it starts a new one.
    while ((Text[Pos] == '\n') || (Text[Pos] == '\r')) {
      if (Text[Pos] == '\n') {
        LineFeeds++;
      }

      Pos++;
    }

    // With "A", two line feeds and "B", the count is 2 and one blank row goes out between the
    // letters, three rows in all. The row limit is tested here too, as a long series of line feeds
    // could otherwise pass MaxRows.
    while ((LineFeeds > 1) && (Lines < MaxRows)) {
      Sink (Context, Lines, NULL, 0);
      Lines++;
      LineFeeds--;
    }

    // Steps over the one space the row was broken at. Further spaces are kept and open the next
    // row.
    if (AtSpace) {
      Pos++;
    }

    LineStart = Pos;
  }

  return Lines;
}

// What the row sinks need, handed through the breaker as its untyped Context. It lives on the
// stack of the box function, which is enough because the sinks are called only while the breaker
// runs.
typedef struct {
  EarlyVideoOps *Ops;
  CONST UINT32  *WhiteRows;
} BOX_DRAWING;

// The font and the image decoder index their row colours by absolute screen row, so the table
// needs an entry for every screen row, not only for those of the box.
STATIC
VOID
FillWhiteRows (
  OUT UINT32 *Rows)
{
  UINTN Row;

  for (Row = 0; Row < SPLASH_SCREEN_HEIGHT; Row++) {
    Rows[Row] = BOX_WHITE;
  }
}

/// One row of box text between Left and Right: white up to TextX, the text, white after it and below it.
STATIC
VOID
DrawBoxTextRow (
  IN BOX_DRAWING *Box,
  IN UINTN        Left,
  IN UINTN        TextX,
  IN UINTN        Right,
  IN UINTN        Y,
  IN CONST CHAR8 *Line OPTIONAL,
  IN UINTN        Width)
{
  EarlyVideoOps *Ops;

  Ops = Box->Ops;
  if (Line == NULL) {
    Ops->FillRect (Ops, Left, Y, Right - Left, BOX_ROW_PITCH, BOX_WHITE);
    return;
  }

  // In the message box TextX equals Left, and this test avoids a fill of zero width.
  if (TextX > Left) {
    Ops->FillRect (Ops, Left, Y, TextX - Left, 16, BOX_WHITE);
  }

  DrawProportionalString (Ops, TextX, Y, Line, BOX_BLACK, BOX_TEXT_BACKGROUND, Box->WhiteRows);
  // The subtraction is unsigned and needs Width to stay within the field. Rows of at most 320
  // pixels leave at least 10 pixels here in the message box and 16 in the text box.
  Ops->FillRect (Ops, TextX + Width, Y, Right - TextX - Width, 16, BOX_WHITE);
  // The glyphs cover 16 rows; these last 3 complete the pitch, so consecutive rows join without a
  // gap.
  Ops->FillRect (Ops, Left, Y + 16, Right - Left, BOX_ROW_PITCH - 16, BOX_WHITE);
}

// Paints only from the text column to the right edge. The margin on the left, where the icon
// stands, is filled by DrawMessageBox once the number of rows is known.
STATIC
VOID EFIAPI
DrawMessageBoxRow (
  IN VOID        *Context,
  IN UINTN        Row,
  IN CONST CHAR8 *Line OPTIONAL,
  IN UINTN        Width)
{
  DrawBoxTextRow (
    (BOX_DRAWING *)Context,
    MESSAGE_TEXT_X,
    MESSAGE_TEXT_X,
    MESSAGE_TEXT_X + MESSAGE_TEXT_FIELD,
    MESSAGE_BODY_Y + BOX_ROW_PITCH * Row,
    Line,
    Width);
}

// Paints the full box width, both margins included, so DrawTextBox only has to add the bands above
// and below the rows.
STATIC
VOID EFIAPI
DrawTextBoxRow (
  IN VOID        *Context,
  IN UINTN        Row,
  IN CONST CHAR8 *Line OPTIONAL,
  IN UINTN        Width)
{
  DrawBoxTextRow (
    (BOX_DRAWING *)Context,
    TEXT_BOX_X,
    TEXT_BOX_TEXT_X,
    TEXT_BOX_X + TEXT_BOX_WIDTH,
    TEXT_BOX_TEXT_Y + BOX_ROW_PITCH * Row,
    Line,
    Width);
}

// Paints from top to bottom, since the height is known only after the body has been broken into
// rows; the lower band, the left margin, the icon and the frame follow then. Later steps paint
// over earlier ones, so their order matters. A NULL Heading or Body is treated as empty text.
VOID
DrawMessageBox (
  IN EarlyVideoOps *Ops,
  IN CONST CHAR8   *Heading,
  IN CONST CHAR8   *Body)
{
  UINT32      WhiteRows[SPLASH_SCREEN_HEIGHT];
  UINT32      TitleRows[SPLASH_SCREEN_HEIGHT];
  // 330 / 3 + 1 = 111 bytes: room for 110 characters of three pixels each and the NUL. The same
  // limit goes to FitProportionalString, so narrower characters could not overrun it either.
  CHAR8       HeadingText[MESSAGE_TEXT_FIELD / 3 + 1];
  BOX_DRAWING Box;
  UINTN       Index;
  UINTN       Width;
  UINTN       Rows;
  UINTN       Height;
  UINT32      Red;
  UINT32      Green;
  UINT32      Blue;
  UINT32      Colour;

  FillWhiteRows (WhiteRows);
  for (Index = 0; Index < SPLASH_SCREEN_HEIGHT; Index++) {
    TitleRows[Index] = BOX_WHITE;
  }

  // Covers rows 220 to 277, which gives the white strip between the separator and the heading; the
  // title bar is painted over the rest.
  Ops->FillRect (Ops, MESSAGE_BOX_X, MESSAGE_BOX_Y, MESSAGE_BOX_WIDTH, MESSAGE_HEADING_Y - MESSAGE_BOX_Y, BOX_WHITE);

  // Title bar: from 0xF9A089 at its top to 0xD65E36 at its bottom.
  for (Index = 0; Index < MESSAGE_TITLE_ROWS; Index++) {
    // Linear mix over 38 steps, one less than the bar's 39 rows. In the middle row, Index 19, it
    // gives 231, 127 and 95, that is 0xE77F5F. With more than 39 rows, 38 - Index would wrap
    // around, so the constants must change together.
    Red    = (UINT32)(((38 - Index) * 249 + Index * 214) / 38);
    Green  = (UINT32)(((38 - Index) * 160 + Index * 94) / 38);
    Blue   = (UINT32)(((38 - Index) * 137 + Index * 54) / 38);
    Colour = (Red << 16) | (Green << 8) | Blue;
    Ops->FillRect (Ops, MESSAGE_BOX_X, MESSAGE_TITLE_Y + Index, MESSAGE_BOX_WIDTH, 1, Colour);
    // Remembers the bar's colour for this row, so that the header image's translucent pixels blend
    // with the gradient. Rows outside the bar keep white, as painted above.
    TitleRows[MESSAGE_TITLE_Y + Index] = Colour;
  }

  DrawRleImage (Ops, 312, 236, mMessageBoxHeaderImage, TitleRows);
  Ops->FillRect (Ops, MESSAGE_BOX_X, MESSAGE_SEPARATOR_Y, MESSAGE_BOX_WIDTH, 1, BOX_DARK_RED);

  // A heading is cut at the end of its field, so that it never runs across the frame.
  if (Heading == NULL) {
    Heading = "";
  }

  // Stops at 330 pixels or 110 characters, whichever comes first, and always at a whole character.
  // Width is what the shortened heading takes up.
  Index = FitProportionalString (Heading, sizeof (HeadingText) - 1, MESSAGE_TEXT_FIELD, &Width);
  CopyMem (HeadingText, Heading, Index);
  HeadingText[Index] = '\0';
  DrawProportionalString (Ops, MESSAGE_TEXT_X, MESSAGE_HEADING_Y, HeadingText, BOX_BLACK, BOX_TEXT_BACKGROUND, WhiteRows);
  // The white starts where the heading ends, also past 320 pixels, so it never covers the heading's last glyphs.
  if (Width < MESSAGE_TEXT_FIELD) {
    Ops->FillRect (Ops, MESSAGE_TEXT_X + Width, MESSAGE_HEADING_Y, MESSAGE_TEXT_FIELD - Width, 16, BOX_WHITE);
  }

  Ops->FillRect (Ops, MESSAGE_TEXT_X, MESSAGE_HEADING_Y + 16, MESSAGE_TEXT_FIELD, 3, BOX_WHITE);
  // The blank row between heading and body, rows 297 to 315.
  Ops->FillRect (Ops, MESSAGE_TEXT_X, MESSAGE_HEADING_Y + 19, MESSAGE_TEXT_FIELD, BOX_ROW_PITCH, BOX_WHITE);

  // Rows beyond the last that fits on the screen are not drawn.
  Box.Ops       = Ops;
  Box.WhiteRows = WhiteRows;
  Rows          = BreakSplashBoxText ((Body != NULL) ? Body : "", SPLASH_MESSAGE_BOX_ROWS, DrawMessageBoxRow, &Box);
  // Blank rows fill a short body up to four, so the box has a minimum height; an empty body gives
  // four blank rows.
  while (Rows < MESSAGE_BODY_MIN_ROWS) {
    DrawMessageBoxRow (&Box, Rows, NULL, 0);
    Rows++;
  }

  // The heading, the blank row and the body rows. Four body rows give 19 * 6 = 114, which puts the
  // lower band at 392 to 407.
  Height = BOX_ROW_PITCH * (Rows + 2);
  Ops->FillRect (Ops, MESSAGE_BOX_X, MESSAGE_HEADING_Y + Height, MESSAGE_BOX_WIDTH, 16, BOX_WHITE);
  // The margin left of the text, 52 pixels wide. It has to come before the icon, which stands
  // partly in it.
  Ops->FillRect (Ops, MESSAGE_BOX_X, MESSAGE_HEADING_Y, MESSAGE_TEXT_X - MESSAGE_BOX_X, Height, BOX_WHITE);

  DrawRleImage (Ops, 306, 270, mMessageBoxIconImage, WhiteRows);

  // The frame comes last because the title bar and the white fills also cover its columns. For
  // four body rows the sides are 74 + 114 = 188 high and end at row 407, the same row as the
  // bottom line.
  Ops->FillRect (Ops, MESSAGE_BOX_X, MESSAGE_BOX_Y, MESSAGE_BOX_WIDTH, 1, BOX_DARK_RED);
  Ops->FillRect (Ops, MESSAGE_BOX_X, MESSAGE_BOX_Y, 1, 74 + Height, BOX_DARK_RED);
  Ops->FillRect (Ops, MESSAGE_BOX_X, 293 + Height, MESSAGE_BOX_WIDTH, 1, BOX_DARK_RED);
  Ops->FillRect (Ops, MESSAGE_BOX_RIGHT, MESSAGE_BOX_Y, 1, 74 + Height, BOX_DARK_RED);
}

// The breaker paints the text rows first and returns their count, from which the lower band and
// the frame are placed. A NULL or empty Text gives a box without text rows, 32 pixels high.
VOID
DrawTextBox (
  IN EarlyVideoOps *Ops,
  IN CONST CHAR8   *Text)
{
  UINT32      WhiteRows[SPLASH_SCREEN_HEIGHT];
  BOX_DRAWING Box;
  UINTN       Rows;

  // The caller gives the rows of a longer previous box back to the splash: only it
  // knows what lies below them.
  FillWhiteRows (WhiteRows);
  Box.Ops       = Ops;
  Box.WhiteRows = WhiteRows;
  Rows          = BreakSplashBoxText ((Text != NULL) ? Text : "", SPLASH_TEXT_BOX_ROWS, DrawTextBoxRow, &Box);

  Ops->FillRect (Ops, TEXT_BOX_X, TEXT_BOX_Y, TEXT_BOX_WIDTH, 16, BOX_WHITE);
  // Starts right below the last row's gap and ends where SPLASH_TEXT_BOX_HEIGHT says: for three
  // rows it covers 293 to 308, and the box is 32 + 57 = 89 high from 220.
  Ops->FillRect (Ops, TEXT_BOX_X, TEXT_BOX_TEXT_Y + BOX_ROW_PITCH * Rows, TEXT_BOX_WIDTH, 16, BOX_WHITE);

  // The frame stands two pixels inside the white on every side: columns 338 to 685, rows 222 to
  // 249 + 19 * Rows. For three rows the bottom line is at 306, with 307 and 308 white below it.
  Ops->FillRect (Ops, 338, 222, 348, 1, BOX_BLACK);
  Ops->FillRect (Ops, 338, 222, 1, 28 + BOX_ROW_PITCH * Rows, BOX_BLACK);
  Ops->FillRect (Ops, 338, 249 + BOX_ROW_PITCH * Rows, 348, 1, BOX_BLACK);
  Ops->FillRect (Ops, 685, 222, 1, 28 + BOX_ROW_PITCH * Rows, BOX_BLACK);

  // Stays after the call as the number of rows of the text box drawn last, blank rows included.
  mTextBoxLineCount = Rows;
}

// Draws nothing and leaves the counting to the breaker's return value; it exists because the
// breaker calls its sink for every row.
STATIC
VOID EFIAPI
CountBoxRow (
  IN VOID        *Context,
  IN UINTN        Row,
  IN CONST CHAR8 *Line OPTIONAL,
  IN UINTN        Width)
{
  (VOID) Context;
  (VOID) Row;
  (VOID) Line;
  (VOID) Width;
}

// Uses the same breaker and the same row limit as DrawTextBox, so the count matches what that
// would draw for the same text, without touching the screen. Changing the limit in only one of the
// two would break this.
UINTN
GetTextBoxRows (
  IN CONST CHAR8 *Text)
{
  // CountBoxRow never reads its context, so NULL will do.
  return BreakSplashBoxText ((Text != NULL) ? Text : "", SPLASH_TEXT_BOX_ROWS, CountBoxRow, NULL);
}
