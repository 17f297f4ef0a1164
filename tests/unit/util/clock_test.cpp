/*
 * Checks that parseRFC3339 and formatRFC3339 agree on whole seconds since the Unix epoch, and that
 * both refuse what falls outside their form. The tables pair a text with its count of seconds, so
 * a wrong parse shows up even where formatting would reverse the same mistake.
 */
#include "util/clock.hpp"

#include <gtest/gtest.h>

namespace blandify {
namespace {

TEST(RFC3339, FormatGivesUTCToWholeSeconds) {
    using namespace std::chrono;
    EXPECT_EQ(formatRFC3339(SysSeconds{seconds{1714564989}}), "2024-05-01T12:03:09Z");
    // The current time cannot be compared with a fixed text, so only the length of the form above
    // is checked.
    EXPECT_EQ(nowRFC3339().size(), 20u);
}

// Documents carry dates far outside the system clock's nanosecond range
// (1677-09-21T00:12:43Z to 2262-04-11T23:47:16Z); each must keep its instant.
TEST(RFC3339, InstantsSurviveOverTheWholeRange) {
    const std::pair<const char*, long long> cases[] = {
        {"0000-01-01T00:00:00Z", -62167219200},
        {"0001-01-01T00:00:00Z", -62135596800},
        {"1601-01-01T00:00:00Z", -11644473600},
        {"1677-09-21T00:12:43Z", -9223372037},
        {"1677-09-21T00:12:42Z", -9223372038},
        {"2262-04-11T23:47:16Z", 9223372036},
        {"2262-04-12T00:00:00Z", 9223372800},
        {"9999-12-31T23:59:59Z", 253402300799},
    };
    for (auto [text, secs] : cases) {
        auto t = parseRFC3339(text);
        ASSERT_TRUE(t) << text;
        EXPECT_EQ(t->time_since_epoch().count(), secs) << text;
        EXPECT_EQ(formatRFC3339(*t).value_or("none"), text);
    }
    // Outside 0000-9999 in UTC there is no RFC 3339 form.
    using namespace std::chrono;
    // One second before the first case above and one second after the last.
    EXPECT_EQ(formatRFC3339(SysSeconds{seconds{-62167219201}}), std::nullopt);
    EXPECT_EQ(formatRFC3339(SysSeconds{seconds{253402300800}}), std::nullopt);
}

TEST(RFC3339, ParseAcceptsOnlyTheStrictShape) {
    // The first three name one instant: 01:30 at +01:30 and 23:00 the day before at -01:00 are
    // both midnight UTC, and the fraction is dropped.
    const std::pair<const char*, long long> good[] = {
        {"2024-01-01T00:00:00Z", 1704067200},
        {"2024-01-01T01:30:00+01:30", 1704067200},
        {"2023-12-31T23:00:00.123456789-01:00", 1704067200},
        {"2024-02-29T00:00:00Z", 1709164800},
    };
    for (auto [text, secs] : good) {
        auto t = parseRFC3339(text);
        ASSERT_TRUE(t) << text;
        EXPECT_EQ(t->time_since_epoch().count(), secs) << text;
    }
    // Among these, 2023-02-29 has the right shape but names no real day, as 2023 is no leap year.
    for (const char* bad : {"2024-01-01", "2024-01-01t00:00:00Z", "2024-01-01T00:00:00z", "2024-1-01T00:00:00Z",
                            "2023-02-29T00:00:00Z", "2024-01-01T00:00:60Z", "2024-01-01T00:00:00", "2024-01-01T00:00:00.Z",
                            "2024-01-01T00:00:00+0100", "2024-01-01T00:00:00Z "})
        EXPECT_FALSE(parseRFC3339(bad)) << bad;
}

}  // namespace
}  // namespace blandify
