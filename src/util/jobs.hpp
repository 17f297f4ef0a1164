// A bounded pool for work on many independent items (files, mostly).
//
// runJobs calls work(i) once for every item and returns when every call has
// returned; the caller stores each item's outcome in slot i, so results stay
// in input order whatever order the items finish in. Three limits hold at
// every moment: at most `jobs` items run at once; the weights of the running
// items add up to at most `budget` (an item heavier than the whole budget
// runs alone); and an item with a predecessor starts only after that
// predecessor has returned. With jobs == 1 the items run one after another
// on the caller's thread, in index order, and no thread is started.
//
// If a call throws, no further item starts, the running ones finish, and the
// first exception is rethrown to the caller.
//
//   JobPlan plan{.count = paths.size()};
//   runJobs(plan, jobsFromEnvironment(), 0, [&](std::size_t i) { out[i] = inspect(paths[i]); });
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

namespace blandify {

inline constexpr std::size_t noPredecessor = std::numeric_limits<std::size_t>::max();

struct JobPlan {
    std::size_t count = 0;
    std::vector<std::uint64_t> weights;  // one per item, or empty for all 0
    std::vector<std::size_t> after;      // one per item (a lower index or noPredecessor), or empty
};

// budget 0 means no memory limit.
void runJobs(const JobPlan& plan, unsigned jobs, std::uint64_t budget, const std::function<void(std::size_t)>& work);

// The most jobs a value may ask for; more threads than this only cost memory.
inline constexpr unsigned maxJobs = 256;

// A job count as the environment gives it: decimal digits only, at least 1,
// larger values capped at maxJobs. Anything else (empty, "0", "-2", "4x",
// " 4") is no value at all.
std::optional<unsigned> parseJobCount(std::string_view text);

// The machine's core count, at least 1.
unsigned defaultJobCount();

// BLANDIFY_JOBS when it holds a valid count, else defaultJobCount(). An
// invalid value is ignored rather than refused: it only tunes speed, never
// what a run does, and the engine it steers has no one to tell.
unsigned jobsFromEnvironment();

}  // namespace blandify
