/** @file
  DebugLib: leveled debug messages and assertions, written through SerialPortLib.

  The error-level mask and the property mask start from the values below (every level
  printed, assertions off, as the driver is delivered); the library constructor takes
  other values from a debug-mask HOB when the platform leaves one (Guid/DebugMaskHob.h).
**/
#pragma once
#include <Uefi/UefiBaseType.h>

#define DEBUG_INIT     0x00000001
#define DEBUG_WARN     0x00000002
#define DEBUG_LOAD     0x00000004
#define DEBUG_FS       0x00000008
#define DEBUG_POOL     0x00000010
#define DEBUG_PAGE     0x00000020
#define DEBUG_INFO     0x00000040
#define DEBUG_DISPATCH 0x00000080
#define DEBUG_VARIABLE 0x00000100
#define DEBUG_BM       0x00000400
#define DEBUG_BLKIO    0x00001000
#define DEBUG_NET      0x00004000
#define DEBUG_UNDI     0x00010000
#define DEBUG_LOADFILE 0x00020000
#define DEBUG_EVENT    0x00080000
#define DEBUG_GCD      0x00100000
#define DEBUG_CACHE    0x00200000
#define DEBUG_VERBOSE  0x00400000
#define DEBUG_ERROR    0x80000000

#define DEBUG_PROPERTY_DEBUG_ASSERT_ENABLED      0x01
#define DEBUG_PROPERTY_DEBUG_PRINT_ENABLED       0x02
#define DEBUG_PROPERTY_DEBUG_CODE_ENABLED        0x04
#define DEBUG_PROPERTY_CLEAR_MEMORY_ENABLED      0x08
#define DEBUG_PROPERTY_ASSERT_BREAKPOINT_ENABLED 0x10
#define DEBUG_PROPERTY_ASSERT_DEADLOOP_ENABLED   0x20

/// Delivered configuration: every level printed, printing on, assertions off.
#define DEBUG_LIB_DEFAULT_ERROR_LEVEL   0xFFFFFFFFu
#define DEBUG_LIB_DEFAULT_PROPERTY_MASK DEBUG_PROPERTY_DEBUG_PRINT_ENABLED

VOID EFIAPI    DebugPrint (IN UINTN ErrorLevel, IN CONST CHAR8 *Format, ...);
VOID EFIAPI    DebugVPrint (IN UINTN ErrorLevel, IN CONST CHAR8 *Format, IN VA_LIST VaListMarker);
VOID EFIAPI    DebugAssert (IN CONST CHAR8 *FileName, IN UINTN LineNumber, IN CONST CHAR8 *Description);
BOOLEAN EFIAPI DebugAssertEnabled (VOID);
BOOLEAN EFIAPI DebugPrintEnabled (VOID);
BOOLEAN EFIAPI DebugPrintLevelEnabled (IN CONST UINTN ErrorLevel);
UINT32 EFIAPI  GetDebugPrintErrorLevel (VOID);

/// Library constructor of the debug-output support: mask set-up and serial port.
EFI_STATUS EFIAPI DebugLibConstructor (IN VOID *ImageHandle, IN VOID *SystemTable);

#define _DEBUG_PRINT(PrintLevel, ...)          \
  do {                                         \
    if (DebugPrintLevelEnabled (PrintLevel)) { \
      DebugPrint (PrintLevel, ##__VA_ARGS__);  \
    }                                          \
  } while (FALSE)
#define _DEBUG(Expression) _DEBUG_PRINT Expression

#define DEBUG(Expression)       \
  do {                          \
    if (DebugPrintEnabled ()) { \
      _DEBUG (Expression);      \
    }                           \
  } while (FALSE)

#define _ASSERT(Expression) DebugAssert (__FILE__, __LINE__, #Expression)

#define ASSERT(Expression)       \
  do {                           \
    if (DebugAssertEnabled ()) { \
      if (!(Expression)) {       \
        _ASSERT (Expression);    \
      }                          \
    }                            \
  } while (FALSE)

#define ASSERT_EFI_ERROR(StatusParameter)                                             \
  do {                                                                                \
    if (DebugAssertEnabled ()) {                                                      \
      if (EFI_ERROR (StatusParameter)) {                                              \
        DEBUG ((DEBUG_ERROR, "\nASSERT_EFI_ERROR (Status = %r)\n", StatusParameter)); \
        _ASSERT (!EFI_ERROR (StatusParameter));                                       \
      }                                                                               \
    }                                                                                 \
  } while (FALSE)

/// The containing record of a field, with its signature checked in debug builds.
#define CR(Record, TYPE, Field, TestSignature)                                                   \
  ((DebugAssertEnabled () && (BASE_CR (Record, TYPE, Field)->Signature != (TestSignature)))      \
     ? (DebugAssert (__FILE__, __LINE__, "CR has Bad Signature"), BASE_CR (Record, TYPE, Field)) \
     : BASE_CR (Record, TYPE, Field))
