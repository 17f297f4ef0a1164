#include "util/clock.hpp"

#include <gtest/gtest.h>

namespace blandify {
namespace {

TEST(RFC3339, FormatTruncatesToWholeSecondsInUTC) {
    using namespace std::chrono;
    sys_time<milliseconds> t{milliseconds{1714564989999}};
    EXPECT_EQ(formatRFC3339(t), "2024-05-01T12:03:09Z");
}

TEST(RFC3339, ParseAcceptsOnlyTheStrictShape) {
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
    for (const char* bad : {"2024-01-01", "2024-01-01t00:00:00Z", "2024-01-01T00:00:00z", "2024-1-01T00:00:00Z",
                            "2023-02-29T00:00:00Z", "2024-01-01T00:00:60Z", "2024-01-01T00:00:00", "2024-01-01T00:00:00.Z",
                            "2024-01-01T00:00:00+0100", "2024-01-01T00:00:00Z "})
        EXPECT_FALSE(parseRFC3339(bad)) << bad;
}

}  // namespace
}  // namespace blandify
