#include "desktop/drops.hpp"

#include <stdlib.h>

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "engine/inspect.hpp"
#include "util/files.hpp"
#include "util/paths.hpp"
#include "util/text.hpp"

namespace blandify::desktop {
namespace {

constexpr std::size_t maxShownPathBytes = 1024;

// Every link in the path resolved; nullopt when any element is missing or
// unreadable.
std::optional<std::string> resolveLinks(const std::string& path) {
    std::unique_ptr<char, decltype(&::free)> resolved(::realpath(path.c_str(), nullptr), &::free);
    if (!resolved) return std::nullopt;
    return cleanPath(resolved.get());
}

// The reason to refuse a cleaned dropped path, or "" to accept the resolved
// path it leaves in `accepted`.
std::string_view judgeDrop(const std::string& cleaned, std::string& accepted) {
    auto resolved = resolveLinks(cleaned);
    if (!resolved) return reasonUnreadable;
    auto info = statPath(*resolved);
    if (!info) return reasonUnreadable;
    if (info->isDirectory()) return reasonFolder;
    // Judged on what the link names: a link called x.docx to a text file is
    // still a text file.
    if (!isAcceptedDropExtension(*resolved)) return reasonUnsupported;
    accepted = std::move(*resolved);
    return {};
}

bool isHiddenControl(char32_t c) {
    return (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// At most `limit` bytes, cut so that no character is split: a sequence the
// cut broke is dropped whole. Invalid bytes before the cut stay (they are
// shown as U+FFFD), so one bad byte early in a long path does not hide the
// rest of it.
std::string_view cutAtCharacter(std::string_view s, std::size_t limit) {
    if (s.size() <= limit) return s;
    s = s.substr(0, limit);
    std::size_t lead = s.size();
    for (int back = 0; back < 4 && lead > 0; ++back) {
        unsigned char byte = static_cast<unsigned char>(s[lead - 1]);
        --lead;
        if ((byte & 0xC0) != 0x80) {
            std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
            return lead + length > s.size() ? s.substr(0, lead) : s;
        }
    }
    return s;
}

}  // namespace

Json toJson(const RejectedDrop& rejected) {
    Json j = Json::object();
    j["path"] = rejected.path;
    j["reason"] = rejected.reason;
    return j;
}

bool isAcceptedDropExtension(std::string_view path) {
    return isSupportedExtension(toLower(extensionOf(baseName(path))));
}

DropSplit filterDropPaths(const std::vector<std::string>& paths) {
    DropSplit split;
    const std::size_t examined = std::min(paths.size(), maxDropFiles);
    for (std::size_t i = 0; i < examined; ++i) {
        const std::string cleaned = cleanPath(paths[i]);
        std::string accepted;
        const std::string_view reason = judgeDrop(cleaned, accepted);
        if (reason.empty())
            split.accepted.push_back(std::move(accepted));
        else
            split.rejected.push_back({sanitizeDropPath(cleaned), std::string(reason)});
    }
    if (paths.size() > examined)
        split.rejected.push_back({fmt::format("+ {} more {}", paths.size() - examined,
                                              paths.size() - examined == 1 ? "file" : "files"),
                                  std::string(reasonTooMany)});
    return split;
}

std::string sanitizeDropPath(std::string_view path) {
    path = cutAtCharacter(path, maxShownPathBytes);
    std::string out;
    out.reserve(path.size());
    for (std::size_t i = 0; i < path.size();) {
        char32_t c;
        auto n = decodeUTF8(path, i, c);
        if (n == 0) {
            appendUTF8(out, 0xFFFD);
            ++i;
            continue;
        }
        if (!isHiddenControl(c)) out.append(path.substr(i, n));
        i += n;
    }
    return out;
}

}  // namespace blandify::desktop
