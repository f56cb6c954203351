// Shared by the platform library tests: the record of the entry-point lists, a fake
// machine behind the host back ends, fake boot services and a HOB list builder.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <Uefi.h>
#include <Pi/PiHob.h>
#include <Host/HostMachine.h>

struct ENTRY_POINT_RECORD {
    std::string Calls;                      // "C", "E", "D" in the order they ran
    EFI_STATUS EntryStatus = EFI_SUCCESS;   // what the module entry returns
};

extern ENTRY_POINT_RECORD gEntryPointRecord;

// One access the fake machine saw.
struct MACHINE_ACCESS {
    char Space;   // 'I' port, 'M' MMIO, 'P' PCI configuration
    bool Write;
    UINT64 Address;
    UINT8 Width;
    UINT64 Value;
    bool operator==(const MACHINE_ACCESS&) const = default;
};

// The emulated machine as the host back ends see it: a UART at 0x3F8 whose line
// status is LineStatus, and a PCI configuration space of stored values. Attached
// for the life of the object.
class FakeMachine {
public:
    FakeMachine();
    ~FakeMachine();
    FakeMachine(const FakeMachine&) = delete;
    FakeMachine& operator=(const FakeMachine&) = delete;

    std::string Serial;                // bytes written to the UART's THR
    std::vector<MACHINE_ACCESS> Log;   // every access but UART data and status
    UINT8 LineStatus = 0x60;           // THR and transmitter empty
    UINT64 LineStatusReads = 0;
    UINT8 LineControl = 0;               // last LCR write (DLAB in bit 7)
    std::map<UINT64, UINT64> PciSpace;   // address -> value; absent reads all ones

private:
    HOST_MACHINE_INTERFACE mInterface;
};

// Boot services with a counted pool, a protocol table and a configuration table,
// installed as gBS and gST for the life of the object.
class FakeBootServices {
public:
    FakeBootServices();
    ~FakeBootServices();
    FakeBootServices(const FakeBootServices&) = delete;
    FakeBootServices& operator=(const FakeBootServices&) = delete;

    // Makes this object gBS, gST and the fakes' target again (the constructor does so once).
    void Install();
    void AddProtocol(const EFI_GUID& Guid, void* Interface);
    void AddConfigurationTable(const EFI_GUID& Guid, void* Table);

    EFI_BOOT_SERVICES Table;
    EFI_SYSTEM_TABLE SystemTable;
    EFI_RUNTIME_SERVICES RuntimeServices;
    UINTN LiveAllocations = 0;
    UINTN Allocations = 0;
    UINTN FailAllocation = 0;   // 1-based allocation that fails; 0 none
    UINTN LocateCalls = 0;
    std::vector<std::pair<EFI_GUID, void*>> Protocols;
    std::vector<EFI_CONFIGURATION_TABLE> ConfigurationTable;

    static FakeBootServices* Current;
};

// A HOB list in 8-byte aligned storage, ended by an end-of-list HOB on Finish.
class HobListBuilder {
public:
    HobListBuilder& AddGuidHob(const EFI_GUID& Name, const void* Data, size_t Size);
    HobListBuilder& AddHob(UINT16 Type, UINT16 Length);   // raw header plus zeros
    void* Finish();

private:
    std::vector<UINT8> mBytes;
    std::vector<UINT64> mStorage;
};
