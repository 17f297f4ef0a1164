// The command line: dispatch and the commands. runCLI takes the arguments
// after the program name and returns the exit code: 0 success, 1 a per-file
// failure, skip or operation error, 2 invalid usage.
//
// One table (dispatch.cpp) names each command, its flags and the runner
// that gets the parsed command line; the flag prelude every command shares
// (the JSON pre-scan, the flag set, the order, the parse, and its usage
// errors) runs there once.
#pragma once

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "cli/flags.hpp"

namespace blandify::cli {

using Args = std::vector<std::string>;

int runCLI(const Args& args, std::ostream& out, std::ostream& err);

// What the prelude made of a command's arguments.
struct CommandLine {
    FlagSet flags;
    std::vector<std::string> positional;
    // The parsed --json: the form the command's own usage errors take.
    bool json = false;
    // The command's raw flags as written (cliStringFlagValue): the checks
    // the parsed value cannot make, such as an --output given but empty.
    std::map<std::string, RawFlagValue, std::less<>> raw;
};

int cliInspect(const CommandLine& line, std::ostream& out, std::ostream& err);
int cliReport(const CommandLine& line, std::ostream& out, std::ostream& err);
int cliNormalize(const CommandLine& line, std::ostream& out, std::ostream& err);
int cliClean(const CommandLine& line, std::ostream& out, std::ostream& err);
int cliBatch(const CommandLine& line, std::ostream& out, std::ostream& err);

}  // namespace blandify::cli
