// A fuzz target's own checks: a broken rule ends the run at once, with a line that says
// which rule, so that libFuzzer keeps the input as a finding and a replay shows why.

#pragma once

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(Condition, ...) \
    do { \
        if (!(Condition)) { \
            std::fprintf(stderr, "fuzz check failed at %s:%d: %s: ", __FILE__, __LINE__, #Condition); \
            std::fprintf(stderr, __VA_ARGS__); \
            std::fputc('\n', stderr); \
            std::abort(); \
        } \
    } while (0)
