#pragma once

#include <cstddef>
#include <cstdint>

namespace Emulator {

// A protocol table an emulated device hands out, followed by what leads back to the device.
// A driver gives back only the table's address, which is the instance's own; the signature
// tells an instance from any other pointer, and the device unbinds it when it ends, so a
// pointer kept past the device's life leads nowhere.
template<typename Table, typename Device, uint64_t InstanceSignature>
struct ProtocolInstance {
    Table Protocol {};
    uint64_t Signature { 0 };
    Device* Owner { nullptr };

    void Bind(Device* owner)
    {
        Signature = InstanceSignature;
        Owner = owner;
    }
    void Unbind()
    {
        Signature = 0;
        Owner = nullptr;
    }

    [[nodiscard]] static Device* OwnerOf(Table const* protocol)
    {
        static_assert(offsetof(ProtocolInstance, Protocol) == 0);
        if (protocol == nullptr)
            return nullptr;
        auto const* instance = reinterpret_cast<ProtocolInstance const*>(protocol);
        return instance->Signature == InstanceSignature ? instance->Owner : nullptr;
    }
};

}
