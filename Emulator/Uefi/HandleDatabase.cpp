/*
 * Keeps a table of handles, the protocol interfaces on each and the records of who opened them,
 * and answers install, lookup, open and notify requests with EFI statuses. Requests first resolve
 * a raw pointer to a live handle, then find the interface by GUID. Each install or reinstall
 * stamps the interface from one rising sequence counter and then signals the matching registered
 * events. Registration keys remember the last stamp they reported, so lookups by key step through
 * installs in order. Handles and registrations are only marked dead, not erased, because their
 * addresses are the values that callers hold.
 */
#include "HandleDatabase.h"

#include "DevicePath.h"
#include "EventDispatcher.h"
#include "Guid.h"
#include "KnownGuids.h"
#include "PoolAllocator.h"

#include <algorithm>
#include <cstring>

namespace Emulator {

// One protocol on one handle. It is held through a unique_ptr, so its address stays the same when
// the handle's list grows, and ProtocolsPerHandle can hand out pointers to Protocol.
struct HandleDatabase::Interface {
    EFI_GUID Protocol {};
    // Not owned: nothing here frees it. It is dereferenced only when the GUID is the device path
    // protocol; for other protocols it is just stored, compared and returned.
    void* Pointer { nullptr };
    // Stamps start at 1 and no two interfaces share one, so 0 can stand for "before every install"
    // in a search.
    uint64_t InstallSequence { 0 };
    std::vector<OpenProtocolRecord> Opens;
};

struct HandleDatabase::Handle {
    // Cleared by RemoveInterface when the last protocol goes and not set again, so a later install
    // cannot revive the handle.
    bool Alive { true };
    // Install order, which ProtocolsPerHandle reports.
    std::vector<std::unique_ptr<Interface>> Interfaces;
};

// The address of this record is the registration key given to the caller, so the record must stay
// put for as long as the database lives.
struct HandleDatabase::Registration {
    EFI_GUID Protocol {};
    EFI_EVENT Event { nullptr };
    // The install sequence of the last interface this key reported. A new key starts before
    // the first interface, so a notify kicked once after registering also sees what was
    // installed earlier, as the usual create-register-signal idiom expects.
    uint64_t LastSeen { 0 };
    // Cleared by ForgetEvent. A dead key gets no more signals, and lookups with it find nothing.
    bool Alive { true };
};

namespace {

// Either bit makes an open compete with other opens and block removal of the interface. Opens
// without these bits do neither.
constexpr uint32_t DriverExclusivity = EFI_OPEN_PROTOCOL_BY_DRIVER | EFI_OPEN_PROTOCOL_EXCLUSIVE;

[[nodiscard]] bool IsDriverOpen(OpenProtocolRecord const& open)
{
    return (open.Attributes & DriverExclusivity) != 0;
}

}

// Both services are kept by reference and must outlive the database.
HandleDatabase::HandleDatabase(PoolAllocator& pool, EventDispatcher& events)
    : m_pool(pool)
    , m_events(events)
{
}

// Defined here because the header only declares Interface, Handle and Registration, and destroying
// a unique_ptr needs the complete type.
HandleDatabase::~HandleDatabase() = default;

// Compares addresses without dereferencing the argument, so a stale or made-up EFI_HANDLE just
// yields nullptr. Handles without a protocol left count as unknown too.
HandleDatabase::Handle* HandleDatabase::FindHandle(EFI_HANDLE handle) const
{
    if (handle == nullptr)
        return nullptr;
    for (auto const& candidate : m_handles) {
        if (candidate.get() == handle)
            return candidate->Alive ? candidate.get() : nullptr;
    }
    return nullptr;
}

// Same address lookup as FindHandle, for notify keys: an unknown key and one whose event was
// forgotten both give nullptr.
HandleDatabase::Registration* HandleDatabase::FindRegistration(void* registration) const
{
    for (auto const& candidate : m_registrations) {
        if (candidate.get() == registration)
            return candidate->Alive ? candidate.get() : nullptr;
    }
    return nullptr;
}

// The first match is the only one, because the install paths refuse a GUID that the handle already
// carries. The result is mutable even though the method is const, and the open and reinstall paths
// rely on that.
HandleDatabase::Interface* HandleDatabase::FindInterface(Handle& handle, EFI_GUID const& protocol) const
{
    for (auto const& interface : handle.Interfaces) {
        if (SameGuid(interface->Protocol, protocol))
            return interface.get();
    }
    return nullptr;
}

// Returns the live interface with the smallest stamp above the given one. With stamps 3, 7 and 9
// for a protocol, a sequence of 3 gives the one stamped 7, and 9 gives nullptr. All handles have
// to be scanned, because an old handle may carry a recent stamp after a reinstall or a later
// addition.
HandleDatabase::Interface* HandleDatabase::NextInstalledSince(EFI_GUID const& protocol, uint64_t sequence) const
{
    Interface* best = nullptr;
    for (auto const& handle : m_handles) {
        if (!handle->Alive)
            continue;
        auto* interface = FindInterface(*handle, protocol);
        if (interface != nullptr && interface->InstallSequence > sequence
            && (best == nullptr || interface->InstallSequence < best->InstallSequence))
            best = interface;
    }
    return best;
}

// The new handle is alive but empty, so the caller must add an interface straight away to keep the
// rule that a live handle has at least one protocol. The returned reference survives growth of
// m_handles, since the vector holds pointers.
HandleDatabase::Handle& HandleDatabase::NewHandle()
{
    m_handles.push_back(std::make_unique<Handle>());
    return *m_handles.back();
}

// Does no checking: the caller must already have ruled out a duplicate GUID on this handle. It
// does not signal either, so that several interfaces can be added before NotifyInstalled runs.
void HandleDatabase::AddInterface(Handle& handle, EFI_GUID const& protocol, void* pointer)
{
    auto interface = std::make_unique<Interface>();
    interface->Protocol = protocol;
    interface->Pointer = pointer;
    // Incremented before use, so the first interface gets 1 and is found by a search that starts
    // at 0.
    interface->InstallSequence = ++m_installSequence;
    handle.Interfaces.push_back(std::move(interface));
}

// Drops the interface together with its open records. Callers run CheckRemovable first, as nothing
// here looks at who still has it open.
void HandleDatabase::RemoveInterface(Handle& handle, EFI_GUID const& protocol)
{
    std::erase_if(handle.Interfaces, [&](auto const& interface) { return SameGuid(interface->Protocol, protocol); });
    if (handle.Interfaces.empty())
        handle.Alive = false;
}

// Signals in registration order, once for each registration and matching protocol, so an event
// registered twice for one GUID is signalled twice. Call it only after the interfaces are in
// place, because a notify function will look them up.
void HandleDatabase::NotifyInstalled(std::span<EFI_GUID const> protocols)
{
    // Collected first: a notify function that runs at once may change the registrations.
    std::vector<EFI_EVENT> events;
    for (auto const& registration : m_registrations) {
        if (!registration->Alive)
            continue;
        for (auto const& protocol : protocols) {
            if (SameGuid(registration->Protocol, protocol))
                events.push_back(registration->Event);
        }
    }
    for (auto* event : events)
        (void)m_events.SignalEvent(event);
}

// Compares the path bytes with every live handle's device path, including the handle about to be
// installed on. A path whose size cannot be determined is never reported as a duplicate.
bool HandleDatabase::HasDevicePathElsewhere(EFI_DEVICE_PATH_PROTOCOL const* path) const
{
    auto const size = DevicePathInstanceSize(path);
    if (!size.has_value())
        return false;
    for (auto const& handle : m_handles) {
        if (!handle->Alive)
            continue;
        auto const* existing = FindInterface(*handle, KnownGuids::DevicePathProtocol);
        if (existing == nullptr)
            continue;
        auto const* existingPath = static_cast<EFI_DEVICE_PATH_PROTOCOL const*>(existing->Pointer);
        auto const existingSize = DevicePathInstanceSize(existingPath);
        // The sizes are compared first, so memcmp stays within both paths. An existing path
        // without a size differs from the known one and is skipped.
        if (existingSize == size && std::memcmp(existingPath, path, *size) == 0)
            return true;
    }
    return false;
}

// Validates a whole batch without changing anything. A null handle means that a new one will be
// created, so only the pairs themselves can clash.
EFI_STATUS HandleDatabase::CheckInstall(Handle* handle, std::span<ProtocolInterfacePair const> pairs) const
{
    // This pass must finish before the next one, which dereferences every Protocol pointer without
    // testing it.
    for (auto const& pair : pairs) {
        if (pair.Protocol == nullptr)
            return EFI_INVALID_PARAMETER;
        if (SameGuid(*pair.Protocol, KnownGuids::DevicePathProtocol)
            && HasDevicePathElsewhere(static_cast<EFI_DEVICE_PATH_PROTOCOL const*>(pair.Interface)))
            return EFI_ALREADY_STARTED;
    }
    for (size_t i = 0; i < pairs.size(); ++i) {
        if (handle != nullptr && FindInterface(*handle, *pairs[i].Protocol) != nullptr)
            return EFI_INVALID_PARAMETER;
        // Compares each pair with the earlier ones, so three pairs need the comparisons 1-0, 2-0
        // and 2-1. Without this a batch could put the same GUID on a handle twice, since neither
        // copy is there yet when FindInterface looks.
        for (size_t j = 0; j < i; ++j) {
            if (SameGuid(*pairs[i].Protocol, *pairs[j].Protocol))
                return EFI_INVALID_PARAMETER;
        }
    }
    return EFI_SUCCESS;
}

// The caller must name the exact pointer that is installed; the right GUID with another pointer
// counts as not found. Opens that are neither by driver nor exclusive do not stop a removal.
EFI_STATUS HandleDatabase::CheckRemovable(Handle& handle, EFI_GUID const& protocol, void* pointer) const
{
    auto const* interface = FindInterface(handle, protocol);
    if (interface == nullptr || interface->Pointer != pointer)
        return EFI_NOT_FOUND;
    // A driver that holds the protocol would have to be stopped first; nothing stops it here.
    if (std::any_of(interface->Opens.begin(), interface->Opens.end(), IsDriverOpen))
        return EFI_ACCESS_DENIED;
    return EFI_SUCCESS;
}

EFI_STATUS HandleDatabase::InstallProtocolInterface(
    EFI_HANDLE* handle, EFI_GUID const* protocol, EFI_INTERFACE_TYPE interfaceType, void* interface)
{
    if (handle == nullptr || protocol == nullptr || interfaceType != EFI_NATIVE_INTERFACE)
        return EFI_INVALID_PARAMETER;
    // Stays in scope until the return, so it covers both the change to the database and the
    // signalling.
    ScopedTplRaise lock(m_events, TPL_NOTIFY);
    Handle* target = nullptr;
    // A null *handle asks for a new handle, while a non-null one must already be live.
    if (*handle != nullptr) {
        target = FindHandle(*handle);
        if (target == nullptr)
            return EFI_INVALID_PARAMETER;
        if (FindInterface(*target, *protocol) != nullptr)
            return EFI_INVALID_PARAMETER;
    }
    if (target == nullptr)
        target = &NewHandle();
    // The interface is stored and *handle written before any event is signalled, so a notify
    // function that runs at once finds both in place.
    AddInterface(*target, *protocol, interface);
    *handle = target;
    auto const installed = *protocol;
    NotifyInstalled({ &installed, 1 });
    return EFI_SUCCESS;
}

EFI_STATUS HandleDatabase::InstallMultipleProtocolInterfaces(
    EFI_HANDLE* handle, std::span<ProtocolInterfacePair const> pairs)
{
    if (handle == nullptr)
        return EFI_INVALID_PARAMETER;
    ScopedTplRaise lock(m_events, TPL_NOTIFY);
    Handle* target = nullptr;
    if (*handle != nullptr) {
        target = FindHandle(*handle);
        if (target == nullptr)
            return EFI_INVALID_PARAMETER;
    }
    // Everything is checked before anything is installed, so a refused call leaves no trace.
    if (auto const status = CheckInstall(target, pairs); status != EFI_SUCCESS)
        return status;
    // An empty batch succeeds, but must return before NewHandle, which would otherwise leave a
    // live handle with no protocol.
    if (pairs.empty())
        return EFI_SUCCESS;
    if (target == nullptr)
        target = &NewHandle();
    // The GUIDs are gathered so that signalling starts only after the whole batch is installed; a
    // notify for the first protocol can then already find the last one.
    std::vector<EFI_GUID> installed;
    for (auto const& pair : pairs) {
        AddInterface(*target, *pair.Protocol, pair.Interface);
        installed.push_back(*pair.Protocol);
    }
    *handle = target;
    NotifyInstalled(installed);
    return EFI_SUCCESS;
}

// Swaps the pointer in place, so the handle stays alive and the protocol keeps its position in the
// handle's list. It is refused while a driver or exclusive open is recorded.
EFI_STATUS HandleDatabase::ReinstallProtocolInterface(
    EFI_HANDLE handle, EFI_GUID const* protocol, void* oldInterface, void* newInterface)
{
    auto* target = FindHandle(handle);
    if (target == nullptr || protocol == nullptr)
        return EFI_INVALID_PARAMETER;
    ScopedTplRaise lock(m_events, TPL_NOTIFY);
    if (auto const status = CheckRemovable(*target, *protocol, oldInterface); status != EFI_SUCCESS)
        return status;
    auto* interface = FindInterface(*target, *protocol);
    interface->Pointer = newInterface;
    // The fresh stamp makes the interface count as newly installed, so keys that already reported
    // it will report it again. It also moves it behind older installs in LocateProtocol's order.
    interface->InstallSequence = ++m_installSequence;
    interface->Opens.clear();
    auto const installed = *protocol;
    NotifyInstalled({ &installed, 1 });
    return EFI_SUCCESS;
}

// Removing the last protocol also ends the handle, after which the same EFI_HANDLE is rejected as
// invalid.
EFI_STATUS HandleDatabase::UninstallProtocolInterface(EFI_HANDLE handle, EFI_GUID const* protocol, void* interface)
{
    auto* target = FindHandle(handle);
    if (target == nullptr || protocol == nullptr)
        return EFI_INVALID_PARAMETER;
    if (auto const status = CheckRemovable(*target, *protocol, interface); status != EFI_SUCCESS)
        return status;
    RemoveInterface(*target, *protocol);
    return EFI_SUCCESS;
}

// Checks every pair before removing the first, so a refusal changes nothing. All refusals come
// back as EFI_INVALID_PARAMETER, whatever CheckRemovable said.
EFI_STATUS HandleDatabase::UninstallMultipleProtocolInterfaces(
    EFI_HANDLE handle, std::span<ProtocolInterfacePair const> pairs)
{
    auto* target = FindHandle(handle);
    if (target == nullptr)
        return EFI_INVALID_PARAMETER;
    for (size_t i = 0; i < pairs.size(); ++i) {
        if (pairs[i].Protocol == nullptr)
            return EFI_INVALID_PARAMETER;
        if (CheckRemovable(*target, *pairs[i].Protocol, pairs[i].Interface) != EFI_SUCCESS)
            return EFI_INVALID_PARAMETER;
        // Repeated GUIDs need their own test: nothing has been removed yet, so both copies pass
        // CheckRemovable.
        for (size_t j = 0; j < i; ++j) {
            if (SameGuid(*pairs[i].Protocol, *pairs[j].Protocol))
                return EFI_INVALID_PARAMETER;
        }
    }
    for (auto const& pair : pairs)
        RemoveInterface(*target, *pair.Protocol);
    return EFI_SUCCESS;
}

// A plain lookup that adds no open record, unlike OpenProtocol. *interface is cleared when the
// protocol is absent, but left untouched when a parameter is invalid.
EFI_STATUS HandleDatabase::HandleProtocol(EFI_HANDLE handle, EFI_GUID const* protocol, void** interface)
{
    if (protocol == nullptr || interface == nullptr)
        return EFI_INVALID_PARAMETER;
    auto* target = FindHandle(handle);
    if (target == nullptr)
        return EFI_INVALID_PARAMETER;
    auto const* found = FindInterface(*target, *protocol);
    if (found == nullptr) {
        *interface = nullptr;
        return EFI_UNSUPPORTED;
    }
    *interface = found->Pointer;
    return EFI_SUCCESS;
}

EFI_STATUS HandleDatabase::LocateProtocol(EFI_GUID const* protocol, void* registration, void** interface)
{
    if (protocol == nullptr || interface == nullptr)
        return EFI_INVALID_PARAMETER;
    *interface = nullptr;
    if (registration != nullptr) {
        // With a key, the GUID searched for is the one registered; the protocol argument only has
        // to be non-null. Each successful call moves the key forward by one interface, and after
        // the last one it reports EFI_NOT_FOUND until another install.
        auto* key = FindRegistration(registration);
        if (key == nullptr)
            return EFI_NOT_FOUND;
        auto const* next = NextInstalledSince(key->Protocol, key->LastSeen);
        if (next == nullptr)
            return EFI_NOT_FOUND;
        key->LastSeen = next->InstallSequence;
        *interface = next->Pointer;
        return EFI_SUCCESS;
    }
    // Picks the interface with the oldest stamp, which need not be on the oldest handle.
    auto const* first = NextInstalledSince(*protocol, 0);
    if (first == nullptr)
        return EFI_NOT_FOUND;
    *interface = first->Pointer;
    return EFI_SUCCESS;
}

// Lists matches in handle creation order. The caller must have passed IsValidSearch, because
// ByProtocol dereferences the GUID. With advanceRegistration false a notify key is only peeked at,
// so the same search can be repeated.
std::vector<HandleDatabase::Handle*> HandleDatabase::Search(
    EFI_LOCATE_SEARCH_TYPE searchType, EFI_GUID const* protocol, void* searchKey, bool advanceRegistration)
{
    std::vector<Handle*> found;
    switch (searchType) {
    // The global qualifier is needed because the member function AllHandles hides the enumerator
    // inside this class.
    case ::AllHandles:
        for (auto const& handle : m_handles) {
            if (handle->Alive)
                found.push_back(handle.get());
        }
        break;
    case ByProtocol:
        for (auto const& handle : m_handles) {
            if (handle->Alive && FindInterface(*handle, *protocol) != nullptr)
                found.push_back(handle.get());
        }
        break;
    case ByRegisterNotify: {
        // One handle per call: the next one installed since the key last reported.
        auto* key = FindRegistration(searchKey);
        if (key == nullptr)
            break;
        auto const* next = NextInstalledSince(key->Protocol, key->LastSeen);
        if (next == nullptr)
            break;
        // NextInstalledSince returns an interface, not its handle, so the owner is found by
        // comparing interface addresses. Only one handle can match.
        for (auto const& handle : m_handles) {
            if (handle->Alive && FindInterface(*handle, key->Protocol) == next)
                found.push_back(handle.get());
        }
        if (advanceRegistration)
            key->LastSeen = next->InstallSequence;
        break;
    }
    }
    return found;
}

namespace {

// Only the argument that the search type uses has to be present. A value outside the three known
// types falls through to false.
[[nodiscard]] bool IsValidSearch(EFI_LOCATE_SEARCH_TYPE searchType, EFI_GUID const* protocol, void* searchKey)
{
    switch (searchType) {
    case ::AllHandles:
        return true;
    case ByProtocol:
        return protocol != nullptr;
    case ByRegisterNotify:
        return searchKey != nullptr;
    }
    return false;
}

}

EFI_STATUS HandleDatabase::LocateHandle(
    EFI_LOCATE_SEARCH_TYPE searchType, EFI_GUID const* protocol, void* searchKey, UINTN* bufferSize, EFI_HANDLE* buffer)
{
    if (bufferSize == nullptr || !IsValidSearch(searchType, protocol, searchKey))
        return EFI_INVALID_PARAMETER;
    // Searches without advancing first, so that a notify key does not lose its handle when the
    // call then fails on the buffer.
    auto const found = Search(searchType, protocol, searchKey, false);
    if (found.empty()) {
        *bufferSize = 0;
        return EFI_NOT_FOUND;
    }
    auto const needed = found.size() * sizeof(EFI_HANDLE);
    // Tested before the buffer pointer, so a caller may ask for the size with a null buffer and a
    // size of 0. With three matches and 8-byte handles, a size of 16 is too small and is replaced
    // by 24.
    if (*bufferSize < needed) {
        *bufferSize = needed;
        return EFI_BUFFER_TOO_SMALL;
    }
    if (buffer == nullptr)
        return EFI_INVALID_PARAMETER;
    (void)Search(searchType, protocol, searchKey, true);
    std::copy(found.begin(), found.end(), buffer);
    *bufferSize = needed;
    return EFI_SUCCESS;
}

EFI_STATUS HandleDatabase::LocateHandleBuffer(EFI_LOCATE_SEARCH_TYPE searchType, EFI_GUID const* protocol,
    void* searchKey, UINTN* numberOfHandles, EFI_HANDLE** buffer)
{
    if (numberOfHandles == nullptr || buffer == nullptr || !IsValidSearch(searchType, protocol, searchKey))
        return EFI_INVALID_PARAMETER;
    *numberOfHandles = 0;
    *buffer = nullptr;
    auto const found = Search(searchType, protocol, searchKey, false);
    if (found.empty())
        return EFI_NOT_FOUND;
    void* memory = nullptr;
    // Allocated before the key advances, so running out of memory leaves the handle to be reported
    // by the next call. On success the pool buffer passes to the caller; the database keeps no
    // reference to it.
    if (m_pool.AllocatePool(EfiBootServicesData, found.size() * sizeof(EFI_HANDLE), &memory) != EFI_SUCCESS)
        return EFI_OUT_OF_RESOURCES;
    (void)Search(searchType, protocol, searchKey, true);
    auto* handles = static_cast<EFI_HANDLE*>(memory);
    std::copy(found.begin(), found.end(), handles);
    *numberOfHandles = found.size();
    *buffer = handles;
    return EFI_SUCCESS;
}

// Finds the handle that carries the protocol and whose device path is the longest prefix of the
// given one, then moves *devicePath past the matched part. If handles match 12 and 20 bytes of a
// 30-byte path, the second wins and the pointer advances by 20. Both outputs stay untouched on
// failure.
EFI_STATUS HandleDatabase::LocateDevicePath(
    EFI_GUID const* protocol, EFI_DEVICE_PATH_PROTOCOL** devicePath, EFI_HANDLE* device)
{
    if (protocol == nullptr || devicePath == nullptr || *devicePath == nullptr || device == nullptr)
        return EFI_INVALID_PARAMETER;
    auto const* source = *devicePath;
    auto const sourceSize = DevicePathInstanceSize(source);
    if (!sourceSize.has_value())
        return EFI_INVALID_PARAMETER;

    Handle* bestHandle = nullptr;
    size_t bestSize = 0;
    for (auto const& handle : m_handles) {
        if (!handle->Alive || FindInterface(*handle, *protocol) == nullptr)
            continue;
        auto const* pathInterface = FindInterface(*handle, KnownGuids::DevicePathProtocol);
        if (pathInterface == nullptr)
            continue;
        auto const* path = static_cast<EFI_DEVICE_PATH_PROTOCOL const*>(pathInterface->Pointer);
        auto const size = DevicePathInstanceSize(path);
        // Equal bytes mean equal nodes, so a byte prefix always ends on a node boundary.
        if (!size.has_value() || *size > *sourceSize || std::memcmp(path, source, *size) != 0)
            continue;
        // The comparison is strict, so of two equally long matches the handle created first wins.
        // The null test lets a match of size 0 count as well.
        if (bestHandle == nullptr || *size > bestSize) {
            bestHandle = handle.get();
            bestSize = *size;
        }
    }
    if (bestHandle == nullptr)
        return EFI_NOT_FOUND;
    *devicePath = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(reinterpret_cast<uint8_t*>(*devicePath) + bestSize);
    *device = bestHandle;
    return EFI_SUCCESS;
}

EFI_STATUS HandleDatabase::OpenProtocol(EFI_HANDLE handle, EFI_GUID const* protocol, void** interface,
    EFI_HANDLE agentHandle, EFI_HANDLE controllerHandle, uint32_t attributes)
{
    if (protocol == nullptr)
        return EFI_INVALID_PARAMETER;
    // A test open is the one kind that returns no pointer, so it alone may pass a null interface.
    if (attributes != EFI_OPEN_PROTOCOL_TEST_PROTOCOL && interface == nullptr)
        return EFI_INVALID_PARAMETER;
    auto* target = FindHandle(handle);
    if (target == nullptr)
        return EFI_INVALID_PARAMETER;

    // Matches the whole attribute value, not single bits, so the only combination accepted is
    // by-driver with exclusive. The get, test and by-handle-protocol opens do not have their agent
    // and controller handles checked.
    switch (attributes) {
    case EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER:
        if (!IsHandle(agentHandle) || !IsHandle(controllerHandle) || handle == controllerHandle)
            return EFI_INVALID_PARAMETER;
        break;
    case EFI_OPEN_PROTOCOL_BY_DRIVER:
    case EFI_OPEN_PROTOCOL_BY_DRIVER | EFI_OPEN_PROTOCOL_EXCLUSIVE:
        if (!IsHandle(agentHandle) || !IsHandle(controllerHandle))
            return EFI_INVALID_PARAMETER;
        break;
    case EFI_OPEN_PROTOCOL_EXCLUSIVE:
        if (!IsHandle(agentHandle))
            return EFI_INVALID_PARAMETER;
        break;
    case EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL:
    case EFI_OPEN_PROTOCOL_GET_PROTOCOL:
    case EFI_OPEN_PROTOCOL_TEST_PROTOCOL:
        break;
    default:
        return EFI_INVALID_PARAMETER;
    }

    auto* found = FindInterface(*target, *protocol);
    if (found == nullptr) {
        if (attributes != EFI_OPEN_PROTOCOL_TEST_PROTOCOL)
            *interface = nullptr;
        return EFI_UNSUPPORTED;
    }

    // Decides whether a competing open may proceed. If agent 1 holds the interface by driver, a
    // second by-driver open from agent 1 gets EFI_ALREADY_STARTED, while any by-driver or
    // exclusive open from agent 2, or a purely exclusive one from agent 1, gets EFI_ACCESS_DENIED.
    // An interface therefore has at most one such record at a time. Other kinds of open skip this
    // block and succeed even while an exclusive open is held.
    if ((attributes & DriverExclusivity) != 0) {
        bool sameAgentByDriver = false;
        bool otherAgentByDriver = false;
        bool exclusiveHeld = false;
        for (auto const& open : found->Opens) {
            if ((open.Attributes & EFI_OPEN_PROTOCOL_BY_DRIVER) != 0) {
                if (open.AgentHandle == agentHandle)
                    sameAgentByDriver = true;
                else
                    otherAgentByDriver = true;
            }
            if ((open.Attributes & EFI_OPEN_PROTOCOL_EXCLUSIVE) != 0)
                exclusiveHeld = true;
        }
        bool const byDriver = (attributes & EFI_OPEN_PROTOCOL_BY_DRIVER) != 0;
        // Must come before the general refusal, which also tests sameAgentByDriver. The pointer is
        // still returned along with the error status.
        if (byDriver && sameAgentByDriver) {
            *interface = found->Pointer;
            return EFI_ALREADY_STARTED;
        }
        // A real core would stop the other driver for an exclusive open; nothing stops it here.
        if (otherAgentByDriver || exclusiveHeld || sameAgentByDriver)
            return EFI_ACCESS_DENIED;
    }

    // Returns before *interface is written and before a record is made, so testing leaves no
    // trace.
    if (attributes == EFI_OPEN_PROTOCOL_TEST_PROTOCOL)
        return EFI_SUCCESS;
    *interface = found->Pointer;
    // Repeating an identical open raises the count of the existing record. This only happens for
    // non-competing opens, since a repeated by-driver or exclusive one was turned away above.
    for (auto& open : found->Opens) {
        if (open.AgentHandle == agentHandle && open.ControllerHandle == controllerHandle
            && open.Attributes == attributes) {
            ++open.OpenCount;
            return EFI_SUCCESS;
        }
    }
    found->Opens.push_back({ agentHandle, controllerHandle, attributes, 1 });
    return EFI_SUCCESS;
}

// Removes every record of this agent and controller pair, whatever its attributes or count: one
// close drops a record whose OpenCount is 3. A null controller is accepted and matches records
// that were opened without one.
EFI_STATUS HandleDatabase::CloseProtocol(
    EFI_HANDLE handle, EFI_GUID const* protocol, EFI_HANDLE agentHandle, EFI_HANDLE controllerHandle)
{
    auto* target = FindHandle(handle);
    if (target == nullptr || protocol == nullptr || !IsHandle(agentHandle))
        return EFI_INVALID_PARAMETER;
    if (controllerHandle != nullptr && !IsHandle(controllerHandle))
        return EFI_INVALID_PARAMETER;
    auto* found = FindInterface(*target, *protocol);
    if (found == nullptr)
        return EFI_NOT_FOUND;
    auto const removed = std::erase_if(found->Opens, [&](OpenProtocolRecord const& open) {
        return open.AgentHandle == agentHandle && open.ControllerHandle == controllerHandle;
    });
    return removed == 0 ? EFI_NOT_FOUND : EFI_SUCCESS;
}

EFI_STATUS HandleDatabase::OpenProtocolInformation(
    EFI_HANDLE handle, EFI_GUID const* protocol, EFI_OPEN_PROTOCOL_INFORMATION_ENTRY** entryBuffer, UINTN* entryCount)
{
    if (protocol == nullptr || entryBuffer == nullptr || entryCount == nullptr)
        return EFI_INVALID_PARAMETER;
    auto* target = FindHandle(handle);
    if (target == nullptr)
        return EFI_INVALID_PARAMETER;
    auto const* found = FindInterface(*target, *protocol);
    if (found == nullptr)
        return EFI_NOT_FOUND;
    void* memory = nullptr;
    auto const count = found->Opens.size();
    if (m_pool.AllocatePool(EfiBootServicesData, count * sizeof(EFI_OPEN_PROTOCOL_INFORMATION_ENTRY), &memory)
        != EFI_SUCCESS)
        return EFI_OUT_OF_RESOURCES;
    // The entries are copies, so later opens and closes do not change what the caller received.
    auto* entries = static_cast<EFI_OPEN_PROTOCOL_INFORMATION_ENTRY*>(memory);
    for (size_t i = 0; i < count; ++i) {
        auto const& open = found->Opens[i];
        entries[i] = { open.AgentHandle, open.ControllerHandle, open.Attributes, open.OpenCount };
    }
    *entryBuffer = entries;
    *entryCount = count;
    return EFI_SUCCESS;
}

EFI_STATUS HandleDatabase::ProtocolsPerHandle(EFI_HANDLE handle, EFI_GUID*** protocolBuffer, UINTN* protocolBufferCount)
{
    if (protocolBuffer == nullptr || protocolBufferCount == nullptr)
        return EFI_INVALID_PARAMETER;
    auto* target = FindHandle(handle);
    if (target == nullptr)
        return EFI_INVALID_PARAMETER;
    void* memory = nullptr;
    auto const count = target->Interfaces.size();
    if (m_pool.AllocatePool(EfiBootServicesData, count * sizeof(EFI_GUID*), &memory) != EFI_SUCCESS)
        return EFI_OUT_OF_RESOURCES;
    auto* guids = static_cast<EFI_GUID**>(memory);
    // The array is the caller's, but its elements point into the database and stay valid only
    // until the protocol is uninstalled. A reinstall keeps them valid, as it reuses the same
    // Interface.
    for (size_t i = 0; i < count; ++i)
        guids[i] = &target->Interfaces[i]->Protocol;
    *protocolBuffer = guids;
    *protocolBufferCount = count;
    return EFI_SUCCESS;
}

EFI_STATUS HandleDatabase::RegisterProtocolNotify(EFI_GUID const* protocol, EFI_EVENT event, void** registration)
{
    if (protocol == nullptr || registration == nullptr || !m_events.IsEvent(event))
        return EFI_INVALID_PARAMETER;
    auto record = std::make_unique<Registration>();
    record->Protocol = *protocol;
    record->Event = event;
    *registration = record.get();
    m_registrations.push_back(std::move(record));
    return EFI_SUCCESS;
}

// Marks every registration of the event instead of erasing it, so an old key cannot match the
// address of a newer record.
void HandleDatabase::ForgetEvent(EFI_EVENT event)
{
    for (auto& registration : m_registrations) {
        if (registration->Event == event)
            registration->Alive = false;
    }
}

// Goes through the batch install with one pair, so it applies the same duplicate and device path
// checks and signals the same events. The local handle parameter receives the new handle when it
// started as null.
ErrorOr<EFI_HANDLE> HandleDatabase::Install(EFI_GUID const& protocol, void* interface, EFI_HANDLE handle)
{
    ProtocolInterfacePair const pair { &protocol, interface };
    auto const status = InstallMultipleProtocolInterfaces(&handle, { &pair, 1 });
    if (status != EFI_SUCCESS)
        return Error { status, "cannot install protocol " + FormatGuid(protocol) };
    return handle;
}

ErrorOr<EFI_HANDLE> HandleDatabase::InstallDevicePath(std::span<uint8_t const> path, EFI_HANDLE handle)
{
    auto const* nodes = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL const*>(path.data());
    // The end node must lie within the given bytes, because later size lookups walk the stored
    // path without being told its length.
    auto const size = DevicePathSize(nodes, path.size());
    if (!size.has_value() || *size > path.size())
        return Error { EFI_INVALID_PARAMETER, "the device path has no end node within its bytes" };
    // Each copy is a separately allocated vector, so the address installed below stays valid as
    // the list grows. Copies are kept until the database is destroyed, even if the protocol is
    // uninstalled earlier.
    m_ownedDevicePaths.push_back(std::make_unique<std::vector<uint8_t>>(path.begin(), path.end()));
    return Install(KnownGuids::DevicePathProtocol, m_ownedDevicePaths.back()->data(), handle);
}

// Looks up the installed pointer for the caller, so the pointer check in CheckRemovable passes and
// only a driver or exclusive open can still refuse the removal.
ErrorOr<void> HandleDatabase::Uninstall(EFI_HANDLE handle, EFI_GUID const& protocol)
{
    auto* target = FindHandle(handle);
    if (target == nullptr)
        return Error { EFI_INVALID_PARAMETER, "no such handle" };
    auto const* interface = FindInterface(*target, protocol);
    if (interface == nullptr)
        return Error { EFI_NOT_FOUND, "protocol " + FormatGuid(protocol) + " is not on the handle" };
    auto const status = UninstallProtocolInterface(handle, &protocol, interface->Pointer);
    if (status != EFI_SUCCESS)
        return Error { status, "cannot uninstall protocol " + FormatGuid(protocol) };
    return {};
}

// Returns the oldest surviving install, as LocateProtocol does without a key. A nullptr result can
// also mean that the protocol was installed with a null interface.
void* HandleDatabase::Find(EFI_GUID const& protocol) const
{
    auto const* first = NextInstalledSince(protocol, 0);
    return first == nullptr ? nullptr : first->Pointer;
}

void* HandleDatabase::Find(EFI_HANDLE handle, EFI_GUID const& protocol) const
{
    auto* target = FindHandle(handle);
    if (target == nullptr)
        return nullptr;
    auto const* interface = FindInterface(*target, protocol);
    return interface == nullptr ? nullptr : interface->Pointer;
}

std::vector<EFI_HANDLE> HandleDatabase::HandlesWith(EFI_GUID const& protocol) const
{
    std::vector<EFI_HANDLE> handles;
    for (auto const& handle : m_handles) {
        if (handle->Alive && FindInterface(*handle, protocol) != nullptr)
            handles.push_back(handle.get());
    }
    return handles;
}

std::vector<EFI_HANDLE> HandleDatabase::AllHandles() const
{
    std::vector<EFI_HANDLE> handles;
    for (auto const& handle : m_handles) {
        if (handle->Alive)
            handles.push_back(handle.get());
    }
    return handles;
}

// Returns a copy. An unknown handle, a missing protocol and a protocol nobody opened all give an
// empty list.
std::vector<OpenProtocolRecord> HandleDatabase::OpenRecords(EFI_HANDLE handle, EFI_GUID const& protocol) const
{
    auto* target = FindHandle(handle);
    if (target == nullptr)
        return {};
    auto const* interface = FindInterface(*target, protocol);
    return interface == nullptr ? std::vector<OpenProtocolRecord> {} : interface->Opens;
}

// In install order. Since a live handle has at least one protocol, an empty result means that the
// handle is not live.
std::vector<EFI_GUID> HandleDatabase::ProtocolsOn(EFI_HANDLE handle) const
{
    std::vector<EFI_GUID> protocols;
    if (auto* target = FindHandle(handle)) {
        for (auto const& interface : target->Interfaces)
            protocols.push_back(interface->Protocol);
    }
    return protocols;
}

// Counts live handles only; m_handles also holds the dead ones, so its size is no substitute.
size_t HandleDatabase::HandleCount() const
{
    return static_cast<size_t>(
        std::count_if(m_handles.begin(), m_handles.end(), [](auto const& handle) { return handle->Alive; }));
}

size_t HandleDatabase::NotifyRegistrations() const
{
    return static_cast<size_t>(std::count_if(
        m_registrations.begin(), m_registrations.end(), [](auto const& registration) { return registration->Alive; }));
}

}
