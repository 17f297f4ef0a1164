#include "desktop/wire_limits.hpp"

#include <gtest/gtest.h>

#include <string>

namespace blandify::desktop {
namespace {

std::string errorOf(const Status& status) { return status ? status->text() : "(within limits)"; }

TEST(WireLimits, RefusesWhatPassesABoundBeforeAnythingIsParsed) {
    const WireLimits small{.maxBytes = 200, .maxDepth = 4, .maxListItems = 3};
    struct Case {
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {R"({"operation":"Preview","args":[{"paths":["a","b","c"]}]})", "(within limits)"},
        // Brackets, commas and escaped quotes inside strings count for nothing.
        {R"({"operation":"[[[[[,,,,\"]]]]","args":[]})", "(within limits)"},
        {std::string(201, ' '), "the call is too large (201 bytes; at most 200)"},
        {"[[[[[]]]]]", "the call is nested too deeply (more than 4 levels)"},
        {R"({"args":[["a","b","c","d"]]})", "a list in the call is too long (more than 3 items)"},
        {R"({"a":1,"b":2,"c":3,"d":4})", "a list in the call is too long (more than 3 items)"},
        // Unbalanced text is the parser's to refuse.
        {"]]]}", "(within limits)"},
    };
    for (const auto& c : cases) EXPECT_EQ(errorOf(checkWireLimits(c.text, small)), c.error) << c.text;

    // What the window must never copy: tens of thousands of levels, refused at once.
    EXPECT_EQ(errorOf(checkWireLimits(std::string(40000, '[') + std::string(40000, ']'))),
              "the call is nested too deeply (more than 16 levels)");
}

}  // namespace
}  // namespace blandify::desktop
