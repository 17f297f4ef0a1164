// The progress line of a clean or an inspection of several files, for a
// person at a terminal: "Cleaning 12 of 300…" ("Inspecting …") on standard
// error, rewritten in place and cleared when the work ends. Never in JSON mode, never into a pipe or a
// file, never for one file: standard output says the same with or without
// it.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>

#include "engine/process.hpp"

namespace blandify::cli {

class ProgressLine {
public:
    // Shown only when err is the process's own standard error and that is
    // a terminal, json is off, and there is more than one file.
    // doing is the line's first word.
    ProgressLine(std::ostream& err, bool json, std::size_t files, std::string doing = "Cleaning");
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // What ProcessBatch is given: reports to this line, or nothing at all.
    ProcessControl control();
    // What InspectPaths is given: the same, or an empty function.
    std::function<void(std::size_t done, std::size_t total)> onFileDone();

    // The line for done of total files, as written (tests read it).
    static std::string text(std::size_t done, std::size_t total, const std::string& doing = "Cleaning");

private:
    void show(std::size_t done, std::size_t total);

    std::ostream& err_;
    bool active_;
    std::string doing_;
    std::mutex mu_;
    std::size_t shown_ = 0;  // the largest count written, and the width to clear
    std::size_t width_ = 0;
};

}  // namespace blandify::cli
