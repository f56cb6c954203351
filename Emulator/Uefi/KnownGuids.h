/*
 * Gives the emulator's code typed constants for the protocol, table and event-group GUIDs, mostly
 * built from the initializer macros of the UEFI headers. Being inline, each constant is one object
 * with one address across all source files, so code may pass a pointer to it, as
 * HobListBuilder::Rebuild does with HobList.
 */
#pragma once

#include <Uefi.h>
#include <Guid/EventGroup.h>
#include <Guid/GlobalVariable.h>
#include <Guid/HobList.h>
#include <Protocol/DevicePath.h>
#include <Protocol/DriverBinding.h>
#include <Protocol/GraphicsOutput.h>
#include <Protocol/HiiDatabase.h>
#include <Protocol/HiiFont.h>
#include <Protocol/UgaDraw.h>
#include <Protocol/LoadedImage.h>
#include <Protocol/PiPcd.h>
#include <Protocol/ReportStatusCodeHandler.h>

// The emulator keeps its own copies of the GUID values it serves, so it links without
// the driver's GUID definitions.
namespace Emulator::KnownGuids {

inline constexpr EFI_GUID DevicePathProtocol = EFI_DEVICE_PATH_PROTOCOL_GUID;
inline constexpr EFI_GUID DriverBindingProtocol = EFI_DRIVER_BINDING_PROTOCOL_GUID;
inline constexpr EFI_GUID GraphicsOutputProtocol = EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID;
inline constexpr EFI_GUID UgaDrawProtocol = EFI_UGA_DRAW_PROTOCOL_GUID;
inline constexpr EFI_GUID HiiDatabaseProtocol = EFI_HII_DATABASE_PROTOCOL_GUID;
inline constexpr EFI_GUID HiiFontProtocol = EFI_HII_FONT_PROTOCOL_GUID;
inline constexpr EFI_GUID LoadedImageProtocol = EFI_LOADED_IMAGE_PROTOCOL_GUID;
inline constexpr EFI_GUID PcdProtocol = EFI_PCD_PROTOCOL_GUID;
inline constexpr EFI_GUID RscHandlerProtocol = EFI_RSC_HANDLER_PROTOCOL_GUID;
inline constexpr EFI_GUID HobList = EFI_HOB_LIST_GUID;
inline constexpr EFI_GUID GlobalVariable = EFI_GLOBAL_VARIABLE;
inline constexpr EFI_GUID ReadyToBootEventGroup = EFI_EVENT_GROUP_READY_TO_BOOT;
// This group and the next are written out as values, where the ready-to-boot group takes its value
// from a macro. The fields are one 32-bit number, two 16-bit numbers and eight single bytes.
inline constexpr EFI_GUID ExitBootServicesEventGroup
    = { 0x27ABF055, 0xB1B8, 0x4C26, { 0x80, 0x48, 0x74, 0x8F, 0x37, 0xBA, 0xA2, 0xDF } };
inline constexpr EFI_GUID VirtualAddressChangeEventGroup
    = { 0x13FA7698, 0xC831, 0x49C7, { 0x87, 0xEA, 0x8F, 0x43, 0xFC, 0xC2, 0x51, 0x96 } };

}
