// The command line's flag grammar.
//
// A FlagSet holds boolean and string flags and parses arguments the classic
// way: one or two leading dashes, "name=value", a separate value for string
// flags, the bare name for booleans, the last repetition wins, and parsing
// stops at "--" or at the first positional argument. Its own messages
// ("flag provided but not defined: -x", then "Usage of <set>:" and the
// listing) go to the output given with setOutput, or nowhere.
//
//   FlagSet fs("inspect");
//   fs.addBool("json", false, "print JSON");
//   auto rest = fs.parse({"--json", "a.docx"});  // rest == {"a.docx"}
#pragma once

#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.hpp"

namespace blandify::cli {

// One row of a command's flag table: a boolean flag (default false) or,
// with isString, a string flag with its default.
struct FlagSpec {
    std::string_view name;
    std::string_view usage;
    bool isString = false;
    std::string_view defaultValue = {};
};

class FlagSet {
public:
    explicit FlagSet(std::string name) : name_(std::move(name)) {}

    void addBool(const std::string& name, bool defaultValue, const std::string& usage);
    void addString(const std::string& name, const std::string& defaultValue, const std::string& usage);
    void add(const FlagSpec& spec);

    // nullptr discards the parser's messages.
    void setOutput(std::ostream* out) { out_ = out; }

    // Parses flags; returns the remaining (positional) arguments. Errors carry
    // the parser's texts; a help request is "flag: help requested".
    Result<std::vector<std::string>> parse(const std::vector<std::string>& args);

    bool boolValue(const std::string& name) const;
    const std::string& stringValue(const std::string& name) const;
    // Whether the flag appeared on the command line.
    bool wasSet(const std::string& name) const { return set_.contains(name); }

    void printDefaults(std::ostream& out) const;

private:
    struct Flag {
        bool isBool = false;
        std::string defaultValue;
        std::string usage;
        std::string value;
    };
    Error failWith(const std::string& message);
    void printUsage();

    std::string name_;
    std::map<std::string, Flag> flags_;  // sorted, as the listing wants
    std::set<std::string> set_;
    std::ostream* out_ = nullptr;
};

// "--json"/"-json" anywhere, or the first "--json=v"/"-json=v" with v not
// "false" or "0".
bool cliJSONRequested(const std::vector<std::string>& args);

// Moves flags (with the values of value flags) before the positional
// arguments. Fails with "missing value for --<name>".
Result<std::vector<std::string>> cliFlagOrder(const std::vector<std::string>& args,
                                               const std::set<std::string>& valueFlags);

// The usage error for a preset the engine does not know, in the parser's
// words, or none:
//   invalid value "privcy" for -preset: unknown preset (choose privacy, morvantel or personal)
// Keys are compared as the engine compares them (trimmed, any case), so
// every key it knows passes.
std::optional<std::string> presetValueError(const std::string& preset);

struct RawFlagValue {
    bool found = false;
    std::string value;
};
// The raw value of --name / -name / --name=v / -name=v before "--".
Result<RawFlagValue> cliStringFlagValue(const std::vector<std::string>& args, const std::string& name);

}  // namespace blandify::cli
