/*
 * Runs the module entry point once for each status the driver's entry may return, and checks that
 * the status is passed on and which calls were recorded, in order.
 */
#include <gtest/gtest.h>

#include <Uefi.h>
#include <Library/UefiDriverEntryPoint.h>

#include "TestSupport.h"

namespace {

TEST(UefiDriverEntryPoint, RunsConstructorsThenEntryAndDestructorsOnlyOnFailure)
{
    struct {
        EFI_STATUS EntryStatus;
        CONST CHAR8* Calls;
    } const Cases[] = {
        { EFI_SUCCESS, "CE" },
        { EFI_WARN_UNKNOWN_GLYPH, "CE" },
        { EFI_NOT_FOUND, "CED" },
        { EFI_OUT_OF_RESOURCES, "CED" },
    };

    for (const auto& Case : Cases) {
        // The record is global; without the reset, earlier calls would remain in it.
        gEntryPointRecord = {};
        gEntryPointRecord.EntryStatus = Case.EntryStatus;
        EXPECT_EQ(_ModuleEntryPoint(nullptr, nullptr), Case.EntryStatus);
        EXPECT_EQ(gEntryPointRecord.Calls, Case.Calls);
    }
}

}   // namespace
