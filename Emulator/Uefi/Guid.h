#pragma once

#include <cstring>
#include <string>

#include <Uefi.h>

namespace Emulator {

[[nodiscard]] inline bool SameGuid(EFI_GUID const& left, EFI_GUID const& right)
{
    return std::memcmp(&left, &right, sizeof(EFI_GUID)) == 0;
}

// A strict order for GUIDs, so they can key ordered containers.
struct GuidLess {
    [[nodiscard]] bool operator()(EFI_GUID const& left, EFI_GUID const& right) const
    {
        return std::memcmp(&left, &right, sizeof(EFI_GUID)) < 0;
    }
};

// Registry form, "8BE4DF61-93CA-11D2-AA0D-00E098032B8C", for messages and logs.
[[nodiscard]] std::string FormatGuid(EFI_GUID const& guid);

}
