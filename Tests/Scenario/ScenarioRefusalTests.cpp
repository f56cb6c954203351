// Bad scenario files of every kind are refused before anything runs: the message names the
// file and the line and column, or the step and field, says what was expected, and the
// command exits with status 2 without writing anything.

#include "ScenarioTestSupport.h"

#include <Emulator/Scenario/ScenarioCommand.h>

#include <cctype>
#include <sstream>

namespace {

using namespace ScenarioTest;

// Feeds malformed scenarios and bad command lines to the emulator's entry points and compares the
// refusals with expected text. A table row, a Refusal, is used by two parameterised tests. One
// hands the JSON straight to ParseScenario and compares the whole message; the other writes it to
// a temporary file, passes that to RunSplashCommand and checks status, error stream and output
// directory. Scenarios with a NUL byte go through both steps in a test of their own, because a
// row's plain C string can't carry one. The last tests drive RunSplashCommand alone, covering
// argument errors and the options that finish without running a scenario.
struct Refusal {
    // Serves as the test's name suffix and as part of its temporary directory's name. GoogleTest
    // accepts only letters, digits and underscores here and needs each name to be unique, so a new
    // row can't reuse a name or put a hyphen or space in it.
    char const* name;
    char const* json;
    // The tests read meaning from both ends of this text. A leading digit marks a message that
    // begins with line and column, and a trailing "(" marks one whose remainder isn't compared.
    // The part after "got" shows the parsed value written out again, not the source text: "[1, 2]"
    // comes back as [1,2]. A long value is cut, as in SixMessageLines, where 37 characters and
    // three dots make 40.
    char const* message;   // after "case.json: "
};

// The case's name in test output, instead of the struct's bytes.
void PrintTo(Refusal const& value, std::ostream* os)
{
    *os << value.name;
}

// A line break in the JSON is "\n", so line and column can be checked.
Refusal const Refusals[] = {
    { "TrailingComma", "{\n  \"steps\": [\n    { \"at\": 0, \"step\": \"ready-to-boot\", }\n  ]\n}\n",
        "3:41: not valid JSON: unexpected '}'" },
    { "Unterminated", "{ \"steps\": [ { \"at\": 0, \"step\": \"ready-to-boot\" } ]\n",
        "2:1: not valid JSON: the text ends here; expected the rest of the document" },
    { "MisspeltLiteral", "{ \"steps\":\n  nul}", "2:6: not valid JSON: unexpected '}'" },
    { "MissingColon", "{ \"steps\" [] }", "1:11: not valid JSON: unexpected '['" },
    { "TabInAString", "{ \"name\": \"a\tb\", \"steps\": [] }", "1:13: not valid JSON: unexpected byte 0x09" },
    { "TextAfterTheDocument", "{ \"steps\": [ { \"at\": 0, \"step\": \"ready-to-boot\" } ] }\nx",
        "2:1: not valid JSON: unexpected 'x'" },
    { "DuplicateField",
        "{\n  \"name\": \"a\",\n  \"steps\": [ { \"at\": 0, \"step\": \"ready-to-boot\" } ],\n  \"name\": \"b\"\n}\n",
        "4:3: field \"name\" given twice in one object (first at 2:3); expected each field once" },
    { "DuplicateFieldInAStepSpeltWithAnEscape",
        "{ \"steps\": [ { \"at\": 0, \"step\": \"ready-to-boot\" },\n { \"at\": 5, \"step\": \"screenshot\", \"n\\u0061me\": \"x\", \"name\": \"y\" } ] }",
        "2:53: field \"name\" given twice in one object (first at 2:35); expected each field once" },
    // Found by the ScenarioFile fuzz target: the library's overflow is not a syntax error, and
    // it ended the emulator past every handler.
    { "NumberBeyondADouble", "{ \"steps\": [ { \"at\": 1E400, \"step\": \"ready-to-boot\" } ] }",
        "1:22: not valid JSON: the number 1E400 is out of range; expected a number of at most 1.7e308" },
    // Found in the text, not in the library's message: the same characters in a string
    // before it are not the number's place.
    { "NumberBeyondADoubleAfterTheSameTextInAString",
        "{ \"name\": \"1E400\", \"steps\": [ { \"at\": 1E400, \"step\": \"ready-to-boot\" } ] }",
        "1:39: not valid JSON: the number 1E400 is out of range; expected a number of at most 1.7e308" },
    { "LongNumberBeyondADouble",
        "{\n\"costs\": { \"mmioStoreNs\": 77777777777777777777777777777777777777777777777777E777 }, \"steps\": [] }",
        "2:27: not valid JSON: the number 7777777777777777777777777777777777777777... is out of range; expected a number of at "
        "most 1.7e308" },
    { "InstallHiiWhenPresent", "{ \"steps\": [ { \"at\": 0, \"step\": \"install-hii\" } ] }",
        "step 1 (install-hii): the HII protocols are there from the start; expected \"hii\": false in the platform" },
    { "InstallHiiTwice",
        "{ \"platform\": { \"hii\": false }, \"steps\": [ { \"at\": 0, \"step\": \"install-hii\" }, { \"at\": 1, \"step\": \"install-hii\" } ] }",
        "step 2 (install-hii): the HII protocols were installed by step 1 already" },
    { "NotAnObject", "[1, 2]", "scenario: expected an object, got [1,2]" },
    { "NoSteps", "{ \"name\": \"x\" }", "scenario: missing field \"steps\"; expected a list of timed steps" },
    { "EmptySteps", "{ \"steps\": [] }", "steps: expected a non-empty list of steps, got []" },
    { "UnknownTopLevelField", "{ \"step\": [] }",
        "scenario: unknown field \"step\"; expected one of: name, description, platform, costs, steps" },
    { "UnknownStep",
        "{ \"steps\": [ { \"at\": 0, \"step\": \"ready-to-boot\" }, { \"at\": 5, \"step\": \"paint\" } ] }",
        "step 2: unknown step \"paint\"; expected one of: status-code, driver-starts, splash, splash-active, add-gop, "
        "connect-gop, install-hii, console-text, console-clear, ready-to-boot, screenshot" },
    { "StepWithoutKind", "{ \"steps\": [ { \"at\": 0 } ] }",
        "step 1: missing field \"step\"; expected one of: status-code, driver-starts, splash, splash-active, add-gop, "
        "connect-gop, install-hii, console-text, console-clear, ready-to-boot, screenshot" },
    { "StepWithoutTime", "{ \"steps\": [ { \"step\": \"ready-to-boot\" } ] }",
        "step 1 (ready-to-boot): missing field \"at\"; expected the step's time in milliseconds since the driver's entry" },
    { "TimeGoesBack",
        "{ \"steps\": [ { \"at\": 500, \"step\": \"ready-to-boot\" }, { \"at\": 100, \"step\": \"ready-to-boot\" } ] }",
        "step 2 (ready-to-boot): field \"at\": expected a time no earlier than the step before (500 ms), got 100" },
    { "NegativeTime", "{ \"steps\": [ { \"at\": -1, \"step\": \"ready-to-boot\" } ] }",
        "step 1 (ready-to-boot): field \"at\": expected an integer from 0 to 86400000, got -1" },
    { "StatusCodeTooLarge", "{ \"steps\": [ { \"at\": 0, \"step\": \"status-code\", \"code\": \"0x1FFFFFFFF\" } ] }",
        "step 1 (status-code): field \"code\": expected an integer from 0x0 to 0xFFFFFFFF, got \"0x1FFFFFFFF\"" },
    { "StatusCodeNotHex", "{ \"steps\": [ { \"at\": 0, \"step\": \"status-code\", \"code\": \"0x0381G010\" } ] }",
        "step 1 (status-code): field \"code\": expected an integer from 0x0 to 0xFFFFFFFF (a number, or a string in hex that "
        "starts with 0x), got \"0x0381G010\"" },
    // Written like a hex code but without its 0x: not read as the decimal 3811010.
    { "StatusCodeWithoutItsHexPrefix",
        "{ \"steps\": [ { \"at\": 0, \"step\": \"status-code\", \"code\": \"03811010\" } ] }",
        "step 1 (status-code): field \"code\": expected an integer from 0x0 to 0xFFFFFFFF (a number, or a string in hex that "
        "starts with 0x), got \"03811010\"" },
    { "AttributeWithoutItsHexPrefix",
        "{ \"steps\": [ { \"at\": 0, \"step\": \"console-text\", \"text\": \"x\", \"attribute\": \"17\" } ] }",
        "step 1 (console-text): field \"attribute\": expected an integer from 0x0 to 0x7F (a number, or a string in hex that "
        "starts with 0x), got \"17\"" },
    { "StatusCodeMissing", "{ \"steps\": [ { \"at\": 0, \"step\": \"status-code\" } ] }",
        "step 1 (status-code): missing field \"code\"; expected a status code such as \"0x03811010\"" },
    { "DriverStartsZero", "{ \"steps\": [ { \"at\": 0, \"step\": \"driver-starts\", \"count\": 0 } ] }",
        "step 1 (driver-starts): field \"count\": expected an integer from 1 to 10000, got 0" },
    { "DriverStartsText", "{ \"steps\": [ { \"at\": 0, \"step\": \"driver-starts\", \"count\": true } ] }",
        "step 1 (driver-starts): field \"count\": expected an integer from 1 to 10000, got true" },
    { "MisspeltStepField", "{ \"steps\": [ { \"at\": 0, \"step\": \"screenshot\", \"nmae\": \"x\" } ] }",
        "step 1 (screenshot): unknown field \"nmae\"; expected one of: at, step, note, name" },
    { "SlotUnknown",
        "{ \"steps\": [ { \"at\": 0, \"step\": \"splash\", \"slot\": \"SetBmcLine\", \"text\": \"x\" } ] }",
        "step 1 (splash): field \"slot\": expected a slot number 0 to 10 or its name (SetSplashActive, IsSplashActive, "
        "SetNoticeLine, SetBmcIpLine, ShowMessages, ShowMessageBox, ShowTextBox, ShowStatusLine, SetInfoLine, ClearProgress, "
        "SetTagLine), got \"SetBmcLine\"" },
    { "SlotNumberOutOfRange", "{ \"steps\": [ { \"at\": 0, \"step\": \"splash\", \"slot\": 11 } ] }",
        "step 1 (splash): field \"slot\": expected a slot number 0 to 10 or its name (SetSplashActive, IsSplashActive, "
        "SetNoticeLine, SetBmcIpLine, ShowMessages, ShowMessageBox, ShowTextBox, ShowStatusLine, SetInfoLine, ClearProgress, "
        "SetTagLine), got 11" },
    { "SlotWithoutItsText", "{ \"steps\": [ { \"at\": 0, \"step\": \"splash\", \"slot\": \"SetBmcIpLine\" } ] }",
        "step 1 (splash SetBmcIpLine): missing field \"text\"; expected the text for the slot" },
    { "SlotWithAnotherSlotsArgument",
        "{ \"steps\": [ { \"at\": 0, \"step\": \"splash\", \"slot\": \"ClearProgress\", \"text\": \"x\" } ] }",
        "step 1 (splash ClearProgress): unknown field \"text\"; expected one of: at, step, note, slot" },
    { "MessageBoxWithoutBody",
        "{ \"steps\": [ { \"at\": 0, \"step\": \"splash\", \"slot\": 5, \"heading\": \"H\" } ] }",
        "step 1 (splash ShowMessageBox): missing field \"body\"; expected the box's text" },
    { "SixMessageLines",
        "{ \"steps\": [ { \"at\": 0, \"step\": \"splash\", \"slot\": \"ShowMessages\", \"lines\": [{\"kind\":1},{\"kind\":1},"
        "{\"kind\":1},{\"kind\":1},{\"kind\":1},{\"kind\":1}] } ] }",
        "step 1 (splash ShowMessages): field \"lines\": expected a list of at most 5 lines {\"kind\", \"text\"}, got "
        "[{\"kind\":1},{\"kind\":1},{\"kind\":1},{\"k..." },
    { "MessageKindOutOfRange",
        "{ \"steps\": [ { \"at\": 0, \"step\": \"splash\", \"slot\": \"ShowMessages\", \"lines\": [{\"kind\": 4, \"text\": \"x\"}] } ] }",
        "step 1 (splash ShowMessages): field \"lines[0].kind\": expected a message kind (\"empty\", \"grey\", "
        "\"white\", \"highlighted\" or 0 to 3), got 4" },
    { "ActiveOutOfRange", "{ \"steps\": [ { \"at\": 0, \"step\": \"splash-active\", \"active\": 256 } ] }",
        "step 1 (splash-active): field \"active\": expected an integer from 0 to 255, got 256" },
    { "NonAsciiText",
        "{ \"steps\": [ { \"at\": 0, \"step\": \"splash\", \"slot\": \"SetTagLine\", \"text\": \"caf\xC3\xA9\" } ] }",
        "step 1 (splash SetTagLine): field \"text\": expected ASCII text (the driver's lines are CHAR8), got a byte 0xC3" },
    { "ScreenshotNameWithSlash", "{ \"steps\": [ { \"at\": 0, \"step\": \"screenshot\", \"name\": \"a/b\" } ] }",
        "step 1 (screenshot): field \"name\": expected a name of 1 to 64 letters, digits, '-' and '_', got \"a/b\"" },
    { "ScreenshotNamedBoot", "{ \"steps\": [ { \"at\": 0, \"step\": \"screenshot\", \"name\": \"boot\" } ] }",
        "step 1 (screenshot): field \"name\": \"boot\" is taken: boot.png is always the last screen" },
    { "ScreenshotTwice",
        "{ \"steps\": [ { \"at\": 0, \"step\": \"screenshot\", \"name\": \"a\" }, { \"at\": 0, \"step\": \"screenshot\", \"name\": \"a\" } ] }",
        "step 2 (screenshot): field \"name\": a second screenshot named \"a\"; names must differ" },
    { "UnknownController", "{ \"steps\": [ { \"at\": 0, \"step\": \"add-gop\", \"controller\": \"vga\" } ] }",
        "step 1 (add-gop): field \"controller\": no controller \"vga\" in platform.gop; the platform declares none" },
    { "ConnectBeforeAdd",
        "{ \"platform\": { \"gop\": [ { \"name\": \"bmc\", \"modes\": [\"1024x768\"] } ] },"
        " \"steps\": [ { \"at\": 0, \"step\": \"connect-gop\", \"controller\": \"bmc\" } ] }",
        "step 1 (connect-gop): field \"controller\": controller \"bmc\" is connected before an add-gop step adds it" },
    { "ControllerAddedTwice",
        "{ \"platform\": { \"gop\": [ { \"name\": \"bmc\", \"modes\": [\"1024x768\"] } ] }, \"steps\": ["
        " { \"at\": 0, \"step\": \"add-gop\", \"controller\": \"bmc\" }, { \"at\": 1, \"step\": \"add-gop\", \"controller\": \"bmc\" } ] }",
        "step 2 (add-gop): field \"controller\": controller \"bmc\" was already added by step 1" },
    { "ConsoleAttributeOutOfRange",
        "{ \"steps\": [ { \"at\": 0, \"step\": \"console-text\", \"text\": \"x\", \"attribute\": \"0x80\" } ] }",
        "step 1 (console-text): field \"attribute\": expected an integer from 0x0 to 0x7F, got \"0x80\"" },
    { "UnknownPlatformField",
        "{ \"platform\": { \"backend\": \"banked\" }, \"steps\": [ { \"at\": 0, \"step\": \"ready-to-boot\" } ] }",
        "platform: unknown field \"backend\"; expected one of: backEnd, paintInitialSplash, videoPresent, state, pcds, providers, "
        "conOut, hii, gop" },
    { "BackEndUnknown",
        "{ \"platform\": { \"backEnd\": \"planar\" }, \"steps\": [ { \"at\": 0, \"step\": \"ready-to-boot\" } ] }",
        "platform.backEnd: expected \"linear\" or \"banked\", got \"planar\"" },
    { "ProgressValueOutOfRange",
        "{ \"platform\": { \"state\": { \"progress\": { \"value\": 300 } } }, \"steps\": [ { \"at\": 0, \"step\": \"ready-to-boot\" } ] }",
        "platform.state.progress.value: expected an integer from 0 to 255, got 300" },
    { "StateLineTooLong",
        "{ \"platform\": { \"state\": { \"title\": \"0123456789012345678901234567890123456789012345678901234567890123456789"
        "012345678901234567890123456789\" } }, \"steps\": [ { \"at\": 0, \"step\": \"ready-to-boot\" } ] }",
        "platform.state.title: expected at most 99 characters, got 100" },
    { "GradientUnknown",
        "{ \"platform\": { \"state\": { \"rows\": \"sunset\" } }, \"steps\": [ { \"at\": 0, \"step\": \"ready-to-boot\" } ] }",
        "platform.state.rows: expected a gradient name (vorn-blue, black, graphite, forest, ember), got \"sunset\"" },
    { "RowColoursShort",
        "{ \"platform\": { \"state\": { \"rows\": { \"colours\": [\"#000000\"] } } }, \"steps\": [ { \"at\": 0, \"step\": \"ready-to-boot\" } ] }",
        "platform.state.rows.colours: expected an array of 768 colours, one per screen row, got [\"#000000\"]" },
    { "ColourNotAColour",
        "{ \"platform\": { \"state\": { \"rows\": { \"solid\": \"#12345\" } } }, \"steps\": [ { \"at\": 0, \"step\": \"ready-to-boot\" } ] }",
        "platform.state.rows.solid: expected an integer from 0x0 to 0xFFFFFF (a number, or a string in hex that starts with 0x), "
        "got \"#12345\"" },
    { "RowsSolidAndGradient",
        "{ \"platform\": { \"state\": { \"rows\": { \"solid\": \"#000000\", \"top\": \"#000000\", \"bottom\": \"#FFFFFF\" } } },"
        " \"steps\": [ { \"at\": 0, \"step\": \"ready-to-boot\" } ] }",
        "platform.state.rows: fields \"solid\" and \"top\" cannot be given together; expected one of \"gradient\", \"solid\", "
        "\"top\" and \"bottom\", or \"colours\"" },
    { "RowsNamedAndListed",
        "{ \"platform\": { \"state\": { \"rows\": { \"colours\": [], \"gradient\": \"ember\" } } },"
        " \"steps\": [ { \"at\": 0, \"step\": \"ready-to-boot\" } ] }",
        "platform.state.rows: fields \"gradient\" and \"colours\" cannot be given together; expected one of \"gradient\", "
        "\"solid\", \"top\" and \"bottom\", or \"colours\"" },
    { "LogoPictureAndBlock",
        "{ \"platform\": { \"providers\": { \"platformLogo\": { \"logo\": { \"width\": 10, \"png\": \"Logos/PartnerLogo.png\" } } } },"
        " \"steps\": [ { \"at\": 0, \"step\": \"ready-to-boot\" } ] }",
        "platform.providers.platformLogo.logo: fields \"png\" and \"width\" cannot be given together; expected a logo of "
        "\"png\" (a picture file) or of \"width\", \"height\", \"fill\" and \"border\" (a plain block)" },
    { "AbsentProviderWithALogo",
        "{ \"platform\": { \"providers\": { \"personalityModule\": { \"present\": false, \"logo\": null } } },"
        " \"steps\": [ { \"at\": 0, \"step\": \"ready-to-boot\" } ] }",
        "platform.providers.personalityModule: fields \"present\": false and \"logo\" cannot be given together; expected an "
        "absent provider to have no other fields" },
    { "AbsentHeaderTextWithALine",
        "{ \"platform\": { \"providers\": { \"headerText\": { \"line\": \"x\", \"present\": false } } },"
        " \"steps\": [ { \"at\": 0, \"step\": \"ready-to-boot\" } ] }",
        "platform.providers.headerText: fields \"present\": false and \"line\" cannot be given together; expected an absent "
        "provider to have no other fields" },
    { "BmcLevelOutOfRange",
        "{ \"platform\": { \"pcds\": { \"bmcSupportLevel\": 999 } }, \"steps\": [ { \"at\": 0, \"step\": \"ready-to-boot\" } ] }",
        "platform.pcds.bmcSupportLevel: expected an integer from 0 to 255, got 999" },
    { "UpdateModeNotBoolean",
        "{ \"platform\": { \"pcds\": { \"updateMode\": 1 } }, \"steps\": [ { \"at\": 0, \"step\": \"ready-to-boot\" } ] }",
        "platform.pcds.updateMode: expected true or false, got 1" },
    { "LogoOffTheScreen",
        "{ \"platform\": { \"providers\": { \"platformLogo\": { \"logo\": { \"width\": 100, \"height\": 50 }, \"position\": [1000, 10] } } },"
        " \"steps\": [ { \"at\": 0, \"step\": \"ready-to-boot\" } ] }",
        "platform.providers.platformLogo.position[0]: expected an integer from 0 to 924, got 1000" },
    { "LogoFileMissing",
        "{ \"platform\": { \"providers\": { \"personalityModule\": { \"logo\": { \"png\": \"NoSuchLogo.png\" } } } },"
        " \"steps\": [ { \"at\": 0, \"step\": \"ready-to-boot\" } ] }",
        "platform.providers.personalityModule.logo.png: cannot use \"NoSuchLogo.png\" (" },
    { "ProviderStatusUnknown",
        "{ \"platform\": { \"providers\": { \"platformLogo\": { \"status\": \"broken\" } } }, \"steps\": [ { \"at\": 0, \"step\": \"ready-to-boot\" } ] }",
        "platform.providers.platformLogo.status: expected a status (\"device-error\", \"invalid-parameter\", \"not-found\", "
        "\"not-ready\", \"out-of-resources\", \"success\", \"unsupported\", or a number), got \"broken\"" },
    { "ConOutKindUnknown",
        "{ \"platform\": { \"conOut\": [\"serial\", \"usb\"] }, \"steps\": [ { \"at\": 0, \"step\": \"ready-to-boot\" } ] }",
        "platform.conOut[1]: expected an instance kind (\"serial\", \"graphics\" or \"uart-first\"), got \"usb\"" },
    { "GopModeMalformed",
        "{ \"platform\": { \"gop\": [ { \"name\": \"bmc\", \"modes\": [\"1024x768\", \"wide\"] } ] }, \"steps\": [ { \"at\": 0, \"step\": \"ready-to-boot\" } ] }",
        "platform.gop[0].modes[1]: expected a mode \"WIDTHxHEIGHT\" (1 to 4096 each), got \"wide\"" },
    { "GopUnknownProtocol",
        "{ \"platform\": { \"gop\": [ { \"name\": \"bmc\", \"modes\": [\"1024x768\"], \"protocol\": \"vga\" } ] }, \"steps\": [ { \"at\": 0, \"step\": \"ready-to-boot\" } ] }",
        "platform.gop[0].protocol: expected \"gop\" or \"uga\", got \"vga\"" },
    { "GopWithoutModes",
        "{ \"platform\": { \"gop\": [ { \"name\": \"bmc\" } ] }, \"steps\": [ { \"at\": 0, \"step\": \"ready-to-boot\" } ] }",
        "platform.gop[0]: missing field \"modes\"; expected a list of modes such as [\"1024x768\", \"800x600\"]" },
    { "GopInitialModeOutOfRange",
        "{ \"platform\": { \"gop\": [ { \"name\": \"bmc\", \"modes\": [\"1024x768\"], \"initialMode\": 1 } ] }, \"steps\": [ { \"at\": 0, \"step\": \"ready-to-boot\" } ] }",
        "platform.gop[0].initialMode: expected an integer from 0 to 0, got 1" },
    { "CostNegative",
        "{ \"costs\": { \"mmioStoreNs\": -5 }, \"steps\": [ { \"at\": 0, \"step\": \"ready-to-boot\" } ] }",
        "costs.mmioStoreNs: expected a cost in nanoseconds from 0 to 1e9, got -5" },
};

// Adds no set-up or state of its own; it exists so that GetParam can hand a table row to the test
// bodies. A new TEST_P on this class runs once for each row without further registration.
class RefusedScenario : public testing::TestWithParam<Refusal> {};

// Checks the exact wording, so rewording a parser message, or adding a step kind or field to one
// of its "expected one of" lists, means updating the matching rows as well.
TEST_P(RefusedScenario, NamesWhereAndWhatWasExpected)
{
    auto const& refusal = GetParam();
    // "case.json" is only a label here: this test writes no such file, and the parser gets the
    // JSON as text. The label comes back at the front of the error message, which is what the
    // expected text below relies on.
    auto parsed = Emulator::ParseScenario(refusal.json, "case.json", RepositoryRoot() / "Scenarios");
    // Has to be an ASSERT: it leaves the test at once when a scenario is wrongly accepted, so
    // GetError isn't reached on a result that holds no error.
    ASSERT_TRUE(parsed.IsError());
    // A syntax error gives its line and column straight after the file name.
    bool const syntax = std::isdigit(static_cast<unsigned char>(refusal.message[0]));
    // Joins label and message the way the parser does. TrailingComma starts with a digit and
    // becomes "case.json:3:41: not valid JSON...", with no space after the first colon, while
    // NotAnObject becomes "case.json: scenario: expected an object...". Duplicate fields also take
    // the first form, since their messages begin with a place.
    auto const expected = std::string("case.json") + (syntax ? ":" : ": ") + refusal.message;
    // When only the front is compared, as for LogoFileMissing, substr starts at 0 and clamps its
    // length, so a message that is too short shows up as a mismatch and doesn't throw. The
    // unbraced if and else below are fine with the EXPECT macros, which are built to avoid a
    // dangling else.
    auto const& message = parsed.GetError().Message;
    // A missing file's path and reason come from the system; the rest is checked whole.
    if (expected.back() == '(')
        EXPECT_EQ(message.substr(0, expected.size()), expected);
    else
        EXPECT_EQ(message, expected);
}

// Takes the same rows through the command's own path: reading a file, printing the error and
// choosing the exit status. The wording is checked only loosely here, because the test above
// compares it whole.
TEST_P(RefusedScenario, CommandExitsWithTwoAndWritesNothing)
{
    auto const& refusal = GetParam();
    // The process id keeps test processes that run at the same time apart, and the row's name
    // keeps rows apart within one process, as in "splash-refusal-1234-TrailingComma".
    auto const directory = std::filesystem::temp_directory_path()
        / ("splash-refusal-" + std::to_string(::getpid()) + "-" + refusal.name);
    // A process id can come round again, so a directory left by an interrupted run might still be
    // here. Its "out" would make the check for no output fail wrongly. remove_all doesn't mind a
    // path that doesn't exist.
    std::filesystem::remove_all(directory);
    // Creates the parent only. "out" is left absent on purpose, since its absence after the
    // command is what the test checks.
    std::filesystem::create_directories(directory);
    auto const file = directory / "case.json";
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before the command opens it. Binary mode keeps a line break as one byte, so the
    // file holds the same bytes that the other test parses.
    std::ofstream(file, std::ios::binary) << refusal.json;

    std::ostringstream out;
    std::ostringstream error;
    // The argument list starts with the scenario file; there is no program name in front, unlike
    // argv. "--out" points inside the temporary directory, so anything wrongly written there is
    // seen by the check below and removed with the rest.
    auto const status
        = Emulator::RunSplashCommand({ file.string(), "--out", (directory / "out").string() }, out, error);
    EXPECT_EQ(status, Emulator::ExitRefused);
    // Here the message is expected to carry the path as it was passed, not the bare "case.json".
    // The check stops at the colon because a digit or a space follows it, depending on the row.
    EXPECT_TRUE(Contains(error.str(), file.string() + ":")) << error.str();
    std::string tail = refusal.message;
    // Compares at most the first 40 characters; substr clamps, so a shorter message such as
    // MissingColon's is searched for whole. For LogoFileMissing the 40 characters end well before
    // the "(", so that row needs no special treatment here.
    EXPECT_TRUE(Contains(error.str(), tail.substr(0, 40))) << error.str();
    // Looks for the directory itself, so even an empty "out" created before the scenario was
    // refused counts as a failure. This must come before the clean-up below, which would make it
    // pass regardless.
    EXPECT_FALSE(std::filesystem::exists(directory / "out"));
    // The checks above are EXPECTs, which carry on after a failure, so the directory is removed
    // even when one of them fails.
    std::filesystem::remove_all(directory);
}

// Without this the TEST_P bodies would have no rows to run on. The lambda replaces GoogleTest's
// default numbering with the row's name, giving
// "EveryKind/RefusedScenario.NamesWhereAndWhatWasExpected/TrailingComma", which can be picked with
// a filter and stays the same when rows are inserted. The prefix also keeps these tests in a
// different suite from the plain TEST below that shares the class's name.
INSTANTIATE_TEST_SUITE_P(EveryKind, RefusedScenario, testing::ValuesIn(Refusals),
    [](testing::TestParamInfo<Refusal> const& info) { return std::string(info.param.name); });

// The JSON library reads a NUL byte as the end of its input. A file with one in it was taken
// as what came before the NUL, the rest dropped unread; and with a field-like string after
// it the duplicate-field check threw past every handler and ended the emulator (found by the
// ScenarioFile fuzz target). A scenario is text: a NUL byte anywhere refuses it, with its place.
TEST(RefusedScenario, ANulByteAnywhereIsRefusedWithItsPlace)
{
    struct Case {
        char const* name;
        // A std::string carries its own length, so the bytes after a NUL survive. With a char
        // const* the first case would shrink to a valid scenario and the test would lose its
        // point.
        std::string json;
        char const* message;
    };
    using namespace std::string_literals;
    // The s suffix is essential: it builds the string from the literal's full length, where a
    // plain conversion would stop at the first NUL. "\0" is an octal escape that takes up to three
    // digits, so the character after it must not be an octal digit. The places follow from
    // counting: in the first case a line break precedes the NUL, giving 2:1; in the last, "5555"
    // fills columns 1 to 4 and the first of two NULs is reported at 1:5.
    Case const cases[] = {
        { "AfterAWholeScenario", "{ \"steps\": [ { \"at\": 0, \"step\": \"ready-to-boot\" } ] }\n\0{ \"name\": 5 }"s,
            "2:1: not valid JSON: a NUL byte; expected text" },
        { "InsideAString", "{ \"name\": \"a\0b\", \"steps\": [ { \"at\": 0, \"step\": \"ready-to-boot\" } ] }"s,
            "1:13: not valid JSON: a NUL byte; expected text" },
        { "BeforeAFieldThatIsNoJson", "5555\0\0 \"o\ngo (\": 0 }"s, "1:5: not valid JSON: a NUL byte; expected text" },
    };
    for (auto const& each : cases) {
        // These cases share one test and aren't parameterised, so the trace is what adds the
        // case's name to a failure message.
        SCOPED_TRACE(each.name);
        auto parsed = Emulator::ParseScenario(each.json, "case.json", RepositoryRoot() / "Scenarios");
        // A failure here ends the whole test, not just this round of the loop, so the remaining
        // cases don't run.
        ASSERT_TRUE(parsed.IsError());
        // The colon is fixed, with no choice of separator, because each of these messages starts
        // with a line and column.
        EXPECT_EQ(parsed.GetError().Message, std::string("case.json:") + each.message);

        // "-nul-" keeps these directories distinct from those of the table's rows, which share the
        // prefix and may be made by the same process.
        auto const directory = std::filesystem::temp_directory_path()
            / ("splash-refusal-" + std::to_string(::getpid()) + "-nul-" + each.name);
        std::filesystem::remove_all(directory);
        std::filesystem::create_directories(directory);
        auto const file = directory / "case.json";
        // Writing a std::string puts out its full size, NULs included, so the command reads the
        // same bytes that the parser was given above.
        std::ofstream(file, std::ios::binary) << each.json;
        std::ostringstream out;
        std::ostringstream error;
        auto const status
            = Emulator::RunSplashCommand({ file.string(), "--out", (directory / "out").string() }, out, error);
        EXPECT_EQ(status, Emulator::ExitRefused);
        // Only the phrase is looked for, since the exact place was already compared above. It
        // shows that the NUL also survives being read from disk and is not taken for the end of
        // the file.
        EXPECT_TRUE(Contains(error.str(), "a NUL byte")) << error.str();
        EXPECT_FALSE(std::filesystem::exists(directory / "out"));
        std::filesystem::remove_all(directory);
    }
}

// None of these cases needs a scenario on disk. Where an option is wrong and no scenario is named,
// the expected complaint is about the option alone, so a check for a missing scenario must not get
// in first.
TEST(ScenarioCommandLine, RefusesBadArgumentsWithTwo)
{
    struct Case {
        // Holds what follows the program name on a command line, so an option and its value are
        // separate elements: "--speed" and then "0".
        std::vector<std::string> arguments;
        char const* message;
    };
    // Numeric cases sit outside their stated range: 0 where speed starts at 1, and 9 where a baud
    // rate starts at 50. The three --cost cases fail at different stages: no "=" at all, a name
    // that isn't known, and a known name with a bad value. The unknown-name message lists the nine
    // accepted names in order, so adding or renaming a cost changes this text too.
    Case const cases[] = {
        { { "--frobnicate" }, "splash-emulator: unknown option \"--frobnicate\" (see --help)\n" },
        { { "--out" }, "splash-emulator: --out needs a directory\n" },
        { { "a.json", "b.json" }, "splash-emulator: one scenario at a time: \"a.json\" and \"b.json\"\n" },
        { { "--speed", "0" }, "splash-emulator: --speed: expected a whole number from 1 to 1000, got \"0\"\n" },
        { { "--cost", "mmioStoreNs" }, "splash-emulator: --cost needs NAME=VALUE, e.g. --cost mmioStoreNs=60\n" },
        { { "--cost", "flashNs=5" },
            "splash-emulator: --cost: unknown cost \"flashNs\"; expected one of: mmioStoreNs, mmioReadNs, configReadNs, "
            "configWriteNs, portAccessNs, bltCallNs, bltPixelNs, debugBaud, consoleBaud\n" },
        { { "--cost", "debugBaud=9" },
            "splash-emulator: --cost debugBaud: expected a baud rate, a whole number from 50 to 4000000, got \"9\"\n" },
        { { "/no/such/scenario.json" }, "splash-emulator: /no/such/scenario.json: cannot open the scenario file\n" },
    };
    for (auto const& testCase : cases) {
        // Made afresh for each case, so one case's error text can't run into the comparison for
        // the next.
        std::ostringstream out;
        std::ostringstream error;
        EXPECT_EQ(Emulator::RunSplashCommand(testCase.arguments, out, error), Emulator::ExitRefused)
            << testCase.message;
        // Compares the entire error stream, including the final line break, so an extra usage hint
        // or a second error line would fail the test.
        EXPECT_EQ(error.str(), testCase.message);
    }
}

// Help is a success, not a refusal: it is expected on the ordinary output stream with ExitDone,
// even though no scenario is named.
TEST(ScenarioCommandLine, HelpNamesEveryOptionAndStepKind)
{
    std::ostringstream out;
    std::ostringstream error;
    EXPECT_EQ(Emulator::RunSplashCommand({ "--help" }, out, error), Emulator::ExitDone);
    // Each word is searched for on its own, so the help text can be reordered or reworded as long
    // as these remain. Step kinds are listed with their quotation marks, which makes the match
    // exact: "splash" in quotes is not satisfied by "splash-active" or by the program's name.
    for (char const* word : { "--out", "--trace", "--cost", "--speed", "--quiet", "--check", "--print-default",
             "--help", "\"status-code\"", "\"driver-starts\"", "\"splash\"", "\"splash-active\"", "\"add-gop\"",
             "\"connect-gop\"", "\"console-text\"", "\"console-clear\"", "\"ready-to-boot\"", "\"screenshot\"",
             "exit status", "summary.json", "boot.apng", "trace.log", "115200" })
        EXPECT_TRUE(Contains(out.str(), word)) << word;
}

TEST(ScenarioCommandLine, CheckReadsWithoutRunning)
{
    std::ostringstream out;
    std::ostringstream error;
    // The same string is passed in and expected back, so the command must print the path as it was
    // given, without shortening or normalising it.
    auto const file = ScenarioFile("banked").string();
    EXPECT_EQ(Emulator::RunSplashCommand({ file, "--check" }, out, error), Emulator::ExitDone);
    // The number is the count of steps in the "banked" scenario, so adding or removing a step
    // there means changing it here. The whole of the output is compared, so anything else printed
    // during a check would fail.
    EXPECT_EQ(out.str(), "splash-emulator: " + file + ": 14 steps, good\n");
}

// Ties the default that the command prints to the "default" scenario file: changing one without
// the other fails here.
TEST(ScenarioCommandLine, PrintsTheBuiltInDefault)
{
    std::ostringstream out;
    std::ostringstream error;
    EXPECT_EQ(Emulator::RunSplashCommand({ "--print-default" }, out, error), Emulator::ExitDone);
    // An exact comparison of the full text, so differences in spacing or the final line break
    // count, not just differences in the JSON's meaning.
    EXPECT_EQ(out.str(), ReadFile(ScenarioFile("default")));
}

}
