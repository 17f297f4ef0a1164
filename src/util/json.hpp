// The JSON writer shared by both front ends, and lookup helpers for the
// tolerant reader of requests.
//
// Output is indented by two spaces, keys in insertion order, with "<", ">",
// "&", U+2028 and U+2029 written as \u escapes, other control characters as
// \u00xx except \n \r \t, invalid UTF-8 bytes as U+FFFD, and one line break
// after the document.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

#include "util/error.hpp"

namespace blandify {

using Json = nlohmann::ordered_json;

// What becomes of the bytes of a string that are not UTF-8 (a file name on
// Linux may hold any bytes).
enum class InvalidBytes {
    // Each one is U+FFFD: what readers of the command line's output get.
    Replace,
    // Each one, 0xNN, is the lone surrogate \udcNN, which a browser shows as
    // U+FFFD and keeps; parseJSON in this mode turns it back into the byte,
    // so a path survives a round trip through the page.
    Escape,
};

// The whole document, ending in "\n".
std::string dumpJSON(const Json& value, InvalidBytes invalid = InvalidBytes::Replace);

// The same text by way of the library's own writer: slower, kept as the
// reference the writer above must match byte for byte.
std::string dumpJSONViaLibrary(const Json& value);

// Parses one JSON document; trailing data or a syntax error is an error. A
// lone surrogate escape is an error too, unless invalid is Escape: then
// \udc80 to \udcff are the bytes 0x80 to 0xFF (a low surrogate that
// follows a high one is a pair, as always).
Result<Json> parseJSON(std::string_view text, InvalidBytes invalid = InvalidBytes::Replace);

// An object member by key: the exact key first, else a case-insensitive
// match (the last such member wins); nullptr when absent.
const Json* findMember(const Json& object, std::string_view key);

}  // namespace blandify
