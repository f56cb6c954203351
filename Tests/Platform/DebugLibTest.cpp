// DebugLib and SerialPortLib, observed as a platform would: the bytes that reach the
// UART at 0x3F8 of a fake machine.
#include <gtest/gtest.h>

#include <string>

#include <Uefi.h>
#include <Guid/HobList.h>
#include <Guid/DebugMaskHob.h>
#include <Library/DebugLib.h>
#include <Library/SerialPortLib.h>

#include "TestSupport.h"

namespace {

// Every test starts with the UART programmed and the recordings empty, so what it compares is only
// its own output. The masks belong to the library, not to the fixture, and outlive a test unless
// the constructor runs again.
class DebugLibTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Without a system table there is no HOB list to look for; the constructor still succeeds
        // and leaves the default masks.
        ASSERT_EQ(DebugLibConstructor(nullptr, nullptr), EFI_SUCCESS);
        Machine.Serial.clear();
        Machine.Log.clear();
    }
    // Back to the delivered masks for whatever runs next.
    void TearDown() override { DebugLibConstructor(nullptr, nullptr); }

    // Runs the constructor over a HOB list that carries the given masks.
    void ConstructWithMaskHob(UINT32 ErrorLevel, UINT32 PropertyMask)
    {
        // The order of the fields counts here: the print levels first, then the property bits.
        VORN_DEBUG_MASK_HOB_DATA Masks = { ErrorLevel, PropertyMask };

        Hobs.AddHob(EFI_HOB_TYPE_HANDOFF, sizeof(EFI_HOB_HANDOFF_INFO_TABLE));
        Hobs.AddGuidHob(gVornDebugMaskHobGuid, &Masks, sizeof(Masks));
        Services.AddConfigurationTable(gEfiHobListGuid, Hobs.Finish());
        // A fatal failure in here leaves only this helper, so the calling test would carry on with
        // the old masks.
        ASSERT_EQ(DebugLibConstructor(nullptr, &Services.SystemTable), EFI_SUCCESS);
        Machine.Serial.clear();
    }

    FakeMachine Machine;
    FakeBootServices Services;
    HobListBuilder Hobs;
};

TEST_F(DebugLibTest, DeliveredMasksPrintEveryLevelAndNoAssertions)
{
    EXPECT_TRUE(DebugPrintEnabled());
    EXPECT_FALSE(DebugAssertEnabled());
    EXPECT_EQ(GetDebugPrintErrorLevel(), DEBUG_LIB_DEFAULT_ERROR_LEVEL);

    // The inner parentheses make the whole argument list one macro argument. %a takes an 8-bit
    // string, and each \n leaves the UART as \r\n. The failed ASSERT below adds nothing to the
    // output and execution goes on after it.
    DEBUG((DEBUG_INFO, "[%a] StackIndex = %d\n", "Discovery", 3));
    DEBUG((DEBUG_VERBOSE, "v"));
    DEBUG((DEBUG_ERROR, "e"));
    ASSERT(FALSE);
    EXPECT_EQ(Machine.Serial, "[Discovery] StackIndex = 3\r\nve");
}

TEST_F(DebugLibTest, ConstructorProgramsTheUartFor115200EightNOne)
{
    // The order is part of the check. Ports 0x3F8 and 0x3F9 hold the divisor only while bit 0x80
    // of 0x3FB is set, so the first write to 0x3F9 turns interrupts off and the second is the
    // divisor's high byte. Each entry ends with the port, the access width and the value.
    const std::vector<MACHINE_ACCESS> Expected = {
        { 'I', true, 0x3F9, 1, 0x00 },                                  // no interrupts
        { 'I', true, 0x3FB, 1, 0x80 },                                  // divisor latch open
        { 'I', true, 0x3F8, 1, 0x01 },                                  // divisor 1: 115200 baud
        { 'I', true, 0x3F9, 1, 0x00 }, { 'I', true, 0x3FB, 1, 0x03 },   // 8N1, latch closed
        { 'I', true, 0x3FA, 1, 0x07 },                                  // FIFOs on and cleared
        { 'I', true, 0x3FC, 1, 0x03 },                                  // DTR, RTS
    };

    Machine.Log.clear();
    DebugLibConstructor(nullptr, nullptr);
    EXPECT_EQ(Machine.Log, Expected);
    // The divisor byte also goes to 0x3F8, but with the latch open it is not a transmitted
    // character.
    EXPECT_EQ(Machine.Serial, "");
}

