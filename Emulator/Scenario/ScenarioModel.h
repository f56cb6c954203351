#pragma once

// A boot scenario as the player runs it: the platform the driver boots on and the timed
// steps the rest of the firmware takes. The JSON reader (ScenarioParser.h) fills it and has
// checked every value, so the player trusts it.

#include "Server.h"

#include <Emulator/Devices/SerialTerminal.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace Emulator {

// One instance of the ConOut variable.
struct ConOutInstance {
    enum class Kind : uint8_t { Serial, Graphics, UartFirst };
    Kind kind { Kind::Serial };
    uint8_t pciDevice { 0x1F };   // of the serial path's UART
    bool terminal { true };       // a terminal answers on the serial path
};

// The display first, then the serial terminal. Built without an initializer list, whose
// backing array GCC 12 takes for uninitialised once the parser inlines this constructor.
inline std::vector<ConOutInstance> DefaultConOut()
{
    std::vector<ConOutInstance> instances(2);
    instances[0].kind = ConOutInstance::Kind::Graphics;
    instances[1].kind = ConOutInstance::Kind::Serial;
    return instances;
}

struct ConsoleDescription {
    bool conOutPresent { true };
    std::vector<ConOutInstance> conOut { DefaultConOut() };
    std::optional<MalformedConOut> malformed;   // ConOut bytes that are not a device path
};

struct HeaderTextDescription {
    bool present { false };
    std::string line;
};

struct GopModeDescription {
    uint32_t width { 1024 };
    uint32_t height { 768 };
};

// A display controller that a graphics driver would produce at BDS: with a Graphics
// Output Protocol, or with only the older UGA Draw protocol.
struct GopControllerDescription {
    std::string name;
    std::vector<GopModeDescription> modes;
    uint32_t initialMode { 0 };
    bool devicePath { true };
    bool uga { false };
};

// What a run charges for one access of each kind, on the server the scenario stands for.
struct UnitCosts {
    double mmioStoreNs { 100 };     // a posted store into the BMC's frame buffer across PCIe
    double mmioReadNs { 1000 };     // a non-posted read round trip
    double configReadNs { 1000 };   // configuration accesses are non-posted both ways
    double configWriteNs { 1000 };
    double portAccessNs { 1000 };      // legacy I/O, non-posted
    double bltCallNs { 2000 };         // a GOP Blt call's own overhead
    double bltPixelNs { 10 };          // a pixel a GOP driver stores write-combined
    uint32_t debugBaud { 115200 };     // the debug UART, 8N1: ten bits a byte
    uint32_t consoleBaud { 115200 };   // the serial console's line
};

struct PlatformDescription {
    ServerOptions server;   // back end, state record, PCDs, providers, the pre-memory painting
    ConsoleDescription console;
    HeaderTextDescription headerText;
    bool hiiPresent { true };   // the HII database and font the console binds with
    std::vector<GopControllerDescription> gopControllers;
};

// Splash protocol slots, numbered as in the protocol's table.
enum class SplashSlot : uint8_t {
    SetSplashActive = 0,
    IsSplashActive = 1,
    SetNoticeLine = 2,
    SetBmcIpLine = 3,
    ShowMessages = 4,
    ShowMessageBox = 5,
    ShowTextBox = 6,
    ShowStatusLine = 7,
    SetInfoLine = 8,
    ClearProgress = 9,
    SetTagLine = 10,
};
inline constexpr unsigned SplashSlotCount = 11;
[[nodiscard]] char const* SplashSlotName(SplashSlot slot);

struct StatusCodeStep {
    uint32_t codeType { 1 };   // EFI_PROGRESS_CODE
    uint32_t value { 0 };
};

struct DriverStartsStep {
    unsigned count { 1 };
};

struct SplashCallStep {
    SplashSlot slot { SplashSlot::SetSplashActive };
    uint8_t active { 1 };                  // slot 0
    std::string text;                      // slots 2, 3, 6, 7, 8, 10
    std::array<uint8_t, 5> kinds {};       // slot 4
    std::array<std::string, 5> texts {};   // slot 4
    std::string heading;                   // slot 5
    std::string body;                      // slot 5
};

struct AddGopStep {
    size_t controller { 0 };   // index into the platform's controllers
    bool connect { true };
};

struct ConnectGopStep {
    size_t controller { 0 };
};

// The HII database and font appearing, as when their driver is dispatched after this one.
struct InstallHiiStep {};

struct ConsoleTextStep {
    std::string text;
    std::optional<uint8_t> attribute;
};

struct ConsoleClearStep {};
struct ReadyToBootStep {};

struct ScreenshotStep {
    std::string name;   // out/NAME.png
};

using StepAction = std::variant<StatusCodeStep, DriverStartsStep, SplashCallStep, AddGopStep, ConnectGopStep,
    InstallHiiStep, ConsoleTextStep, ConsoleClearStep, ReadyToBootStep, ScreenshotStep>;

struct ScenarioStep {
    uint64_t atMilliseconds { 0 };   // boot time since the driver's entry
    std::string note;                // what the step stands for, for people
    StepAction action;
};

struct Scenario {
    std::string name;
    std::string description;
    std::string source;   // the file it came from, or "built-in default"
    PlatformDescription platform;
    UnitCosts costs;
    std::vector<ScenarioStep> steps;
};

// The step's kind as the format spells it ("status-code", "splash", ...).
[[nodiscard]] char const* StepKindName(StepAction const& action);

}
