/** @file
  DevicePathLib: walking, measuring and copying device paths. Node lengths are read
  byte by byte, since nodes are packed and need not be aligned. Every function that
  walks a whole path validates it first, so a malformed path gives 0 or NULL.
**/
#include <Uefi.h>
#include <Protocol/DevicePath.h>
#include <Library/DevicePathLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/DebugLib.h>

// Reads and builds UEFI device paths: runs of nodes, each starting with a type, a subtype and a
// two-byte length, closed by an end node. The single-node accessors trust the length they find, so
// the functions that measure, copy or join paths go through IsDevicePathValid before they step.
// GetDevicePathSize supplies the byte counts for duplicating and appending, and 0 from it is the
// shared sign of a bad path. Paths handed back are new pool allocations that the caller frees; the
// inputs are not written to. This constant is both the template for end nodes and the empty path.
STATIC CONST EFI_DEVICE_PATH_PROTOCOL mEndDevicePath = {
  END_DEVICE_PATH_TYPE,
  END_ENTIRE_DEVICE_PATH_SUBTYPE,
  { END_DEVICE_PATH_LENGTH, 0 }
};

UINT8
EFIAPI
DevicePathType (
  IN CONST VOID *Node)
{
  ASSERT (Node != NULL);
  return ((CONST EFI_DEVICE_PATH_PROTOCOL *)Node)->Type;
}

UINT8
EFIAPI
DevicePathSubType (
  IN CONST VOID *Node)
{
  ASSERT (Node != NULL);
  return ((CONST EFI_DEVICE_PATH_PROTOCOL *)Node)->SubType;
}

UINTN
EFIAPI
DevicePathNodeLength (
  IN CONST VOID *Node)
{
  CONST EFI_DEVICE_PATH_PROTOCOL *Header;

  ASSERT (Node != NULL);
  Header = (CONST EFI_DEVICE_PATH_PROTOCOL *)Node;
  // The length is stored low byte first and covers the header too: bytes 0x34, 0x01 give 0x134, or
  // 308.
  return (UINTN)Header->Length[0] | ((UINTN)Header->Length[1] << 8);
}

// Steps by the stored length without checking it. A length of 0 would return the same node and
// keep a loop in place forever, so validate the path before walking it.
EFI_DEVICE_PATH_PROTOCOL *EFIAPI
NextDevicePathNode (
  IN CONST VOID *Node)
{
  ASSERT (Node != NULL);
  return (EFI_DEVICE_PATH_PROTOCOL *)((CONST UINT8 *)Node + DevicePathNodeLength (Node));
}

// True for both end subtypes: the one that closes an instance and the one that closes the whole
// path. Loops that must cross instances test IsDevicePathEnd instead.
BOOLEAN
EFIAPI
IsDevicePathEndType (
  IN CONST VOID *Node)
{
  ASSERT (Node != NULL);
  return (BOOLEAN)(DevicePathType (Node) == END_DEVICE_PATH_TYPE);
}

BOOLEAN
EFIAPI
IsDevicePathEnd (
  IN CONST VOID *Node)
{
  ASSERT (Node != NULL);
  return (BOOLEAN)(IsDevicePathEndType (Node) && (DevicePathSubType (Node) == END_ENTIRE_DEVICE_PATH_SUBTYPE));
}

BOOLEAN
EFIAPI
IsDevicePathEndInstance (
  IN CONST VOID *Node)
{
  ASSERT (Node != NULL);
  return (BOOLEAN)(IsDevicePathEndType (Node) && (DevicePathSubType (Node) == END_INSTANCE_DEVICE_PATH_SUBTYPE));
}

UINT16
EFIAPI
SetDevicePathNodeLength (
  IN OUT VOID *Node,
  IN UINTN     Length)
{
  EFI_DEVICE_PATH_PROTOCOL *Header;

  ASSERT (Node != NULL);
  // The field holds 16 bits, and a node can't be shorter than its own 4-byte header.
  ASSERT ((Length >= sizeof (EFI_DEVICE_PATH_PROTOCOL)) && (Length <= MAX_UINT16));
  Header            = (EFI_DEVICE_PATH_PROTOCOL *)Node;
  Header->Length[0] = (UINT8)(Length & 0xFF);
  Header->Length[1] = (UINT8)((Length >> 8) & 0xFF);
  return (UINT16)Length;
}

