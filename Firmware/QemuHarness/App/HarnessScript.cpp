/** @file
  Reading the scenario files: whole files from the harness's own volume, and the
  script's lines split into words. A word is a run of non-blank characters or a
  double-quoted string with the escapes \\ \" \n \t and \xNN.
**/
#include <Uefi.h>
#include <Library/BaseLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/LoadedImage.h>
#include <Protocol/SimpleFileSystem.h>
#include "QemuHarness.h"

// Supplies the scenario's raw input and the small parsers for it. HarnessReadFile returns a file
// as one buffer; HarnessNextLine walks such a buffer with a cursor the caller keeps and fills a
// HARNESS_LINE with copies of the words; HarnessWordIs and HarnessNumber then interpret single
// words. The parsers keep no state between calls.
EFI_GUID gEfiSimpleFileSystemProtocolGuid = EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID;
EFI_GUID gEfiLoadedImageProtocolGuid      = EFI_LOADED_IMAGE_PROTOCOL_GUID;

// On success the caller owns *Data, a pool buffer to be released with FreePool, and *Size leaves
// out the spare byte. On failure they stay NULL and 0.
EFI_STATUS
HarnessReadFile (
  IN EFI_HANDLE    ImageHandle,
  IN CONST CHAR16 *Path,
  OUT VOID       **Data,
  OUT UINTN       *Size)
{
  EFI_STATUS                       Status;
  EFI_LOADED_IMAGE_PROTOCOL       *LoadedImage;
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *FileSystem;
  EFI_FILE_PROTOCOL               *Root;
  EFI_FILE_PROTOCOL               *File;
  UINT64                           End;
  UINTN                            Length;
  UINT8                           *Buffer;

  *Data  = NULL;
  *Size  = 0;
  Status = gBS->HandleProtocol (ImageHandle, &gEfiLoadedImageProtocolGuid, (VOID **)&LoadedImage);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  // DeviceHandle is the device the application was loaded from, which makes Path relative to that
  // volume's root.
  Status = gBS->HandleProtocol (LoadedImage->DeviceHandle, &gEfiSimpleFileSystemProtocolGuid, (VOID **)&FileSystem);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  Status = FileSystem->OpenVolume (FileSystem, &Root);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  Status = Root->Open (Root, &File, (CHAR16 *)Path, EFI_FILE_MODE_READ, 0);
  // The root is not needed once the open has been tried, and closing it before the status check
  // covers both outcomes; File stays usable.
  Root->Close (Root);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  // The end position is the size; it needs no file-information record.
  Status = File->SetPosition (File, MAX_UINT64);
  if (!EFI_ERROR (Status)) {
    Status = File->GetPosition (File, &End);
  }

  if (!EFI_ERROR (Status)) {
    Status = File->SetPosition (File, 0);
  }

  if (EFI_ERROR (Status)) {
    File->Close (File);
    return Status;
  }

  // One spare byte keeps a text file NUL-terminated.
  Buffer = (UINT8 *)AllocateZeroPool ((UINTN)End + 1);
  if (Buffer == NULL) {
    File->Close (File);
    return EFI_OUT_OF_RESOURCES;
  }

  Length = (UINTN)End;
  Status = File->Read (File, &Length, Buffer);
  File->Close (File);
  // A read that succeeds but comes up short is a failure too, so no caller gets a partly filled
  // buffer.
  if (EFI_ERROR (Status) || (Length != End)) {
    FreePool (Buffer);
    return EFI_ERROR (Status) ? Status : EFI_END_OF_FILE;
  }

  *Data = Buffer;
  *Size = Length;
  return EFI_SUCCESS;
}

// 0xFF marks a character that is no hex digit; HarnessNumber uses it to find the end of a number.
STATIC
UINT8
HexDigit (
  IN CHAR8 Character)
{
  if ((Character >= '0') && (Character <= '9')) {
    return (UINT8)(Character - '0');
  }

  if ((Character >= 'a') && (Character <= 'f')) {
    return (UINT8)(Character - 'a' + 10);
  }

  if ((Character >= 'A') && (Character <= 'F')) {
    return (UINT8)(Character - 'A' + 10);
  }

  return 0xFF;
}

