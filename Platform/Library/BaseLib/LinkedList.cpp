/** @file
  Doubly linked lists of BaseLib. A list head is a node whose links point at itself
  when the list is empty; removing a node leaves its own links untouched.
**/
#include <Base.h>
#include <Library/BaseLib.h>
#include <Library/DebugLib.h>

// Keeps circular doubly linked lists in which the head is itself a node, so inserting and removing
// need no branch for an empty list or an end. A head must be initialized before the other
// functions follow its links. A walk runs from GetFirstNode through GetNextNode until IsNull
// reports that it is back at the head. The nodes stay the caller's memory.
LIST_ENTRY *EFIAPI
InitializeListHead (
  IN OUT LIST_ENTRY *ListHead)
{
  ASSERT (ListHead != NULL);
  ListHead->ForwardLink = ListHead;
  ListHead->BackLink    = ListHead;
  return ListHead;
}

LIST_ENTRY *EFIAPI
InsertHeadList (
  IN OUT LIST_ENTRY *ListHead,
  IN OUT LIST_ENTRY *Entry)
{
  ASSERT (ListHead != NULL && Entry != NULL);
  Entry->ForwardLink           = ListHead->ForwardLink;
  Entry->BackLink              = ListHead;
  // Entry's forward link already names the old first node, or the head if the list was empty, so
  // this must run after the two lines above.
  Entry->ForwardLink->BackLink = Entry;
  ListHead->ForwardLink        = Entry;
  return ListHead;
}

LIST_ENTRY *EFIAPI
InsertTailList (
  IN OUT LIST_ENTRY *ListHead,
  IN OUT LIST_ENTRY *Entry)
{
  ASSERT (ListHead != NULL && Entry != NULL);
  Entry->ForwardLink           = ListHead;
  Entry->BackLink              = ListHead->BackLink;
  Entry->BackLink->ForwardLink = Entry;
  ListHead->BackLink           = Entry;
  return ListHead;
}

LIST_ENTRY *EFIAPI
GetFirstNode (
  IN CONST LIST_ENTRY *List)
{
  ASSERT (List != NULL);
  return List->ForwardLink;
}

LIST_ENTRY *EFIAPI
GetNextNode (
  IN CONST LIST_ENTRY *List,
  IN CONST LIST_ENTRY *Node)
{
  ASSERT (List != NULL && Node != NULL);
  (VOID) List;
  return Node->ForwardLink;
}

BOOLEAN
EFIAPI
IsListEmpty (
  IN CONST LIST_ENTRY *ListHead)
{
  ASSERT (ListHead != NULL);
  return (BOOLEAN)(ListHead->ForwardLink == ListHead);
}

BOOLEAN
EFIAPI
IsNull (
  IN CONST LIST_ENTRY *List,
  IN CONST LIST_ENTRY *Node)
{
  ASSERT (List != NULL && Node != NULL);
  return (BOOLEAN)(Node == List);
}

BOOLEAN
EFIAPI
IsNodeAtEnd (
  IN CONST LIST_ENTRY *List,
  IN CONST LIST_ENTRY *Node)
{
  ASSERT (List != NULL && Node != NULL);
  // The head is ruled out first because in an empty list its BackLink is the head itself.
  return (BOOLEAN)(!IsNull (List, Node) && (List->BackLink == Node));
}

LIST_ENTRY *EFIAPI
RemoveEntryList (
  IN CONST LIST_ENTRY *Entry)
{
  ASSERT (Entry != NULL);
  // A node linked to itself belongs to no list with other members.
  ASSERT (!IsListEmpty (Entry));
  Entry->ForwardLink->BackLink = Entry->BackLink;
  Entry->BackLink->ForwardLink = Entry->ForwardLink;
  // Gives the head when the last node was removed.
  return Entry->ForwardLink;
}
