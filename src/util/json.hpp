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

// The whole document, ending in "\n".
std::string dumpJSON(const Json& value);

// The same text by way of the library's own writer: slower, kept as the
// reference the writer above must match byte for byte.
std::string dumpJSONViaLibrary(const Json& value);

// Parses one JSON document; trailing data or a syntax error is an error.
Result<Json> parseJSON(std::string_view text);

// An object member by key: the exact key first, else a case-insensitive
// match (the last such member wins); nullptr when absent.
const Json* findMember(const Json& object, std::string_view key);

}  // namespace blandify
