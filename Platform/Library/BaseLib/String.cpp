/** @file
  Unbounded string functions of BaseLib: length, size, comparison, search.
  A NULL string is asserted and then treated as empty, so that a release build
  does not fault on it.
**/
#include <Base.h>
#include <Library/BaseLib.h>
#include <Library/DebugLib.h>

// Measures, compares and searches zero-terminated strings in CHAR8 and CHAR16 forms. There is no
// size limit, so the caller must guarantee a terminator. The length functions count characters
// without it, and the size functions build on them to include it.
UINTN
EFIAPI
AsciiStrLen (
  IN CONST CHAR8 *String)
{
  UINTN Length;

  ASSERT (String != NULL);
  if (String == NULL) {
    return 0;
  }

  for (Length = 0; String[Length] != '\0'; Length++) {
  }

  return Length;
}

UINTN
EFIAPI
AsciiStrSize (
  IN CONST CHAR8 *String)
{
  // Checked here so that NULL gives 0 without reaching the assert in AsciiStrLen; an empty string
  // gives 1.
  if (String == NULL) {
    return 0;
  }

  return AsciiStrLen (String) + 1;
}

INTN EFIAPI
AsciiStrCmp (
  IN CONST CHAR8 *FirstString,
  IN CONST CHAR8 *SecondString)
{
  ASSERT (FirstString != NULL && SecondString != NULL);
  if ((FirstString == NULL) || (SecondString == NULL)) {
    return 0;
  }

  while ((*FirstString != '\0') && (*FirstString == *SecondString)) {
    FirstString++;
    SecondString++;
  }

  return (INTN)*FirstString - (INTN)*SecondString;
}

INTN EFIAPI
AsciiStrnCmp (
  IN CONST CHAR8 *FirstString,
  IN CONST CHAR8 *SecondString,
  IN UINTN        Length)
{
  if (Length == 0) {
    return 0;
  }

  ASSERT (FirstString != NULL && SecondString != NULL);
  if ((FirstString == NULL) || (SecondString == NULL)) {
    return 0;
  }

  // Stops on the last character allowed instead of after it, so the subtraction below still
  // compares that one. With Length 3, "abcd" and "abcx" stop at 'c' and give 0.
  while ((*FirstString != '\0') && (*FirstString == *SecondString) && (Length > 1)) {
    FirstString++;
    SecondString++;
    Length--;
  }

  return (INTN)*FirstString - (INTN)*SecondString;
}

CHAR8 *EFIAPI
AsciiStrStr (
  IN CONST CHAR8 *String,
  IN CONST CHAR8 *SearchString)
{
  CONST CHAR8 *Candidate;
  CONST CHAR8 *Search;

  ASSERT (String != NULL && SearchString != NULL);
  if ((String == NULL) || (SearchString == NULL)) {
    return NULL;
  }

  // Needed because the loop below never runs for an empty String, where an empty search text must
  // still match.
  if (*SearchString == '\0') {
    return (CHAR8 *)String;
  }

  for (; *String != '\0'; String++) {
    Candidate = String;
    Search    = SearchString;
    // Cannot pass the end of String: its terminator differs from a nonzero *Search and ends the
    // loop.
    while ((*Search != '\0') && (*Candidate == *Search)) {
      Candidate++;
      Search++;
    }

    if (*Search == '\0') {
      return (CHAR8 *)String;
    }
  }

  return NULL;
}

UINTN
EFIAPI
StrLen (
  IN CONST CHAR16 *String)
{
  UINTN Length;

  ASSERT (String != NULL);
  if (String == NULL) {
    return 0;
  }

  for (Length = 0; String[Length] != 0; Length++) {
  }

  return Length;
}

UINTN
EFIAPI
StrSize (
  IN CONST CHAR16 *String)
{
  if (String == NULL) {
    return 0;
  }

  // In bytes, not characters: "ab" gives (2 + 1) * 2 = 6.
  return (StrLen (String) + 1) * sizeof (CHAR16);
}

INTN EFIAPI
StrCmp (
  IN CONST CHAR16 *FirstString,
  IN CONST CHAR16 *SecondString)
{
  ASSERT (FirstString != NULL && SecondString != NULL);
  if ((FirstString == NULL) || (SecondString == NULL)) {
    return 0;
  }

  while ((*FirstString != 0) && (*FirstString == *SecondString)) {
    FirstString++;
    SecondString++;
  }

  // Both are widened first, so the difference keeps its sign: 'A' against 'a' is -32.
  return (INTN)*FirstString - (INTN)*SecondString;
}
