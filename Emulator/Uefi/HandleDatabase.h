#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include <Uefi.h>

#include "ErrorOr.h"

namespace Emulator {

class EventDispatcher;
class PoolAllocator;

// One protocol GUID and its interface, as the variadic services take them in pairs.
struct ProtocolInterfacePair {
    EFI_GUID const* Protocol { nullptr };
    void* Interface { nullptr };
};

// One OpenProtocol record of a protocol on a handle, as OpenProtocolInformation reports it.
struct OpenProtocolRecord {
    EFI_HANDLE AgentHandle { nullptr };
    EFI_HANDLE ControllerHandle { nullptr };
    uint32_t Attributes { 0 };
    uint32_t OpenCount { 0 };
};

// The handle database: handles, the protocol interfaces on them, who opened which, and the
// notifications of protocol installs. A handle exists while it carries a protocol.
class HandleDatabase {
public:
    HandleDatabase(PoolAllocator& pool, EventDispatcher& events);
    ~HandleDatabase();
    HandleDatabase(HandleDatabase const&) = delete;
    HandleDatabase& operator=(HandleDatabase const&) = delete;

    // The services, with their EFI statuses.
    [[nodiscard]] EFI_STATUS InstallProtocolInterface(
        EFI_HANDLE* handle, EFI_GUID const* protocol, EFI_INTERFACE_TYPE interfaceType, void* interface);
    [[nodiscard]] EFI_STATUS InstallMultipleProtocolInterfaces(
        EFI_HANDLE* handle, std::span<ProtocolInterfacePair const> pairs);
    [[nodiscard]] EFI_STATUS ReinstallProtocolInterface(
        EFI_HANDLE handle, EFI_GUID const* protocol, void* oldInterface, void* newInterface);
    [[nodiscard]] EFI_STATUS UninstallProtocolInterface(EFI_HANDLE handle, EFI_GUID const* protocol, void* interface);
    [[nodiscard]] EFI_STATUS UninstallMultipleProtocolInterfaces(
        EFI_HANDLE handle, std::span<ProtocolInterfacePair const> pairs);
    [[nodiscard]] EFI_STATUS HandleProtocol(EFI_HANDLE handle, EFI_GUID const* protocol, void** interface);
    [[nodiscard]] EFI_STATUS LocateProtocol(EFI_GUID const* protocol, void* registration, void** interface);
    [[nodiscard]] EFI_STATUS LocateHandle(EFI_LOCATE_SEARCH_TYPE searchType, EFI_GUID const* protocol, void* searchKey,
        UINTN* bufferSize, EFI_HANDLE* buffer);
    [[nodiscard]] EFI_STATUS LocateHandleBuffer(EFI_LOCATE_SEARCH_TYPE searchType, EFI_GUID const* protocol,
        void* searchKey, UINTN* numberOfHandles, EFI_HANDLE** buffer);
    [[nodiscard]] EFI_STATUS LocateDevicePath(
        EFI_GUID const* protocol, EFI_DEVICE_PATH_PROTOCOL** devicePath, EFI_HANDLE* device);
    [[nodiscard]] EFI_STATUS OpenProtocol(EFI_HANDLE handle, EFI_GUID const* protocol, void** interface,
        EFI_HANDLE agentHandle, EFI_HANDLE controllerHandle, uint32_t attributes);
    [[nodiscard]] EFI_STATUS CloseProtocol(
        EFI_HANDLE handle, EFI_GUID const* protocol, EFI_HANDLE agentHandle, EFI_HANDLE controllerHandle);
    [[nodiscard]] EFI_STATUS OpenProtocolInformation(EFI_HANDLE handle, EFI_GUID const* protocol,
        EFI_OPEN_PROTOCOL_INFORMATION_ENTRY** entryBuffer, UINTN* entryCount);
    [[nodiscard]] EFI_STATUS ProtocolsPerHandle(
        EFI_HANDLE handle, EFI_GUID*** protocolBuffer, UINTN* protocolBufferCount);
    [[nodiscard]] EFI_STATUS RegisterProtocolNotify(EFI_GUID const* protocol, EFI_EVENT event, void** registration);

    // Host side: what a platform's other drivers would install, and what anyone could find.
    // A NULL handle makes a new one; the result is the handle the protocol went on.
    [[nodiscard]] ErrorOr<EFI_HANDLE> Install(EFI_GUID const& protocol, void* interface, EFI_HANDLE handle = nullptr);
    // Installs a copy of the path, owned by the database, as the handle's device path.
    [[nodiscard]] ErrorOr<EFI_HANDLE> InstallDevicePath(std::span<uint8_t const> path, EFI_HANDLE handle = nullptr);
    [[nodiscard]] ErrorOr<void> Uninstall(EFI_HANDLE handle, EFI_GUID const& protocol);
    [[nodiscard]] void* Find(EFI_GUID const& protocol) const;
    [[nodiscard]] void* Find(EFI_HANDLE handle, EFI_GUID const& protocol) const;
    [[nodiscard]] std::vector<EFI_HANDLE> HandlesWith(EFI_GUID const& protocol) const;
    [[nodiscard]] std::vector<EFI_HANDLE> AllHandles() const;
    [[nodiscard]] std::vector<OpenProtocolRecord> OpenRecords(EFI_HANDLE handle, EFI_GUID const& protocol) const;
    [[nodiscard]] std::vector<EFI_GUID> ProtocolsOn(EFI_HANDLE handle) const;
    [[nodiscard]] bool IsHandle(EFI_HANDLE handle) const { return FindHandle(handle) != nullptr; }
    [[nodiscard]] size_t HandleCount() const;
    [[nodiscard]] size_t NotifyRegistrations() const;
    // Drops the notify registrations of an event that was closed.
    void ForgetEvent(EFI_EVENT event);

private:
    struct Interface;
    struct Handle;
    struct Registration;

    [[nodiscard]] Handle* FindHandle(EFI_HANDLE handle) const;
    [[nodiscard]] Registration* FindRegistration(void* registration) const;
    [[nodiscard]] Interface* FindInterface(Handle& handle, EFI_GUID const& protocol) const;
    [[nodiscard]] Interface* NextInstalledSince(EFI_GUID const& protocol, uint64_t sequence) const;
    [[nodiscard]] std::vector<Handle*> Search(
        EFI_LOCATE_SEARCH_TYPE searchType, EFI_GUID const* protocol, void* searchKey, bool advanceRegistration);
    [[nodiscard]] EFI_STATUS CheckInstall(Handle* handle, std::span<ProtocolInterfacePair const> pairs) const;
    [[nodiscard]] EFI_STATUS CheckRemovable(Handle& handle, EFI_GUID const& protocol, void* interface) const;
    Handle& NewHandle();
    void AddInterface(Handle& handle, EFI_GUID const& protocol, void* interface);
    void RemoveInterface(Handle& handle, EFI_GUID const& protocol);
    void NotifyInstalled(std::span<EFI_GUID const> protocols);
    [[nodiscard]] bool HasDevicePathElsewhere(EFI_DEVICE_PATH_PROTOCOL const* path) const;

    PoolAllocator& m_pool;
    EventDispatcher& m_events;
    // Creation order; handles that lost their last protocol stay, marked, so a stale
    // EFI_HANDLE never aliases a new one.
    std::vector<std::unique_ptr<Handle>> m_handles;
    std::vector<std::unique_ptr<Registration>> m_registrations;
    std::vector<std::unique_ptr<std::vector<uint8_t>>> m_ownedDevicePaths;
    uint64_t m_installSequence { 0 };
};

}
