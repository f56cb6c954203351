#include "HiiServices.h"

#include <Emulator/Uefi/HandleDatabase.h>
#include <Emulator/Uefi/KnownGuids.h>

namespace Emulator {

HiiServices::HiiServices(PoolAllocator& pool)
    : m_database(&pool)
    , m_font(pool, m_database)
{
}

ErrorOr<EFI_HANDLE> HiiServices::Install(HandleDatabase& handles)
{
    if (m_handle != nullptr)
        return Error { EFI_ALREADY_STARTED, "the HII protocols are installed already" };
    auto font = handles.Install(KnownGuids::HiiFontProtocol, m_font.Protocol());
    if (font.IsError())
        return font.GetError();
    auto database = handles.Install(KnownGuids::HiiDatabaseProtocol, m_database.Protocol(), font.Value());
    if (database.IsError()) {
        (void)handles.Uninstall(font.Value(), KnownGuids::HiiFontProtocol);
        return database.GetError();
    }
    m_handle = database.Value();
    return m_handle;
}

}
