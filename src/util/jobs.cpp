#include "util/jobs.hpp"

#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <thread>

namespace blandify {
namespace {

enum class ItemState : unsigned char { Waiting, Running, Done };

// The shared state of one runJobs call: which items wait, run or are done,
// and how much of the budget the running ones hold.
class Scheduler {
public:
    Scheduler(const JobPlan& plan, std::uint64_t budget)
        : plan_(plan), budget_(budget), states_(plan.count, ItemState::Waiting) {}

    // Runs items until none is left to start; returns when this thread has
    // nothing more to do.
    void work(const std::function<void(std::size_t)>& call) {
        for (;;) {
            auto item = take();
            if (!item) return;
            try {
                call(*item);
            } catch (...) {
                std::lock_guard lock(mu_);
                if (!failure_) failure_ = std::current_exception();
            }
            finish(*item);
        }
    }

    void rethrowFailure() const {
        if (failure_) std::rethrow_exception(failure_);
    }

private:
    std::uint64_t weightOf(std::size_t i) const {
        std::uint64_t w = plan_.weights.empty() ? 0 : plan_.weights[i];
        return budget_ == 0 ? 0 : std::min(w, budget_);
    }

    bool ready(std::size_t i) const {
        if (states_[i] != ItemState::Waiting) return false;
        std::size_t before = plan_.after.empty() ? noPredecessor : plan_.after[i];
        if (before != noPredecessor && states_[before] != ItemState::Done) return false;
        // An item heavier than what is left waits; alone it always fits.
        return running_ == 0 || weightOf(i) <= budget_ - held_;
    }

    // The lowest-numbered item that may start now, marked running; none when
    // every item has started or a call failed. Waits while items remain but
    // none may start yet.
    std::optional<std::size_t> take() {
        std::unique_lock lock(mu_);
        for (;;) {
            while (first_ < states_.size() && states_[first_] != ItemState::Waiting) ++first_;
            if (failure_ || first_ == states_.size()) return std::nullopt;
            for (std::size_t i = first_; i < states_.size(); ++i) {
                if (!ready(i)) continue;
                states_[i] = ItemState::Running;
                ++running_;
                held_ += weightOf(i);
                return i;
            }
            changed_.wait(lock);
        }
    }

    void finish(std::size_t i) {
        {
            std::lock_guard lock(mu_);
            states_[i] = ItemState::Done;
            --running_;
            held_ -= weightOf(i);
        }
        changed_.notify_all();
    }

    const JobPlan& plan_;
    const std::uint64_t budget_;
    std::mutex mu_;
    std::condition_variable changed_;
    std::vector<ItemState> states_;
    std::size_t first_ = 0;  // no item below it is waiting
    std::size_t running_ = 0;
    std::uint64_t held_ = 0;
    std::exception_ptr failure_;
};

}  // namespace

void runJobs(const JobPlan& plan, unsigned jobs, std::uint64_t budget, const std::function<void(std::size_t)>& work) {
    if (jobs <= 1 || plan.count <= 1) {
        // Index order satisfies every predecessor, and one item at a time
        // every budget.
        for (std::size_t i = 0; i < plan.count; ++i) work(i);
        return;
    }
    Scheduler scheduler(plan, budget);
    const std::size_t helpers = std::min<std::size_t>(jobs, plan.count) - 1;
    std::vector<std::jthread> threads;
    threads.reserve(helpers);
    for (std::size_t t = 0; t < helpers; ++t) threads.emplace_back([&] { scheduler.work(work); });
    scheduler.work(work);
    threads.clear();  // joins
    scheduler.rethrowFailure();
}

std::optional<unsigned> parseJobCount(std::string_view text) {
    if (text.empty()) return std::nullopt;
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = std::min(maxJobs + 1, value * 10 + static_cast<unsigned>(c - '0'));
    }
    if (value == 0) return std::nullopt;
    return std::min(value, maxJobs);
}

unsigned defaultJobCount() { return std::max(1u, std::thread::hardware_concurrency()); }

unsigned jobsFromEnvironment() {
    const char* value = std::getenv("BLANDIFY_JOBS");
    if (!value) return defaultJobCount();
    return parseJobCount(value).value_or(defaultJobCount());
}

}  // namespace blandify
