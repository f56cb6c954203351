/*
 * Matches controllers with drivers through the driver binding protocols in the handle database.
 * Connecting gathers the bindings, asks their Supported and starts those that accept, then, if
 * recursive, turns to the child controllers. Disconnecting reads the database's open records to
 * learn which agents manage the controller and calls their Stop, children first. No list of
 * connections is kept here: both directions rely on the open records, and the class itself holds
 * just a depth counter for nested connects.
 */
#include "DriverConnection.h"

#include "HandleDatabase.h"
#include "KnownGuids.h"

#include <Protocol/DriverBinding.h>

#include <algorithm>
#include <vector>

namespace Emulator {

namespace {

// Deeper than any real controller tree; stops a driver that makes itself its own child.
constexpr unsigned MaximumConnectDepth = 16;

struct Binding {
    EFI_HANDLE Handle;
    EFI_DRIVER_BINDING_PROTOCOL* Protocol;
};

// Agents that hold some protocol of the controller BY_DRIVER, and the children they made.
struct ManagingDriver {
    EFI_HANDLE Agent;
    std::vector<EFI_HANDLE> Children;
};

// Rebuilds the driver list from the controller's open records. The result holds copies of the
// handles, so callers can walk it while Start or Stop changes the database.
std::vector<ManagingDriver> DriversManaging(HandleDatabase& handles, EFI_HANDLE controller)
{
    std::vector<ManagingDriver> drivers;
    // Returns the agent's entry, adding it if new. The reference is good only until the next call,
    // since an addition may move the vector.
    auto find = [&](EFI_HANDLE agent) -> ManagingDriver& {
        for (auto& driver : drivers) {
            if (driver.Agent == agent)
                return driver;
        }
        drivers.push_back({ agent, {} });
        return drivers.back();
    };
    for (auto const& protocol : handles.ProtocolsOn(controller)) {
        for (auto const& open : handles.OpenRecords(controller, protocol)) {
            if ((open.Attributes & EFI_OPEN_PROTOCOL_BY_DRIVER) != 0)
                (void)find(open.AgentHandle);
        }
    }
    // A second pass, so agents with a BY_DRIVER open come first in the list whatever the order of
    // the records.
    for (auto const& protocol : handles.ProtocolsOn(controller)) {
        for (auto const& open : handles.OpenRecords(controller, protocol)) {
            if ((open.Attributes & EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER) == 0)
                continue;
            auto& driver = find(open.AgentHandle);
            // A child may have several open records, for instance one per protocol, but must reach
            // Stop once.
            if (std::find(driver.Children.begin(), driver.Children.end(), open.ControllerHandle)
                == driver.Children.end())
                driver.Children.push_back(open.ControllerHandle);
        }
    }
    return drivers;
}

}

DriverConnection::DriverConnection(HandleDatabase& handles)
    : m_handles(handles)
{
}

EFI_STATUS DriverConnection::ConnectController(EFI_HANDLE controller, EFI_HANDLE const* driverImageHandles,
    EFI_DEVICE_PATH_PROTOCOL* remainingDevicePath, bool recursive)
{
    if (!m_handles.IsHandle(controller))
        return EFI_INVALID_PARAMETER;
    // Tested before the counter is raised, so this return needs no matching decrement.
    if (m_connectDepth >= MaximumConnectDepth)
        return EFI_NOT_FOUND;

    std::vector<EFI_HANDLE> candidates;
    if (driverImageHandles != nullptr) {
        for (size_t i = 0; driverImageHandles[i] != nullptr; ++i)
            candidates.push_back(driverImageHandles[i]);
    } else {
        candidates = m_handles.HandlesWith(KnownGuids::DriverBindingProtocol);
    }
    std::vector<Binding> bindings;
    for (auto* handle : candidates) {
        auto* protocol
            = static_cast<EFI_DRIVER_BINDING_PROTOCOL*>(m_handles.Find(handle, KnownGuids::DriverBindingProtocol));
        // Handles that carry no driver binding, which a caller's list may contain, are dropped
        // silently.
        if (protocol != nullptr)
            bindings.push_back({ handle, protocol });
    }
    if (driverImageHandles == nullptr) {
        // The stable sort keeps the database's order among equal Versions. A caller's list is not
        // sorted: its order is the caller's choice.
        std::stable_sort(bindings.begin(), bindings.end(),
            [](Binding const& left, Binding const& right) { return left.Protocol->Version > right.Protocol->Version; });
    }

    ++m_connectDepth;
    // As the DXE core does it: the first binding, highest Version first, whose Supported
    // succeeds is started and leaves the list whatever its Start returns; then the search
    // begins again from the top, since a started driver may have made the controller
    // interesting to another.
    std::vector<EFI_DRIVER_BINDING_PROTOCOL*> offered;
    // For example, with A ahead of B, A may refuse at first while B accepts and starts. The next
    // round asks A again and skips B; if A now accepts, it is started too, and a third round finds
    // nothing and ends the loop.
    bool startedAny = false;
    // Every round takes one binding off the list, so the rounds end.
    while (true) {
        bool found = false;
        for (auto const& binding : bindings) {
            // A Supported or Start call may have removed the controller. Leaving here keeps found
            // false, which ends the outer loop as well.
            if (!m_handles.IsHandle(controller))
                break;
            if (std::find(offered.begin(), offered.end(), binding.Protocol) != offered.end())
                continue;
            if (binding.Protocol->Supported(binding.Protocol, controller, remainingDevicePath) != EFI_SUCCESS)
                continue;
            // Recorded before Start runs, so a failing Start cannot bring the same binding round
            // again. The key is the protocol pointer, so a handle listed twice is still offered
            // once.
            offered.push_back(binding.Protocol);
            found = true;
            if (binding.Protocol->Start(binding.Protocol, controller, remainingDevicePath) == EFI_SUCCESS)
                startedAny = true;
            break;
        }
        if (!found)
            break;
    }

    // Children are read after all the starts, so those just created are included. They are offered
    // to every driver, without the caller's list or remaining path, and their statuses do not
    // affect the result.
    if (recursive && m_handles.IsHandle(controller)) {
        for (auto const& driver : DriversManaging(m_handles, controller)) {
            for (auto* child : driver.Children)
                (void)ConnectController(child, nullptr, nullptr, true);
        }
    }
    --m_connectDepth;
    return startedAny ? EFI_SUCCESS : EFI_NOT_FOUND;
}

EFI_STATUS DriverConnection::DisconnectController(
    EFI_HANDLE controller, EFI_HANDLE driverImageHandle, EFI_HANDLE childHandle)
{
    if (!m_handles.IsHandle(controller))
        return EFI_INVALID_PARAMETER;
    if (driverImageHandle != nullptr && !m_handles.IsHandle(driverImageHandle))
        return EFI_INVALID_PARAMETER;
    if (childHandle != nullptr && !m_handles.IsHandle(childHandle))
        return EFI_INVALID_PARAMETER;

    // A null driver handle selects every managing driver. If none manages the controller, the loop
    // does nothing and the call succeeds.
    for (auto const& driver : DriversManaging(m_handles, controller)) {
        if (driverImageHandle != nullptr && driver.Agent != driverImageHandle)
            continue;
        auto* binding = static_cast<EFI_DRIVER_BINDING_PROTOCOL*>(
            m_handles.Find(driver.Agent, KnownGuids::DriverBindingProtocol));
        if (binding == nullptr)
            continue;
        std::vector<EFI_HANDLE> children = driver.Children;
        if (childHandle != nullptr) {
            // A driver that did not make the requested child is left alone.
            if (std::find(children.begin(), children.end(), childHandle) == children.end())
                continue;
            children = { childHandle };
        }
        if (!children.empty()) {
            auto const status = binding->Stop(binding, controller, children.size(), children.data());
            // The first failure ends the call; drivers stopped before it stay stopped.
            if (status != EFI_SUCCESS)
                return EFI_DEVICE_ERROR;
        }
        // The driver lets go of the controller itself only once it has no children left.
        bool const childrenRemain = childHandle != nullptr && driver.Children.size() > 1;
        if (!childrenRemain) {
            auto const status = binding->Stop(binding, controller, 0, nullptr);
            if (status != EFI_SUCCESS)
                return EFI_DEVICE_ERROR;
        }
    }
    return EFI_SUCCESS;
}

}
