/*
 * Answers a driver's PCD protocol calls from a map of tokens that the host fills in. The
 * protocol's functions receive no object pointer, so each one that needs data asks Live() for the
 * current environment's database and passes the call to its Read, Write or SizeOf. Host code
 * defines tokens through the typed setters, which meet in Define, and these may change a token's
 * width; a driver's write may not. Reads also update the counters that tests examine, while Get
 * and WidthOf leave them alone.
 */
#include "PcdDatabase.h"

#include "HandleDatabase.h"
#include "KnownGuids.h"
#include "UefiEnvironment.h"

namespace Emulator {

namespace {

using Width = PcdDatabase::Width;

// Looked up on each call and not cached, since the one protocol table serves whichever environment
// is current. Null when there is none.
PcdDatabase* Live()
{
    auto* environment = UefiEnvironment::Current();
    return environment == nullptr ? nullptr : &environment->Pcds();
}

// With no current environment the answer is 0 and nothing is counted, as there is no database to
// count in.
uint64_t Read(EFI_GUID const* guid, UINTN token, Width width)
{
    auto* pcds = Live();
    return pcds == nullptr ? 0 : pcds->Read(guid, token, width);
}

EFI_STATUS Write(EFI_GUID const* guid, UINTN token, Width width, uint64_t value)
{
    auto* pcds = Live();
    return pcds == nullptr ? EFI_NOT_READY : pcds->Write(guid, token, width, value);
}

// The SKU is ignored: each token has a single value.
VOID EFIAPI PcdSetSku(UINTN)
{
}
UINT8 EFIAPI PcdGet8(EFI_GUID const* guid, UINTN token)
{
    return static_cast<UINT8>(Read(guid, token, Width::Bits8));
}
UINT16 EFIAPI PcdGet16(EFI_GUID const* guid, UINTN token)
{
    return static_cast<UINT16>(Read(guid, token, Width::Bits16));
}
UINT32 EFIAPI PcdGet32(EFI_GUID const* guid, UINTN token)
{
    return static_cast<UINT32>(Read(guid, token, Width::Bits32));
}
UINT64 EFIAPI PcdGet64(EFI_GUID const* guid, UINTN token)
{
    return Read(guid, token, Width::Bits64);
}
BOOLEAN EFIAPI PcdGetBool(EFI_GUID const* guid, UINTN token)
{
    return Read(guid, token, Width::Boolean) != 0 ? TRUE : FALSE;
}

// Pointer PCDs are not part of this platform's database.
VOID* EFIAPI PcdGetPtr(EFI_GUID const*, UINTN)
{
    return nullptr;
}

// An undefined token gives 0, and so does a call with no environment; neither is recorded as an
// undefined read.
UINTN EFIAPI PcdGetSize(EFI_GUID const* guid, UINTN token)
{
    auto* pcds = Live();
    return pcds == nullptr ? 0 : pcds->SizeOf(guid, token);
}

EFI_STATUS EFIAPI PcdSet8(EFI_GUID const* guid, UINTN token, UINT8 value)
{
    return Write(guid, token, Width::Bits8, value);
}
EFI_STATUS EFIAPI PcdSet16(EFI_GUID const* guid, UINTN token, UINT16 value)
{
    return Write(guid, token, Width::Bits16, value);
}
EFI_STATUS EFIAPI PcdSet32(EFI_GUID const* guid, UINTN token, UINT32 value)
{
    return Write(guid, token, Width::Bits32, value);
}
EFI_STATUS EFIAPI PcdSet64(EFI_GUID const* guid, UINTN token, UINT64 value)
{
    return Write(guid, token, Width::Bits64, value);
}
EFI_STATUS EFIAPI PcdSetBool(EFI_GUID const* guid, UINTN token, BOOLEAN value)
{
    return Write(guid, token, Width::Boolean, value != 0);
}
// This and the four functions after it refuse whatever the arguments, and leave the caller's
// output parameters untouched.
EFI_STATUS EFIAPI PcdSetPtr(EFI_GUID const*, UINTN, UINTN*, VOID*)
{
    return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI PcdCallbackOnSet(EFI_GUID const*, UINTN, EFI_PCD_PROTOCOL_CALLBACK)
{
    return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI PcdCancelCallback(EFI_GUID const*, UINTN, EFI_PCD_PROTOCOL_CALLBACK)
{
    return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI PcdGetNextToken(EFI_GUID const*, UINTN*)
{
    return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI PcdGetNextTokenSpace(EFI_GUID const**)
{
    return EFI_UNSUPPORTED;
}

// Filled by position, so the order must follow EFI_PCD_PROTOCOL: the pointer functions come before
// the Boolean ones. PcdCallbackOnSet and PcdCancelCallback have the same signature, so the
// compiler would not notice if they were swapped.
EFI_PCD_PROTOCOL const PcdProtocol = {
    PcdSetSku,
    PcdGet8,
    PcdGet16,
    PcdGet32,
    PcdGet64,
    PcdGetPtr,
    PcdGetBool,
    PcdGetSize,
    PcdSet8,
    PcdSet16,
    PcdSet32,
    PcdSet64,
    PcdSetPtr,
    PcdSetBool,
    PcdCallbackOnSet,
    PcdCancelCallback,
    PcdGetNextToken,
    PcdGetNextTokenSpace,
};

// Cuts a value to what the width can hold: 0x1234 becomes 0x34 as Bits8. A Boolean is tested
// against zero instead of masked, so 0x100 becomes 1 and not 0.
uint64_t Truncate(uint64_t value, Width width)
{
    switch (width) {
    case Width::Boolean:
        return value != 0 ? 1 : 0;
    case Width::Bits8:
        return value & 0xFF;
    case Width::Bits16:
        return value & 0xFFFF;
    case Width::Bits32:
        return value & 0xFFFFFFFF;
    case Width::Bits64:
        return value;
    }
    // Reached only by a width outside the enumeration, which passes the value through.
    return value;
}

}

PcdDatabase::PcdDatabase(HandleDatabase& handles)
    : m_handles(handles)
{
}

EFI_PCD_PROTOCOL const& PcdDatabase::Protocol() const
{
    return PcdProtocol;
}

ErrorOr<EFI_HANDLE> PcdDatabase::Install()
{
    if (m_handle != nullptr)
        return Error { EFI_ALREADY_STARTED, "the PCD protocol is installed already" };
    // The table is a const object and the cast only fits the parameter's type, so nothing may
    // write through the installed pointer. A set m_handle is what makes a second call fail.
    m_handle = TRY(m_handles.Install(KnownGuids::PcdProtocol, const_cast<EFI_PCD_PROTOCOL*>(&PcdProtocol)));
    return m_handle;
}

void PcdDatabase::Define(EFI_GUID const& tokenSpace, UINTN tokenNumber, Width width, uint64_t value)
{
    // Replaces an existing entry whole, width included. Truncating here keeps the rule that a
    // stored value fits its width.
    m_entries[{ tokenSpace, tokenNumber }] = Entry { width, Truncate(value, width) };
}

void PcdDatabase::SetBoolean(EFI_GUID const& tokenSpace, UINTN tokenNumber, bool value)
{
    Define(tokenSpace, tokenNumber, Width::Boolean, value ? 1 : 0);
}

void PcdDatabase::Set8(EFI_GUID const& tokenSpace, UINTN tokenNumber, uint8_t value)
{
    Define(tokenSpace, tokenNumber, Width::Bits8, value);
}

void PcdDatabase::Set16(EFI_GUID const& tokenSpace, UINTN tokenNumber, uint16_t value)
{
    Define(tokenSpace, tokenNumber, Width::Bits16, value);
}

void PcdDatabase::Set32(EFI_GUID const& tokenSpace, UINTN tokenNumber, uint32_t value)
{
    Define(tokenSpace, tokenNumber, Width::Bits32, value);
}

void PcdDatabase::Set64(EFI_GUID const& tokenSpace, UINTN tokenNumber, uint64_t value)
{
    Define(tokenSpace, tokenNumber, Width::Bits64, value);
}

void PcdDatabase::Remove(EFI_GUID const& tokenSpace, UINTN tokenNumber)
{
    // Removing a token that is not defined does nothing; reading a removed one counts as
    // undefined.
    m_entries.erase({ tokenSpace, tokenNumber });
}

std::optional<uint64_t> PcdDatabase::Get(EFI_GUID const& tokenSpace, UINTN tokenNumber) const
{
    auto const found = m_entries.find({ tokenSpace, tokenNumber });
    if (found == m_entries.end())
        return std::nullopt;
    return found->second.Value;
}

std::optional<PcdDatabase::Width> PcdDatabase::WidthOf(EFI_GUID const& tokenSpace, UINTN tokenNumber) const
{
    auto const found = m_entries.find({ tokenSpace, tokenNumber });
    if (found == m_entries.end())
        return std::nullopt;
    return found->second.TokenWidth;
}

uint64_t PcdDatabase::Read(EFI_GUID const* tokenSpace, UINTN tokenNumber, Width width)
{
    // Counts each call that arrives here, undefined and mismatched ones included.
    ++m_reads;
    if (tokenSpace == nullptr) {
        // A null token space is recorded under an all-zero GUID. Repeated reads of one token add
        // an entry each time, so UndefinedReads() counts reads, not distinct tokens.
        m_undefinedReads.push_back({ EFI_GUID {}, tokenNumber });
        return 0;
    }
    auto const found = m_entries.find({ *tokenSpace, tokenNumber });
    if (found == m_entries.end()) {
        m_undefinedReads.push_back({ *tokenSpace, tokenNumber });
        return 0;
    }
    // A mismatch is counted but still answered: 0x12345 defined as Bits32 and read as Bits16 gives
    // 0x2345. Reading with a wider width returns the stored value unchanged.
    if (found->second.TokenWidth != width)
        ++m_mismatchedReads;
    return Truncate(found->second.Value, width);
}

// Stricter than Read: it creates no tokens and refuses another width, leaving the old value in
// place. Failed writes are not counted.
EFI_STATUS PcdDatabase::Write(EFI_GUID const* tokenSpace, UINTN tokenNumber, Width width, uint64_t value)
{
    if (tokenSpace == nullptr)
        return EFI_NOT_FOUND;
    auto const found = m_entries.find({ *tokenSpace, tokenNumber });
    if (found == m_entries.end())
        return EFI_NOT_FOUND;
    if (found->second.TokenWidth != width)
        return EFI_INVALID_PARAMETER;
    found->second.Value = Truncate(value, width);
    return EFI_SUCCESS;
}

UINTN PcdDatabase::SizeOf(EFI_GUID const* tokenSpace, UINTN tokenNumber) const
{
    if (tokenSpace == nullptr)
        return 0;
    auto const found = m_entries.find({ *tokenSpace, tokenNumber });
    if (found == m_entries.end())
        return 0;
    // The enumerators are the sizes in bytes, so Bits32 gives 4. Boolean is 0, to stay distinct
    // from Bits8, and is reported as the 1 byte it occupies.
    auto const width = static_cast<UINTN>(found->second.TokenWidth);
    return width == 0 ? 1 : width;
}

}
