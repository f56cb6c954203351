/*
 * Implements the functions behind the boot and runtime services tables that a driver calls. The
 * functions carry no context of their own, so each one that needs state finds the current
 * UefiEnvironment and passes its arguments to the part that does the work: pool, events, handles,
 * drivers, tables or variables. Most go through Serve, which notes the call, lets an injected
 * fault replace it and only then runs the body. The variadic services take the same path through
 * ServeMultiple, while services without a status to return are at most counted. The two Fill
 * functions at the end put the functions into the tables.
 */
#include "ServiceTables.h"

#include "Crc32.h"
#include "UefiEnvironment.h"

#include <cstring>
#include <initializer_list>
#include <span>
#include <vector>

namespace Emulator {

namespace {

// Without a live environment (a driver calling through a table it kept past its boot)
// every service fails softly.
constexpr EFI_STATUS NoEnvironment = EFI_NOT_READY;

// A variadic install names at most this many protocols; past it the list is taken as
// missing its NULL terminator.
constexpr size_t MaximumProtocolPairs = 64;

// The common path of the services that return a status. An injected failure returns before the
// body runs, so output parameters stay untouched and no state changes, but the call has been noted
// and counted all the same. The protocols are the GUIDs the call names, offered to rules narrowed
// to one GUID; entries may be null.
template<typename Body>
EFI_STATUS Serve(UefiService service, std::initializer_list<EFI_GUID const*> protocols, Body body)
{
    auto* environment = UefiEnvironment::Current();
    if (environment == nullptr)
        return NoEnvironment;
    environment->NoteServiceCall(service);
    // The span only borrows the initializer list, whose array lives until the caller's full
    // expression ends, so it must not be kept beyond this call.
    if (auto const failure = environment->Faults().Intercept(service, { protocols.begin(), protocols.size() }))
        return *failure;
    return body(*environment);
}

// For calls that offer no GUID: a rule narrowed to a protocol cannot match them, a rule for the
// service alone can.
template<typename Body>
EFI_STATUS Serve(UefiService service, Body body)
{
    return Serve(service, {}, body);
}

// For services the emulator does not carry out. They still go through Serve, so an attempt is
// counted, and an injected status takes the place of EFI_UNSUPPORTED.
EFI_STATUS Unsupported(UefiService service)
{
    return Serve(service, [](UefiEnvironment&) -> EFI_STATUS { return EFI_UNSUPPORTED; });
}

//
// Task priority.
//

EFI_TPL EFIAPI RaiseTpl(EFI_TPL newTpl)
{
    // A TPL is returned, not a status, so there is no way to report a failure: the call is counted
    // but the rules are not consulted, and a rule set for RaiseTPL stays pending.
    auto* environment = UefiEnvironment::Current();
    // Gives a driver without an environment a valid level to hand back to RestoreTpl, which then
    // does nothing.
    if (environment == nullptr)
        return TPL_APPLICATION;
    environment->Faults().Count(UefiService::RaiseTPL);
    return environment->Events().RaiseTpl(newTpl);
}

VOID EFIAPI RestoreTpl(EFI_TPL oldTpl)
{
    auto* environment = UefiEnvironment::Current();
    if (environment == nullptr)
        return;
    environment->Faults().Count(UefiService::RestoreTPL);
    environment->Events().RestoreTpl(oldTpl);
}

//
// Memory.
//

EFI_STATUS EFIAPI AllocatePages(
    EFI_ALLOCATE_TYPE type, EFI_MEMORY_TYPE memoryType, UINTN pages, EFI_PHYSICAL_ADDRESS* memory)
{
    // Page requests are outside the pool's own fault numbering, so a rule for this service is the
    // way to make a chosen one fail.
    return Serve(UefiService::AllocatePages, [&](UefiEnvironment& environment) -> EFI_STATUS {
        return environment.Pool().AllocatePages(type, memoryType, pages, memory);
    });
}

EFI_STATUS EFIAPI FreePages(EFI_PHYSICAL_ADDRESS memory, UINTN pages)
{
    // An injected failure leaves the run allocated, so it still shows in the outstanding pages.
    return Serve(UefiService::FreePages,
        [&](UefiEnvironment& environment) -> EFI_STATUS { return environment.Pool().FreePages(memory, pages); });
}

EFI_STATUS EFIAPI GetMemoryMap(UINTN*, EFI_MEMORY_DESCRIPTOR*, UINTN*, UINTN*, UINT32*)
{
    return Unsupported(UefiService::GetMemoryMap);
}

EFI_STATUS EFIAPI AllocatePool(EFI_MEMORY_TYPE type, UINTN size, VOID** buffer)
{
    // Two sets of faults apply here, and the service rules come first. A call they fail does not
    // reach the pool and gets no number there: if a rule fails the second service call, the third
    // one is the pool's call 2.
    return Serve(UefiService::AllocatePool, [&](UefiEnvironment& environment) -> EFI_STATUS {
        return environment.Pool().AllocatePool(type, size, buffer);
    });
}

EFI_STATUS EFIAPI FreePool(VOID* buffer)
{
    // When a rule fails this call, the block stays in the pool and counts as outstanding until it
    // is freed by another call.
    return Serve(UefiService::FreePool,
        [&](UefiEnvironment& environment) -> EFI_STATUS { return environment.Pool().FreePool(buffer); });
}

//
// Events.
//

EFI_STATUS EFIAPI CreateEvent(
    UINT32 type, EFI_TPL notifyTpl, EFI_EVENT_NOTIFY notifyFunction, VOID* notifyContext, EFI_EVENT* event)
{
    // The null argument is the event group, which this older service has no parameter for. It
    // shares the event code with CreateEventEx but has its own counter and rules.
    return Serve(UefiService::CreateEvent, [&](UefiEnvironment& environment) -> EFI_STATUS {
        return environment.Events().CreateEvent(type, notifyTpl, notifyFunction, notifyContext, nullptr, event);
    });
}

EFI_STATUS EFIAPI CreateEventEx(UINT32 type, EFI_TPL notifyTpl, EFI_EVENT_NOTIFY notifyFunction,
    CONST VOID* notifyContext, CONST EFI_GUID* eventGroup, EFI_EVENT* event)
{
    // The group is offered as the call's GUID, so a rule can fail the creation of events for one
    // group only. A null group just matches no such rule.
    return Serve(UefiService::CreateEventEx, { eventGroup }, [&](UefiEnvironment& environment) -> EFI_STATUS {
        return environment.Events().CreateEvent(type, notifyTpl, notifyFunction, notifyContext, eventGroup, event);
    });
}

EFI_STATUS EFIAPI SetTimer(EFI_EVENT, EFI_TIMER_DELAY, UINT64)
{
    // The arguments are not looked at, so the answer is the same for a cancel as for setting a
    // timer.
    return Unsupported(UefiService::SetTimer);
}

EFI_STATUS EFIAPI WaitForEvent(UINTN numberOfEvents, EFI_EVENT* events, UINTN* index)
{
    return Serve(UefiService::WaitForEvent, [&](UefiEnvironment& environment) -> EFI_STATUS {
        return environment.Events().WaitForEvent(numberOfEvents, events, index);
    });
}

EFI_STATUS EFIAPI SignalEvent(EFI_EVENT event)
{
    return Serve(UefiService::SignalEvent,
        [&](UefiEnvironment& environment) -> EFI_STATUS { return environment.Events().SignalEvent(event); });
}

EFI_STATUS EFIAPI CloseEvent(EFI_EVENT event)
{
    return Serve(UefiService::CloseEvent,
        [&](UefiEnvironment& environment) -> EFI_STATUS { return environment.Events().CloseEvent(event); });
}

EFI_STATUS EFIAPI CheckEvent(EFI_EVENT event)
{
    return Serve(UefiService::CheckEvent,
        [&](UefiEnvironment& environment) -> EFI_STATUS { return environment.Events().CheckEvent(event); });
}

//
// Protocol handler services.
//

EFI_STATUS EFIAPI InstallProtocolInterface(
    EFI_HANDLE* handle, EFI_GUID* protocol, EFI_INTERFACE_TYPE interfaceType, VOID* interface)
{
    // The GUID is passed to the rules before anything has checked it, which is fine for null:
    // Intercept skips null entries and the call goes on to the handle code.
    return Serve(UefiService::InstallProtocolInterface, { protocol }, [&](UefiEnvironment& environment) -> EFI_STATUS {
        return environment.Handles().InstallProtocolInterface(handle, protocol, interfaceType, interface);
    });
}

EFI_STATUS EFIAPI ReinstallProtocolInterface(
    EFI_HANDLE handle, EFI_GUID* protocol, VOID* oldInterface, VOID* newInterface)
{
    return Serve(
        UefiService::ReinstallProtocolInterface, { protocol }, [&](UefiEnvironment& environment) -> EFI_STATUS {
            return environment.Handles().ReinstallProtocolInterface(handle, protocol, oldInterface, newInterface);
        });
}

EFI_STATUS EFIAPI UninstallProtocolInterface(EFI_HANDLE handle, EFI_GUID* protocol, VOID* interface)
{
    return Serve(
        UefiService::UninstallProtocolInterface, { protocol }, [&](UefiEnvironment& environment) -> EFI_STATUS {
            return environment.Handles().UninstallProtocolInterface(handle, protocol, interface);
        });
}

EFI_STATUS EFIAPI HandleProtocol(EFI_HANDLE handle, EFI_GUID* protocol, VOID** interface)
{
    // Counted apart from OpenProtocol: a rule for one does not affect the other, even if a driver
    // uses both to reach the same interface.
    return Serve(UefiService::HandleProtocol, { protocol }, [&](UefiEnvironment& environment) -> EFI_STATUS {
        return environment.Handles().HandleProtocol(handle, protocol, interface);
    });
}

EFI_STATUS EFIAPI RegisterProtocolNotify(EFI_GUID* protocol, EFI_EVENT event, VOID** registration)
{
    return Serve(UefiService::RegisterProtocolNotify, { protocol }, [&](UefiEnvironment& environment) -> EFI_STATUS {
        return environment.Handles().RegisterProtocolNotify(protocol, event, registration);
    });
}

EFI_STATUS EFIAPI LocateHandle(
    EFI_LOCATE_SEARCH_TYPE searchType, EFI_GUID* protocol, VOID* searchKey, UINTN* bufferSize, EFI_HANDLE* buffer)
{
    // A search that is not by protocol may come with a null GUID; rules narrowed to a GUID then
    // pass it by.
    return Serve(UefiService::LocateHandle, { protocol }, [&](UefiEnvironment& environment) -> EFI_STATUS {
        return environment.Handles().LocateHandle(searchType, protocol, searchKey, bufferSize, buffer);
    });
}

EFI_STATUS EFIAPI LocateDevicePath(EFI_GUID* protocol, EFI_DEVICE_PATH_PROTOCOL** devicePath, EFI_HANDLE* device)
{
    return Serve(UefiService::LocateDevicePath, { protocol }, [&](UefiEnvironment& environment) -> EFI_STATUS {
        return environment.Handles().LocateDevicePath(protocol, devicePath, device);
    });
}

EFI_STATUS EFIAPI InstallConfigurationTable(EFI_GUID* guid, VOID* table)
{
    return Serve(UefiService::InstallConfigurationTable, { guid }, [&](UefiEnvironment& environment) -> EFI_STATUS {
        // The table goes in before the group is signalled, so a notified function that looks it up
        // sees the new state. The GUID is dereferenced only after Install has reported success.
        auto const status = environment.Tables().Install(guid, table);
        // Whoever waits for the table is told, as a core signals the table's GUID as a group.
        if (status == EFI_SUCCESS)
            environment.SignalEventGroup(*guid);
        return status;
    });
}

EFI_STATUS EFIAPI OpenProtocol(EFI_HANDLE handle, EFI_GUID* protocol, VOID** interface, EFI_HANDLE agentHandle,
    EFI_HANDLE controllerHandle, UINT32 attributes)
{
    return Serve(UefiService::OpenProtocol, { protocol }, [&](UefiEnvironment& environment) -> EFI_STATUS {
        return environment.Handles().OpenProtocol(
            handle, protocol, interface, agentHandle, controllerHandle, attributes);
    });
}

EFI_STATUS EFIAPI CloseProtocol(
    EFI_HANDLE handle, EFI_GUID* protocol, EFI_HANDLE agentHandle, EFI_HANDLE controllerHandle)
{
    return Serve(UefiService::CloseProtocol, { protocol }, [&](UefiEnvironment& environment) -> EFI_STATUS {
        return environment.Handles().CloseProtocol(handle, protocol, agentHandle, controllerHandle);
    });
}

EFI_STATUS EFIAPI OpenProtocolInformation(
    EFI_HANDLE handle, EFI_GUID* protocol, EFI_OPEN_PROTOCOL_INFORMATION_ENTRY** entryBuffer, UINTN* entryCount)
{
    return Serve(UefiService::OpenProtocolInformation, { protocol }, [&](UefiEnvironment& environment) -> EFI_STATUS {
        return environment.Handles().OpenProtocolInformation(handle, protocol, entryBuffer, entryCount);
    });
}

EFI_STATUS EFIAPI ProtocolsPerHandle(EFI_HANDLE handle, EFI_GUID*** protocolBuffer, UINTN* protocolBufferCount)
{
    // The GUIDs are the result here, not an argument, so there is nothing to offer to narrowed
    // rules.
    return Serve(UefiService::ProtocolsPerHandle, [&](UefiEnvironment& environment) -> EFI_STATUS {
        return environment.Handles().ProtocolsPerHandle(handle, protocolBuffer, protocolBufferCount);
    });
}

EFI_STATUS EFIAPI LocateHandleBuffer(
    EFI_LOCATE_SEARCH_TYPE searchType, EFI_GUID* protocol, VOID* searchKey, UINTN* numberOfHandles, EFI_HANDLE** buffer)
{
    return Serve(UefiService::LocateHandleBuffer, { protocol }, [&](UefiEnvironment& environment) -> EFI_STATUS {
        return environment.Handles().LocateHandleBuffer(searchType, protocol, searchKey, numberOfHandles, buffer);
    });
}

EFI_STATUS EFIAPI LocateProtocol(EFI_GUID* protocol, VOID* registration, VOID** interface)
{
    return Serve(UefiService::LocateProtocol, { protocol }, [&](UefiEnvironment& environment) -> EFI_STATUS {
        return environment.Handles().LocateProtocol(protocol, registration, interface);
    });
}

// Collects the GUID pointers in the form Intercept takes, in the order of the call. The GUIDs
// themselves remain the caller's and are not copied.
std::vector<EFI_GUID const*> ProtocolsOf(std::span<ProtocolInterfacePair const> pairs)
{
    std::vector<EFI_GUID const*> protocols;
    for (auto const& pair : pairs)
        protocols.push_back(pair.Protocol);
    return protocols;
}

// The (GUID, interface) pairs of a variadic protocol service, up to the NULL GUID that ends
// them; false when no NULL came within the pairs a caller could mean.
bool ReadProtocolPairs(__builtin_ms_va_list& arguments, std::vector<ProtocolInterfacePair>& pairs)
{
    while (pairs.size() < MaximumProtocolPairs) {
        // The list is read strictly in turn, GUID then interface. The NULL that ends it has no
        // interface after it, so the second read must wait until the GUID is known not to be null.
        auto* protocol = __builtin_va_arg(arguments, EFI_GUID*);
        if (protocol == nullptr)
            return true;
        auto* interface = __builtin_va_arg(arguments, void*);
        pairs.push_back({ protocol, interface });
    }
    // The limit keeps a list without its NULL from being read on through the stack without end.
    // The pairs gathered so far stay in the vector.
    return false;
}

// Serve for the variadic services, whose GUIDs are known only at run time. The body is a plain
// function pointer, so it cannot capture; what it needs of the caller's arguments travels in the
// untyped argument.
EFI_STATUS ServeMultiple(UefiService service, std::vector<ProtocolInterfacePair> const& pairs, bool terminated,
    EFI_STATUS (*body)(UefiEnvironment&, std::span<ProtocolInterfacePair const>, void*), void* argument)
{
    auto* environment = UefiEnvironment::Current();
    if (environment == nullptr)
        return NoEnvironment;
    environment->NoteServiceCall(service);
    auto const protocols = ProtocolsOf(pairs);
    if (auto const failure = environment->Faults().Intercept(service, protocols))
        return *failure;
    // Tested after the count and the rules, so a call with a broken list is still counted and can
    // still be given an injected status. No pair of such a list is installed or removed.
    if (!terminated)
        return EFI_INVALID_PARAMETER;
    return body(*environment, pairs, argument);
}

// For a call with handle, A, a, B, b, NULL, the reader returns true with the pairs (A, a) and (B,
// b). A rule narrowed to either A or B then matches, and it fails the whole call before anything
// is installed.
EFI_STATUS EFIAPI InstallMultipleProtocolInterfaces(EFI_HANDLE* handle, ...)
{
    std::vector<ProtocolInterfacePair> pairs;
    // EFIAPI functions take their arguments by the Microsoft convention, so the matching va_list
    // is needed; the ordinary one of a System V host would look in the wrong places.
    __builtin_ms_va_list arguments;
    __builtin_ms_va_start(arguments, handle);
    bool const terminated = ReadProtocolPairs(arguments, pairs);
    __builtin_ms_va_end(arguments);
    return ServeMultiple(
        UefiService::InstallMultipleProtocolInterfaces, pairs, terminated,
        [](UefiEnvironment& environment, std::span<ProtocolInterfacePair const> list, void* target) {
            return environment.Handles().InstallMultipleProtocolInterfaces(static_cast<EFI_HANDLE*>(target), list);
        },
        handle);
}

EFI_STATUS EFIAPI UninstallMultipleProtocolInterfaces(EFI_HANDLE handle, ...)
{
    std::vector<ProtocolInterfacePair> pairs;
    __builtin_ms_va_list arguments;
    __builtin_ms_va_start(arguments, handle);
    bool const terminated = ReadProtocolPairs(arguments, pairs);
    __builtin_ms_va_end(arguments);
    // Here the handle itself travels as the untyped argument, where the install passes a pointer
    // to one. The two lambdas cast it back accordingly and must not be swapped.
    return ServeMultiple(
        UefiService::UninstallMultipleProtocolInterfaces, pairs, terminated,
        [](UefiEnvironment& environment, std::span<ProtocolInterfacePair const> list, void* target) {
            return environment.Handles().UninstallMultipleProtocolInterfaces(static_cast<EFI_HANDLE>(target), list);
        },
        handle);
}

//
// Images and boot control: images are started by the host, and there is no OS to hand over to.
//

EFI_STATUS EFIAPI LoadImage(BOOLEAN, EFI_HANDLE, EFI_DEVICE_PATH_PROTOCOL*, VOID*, UINTN, EFI_HANDLE*)
{
    // The output handle is not written, so a driver must go by the status alone.
    return Unsupported(UefiService::LoadImage);
}

EFI_STATUS EFIAPI StartImage(EFI_HANDLE, UINTN*, CHAR16**)
{
    return Unsupported(UefiService::StartImage);
}

EFI_STATUS EFIAPI Exit(EFI_HANDLE, EFI_STATUS, UINTN, CHAR16*)
{
    // Unlike on real firmware, control comes back to the image that called, with an error status.
    return Unsupported(UefiService::Exit);
}

EFI_STATUS EFIAPI UnloadImage(EFI_HANDLE)
{
    return Unsupported(UefiService::UnloadImage);
}

EFI_STATUS EFIAPI ExitBootServices(EFI_HANDLE, UINTN)
{
    // Boot services stay usable after this call, as nothing has been handed over.
    return Unsupported(UefiService::ExitBootServices);
}

EFI_STATUS EFIAPI ConnectController(EFI_HANDLE controller, EFI_HANDLE* driverImageHandles,
    EFI_DEVICE_PATH_PROTOCOL* remainingDevicePath, BOOLEAN recursive)
{
    return Serve(UefiService::ConnectController, [&](UefiEnvironment& environment) -> EFI_STATUS {
        // BOOLEAN is a byte, so any nonzero value counts as true.
        return environment.Drivers().ConnectController(
            controller, driverImageHandles, remainingDevicePath, recursive != 0);
    });
}

EFI_STATUS EFIAPI DisconnectController(EFI_HANDLE controller, EFI_HANDLE driverImageHandle, EFI_HANDLE childHandle)
{
    return Serve(UefiService::DisconnectController, [&](UefiEnvironment& environment) -> EFI_STATUS {
        return environment.Drivers().DisconnectController(controller, driverImageHandle, childHandle);
    });
}

//
// Miscellaneous.
//

EFI_STATUS EFIAPI GetNextMonotonicCount(UINT64* count)
{
    return Serve(UefiService::GetNextMonotonicCount, [&](UefiEnvironment& environment) -> EFI_STATUS {
        // Checked before the counter is asked, so a call with a null pointer does not use up a
        // value.
        if (count == nullptr)
            return EFI_INVALID_PARAMETER;
        *count = environment.NextMonotonicCount();
        return EFI_SUCCESS;
    });
}

// No time passes in the emulator; the stall is only counted.
EFI_STATUS EFIAPI Stall(UINTN microseconds)
{
    // An injected failure comes before the body, so the time of a failed stall is not added.
    return Serve(UefiService::Stall, [&](UefiEnvironment& environment) -> EFI_STATUS {
        environment.AddStall(microseconds);
        return EFI_SUCCESS;
    });
}

EFI_STATUS EFIAPI SetWatchdogTimer(UINTN, UINT64, UINTN, CHAR16*)
{
    // Accepts any timeout and arms nothing, so a driver that disables the watchdog at its start
    // carries on normally.
    return Serve(UefiService::SetWatchdogTimer, [](UefiEnvironment&) -> EFI_STATUS { return EFI_SUCCESS; });
}

EFI_STATUS EFIAPI CalculateCrc32(VOID* data, UINTN dataSize, UINT32* crc32)
{
    return Serve(UefiService::CalculateCrc32, [&](UefiEnvironment&) -> EFI_STATUS {
        // An empty buffer is refused, not given the checksum of zero bytes, and the output is left
        // as it was.
        if (data == nullptr || dataSize == 0 || crc32 == nullptr)
            return EFI_INVALID_PARAMETER;
        *crc32 = Crc32(data, dataSize);
        return EFI_SUCCESS;
    });
}

// Works without an environment as well, just uncounted: there is no status through which the
// caller could learn that the copy was left out.
VOID EFIAPI CopyMem(VOID* destination, VOID* source, UINTN length)
{
    if (auto* environment = UefiEnvironment::Current())
        environment->Faults().Count(UefiService::CopyMem);
    // UEFI lets the two buffers overlap, which memmove allows and memcpy does not. The length test
    // keeps null pointers with length 0 away from it, as the C library does not permit them even
    // then.
    if (length != 0)
        std::memmove(destination, source, length);
}

VOID EFIAPI SetMem(VOID* buffer, UINTN size, UINT8 value)
{
    if (auto* environment = UefiEnvironment::Current())
        environment->Faults().Count(UefiService::SetMem);
    // The size and value come in the opposite order to memset.
    if (size != 0)
        std::memset(buffer, value, size);
}

//
// Runtime services.
//

EFI_STATUS EFIAPI GetVariable(CHAR16* name, EFI_GUID* vendor, UINT32* attributes, UINTN* dataSize, VOID* data)
{
    // The vendor GUID serves as the call's GUID, so a rule can fail reads of one vendor's
    // variables and leave the others alone.
    return Serve(UefiService::GetVariable, { vendor }, [&](UefiEnvironment& environment) -> EFI_STATUS {
        return environment.Variables().GetVariable(name, vendor, attributes, dataSize, data);
    });
}

EFI_STATUS EFIAPI GetNextVariableName(UINTN* nameSize, CHAR16* name, EFI_GUID* vendor)
{
    // The vendor is both input and output here, naming the previous variable, and is not offered
    // to the rules; only a rule without a GUID can fail this call.
    return Serve(UefiService::GetNextVariableName, [&](UefiEnvironment& environment) -> EFI_STATUS {
        return environment.Variables().GetNextVariableName(nameSize, name, vendor);
    });
}

EFI_STATUS EFIAPI SetVariable(CHAR16* name, EFI_GUID* vendor, UINT32 attributes, UINTN dataSize, VOID* data)
{
    // A failure injected here leaves the stored variables as they were, since the store is not
    // reached.
    return Serve(UefiService::SetVariable, { vendor }, [&](UefiEnvironment& environment) -> EFI_STATUS {
        return environment.Variables().SetVariable(name, vendor, attributes, dataSize, data);
    });
}

// The shared answer of the runtime services that are not emulated. Unlike Unsupported, it bypasses
// Serve: these services have no UefiService value, so they are neither counted nor open to
// injected faults, and they give the same status without an environment.
EFI_STATUS EFIAPI RuntimeUnsupported()
{
    return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI GetTime(EFI_TIME*, VOID*)
{
    return RuntimeUnsupported();
}
EFI_STATUS EFIAPI SetTime(EFI_TIME*)
{
    return RuntimeUnsupported();
}
EFI_STATUS EFIAPI GetWakeupTime(BOOLEAN*, BOOLEAN*, EFI_TIME*)
{
    return RuntimeUnsupported();
}
EFI_STATUS EFIAPI SetWakeupTime(BOOLEAN, EFI_TIME*)
{
    return RuntimeUnsupported();
}
EFI_STATUS EFIAPI SetVirtualAddressMap(UINTN, UINTN, UINT32, EFI_MEMORY_DESCRIPTOR*)
{
    return RuntimeUnsupported();
}
// The pointer is left unconverted, in line with SetVirtualAddressMap, which installs no map.
EFI_STATUS EFIAPI ConvertPointer(UINTN, VOID**)
{
    return RuntimeUnsupported();
}
EFI_STATUS EFIAPI GetNextHighMonotonicCount(UINT32*)
{
    return RuntimeUnsupported();
}
EFI_STATUS EFIAPI UpdateCapsule(VOID**, UINTN, EFI_PHYSICAL_ADDRESS)
{
    return RuntimeUnsupported();
}
EFI_STATUS EFIAPI QueryCapsuleCapabilities(VOID**, UINTN, UINT64*, EFI_RESET_TYPE*)
{
    return RuntimeUnsupported();
}
EFI_STATUS EFIAPI QueryVariableInfo(UINT32, UINT64*, UINT64*, UINT64*)
{
    return RuntimeUnsupported();
}

// A reset cannot happen in the middle of a test; it is recorded and the call returns.
VOID EFIAPI ResetSystem(EFI_RESET_TYPE, EFI_STATUS, UINTN, VOID*)
{
    // There is no UefiService value for a reset, so it has no call counter; the environment's own
    // record is the trace it leaves.
    if (auto* environment = UefiEnvironment::Current())
        environment->NoteResetRequest();
}

}

// Sets the members after the table's header and leaves the header alone. A checksum over the table
// therefore has to be computed after this has run.
void FillBootServices(EFI_BOOT_SERVICES& table)
{
    table.RaiseTPL = RaiseTpl;
    table.RestoreTPL = RestoreTpl;
    table.AllocatePages = AllocatePages;
    table.FreePages = FreePages;
    table.GetMemoryMap = GetMemoryMap;
    table.AllocatePool = AllocatePool;
    table.FreePool = FreePool;
    table.CreateEvent = CreateEvent;
    table.SetTimer = SetTimer;
    table.WaitForEvent = WaitForEvent;
    table.SignalEvent = SignalEvent;
    table.CloseEvent = CloseEvent;
    table.CheckEvent = CheckEvent;
    table.InstallProtocolInterface = InstallProtocolInterface;
    table.ReinstallProtocolInterface = ReinstallProtocolInterface;
    table.UninstallProtocolInterface = UninstallProtocolInterface;
    table.HandleProtocol = HandleProtocol;
    // A slot the UEFI table keeps between HandleProtocol and RegisterProtocolNotify; it has no
    // function.
    table.Reserved = nullptr;
    table.RegisterProtocolNotify = RegisterProtocolNotify;
    table.LocateHandle = LocateHandle;
    table.LocateDevicePath = LocateDevicePath;
    table.InstallConfigurationTable = InstallConfigurationTable;
    table.LoadImage = LoadImage;
    table.StartImage = StartImage;
    table.Exit = Exit;
    table.UnloadImage = UnloadImage;
    table.ExitBootServices = ExitBootServices;
    table.GetNextMonotonicCount = GetNextMonotonicCount;
    table.Stall = Stall;
    table.SetWatchdogTimer = SetWatchdogTimer;
    table.ConnectController = ConnectController;
    table.DisconnectController = DisconnectController;
    table.OpenProtocol = OpenProtocol;
    table.CloseProtocol = CloseProtocol;
    table.OpenProtocolInformation = OpenProtocolInformation;
    table.ProtocolsPerHandle = ProtocolsPerHandle;
    table.LocateHandleBuffer = LocateHandleBuffer;
    table.LocateProtocol = LocateProtocol;
    table.InstallMultipleProtocolInterfaces = InstallMultipleProtocolInterfaces;
    table.UninstallMultipleProtocolInterfaces = UninstallMultipleProtocolInterfaces;
    table.CalculateCrc32 = CalculateCrc32;
    table.CopyMem = CopyMem;
    table.SetMem = SetMem;
    table.CreateEventEx = CreateEventEx;
}

// As with the boot services, the header is left to the caller. The three variable services go
// through Serve, ResetSystem is recorded, and the other ten answer EFI_UNSUPPORTED, so no slot is
// left for a driver to call through null.
void FillRuntimeServices(EFI_RUNTIME_SERVICES& table)
{
    table.GetTime = GetTime;
    table.SetTime = SetTime;
    table.GetWakeupTime = GetWakeupTime;
    table.SetWakeupTime = SetWakeupTime;
    table.SetVirtualAddressMap = SetVirtualAddressMap;
    table.ConvertPointer = ConvertPointer;
    table.GetVariable = GetVariable;
    table.GetNextVariableName = GetNextVariableName;
    table.SetVariable = SetVariable;
    table.GetNextHighMonotonicCount = GetNextHighMonotonicCount;
    table.ResetSystem = ResetSystem;
    table.UpdateCapsule = UpdateCapsule;
    table.QueryCapsuleCapabilities = QueryCapsuleCapabilities;
    table.QueryVariableInfo = QueryVariableInfo;
}

}
