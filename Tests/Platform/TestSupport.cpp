// What the module's AutoGen gives the image, for the statically linked test binary
// (the module name that assertions print, and recording library and entry lists),
// and the fakes the tests share.
#include <cstdlib>
#include <cstring>

#include <Uefi.h>
#include <Library/UefiDriverEntryPoint.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>

#include "TestSupport.h"

// Stands in for the firmware around the libraries under test: entry-point lists that record their
// calls, a machine that logs accesses, boot services and a HOB list. The fakes are plain callbacks
// that find their object in two ways. The machine's callbacks get it as Context, while the boot
// services have no such parameter and go through FakeBootServices::Current. A FakeBootServices
// must therefore be installed before a pool or protocol call, and the one installed last receives
// it.
CONST UINT32 _gUefiDriverRevision = 0;
CONST UINT8 _gDriverUnloadImageCount = 0;
CONST CHAR8* gEfiCallerBaseName = "PlatformLibTests";

// Shared by the whole test binary, and the functions below only append to Calls, so a test that
// compares it has to start from a cleared record.
ENTRY_POINT_RECORD gEntryPointRecord;

VOID EFIAPI ProcessLibraryConstructorList(IN EFI_HANDLE, IN EFI_SYSTEM_TABLE*)
{
    gEntryPointRecord.Calls += "C";
}

VOID EFIAPI ProcessLibraryDestructorList(IN EFI_HANDLE, IN EFI_SYSTEM_TABLE*)
{
    gEntryPointRecord.Calls += "D";
}

EFI_STATUS EFIAPI ProcessModuleEntryPointList(IN EFI_HANDLE, IN EFI_SYSTEM_TABLE*)
{
    gEntryPointRecord.Calls += "E";
    return gEntryPointRecord.EntryStatus;
}

//
// FakeMachine
//
namespace {

constexpr UINT16 kUartData = 0x3F8;
constexpr UINT16 kUartLineControl = 0x3FB;
constexpr UINT16 kUartLineStatus = 0x3FD;

FakeMachine* MachineOf(VOID* Context)
{
    return static_cast<FakeMachine*>(Context);
}

UINT64 EFIAPI FakeIoRead(VOID* Context, UINT16 Port, UINT8 Width)
{
    FakeMachine* Machine = MachineOf(Context);

    if (Port == kUartLineStatus) {
        // Counted instead of logged, so a loop that polls the status does not fill Log.
        Machine->LineStatusReads++;
        return Machine->LineStatus;
    }

    Machine->Log.push_back({ 'I', false, Port, Width, 0 });
    return ~0ULL;
}

VOID EFIAPI FakeIoWrite(VOID* Context, UINT16 Port, UINT8 Width, UINT64 Value)
{
    FakeMachine* Machine = MachineOf(Context);

    // Data bytes only; with the divisor latch open the same port is the divisor.
    if ((Port == kUartData) && (Width == 1) && ((Machine->LineControl & 0x80) == 0)) {
        // Example: after 0x80 is written to the line control port, a byte sent to 0x3F8 goes to
        // Log as a divisor write; after 0x03 it lands here again.
        Machine->Serial += static_cast<char>(Value);
        return;
    }

    // No return here: the write is remembered for the latch test above and still logged.
    if (Port == kUartLineControl) {
        Machine->LineControl = static_cast<UINT8>(Value);
    }

    Machine->Log.push_back({ 'I', true, Port, Width, Value });
}

UINT64 EFIAPI FakeMmioRead(VOID* Context, UINT64 Address, UINT8 Width)
{
    MachineOf(Context)->Log.push_back({ 'M', false, Address, Width, 0 });
    // Each byte differs, so a wrong width shows: cut to 4 bytes this is 0x55667788, to 2 bytes
    // 0x7788, to 1 byte 0x88.
    return 0x1122334455667788ULL;
}

VOID EFIAPI FakeMmioWrite(VOID* Context, UINT64 Address, UINT8 Width, UINT64 Value)
{
    MachineOf(Context)->Log.push_back({ 'M', true, Address, Width, Value });
}

UINT64 EFIAPI FakePciRead(VOID* Context, UINT64 Address, UINT8 Width)
{
    FakeMachine* Machine = MachineOf(Context);

    Machine->Log.push_back({ 'P', false, Address, Width, 0 });
    // The key is the exact address and Width plays no part: after a 4-byte write at 0x10, a read
    // at 0x11 still gives all ones.
    auto Found = Machine->PciSpace.find(Address);
    return (Found == Machine->PciSpace.end()) ? ~0ULL : Found->second;
}

VOID EFIAPI FakePciWrite(VOID* Context, UINT64 Address, UINT8 Width, UINT64 Value)
{
    FakeMachine* Machine = MachineOf(Context);

    Machine->Log.push_back({ 'P', true, Address, Width, Value });
    Machine->PciSpace[Address] = Value;
}

}   // namespace

FakeMachine::FakeMachine()
{
    // The interface carries this as the Context that MachineOf casts back, so the object must stay
    // at one address while attached.
    mInterface
        = { this, FakeIoRead, FakeIoWrite, FakeMmioRead, FakeMmioWrite, FakePciRead, FakePciWrite, nullptr, nullptr };
    HostMachineAttach(&mInterface);
}

FakeMachine::~FakeMachine()
{
    HostMachineAttach(nullptr);
}

//
// FakeBootServices
//
FakeBootServices* FakeBootServices::Current = nullptr;

