/** @file
  The pre-memory image's interface: the emulator's stand-in for the splash feature's
  pre-memory phase, built as a host image of its own from the feature's sources.

  The emulator loads a fresh copy of that image for every boot, attaches it to the
  machine (HostMachineAttach) and calls PreMemoryEntryPoint before the DXE driver is
  loaded; the state oracle composes states through PreMemoryComposeState of the same copy,
  detached from the machine, on a drawing target of its own.
**/
#pragma once
#include <Uefi.h>
#include <EarlyVideoOps.h>
#include <EarlyVideoSplashState.h>

typedef struct {
  BOOLEAN                      Banked;  ///< the banked back end, else the linear one
  BOOLEAN                      UpdateMode;
  BOOLEAN                      BiosUpdateWording;
  CONST EarlyVideoSplashState *State;          ///< what the initial splash shows
  EFI_STATUS                   OpenStatus;     ///< out: the back end's Open
  EFI_STATUS                   SetModeStatus;  ///< out: the back end's SetMode
} HOST_PRE_MEMORY_REQUEST;

/// How a composition of a state is laid out: the drawing context's flags.
typedef struct {
  BOOLEAN Windowed;
  BOOLEAN UpdateMode;
  BOOLEAN BiosUpdateWording;
  BOOLEAN ProgressCleared;
} HOST_COMPOSITION_FLAGS;

/// Brings the adapter up with the chosen back end's SetMode and paints the initial splash.
typedef EFI_STATUS (EFIAPI *HOST_PRE_MEMORY_ENTRY_POINT) (IN EFI_SYSTEM_TABLE *SystemTable, IN OUT HOST_PRE_MEMORY_REQUEST *Request);
/// Draws State on Target with the composition, every area once in the full redraw's order.
typedef VOID (EFIAPI *HOST_PRE_MEMORY_COMPOSE_STATE) (IN EFI_SYSTEM_TABLE *SystemTable, IN CONST EarlyVideoSplashState *State, IN CONST HOST_COMPOSITION_FLAGS *Flags, IN EarlyVideoOps *Target);

#define HOST_PRE_MEMORY_ENTRY_POINT_NAME   "PreMemoryEntryPoint"
#define HOST_PRE_MEMORY_COMPOSE_STATE_NAME "PreMemoryComposeState"

extern "C" EFI_STATUS EFIAPI PreMemoryEntryPoint (IN EFI_SYSTEM_TABLE *SystemTable, IN OUT HOST_PRE_MEMORY_REQUEST *Request);
extern "C" VOID EFIAPI       PreMemoryComposeState (IN EFI_SYSTEM_TABLE *SystemTable, IN CONST EarlyVideoSplashState *State, IN CONST HOST_COMPOSITION_FLAGS *Flags, IN EarlyVideoOps *Target);
