/** @file
  UefiHiiServicesLib: the HII protocols of the platform, located once by the library
  constructor. A protocol the platform does not provide stays NULL.
**/
#pragma once
#include <Uefi.h>
#include <Protocol/HiiDatabase.h>
#include <Protocol/HiiString.h>
#include <Protocol/HiiFont.h>
#include <Protocol/HiiImage.h>
#include <Protocol/HiiConfigRouting.h>

extern EFI_HII_DATABASE_PROTOCOL       *gHiiDatabase;
extern EFI_HII_STRING_PROTOCOL         *gHiiString;
extern EFI_HII_FONT_PROTOCOL           *gHiiFont;
extern EFI_HII_IMAGE_PROTOCOL          *gHiiImage;
extern EFI_HII_CONFIG_ROUTING_PROTOCOL *gHiiConfigRouting;

EFI_STATUS EFIAPI UefiHiiServicesLibConstructor (IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
