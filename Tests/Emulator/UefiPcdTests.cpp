/*
 * Defines platform configuration values in the emulator's database and reads them back through the
 * protocol that drivers would locate. The fixture installs the protocol and defines one token per
 * width, then each test checks both the returned values and the counters the database keeps for
 * reads, undefined reads and width mismatches. A token is identified by its token space together
 * with its number.
 */
#include "UefiTestSupport.h"

#include <gtest/gtest.h>

namespace {

using Emulator::PcdDatabase;
using Emulator::UefiEnvironment;

EFI_GUID const TokenSpace = UefiTest::MakeTestGuid(80);
EFI_GUID const OtherTokenSpace = UefiTest::MakeTestGuid(81);

class UefiPcd : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here also skips the test body, so no test runs with a null protocol.
        auto handle = m_environment.Pcds().Install();
        ASSERT_FALSE(handle.IsError());
        void* interface = nullptr;
        // Located through boot services, so the tests use the published interface.
        ASSERT_EQ(m_environment.BootServices()->LocateProtocol(
                      UefiTest::Mutable(Emulator::KnownGuids::PcdProtocol), nullptr, &interface),
            EFI_SUCCESS);
        m_protocol = static_cast<EFI_PCD_PROTOCOL*>(interface);
        auto& pcds = m_environment.Pcds();
        pcds.SetBoolean(TokenSpace, 0x30017, true);
        pcds.Set8(TokenSpace, 0x30018, 0xA5);
        pcds.Set16(TokenSpace, 3, 0xBEEF);
        pcds.Set32(TokenSpace, 4, 0xDEADBEEF);
        pcds.Set64(TokenSpace, 5, 0x0123456789ABCDEFull);
    }

    UefiEnvironment m_environment;
    EFI_PCD_PROTOCOL* m_protocol { nullptr };
};

TEST_F(UefiPcd, DefinedTokensReadBackWithTheirWidth)
{
    EXPECT_EQ(m_protocol->GetBool(&TokenSpace, 0x30017), TRUE);
    EXPECT_EQ(m_protocol->Get8(&TokenSpace, 0x30018), 0xA5);
    EXPECT_EQ(m_protocol->Get16(&TokenSpace, 3), 0xBEEF);
    EXPECT_EQ(m_protocol->Get32(&TokenSpace, 4), 0xDEADBEEFu);
    EXPECT_EQ(m_protocol->Get64(&TokenSpace, 5), 0x0123456789ABCDEFull);
    EXPECT_EQ(m_protocol->GetSize(&TokenSpace, 4), 4u);
    EXPECT_EQ(m_protocol->GetSize(&TokenSpace, 0x30017), 1u);
    // The five value reads count; the size queries and the definitions made in SetUp do not.
    EXPECT_EQ(m_environment.Pcds().Reads(), 5u);
    EXPECT_EQ(m_environment.Pcds().UndefinedReads(), 0u);
    EXPECT_EQ(m_environment.Pcds().MismatchedReads(), 0u);
}

TEST_F(UefiPcd, UndefinedTokensReadZeroAndAreNamed)
{
    EXPECT_EQ(m_protocol->GetBool(&OtherTokenSpace, 0x30017), FALSE) << "same number, other token space";
    EXPECT_EQ(m_protocol->Get8(&TokenSpace, 0x50000028), 0);
    // Token 4 is defined in TokenSpace, yet a null token space does not fall back to it.
    EXPECT_EQ(m_protocol->Get32(nullptr, 4), 0u);
    EXPECT_EQ(m_protocol->GetSize(&TokenSpace, 99), 0u);
    // Two reads and the null one make three; the size query for token 99 is not counted.
    ASSERT_EQ(m_environment.Pcds().UndefinedReads(), 3u);
    auto const& first = m_environment.Pcds().UndefinedTokensRead()[0];
    EXPECT_TRUE(Emulator::SameGuid(first.TokenSpace, OtherTokenSpace));
    EXPECT_EQ(first.TokenNumber, 0x30017u);
}

TEST_F(UefiPcd, ReadWithAnotherWidthIsCounted)
{
    // The 16-bit value 0xBEEF is cut to its low byte, 0xEF, and the read still succeeds.
    EXPECT_EQ(m_protocol->Get8(&TokenSpace, 3), 0xEF);
    EXPECT_EQ(m_environment.Pcds().MismatchedReads(), 1u);
}

TEST_F(UefiPcd, SetThroughTheProtocolKeepsTheDefinedWidth)
{
    EXPECT_EQ(m_protocol->SetBool(&TokenSpace, 0x30017, FALSE), EFI_SUCCESS);
    EXPECT_EQ(m_environment.Pcds().Get(TokenSpace, 0x30017), 0u);
    EXPECT_EQ(m_protocol->Set16(&TokenSpace, 3, 7), EFI_SUCCESS);
    EXPECT_EQ(m_protocol->Get16(&TokenSpace, 3), 7);
    // Token 3 was defined with 16 bits, so a 32-bit write is refused even though 7 would fit.
    EXPECT_EQ(m_protocol->Set32(&TokenSpace, 3, 7), EFI_INVALID_PARAMETER);
    EXPECT_EQ(m_protocol->Set8(&TokenSpace, 1234, 7), EFI_NOT_FOUND);
    // A refused write must not create the token as a side effect.
    EXPECT_FALSE(m_environment.Pcds().Get(TokenSpace, 1234).has_value());
}

TEST_F(UefiPcd, InstallsOnce)
{
    // SetUp has already installed the protocol, so this is the second call.
    auto const again = m_environment.Pcds().Install();
    ASSERT_TRUE(again.IsError());
    EXPECT_EQ(again.GetError().Status, EFI_ALREADY_STARTED);
}

}
