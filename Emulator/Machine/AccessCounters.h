#pragma once

#include "Access.h"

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

    // One access of the space; a frame-buffer store also counts as a memory write.
    void Count(AccessSpace space, AccessDirection direction, bool isFrameBuffer = false)
    {
        bool const isWrite = direction == AccessDirection::Write;
        switch (space) {
        case AccessSpace::Memory:
            ++(isWrite ? memoryWrites : memoryReads);
            if (isFrameBuffer && isWrite)
                ++frameBufferStores;
            break;
        case AccessSpace::Port:
            ++(isWrite ? portWrites : portReads);
            break;
        case AccessSpace::PciConfiguration:
            ++(isWrite ? configurationWrites : configurationReads);
            break;
        }
    }
};

}
