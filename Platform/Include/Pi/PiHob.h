/** @file
  PI hand-off blocks: the generic header, the hand-off table and GUID extension HOBs.
**/
#pragma once
#include <Uefi/UefiBaseType.h>

#define EFI_HOB_TYPE_HANDOFF         0x0001
#define EFI_HOB_TYPE_GUID_EXTENSION  0x0004
#define EFI_HOB_TYPE_UNUSED          0xFFFE
#define EFI_HOB_TYPE_END_OF_HOB_LIST 0xFFFF

typedef struct {
  UINT16 HobType;
  /* Counts the whole block, this 8-byte header included, so it is also the distance to the next
     HOB. */
  UINT16 HobLength;
  UINT32 Reserved;
} EFI_HOB_GENERIC_HEADER;

typedef struct {
  EFI_HOB_GENERIC_HEADER Header;
  UINT32                 Version;
  UINT32                 BootMode;
  EFI_PHYSICAL_ADDRESS   EfiMemoryTop;
  EFI_PHYSICAL_ADDRESS   EfiMemoryBottom;
  EFI_PHYSICAL_ADDRESS   EfiFreeMemoryTop;
  EFI_PHYSICAL_ADDRESS   EfiFreeMemoryBottom;
  EFI_PHYSICAL_ADDRESS   EfiEndOfHobList;
} EFI_HOB_HANDOFF_INFO_TABLE;

/* The payload has no field of its own: it starts right after Name, at byte 24. */
typedef struct {
  EFI_HOB_GENERIC_HEADER Header;
  EFI_GUID               Name;
} EFI_HOB_GUID_TYPE;

static_assert (sizeof (EFI_HOB_GENERIC_HEADER) == 8, "HOB header");
static_assert (sizeof (EFI_HOB_GUID_TYPE) == 24, "GUID HOB header: data follows at 24");

/* One pointer seen as several HOB types; check Header->HobType before reading through a specific
   view. Raw allows byte-wise stepping. */
typedef union {
  EFI_HOB_GENERIC_HEADER     *Header;
  EFI_HOB_HANDOFF_INFO_TABLE *HandoffInformationTable;
  EFI_HOB_GUID_TYPE          *Guid;
  UINT8                      *Raw;
} EFI_PEI_HOB_POINTERS;

/* HobStart must be a pointer variable, not an expression, since these macros take its address. */
#define GET_HOB_TYPE(HobStart)           ((*(EFI_HOB_GENERIC_HEADER **)&(HobStart))->HobType)
#define GET_HOB_LENGTH(HobStart)         ((*(EFI_HOB_GENERIC_HEADER **)&(HobStart))->HobLength)
/* Test END_OF_HOB_LIST before stepping, because the end marker has nothing valid after it. */
#define GET_NEXT_HOB(HobStart)           (VOID *)(*(UINT8 **)&(HobStart) + GET_HOB_LENGTH (HobStart))
#define END_OF_HOB_LIST(HobStart)        (GET_HOB_TYPE (HobStart) == (UINT16)EFI_HOB_TYPE_END_OF_HOB_LIST)
#define GET_GUID_HOB_DATA(HobStart)      (VOID *)(*(UINT8 **)&(HobStart) + sizeof (EFI_HOB_GUID_TYPE))
/* Needs a HobLength of at least 24: a length of 40 leaves 16 data bytes. */
#define GET_GUID_HOB_DATA_SIZE(HobStart) (UINT16) (GET_HOB_LENGTH (HobStart) - sizeof (EFI_HOB_GUID_TYPE))
