/*
 * Serves UEFI variables from an ordered map keyed by vendor GUID and name. The three service
 * methods check their raw pointers, copy the name through ReadName and answer with EFI statuses.
 * The host methods work on the same map but skip those checks, so a test can store what
 * SetVariable would refuse.
 */
#include "VariableStore.h"

#include <algorithm>
#include <cstring>

namespace Emulator {

namespace {

// Variable names are NUL-terminated; one that runs on this long is not a name.
constexpr size_t MaximumNameCharacters = 1024;

// An empty name is a valid result here, since GetNextVariableName uses it to start a walk;
// GetVariable and SetVariable refuse it themselves.
std::optional<std::u16string> ReadName(CHAR16 const* name)
{
    if (name == nullptr)
        return std::nullopt;
    std::u16string text;
    for (size_t i = 0; name[i] != u'\0'; ++i) {
        // The terminator is tested first, so a name of exactly 1024 characters passes and a longer
        // one stops the scan at name[1024].
        if (i == MaximumNameCharacters)
            return std::nullopt;
        text.push_back(name[i]);
    }
    return text;
}

constexpr uint32_t KnownAttributes
    = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

}

EFI_STATUS VariableStore::GetVariable(
    CHAR16 const* name, EFI_GUID const* vendor, uint32_t* attributes, UINTN* dataSize, void* data)
{
    // Counted before any check, so failed lookups and size queries are included.
    ++m_getCalls;
    auto const text = ReadName(name);
    if (!text.has_value() || text->empty() || vendor == nullptr || dataSize == nullptr)
        return EFI_INVALID_PARAMETER;
    auto const found = m_variables.find({ *vendor, *text });
    if (found == m_variables.end())
        return EFI_NOT_FOUND;
    auto const& variable = found->second;
    auto const size = variable.Data.size();
    // This comes before the null check on data, so a caller can ask for the size with no buffer.
    // For a 12-byte variable and *dataSize of 0, it gets 12 and EFI_BUFFER_TOO_SMALL, with the
    // attributes left unwritten.
    if (*dataSize < size) {
        *dataSize = size;
        return EFI_BUFFER_TOO_SMALL;
    }
    if (data == nullptr && size != 0)
        return EFI_INVALID_PARAMETER;
    if (size != 0)
        std::memcpy(data, variable.Data.data(), size);
    *dataSize = size;
    if (attributes != nullptr)
        *attributes = variable.Attributes;
    return EFI_SUCCESS;
}

EFI_STATUS VariableStore::SetVariable(
    CHAR16 const* name, EFI_GUID const* vendor, uint32_t attributes, UINTN dataSize, void const* data)
{
    auto const text = ReadName(name);
    if (!text.has_value() || text->empty() || vendor == nullptr || (dataSize != 0 && data == nullptr))
        return EFI_INVALID_PARAMETER;
    // Tested before the deletion branch, so unknown bits are refused even with no data. Append
    // writes fall under this too, which is why a write below always replaces the whole value.
    if ((attributes & ~KnownAttributes) != 0)
        return EFI_UNSUPPORTED;
    auto const found = m_variables.find({ *vendor, *text });
    // No attributes or no data deletes.
    if (attributes == 0 || dataSize == 0) {
        if (found == m_variables.end())
            return EFI_NOT_FOUND;
        // The stored attributes are not compared, so a call with no data deletes the variable even
        // if its attributes differ.
        m_variables.erase(found);
        return EFI_SUCCESS;
    }
    if ((attributes & EFI_VARIABLE_RUNTIME_ACCESS) != 0 && (attributes & EFI_VARIABLE_BOOTSERVICE_ACCESS) == 0)
        return EFI_INVALID_PARAMETER;
    // A variable keeps the attributes it was created with; to change them, the caller has to
    // delete it and create it again.
    if (found != m_variables.end() && found->second.Attributes != attributes)
        return EFI_INVALID_PARAMETER;
    auto const* bytes = static_cast<uint8_t const*>(data);
    m_variables[{ *vendor, *text }] = Variable { attributes, std::vector<uint8_t>(bytes, bytes + dataSize) };
    return EFI_SUCCESS;
}

EFI_STATUS VariableStore::GetNextVariableName(UINTN* nameSize, CHAR16* name, EFI_GUID* vendor) const
{
    if (nameSize == nullptr || name == nullptr || vendor == nullptr)
        return EFI_INVALID_PARAMETER;
    auto const current = ReadName(name);
    if (!current.has_value())
        return EFI_INVALID_PARAMETER;
    // An empty name starts at the first key; otherwise the walk resumes after the name and GUID
    // passed in. That key must still exist, so deleting the variable just returned makes the next
    // call fail with EFI_INVALID_PARAMETER.
    auto next = m_variables.begin();
    if (!current->empty()) {
        auto const found = m_variables.find({ *vendor, *current });
        if (found == m_variables.end())
            return EFI_INVALID_PARAMETER;
        next = std::next(found);
    }
    if (next == m_variables.end())
        return EFI_NOT_FOUND;
    auto const& nextName = next->first.second;
    // The size is in bytes and includes the terminator: "ConOut" needs (6 + 1) * 2 = 14.
    auto const needed = (nextName.size() + 1) * sizeof(CHAR16);
    if (*nameSize < needed) {
        *nameSize = needed;
        // The name and vendor are still the caller's own here, so the call can be repeated with a
        // larger buffer and continue from the same place.
        return EFI_BUFFER_TOO_SMALL;
    }
    std::copy(nextName.begin(), nextName.end(), name);
    name[nextName.size()] = u'\0';
    *vendor = next->first.first;
    *nameSize = needed;
    return EFI_SUCCESS;
}

void VariableStore::Set(
    std::u16string const& name, EFI_GUID const& vendor, std::span<uint8_t const> data, uint32_t attributes)
{
    // Replaces the value and attributes together, and empty data is stored as an empty variable,
    // not treated as a deletion.
    m_variables[{ vendor, name }] = Variable { attributes, std::vector<uint8_t>(data.begin(), data.end()) };
}

std::optional<VariableStore::Variable> VariableStore::Get(std::u16string const& name, EFI_GUID const& vendor) const
{
    auto const found = m_variables.find({ vendor, name });
    if (found == m_variables.end())
        return std::nullopt;
    return found->second;
}

bool VariableStore::Remove(std::u16string const& name, EFI_GUID const& vendor)
{
    return m_variables.erase({ vendor, name }) != 0;
}

}
