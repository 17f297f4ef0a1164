// RFC 3339 times in UTC, to whole seconds, with upper-case "T" and "Z".
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "util/error.hpp"

namespace blandify {

using SysSeconds = std::chrono::sys_seconds;

// "2024-05-01T12:03:09Z"; fractions are truncated.
std::string formatRFC3339(std::chrono::system_clock::time_point t);
std::string nowRFC3339();

// Parses the strict shape YYYY-MM-DDTHH:MM:SS[.frac](Z|±hh:mm): upper-case T
// and Z, the day checked against its month, no leap second, no date-only
// form. The result is in UTC with the fraction dropped.
Result<SysSeconds> parseRFC3339(std::string_view text);

}  // namespace blandify
