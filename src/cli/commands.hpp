// The command line: dispatch and the commands. Each command takes its
// arguments without the command word and returns the exit code:
// 0 success, 1 a per-file failure, skip or operation error, 2 invalid usage.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace blandify::cli {

using Args = std::vector<std::string>;

int runCLI(const Args& args, std::ostream& out, std::ostream& err);
int cliInspect(const Args& args, std::ostream& out, std::ostream& err);
int cliReport(const Args& args, std::ostream& out, std::ostream& err);
int cliProcess(const Args& args, std::ostream& out, std::ostream& err, const std::string& defaultPreset, bool cleanMode);
int cliNormalize(const Args& args, std::ostream& out, std::ostream& err);
int cliClean(const Args& args, std::ostream& out, std::ostream& err);
int cliBatch(const Args& args, std::ostream& out, std::ostream& err);

}  // namespace blandify::cli
