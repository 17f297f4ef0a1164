/*
 * Turns command-line arguments into flag values and positional arguments. A FlagSet must first be
 * filled with definitions; parse then stores values as text in the same map entries that the
 * getters read, and returns the arguments left over. The free functions work on the raw argument
 * list without a FlagSet: they detect JSON mode, look up one flag's text and move flags to the
 * front, where parse can reach them before it stops at a positional argument.
 */
#include "cli/flags.hpp"

#include "engine/presets.hpp"
#include "util/text.hpp"

namespace blandify::cli {

void FlagSet::addBool(const std::string& name, bool defaultValue, const std::string& usage) {
    // The text fills both defaultValue and value, so a getter returns the default until parse
    // stores something else. Adding a name again replaces its earlier definition.
    auto v = defaultValue ? "true" : "false";
    flags_[name] = Flag{true, v, usage, v};
}

void FlagSet::addString(const std::string& name, const std::string& defaultValue, const std::string& usage) {
    flags_[name] = Flag{false, defaultValue, usage, defaultValue};
}

void FlagSet::add(const FlagSpec& spec) {
    // A boolean row starts as false whatever its defaultValue holds.
    if (spec.isString)
        addString(std::string(spec.name), std::string(spec.defaultValue), std::string(spec.usage));
    else
        addBool(std::string(spec.name), false, std::string(spec.usage));
}

// Comparing with "true" is enough because addBool and parse store just "true" or "false" for a
// boolean flag. An undefined name makes at() throw std::out_of_range.
bool FlagSet::boolValue(const std::string& name) const { return flags_.at(name).value == "true"; }

const std::string& FlagSet::stringValue(const std::string& name) const { return flags_.at(name).value; }

void FlagSet::printDefaults(std::ostream& out) const {
    for (const auto& [name, flag] : flags_) {
        out << "  -" << name;
        if (!flag.isBool) out << " string";
        out << "\n    \t" << flag.usage;
        // Defaults of false and empty strings are left out of the listing.
        if (flag.isBool ? flag.defaultValue == "true" : !flag.defaultValue.empty())
            out << " (default " << (flag.isBool ? flag.defaultValue : quoteText(flag.defaultValue)) << ")";
        out << "\n";
    }
}

void FlagSet::printUsage() {
    if (!out_) return;
    *out_ << "Usage of " << name_ << ":\n";
    printDefaults(*out_);
}

Error FlagSet::failWith(const std::string& message) {
    if (out_) *out_ << message << "\n";
    printUsage();
    return Error(message);
}

namespace {

std::optional<bool> parseBool(const std::string& s) {
    if (s == "1" || s == "t" || s == "T" || s == "true" || s == "TRUE" || s == "True") return true;
    if (s == "0" || s == "f" || s == "F" || s == "false" || s == "FALSE" || s == "False") return false;
    return std::nullopt;
}

}  // namespace

// Flags stored before an error keep their new values, and a second call builds on the values and
// set_ entries of the first.
Result<std::vector<std::string>> FlagSet::parse(const std::vector<std::string>& args) {
    std::size_t i = 0;
    while (i < args.size()) {
        const std::string& s = args[i];
        // A lone "-" is too short to be a flag and ends parsing as a positional argument.
        if (s.size() < 2 || s[0] != '-') break;
        std::size_t dashes = 1;
        if (s[1] == '-') {
            dashes = 2;
            if (s.size() == 2) {  // "--" ends the flags
                ++i;
                break;
            }
        }
        std::string name = s.substr(dashes);
        if (name.empty() || name[0] == '-' || name[0] == '=') return fail(failWith("bad flag syntax: " + s));
        ++i;
        bool hasValue = false;
        std::string value;
        // The split is at the first "=", so "--output=a=b" gives the name "output" and the value
        // "a=b".
        if (auto eq = name.find('=', 1); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
            hasValue = true;
        }
        auto it = flags_.find(name);
        if (it == flags_.end()) {
            // Help is tested after the lookup fails, so a set may define its own "help" or "h"
            // flag.
            if (name == "help" || name == "h") {
                printUsage();
                return fail("flag: help requested");
            }
            return fail(failWith("flag provided but not defined: -" + name));
        }
        Flag& flag = it->second;
        if (flag.isBool) {
            if (hasValue) {
                auto b = parseBool(value);
                if (!b) return fail(failWith("invalid boolean value " + quoteText(value) + " for -" + name + ": parse error"));
                flag.value = *b ? "true" : "false";
            } else {
                // A boolean never consumes the next argument: in "--json false", "false" stays
                // positional.
                flag.value = "true";
            }
        } else {
            if (!hasValue && i < args.size()) {
                value = args[i++];
                hasValue = true;
            }
            if (!hasValue) return fail(failWith("flag needs an argument: -" + name));
            flag.value = value;
        }
        set_.insert(name);
    }
    return std::vector<std::string>(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
}

// Works before parsing, so that even a parse error can be reported in the requested format. An
// empty "--json=" counts as requested.
bool cliJSONRequested(const std::vector<std::string>& args) {
    for (const auto& a : args) {
        if (a == "--json" || a == "-json") return true;
        for (std::string_view prefix : {"--json=", "-json="}) {
            if (a.starts_with(prefix)) {
                auto v = std::string_view(a).substr(prefix.size());
                return !(v == "false" || v == "0");
            }
        }
    }
    return false;
}

// For example, {"a.pptx", "--preset", "privacy", "--json"} becomes {"--preset", "privacy",
// "--json", "a.pptx"}. Both groups keep their inner order, and unknown flags pass through for
// parse to reject.
Result<std::vector<std::string>> cliFlagOrder(const std::vector<std::string>& args,
                                               const std::set<std::string>& valueFlags) {
    std::vector<std::string> flags, positional;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a.empty() || a[0] != '-' || a == "-") {
            positional.push_back(a);
            continue;
        }
        flags.push_back(a);
        // An argument made only of dashes gives an empty name; passing npos to substr would throw.
        auto name = a.substr(a.find_first_not_of('-') == std::string::npos ? a.size() : a.find_first_not_of('-'));
        bool hasEq = false;
        if (auto eq = name.find('='); eq != std::string::npos) {
            name.resize(eq);
            hasEq = true;
        }
        if (valueFlags.contains(name) && !hasEq) {
            // A separate value may be empty but may not start with a dash; such a value needs the
            // "--name=-x" form.
            if (i + 1 >= args.size() || (!args[i + 1].empty() && args[i + 1][0] == '-'))
                return fail("missing value for --" + name);
            flags.push_back(args[++i]);
        }
    }
    flags.insert(flags.end(), positional.begin(), positional.end());
    return flags;
}

std::optional<std::string> presetValueError(const std::string& preset) {
    if (isKnownPreset(preset)) return std::nullopt;
    std::string choices;
    for (std::size_t i = 0; i < presetKeys.size(); ++i) {
        // The last separator is " or " and earlier ones are commas, so three keys read "a, b or
        // c".
        if (i > 0) choices += i + 1 == presetKeys.size() ? " or " : ", ";
        choices += presetKeys[i];
    }
    return "invalid value " + quoteText(preset) + " for -preset: unknown preset (choose " + choices + ")";
}

// The first occurrence wins. The found field tells "--output=" (true, empty value) from an absent
// flag (false).
Result<RawFlagValue> cliStringFlagValue(const std::vector<std::string>& args, const std::string& name) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--") break;
        if (a == "--" + name || a == "-" + name) {
            if (i + 1 >= args.size() || (!args[i + 1].empty() && args[i + 1][0] == '-'))
                return fail("missing value for --" + name);
            return RawFlagValue{true, args[i + 1]};
        }
        for (const std::string& prefix : {"--" + name + "=", "-" + name + "="})
            if (a.starts_with(prefix)) return RawFlagValue{true, a.substr(prefix.size())};
    }
    return RawFlagValue{};
}

}  // namespace blandify::cli
