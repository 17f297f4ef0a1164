/*
 * Takes paths apart as plain text and writes them back in one normal form, for either path syntax.
 * Everything rests on measuring the volume first: later steps work on what follows it, so ".." or
 * a separator search never eats into a drive or share. Joining and taking a parent both finish in
 * cleanPath, so their non-empty results come out normalised, while baseName and extensionOf mostly
 * return a piece of the input as it stands. No state is kept between calls.
 */
#include "util/paths.hpp"

#include <vector>

namespace blandify {
namespace {

bool isSeparator(char c, PathStyle style) { return c == '/' || (style == PathStyle::windows && c == '\\'); }

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The length of the volume a Windows path starts with: 2 for "C:", the
// whole "\\host\share" for a UNC path, 0 for none (and always on POSIX).
std::size_t volumeLength(std::string_view path, PathStyle style) {
    // A colon or a doubled slash has no special meaning on POSIX, so cleaning there turns "//a/b"
    // into "/a/b".
    if (style != PathStyle::windows) return 0;
    if (path.size() >= 2 && path[1] == ':' && isLetter(path[0])) return 2;
    // "\\host\share": two separators, a host, one separator, a share.
    if (path.size() < 5 || !isSeparator(path[0], style) || !isSeparator(path[1], style) ||
        isSeparator(path[2], style) || path[2] == '.' || path[2] == '?')
        return 0;
    // path[2] is already known to belong to the host, so the scan starts after it. For
    // "\\host\share\x" it stops at 6, the separator, and the share then runs to 12, which is
    // returned.
    std::size_t i = 3;
    while (i < path.size() && !isSeparator(path[i], style)) ++i;
    // A host with no share after it, as in "\\host\", is no volume. The size is at least 5 here,
    // so the subtraction cannot wrap.
    if (i >= path.size() - 1 || isSeparator(path[i + 1], style)) return 0;
    ++i;
    while (i < path.size() && !isSeparator(path[i], style)) ++i;
    return i;
}

std::string withSeparators(std::string_view text, PathStyle style) {
    std::string out(text);
    if (style == PathStyle::windows)
        for (char& c : out)
            if (c == '/') c = '\\';
    return out;
}

}  // namespace

std::size_t volumeNameLength(std::string_view path, PathStyle style) { return volumeLength(path, style); }

char pathSeparator(PathStyle style) { return style == PathStyle::windows ? '\\' : '/'; }

// Splits the part after the volume into elements and uses them as a stack, which ".." pops. The
// elements are views into whole, so they are copied only when the result is put together.
std::string cleanPath(std::string_view whole, PathStyle style) {
    const std::size_t volumeLen = volumeLength(whole, style);
    const std::string volume = withSeparators(whole.substr(0, volumeLen), style);
    const std::string_view path = whole.substr(volumeLen);
    const char sep = pathSeparator(style);
    if (path.empty()) {
        // A UNC share is a root of its own; a bare drive is the drive's
        // current folder, which stays as written ("C:").
        if (volumeLen > 2) return volume + sep;
        return volumeLen ? volume : ".";
    }
    // On Windows this tells "C:\x" from "C:x", which is relative to the drive's current folder and
    // must not gain a separator.
    const bool rooted = isSeparator(path.front(), style);
    std::vector<std::string_view> parts;
    std::size_t dotdots = 0;  // leading ".." kept in a relative path
    std::size_t i = 0;
    while (i < path.size()) {
        while (i < path.size() && isSeparator(path[i], style)) ++i;
        std::size_t j = i;
        while (j < path.size() && !isSeparator(path[j], style)) ++j;
        auto elem = path.substr(i, j - i);
        i = j;
        if (elem.empty() || elem == ".") continue;
        if (elem == "..") {
            // The first dotdots entries are ".." themselves and must not be popped. "../x/../../y"
            // keeps "..", pushes and pops "x", keeps a second ".." and ends as "../../y".
            if (parts.size() > dotdots) {
                parts.pop_back();
            } else if (!rooted) {
                parts.push_back(elem);
                ++dotdots;
            }
            continue;
        }
        parts.push_back(elem);
    }
    std::string out = volume;
    if (rooted) out += sep;
    for (std::size_t k = 0; k < parts.size(); ++k) {
        if (k > 0) out += sep;
        out += parts[k];
    }
    // Reached when a relative path cancels out, such as "a/..". With a drive, "C:a\.." gives "C:"
    // instead.
    if (out.empty()) return ".";
    return out;
}

// b is appended even when it starts with a separator: "a" and "/b" give "a/b", not "/b".
std::string joinPath(std::string_view a, std::string_view b, PathStyle style) {
    if (a.empty() && b.empty()) return "";
    if (a.empty()) return cleanPath(b, style);
    if (b.empty()) return cleanPath(a, style);
    std::string joined(a);
    // "C:" and "x" make "C:x", relative to the drive's own folder.
    if (!(a.size() == 2 && volumeLength(a, style) == 2)) joined += pathSeparator(style);
    joined += b;
    return cleanPath(joined, style);
}

// The element is not cleaned, so "a/.." gives "..". One separator is left when the rest holds
// nothing else, which is how a root is recognised.
std::string baseName(std::string_view path, PathStyle style) {
    if (path.empty()) return ".";
    const std::size_t volumeLen = volumeLength(path, style);
    std::string_view rest = path.substr(volumeLen);
    while (rest.size() > 1 && isSeparator(rest.back(), style)) rest.remove_suffix(1);
    if (rest.size() == 1 && isSeparator(rest[0], style)) return std::string(1, pathSeparator(style));
    // Only a volume is left: "C:" stays "C:", and a bare share gets its trailing root separator
    // from cleanPath.
    if (rest.empty()) return volumeLen ? cleanPath(path, style) : ".";
    std::size_t cut = rest.size();
    while (cut > 0 && !isSeparator(rest[cut - 1], style)) --cut;
    return std::string(rest.substr(cut));
}

// Cuts after the last separator and lets cleanPath drop it, so "/x" gives "/" and "a/b" gives "a".
// A trailing separator is not skipped first, unlike in baseName: "a/b/" gives "a/b".
std::string dirName(std::string_view path, PathStyle style) {
    const std::size_t volumeLen = volumeLength(path, style);
    std::size_t cut = path.size();
    while (cut > volumeLen && !isSeparator(path[cut - 1], style)) --cut;
    if (cut == volumeLen) return volumeLen ? cleanPath(path.substr(0, volumeLen), style) : ".";
    return cleanPath(path.substr(0, cut), style);
}

// Scans backwards, so a dot in a folder name is never reached: "a.b/c" gives "". A leading dot
// counts, so ".profile" is returned whole.
std::string extensionOf(std::string_view path) {
    for (std::size_t i = path.size(); i > 0; --i) {
        char c = path[i - 1];
        if (c == '/' || c == '\\') return "";
        if (c == '.') return std::string(path.substr(i - 1));
    }
    return "";
}

bool isAbsolutePath(std::string_view path, PathStyle style) {
    if (style != PathStyle::windows) return !path.empty() && path.front() == '/';
    const std::size_t volumeLen = volumeLength(path, style);
    if (volumeLen > 2) return true;  // a UNC share
    // "C:x" depends on the drive's current folder and "\x" on the current drive, so neither is
    // absolute.
    return volumeLen == 2 && path.size() > 2 && isSeparator(path[2], style);
}

}  // namespace blandify
