#pragma once

#include <cstddef>
#include <vector>

#include <Uefi.h>

namespace Emulator {

// The system table's configuration table: GUID-named pointers such as the HOB list. The
// system table's count and pointer follow every change.
class ConfigurationTables {
public:
    explicit ConfigurationTables(EFI_SYSTEM_TABLE& systemTable);
    ConfigurationTables(ConfigurationTables const&) = delete;
    ConfigurationTables& operator=(ConfigurationTables const&) = delete;

    // The service: adds, replaces or (with a NULL table) removes an entry.
    [[nodiscard]] EFI_STATUS Install(EFI_GUID const* guid, void* table);

    [[nodiscard]] void* Find(EFI_GUID const& guid) const;
    [[nodiscard]] size_t Count() const { return m_entries.size(); }

private:
    void Publish();

    EFI_SYSTEM_TABLE& m_systemTable;
    std::vector<EFI_CONFIGURATION_TABLE> m_entries;
};

}
