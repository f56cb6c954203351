/** @file
  BaseLib: safe ASCII/UCS-2 strings, doubly linked lists, 64-bit arithmetic, CPU helpers.
**/
#pragma once
#include <Base.h>

// Ceiling, in characters, that the bounded string functions put on DestMax; a larger value is
// refused, which catches a negative size that turned into a huge unsigned one.
#define RSIZE_MAX       (1000000)
#define ASCII_RSIZE_MAX (1000000)

UINTN EFIAPI         AsciiStrLen (IN CONST CHAR8 *String);
// Counts the terminator: "abc" gives 4 here and 3 from AsciiStrLen.
UINTN EFIAPI         AsciiStrSize (IN CONST CHAR8 *String);
UINTN EFIAPI         AsciiStrnLenS (IN CONST CHAR8 *String, IN UINTN MaxSize);
INTN EFIAPI          AsciiStrCmp (IN CONST CHAR8 *FirstString, IN CONST CHAR8 *SecondString);
INTN EFIAPI          AsciiStrnCmp (IN CONST CHAR8 *FirstString, IN CONST CHAR8 *SecondString, IN UINTN Length);
CHAR8 *EFIAPI        AsciiStrStr (IN CONST CHAR8 *String, IN CONST CHAR8 *SearchString);
// DestMax is the whole capacity with the terminator, so five characters need at least 6. A source
// that does not fit is refused, not cut short, so the status matters.
RETURN_STATUS EFIAPI AsciiStrCpyS (OUT CHAR8 *Destination, IN UINTN DestMax, IN CONST CHAR8 *Source);
RETURN_STATUS EFIAPI AsciiStrnCpyS (OUT CHAR8 *Destination, IN UINTN DestMax, IN CONST CHAR8 *Source, IN UINTN Length);
RETURN_STATUS EFIAPI AsciiStrCatS (IN OUT CHAR8 *Destination, IN UINTN DestMax, IN CONST CHAR8 *Source);
RETURN_STATUS EFIAPI AsciiStrnCatS (IN OUT CHAR8 *Destination, IN UINTN DestMax, IN CONST CHAR8 *Source, IN UINTN Length);
RETURN_STATUS EFIAPI AsciiStrToUnicodeStrS (IN CONST CHAR8 *Source, OUT CHAR16 *Destination, IN UINTN DestMax);

UINTN EFIAPI         StrLen (IN CONST CHAR16 *String);
// The result is in bytes, terminator included: three characters give 8. DestMax below counts
// CHAR16 units instead, so passing a byte size there would claim twice the real room.
UINTN EFIAPI         StrSize (IN CONST CHAR16 *String);
UINTN EFIAPI         StrnLenS (IN CONST CHAR16 *String, IN UINTN MaxSize);
INTN EFIAPI          StrCmp (IN CONST CHAR16 *FirstString, IN CONST CHAR16 *SecondString);
RETURN_STATUS EFIAPI StrCpyS (OUT CHAR16 *Destination, IN UINTN DestMax, IN CONST CHAR16 *Source);
RETURN_STATUS EFIAPI StrnCpyS (OUT CHAR16 *Destination, IN UINTN DestMax, IN CONST CHAR16 *Source, IN UINTN Length);
RETURN_STATUS EFIAPI UnicodeStrToAsciiStrS (IN CONST CHAR16 *Source, OUT CHAR8 *Destination, IN UINTN DestMax);

//
// Linked lists. A list head is a LIST_ENTRY whose links point at itself when empty.
//
#define INITIALIZE_LIST_HEAD_VARIABLE(ListHead) \
  {                                             \
    &(ListHead), &(ListHead)                    \
  }
// A head must not be moved or copied afterwards, because its links hold addresses, at first its
// own.
LIST_ENTRY *EFIAPI InitializeListHead (IN OUT LIST_ENTRY *ListHead);
LIST_ENTRY *EFIAPI InsertHeadList (IN OUT LIST_ENTRY *ListHead, IN OUT LIST_ENTRY *Entry);
LIST_ENTRY *EFIAPI InsertTailList (IN OUT LIST_ENTRY *ListHead, IN OUT LIST_ENTRY *Entry);
LIST_ENTRY *EFIAPI GetFirstNode (IN CONST LIST_ENTRY *List);
// After the last node this gives the list head, not NULL, so loops end on IsNull (List, Node).
LIST_ENTRY *EFIAPI GetNextNode (IN CONST LIST_ENTRY *List, IN CONST LIST_ENTRY *Node);
BOOLEAN EFIAPI     IsListEmpty (IN CONST LIST_ENTRY *ListHead);
BOOLEAN EFIAPI     IsNull (IN CONST LIST_ENTRY *List, IN CONST LIST_ENTRY *Node);
BOOLEAN EFIAPI     IsNodeAtEnd (IN CONST LIST_ENTRY *List, IN CONST LIST_ENTRY *Node);
// Returns the entry that followed the removed one, so a loop can delete while it walks.
LIST_ENTRY *EFIAPI RemoveEntryList (IN CONST LIST_ENTRY *Entry);

// Count must be below 64. PathAddress uses this to place the segment above bit 31: segment 1
// shifted by 32 adds 0x100000000.
UINT64 EFIAPI LShiftU64 (IN UINT64 Operand, IN UINTN Count);
UINT64 EFIAPI RShiftU64 (IN UINT64 Operand, IN UINTN Count);
UINT64 EFIAPI MultU64x32 (IN UINT64 Multiplicand, IN UINT32 Multiplier);
UINT64 EFIAPI DivU64x32 (IN UINT64 Dividend, IN UINT32 Divisor);

VOID EFIAPI CpuDeadLoop (VOID);
VOID EFIAPI CpuPause (VOID);
