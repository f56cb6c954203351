/** @file
  Boot services for the composition tests: a protocol table keyed by GUID, a pool that
  counts and can be told to fail, and a PI PCD protocol answering from a token map.

  One instance lives for the whole test binary (Instance()): PcdLib keeps the PCD
  protocol it located together with the gBS it found it through, so gBS and the PCD
  protocol must not change between tests. Reset() puts everything else back.
**/
#pragma once

#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include <Uefi.h>
#include <Protocol/PiPcd.h>
#include <Guid/MdeModulePkgTokenSpace.h>
#include <Library/UefiBootServicesTableLib.h>

inline bool operator==(const EFI_GUID& A, const EFI_GUID& B)
{
    return std::memcmp(&A, &B, sizeof(EFI_GUID)) == 0;
}

class FakeBootServices {
public:
    static FakeBootServices& Instance()
    {
        static FakeBootServices Fake;
        return Fake;
    }

    /// Installs the table as gBS and forgets every protocol but the PCD protocol.
    void Reset()
    {
        gBS = &Table;
        Protocols.clear();
        Protocols.push_back({ gEfiPcdProtocolGuid, &Pcd });
        Located.clear();
        Allocations = 0;
        Frees = 0;
        FailAllocation = 0;
        BadFrees = 0;
        PcdValues.clear();
    }

    void Install(const EFI_GUID& Guid, void* Interface) { Protocols.push_back({ Guid, Interface }); }

    void Uninstall(const EFI_GUID& Guid)
    {
        for (auto It = Protocols.begin(); It != Protocols.end();) {
            It = (It->first == Guid) ? Protocols.erase(It) : It + 1;
        }
    }

    /// How often LocateProtocol was asked for Guid since Reset.
    UINTN LocateCount(const EFI_GUID& Guid) const
    {
        UINTN Count = 0;
        for (const EFI_GUID& Each : Located) {
            Count += Each == Guid;
        }
        return Count;
    }

    /// Live pool buffers: allocations not yet freed.
    UINTN PoolBalance() const { return Live.size(); }

    void SetPcdBool(UINTN Token, BOOLEAN Value) { PcdValues[Token] = Value; }

    EFI_BOOT_SERVICES Table {};
    EFI_PCD_PROTOCOL Pcd {};
    std::vector<std::pair<EFI_GUID, void*>> Protocols;
    std::vector<EFI_GUID> Located;
    std::map<void*, UINTN> Live;
    UINTN Allocations = 0;
    UINTN Frees = 0;
    UINTN FailAllocation = 0;   ///< 1-based allocation that fails; 0 none
    UINTN BadFrees = 0;         ///< frees of buffers this pool never gave
    /// BOOLEAN PCDs of the MdeModulePkg token space; an absent token reads FALSE.
    std::map<UINTN, BOOLEAN> PcdValues;
    /// Reads of other token spaces, which the composition never makes.
    UINTN ForeignPcdReads = 0;

private:
    FakeBootServices()
    {
        Table.Hdr.Signature = EFI_BOOT_SERVICES_SIGNATURE;
        Table.AllocatePool = AllocatePoolSlot;
        Table.FreePool = FreePoolSlot;
        Table.LocateProtocol = LocateProtocolSlot;
        Pcd.GetBool = PcdGetBoolSlot;
        Reset();
    }

    static EFI_STATUS EFIAPI AllocatePoolSlot(IN EFI_MEMORY_TYPE PoolType, IN UINTN Size, OUT VOID** Buffer)
    {
        (void)PoolType;
        FakeBootServices& Self = Instance();
        Self.Allocations++;
        if ((Buffer == nullptr) || (Self.Allocations == Self.FailAllocation)) {
            return EFI_OUT_OF_RESOURCES;
        }
        *Buffer = std::malloc((Size == 0) ? 1 : Size);
        if (*Buffer == nullptr) {
            return EFI_OUT_OF_RESOURCES;
        }
        Self.Live[*Buffer] = Size;
        return EFI_SUCCESS;
    }

    static EFI_STATUS EFIAPI FreePoolSlot(IN VOID* Buffer)
    {
        FakeBootServices& Self = Instance();
        auto It = Self.Live.find(Buffer);
        if (It == Self.Live.end()) {
            Self.BadFrees++;
            return EFI_INVALID_PARAMETER;
        }
        Self.Live.erase(It);
        Self.Frees++;
        std::free(Buffer);
        return EFI_SUCCESS;
    }

    static EFI_STATUS EFIAPI LocateProtocolSlot(IN EFI_GUID* Protocol, IN VOID* Registration, OUT VOID** Interface)
    {
        (void)Registration;
        FakeBootServices& Self = Instance();
        if ((Protocol == nullptr) || (Interface == nullptr)) {
            return EFI_INVALID_PARAMETER;
        }
        Self.Located.push_back(*Protocol);
        for (const auto& Entry : Self.Protocols) {
            if (Entry.first == *Protocol) {
                *Interface = Entry.second;
                return EFI_SUCCESS;
            }
        }
        *Interface = nullptr;
        return EFI_NOT_FOUND;
    }

    static BOOLEAN EFIAPI PcdGetBoolSlot(IN CONST EFI_GUID* Guid, IN UINTN TokenNumber)
    {
        FakeBootServices& Self = Instance();
        if ((Guid == nullptr) || !(*Guid == gEfiMdeModulePkgTokenSpaceGuid)) {
            Self.ForeignPcdReads++;
            return FALSE;
        }
        auto It = Self.PcdValues.find(TokenNumber);
        return (It == Self.PcdValues.end()) ? (BOOLEAN)FALSE : It->second;
    }
};
