// Environment variables set (or unset) for one test and restored after it.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "support/test_platform.hpp"

namespace blandify::testing {

// Each set() saves the prior state before changing the variable, and the destructor undoes the
// changes newest first, so setting the same name twice still ends at the value it had before the
// first call.
class ScopedEnv {
public:
    ScopedEnv() = default;
    ~ScopedEnv() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) apply(it->name, it->value);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

    // value none unsets the variable.
    ScopedEnv& set(const std::string& name, std::optional<std::string> value) {
        const char* old = std::getenv(name.c_str());
        // No value here records that the variable did not exist, so the undo removes it rather
        // than leaving it empty.
        saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
        apply(name, value);
        return *this;
    }

private:
    struct Saved {
        std::string name;
        std::optional<std::string> value;
    };
    static void apply(const std::string& name, const std::optional<std::string>& value) {
        setEnvironment(name, value);
    }
    std::vector<Saved> saved_;
};

}  // namespace blandify::testing
