/*
 * Carries a complete boot scenario inside the program as JSON text and hands it out either as that
 * text or as a parsed Scenario. The parsed form goes through ParseScenario, so the built-in
 * scenario is held to the same rules as one read from a file: known fields, no field twice in one
 * object, steps in order of time and screenshot names that differ. The text also depends on
 * itself: the add-gop step finds its controller by the name given under platform.gop, so the two
 * have to be changed together.
 */
#include "ScenarioParser.h"

namespace Emulator {

namespace {

// Scenarios/default.json, byte for byte; ScenarioTests checks that the two agree.
constexpr char DefaultScenarioJson[] = R"json(
{
  "name": "default",
  "description": "A typical two-socket server boot: the DXE dispatcher starts its drivers, the BMC comes up and its address becomes known, PCIe, USB and video are initialised, memory is tested, two drivers put up a message box and a text box, boot options are enumerated, the BMC's video gets its GOP at BDS and the console prints the boot options, then Booting... and ReadyToBoot.",
  "platform": {
    "backEnd": "linear",
    "paintInitialSplash": true,
    "state": {
      "splashActive": true,
      "title": "Vorn Server Platform",
      "subtitle": "BIOS Version 1.4.2  Build 2026-12-01",
      "bmcIp": "TAVRO IP:  . . . .",
      "info": "2 x Processor, 512 GB Memory",
      "notice": "Press F2 for Setup, F11 for Boot Menu, F12 for Network Boot",
      "progress": { "text": "Initializing Memory...", "value": 40 },
      "rows": "vorn-blue"
    },
    "pcds": { "updateMode": false, "biosUpdateWording": true, "bmcSupportLevel": 3 },
    "conOut": ["graphics", "serial"],
    "hii": true,
    "gop": [
      { "name": "bmc-video", "modes": ["1024x768", "800x600", "640x480"], "initialMode": 1 }
    ]
  },
  "steps": [
    { "at": 0, "step": "screenshot", "name": "01-dxe-entry" },
    { "at": 150, "step": "driver-starts", "count": 20, "note": "DXE dispatch: core and chipset drivers" },
    { "at": 900, "step": "driver-starts", "count": 20, "note": "DXE dispatch: silicon and RAS drivers" },
    { "at": 1800, "step": "driver-starts", "count": 20, "note": "DXE dispatch: PCI bus and storage" },
    { "at": 2900, "step": "driver-starts", "count": 20, "note": "DXE dispatch: network and USB" },
    { "at": 4100, "step": "driver-starts", "count": 20, "note": "DXE dispatch: security and platform" },
    { "at": 5200, "step": "driver-starts", "count": 14, "note": "DXE dispatch: the last images" },
    { "at": 5300, "step": "screenshot", "name": "02-driver-dispatch" },
    { "at": 6000, "step": "status-code", "code": "0x81031000", "note": "BMC initialisation starts" },
    { "at": 14000, "step": "status-code", "code": "0x81041004", "note": "BMC initialised" },
    { "at": 14100, "step": "splash", "slot": "SetBmcIpLine", "text": "TAVRO IP: 10.40.12.87", "note": "the BMC's address is known" },
    { "at": 14200, "step": "screenshot", "name": "03-bmc-address" },
    { "at": 15000, "step": "status-code", "code": "0x03811001", "note": "PCIe, USB and video" },
    { "at": 21000, "step": "status-code", "code": "0x03811003" },
    { "at": 21500, "step": "status-code", "code": "0x03811010", "note": "memory test starts" },
    { "at": 24000, "step": "status-code", "code": "0x03811011" },
    { "at": 26500, "step": "status-code", "code": "0x03811012" },
    { "at": 29000, "step": "status-code", "code": "0x03811013" },
    { "at": 31500, "step": "status-code", "code": "0x03811014" },
    { "at": 34000, "step": "status-code", "code": "0x03811015" },
    { "at": 36500, "step": "status-code", "code": "0x03811016" },
    { "at": 39000, "step": "status-code", "code": "0x03811017" },
    { "at": 41500, "step": "status-code", "code": "0x03811018" },
    { "at": 44000, "step": "status-code", "code": "0x03811019" },
    { "at": 46000, "step": "status-code", "code": "0x0381101A", "note": "memory test done" },
    { "at": 46100, "step": "screenshot", "name": "04-memory-test" },
    { "at": 46500, "step": "splash", "slot": "ShowMessageBox", "heading": "Memory Configuration",
      "body": "Memory sparing is enabled on both processors. 448 GB of the 512 GB installed are available to the operating system.",
      "note": "the memory RAS driver's notice" },
    { "at": 46600, "step": "screenshot", "name": "05-message-box" },
    { "at": 47000, "step": "status-code", "code": "0x03811020" },
    { "at": 49000, "step": "splash", "slot": "ShowTextBox", "text": "TAVRO firmware 2.14.0 is running; version 2.15.1 is available for this server.",
      "note": "the BMC driver's notice" },
    { "at": 49100, "step": "screenshot", "name": "06-text-box" },
    { "at": 50000, "step": "status-code", "code": "0x03058001" },
    { "at": 53000, "step": "status-code", "code": "0x0305800A", "note": "shown but not echoed" },
    { "at": 54000, "step": "status-code", "code": "0x03811021", "note": "the line goes blank" },
    { "at": 54500, "step": "status-code", "code": "0x03811030", "note": "BDS enumerates boot options" },
    { "at": 57000, "step": "status-code", "code": "0x03811031" },
    { "at": 57100, "step": "screenshot", "name": "07-boot-options" },
    { "at": 58000, "step": "add-gop", "controller": "bmc-video", "connect": true, "note": "BDS connects the BMC video's GOP" },
    { "at": 58100, "step": "screenshot", "name": "console-splash", "note": "the splash, now drawn through the GOP" },
    { "at": 58500, "step": "console-text", "text": "Boot0000* UEFI: Vorn NVMe SSD 960GB\r\nBoot0001* UEFI: PXE IPv4 Intel(R) Ethernet X710\r\nBoot0002* UEFI: Built-in Shell\r\n",
      "note": "BDS lists the boot options in the framed window over the splash" },
    { "at": 59000, "step": "screenshot", "name": "console-window" },
    { "at": 60000, "step": "status-code", "code": "0x0381100F", "note": "Booting..." },
    { "at": 60100, "step": "screenshot", "name": "10-booting" },
    { "at": 60150, "step": "splash-active", "active": false, "note": "the boot loader takes the screen" },
    { "at": 60160, "step": "console-clear" },
    { "at": 60170, "step": "console-text", "text": "Loading boot option Boot0000...\r\n" },
    { "at": 60180, "step": "screenshot", "name": "console-text", "note": "the plain text console" },
    { "at": 60200, "step": "ready-to-boot" }
  ]
}
)json";

}

// The array behind the raw string starts with a line break, since the text begins on the line
// after the opening delimiter, and ends with the NUL that closes a string literal. Starting one
// character in and taking sizeof minus 2 drops exactly those two. If the literal were a line
// break, "{}" and a line break, sizeof would be 5 and the view would hold 3 characters: the braces
// and the final line break, which stays. The view points into static storage, so it remains valid
// for the whole run.
std::string_view DefaultScenarioText()
{
    // Without the line break that follows the raw string's opening.
    return std::string_view(DefaultScenarioJson + 1, sizeof(DefaultScenarioJson) - 2);
}

// Parses the text anew on every call, so a caller gets a Scenario of its own that it may change.
// The result is an ErrorOr because the text is checked like any other: a step moved ahead of an
// earlier time, say, comes back as an error and not as a scenario.
ErrorOr<Scenario> DefaultScenario()
{
    // The second argument opens the messages of refusals and ends up as the scenario's source. The
    // empty third argument is the directory that relative logo paths are joined to; the text names
    // no picture file, so it has no effect here. A "png" logo added to the text with a relative
    // name would be looked up from the process's working directory.
    return ParseScenario(DefaultScenarioText(), "built-in default", {});
}

}
