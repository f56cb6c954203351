/** @file
  The linear back end's SetMode on an emulated server: the machine, the access log and
  a decoder that turns the G200 accesses of a run back into register steps
  ("CRTC 11 = 08", "PCI 0C |= 00004000"), so a test reads like the program's table.
**/
#pragma once

#include <Emulator/Machine/AccessRecord.h>
#include <Emulator/Machine/Machine.h>
#include <Emulator/Machine/PciAddress.h>
#include <Emulator/Machine/ServerTopology.h>

#include <EarlyVideoOps.h>
#include <Host/HostMachine.h>

#include <Support/DriverModuleState.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace G200Testing {

// The program runs with the library classes as a fresh image holds them: no HOB list, so
// the discovery takes the fixed path below.
class G200Mode : public DriverModuleTest {};
class G200Program : public DriverModuleTest {};

using Emulator::AccessDirection;
using Emulator::AccessRecord;
using Emulator::AccessSpace;

// Where the discovery puts the path without UPI host data: segment 0, bus 9, window 0xC9000000.
inline constexpr uint32_t MmioBase = 0xC9000000;
inline constexpr uint8_t VideoBus = 11;

[[nodiscard]] inline uint64_t VideoConfig(uint16_t offset)
{
    return Emulator::PciAddress { 0, VideoBus, 0, 0, offset }.ToSegmentLibAddress();
}

// A fresh default server with the host back ends of the driver attached to it.
struct ProgramServer {
    explicit ProgramServer(Emulator::ServerTopologyOptions const& options = {})
        : models(Emulator::BuildServerTopology(machine, options))
    {
        HostMachineAttach(machine.HostInterface());
    }
    ~ProgramServer() { HostMachineAttach(nullptr); }
    ProgramServer(ProgramServer const&) = delete;
    ProgramServer& operator=(ProgramServer const&) = delete;

    [[nodiscard]] EFI_STATUS SetModeLogged(EarlyVideoOps& ops = mLinearFrameBufferOps)
    {
        machine.Log().Clear();
        machine.Log().Enable();
        EFI_STATUS const status = ops.SetMode(&ops);
        machine.Log().Disable();
        return status;
    }

    Emulator::Machine machine;
    Emulator::ServerTopology models;
};

[[nodiscard]] inline bool IsConfig(AccessRecord const& r, AccessDirection direction, uint16_t offset)
{
    return r.space == AccessSpace::PciConfiguration && r.direction == direction && r.address == VideoConfig(offset);
}

[[nodiscard]] inline bool IsDebugOutput(AccessRecord const& r)
{
    return r.space == AccessSpace::Port && r.address >= 0x3F8 && r.address <= 0x3FF;
}

// The accesses between BAR1 := MmioBase and BAR1 := 0, without the debug output that the
// configuration accesses' discovery prints on the serial port: the program itself.
[[nodiscard]] inline std::vector<AccessRecord> ProgramAccesses(std::vector<AccessRecord> const& everything)
{
    std::vector<AccessRecord> log;
    for (auto const& r : everything) {
        if (!IsDebugOutput(r))
            log.push_back(r);
    }

    size_t begin = log.size();
    for (size_t i = 0; i < log.size(); ++i) {
        if (IsConfig(log[i], AccessDirection::Write, 0x14) && log[i].value == MmioBase) {
            begin = i + 1;
            break;
        }
    }
    for (size_t i = begin; i < log.size(); ++i) {
        if (IsConfig(log[i], AccessDirection::Write, 0x14) && log[i].value == 0)
            return { log.begin() + static_cast<std::ptrdiff_t>(begin), log.begin() + static_cast<std::ptrdiff_t>(i) };
    }
    return {};
}

// A memory write into the control aperture at MmioBase: its offset, or -1.
[[nodiscard]] inline long ControlOffset(AccessRecord const& r)
{
    if (r.space != AccessSpace::Memory || r.direction != AccessDirection::Write || r.address < MmioBase
        || r.address >= MmioBase + 0x4000)
        return -1;
    return static_cast<long>(r.address - MmioBase);
}

