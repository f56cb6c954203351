/** @file
  64-bit arithmetic and CPU helpers of BaseLib.
**/
#include <Base.h>
#include <Library/BaseLib.h>
#include <Library/DebugLib.h>

UINT64
EFIAPI
LShiftU64 (
  IN UINT64 Operand,
  IN UINTN  Count)
{
  ASSERT (Count < 64);
  return (Count < 64) ? (Operand << Count) : 0;
}

UINT64
EFIAPI
RShiftU64 (
  IN UINT64 Operand,
  IN UINTN  Count)
{
  ASSERT (Count < 64);
  return (Count < 64) ? (Operand >> Count) : 0;
}

UINT64
EFIAPI
MultU64x32 (
  IN UINT64 Multiplicand,
  IN UINT32 Multiplier)
{
  return Multiplicand * Multiplier;
}

UINT64
EFIAPI
DivU64x32 (
  IN UINT64 Dividend,
  IN UINT32 Divisor)
{
  ASSERT (Divisor != 0);
  // A zero divisor would fault the processor; give 0 instead.
  return (Divisor != 0) ? (Dividend / Divisor) : 0;
}

VOID EFIAPI
CpuPause (
  VOID)
{
  __asm__ __volatile__("pause");
}

VOID EFIAPI
CpuDeadLoop (
  VOID)
{
  // A debugger leaves the loop by setting Index to nonzero.
  volatile UINTN Index;

  for (Index = 0; Index == 0;) {
    CpuPause ();
  }
}
