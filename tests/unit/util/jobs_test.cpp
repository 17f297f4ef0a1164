// The job pool: every item once, results in their slots, and the three
// limits (jobs, memory budget, predecessors) held at every moment. Named
// Concurrency.* so that the ThreadSanitizer build runs them too.
#include "util/jobs.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "support/scoped_env.hpp"

namespace blandify {
namespace {

using namespace std::chrono_literals;

// Watches the items that run at once: how many, and what they weigh.
class Gauge {
public:
    explicit Gauge(std::vector<std::uint64_t> weights = {}) : weights_(std::move(weights)) {}

    void enter(std::size_t i) {
        std::lock_guard lock(mu_);
        ++running_;
        held_ += weight(i);
        if (isHeavy(i)) ++heavyRunning_;
        if (heavyRunning_ > 0 && running_ > 1) heavyShared_ = true;
        maxRunning_ = std::max(maxRunning_, running_);
        maxHeld_ = std::max(maxHeld_, held_);
        changed_.notify_all();
    }
    void leave(std::size_t i) {
        std::lock_guard lock(mu_);
        --running_;
        held_ -= weight(i);
        if (isHeavy(i)) --heavyRunning_;
    }
    // Lets the first items wait until `n` run together (or a while passed),
    // so that a pool that could run n at once is seen doing it.
    void awaitCompany(std::size_t n) {
        std::unique_lock lock(mu_);
        changed_.wait_for(lock, 2s, [&] { return running_ >= n; });
    }
    void markHeavy(std::uint64_t from) { heavy_ = from; }

    std::size_t maxRunning() const { return maxRunning_; }
    std::uint64_t maxHeld() const { return maxHeld_; }
    bool heavyShared() const { return heavyShared_; }

private:
    std::uint64_t weight(std::size_t i) const { return weights_.empty() ? 0 : weights_[i]; }
    bool isHeavy(std::size_t i) const { return heavy_ > 0 && weight(i) >= heavy_; }

    std::vector<std::uint64_t> weights_;
    std::mutex mu_;
    std::condition_variable changed_;
    std::size_t running_ = 0, maxRunning_ = 0;
    std::uint64_t held_ = 0, maxHeld_ = 0, heavy_ = 0;
    std::size_t heavyRunning_ = 0;
    bool heavyShared_ = false;
};

TEST(Concurrency, JobPoolFillsEverySlotWithinTheJobLimit) {
    for (unsigned jobs : {1u, 2u, 4u, 9u}) {
        JobPlan plan{.count = 40};
        std::vector<std::size_t> slots(plan.count, 0);
        Gauge gauge;
        const auto caller = std::this_thread::get_id();
        std::atomic<bool> offCaller = false;
        runJobs(plan, jobs, 0, [&](std::size_t i) {
            gauge.enter(i);
            if (std::this_thread::get_id() != caller) offCaller = true;
            if (i < jobs) gauge.awaitCompany(jobs);
            slots[i] += i + 1;
            gauge.leave(i);
        });
        for (std::size_t i = 0; i < slots.size(); ++i) EXPECT_EQ(slots[i], i + 1) << "jobs " << jobs << " item " << i;
        EXPECT_EQ(gauge.maxRunning(), jobs) << "jobs " << jobs;
        EXPECT_EQ(offCaller, jobs > 1) << "one job runs on the caller's thread only";
    }
}

TEST(Concurrency, JobPoolKeepsWithinTheBudgetAndRunsHeavyItemsAlone) {
    // Light items of 10 within a budget of 35 (three at once), and two items
    // heavier than the whole budget among them.
    std::vector<std::uint64_t> weights(30, 10);
    weights[7] = 100;
    weights[20] = 35;
    JobPlan plan{.count = weights.size(), .weights = weights};
    Gauge gauge(weights);
    gauge.markHeavy(35);
    std::vector<int> done(plan.count, 0);
    runJobs(plan, 6, 35, [&](std::size_t i) {
        gauge.enter(i);
        std::this_thread::sleep_for(1ms);
        ++done[i];
        gauge.leave(i);
    });
    EXPECT_EQ(std::count(done.begin(), done.end(), 1), static_cast<long>(done.size()));
    EXPECT_LE(gauge.maxRunning(), 3u);
    EXPECT_FALSE(gauge.heavyShared());
    // Light items alone never pass the budget.
    EXPECT_LE(gauge.maxHeld(), 100u);
}

TEST(Concurrency, JobPoolStartsAnItemOnlyAfterItsPredecessor) {
    // Three chains interleaved (0, 3, 6, ...; 1, 4, ...; 2, 5, ...), each to
    // run in order while the chains run beside one another.
    JobPlan plan{.count = 60};
    for (std::size_t i = 0; i < plan.count; ++i) plan.after.push_back(i < 3 ? noPredecessor : i - 3);
    std::mutex mu;
    std::vector<std::size_t> order;
    std::vector<bool> finished(plan.count, false);
    bool violated = false;
    runJobs(plan, 4, 0, [&](std::size_t i) {
        {
            std::lock_guard lock(mu);
            if (i >= 3 && !finished[i - 3]) violated = true;
            order.push_back(i);
        }
        std::this_thread::sleep_for(100us);
        std::lock_guard lock(mu);
        finished[i] = true;
    });
    EXPECT_FALSE(violated);
    EXPECT_EQ(order.size(), plan.count);
}

TEST(Concurrency, JobPoolStopsStartingAfterAFailureAndRethrowsIt) {
    for (unsigned jobs : {1u, 4u}) {
        JobPlan plan{.count = 200};
        std::atomic<std::size_t> started = 0;
        auto run = [&] {
            runJobs(plan, jobs, 0, [&](std::size_t i) {
                ++started;
                if (i == 5) throw std::runtime_error("item 5");
                std::this_thread::sleep_for(200us);
            });
        };
        EXPECT_THROW(run(), std::runtime_error) << "jobs " << jobs;
        // Items already running finish; nothing new starts after the failure.
        EXPECT_LT(started.load(), plan.count) << "jobs " << jobs;
        if (jobs == 1) {
            EXPECT_EQ(started.load(), 6u);
        }
    }
}

TEST(Jobs, ParseJobCount) {
    struct Case {
        const char* text;
        std::optional<unsigned> want;
    };
    const Case cases[] = {
        {"1", 1},       {"4", 4},         {"0004", 4},          {"256", 256},        {"257", maxJobs},
        {"99999999999999999999999", maxJobs}, {"", std::nullopt}, {"0", std::nullopt}, {"-1", std::nullopt},
        {"+2", std::nullopt}, {" 4", std::nullopt}, {"4 ", std::nullopt}, {"4x", std::nullopt},
        {"four", std::nullopt}, {"2.5", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parseJobCount(c.text), c.want) << '"' << c.text << '"';
}

TEST(Jobs, EnvironmentLimitsTheCountAndAnInvalidValueIsIgnored) {
    testing::ScopedEnv env;
    env.set("BLANDIFY_JOBS", "3");
    EXPECT_EQ(jobsFromEnvironment(), 3u);
    env.set("BLANDIFY_JOBS", "many");
    EXPECT_EQ(jobsFromEnvironment(), defaultJobCount());
    env.set("BLANDIFY_JOBS", std::nullopt);
    EXPECT_EQ(jobsFromEnvironment(), defaultJobCount());
    EXPECT_GE(defaultJobCount(), 1u);
}

}  // namespace
}  // namespace blandify
