/*
 * Keeps UEFI variables in one sorted map that both the firmware-facing services and the host-side
 * methods read and change. The services take raw pointers and report EFI statuses, while the host
 * side uses C++ types and can bypass the attribute rules. A change made on either side is seen by
 * the next call on the other.
 */
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <Uefi.h>

#include "Guid.h"

namespace Emulator {

// UEFI variables, as the runtime services serve them; the host side sets them up the way a
// platform's earlier boots and its setup would have left them (ConOut, platform settings).
class VariableStore {
public:
    static constexpr uint32_t DefaultAttributes
        = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

    struct Variable {
        uint32_t Attributes { DefaultAttributes };
        std::vector<uint8_t> Data;
    };

    // The services, with their EFI statuses.
    [[nodiscard]] EFI_STATUS GetVariable(
        CHAR16 const* name, EFI_GUID const* vendor, uint32_t* attributes, UINTN* dataSize, void* data);
    [[nodiscard]] EFI_STATUS SetVariable(
        CHAR16 const* name, EFI_GUID const* vendor, uint32_t attributes, UINTN dataSize, void const* data);
    [[nodiscard]] EFI_STATUS GetNextVariableName(UINTN* nameSize, CHAR16* name, EFI_GUID* vendor) const;

    // Host side.
    void Set(std::u16string const& name, EFI_GUID const& vendor, std::span<uint8_t const> data,
        uint32_t attributes = DefaultAttributes);
    // Returns a copy, so later writes do not affect it, and it does not add to GetVariableCalls.
    [[nodiscard]] std::optional<Variable> Get(std::u16string const& name, EFI_GUID const& vendor) const;
    // True if a variable was there to remove.
    bool Remove(std::u16string const& name, EFI_GUID const& vendor);
    [[nodiscard]] size_t Count() const { return m_variables.size(); }
    [[nodiscard]] uint64_t GetVariableCalls() const { return m_getCalls; }

private:
    // Orders by GUID first and by name only when neither GUID is less than the other. Under one
    // GUID, "ConIn" comes before "ConOut" because 'I' sorts below 'O'; the comparison is by code
    // unit and so case-sensitive.
    struct KeyLess {
        [[nodiscard]] bool operator()(
            std::pair<EFI_GUID, std::u16string> const& left, std::pair<EFI_GUID, std::u16string> const& right) const
        {
            if (GuidLess {}(left.first, right.first))
                return true;
            if (GuidLess {}(right.first, left.first))
                return false;
            return left.second < right.second;
        }
    };
    using Key = std::pair<EFI_GUID, std::u16string>;

    // The sorted order is what lets GetNextVariableName resume from a key without keeping any
    // state between calls. A variable added during a walk is met only if its key sorts after the
    // current one.
    std::map<Key, Variable, KeyLess> m_variables;
    uint64_t m_getCalls { 0 };
};

}
