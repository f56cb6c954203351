/** @file
  Processor-independent base types and macros, with the names EDK2 code expects.
  Both builds share this header: the host image (System V host, EFIAPI = ms_abi)
  and the firmware image (x86_64-unknown-windows, where ms_abi is the default).
**/
#pragma once

#if !defined(__x86_64__) && !defined(_M_X64)
#error "this tree builds for x86-64 only"
#endif

typedef unsigned long long UINT64;
typedef long long          INT64;
typedef unsigned int       UINT32;
typedef int                INT32;
typedef unsigned short     UINT16;
typedef short              INT16;
typedef unsigned char      UINT8;
typedef signed char        INT8;
typedef unsigned char      BOOLEAN;
typedef char               CHAR8;
typedef char16_t           CHAR16;
typedef UINT64             UINTN;
typedef INT64              INTN;
typedef void               VOID;

static_assert (sizeof (UINT64) == 8 && sizeof (UINT32) == 4 && sizeof (UINT16) == 2, "fixed widths");
static_assert (sizeof (UINTN) == sizeof (void *), "UINTN is pointer sized");

#define EFIAPI __attribute__ ((ms_abi))

#define IN
#define OUT
#define OPTIONAL
#define CONST  const
#define STATIC static
#define GLOBAL_REMOVE_IF_UNREFERENCED

#define TRUE  ((BOOLEAN)(1 == 1))
#define FALSE ((BOOLEAN)(0 == 1))

#ifndef NULL
#define NULL nullptr
#endif

#define MAX_UINT8  ((UINT8)0xFF)
#define MAX_UINT16 ((UINT16)0xFFFF)
#define MAX_UINT32 ((UINT32)0xFFFFFFFF)
#define MAX_UINT64 ((UINT64)0xFFFFFFFFFFFFFFFFULL)
#define MAX_UINTN  MAX_UINT64
#define MAX_INTN   ((INTN)0x7FFFFFFFFFFFFFFFULL)

#define BIT0  0x00000001u
#define BIT1  0x00000002u
#define BIT2  0x00000004u
#define BIT3  0x00000008u
#define BIT4  0x00000010u
#define BIT5  0x00000020u
#define BIT6  0x00000040u
#define BIT7  0x00000080u
#define BIT14 0x00004000u

#define SIZE_64KB 0x00010000u
#define SIZE_1MB  0x00100000u
#define SIZE_16MB 0x01000000u

///
/// 128-bit GUID, laid out as UEFI defines it.
///
typedef struct {
  UINT32 Data1;
  UINT16 Data2;
  UINT16 Data3;
  UINT8  Data4[8];
} GUID;
static_assert (sizeof (GUID) == 16, "GUID is 16 bytes");

typedef UINT64 PHYSICAL_ADDRESS;

///
/// Doubly linked list node; the list head is a node too.
///
typedef struct _LIST_ENTRY LIST_ENTRY;
struct _LIST_ENTRY {
  LIST_ENTRY *ForwardLink;
  LIST_ENTRY *BackLink;
};

//
// Variable arguments in the Microsoft x64 convention, which EFIAPI variadic
// functions use in both builds.
//
typedef __builtin_ms_va_list VA_LIST;
#define VA_START(Marker, Parameter) __builtin_ms_va_start (Marker, Parameter)
#define VA_ARG(Marker, TYPE)        ((sizeof (TYPE) < sizeof (UINTN)) ? (TYPE)(__builtin_va_arg(Marker, UINTN)) : (TYPE)(__builtin_va_arg(Marker, TYPE)))
#define VA_END(Marker)              __builtin_ms_va_end (Marker)
#define VA_COPY(Dest, Start)        __builtin_ms_va_copy (Dest, Start)

#define ARRAY_SIZE(Array)      (sizeof (Array) / sizeof ((Array)[0]))
#define OFFSET_OF(TYPE, Field) ((UINTN) __builtin_offsetof(TYPE, Field))
#define STATIC_ASSERT          static_assert

