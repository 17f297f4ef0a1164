// The targets' own assertions: a broken promise names its line before the
// abort the fuzzer reports, so a crash log says which check failed.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <source_location>

namespace fuzzing {

inline void check(bool ok, std::source_location where = std::source_location::current()) {
    if (ok) return;
    std::fprintf(stderr, "check failed: %s:%u\n", where.file_name(), static_cast<unsigned>(where.line()));
    std::abort();
}

}  // namespace fuzzing