TEST_F(DebugLibTest, MaskHobSelectsLevelsAndEnablesAssertions)
{
    ConstructWithMaskHob(
        DEBUG_ERROR | DEBUG_WARN, DEBUG_PROPERTY_DEBUG_PRINT_ENABLED | DEBUG_PROPERTY_DEBUG_ASSERT_ENABLED);

    EXPECT_TRUE(DebugAssertEnabled());
    EXPECT_TRUE(DebugPrintLevelEnabled(DEBUG_ERROR));
    // One shared bit is enough: WARN is in the mask, so WARN | INFO passes although INFO alone
    // does not.
    EXPECT_TRUE(DebugPrintLevelEnabled(DEBUG_WARN | DEBUG_INFO));
    EXPECT_FALSE(DebugPrintLevelEnabled(DEBUG_INFO));
    EXPECT_EQ(GetDebugPrintErrorLevel(), DEBUG_ERROR | DEBUG_WARN);

    DEBUG((DEBUG_INFO, "info\n"));
    DEBUG((DEBUG_VERBOSE, "verbose\n"));
    DEBUG((DEBUG_ERROR, "error\n"));
    // Called directly, the function bypasses the macro's level check, so it has to filter by the
    // mask itself.
    DebugPrint(DEBUG_INFO, "direct info\n");
    DebugPrint(DEBUG_WARN, "direct warn\n");
    EXPECT_EQ(Machine.Serial, "error\r\ndirect warn\r\n");
}

TEST_F(DebugLibTest, AssertPrintsModuleFileLineAndExpression)
{
    ConstructWithMaskHob(
        DEBUG_LIB_DEFAULT_ERROR_LEVEL, DEBUG_PROPERTY_DEBUG_PRINT_ENABLED | DEBUG_PROPERTY_DEBUG_ASSERT_ENABLED);

    // The ASSERT must stay on the very next line, or the expected line number is wrong.
    const UINTN Line = __LINE__ + 1;
    ASSERT(1 + 1 == 3);
    EXPECT_EQ(Machine.Serial, "ASSERT [PlatformLibTests] " __FILE__ "(" + std::to_string(Line) + "): 1 + 1 == 3\r\n");

    Machine.Serial.clear();
    // The function takes file, line and text as they are given, so the whole message can be
    // written out here.
    DebugAssert("File.c", 12, "KtiHostType < KtiHostMax");
    EXPECT_EQ(Machine.Serial, "ASSERT [PlatformLibTests] File.c(12): KtiHostType < KtiHostMax\r\n");

    // A true expression prints nothing.
    Machine.Serial.clear();
    ASSERT(1 + 1 == 2);
    EXPECT_EQ(Machine.Serial, "");
}

TEST_F(DebugLibTest, AssertEfiErrorReportsTheStatusByName)
{
    ConstructWithMaskHob(DEBUG_ERROR, DEBUG_PROPERTY_DEBUG_PRINT_ENABLED | DEBUG_PROPERTY_DEBUG_ASSERT_ENABLED);

    EFI_STATUS Status = EFI_NOT_FOUND;
    ASSERT_EFI_ERROR(Status);
    // Position 0 means the output begins with this text, including the leading line break. The
    // file and line that follow are left open, and the end of the message is checked separately.
    EXPECT_EQ(Machine.Serial.find("\r\nASSERT_EFI_ERROR (Status = Not Found)\r\nASSERT [PlatformLibTests] "), 0u)
        << Machine.Serial;
    EXPECT_NE(Machine.Serial.find("): !EFI_ERROR (Status)\r\n"), std::string::npos) << Machine.Serial;

    Machine.Serial.clear();
    Status = EFI_SUCCESS;
    ASSERT_EFI_ERROR(Status);
    EXPECT_EQ(Machine.Serial, "");
}

