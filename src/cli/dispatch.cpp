/*
 * Turns the program's arguments into a call to one command's runner. runCLI answers help and
 * version requests itself and looks up any other first word in kCommands. The matching row then
 * drives readCommandLine, which reads the raw flags, registers the flag set, reorders the
 * arguments and parses them into a CommandLine. A usage error on the way carries its exit code
 * back in place of the CommandLine, and the runner is not called.
 */
#include <expected>
#include <set>
#include <span>
#include <string_view>

#include "cli/commands.hpp"
#include "cli/output.hpp"

namespace blandify::cli {
namespace {

constexpr FlagSpec jsonFlag{.name = "json", .usage = "print JSON"};
constexpr FlagSpec dryRunFlag{.name = "dry-run", .usage = "show planned changes without writing"};
constexpr FlagSpec privacyFlag{.name = "privacy", .usage = "use Privacy Clean"};
constexpr FlagSpec nameFlag{.name = "name", .usage = "name to stamp when --preset personal is used", .isString = true};
constexpr FlagSpec fileOutputFlag{.name = "output", .usage = "output file or folder", .isString = true};
constexpr FlagSpec overwriteFileFlag{.name = "overwrite", .usage = "replace original after creating backup"};

// Lets each command choose its own default: clean starts from "privacy", while report, normalize
// and batch start from "morvantel".
constexpr FlagSpec presetFlag(std::string_view defaultValue, std::string_view usage = "preset") {
    return {.name = "preset", .usage = usage, .isString = true, .defaultValue = defaultValue};
}

// Listings sort the flags by name; the order here is free.
constexpr FlagSpec inspectFlags[] = {jsonFlag};
constexpr FlagSpec reportFlags[] = {jsonFlag, presetFlag("morvantel", "preset to preview")};
constexpr FlagSpec normalizeFlags[] = {presetFlag("morvantel"), privacyFlag,       jsonFlag, dryRunFlag,
                                       fileOutputFlag,          overwriteFileFlag, nameFlag};
constexpr FlagSpec cleanFlags[] = {presetFlag("privacy"), privacyFlag,       jsonFlag, dryRunFlag,
                                   fileOutputFlag,        overwriteFileFlag, nameFlag};
constexpr FlagSpec batchFlags[] = {
    presetFlag("morvantel"),
    jsonFlag,
    dryRunFlag,
    {.name = "output", .usage = "output folder", .isString = true},
    {.name = "overwrite", .usage = "replace originals after creating backups"},
    {.name = "recursive", .usage = "include supported files in subfolders"},
    nameFlag,
};

// Read as written, in this order, before the flags are parsed: their
// errors come first.
constexpr std::string_view processRawFlags[] = {"output", "preset"};
// cliBatch looks up "output" with at(), so dropping it here would make that command throw.
constexpr std::string_view batchRawFlags[] = {"output"};

// One row of the command table. The spans don't own their elements, so they must point to arrays
// that outlive the row, as the namespace-level ones above do.
struct Command {
    std::string_view word;
    std::string_view flagSetName;  // how its flag messages name it ("Usage of process:")
    std::span<const FlagSpec> flags;
    std::span<const std::string_view> rawFlags;
    int (*run)(const CommandLine&, std::ostream&, std::ostream&);
};

// normalize and clean take the same flags and share the flag set name "process"; they differ in
// the default preset and in the runner.
constexpr Command kCommands[] = {
    {"inspect", "inspect", inspectFlags, {}, cliInspect},
    {"report", "report", reportFlags, {}, cliReport},
    {"normalize", "process", normalizeFlags, processRawFlags, cliNormalize},
    {"clean", "process", cleanFlags, processRawFlags, cliClean},
    {"batch", "batch", batchFlags, batchRawFlags, cliBatch},
};

// The prelude every command shares. Until the flags are parsed, the
// pre-scan decides whether a usage error is JSON; the flag parser's own
// messages go to err only for text. On a usage error, its exit code.
std::expected<CommandLine, int> readCommandLine(const Command& command, const Args& args, std::ostream& out,
                                                std::ostream& err) {
    // Taken from the unparsed arguments because an error can occur before the parser has produced
    // a value for json.
    const bool jsonRequested = cliJSONRequested(args);
    auto usageError = [&](const Error& e) { return std::unexpected(cliUsageError(out, err, jsonRequested, e.text())); };
    CommandLine line{FlagSet(std::string(command.flagSetName))};
    for (std::string_view name : command.rawFlags) {
        auto raw = cliStringFlagValue(args, std::string(name));
        if (!raw) return usageError(raw.error());
        line.raw.emplace(name, *raw);
    }
    // Names the flags that take a value, so that the ordering step can tell a flag's value from a
    // positional argument: in "--output dir file", "dir" belongs to the flag.
    std::set<std::string> valueFlags;
    for (const FlagSpec& flag : command.flags) {
        line.flags.add(flag);
        if (flag.isString) valueFlags.emplace(flag.name);
    }
    line.flags.setOutput(jsonRequested ? nullptr : &err);
    auto ordered = cliFlagOrder(args, valueFlags);
    if (!ordered) return usageError(ordered.error());
    auto positional = line.flags.parse(*ordered);
    if (!positional) return usageError(positional.error());
    line.positional = std::move(*positional);
    // From here on the parsed value decides the output form, and the runner sees only this one.
    line.json = line.flags.boolValue("json");
    return line;
}

int runCommand(const Command& command, const Args& args, std::ostream& out, std::ostream& err) {
    auto line = readCommandLine(command, args, out, err);
    if (!line) return line.error();
    return command.run(*line, out, err);
}

}  // namespace

// No arguments at all counts as a request for help: the usage goes to out with exit code 0. An
// unknown command prints the same usage to err and returns 2.
int runCLI(const Args& args, std::ostream& out, std::ostream& err) {
    if (args.empty()) {
        printCLIUsage(out);
        return 0;
    }
    // Only the first argument is compared with the help and version words; the same words after a
    // command name are left to that command's parsing.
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
    // The match is exact and case-sensitive, so "Batch" falls through to the unknown-command
    // message.
    for (const auto& command : kCommands)
        if (word == command.word) return runCommand(command, rest, out, err);
    err << "Unknown command: " << word << "\n";
    printCLIUsage(err);
    return 2;
}

}  // namespace blandify::cli
