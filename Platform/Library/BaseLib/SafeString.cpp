/** @file
  Safe string functions of BaseLib, ASCII and UCS-2.

  Every function checks its arguments in the same order and returns the status of the
  first rule broken: a NULL pointer or a zero or too large size is INVALID_PARAMETER;
  a source that does not fit is BUFFER_TOO_SMALL; a destination that is not terminated
  within its size (the concatenations) is BAD_BUFFER_SIZE; overlapping buffers are
  ACCESS_DENIED. On any error the destination is left as it was.
**/
#include <Base.h>
#include <Library/BaseLib.h>
#include <Library/DebugLib.h>

namespace {

//
// TRUE when [Base1, Base1 + Size1) and [Base2, Base2 + Size2) share a byte.
//
BOOLEAN
RangesOverlap (
  IN CONST VOID *Base1,
  IN UINTN       Size1,
  IN CONST VOID *Base2,
  IN UINTN       Size2)
{
  UINTN Start1;
  UINTN Start2;

  Start1 = (UINTN)Base1;
  Start2 = (UINTN)Base2;
  if (Start1 <= Start2) {
    return (BOOLEAN)((Start2 - Start1) < Size1);
  }

  return (BOOLEAN)((Start1 - Start2) < Size2);
}

template <typename CHAR_TYPE>
UINTN
StringnLength (
  IN CONST CHAR_TYPE *String,
  IN UINTN            MaxSize)
{
  UINTN Length;

  if ((String == NULL) || (MaxSize == 0)) {
    return 0;
  }

  for (Length = 0; Length < MaxSize; Length++) {
    if (String[Length] == 0) {
      return Length;
    }
  }

  return MaxSize;
}

//
// The argument rules every copy, concatenation and conversion starts with.
//
template <typename SOURCE_CHAR, typename DEST_CHAR>
RETURN_STATUS
CheckStringArguments (
  IN CONST DEST_CHAR   *Destination,
  IN UINTN              DestMax,
  IN CONST SOURCE_CHAR *Source,
  IN UINTN              Length,
  IN UINTN              SizeMax)
{
  if ((Destination == NULL) || (Source == NULL)) {
    return RETURN_INVALID_PARAMETER;
  }

  if ((DestMax > SizeMax) || (Length > SizeMax)) {
    return RETURN_INVALID_PARAMETER;
  }

  if (DestMax == 0) {
    return RETURN_INVALID_PARAMETER;
  }

  return RETURN_SUCCESS;
}

//
// Puts at most Length characters of Source at Destination[At] with a terminator,
// when all of them fit in the DestMax - At characters left and the source does not
// overlap the destination buffer. Narrowing keeps the low byte of each character
// (callers convert ASCII text only).
//
template <typename SOURCE_CHAR, typename DEST_CHAR>
RETURN_STATUS
PlaceString (
  IN OUT DEST_CHAR     *Destination,
  IN UINTN              DestMax,
  IN UINTN              At,
  IN CONST SOURCE_CHAR *Source,
  IN UINTN              Length)
{
  UINTN Room;
  UINTN SourceLen;
  UINTN Index;

  Room      = DestMax - At;
  SourceLen = StringnLength (Source, MIN (Room, Length));
  if (Room <= SourceLen) {
    return RETURN_BUFFER_TOO_SMALL;
  }

  if (RangesOverlap (Destination, DestMax * sizeof (DEST_CHAR), Source, (SourceLen + 1) * sizeof (SOURCE_CHAR))) {
    return RETURN_ACCESS_DENIED;
  }

  // A CHAR8 is signed: widen a byte by its value, so that 0xE9 becomes U+00E9, not U+FFE9.
  for (Index = 0; Index < SourceLen; Index++) {
    Destination[At + Index] = (DEST_CHAR)((sizeof (SOURCE_CHAR) == 1) ? (UINT8)Source[Index] : Source[Index]);
  }

  Destination[At + SourceLen] = 0;
  return RETURN_SUCCESS;
}

//
// The *CpyS and *nCpyS functions of one width; the unbounded forms pass Length = DestMax.
//
template <typename CHAR_TYPE>
RETURN_STATUS
StringnCopy (
  OUT CHAR_TYPE      *Destination,
  IN UINTN            DestMax,
  IN CONST CHAR_TYPE *Source,
  IN UINTN            Length,
  IN UINTN            SizeMax)
{
  RETURN_STATUS Status;

  Status = CheckStringArguments (Destination, DestMax, Source, Length, SizeMax);
  if (RETURN_ERROR (Status)) {
    return Status;
  }

  return PlaceString (Destination, DestMax, 0, Source, Length);
}

template <typename CHAR_TYPE>
RETURN_STATUS
StringnCat (
  IN OUT CHAR_TYPE   *Destination,
  IN UINTN            DestMax,
  IN CONST CHAR_TYPE *Source,
  IN UINTN            Length,
  IN UINTN            SizeMax)
{
  RETURN_STATUS Status;
  UINTN         DestLen;

  Status = CheckStringArguments (Destination, DestMax, Source, Length, SizeMax);
  if (RETURN_ERROR (Status)) {
    return Status;
  }

  DestLen = StringnLength (Destination, DestMax);
  if (DestLen == DestMax) {
    return RETURN_BAD_BUFFER_SIZE;
  }

  return PlaceString (Destination, DestMax, DestLen, Source, Length);
}

//
// Widening or narrowing copy of a whole string.
//
template <typename SOURCE_CHAR, typename DEST_CHAR>
RETURN_STATUS
StringConvert (
  IN CONST SOURCE_CHAR *Source,
  OUT DEST_CHAR        *Destination,
  IN UINTN              DestMax,
  IN UINTN              SizeMax)
{
  RETURN_STATUS Status;

  Status = CheckStringArguments (Destination, DestMax, Source, DestMax, SizeMax);
  if (RETURN_ERROR (Status)) {
    return Status;
  }

  return PlaceString (Destination, DestMax, 0, Source, DestMax);
}

}  // namespace

