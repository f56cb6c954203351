#pragma once

#include <cstdint>

namespace Emulator {

// Cheap tallies that are always kept, logging or not.
struct AccessCounters {
    uint64_t memoryReads { 0 };
    uint64_t memoryWrites { 0 };
    uint64_t frameBufferStores { 0 };
    uint64_t portReads { 0 };
    uint64_t portWrites { 0 };
    uint64_t configurationReads { 0 };
    uint64_t configurationWrites { 0 };
};

}
