// Splitting a native drop into files to inspect and items refused with a
// reason the page can count.
//
// At most 256 paths are examined; the rest become one "+ N more files" item.
// Each path is cleaned and its links resolved; what it resolves to decides:
// a missing or unreadable path "file could not be read", a folder "folders
// are not supported", another extension "unsupported file type". Accepted
// paths are the cleaned resolved paths, in drop order. A refused item shows
// the path as dropped, made safe for display.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "util/json.hpp"

namespace blandify::desktop {

inline constexpr std::string_view reasonUnreadable = "file could not be read";
inline constexpr std::string_view reasonFolder = "folders are not supported";
inline constexpr std::string_view reasonUnsupported = "unsupported file type";
// A drop (or an "Open with") of more paths than this takes the first ones
// and says how many it left out: each path is resolved and examined here,
// before any file is read.
inline constexpr std::size_t maxDropFiles = 10000;
inline constexpr std::string_view reasonTooMany =
    "at most 10000 files are taken from one drop; drop the rest separately";

struct RejectedDrop {
    std::string path;
    std::string reason;
    bool operator==(const RejectedDrop&) const = default;
};

Json toJson(const RejectedDrop& rejected);

struct DropSplit {
    std::vector<std::string> accepted;
    std::vector<RejectedDrop> rejected;
};

DropSplit filterDropPaths(const std::vector<std::string>& paths);

// The path made safe to show: a path longer than 1024 bytes is cut there,
// without splitting a character (a sequence the cut broke is dropped);
// zero-width and direction controls (U+200B-U+200F, U+202A-U+202E,
// U+2066-U+2069) are left out, so a name cannot disguise its extension;
// each invalid byte is written as U+FFFD.
std::string sanitizeDropPath(std::string_view path);

// ".pdf", ".docx", ".pptx", ".xlsx", in any case.
bool isAcceptedDropExtension(std::string_view path);

}  // namespace blandify::desktop
