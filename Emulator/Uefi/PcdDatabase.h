#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include <Uefi.h>
#include <Protocol/PiPcd.h>

#include "ErrorOr.h"
#include "Guid.h"

namespace Emulator {

class HandleDatabase;

// Dynamic-ex PCDs by token space and token number, served through the PI PCD protocol.
// A read of a token nobody defined returns 0, as a missing PCD would, and is counted, so a
// test can assert that a driver reads only what the platform defines.
class PcdDatabase {
public:
    enum class Width : uint8_t { Boolean = 0, Bits8 = 1, Bits16 = 2, Bits32 = 4, Bits64 = 8 };

    struct Token {
        EFI_GUID TokenSpace {};
        UINTN TokenNumber { 0 };
    };

    explicit PcdDatabase(HandleDatabase& handles);
    PcdDatabase(PcdDatabase const&) = delete;
    PcdDatabase& operator=(PcdDatabase const&) = delete;

    // Puts the PCD protocol in the handle database; once per environment.
    [[nodiscard]] ErrorOr<EFI_HANDLE> Install();
    [[nodiscard]] EFI_PCD_PROTOCOL const& Protocol() const;

    // Host side: defines (or redefines) a token with its width and value.
    void SetBoolean(EFI_GUID const& tokenSpace, UINTN tokenNumber, bool value);
    void Set8(EFI_GUID const& tokenSpace, UINTN tokenNumber, uint8_t value);
    void Set16(EFI_GUID const& tokenSpace, UINTN tokenNumber, uint16_t value);
    void Set32(EFI_GUID const& tokenSpace, UINTN tokenNumber, uint32_t value);
    void Set64(EFI_GUID const& tokenSpace, UINTN tokenNumber, uint64_t value);
    void Remove(EFI_GUID const& tokenSpace, UINTN tokenNumber);
    [[nodiscard]] std::optional<uint64_t> Get(EFI_GUID const& tokenSpace, UINTN tokenNumber) const;
    [[nodiscard]] std::optional<Width> WidthOf(EFI_GUID const& tokenSpace, UINTN tokenNumber) const;

    // What the protocol's readers did.
    [[nodiscard]] uint64_t Reads() const { return m_reads; }
    [[nodiscard]] uint64_t UndefinedReads() const { return m_undefinedReads.size(); }
    [[nodiscard]] std::vector<Token> const& UndefinedTokensRead() const { return m_undefinedReads; }
    // Reads of a defined token with another width than it was defined with.
    [[nodiscard]] uint64_t MismatchedReads() const { return m_mismatchedReads; }

    // The protocol's work, for its EFIAPI entry points.
    [[nodiscard]] uint64_t Read(EFI_GUID const* tokenSpace, UINTN tokenNumber, Width width);
    [[nodiscard]] EFI_STATUS Write(EFI_GUID const* tokenSpace, UINTN tokenNumber, Width width, uint64_t value);
    [[nodiscard]] UINTN SizeOf(EFI_GUID const* tokenSpace, UINTN tokenNumber) const;

private:
    struct Entry {
        Width TokenWidth;
        uint64_t Value;
    };
    struct KeyLess {
        [[nodiscard]] bool operator()(
            std::pair<EFI_GUID, UINTN> const& left, std::pair<EFI_GUID, UINTN> const& right) const
        {
            if (GuidLess {}(left.first, right.first))
                return true;
            if (GuidLess {}(right.first, left.first))
                return false;
            return left.second < right.second;
        }
    };

    void Define(EFI_GUID const& tokenSpace, UINTN tokenNumber, Width width, uint64_t value);

    HandleDatabase& m_handles;
    std::map<std::pair<EFI_GUID, UINTN>, Entry, KeyLess> m_entries;
    uint64_t m_reads { 0 };
    uint64_t m_mismatchedReads { 0 };
    std::vector<Token> m_undefinedReads;
    EFI_HANDLE m_handle { nullptr };
};

}
