/*
 * Converts between whole-second UTC instants and RFC 3339 text. Both formatting functions share
 * one helper that assumes a four-digit year: one checks the range first, the other relies on the
 * system clock. Parsing reads fixed columns, then an optional fraction and a zone, and checks the
 * calendar values before doing any arithmetic.
 */
#include "util/clock.hpp"

#include <date/date.h>
#include <fmt/format.h>

#include <cctype>

namespace blandify {

namespace {

std::string formatInRange(SysSeconds secs) {
    // Flooring, unlike truncation, keeps the time of day non-negative before 1970: -1 second
    // becomes 1969-12-31 and 23:59:59.
    auto day = std::chrono::floor<date::days>(secs);
    date::year_month_day ymd{day};
    date::hh_mm_ss<std::chrono::seconds> hms{secs - day};
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", static_cast<int>(ymd.year()),
                       static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), hms.hours().count(),
                       hms.minutes().count(), hms.seconds().count());
}

}  // namespace

std::optional<std::string> formatRFC3339(SysSeconds t) {
    static const SysSeconds earliest{date::sys_days{date::year{0} / 1 / 1}};
    static const SysSeconds afterLatest{date::sys_days{date::year{10000} / 1 / 1}};
    // The upper bound is exclusive, so the last second of 9999 still formats.
    if (t < earliest || t >= afterLatest) return std::nullopt;
    return formatInRange(t);
}

std::string nowRFC3339() {
    return formatInRange(std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
}

namespace {

// Reads exactly n digits, without sign or spaces. On failure value may hold a partial number, so
// callers must use it only after true.
bool digitsAt(std::string_view s, std::size_t pos, std::size_t n, int& value) {
    if (pos + n > s.size()) return false;
    value = 0;
    for (std::size_t i = pos; i < pos + n; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
        value = value * 10 + (s[i] - '0');
    }
    return true;
}

}  // namespace

Result<SysSeconds> parseRFC3339(std::string_view s) {
    auto bad = [&] { return fail("parsing time " + std::string(s) + ": not RFC 3339"); };
    int y, mo, d, h, mi, sec;
    // The length test precedes all direct indexing; 20 is the 19 fixed characters plus at least a
    // zone letter, so s[19] exists below.
    if (!digitsAt(s, 0, 4, y) || s.size() < 20 || s[4] != '-' || !digitsAt(s, 5, 2, mo) || s[7] != '-' ||
        !digitsAt(s, 8, 2, d) || s[10] != 'T' || !digitsAt(s, 11, 2, h) || s[13] != ':' ||
        !digitsAt(s, 14, 2, mi) || s[16] != ':' || !digitsAt(s, 17, 2, sec))
        return bad();
    std::size_t pos = 19;
    if (s[pos] == '.') {
        std::size_t start = ++pos;
        while (pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos]))) ++pos;
        // A dot needs at least one digit after it.
        if (pos == start) return bad();
    }
    int offsetMinutes = 0;
    if (pos < s.size() && s[pos] == 'Z') {
        ++pos;
    } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
        int oh, om;
        if (!digitsAt(s, pos + 1, 2, oh) || pos + 3 >= s.size() || s[pos + 3] != ':' || !digitsAt(s, pos + 4, 2, om) ||
            oh > 23 || om > 59)
            return bad();
        // "-02:00" gives -120.
        offsetMinutes = (oh * 60 + om) * (s[pos] == '-' ? -1 : 1);
        pos += 6;
    } else {
        return bad();
    }
    if (pos != s.size()) return bad();
    date::year_month_day ymd{date::year{y}, date::month{static_cast<unsigned>(mo)}, date::day{static_cast<unsigned>(d)}};
    if (!ymd.ok() || h > 23 || mi > 59 || sec > 59) return bad();
    // The offset is subtracted to reach UTC: 23:30 at -02:00 becomes 01:30 the next day.
    auto t = SysSeconds{date::sys_days{ymd}.time_since_epoch()} + std::chrono::hours{h} + std::chrono::minutes{mi} +
             std::chrono::seconds{sec} - std::chrono::minutes{offsetMinutes};
    return t;
}

}  // namespace blandify
