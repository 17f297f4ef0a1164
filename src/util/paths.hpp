// Lexical path handling. Nothing here touches the file system.
//
// cleanPath follows the classic lexical rule: repeated separators collapse,
// "." elements drop, ".." removes the element before it (and is dropped above
// the root of an absolute path, kept at the start of a relative one), a
// trailing separator is dropped and an empty path becomes ".".
//   cleanPath("a//b/./../c/") == "a/c"
#pragma once

#include <string>
#include <string_view>

namespace blandify {

std::string cleanPath(std::string_view path);

// Joins the non-empty elements with "/" and cleans the result; "" when all
// are empty.
std::string joinPath(std::string_view a, std::string_view b);

// The last element: trailing slashes removed; "." for "", "/" for a root.
std::string baseName(std::string_view path);

// Everything but the last element, cleaned ("." when there is none).
std::string dirName(std::string_view path);

// The text from the last "." to the end, provided no "/" or "\" follows it;
// otherwise empty. Case is kept.
std::string extensionOf(std::string_view path);

bool isAbsolutePath(std::string_view path);

}  // namespace blandify
