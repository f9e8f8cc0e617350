// The two options of the command line, compared whole and case-sensitive.
#pragma once

#include <string>
#include <vector>

struct CommandLineOptions {
    bool factoryMode = false;        // "-factory"
    bool allowFirmwareFile = false;  // "-rep" or "-factory"
};

// args[0] is the program's own path and is skipped; other words are ignored.
CommandLineOptions ParseCommandLine(const std::vector<std::string>& args);
