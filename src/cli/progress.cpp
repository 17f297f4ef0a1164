/*
 * Rewrites one counter line in place as files finish. The constructor decides once whether the
 * line is shown; if not, onFileDone gives an empty function and the destructor writes nothing. The
 * callback keeps a pointer to this object, so the object must outlive the work that reports to it.
 */
#include "cli/progress.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iostream>
#include <string>
#include <utility>

#include "util/termination.hpp"

namespace blandify::cli {

ProgressLine::ProgressLine(std::ostream& err, bool json, std::size_t files, std::string doing)
    : err_(err),
      active_(!json && files > 1 && &err == &std::cerr && standardErrorIsTerminal()),
      doing_(std::move(doing)) {}

ProgressLine::~ProgressLine() {
    if (!active_ || width_ == 0) return;
    err_ << '\r' << std::string(width_, ' ') << '\r' << std::flush;
}

std::string ProgressLine::text(std::size_t done, std::size_t total, const std::string& doing) {
    return fmt::format("{} {} of {}…", doing, done, total);
}

ProcessControl ProgressLine::control() {
    ProcessControl control;
    control.onFileDone = onFileDone();
    return control;
}

std::function<void(std::size_t, std::size_t)> ProgressLine::onFileDone() {
    if (!active_) return {};
    return [this](std::size_t done, std::size_t total) { show(done, total); };
}

void ProgressLine::show(std::size_t done, std::size_t total) {
    std::lock_guard lock(mu_);
    // Files finish on several threads; a count that arrives late is stale.
    if (done <= shown_) return;
    shown_ = done;
    const std::string line = text(done, total, doing_);
    // Keeps the longest line's size in bytes, so the destructor writes enough spaces to blank it.
    width_ = std::max(width_, line.size());
    err_ << '\r' << line << std::flush;
}

}  // namespace blandify::cli
