/*
 * Publishes the HII font and database protocols on one handle, taking the font off again if the
 * database cannot join it.
 */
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
    auto font = TRY(handles.Install(KnownGuids::HiiFontProtocol, m_font.Protocol()));
    auto database = handles.Install(KnownGuids::HiiDatabaseProtocol, m_database.Protocol(), font);
    if (database.IsError()) {
        (void)handles.Uninstall(font, KnownGuids::HiiFontProtocol);
        return database.GetError();
    }
    // Set only once both are on, so a failed call can be repeated while a second success is
    // refused.
    m_handle = database.Value();
    return m_handle;
}

}
