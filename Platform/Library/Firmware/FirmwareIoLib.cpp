/** @file
  IoLib for the firmware image: x86 port instructions and volatile memory accesses.
  Every access also acts as a compiler barrier, so that ordinary stores (a frame
  buffer filled with plain writes, say) are not moved across a register access.
**/
#include <Library/IoLib.h>

// Gives the driver real hardware access in widths of 8, 16 and 32 bits. Port functions issue one
// in or out instruction, with the port number cut to 16 bits; memory-mapped functions do one
// volatile access between two barriers. Writes return the value they were given, not one read back
// from the device. The barrier itself emits no instruction: it restrains the compiler, not the
// processor. Volatile alone would order the access only against other volatile ones.
#define IO_BARRIER() __asm__ __volatile__("" :: \
                                            : "memory")

UINT8
EFIAPI
IoRead8 (
  IN UINTN Port)
{
  UINT8 Value;

  // The constraint "Nd" lets a constant port up to 255 be encoded in the instruction; other ports
  // go through DX. The value comes back in the accumulator, the only register the instruction can
  // use.
  __asm__ __volatile__("inb %w1, %b0"
                       : "=a"(Value)
                       : "Nd"((UINT16)Port)
                       : "memory");
  return Value;
}

UINT16
EFIAPI
IoRead16 (
  IN UINTN Port)
{
  UINT16 Value;

  __asm__ __volatile__("inw %w1, %w0"
                       : "=a"(Value)
                       : "Nd"((UINT16)Port)
                       : "memory");
  return Value;
}

UINT32
EFIAPI
IoRead32 (
  IN UINTN Port)
{
  UINT32 Value;

  __asm__ __volatile__("inl %w1, %k0"
                       : "=a"(Value)
                       : "Nd"((UINT16)Port)
                       : "memory");
  return Value;
}

UINT8
EFIAPI
IoWrite8 (
  IN UINTN Port,
  IN UINT8 Value)
{
  __asm__ __volatile__("outb %b0, %w1"
                       :
                       : "a"(Value), "Nd"((UINT16)Port)
                       : "memory");
  return Value;
}

UINT16
EFIAPI
IoWrite16 (
  IN UINTN  Port,
  IN UINT16 Value)
{
  __asm__ __volatile__("outw %w0, %w1"
                       :
                       : "a"(Value), "Nd"((UINT16)Port)
                       : "memory");
  return Value;
}

UINT32
EFIAPI
IoWrite32 (
  IN UINTN  Port,
  IN UINT32 Value)
{
  __asm__ __volatile__("outl %k0, %w1"
                       :
                       : "a"(Value), "Nd"((UINT16)Port)
                       : "memory");
  return Value;
}

VOID EFIAPI
IoWriteFifo8 (
  IN UINTN Port,
  IN UINTN Count,
  IN VOID *Buffer)
{
  // Sends Count bytes from rising addresses to the same port. The instruction advances the pointer
  // and counts down, hence the read-write operands, and a Count of 0 sends nothing. It relies on
  // the direction flag being clear.
  __asm__ __volatile__("rep outsb"
                       : "+S"(Buffer), "+c"(Count)
                       : "d"((UINT16)Port)
                       : "memory");
}

UINT8
EFIAPI
MmioRead8 (
  IN UINTN Address)
{
  UINT8 Value;

  IO_BARRIER ();
  Value = *(volatile UINT8 *)Address;
  IO_BARRIER ();
  return Value;
}

UINT16
EFIAPI
MmioRead16 (
  IN UINTN Address)
{
  UINT16 Value;

  IO_BARRIER ();
  Value = *(volatile UINT16 *)Address;
  IO_BARRIER ();
  return Value;
}

UINT32
EFIAPI
MmioRead32 (
  IN UINTN Address)
{
  UINT32 Value;

  IO_BARRIER ();
  Value = *(volatile UINT32 *)Address;
  IO_BARRIER ();
  return Value;
}

UINT8
EFIAPI
MmioWrite8 (
  IN UINTN Address,
  IN UINT8 Value)
{
  IO_BARRIER ();
  *(volatile UINT8 *)Address = Value;
  IO_BARRIER ();
  return Value;
}

UINT16
EFIAPI
MmioWrite16 (
  IN UINTN  Address,
  IN UINT16 Value)
{
  IO_BARRIER ();
  *(volatile UINT16 *)Address = Value;
  IO_BARRIER ();
  return Value;
}

UINT32
EFIAPI
MmioWrite32 (
  IN UINTN  Address,
  IN UINT32 Value)
{
  IO_BARRIER ();
  *(volatile UINT32 *)Address = Value;
  IO_BARRIER ();
  return Value;
}

// Length is in bytes, and only whole words are written: a Length of 10 writes two words and leaves
// the last 2 bytes out. Words go out one by one at rising addresses, each with its own barriers.
UINT32 *EFIAPI
MmioWriteBuffer32 (
  IN UINTN         StartAddress,
  IN UINTN         Length,
  IN CONST UINT32 *Buffer)
{
  for (UINTN Index = 0; Index < Length / sizeof (UINT32); Index++) {
    MmioWrite32 (StartAddress + Index * sizeof (UINT32), Buffer[Index]);
  }

  return (UINT32 *)Buffer;
}
