#include "util/json.hpp"

#include <gtest/gtest.h>

namespace blandify {
namespace {

TEST(DumpJSON, EscapesAndLayout) {
    Json o = Json::object();
    o["html"] = "<a href=\"x\">&</a>";
    o["seps"] = "\xE2\x80\xA8\xE2\x80\xA9";
    o["ctl"] = std::string("\b\f\n\r\t\x01\x1f", 7);
    o["bad"] = "a\xFFz";
    o["list"] = Json::array();
    o["none"] = nullptr;
    EXPECT_EQ(dumpJSON(o),
              "{\n"
              "  \"html\": \"\\u003ca href=\\\"x\\\"\\u003e\\u0026\\u003c/a\\u003e\",\n"
              "  \"seps\": \"\\u2028\\u2029\",\n"
              "  \"ctl\": \"\\u0008\\u000c\\n\\r\\t\\u0001\\u001f\",\n"
              "  \"bad\": \"a\xEF\xBF\xBDz\",\n"
              "  \"list\": [],\n"
              "  \"none\": null\n"
              "}\n");
}

TEST(DumpJSON, BackslashBeforeLetterIsNotAnEscapeToRewrite) {
    Json o = Json::array({"\\b", "\\f"});
    EXPECT_EQ(dumpJSON(o), "[\n  \"\\\\b\",\n  \"\\\\f\"\n]\n");
}

TEST(FindMember, ExactFirstThenCaseInsensitive) {
    auto doc = parseJSON(R"({"Paths": 1, "paths": 2, "PRESET": "x"})");
    ASSERT_TRUE(doc);
    EXPECT_EQ(*findMember(*doc, "paths"), 2);
    EXPECT_EQ(*findMember(*doc, "preset"), "x");
    EXPECT_EQ(findMember(*doc, "missing"), nullptr);
}

TEST(ParseJSON, RejectsTrailingData) {
    EXPECT_FALSE(parseJSON(R"({"a": 1} x)"));
    EXPECT_FALSE(parseJSON(""));
}

}  // namespace
}  // namespace blandify