#define MIN(a, b)                     (((a) < (b)) ? (a) : (b))
#define MAX(a, b)                     (((a) > (b)) ? (a) : (b))
#define ALIGN_VALUE(Value, Alignment) ((Value) + (((Alignment) - (Value)) & ((Alignment)-1)))

#define SIGNATURE_16(A, B)       ((A) | ((B) << 8))
#define SIGNATURE_32(A, B, C, D) (SIGNATURE_16 (A, B) | (SIGNATURE_16 (C, D) << 16))

///
/// The containing record of a field, without a signature check.
///
#define BASE_CR(Record, TYPE, Field) ((TYPE *)((CHAR8 *)(Record)-OFFSET_OF (TYPE, Field)))

typedef UINTN RETURN_STATUS;

#define MAX_BIT                    0x8000000000000000ULL
#define ENCODE_ERROR(StatusCode)   ((RETURN_STATUS)(MAX_BIT | (StatusCode)))
#define ENCODE_WARNING(StatusCode) ((RETURN_STATUS)(StatusCode))
#define RETURN_ERROR(StatusCode)   (((INTN)(RETURN_STATUS)(StatusCode)) < 0)

#define RETURN_SUCCESS              0
#define RETURN_LOAD_ERROR           ENCODE_ERROR (1)
#define RETURN_INVALID_PARAMETER    ENCODE_ERROR (2)
#define RETURN_UNSUPPORTED          ENCODE_ERROR (3)
#define RETURN_BAD_BUFFER_SIZE      ENCODE_ERROR (4)
#define RETURN_BUFFER_TOO_SMALL     ENCODE_ERROR (5)
#define RETURN_NOT_READY            ENCODE_ERROR (6)
#define RETURN_DEVICE_ERROR         ENCODE_ERROR (7)
#define RETURN_WRITE_PROTECTED      ENCODE_ERROR (8)
#define RETURN_OUT_OF_RESOURCES     ENCODE_ERROR (9)
#define RETURN_VOLUME_CORRUPTED     ENCODE_ERROR (10)
#define RETURN_VOLUME_FULL          ENCODE_ERROR (11)
#define RETURN_NO_MEDIA             ENCODE_ERROR (12)
#define RETURN_MEDIA_CHANGED        ENCODE_ERROR (13)
#define RETURN_NOT_FOUND            ENCODE_ERROR (14)
#define RETURN_ACCESS_DENIED        ENCODE_ERROR (15)
#define RETURN_NO_RESPONSE          ENCODE_ERROR (16)
#define RETURN_NO_MAPPING           ENCODE_ERROR (17)
#define RETURN_TIMEOUT              ENCODE_ERROR (18)
#define RETURN_NOT_STARTED          ENCODE_ERROR (19)
#define RETURN_ALREADY_STARTED      ENCODE_ERROR (20)
#define RETURN_ABORTED              ENCODE_ERROR (21)
#define RETURN_ICMP_ERROR           ENCODE_ERROR (22)
#define RETURN_TFTP_ERROR           ENCODE_ERROR (23)
#define RETURN_PROTOCOL_ERROR       ENCODE_ERROR (24)
#define RETURN_INCOMPATIBLE_VERSION ENCODE_ERROR (25)
#define RETURN_SECURITY_VIOLATION   ENCODE_ERROR (26)
#define RETURN_CRC_ERROR            ENCODE_ERROR (27)
#define RETURN_END_OF_MEDIA         ENCODE_ERROR (28)
#define RETURN_END_OF_FILE          ENCODE_ERROR (31)
#define RETURN_INVALID_LANGUAGE     ENCODE_ERROR (32)
#define RETURN_COMPROMISED_DATA     ENCODE_ERROR (33)
#define RETURN_WARN_UNKNOWN_GLYPH   ENCODE_WARNING (1)
