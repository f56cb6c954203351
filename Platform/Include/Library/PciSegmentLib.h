/** @file
  PciSegmentLib: PCI configuration access by segment address.
  Address form: segment in bits 32 and up, bus 20-27, device 15-19, function 12-14, register 0-11.
**/
#pragma once
#include <Uefi/UefiBaseType.h>

/* The fields are ORed in unmasked, so each must fit its width: a Register of 0x1000 would set the
   lowest function bit. Segment 0, bus 0x3A, device 2, function 1, register 0x10 gives 0x03A11010.
   Widening to UINT64 before shifting keeps the segment from being lost. */
#define PCI_SEGMENT_LIB_ADDRESS(Segment, Bus, Device, Function, Register)               \
  ((((UINT64)(Segment)) << 32) | (((UINT64)(Bus)) << 20) | (((UINT64)(Device)) << 15) | \
   (((UINT64)(Function)) << 12) | ((UINT64)(Register)))

UINT8 EFIAPI  PciSegmentRead8 (IN UINT64 Address);
UINT16 EFIAPI PciSegmentRead16 (IN UINT64 Address);
UINT32 EFIAPI PciSegmentRead32 (IN UINT64 Address);
UINT8 EFIAPI  PciSegmentWrite8 (IN UINT64 Address, IN UINT8 Value);
UINT16 EFIAPI PciSegmentWrite16 (IN UINT64 Address, IN UINT16 Value);
UINT32 EFIAPI PciSegmentWrite32 (IN UINT64 Address, IN UINT32 Value);
/* AndData holds the bits to keep: 0xFFFB clears bit 2 alone. */
UINT16 EFIAPI PciSegmentAnd16 (IN UINT64 Address, IN UINT16 AndData);
UINT16 EFIAPI PciSegmentOr16 (IN UINT64 Address, IN UINT16 OrData);
UINT32 EFIAPI PciSegmentAnd32 (IN UINT64 Address, IN UINT32 AndData);
UINT32 EFIAPI PciSegmentOr32 (IN UINT64 Address, IN UINT32 OrData);
