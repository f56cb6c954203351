// The emulator's command: boots VornEarlyVideoSplashDxe on the default emulated server and
// writes what an operator and a firmware engineer would look at.

#include "Server.h"

#include <Emulator/Machine/Machine.h>
#include <Emulator/Machine/ServerTopology.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace {

struct Arguments {
    std::filesystem::path outputDirectory { "out" };
    bool trace { false };
};

bool ParseArguments(int argc, char** argv, Arguments& arguments)
{
    for (int index = 1; index < argc; ++index) {
        std::string_view argument = argv[index];
        if (argument == "--out" && index + 1 < argc) {
            arguments.outputDirectory = argv[++index];
        } else if (argument == "--trace") {
            arguments.trace = true;
        } else {
            std::fprintf(stderr, "splash-emulator: unknown argument '%s'\n", argv[index]);
            return false;
        }
    }
    return true;
}

bool WriteText(std::filesystem::path const& path, std::string const& text)
{
    std::ofstream file(path, std::ios::binary);
    file << text;
    return static_cast<bool>(file);
}

}

int main(int argc, char** argv)
{
    Arguments arguments;
    if (!ParseArguments(argc, argv, arguments))
        return 2;

    std::error_code error;
    std::filesystem::create_directories(arguments.outputDirectory, error);
    if (error) {
        std::fprintf(stderr, "splash-emulator: cannot create %s: %s\n", arguments.outputDirectory.c_str(), error.message().c_str());
        return 1;
    }

    Emulator::ServerOptions options;
    options.PaintInitialSplash = true;
    Emulator::Server server(options);
    if (arguments.trace)
        server.Hardware().Log().Enable();
    auto status = server.Boot();
    if (!server.BootError().empty()) {
        std::fprintf(stderr, "splash-emulator: %s\n", server.BootError().c_str());
        return 1;
    }
    std::printf("splash-emulator: driver entry returned 0x%llx\n", static_cast<unsigned long long>(status));

    auto const debugLog = arguments.outputDirectory / "debug.log";
    auto const serialLog = arguments.outputDirectory / "serial.log";
    auto const screen = arguments.outputDirectory / "boot.png";
    bool written = WriteText(debugLog, server.DebugLog()) && WriteText(serialLog, std::string {})
        && server.WriteScreenshot(screen.string());
    if (!written) {
        std::fprintf(stderr, "splash-emulator: cannot write the results to %s\n", arguments.outputDirectory.c_str());
        return 1;
    }
    std::printf("splash-emulator: wrote %s, %s, %s\n", screen.c_str(), debugLog.c_str(), serialLog.c_str());
    return 0;
}
