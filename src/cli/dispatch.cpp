#include "cli/commands.hpp"
#include "cli/output.hpp"

namespace blandify::cli {
namespace {

struct Command {
    const char* name;
    int (*run)(const Args&, std::ostream&, std::ostream&);
};

constexpr Command kCommands[] = {
    {"inspect", cliInspect},
    {"report", cliReport},
    {"normalize", cliNormalize},
    {"clean", cliClean},
    {"batch", cliBatch},
};

}  // namespace

int runCLI(const Args& args, std::ostream& out, std::ostream& err) {
    if (args.empty()) {
        printCLIUsage(out);
        return 0;
    }
    const std::string& word = args.front();
    if (word == "-h" || word == "help" || word == "--help") {
        printCLIUsage(out);
        return 0;
    }
    if (word == "-v" || word == "version" || word == "--version") {
        out << BLANDIFY_VERSION << "\n";
        return 0;
    }
    Args rest(args.begin() + 1, args.end());
    for (const auto& command : kCommands)
        if (word == command.name) return command.run(rest, out, err);
    err << "Unknown command: " << word << "\n";
    printCLIUsage(err);
    return 2;
}

}  // namespace blandify::cli
