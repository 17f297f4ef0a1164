// Lexical path handling. Nothing here touches the file system.
//
// cleanPath follows the classic lexical rule: repeated separators collapse,
// "." elements drop, ".." removes the element before it (and is dropped above
// the root of an absolute path, kept at the start of a relative one), a
// trailing separator is dropped and an empty path becomes ".".
//   cleanPath("a//b/./../c/") == "a/c"
//
// Two syntaxes: POSIX ("/" separates) and Windows, where "/" and "\" both
// separate, results use "\", and a path may begin with a volume: a drive
// ("C:") or a UNC share ("\\host\share"), which ".." never climbs above.
//   cleanPath("C:/x//y\\..\\a.pdf", PathStyle::windows) == "C:\\x\\a.pdf"
// The functions without a style use the platform's own.
#pragma once

#include <string>
#include <string_view>

#include "util/platform.hpp"

namespace blandify {

enum class PathStyle { posix, windows };
inline constexpr PathStyle nativePathStyle = kWindowsBuild ? PathStyle::windows : PathStyle::posix;

std::string cleanPath(std::string_view path, PathStyle style = nativePathStyle);

// Joins the non-empty elements with the separator and cleans the result;
// "" when all are empty.
std::string joinPath(std::string_view a, std::string_view b, PathStyle style = nativePathStyle);

// The last element: trailing separators removed; "." for "", the root
// separator for a root ("/", and "\" for "C:\").
std::string baseName(std::string_view path, PathStyle style = nativePathStyle);

// Everything but the last element, cleaned ("." when there is none).
std::string dirName(std::string_view path, PathStyle style = nativePathStyle);

// The text from the last "." to the end, provided no "/" or "\" follows it;
// otherwise empty. Case is kept.
std::string extensionOf(std::string_view path);

bool isAbsolutePath(std::string_view path, PathStyle style = nativePathStyle);

// The length of the volume a Windows path starts with: 2 for "C:", all of
// the share for a UNC path ("\\host\share\..."), 0 for none (and always
// on POSIX).
std::size_t volumeNameLength(std::string_view path, PathStyle style = nativePathStyle);

// The separator results are written with: "/" or "\".
char pathSeparator(PathStyle style = nativePathStyle);

}  // namespace blandify