VOID EFIAPI
SetDevicePathEndNode (
  OUT VOID *Node)
{
  ASSERT (Node != NULL);
  // A byte copy, because the target often follows a node of odd length and may be unaligned.
  CopyMem (Node, &mEndDevicePath, sizeof (mEndDevicePath));
}

// Walks to the end node, checking each length before the loop steps by it. End-instance nodes
// count as ordinary nodes here, so a multi-instance path is checked as a whole. A MaxSize of 0
// means no limit, and then only the path's own end node stops the walk.
BOOLEAN
EFIAPI
IsDevicePathValid (
  IN CONST EFI_DEVICE_PATH_PROTOCOL *DevicePath,
  IN UINTN                           MaxSize)
{
  UINTN Size;
  UINTN NodeLength;

  if (DevicePath == NULL) {
    return FALSE;
  }

  if (MaxSize == 0) {
    MaxSize = MAX_UINTN;
  }

  // Room for at least the end node; every step below keeps room for it.
  if (MaxSize < END_DEVICE_PATH_LENGTH) {
    return FALSE;
  }

  for (Size = 0; !IsDevicePathEnd (DevicePath); DevicePath = NextDevicePathNode (DevicePath)) {
    NodeLength = DevicePathNodeLength (DevicePath);
    // A length below the header size would stall the walk or land inside the current header.
    if (NodeLength < sizeof (EFI_DEVICE_PATH_PROTOCOL)) {
      return FALSE;
    }

    // Size never exceeds MaxSize - 4, so this subtraction can't wrap, whereas adding to Size first
    // could. With MaxSize 20, a 12-byte node passes (12 <= 16) and leaves 4; a following 6-byte
    // node fails.
    if (NodeLength > MaxSize - END_DEVICE_PATH_LENGTH - Size) {
      return FALSE;
    }

    Size += NodeLength;
  }

  return (BOOLEAN)(DevicePathNodeLength (DevicePath) == END_DEVICE_PATH_LENGTH);
}

// Counts every instance and the final end node: nodes of 12 and 6 bytes plus the end node give 22.
UINTN
EFIAPI
GetDevicePathSize (
  IN CONST EFI_DEVICE_PATH_PROTOCOL *DevicePath)
{
  CONST EFI_DEVICE_PATH_PROTOCOL *Node;

  if ((DevicePath == NULL) || !IsDevicePathValid (DevicePath, 0)) {
    return 0;
  }

  for (Node = DevicePath; !IsDevicePathEnd (Node); Node = NextDevicePathNode (Node)) {
  }

  return ((UINTN)Node - (UINTN)DevicePath) + DevicePathNodeLength (Node);
}

EFI_DEVICE_PATH_PROTOCOL *EFIAPI
DuplicateDevicePath (
  IN CONST EFI_DEVICE_PATH_PROTOCOL *DevicePath)
{
  UINTN Size;

  Size = GetDevicePathSize (DevicePath);
  if (Size == 0) {
    return NULL;
  }

  return (EFI_DEVICE_PATH_PROTOCOL *)AllocateCopyPool (Size, DevicePath);
}

// A missing path counts as empty, so two NULLs give a lone end node. A malformed path gives NULL,
// as does a failed allocation.
EFI_DEVICE_PATH_PROTOCOL *EFIAPI
AppendDevicePath (
  IN CONST EFI_DEVICE_PATH_PROTOCOL *FirstDevicePath OPTIONAL,
  IN CONST EFI_DEVICE_PATH_PROTOCOL *SecondDevicePath OPTIONAL)
{
  UINTN                     Size1;
  UINTN                     Size2;
  EFI_DEVICE_PATH_PROTOCOL *NewDevicePath;

  if (FirstDevicePath == NULL) {
    return DuplicateDevicePath ((SecondDevicePath != NULL) ? SecondDevicePath : &mEndDevicePath);
  }

  if (SecondDevicePath == NULL) {
    return DuplicateDevicePath (FirstDevicePath);
  }

  Size1 = GetDevicePathSize (FirstDevicePath);
  Size2 = GetDevicePathSize (SecondDevicePath);
  if ((Size1 == 0) || (Size2 == 0)) {
    return NULL;
  }

  // The second path goes over the first one's end node.
  NewDevicePath = (EFI_DEVICE_PATH_PROTOCOL *)AllocatePool (Size1 + Size2 - END_DEVICE_PATH_LENGTH);
  if (NewDevicePath != NULL) {
    CopyMem (NewDevicePath, FirstDevicePath, Size1 - END_DEVICE_PATH_LENGTH);
    // With sizes 22 and 16 the buffer is 34 bytes: 18 from the first path, then all 16 of the
    // second, whose end node closes the result.
    CopyMem ((UINT8 *)NewDevicePath + Size1 - END_DEVICE_PATH_LENGTH, SecondDevicePath, Size2);
  }

  return NewDevicePath;
}

