/** @file
  The control line to the runner: text lines over a 16550 at COM4's address, which
  OVMF's serial bus driver does not enumerate, so no terminal driver reads our
  answers away. The runner acknowledges a request with "ok" once it has done what the
  request asked (a screenshot, a mark in the logs).
**/
#include <Uefi.h>
#include <Library/BaseLib.h>
#include <Library/IoLib.h>
#include <Library/PrintLib.h>
#include "QemuHarness.h"

#define CONTROL_PORT 0x2E8

#define R_UART_RBR 0
#define R_UART_THR 0
#define R_UART_IER 1
#define R_UART_FCR 2
#define R_UART_LCR 3
#define R_UART_MCR 4
#define R_UART_LSR 5

#define B_UART_LSR_DATA_READY BIT0
#define B_UART_LSR_THRE       BIT5

#define CONTROL_LINE_SIZE 600

STATIC
VOID
ControlWrite (
  IN CONST CHAR8 *Text)
{
  for (; *Text != '\0'; Text++) {
    while ((IoRead8 (CONTROL_PORT + R_UART_LSR) & B_UART_LSR_THRE) == 0) {
    }

    IoWrite8 (CONTROL_PORT + R_UART_THR, (UINT8)*Text);
  }
}

//
// The runner answers within seconds or the run is lost anyway; it kills QEMU on its
// own deadline, so waiting here without a bound cannot hang a test.
//
STATIC
UINTN
ControlReadLine (
  OUT CHAR8 *Buffer,
  IN UINTN   Size)
{
  UINTN Length;
  CHAR8 Character;

  Length = 0;
  for (;;) {
    while ((IoRead8 (CONTROL_PORT + R_UART_LSR) & B_UART_LSR_DATA_READY) == 0) {
    }

    Character = (CHAR8)IoRead8 (CONTROL_PORT + R_UART_RBR);
    if (Character == '\n') {
      break;
    }

    if ((Character != '\r') && (Length + 1 < Size)) {
      Buffer[Length++] = Character;
    }
  }

  Buffer[Length] = '\0';
  return Length;
}

VOID
HarnessControlInitialize (
  VOID)
{
  IoWrite8 (CONTROL_PORT + R_UART_IER, 0);
  IoWrite8 (CONTROL_PORT + R_UART_LCR, BIT7);
  IoWrite8 (CONTROL_PORT + R_UART_THR, 1);  // 115200 baud; QEMU ignores it anyway
  IoWrite8 (CONTROL_PORT + R_UART_IER, 0);
  IoWrite8 (CONTROL_PORT + R_UART_LCR, 0x03);
  IoWrite8 (CONTROL_PORT + R_UART_FCR, 0x07);
  IoWrite8 (CONTROL_PORT + R_UART_MCR, 0x03);
  // Whatever arrived before we listened belongs to no request.
  while ((IoRead8 (CONTROL_PORT + R_UART_LSR) & B_UART_LSR_DATA_READY) != 0) {
    (VOID) IoRead8 (CONTROL_PORT + R_UART_RBR);
  }
}

STATIC
VOID
ControlSendV (
  IN CONST CHAR8 *Prefix,
  IN CONST CHAR8 *Format,
  IN VA_LIST      Marker)
{
  CHAR8 Line[CONTROL_LINE_SIZE];
  UINTN Length;

  AsciiStrCpyS (Line, sizeof (Line), Prefix);
  Length = AsciiStrLen (Line);
  AsciiVSPrint (Line + Length, sizeof (Line) - Length - 1, Format, Marker);
  // One request a line: a line end inside the text would split it.
  for (Length = 0; Line[Length] != '\0'; Length++) {
    if ((Line[Length] == '\n') || (Line[Length] == '\r')) {
      Line[Length] = ' ';
    }
  }

  Line[Length++] = '\n';
  Line[Length]   = '\0';
  ControlWrite (Line);
}

VOID
HarnessLog (
  IN CONST CHAR8 *Format,
  ...)
{
  VA_LIST Marker;

  VA_START (Marker, Format);
  ControlSendV ("log ", Format, Marker);
  VA_END (Marker);
}

VOID
HarnessSendRequest (
  IN CONST CHAR8 *Format,
  ...)
{
  VA_LIST Marker;

  VA_START (Marker, Format);
  ControlSendV ("req ", Format, Marker);
  VA_END (Marker);
}

BOOLEAN
HarnessRequest (
  IN CONST CHAR8 *Format,
  ...)
{
  VA_LIST Marker;
  CHAR8   Answer[64];

  VA_START (Marker, Format);
  ControlSendV ("", Format, Marker);
  VA_END (Marker);
  ControlReadLine (Answer, sizeof (Answer));
  return (BOOLEAN)(AsciiStrCmp (Answer, "ok") == 0);
}

VOID
HarnessFinish (
  IN EFI_STATUS Status)
{
  CHAR8 Line[64];

  AsciiSPrint (Line, sizeof (Line), "done %r\n", Status);
  ControlWrite (Line);
  // The runner ends QEMU; until then nothing more happens here.
  for (;;) {
    __asm__ __volatile__("hlt");
  }
}