UINTN
EFIAPI
AsciiStrnLenS (
  IN CONST CHAR8 *String,
  IN UINTN        MaxSize)
{
  return StringnLength (String, MaxSize);
}

UINTN
EFIAPI
StrnLenS (
  IN CONST CHAR16 *String,
  IN UINTN         MaxSize)
{
  return StringnLength (String, MaxSize);
}

RETURN_STATUS
EFIAPI
AsciiStrCpyS (
  OUT CHAR8      *Destination,
  IN UINTN        DestMax,
  IN CONST CHAR8 *Source)
{
  // Unbounded: the whole source must fit.
  return StringnCopy (Destination, DestMax, Source, MIN (DestMax, (UINTN)ASCII_RSIZE_MAX), ASCII_RSIZE_MAX);
}

RETURN_STATUS
EFIAPI
AsciiStrnCpyS (
  OUT CHAR8      *Destination,
  IN UINTN        DestMax,
  IN CONST CHAR8 *Source,
  IN UINTN        Length)
{
  return StringnCopy (Destination, DestMax, Source, Length, ASCII_RSIZE_MAX);
}

RETURN_STATUS
EFIAPI
AsciiStrCatS (
  IN OUT CHAR8   *Destination,
  IN UINTN        DestMax,
  IN CONST CHAR8 *Source)
{
  return StringnCat (Destination, DestMax, Source, MIN (DestMax, (UINTN)ASCII_RSIZE_MAX), ASCII_RSIZE_MAX);
}

RETURN_STATUS
EFIAPI
AsciiStrnCatS (
  IN OUT CHAR8   *Destination,
  IN UINTN        DestMax,
  IN CONST CHAR8 *Source,
  IN UINTN        Length)
{
  return StringnCat (Destination, DestMax, Source, Length, ASCII_RSIZE_MAX);
}

RETURN_STATUS
EFIAPI
StrCpyS (
  OUT CHAR16      *Destination,
  IN UINTN         DestMax,
  IN CONST CHAR16 *Source)
{
  return StringnCopy (Destination, DestMax, Source, MIN (DestMax, (UINTN)RSIZE_MAX), RSIZE_MAX);
}

RETURN_STATUS
EFIAPI
StrnCpyS (
  OUT CHAR16      *Destination,
  IN UINTN         DestMax,
  IN CONST CHAR16 *Source,
  IN UINTN         Length)
{
  return StringnCopy (Destination, DestMax, Source, Length, RSIZE_MAX);
}

RETURN_STATUS
EFIAPI
AsciiStrToUnicodeStrS (
  IN CONST CHAR8 *Source,
  OUT CHAR16     *Destination,
  IN UINTN        DestMax)
{
  return StringConvert (Source, Destination, DestMax, RSIZE_MAX);
}

RETURN_STATUS
EFIAPI
UnicodeStrToAsciiStrS (
  IN CONST CHAR16 *Source,
  OUT CHAR8       *Destination,
  IN UINTN         DestMax)
{
  return StringConvert (Source, Destination, DestMax, ASCII_RSIZE_MAX);
}
