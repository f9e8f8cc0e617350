/*
 * Sets the two option flags from exact, case-sensitive words after the program's own path. Any
 * other words are ignored.
 */
#include "app/command_line.h"

CommandLineOptions ParseCommandLine(const std::vector<std::string>& args) {
    CommandLineOptions options;
    for (size_t i = 1; i < args.size(); ++i) {
        // "-factory" also allows firmware files.
        if (args[i] == "-factory") {
            options.factoryMode = true;
            options.allowFirmwareFile = true;
        } else if (args[i] == "-rep") {
            options.allowFirmwareFile = true;
        }
    }
    return options;
}
