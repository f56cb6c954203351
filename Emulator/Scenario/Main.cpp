// The emulator's command: plays a boot scenario of VornEarlyVideoSplashDxe on the emulated
// server and writes what an operator and a firmware engineer would look at.

#include "ScenarioCommand.h"

#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    std::vector<std::string> arguments(argv + 1, argv + argc);
    return Emulator::RunSplashCommand(arguments, std::cout, std::cerr, ::isatty(STDOUT_FILENO) == 1);
}
