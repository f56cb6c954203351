/** @file
  SerialPortLib: the debug UART, a 16550 at I/O 0x3F8, at 115200 8N1 with its FIFOs on.

  Each load of the transmit FIFO waits for the transmit holding register to be empty
  (with the FIFOs on, that is the whole FIFO), but only for a bounded number of polls:
  a UART that never gets ready costs one timeout per write and cannot hang the driver;
  an absent one reads all ones and so counts as ready. One poll per FIFO load rather
  than per byte: the debug output of a verbose boot is most of its port accesses.
**/
#include <Base.h>
#include <Uefi/UefiBaseType.h>
#include <Library/SerialPortLib.h>
#include <Library/IoLib.h>

#define SERIAL_PORT_BASE 0x3F8

#define R_UART_THR 0  ///< transmit holding (DLAB 0), divisor low (DLAB 1)
#define R_UART_IER 1  ///< interrupt enable (DLAB 0), divisor high (DLAB 1)
#define R_UART_FCR 2
#define R_UART_LCR 3
#define R_UART_MCR 4
#define R_UART_LSR 5

#define B_UART_LCR_DLAB    BIT7
#define B_UART_LCR_8N1     0x03
#define B_UART_FCR_FIFOS   (BIT0 | BIT1 | BIT2)  ///< enable, clear receive and transmit
#define B_UART_MCR_DTR_RTS (BIT0 | BIT1)
#define B_UART_LSR_THRE    BIT5

/// 115200 baud from the 1.8432 MHz clock.
#define SERIAL_PORT_DIVISOR 1

/// Polls of the line status per FIFO load before the load is sent regardless.
#define SERIAL_PORT_MAX_POLLS 10000

/// Bytes the 16550's transmit FIFO holds once the holding register reads empty.
#define SERIAL_PORT_FIFO_DEPTH 16

RETURN_STATUS
EFIAPI
SerialPortInitialize (
  VOID)
{
  IoWrite8 (SERIAL_PORT_BASE + R_UART_IER, 0);
  IoWrite8 (SERIAL_PORT_BASE + R_UART_LCR, B_UART_LCR_DLAB);
  IoWrite8 (SERIAL_PORT_BASE + R_UART_THR, (UINT8)(SERIAL_PORT_DIVISOR & 0xFF));
  IoWrite8 (SERIAL_PORT_BASE + R_UART_IER, (UINT8)(SERIAL_PORT_DIVISOR >> 8));
  IoWrite8 (SERIAL_PORT_BASE + R_UART_LCR, B_UART_LCR_8N1);
  IoWrite8 (SERIAL_PORT_BASE + R_UART_FCR, B_UART_FCR_FIFOS);
  IoWrite8 (SERIAL_PORT_BASE + R_UART_MCR, B_UART_MCR_DTR_RTS);
  return RETURN_SUCCESS;
}

UINTN
EFIAPI
SerialPortWrite (
  IN UINT8 *Buffer,
  IN UINTN  NumberOfBytes)
{
  BOOLEAN TimedOut;
  UINTN   Poll;
  UINTN   Load;

  if (Buffer == NULL) {
    return 0;
  }

  // After one timeout the rest of this write goes out without waiting. A FIFO load is one
  // string output: the holding register has room for all of it once it reads empty.
  TimedOut = FALSE;
  for (UINTN Index = 0; Index < NumberOfBytes; Index += Load) {
    if (!TimedOut) {
      for (Poll = 0; Poll < SERIAL_PORT_MAX_POLLS; Poll++) {
        if ((IoRead8 (SERIAL_PORT_BASE + R_UART_LSR) & B_UART_LSR_THRE) != 0) {
          break;
        }
      }

      TimedOut = (BOOLEAN)(Poll == SERIAL_PORT_MAX_POLLS);
    }

    Load = MIN (NumberOfBytes - Index, SERIAL_PORT_FIFO_DEPTH);
    IoWriteFifo8 (SERIAL_PORT_BASE + R_UART_THR, Load, Buffer + Index);
  }

  return NumberOfBytes;
}
