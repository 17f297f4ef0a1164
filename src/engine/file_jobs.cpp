/*
 * Estimates from each file's size what working on it costs in memory, and runs the work on the job
 * pool under that budget.
 */
#include "engine/file_jobs.hpp"

#include "util/files.hpp"
#include "util/jobs.hpp"
#include "util/paths.hpp"
#include "util/text.hpp"

namespace blandify {

std::uint64_t fileWeight(const std::string& path, std::int64_t sizeOnDisk) {
    if (sizeOnDisk <= 0) return 0;
    const std::uint64_t factor = toLower(extensionOf(path)) == ".pdf" ? 16 : 8;
    const auto size = static_cast<std::uint64_t>(sizeOnDisk);
    // Comparing with the divided budget avoids an overflowing product. A PDF's limit is 48 / 16 =
    // 3 MiB, so one of 10 MiB is capped at 48 MiB.
    return size > fileMemoryBudget / factor ? fileMemoryBudget : size * factor;
}

std::vector<std::uint64_t> weightsOnDisk(const std::vector<std::string>& paths) {
    std::vector<std::uint64_t> weights;
    weights.reserve(paths.size());
    for (const auto& path : paths) {
        auto info = statPath(path);
        // A path that cannot be queried still gets an entry, keeping weights[i] matched to
        // paths[i].
        weights.push_back(info ? fileWeight(path, info->size) : 0);
    }
    return weights;
}

void forEachFile(std::vector<std::uint64_t> weights, std::vector<std::size_t> after,
                 const std::function<void(std::size_t)>& work) {
    // Initializers run in the order written, so count is read before weights is moved from.
    JobPlan plan{.count = weights.size(), .weights = std::move(weights), .after = std::move(after)};
    runJobs(plan, jobsFromEnvironment(), fileMemoryBudget, work);
}

}  // namespace blandify