[[nodiscard]] inline std::string Hex(uint64_t value, int digits)
{
    char text[24];
    std::snprintf(text, sizeof(text), "%0*llX", digits, static_cast<unsigned long long>(value));
    return text;
}

// The accesses of a run as register steps; anything the decoder does not recognise
// becomes a step of its own that no expected table contains.
[[nodiscard]] inline std::vector<std::string> DecodeSteps(std::vector<AccessRecord> const& accesses)
{
    struct Indexed {
        long index;
        long data;
        char const* name;
    };
    static constexpr Indexed Groups[] = {
        { 0x1FC4, 0x1FC5, "SEQ" },
        { 0x1FD4, 0x1FD5, "CRTC" },
        { 0x1FDE, 0x1FDF, "CRTCEXT" },
        { 0x3C00, 0x3C0A, "DAC" },
    };
    std::vector<std::string> steps;
    for (size_t i = 0; i < accesses.size(); ++i) {
        auto const& r = accesses[i];
        long const offset = ControlOffset(r);
        auto const next = [&](long expected) {
            return i + 1 < accesses.size() && ControlOffset(accesses[i + 1]) == expected && accesses[i + 1].width == 1;
        };
        if (IsConfig(r, AccessDirection::Write, 0x40)) {
            steps.push_back("PCI 40 = " + Hex(r.value, 8));
            continue;
        }
        if (IsConfig(r, AccessDirection::Read, 0x0C) && i + 1 < accesses.size()
            && IsConfig(accesses[i + 1], AccessDirection::Write, 0x0C)) {
            uint64_t const added = accesses[i + 1].value & ~r.value;
            uint64_t const removed = r.value & ~accesses[i + 1].value;
            steps.push_back(removed ? "PCI 0C lost bits " + Hex(removed, 8) : "PCI 0C |= " + Hex(added | 0x4000, 8));
            ++i;
            continue;
        }
        if (offset < 0) {
            steps.push_back("unexpected " + Emulator::FormatAccessRecord(r));
            continue;
        }
        if (r.width == 4) {
            steps.push_back("MMIO " + Hex(static_cast<uint64_t>(offset), 4) + " = " + Hex(r.value, 8));
            continue;
        }
        if (r.width != 1) {
            steps.push_back("unexpected " + Emulator::FormatAccessRecord(r));
            continue;
        }
        if (offset == 0x1FC2) {
            steps.push_back("MISC = " + Hex(r.value, 2));
            continue;
        }
        if (offset == 0x3C02) {
            steps.push_back("PIXRDMSK = " + Hex(r.value, 2));
            continue;
        }
        if (offset == 0x3C00 && next(0x3C01)) {
            // One PALWTADD write, then a run of PALDATA writes.
            std::string step = "PALETTE from " + Hex(r.value, 2) + ":";
            while (i + 1 < accesses.size() && ControlOffset(accesses[i + 1]) == 0x3C01 && accesses[i + 1].width == 1) {
                ++i;
                step += " " + Hex(accesses[i].value, 2);
            }
            steps.push_back(step);
            continue;
        }
        bool decoded = false;
        for (auto const& group : Groups) {
            if (offset == group.index && next(group.data)) {
                steps.push_back(
                    std::string(group.name) + " " + Hex(r.value, 2) + " = " + Hex(accesses[i + 1].value, 2));
                ++i;
                decoded = true;
                break;
            }
        }
        if (!decoded)
            steps.push_back("unexpected " + Emulator::FormatAccessRecord(r));
    }
    return steps;
}

[[nodiscard]] inline std::string IdentityPaletteStep()
{
    std::string step = "PALETTE from 00:";
    for (unsigned i = 0; i < 768; ++i)
        step += " " + Hex(i / 3, 2);
    return step;
}

}
