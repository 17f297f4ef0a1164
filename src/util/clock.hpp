// RFC 3339 times in UTC, to whole seconds, with upper-case "T" and "Z".
//
// Instants are whole seconds (64-bit, since 1970-01-01 UTC), never the
// system clock's nanoseconds: those cover only 1677-09-21 to 2262-04-11,
// while documents carry dates from 0000 to 9999 (1601-01-01 is Windows'
// "no date"). File times (modTimeUnix) stay in nanoseconds elsewhere.
//
//   auto t = parseRFC3339("1601-01-01T01:30:00+01:30");
//   formatRFC3339(*t) == "1601-01-01T00:00:00Z"
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "util/error.hpp"

namespace blandify {

using SysSeconds = std::chrono::sys_seconds;

// "2024-05-01T12:03:09Z"; none for an instant whose UTC year lies outside
// 0000-9999, which RFC 3339 cannot write.
std::optional<std::string> formatRFC3339(SysSeconds t);
// The current time, its fraction dropped.
std::string nowRFC3339();

// Parses the strict shape YYYY-MM-DDTHH:MM:SS[.frac](Z|±hh:mm): upper-case T
// and Z, the day checked against its month, no leap second, no date-only
// form. The result is in UTC with the fraction dropped; an offset may carry
// it a few hours past year 0000 or 9999 (formatRFC3339 then gives none).
Result<SysSeconds> parseRFC3339(std::string_view text);

}  // namespace blandify