// Fills Line with the next line that has a word, and returns FALSE once the script is used up.
// *Cursor starts at 0 and is moved past each line read.
BOOLEAN
HarnessNextLine (
  IN CONST CHAR8   *Script,
  IN UINTN          Size,
  IN OUT UINTN     *Cursor,
  OUT HARNESS_LINE *Line)
{
  UINTN  Index;
  UINTN  Length;
  CHAR8 *Word;

  for (;;) {
    if (*Cursor >= Size) {
      return FALSE;
    }

    Line->Count = 0;
    Index       = *Cursor;
    while ((Index < Size) && (Script[Index] != '\n')) {
      // A carriage return counts as a blank, so scripts with CRLF line ends split the same way.
      while ((Index < Size) && ((Script[Index] == ' ') || (Script[Index] == '\t') || (Script[Index] == '\r'))) {
        Index++;
      }

      if ((Index >= Size) || (Script[Index] == '\n')) {
        break;
      }

      // A # starts a comment only as the first thing on a line; later it is an ordinary character.
      if ((Script[Index] == '#') && (Line->Count == 0)) {
        while ((Index < Size) && (Script[Index] != '\n')) {
          Index++;
        }

        break;
      }

      // Words past the last one kept are read and dropped.
      Word   = Line->Words[(Line->Count < HARNESS_MAX_WORDS) ? Line->Count : HARNESS_MAX_WORDS - 1];
      Length = 0;
      // Quotes can hold blanks or nothing at all: "" is an empty word that still counts. A missing
      // closing quote ends the word at the line's end.
      if (Script[Index] == '"') {
        Index++;
        while ((Index < Size) && (Script[Index] != '"') && (Script[Index] != '\n')) {
          CHAR8 Character;

          Character = Script[Index++];
          if ((Character == '\\') && (Index < Size)) {
            Character = Script[Index++];
            if (Character == 'n') {
              Character = '\n';
            } else if (Character == 't') {
              Character = '\t';
            } else if ((Character == 'x') && (Index + 1 < Size)) {
              Character = (CHAR8)((HexDigit (Script[Index]) << 4) | HexDigit (Script[Index + 1]));
              Index += 2;
            }
          }

          if (Length + 1 < HARNESS_MAX_WORD_SIZE) {
            Word[Length++] = Character;
          }
        }

        if ((Index < Size) && (Script[Index] == '"')) {
          Index++;
        }
      } else {
        while ((Index < Size) && (Script[Index] != ' ') && (Script[Index] != '\t') &&
               (Script[Index] != '\r') && (Script[Index] != '\n'))
        {
          // An overlong word is cut but read to its end, so its rest does not turn up as another
          // word.
          if (Length + 1 < HARNESS_MAX_WORD_SIZE) {
            Word[Length++] = Script[Index];
          }

          Index++;
        }
      }

      Word[Length] = '\0';
      if (Line->Count < HARNESS_MAX_WORDS) {
        Line->Count++;
      }
    }

    *Cursor = (Index < Size) ? Index + 1 : Size;
    // Blank and comment lines have no words and lead to the next round.
    if (Line->Count != 0) {
      return TRUE;
    }
  }
}

// Reads decimal or 0x-prefixed hex up to the first character that does not fit: "12ab" gives 12,
// "abc" gives 0, and "0x1F" goes from 1 to 1 * 16 + 15 = 31. There is no error return, and values
// past 64 bits wrap.
UINT64
HarnessNumber (
  IN CONST CHAR8 *Word)
{
  UINT64 Value;

  Value = 0;
  if ((Word[0] == '0') && ((Word[1] == 'x') || (Word[1] == 'X'))) {
    for (Word += 2; HexDigit (*Word) != 0xFF; Word++) {
      Value = (Value << 4) | HexDigit (*Word);
    }

    return Value;
  }

  for (; (*Word >= '0') && (*Word <= '9'); Word++) {
    Value = Value * 10 + (UINT64)(*Word - '0');
  }

  return Value;
}

BOOLEAN
HarnessWordIs (
  IN CONST CHAR8 *Word,
  IN CONST CHAR8 *Expected)
{
  return (BOOLEAN)(AsciiStrCmp (Word, Expected) == 0);
}
