/** @file
  The read-modify-write accesses of PciSegmentLib, the same for every target: each is a
  read and a write of that width through the target's own back end.
**/
#include <Uefi.h>
#include <Library/PciSegmentLib.h>

UINT16
EFIAPI
PciSegmentAnd16 (
  IN UINT64 Address,
  IN UINT16 AndData)
{
  return PciSegmentWrite16 (Address, (UINT16)(PciSegmentRead16 (Address) & AndData));
}

UINT16
EFIAPI
PciSegmentOr16 (
  IN UINT64 Address,
  IN UINT16 OrData)
{
  return PciSegmentWrite16 (Address, (UINT16)(PciSegmentRead16 (Address) | OrData));
}

UINT32
EFIAPI
PciSegmentAnd32 (
  IN UINT64 Address,
  IN UINT32 AndData)
{
  return PciSegmentWrite32 (Address, PciSegmentRead32 (Address) & AndData);
}

UINT32
EFIAPI
PciSegmentOr32 (
  IN UINT64 Address,
  IN UINT32 OrData)
{
  return PciSegmentWrite32 (Address, PciSegmentRead32 (Address) | OrData);
}
