#pragma once

#include <string>
#include <vector>

#include <Emulator/Uefi/KnownGuids.h>
#include <Emulator/Uefi/UefiEnvironment.h>

namespace UefiTest {

// Protocol GUIDs that no real interface uses.
inline EFI_GUID MakeTestGuid(UINT32 index)
{
    return { 0x5E571000u + index, 0x7E57, 0x4E57,
        { 0x8A, 0x11, 0x00, 0x00, 0x00, 0x00, 0x00, static_cast<UINT8>(index) } };
}

inline EFI_GUID* Mutable(EFI_GUID const& guid)
{
    return const_cast<EFI_GUID*>(&guid);
}

// Records which notify ran, in order, and at which TPL.
struct NotifyLog {
    struct Entry {
        std::string Name;
        EFI_TPL Tpl;
    };
    std::vector<Entry> Entries;

    [[nodiscard]] std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (auto const& entry : Entries)
            names.push_back(entry.Name);
        return names;
    }
};

// A notify context: the log and the name to write into it.
struct LoggedNotify {
    NotifyLog* Log;
    std::string Name;
};

inline VOID EFIAPI LogNotify(EFI_EVENT, VOID* context)
{
    auto* notify = static_cast<LoggedNotify*>(context);
    notify->Log->Entries.push_back({ notify->Name, Emulator::UefiEnvironment::Current()->Events().CurrentTpl() });
}

}
