/** @file
  PrintLib subset used by the debug output: %a %s %c %d %u %x %X %p %r %g, with flags
  '-', '0', ',', width and precision (also '*'), and the 'l'/'L' 64-bit modifier.
**/
#pragma once
#include <Uefi/UefiBaseType.h>

UINTN EFIAPI AsciiSPrint (OUT CHAR8 *StartOfBuffer, IN UINTN BufferSize, IN CONST CHAR8 *FormatString, ...);
UINTN EFIAPI AsciiVSPrint (OUT CHAR8 *StartOfBuffer, IN UINTN BufferSize, IN CONST CHAR8 *FormatString, IN VA_LIST Marker);
