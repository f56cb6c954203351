#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <Uefi.h>

namespace Emulator {

// Failures a test arms on one operation of an emulated device: the next calls (optionally
// only those naming one mode or operation) return a chosen status instead of working.
class DeviceFaults {
public:
    static constexpr unsigned Always = ~0u;

    void Arm(EFI_STATUS status, std::optional<uint32_t> selector = std::nullopt, unsigned times = 1)
    {
        if (times != 0)
            m_faults.push_back({ status, selector, times });
    }
    void Clear() { m_faults.clear(); }
    [[nodiscard]] bool Armed() const { return !m_faults.empty(); }

    // The status a call with this selector fails with, consuming one armed failure.
    [[nodiscard]] std::optional<EFI_STATUS> Take(uint32_t selector)
    {
        for (auto it = m_faults.begin(); it != m_faults.end(); ++it) {
            if (it->Selector && *it->Selector != selector)
                continue;
            auto const status = it->Status;
            if (it->Remaining != Always && --it->Remaining == 0)
                m_faults.erase(it);
            return status;
        }
        return std::nullopt;
    }

private:
    struct Fault {
        EFI_STATUS Status;
        std::optional<uint32_t> Selector;
        unsigned Remaining;
    };
    std::vector<Fault> m_faults;
};

}
