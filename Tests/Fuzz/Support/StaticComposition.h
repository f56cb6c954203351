// The composition of the driver as the emulator links it (the pre-memory phase's copy),
// run against a fresh emulated environment: the platform's providers and PCDs as a fuzz
// input sets them, the statically linked library constructors run on its system table,
// and everything the copy kept forgotten again afterwards, as the pre-memory phase does.
// The drawing itself goes to a CheckedScreen, so the cost of a run is the composition's.

#pragma once

#include "FuzzCheck.h"

#include <Emulator/Devices/SplashProviders.h>
#include <Emulator/Scenario/PreMemoryPhase.h>
#include <Emulator/Uefi/UefiEnvironment.h>

#include <Guid/MdeModulePkgTokenSpace.h>
#include <Library/UefiDriverEntryPoint.h>
#include <UserInterfaceComponent.h>

#include <memory>

namespace Fuzz {

class StaticComposition {
public:
    static constexpr UINTN UpdateModeToken = 0x30017;
    static constexpr UINTN BiosUpdateWordingToken = 0x30018;

    StaticComposition(Emulator::SplashProviderOptions providers, bool updateMode, bool biosUpdateWording = true)
    {
        static constexpr EFI_GUID tokenSpace = MDEMODULEPKG_TOKEN_SPACE_GUID;
        FUZZ_CHECK(!m_uefi.Pcds().Install().IsError(), "the PCD protocol could not be installed");
        m_uefi.Pcds().SetBoolean(tokenSpace, UpdateModeToken, updateMode);
        m_uefi.Pcds().SetBoolean(tokenSpace, BiosUpdateWordingToken, biosUpdateWording);
        m_providers = std::make_unique<Emulator::SplashProviders>(m_uefi, std::move(providers));
        FUZZ_CHECK(m_providers->InstallError().empty(), "%s", m_providers->InstallError().c_str());
        ProcessLibraryConstructorList(nullptr, m_uefi.SystemTable());
        m_blocksBefore = m_uefi.Pool().OutstandingBlocks();
    }
    ~StaticComposition() { Emulator::ReleaseStaticDriverCopy(); }
    StaticComposition(StaticComposition const&) = delete;
    StaticComposition& operator=(StaticComposition const&) = delete;

    [[nodiscard]] Emulator::UefiEnvironment& Uefi() { return m_uefi; }

    // Whatever the drawing allocated it gave back, and it freed nothing it did not own.
    void CheckPool()
    {
        auto const& pool = m_uefi.Pool();
        FUZZ_CHECK(pool.OutstandingBlocks() == m_blocksBefore, "%zu pool blocks left behind",
            pool.OutstandingBlocks() - m_blocksBefore);
        FUZZ_CHECK(pool.InvalidFrees() == 0, "%llu invalid frees", (unsigned long long)pool.InvalidFrees());
        FUZZ_CHECK(pool.GuardViolations() == 0, "%llu pool blocks written past their end",
            (unsigned long long)pool.GuardViolations());
    }

private:
    Emulator::UefiEnvironment m_uefi;
    std::unique_ptr<Emulator::SplashProviders> m_providers;
    size_t m_blocksBefore { 0 };
};

}