TEST_F(DebugLibTest, PrintingOffSilencesTheDebugMacro)
{
    // The error levels still include DEBUG_ERROR; the missing print property bit alone silences
    // the macro.
    ConstructWithMaskHob(DEBUG_LIB_DEFAULT_ERROR_LEVEL, 0);

    EXPECT_FALSE(DebugPrintEnabled());
    DEBUG((DEBUG_ERROR, "not printed"));
    EXPECT_EQ(Machine.Serial, "");
}

TEST_F(DebugLibTest, HobListWithoutMaskHobKeepsTheDeliveredMasks)
{
    UINT32 Other = 0;

    // A GUID HOB under another name: the list is found, but nothing in it may be taken for the
    // masks.
    Hobs.AddGuidHob(gEfiHobListGuid, &Other, sizeof(Other));
    Services.AddConfigurationTable(gEfiHobListGuid, Hobs.Finish());
    DebugLibConstructor(nullptr, &Services.SystemTable);
    EXPECT_EQ(GetDebugPrintErrorLevel(), DEBUG_LIB_DEFAULT_ERROR_LEVEL);
    EXPECT_FALSE(DebugAssertEnabled());
    EXPECT_TRUE(DebugPrintEnabled());
}

TEST_F(DebugLibTest, LongMessagesAreCutTo255Characters)
{
    // No line break is in the text, so no added \r disturbs the count: 300 characters go in and
    // 255 come out.
    const std::string Long(300, 'm');

    DEBUG((DEBUG_INFO, "%a", Long.c_str()));
    EXPECT_EQ(Machine.Serial, Long.substr(0, 255));
}

TEST_F(DebugLibTest, StuckUartCostsOneBoundedWaitPerWrite)
{
    UINT8 Bytes[] = { 'a', 'b', 'c', 'd' };

    // A line status that never reports an empty transmitter.
    Machine.LineStatus = 0x00;
    // Running out of patience is not an error: all four bytes are still written and counted. The
    // limit on status reads below holds for the whole call, not for each byte.
    EXPECT_EQ(SerialPortWrite(Bytes, sizeof(Bytes)), sizeof(Bytes));
    EXPECT_EQ(Machine.Serial, "abcd");
    EXPECT_GT(Machine.LineStatusReads, 0u);
    EXPECT_LE(Machine.LineStatusReads, 100000u);

    // A ready UART is polled once per load of its 16-byte transmit FIFO: the empty
    // holding register stands for the whole FIFO, so 20 bytes are two loads.
    UINT8 Line[] = "twenty bytes of text";

    // 0x60 sets both transmitter-empty bits of the line status, 0x20 for the holding register and
    // 0x40 for the shift register.
    Machine.LineStatus = 0x60;
    Machine.LineStatusReads = 0;
    Machine.Serial.clear();
    // The array has 21 bytes with its terminator; 20 leaves the terminator out and makes loads of
    // 16 and 4.
    EXPECT_EQ(SerialPortWrite(Line, 20), 20u);
    EXPECT_EQ(Machine.Serial, "twenty bytes of text");
    EXPECT_EQ(Machine.LineStatusReads, 2u);
    EXPECT_EQ(SerialPortWrite(nullptr, 4), 0u);
}

// A plain TEST without the fixture, so no FakeMachine exists. A line status of 0xFF has the
// transmitter-empty bits set, which lets the write finish.
TEST(SerialPortLib, NoMachineReadsAllOnesAndDoesNotHang)
{
    UINT8 Bytes[] = { 'x' };

    EXPECT_EQ(SerialPortInitialize(), RETURN_SUCCESS);
    EXPECT_EQ(SerialPortWrite(Bytes, sizeof(Bytes)), 1u);
}

}   // namespace
