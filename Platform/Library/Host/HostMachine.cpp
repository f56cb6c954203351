/** @file
  The host image's attachment to the emulated machine.
**/
#include <Base.h>
#include "HostMachine.h"

CONST HOST_MACHINE_INTERFACE *gHostMachine = NULL;

extern "C" VOID EFIAPI
HostMachineAttach (
  IN CONST HOST_MACHINE_INTERFACE *Machine)
{
  gHostMachine = Machine;
}
