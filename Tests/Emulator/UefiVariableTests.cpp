/*
 * Checks the variable services of the emulated runtime table against the store behind them. Tests
 * put variables in either directly through Variables() or through SetVariable, then read them back
 * by the other way or by the runtime services, so both routes must agree on one store. A variable
 * is identified by its name together with its vendor GUID. Sizes are counted in bytes and passed
 * by pointer, since the services write the real or needed size back.
 */
#include "UefiTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Emulator::UefiEnvironment;
using Emulator::VariableStore;
using UefiTest::Mutable;

EFI_GUID const Vendor = Emulator::KnownGuids::GlobalVariable;
EFI_GUID const OtherVendor = UefiTest::MakeTestGuid(60);

class UefiVariables : public ::testing::Test {
protected:
    // Gives every test one known variable of six bytes. It bypasses SetVariable, so a fault there
    // does not upset the tests that just read.
    void SetUp() override { m_environment.Variables().Set(u"ConOut", Vendor, m_value); }

    UefiEnvironment m_environment;
    EFI_RUNTIME_SERVICES& m_runtimeServices { *m_environment.RuntimeServices() };
    std::vector<uint8_t> const m_value { 1, 2, 3, 4, 5, 6 };
    // Six characters and the terminator. It is a writable array because the services take the name
    // as a non-const CHAR16 pointer.
    CHAR16 m_name[7] = u"ConOut";
};

TEST_F(UefiVariables, GetVariableSizesAndStatuses)
{
    struct Case {
        char const* What;
        UINTN BufferSize;
        bool WithBuffer;
        EFI_STATUS Expected;
        UINTN SizeAfter;
    } const cases[] = {
        { "size query without a buffer", 0, false, EFI_BUFFER_TOO_SMALL, 6 },
        { "a buffer one byte short", 5, true, EFI_BUFFER_TOO_SMALL, 6 },
        { "an exact buffer", 6, true, EFI_SUCCESS, 6 },
        { "a larger buffer", 64, true, EFI_SUCCESS, 6 },
        { "a size without a buffer", 64, false, EFI_INVALID_PARAMETER, 64 },
    };
    for (auto const& c : cases) {
        // Longer than the variable in every case and filled with a marker, so a write past the
        // reported size can be seen. In the short case the buffer is still 64 bytes long; the
        // service is merely told 5.
        std::vector<uint8_t> buffer(64, 0xEE);
        UINTN size = c.BufferSize;
        UINT32 attributes = 0;
        EXPECT_EQ(m_runtimeServices.GetVariable(
                      m_name, Mutable(Vendor), &attributes, &size, c.WithBuffer ? buffer.data() : nullptr),
            c.Expected)
            << c.What;
        EXPECT_EQ(size, c.SizeAfter) << c.What;
        if (c.Expected == EFI_SUCCESS) {
            EXPECT_TRUE(std::equal(m_value.begin(), m_value.end(), buffer.begin())) << c.What;
            // The data takes bytes 0 to 5, so byte 6 is the first that must keep the marker.
            EXPECT_EQ(buffer[6], 0xEE) << c.What << ": nothing written past the data";
            EXPECT_EQ(attributes, VariableStore::DefaultAttributes) << c.What;
        }
    }
}

TEST_F(UefiVariables, GetVariableRefusesBadArgumentsAndMissingNames)
{
    UINTN size = 64;
    uint8_t buffer[64];
    CHAR16 missing[] = u"ConIn";
    CHAR16 empty[] = u"";
    EXPECT_EQ(m_runtimeServices.GetVariable(missing, Mutable(Vendor), nullptr, &size, buffer), EFI_NOT_FOUND);
    // The name exists, but under another vendor, which makes it a different variable.
    EXPECT_EQ(m_runtimeServices.GetVariable(m_name, Mutable(OtherVendor), nullptr, &size, buffer), EFI_NOT_FOUND);
    EXPECT_EQ(m_runtimeServices.GetVariable(nullptr, Mutable(Vendor), nullptr, &size, buffer), EFI_INVALID_PARAMETER);
    EXPECT_EQ(m_runtimeServices.GetVariable(empty, Mutable(Vendor), nullptr, &size, buffer), EFI_INVALID_PARAMETER);
    EXPECT_EQ(m_runtimeServices.GetVariable(m_name, nullptr, nullptr, &size, buffer), EFI_INVALID_PARAMETER);
    EXPECT_EQ(m_runtimeServices.GetVariable(m_name, Mutable(Vendor), nullptr, nullptr, buffer), EFI_INVALID_PARAMETER);
    // Refused calls and misses are counted too: six calls, none successful.
    EXPECT_EQ(m_environment.Variables().GetVariableCalls(), 6u);
}

