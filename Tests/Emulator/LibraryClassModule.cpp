// The emulator's tests call the library classes a driver uses (boot services table, UefiLib,
// HII services) against the emulated services; those classes want the module's name, which
// a driver's build generates.
#include <Uefi.h>

CONST CHAR8* gEfiCallerBaseName = "EmulatorTests";
