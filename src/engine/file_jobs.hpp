// How the engine spreads the files of one call over the job pool.
//
// Files run at once up to the job count of the environment
// (jobsFromEnvironment) and within a memory budget. A file weighs what its
// readers and writers may hold at once, estimated from its size on disk: an
// Office package eight times its size (XML parts read whole inflate five to
// ten times, up to 16 MiB a part), a PDF sixteen times (object streams
// inflate, and the PDF library keeps every object; measured at up to 13
// times over the corpus). The files running together weigh at most 48 MiB,
// which with the program's own 10 MB keeps the peak under 64 MB. A file
// heavier than the budget (an Office file of 6 MiB, a PDF of 3 MiB) runs
// alone, as every file did before there was a pool.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace blandify {

inline constexpr std::uint64_t fileMemoryBudget = 48ull << 20;

// The weight of a file by its path's extension and its size on disk (0 or
// less when unknown: weighs nothing).
std::uint64_t fileWeight(const std::string& path, std::int64_t sizeOnDisk);

// Each path's weight, its size queried with links followed.
std::vector<std::uint64_t> weightsOnDisk(const std::vector<std::string>& paths);

// Calls work(i) once for each file, given their weights; after, when not
// empty, names the file each must wait for (noPredecessor for none). See
// runJobs for order, limits and failures.
void forEachFile(std::vector<std::uint64_t> weights, std::vector<std::size_t> after,
                 const std::function<void(std::size_t)>& work);

}  // namespace blandify
