/** @file
  The G200 mode program: 1024 x 768 at 60 Hz, 32 bits per pixel.
**/
#include <Uefi.h>
#include "EarlyVideoBackEnd.h"

VOID
G200ProgramMode (
  IN UINTN  ControlBase
  )
{
  // The register program joins here with the register-level G200 model.
  (VOID)ControlBase;
}
