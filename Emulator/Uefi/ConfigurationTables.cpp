/*
 * Keeps GUID-keyed table pointers in a vector that the system table points straight into. Install
 * changes the vector and then calls Publish, so count, pointer and CRC are brought up to date
 * together.
 */
#include "ConfigurationTables.h"

#include "Crc32.h"
#include "Guid.h"

#include <algorithm>

namespace Emulator {

ConfigurationTables::ConfigurationTables(EFI_SYSTEM_TABLE& systemTable)
    : m_systemTable(systemTable)
{
    Publish();
}

EFI_STATUS ConfigurationTables::Install(EFI_GUID const* guid, void* table)
{
    if (guid == nullptr)
        return EFI_INVALID_PARAMETER;
    auto const found = std::find_if(m_entries.begin(), m_entries.end(),
        [&](EFI_CONFIGURATION_TABLE const& entry) { return SameGuid(entry.VendorGuid, *guid); });
    if (table == nullptr) {
        if (found == m_entries.end())
            return EFI_NOT_FOUND;
        m_entries.erase(found);
    } else if (found != m_entries.end()) {
        found->VendorTable = table;
    } else {
        m_entries.push_back({ *guid, table });
    }
    Publish();
    return EFI_SUCCESS;
}

void* ConfigurationTables::Find(EFI_GUID const& guid) const
{
    for (auto const& entry : m_entries) {
        if (SameGuid(entry.VendorGuid, guid))
            return entry.VendorTable;
    }
    return nullptr;
}

void ConfigurationTables::Publish()
{
    // Adding an entry can move the vector's storage, so the pointer is taken anew each time. The
    // CRC comes last, after both fields have their new values.
    m_systemTable.NumberOfTableEntries = m_entries.size();
    m_systemTable.ConfigurationTable = m_entries.empty() ? nullptr : m_entries.data();
    UpdateTableCrc(m_systemTable.Hdr, &m_systemTable);
}

}