namespace {

EFI_STATUS EFIAPI FakeAllocatePool(EFI_MEMORY_TYPE PoolType, UINTN Size, VOID** Buffer)
{
    FakeBootServices* Services = FakeBootServices::Current;

    // Refused calls return before the count, so they do not shift which allocation FailAllocation
    // picks.
    if ((PoolType != EfiBootServicesData) || (Buffer == nullptr)) {
        return EFI_INVALID_PARAMETER;
    }

    Services->Allocations++;
    // The count is raised first, which makes the number 1-based: with FailAllocation = 2 the first
    // call succeeds, the second fails and the third succeeds again. A failing call leaves *Buffer
    // unwritten.
    if (Services->Allocations == Services->FailAllocation) {
        return EFI_OUT_OF_RESOURCES;
    }

    *Buffer = std::malloc(Size == 0 ? 1 : Size);
    // Fresh pool is not zeroed: fill it so that a missing zeroing shows.
    std::memset(*Buffer, 0xA5, Size);
    // Counts successes only, so it is back at 0 once each buffer has been freed.
    Services->LiveAllocations++;
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FakeFreePool(VOID* Buffer)
{
    if (Buffer == nullptr) {
        return EFI_INVALID_PARAMETER;
    }

    std::free(Buffer);
    FakeBootServices::Current->LiveAllocations--;
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FakeLocateProtocol(EFI_GUID* Protocol, VOID*, VOID** Interface)
{
    FakeBootServices* Services = FakeBootServices::Current;

    Services->LocateCalls++;
    // Searched in the order of AddProtocol, so of two entries with the same GUID the earlier one
    // is returned.
    for (const auto& [Guid, Instance] : Services->Protocols) {
        if (std::memcmp(&Guid, Protocol, sizeof(Guid)) == 0) {
            *Interface = Instance;
            return EFI_SUCCESS;
        }
    }

    *Interface = nullptr;
    return EFI_NOT_FOUND;
}

}   // namespace

FakeBootServices::FakeBootServices()
{
    // Services not assigned below stay null pointers, so code under test can call only these
    // three.
    std::memset(&Table, 0, sizeof(Table));
    std::memset(&SystemTable, 0, sizeof(SystemTable));
    std::memset(&RuntimeServices, 0, sizeof(RuntimeServices));
    Table.AllocatePool = FakeAllocatePool;
    Table.FreePool = FakeFreePool;
    Table.LocateProtocol = FakeLocateProtocol;
    SystemTable.BootServices = &Table;
    SystemTable.RuntimeServices = &RuntimeServices;
    Install();
}

void FakeBootServices::Install()
{
    Current = this;
    gBS = &Table;
    gST = &SystemTable;
}

FakeBootServices::~FakeBootServices()
{
    // Cleared even if another object was installed in the meantime; that one needs Install again
    // before further use.
    gBS = nullptr;
    gST = nullptr;
    Current = nullptr;
}

void FakeBootServices::AddProtocol(const EFI_GUID& Guid, void* Interface)
{
    Protocols.emplace_back(Guid, Interface);
}

void FakeBootServices::AddConfigurationTable(const EFI_GUID& Guid, void* VendorTable)
{
    ConfigurationTable.push_back({ Guid, VendorTable });
    // push_back may move the array, so the pointer is refreshed on every addition; one read
    // earlier from the system table may be stale.
    SystemTable.ConfigurationTable = ConfigurationTable.data();
    SystemTable.NumberOfTableEntries = ConfigurationTable.size();
}

//
// HobListBuilder
//
HobListBuilder& HobListBuilder::AddGuidHob(const EFI_GUID& Name, const void* Data, size_t Size)
{
    // Rounds up to a multiple of 8 so that the next HOB starts aligned: 5 data bytes after the
    // 24-byte header give (24 + 5 + 7) & ~7 = 32. The result must fit the 16-bit HobLength.
    size_t Length = (sizeof(EFI_HOB_GUID_TYPE) + Size + 7) & ~size_t(7);
    EFI_HOB_GUID_TYPE Header = {};

    Header.Header.HobType = EFI_HOB_TYPE_GUID_EXTENSION;
    Header.Header.HobLength = static_cast<UINT16>(Length);
    Header.Name = Name;
    size_t Start = mBytes.size();
    mBytes.resize(Start + Length, 0);
    std::memcpy(&mBytes[Start], &Header, sizeof(Header));
    // With no data, Data may be null, and the index after the header could lie past the end of
    // mBytes.
    if (Size != 0) {
        std::memcpy(&mBytes[Start + sizeof(Header)], Data, Size);
    }

    return *this;
}

HobListBuilder& HobListBuilder::AddHob(UINT16 Type, UINT16 Length)
{
    EFI_HOB_GENERIC_HEADER Header = { Type, Length, 0 };
    size_t Start = mBytes.size();

    // The header is stored whole even when Length is less than its 8 bytes: a Length of 4 takes 8
    // bytes but declares 4, which lets a test build a malformed list.
    mBytes.resize(Start + std::max<size_t>(Length, sizeof(Header)), 0);
    std::memcpy(&mBytes[Start], &Header, sizeof(Header));
    return *this;
}

void* HobListBuilder::Finish()
{
    AddHob(EFI_HOB_TYPE_END_OF_HOB_LIST, sizeof(EFI_HOB_GENERIC_HEADER));
    // Rounds up to whole 64-bit words: 20 bytes take (20 + 7) / 8 = 3. The returned pointer
    // belongs to the builder and holds until the next Finish or its destruction.
    mStorage.assign((mBytes.size() + 7) / 8, 0);
    std::memcpy(mStorage.data(), mBytes.data(), mBytes.size());
    return mStorage.data();
}