TEST_F(UefiVariables, SetVariableCreatesReplacesAndDeletes)
{
    constexpr UINT32 BootAndRuntime = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
    CHAR16 name[] = u"EnergyStarDisplay";
    uint8_t one = 1;
    uint8_t two[2] = { 2, 2 };
    EXPECT_EQ(m_runtimeServices.SetVariable(name, Mutable(OtherVendor), BootAndRuntime, 1, &one), EFI_SUCCESS);
    // Same name, vendor and attributes, so this replaces the single byte with two rather than
    // adding to it.
    EXPECT_EQ(m_runtimeServices.SetVariable(name, Mutable(OtherVendor), BootAndRuntime, 2, two), EFI_SUCCESS);
    auto const stored = m_environment.Variables().Get(u"EnergyStarDisplay", OtherVendor);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->Data, (std::vector<uint8_t> { 2, 2 }));

    EXPECT_EQ(m_runtimeServices.SetVariable(name, Mutable(OtherVendor), EFI_VARIABLE_BOOTSERVICE_ACCESS, 1, &one),
        EFI_INVALID_PARAMETER)
        << "other attributes than the existing variable's";
    // Uses the other vendor, where this name does not exist yet, so the refusal cannot come from
    // attributes that differ from a stored variable.
    EXPECT_EQ(m_runtimeServices.SetVariable(name, Mutable(Vendor), EFI_VARIABLE_RUNTIME_ACCESS, 1, &one),
        EFI_INVALID_PARAMETER)
        << "runtime access needs boot-service access";
    EXPECT_EQ(m_runtimeServices.SetVariable(name, Mutable(Vendor), BootAndRuntime, 1, nullptr), EFI_INVALID_PARAMETER);

    // A data size of 0 deletes, and then a null data pointer is accepted, unlike in the call above
    // with size 1. Deleting once more finds nothing.
    EXPECT_EQ(m_runtimeServices.SetVariable(name, Mutable(OtherVendor), BootAndRuntime, 0, nullptr), EFI_SUCCESS);
    EXPECT_FALSE(m_environment.Variables().Get(u"EnergyStarDisplay", OtherVendor).has_value());
    EXPECT_EQ(m_runtimeServices.SetVariable(name, Mutable(OtherVendor), BootAndRuntime, 0, nullptr), EFI_NOT_FOUND);
}

TEST_F(UefiVariables, NextVariableNameWalksEveryVariableOnce)
{
    m_environment.Variables().Set(u"Lang", Vendor, m_value);
    m_environment.Variables().Set(u"Setup", OtherVendor, m_value);
    // The empty name asks for the first variable. After that, the name and vendor from one call
    // are the starting point of the next, so neither may be changed in between.
    CHAR16 name[64] = {};
    EFI_GUID vendor {};
    std::vector<std::u16string> names;
    for (;;) {
        // Set afresh each round because the call may overwrite it with the length of the name it
        // returned. It counts bytes, not characters.
        UINTN size = sizeof name;
        auto const status = m_runtimeServices.GetNextVariableName(&size, name, &vendor);
        if (status == EFI_NOT_FOUND)
            break;
        // Leaves the test on any other status, which would otherwise keep the loop running.
        ASSERT_EQ(status, EFI_SUCCESS);
        names.emplace_back(name);
    }
    // The walk promises no order, so the names are sorted before comparing. A variable returned
    // twice would show up as an extra entry.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::u16string> { u"ConOut", u"Lang", u"Setup" }));

    CHAR16 start[64] = {};
    // Two bytes hold one CHAR16, enough for a terminator but for no name, so the call must report
    // a larger size.
    UINTN tiny = 2;
    EXPECT_EQ(m_runtimeServices.GetNextVariableName(&tiny, start, &vendor), EFI_BUFFER_TOO_SMALL);
    EXPECT_GT(tiny, 2u);
}

}
