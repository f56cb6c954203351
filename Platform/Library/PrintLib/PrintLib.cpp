/** @file
  PrintLib: ASCII formatting for the debug output.

  Conversions %a %s %c %d %u %x %X %p %r %g %%, flags '-' '+' ' ' '0' ',', width and
  precision (either may be '*'), 'l'/'L' for 64-bit values. Without 'l', %d %u %x %X
  take an int, as the firmware's other modules expect. Hex digits are upper case. A
  line feed in the format goes out as CR LF (a CR LF or LF CR pair stays one pair),
  so that the serial log reads right on a terminal.

  The buffer is always terminated; the result counts the characters stored before
  the terminator, so output that does not fit is cut off.
**/
#include <Base.h>
#include <Uefi/UefiBaseType.h>
#include <Library/PrintLib.h>
#include <Library/DebugLib.h>

namespace {

constexpr UINTN kLeftJustify = BIT0;
constexpr UINTN kPrefixSign  = BIT1;
constexpr UINTN kPrefixBlank = BIT2;
constexpr UINTN kCommaType   = BIT3;
constexpr UINTN kPrefixZero  = BIT4;
constexpr UINTN kLongType    = BIT5;
constexpr UINTN kPadToWidth  = BIT6;
constexpr UINTN kPrecision   = BIT7;

// Longest number: 20 decimal digits of a UINT64.
constexpr UINTN kMaxDigits = 20;
// A GUID as text: 36 characters.
constexpr UINTN kGuidTextLength = 36;

CONST CHAR8 mHexDigits[] = "0123456789ABCDEF";

// Names of the warning codes 0..7 and of the error codes 1..35.
CONST CHAR8 *CONST mWarningNames[] = {
  "Success",
  "Warning Unknown Glyph",
  "Warning Delete Failure",
  "Warning Write Failure",
  "Warning Buffer Too Small",
  "Warning Stale Data",
  "Warning File System",
  "Warning Reset Required",
};

CONST CHAR8 *CONST mErrorNames[] = {
  "Load Error",
  "Invalid Parameter",
  "Unsupported",
  "Bad Buffer Size",
  "Buffer Too Small",
  "Not Ready",
  "Device Error",
  "Write Protected",
  "Out of Resources",
  "Volume Corrupt",
  "Volume Full",
  "No Media",
  "Media changed",
  "Not Found",
  "Access Denied",
  "No Response",
  "No mapping",
  "Time out",
  "Not started",
  "Already started",
  "Aborted",
  "ICMP Error",
  "TFTP Error",
  "Protocol Error",
  "Incompatible Version",
  "Security Violation",
  "CRC Error",
  "End of Media",
  "Reserved (29)",
  "Reserved (30)",
  "End of File",
  "Invalid Language",
  "Compromised Data",
  "IP Address Conflict",
  "HTTP Error",
};

typedef struct {
  CHAR8 *Buffer;
  UINTN  Limit;  ///< characters that fit before the terminator
  UINTN  Count;  ///< characters stored so far
} PRINT_OUTPUT;

VOID
PutChar (
  IN OUT PRINT_OUTPUT *Output,
  IN CHAR8             Character)
{
  if (Output->Count < Output->Limit) {
    Output->Buffer[Output->Count++] = Character;
  }
}

VOID
PutRepeated (
  IN OUT PRINT_OUTPUT *Output,
  IN CHAR8             Character,
  IN UINTN             Repeat)
{
  UINTN  Index;
  CHAR8 *Destination;

  // Bounded by the space left, so a huge width costs nothing.
  Repeat      = MIN (Repeat, Output->Limit - Output->Count);
  Destination = Output->Buffer + Output->Count;
  for (Index = 0; Index < Repeat; Index++) {
    Destination[Index] = Character;
  }

  Output->Count += Repeat;
}

//
// Length characters of Run, as many as there is room for: a verbose boot prints thousands
// of characters per progress update, most of them runs of plain text.
//
VOID
PutRun (
  IN OUT PRINT_OUTPUT *Output,
  IN CONST CHAR8      *Run,
  IN UINTN             Length)
{
  UINTN  Index;
  CHAR8 *Destination;

  // Through a local pointer: a character store may alias Output itself, so a loop through
  // Output->Buffer reloads the buffer and the count for every character.
  Length      = MIN (Length, Output->Limit - Output->Count);
  Destination = Output->Buffer + Output->Count;
  for (Index = 0; Index < Length; Index++) {
    Destination[Index] = Run[Index];
  }

  Output->Count += Length;
}

//
// Digits of Value, most significant first; returns their number (0 gives "0").
//
UINTN
ValueToDigits (
  OUT CHAR8 *Digits,
  IN UINT64  Value,
  IN UINTN   Radix)
{
  CHAR8 Reversed[kMaxDigits];
  UINTN Count;
  UINTN Index;

  // By constants, which the compiler turns into shifts and multiplications: a division by
  // a radix held in a variable is one of the slowest instructions there are.
  Count = 0;
  if (Radix == 16) {
    do {
      Reversed[Count++] = mHexDigits[Value & 0xF];
      Value >>= 4;
    } while (Value != 0);
  } else {
    ASSERT (Radix == 10);
    do {
      Reversed[Count++] = mHexDigits[Value % 10];
      Value /= 10;
    } while (Value != 0);
  }

  for (Index = 0; Index < Count; Index++) {
    Digits[Index] = Reversed[Count - 1 - Index];
  }

  return Count;
}

//
// The GUID in its registry form, upper-case hex; Text holds kGuidTextLength + 1.
//
VOID
GuidToText (
  OUT CHAR8     *Text,
  IN CONST GUID *Guid)
{
  CONST UINT8 *Bytes;
  UINTN        Position;
  UINT8        Byte;

  // Data1..Data3 are little-endian numbers; Data4 is printed byte by byte.
  static constexpr UINT8 kOrder[16] = { 3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15 };
  Bytes                             = (CONST UINT8 *)Guid;
  Position                          = 0;
  for (UINTN Index = 0; Index < 16; Index++) {
    if ((Index == 4) || (Index == 6) || (Index == 8) || (Index == 10)) {
      Text[Position++] = '-';
    }

    Byte             = Bytes[kOrder[Index]];
    Text[Position++] = mHexDigits[Byte >> 4];
    Text[Position++] = mHexDigits[Byte & 0xF];
  }

  Text[Position] = '\0';
}

//
// Text of a status: its name, or its value in hex (at least eight digits).
//
CONST CHAR8 *
StatusToText (
  OUT CHAR8       *Scratch,
  IN RETURN_STATUS Status)
{
  UINT64 Code;
  CHAR8  Digits[kMaxDigits];
  UINTN  Count;
  UINTN  Position;

  Code = Status & ~MAX_BIT;
  if (RETURN_ERROR (Status)) {
    if ((Code >= 1) && (Code <= ARRAY_SIZE (mErrorNames))) {
      return mErrorNames[Code - 1];
    }
  } else if (Code < ARRAY_SIZE (mWarningNames)) {
    return mWarningNames[Code];
  }

  Count    = ValueToDigits (Digits, Status, 16);
  Position = 0;
  for (UINTN Pad = Count; Pad < 8; Pad++) {
    Scratch[Position++] = '0';
  }

  for (UINTN Index = 0; Index < Count; Index++) {
    Scratch[Position++] = Digits[Index];
  }

  Scratch[Position] = '\0';
  return Scratch;
}

//
// One string argument (ASCII or UCS-2), cut to Precision characters when a
// precision was given, padded to Width.
//
template <typename CHAR_TYPE>
VOID
PutString (
  IN OUT PRINT_OUTPUT *Output,
  IN CONST CHAR_TYPE  *String,
  IN UINTN             Flags,
  IN UINTN             Width,
  IN UINTN             Precision)
{
  UINTN  Count;
  UINTN  Field;
  UINTN  Room;
  CHAR8 *Destination;

  if constexpr (sizeof (CHAR_TYPE) == 1) {
    // With neither precision nor width (every %a of the debug output), the string goes
    // out as it is measured, and what does not fit need not be measured at all.
    if ((Flags & (kPrecision | kPadToWidth)) == 0) {
      Room        = Output->Limit - Output->Count;
      Destination = Output->Buffer + Output->Count;
      for (Count = 0; (Count < Room) && (String[Count] != 0); Count++) {
        Destination[Count] = String[Count];
      }

      Output->Count += Count;
      return;
    }
  }

  // The precision is checked first: it is how a caller prints a field with no terminator.
  if ((Flags & kPrecision) == 0) {
    for (Count = 0; String[Count] != 0; Count++) {
    }
  } else {
    for (Count = 0; (Count < Precision) && (String[Count] != 0); Count++) {
    }
  }

  // As the firmware's own formatter does, a precision also pads a shorter string.
  Field = ((Flags & kPrecision) != 0) ? MAX (Precision, Count) : Count;
  if (((Flags & kPadToWidth) != 0) && ((Flags & kLeftJustify) == 0) && (Width > Field)) {
    PutRepeated (Output, ' ', Width - Field);
  }

  PutRepeated (Output, ' ', Field - Count);
  if constexpr (sizeof (CHAR_TYPE) == 1) {
    PutRun (Output, (CONST CHAR8 *)String, Count);
  } else {
    for (UINTN Index = 0; Index < Count; Index++) {
      // Narrowing keeps the low byte: the debug output is ASCII.
      PutChar (Output, (CHAR8)(String[Index] & 0xFF));
    }
  }

  if (((Flags & kPadToWidth) != 0) && ((Flags & kLeftJustify) != 0) && (Width > Field)) {
    PutRepeated (Output, ' ', Width - Field);
  }
}

VOID
PutNumber (
  IN OUT PRINT_OUTPUT *Output,
  IN UINT64            Magnitude,
  IN CHAR8             Prefix,
  IN UINTN             Radix,
  IN UINTN             Flags,
  IN UINTN             Width,
  IN UINTN             Precision)
{
  CHAR8   Digits[kMaxDigits];
  UINTN   DigitCount;
  UINTN   Count;
  BOOLEAN Comma;

  Comma = (BOOLEAN)(((Flags & kCommaType) != 0) && (Radix == 10));
  if (Comma) {
    Flags &= ~kPrefixZero;
    Precision = 1;
  }

  DigitCount = ValueToDigits (Digits, Magnitude, Radix);
  // An explicit precision of 0 prints no digits for 0.
  if ((Magnitude == 0) && (Precision == 0)) {
    DigitCount = 0;
  }

  Count = DigitCount;
  if (Comma && (Count != 0)) {
    Count += (Count - 1) / 3;
  }

  // Precision is the least number of digit places; '0' with a width fills the width.
  if (((Flags & kPrefixZero) != 0) && ((Flags & kLeftJustify) == 0) &&
      ((Flags & kPadToWidth) != 0) && ((Flags & kPrecision) == 0))
  {
    Precision = (Prefix != 0 && Width > 0) ? Width - 1 : Width;
  }

  Precision = MAX (Precision, Count);
  if (Prefix != 0) {
    Precision++;
    Count++;
  }

  if (((Flags & kPadToWidth) != 0) && ((Flags & kLeftJustify) == 0) && (Width > Precision)) {
    PutRepeated (Output, ' ', Width - Precision);
  }

  if (Prefix != 0) {
    PutChar (Output, Prefix);
  }

  PutRepeated (Output, '0', Precision - Count);
  for (UINTN Index = 0; Index < DigitCount; Index++) {
    if (Comma && (Index != 0) && (((DigitCount - Index) % 3) == 0)) {
      PutChar (Output, ',');
    }

    PutChar (Output, Digits[Index]);
  }

  if (((Flags & kPadToWidth) != 0) && ((Flags & kLeftJustify) != 0) && (Width > Precision)) {
    PutRepeated (Output, ' ', Width - Precision);
  }
}

//
// A character of a run of plain text: not the end, a conversion or a line end.
//
inline BOOLEAN
IsPlainText (
  IN CHAR8 Character)
{
  return (BOOLEAN)((Character > '%') || ((Character != '\0') && (Character != '%') && (Character != '\n') && (Character != '\r')));
}

//
// Formats into Output; Marker is advanced past every argument consumed.
//
VOID
FormatMarker (
  IN OUT PRINT_OUTPUT *Output,
  IN CONST CHAR8      *Format,
  IN OUT VA_LIST      &Marker)
{
  UINTN         Flags;
  UINTN         Width;
  UINTN         Precision;
  UINTN         Number;
  CHAR8         Character;
  INT64         Value;
  UINT64        Magnitude;
  CHAR8         Prefix;
  CHAR8         Scratch[kGuidTextLength + 1];
  CONST CHAR8  *AsciiArgument;
  UINTN         Room;
  UINTN         Copied;
  CHAR8        *Destination;
  CONST CHAR16 *UnicodeArgument;
  CONST GUID   *GuidArgument;

  while (*Format != '\0') {
    if (*Format == '\n') {
      PutChar (Output, '\r');
      PutChar (Output, '\n');
      Format++;
      if (*Format == '\r') {
        Format++;
      }

      continue;
    }

    if (*Format == '\r') {
      PutChar (Output, '\r');
      Format++;
      if (*Format == '\n') {
        PutChar (Output, '\n');
        Format++;
      }

      continue;
    }

    if (*Format != '%') {
      // Plain text up to the next conversion or line end goes out as one run, copied as it
      // is scanned while there is room. Every character that ends one is at most '%', so
      // most are passed on one comparison.
      Room        = Output->Limit - Output->Count;
      Destination = Output->Buffer + Output->Count;
      for (Copied = 0; (Copied < Room) && IsPlainText (Format[Copied]); Copied++) {
        Destination[Copied] = Format[Copied];
      }

      Output->Count += Copied;
      for (Format += Copied; IsPlainText (*Format); Format++) {
      }

      continue;
    }

    //
    // Flags, width and precision.
    //
    Flags     = 0;
    Width     = 0;
    Precision = 1;
    Format++;
    for (;; Format++) {
      Character = *Format;
      if (Character == '.') {
        Flags |= kPrecision;
      } else if (Character == '-') {
        Flags |= kLeftJustify;
      } else if (Character == '+') {
        Flags |= kPrefixSign;
      } else if (Character == ' ') {
        Flags |= kPrefixBlank;
      } else if (Character == ',') {
        Flags |= kCommaType;
      } else if ((Character == 'l') || (Character == 'L')) {
        Flags |= kLongType;
      } else if (Character == '*') {
        // Read as 32 bits: callers pass an int or a small UINTN here.
        Number = VA_ARG (Marker, UINT32);
        if ((Flags & kPrecision) == 0) {
          Flags |= kPadToWidth;
          Width = Number;
        } else {
          Precision = Number;
        }
      } else if ((Character >= '0') && (Character <= '9')) {
        if ((Character == '0') && ((Flags & kPrecision) == 0)) {
          Flags |= kPrefixZero;
        }

        for (Number = 0; (*Format >= '0') && (*Format <= '9'); Format++) {
          if (Number < 1000000) {
            Number = Number * 10 + (UINTN)(*Format - '0');
          }
        }

        Format--;
        if ((Flags & kPrecision) == 0) {
          Flags |= kPadToWidth;
          Width = Number;
        } else {
          Precision = Number;
        }
      } else {
        break;
      }
    }

    Character = *Format;
    if (Character == '\0') {
      // A format that ends inside a conversion prints nothing for it.
      break;
    }

    Format++;
    switch (Character) {
      case 'a':
        AsciiArgument = VA_ARG (Marker, CONST CHAR8 *);
        if (AsciiArgument == NULL) {
          AsciiArgument = "<null string>";
        }

        PutString (Output, AsciiArgument, Flags, Width, ((Flags & kPrecision) != 0) ? Precision : 0);
        break;

      case 's':
      case 'S':
        UnicodeArgument = VA_ARG (Marker, CONST CHAR16 *);
        if (UnicodeArgument == NULL) {
          PutString (Output, "<null string>", Flags, Width, ((Flags & kPrecision) != 0) ? Precision : 0);
        } else {
          PutString (Output, UnicodeArgument, Flags, Width, ((Flags & kPrecision) != 0) ? Precision : 0);
        }

        break;

      case 'c':
        Scratch[0] = (CHAR8)(VA_ARG (Marker, UINTN) & 0xFF);
        Scratch[1] = '\0';
        PutString (Output, Scratch, Flags & ~kPrecision, Width, 0);
        break;

      case 'g':
        GuidArgument = VA_ARG (Marker, CONST GUID *);
        if (GuidArgument == NULL) {
          PutString (Output, "<null guid>", Flags & ~kPrecision, Width, 0);
        } else {
          GuidToText (Scratch, GuidArgument);
          PutString (Output, Scratch, Flags & ~kPrecision, Width, 0);
        }

        break;

      case 'r':
        PutString (Output, StatusToText (Scratch, VA_ARG (Marker, RETURN_STATUS)), Flags & ~kPrecision, Width, 0);
        break;

      case 'p':
      case 'X':
      case 'x':
      case 'u':
      case 'd':
        if (Character == 'p') {
          // Sign, blank and zero flags do not apply to pointers; they are 64 bits.
          Flags &= ~(kPrefixBlank | kPrefixSign | kPrefixZero);
          Flags |= kLongType;
        }

        if ((Character == 'p') || (Character == 'X')) {
          Flags |= kPrefixZero;
        }

        if ((Flags & kLongType) != 0) {
          Value = VA_ARG (Marker, INT64);
        } else {
          Value = VA_ARG (Marker, INT32);
        }

        if (Character == 'u') {
          Flags &= ~kPrefixSign;
        }

        Prefix = 0;
        if ((Flags & kPrefixBlank) != 0) {
          Prefix = ' ';
        }

        if ((Flags & kPrefixSign) != 0) {
          Prefix = '+';
        }

        if ((Character == 'd') && (Value < 0)) {
          Prefix    = '-';
          Magnitude = 0 - (UINT64)Value;
        } else {
          // Without 'l' only the int's 32 bits count.
          Magnitude = ((Flags & kLongType) != 0) ? (UINT64)Value : (UINT64)(UINT32)Value;
        }

        PutNumber (Output, Magnitude, Prefix, (Character == 'd' || Character == 'u') ? 10 : 16, Flags, Width, Precision);
        break;

      default:
        // '%%' and any unknown conversion print the character itself.
        Scratch[0] = Character;
        Scratch[1] = '\0';
        PutString (Output, Scratch, Flags & ~kPrecision, Width, 0);
        break;
    }
  }
}

}  // namespace

UINTN
EFIAPI
AsciiVSPrint (
  OUT CHAR8      *StartOfBuffer,
  IN UINTN        BufferSize,
  IN CONST CHAR8 *FormatString,
  IN VA_LIST      Marker)
{
  PRINT_OUTPUT Output;

  if ((StartOfBuffer == NULL) || (BufferSize == 0)) {
    return 0;
  }

  Output.Buffer = StartOfBuffer;
  Output.Limit  = BufferSize - 1;
  Output.Count  = 0;
  ASSERT (FormatString != NULL);
  if (FormatString != NULL) {
    FormatMarker (&Output, FormatString, Marker);
  }

  StartOfBuffer[Output.Count] = '\0';
  return Output.Count;
}

UINTN
EFIAPI
AsciiSPrint (
  OUT CHAR8      *StartOfBuffer,
  IN UINTN        BufferSize,
  IN CONST CHAR8 *FormatString,
  ...)
{
  VA_LIST Marker;
  UINTN   Count;

  VA_START (Marker, FormatString);
  Count = AsciiVSPrint (StartOfBuffer, BufferSize, FormatString, Marker);
  VA_END (Marker);
  return Count;
}
