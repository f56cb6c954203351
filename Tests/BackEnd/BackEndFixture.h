#pragma once

// Runs the driver's own back ends and path library (linked statically) against the
// emulated server's machine, so each operation can be called alone and its accesses seen;
// every test starts and ends with the module state of a fresh load.

#include <Emulator/Machine/Machine.h>
#include <Emulator/Machine/ServerTopology.h>
#include <Emulator/Scenario/Server.h>
#include <Emulator/Uefi/UefiEnvironment.h>

#include <Host/HostMachine.h>
#include <Library/UefiDriverEntryPoint.h>

#include <Support/DriverModuleState.h>

#include <gtest/gtest.h>

#include <vector>

class BackEndTest : public DriverModuleTest {
protected:
    void Start(Emulator::ServerOptions options = {})
    {
        m_server.reset();
        m_server = std::make_unique<Emulator::Server>(std::move(options));
        HostMachineAttach(m_server->Hardware().HostInterface());
        ProcessLibraryConstructorList(nullptr, m_server->Uefi().SystemTable());
        Log().Clear();
    }

    Emulator::Server& Server() { return *m_server; }
    Emulator::Machine& Hardware() { return m_server->Hardware(); }
    Emulator::ServerTopology& Topology() { return m_server->Topology(); }
    Emulator::AccessLog& Log() { return m_server->Hardware().Log(); }

    std::vector<Emulator::AccessRecord> Records(Emulator::AccessSpace space, Emulator::AccessDirection direction) const
    {
        std::vector<Emulator::AccessRecord> selected;
        for (auto const& record : m_server->Hardware().Log().Records()) {
            if (record.space == space && record.direction == direction)
                selected.push_back(record);
        }
        return selected;
    }

private:
    std::unique_ptr<Emulator::Server> m_server;
};
