#pragma once

#include <Uefi.h>

#include <Emulator/Uefi/ErrorOr.h>

#include "HiiDatabase.h"
#include "HiiFont.h"

namespace Emulator {

class HandleDatabase;
class PoolAllocator;

// The platform's HII: the database and the font protocol over it, installed on one handle
// when the host says so, which may be long after a driver that waits for them started.
// The font goes on first, so that whoever is notified of the database finds both.
class HiiServices {
public:
    explicit HiiServices(PoolAllocator& pool);
    HiiServices(HiiServices const&) = delete;
    HiiServices& operator=(HiiServices const&) = delete;

    [[nodiscard]] ErrorOr<EFI_HANDLE> Install(HandleDatabase& handles);
    [[nodiscard]] bool Installed() const { return m_handle != nullptr; }
    [[nodiscard]] EFI_HANDLE Handle() const { return m_handle; }

    [[nodiscard]] HiiDatabase& Database() { return m_database; }
    [[nodiscard]] HiiFont& Font() { return m_font; }

private:
    HiiDatabase m_database;
    HiiFont m_font;
    EFI_HANDLE m_handle { nullptr };
};

}