EFI_DEVICE_PATH_PROTOCOL *EFIAPI
AppendDevicePathNode (
  IN CONST EFI_DEVICE_PATH_PROTOCOL *DevicePath OPTIONAL,
  IN CONST EFI_DEVICE_PATH_PROTOCOL *DevicePathNode OPTIONAL)
{
  EFI_DEVICE_PATH_PROTOCOL *NodePath;
  EFI_DEVICE_PATH_PROTOCOL *NewDevicePath;
  UINTN                     NodeLength;

  if (DevicePathNode == NULL) {
    return DuplicateDevicePath ((DevicePath != NULL) ? DevicePath : &mEndDevicePath);
  }

  NodeLength = DevicePathNodeLength (DevicePathNode);
  // Only the node's own length can be checked here; DevicePath itself is validated inside
  // AppendDevicePath.
  if (NodeLength < sizeof (EFI_DEVICE_PATH_PROTOCOL)) {
    return NULL;
  }

  // The node as a path of its own, then appended.
  NodePath = (EFI_DEVICE_PATH_PROTOCOL *)AllocatePool (NodeLength + END_DEVICE_PATH_LENGTH);
  if (NodePath == NULL) {
    return NULL;
  }

  CopyMem (NodePath, DevicePathNode, NodeLength);
  SetDevicePathEndNode ((UINT8 *)NodePath + NodeLength);
  NewDevicePath = AppendDevicePath (DevicePath, NodePath);
  // The result is a separate copy, so the temporary path is released whether or not the append
  // succeeded.
  FreePool (NodePath);
  return NewDevicePath;
}

// Splits one instance off a path per call: returns a copy of it and moves the caller's pointer to
// the next. The caller must keep the original pointer if it has to free the path, since
// *DevicePath is overwritten.
EFI_DEVICE_PATH_PROTOCOL *EFIAPI
GetNextDevicePathInstance (
  IN OUT EFI_DEVICE_PATH_PROTOCOL **DevicePath,
  OUT UINTN                        *Size)
{
  EFI_DEVICE_PATH_PROTOCOL *Node;
  EFI_DEVICE_PATH_PROTOCOL *Instance;

  ASSERT (Size != NULL);
  // A failed ASSERT can return, so the check is repeated before Size is written.
  if (Size == NULL) {
    return NULL;
  }

  *Size = 0;
  if ((DevicePath == NULL) || (*DevicePath == NULL) || !IsDevicePathValid (*DevicePath, 0)) {
    return NULL;
  }

  // Stops at either kind of end node, so only the first instance is measured.
  for (Node = *DevicePath; !IsDevicePathEndType (Node); Node = NextDevicePathNode (Node)) {
  }

  *Size    = ((UINTN)Node - (UINTN)*DevicePath) + END_DEVICE_PATH_LENGTH;
  Instance = (EFI_DEVICE_PATH_PROTOCOL *)AllocateCopyPool (*Size, *DevicePath);

  // After the last instance the caller's path becomes NULL, ending its walk.
  *DevicePath = IsDevicePathEnd (Node) ? NULL : NextDevicePathNode (Node);
  if (Instance == NULL) {
    *Size = 0;
    return NULL;
  }

  // The copy may end in an end-instance node; overwriting it makes the instance a complete path.
  // For a 12-byte node, Size is 16 and the end node goes at offset 12.
  SetDevicePathEndNode ((UINT8 *)Instance + *Size - END_DEVICE_PATH_LENGTH);
  return Instance;
}
