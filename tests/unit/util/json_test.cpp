#include "util/json.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <iterator>
#include <random>

#include "util/text.hpp"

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

// Our writer must give the library's text (with our escapes) byte for byte,
// whatever the strings hold: specials, bad UTF-8, deep and empty containers.
TEST(DumpJSON, MatchesTheLibraryWriter) {
    std::mt19937 rng(7);
    const std::string pieces[] = {"a", " ", "<", ">", "&", "\"", "\\", "\n", "\r", "\t", "\b", "\f",
                                  std::string(1, '\0'), "\x01", "\x1f", "\x7f", "\xC3\xA9", "\xE2\x80\xA8",
                                  "\xE2\x80\xA9", "\xE2\x82\xAC", "\xE2\x80", "\xFF", "\xC0\xAF", "\xED\xA0\x80",
                                  "\xF4\x90\x80\x80", "\xF0\x9F\x98\x80", "\\u", "\\b"};
    auto text = [&] {
        std::string s;
        for (unsigned n = rng() % 8; n > 0; --n) s += pieces[rng() % std::size(pieces)];
        return s;
    };
    std::function<Json(int)> value = [&](int depth) -> Json {
        switch (rng() % (depth > 3 ? 6 : 8)) {
            case 0: return text();
            case 1: return static_cast<std::int64_t>(rng()) - (std::int64_t{1} << 31);
            case 2: return static_cast<std::uint64_t>(rng()) << 32;
            case 3: return rng() % 2 == 0;
            case 4: return nullptr;
            case 5: return static_cast<double>(rng()) / 7.0;
            case 6: {
                Json a = Json::array();
                for (unsigned n = rng() % 4; n > 0; --n) a.push_back(value(depth + 1));
                return a;
            }
            default: {
                Json o = Json::object();
                for (unsigned n = rng() % 4; n > 0; --n) o[text()] = value(depth + 1);
                return o;
            }
        }
    };
    for (int i = 0; i < 3000; ++i) {
        const Json v = value(0);
        ASSERT_EQ(dumpJSON(v), dumpJSONViaLibrary(v)) << i;
    }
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

// The window's wire: a file name that is not UTF-8 goes to the page and
// comes back byte for byte, whatever sits around its bad bytes.
TEST(InvalidBytes, EscapedStringsRoundTripByteForByte) {
    const std::string cases[] = {
        std::string("/home/ana/r\xE9sum\xE9.docx"),          // Latin-1 name
        std::string("\xFF\x80"),                             // nothing valid at all
        std::string("caf\xC3\xA9 \xC3 \xE2\x80\xA8 <&>"),  // valid é, a cut sequence, U+2028, escaped ASCII
        std::string("nul\0\xC3\xA9 and \0\0 and \0", 16),  // NULs, one before a genuine é
        std::string("pair \xF0\x9F\x93\x84 then \xED\xA0\x80"),  // U+1F4C4, then an encoded surrogate
    };
    for (const auto& name : cases) {
        Json value = Json{{"path", name}, {name, Json::array({name, 1})}};
        const std::string text = dumpJSON(value, InvalidBytes::Escape);
        EXPECT_TRUE(isValidUTF8(text)) << text;
        auto back = parseJSON(text, InvalidBytes::Escape);
        ASSERT_TRUE(back) << back.error().text();
        EXPECT_EQ(*back, value) << text;
    }
    EXPECT_EQ(dumpJSON(Json("r\xE9sum\xE9"), InvalidBytes::Escape), "\"r\\udce9sum\\udce9\"\n");
    // What the command line writes is unchanged.
    EXPECT_EQ(dumpJSON(Json("r\xE9sum\xE9")), "\"r\xEF\xBF\xBDsum\xEF\xBF\xBD\"\n");
}

TEST(InvalidBytes, OnlyLoneLowSurrogatesOfTheByteRangeAreBytes) {
    // What a browser sends: a real pair stays a character, an escaped
    // backslash is no escape, and other lone surrogates are still errors.
    auto pair = parseJSON(R"(["\ud83d\udcc4", "\\udce9", "\udce9\udce9"])", InvalidBytes::Escape);
    ASSERT_TRUE(pair);
    EXPECT_EQ((*pair)[0], "\xF0\x9F\x93\x84");
    EXPECT_EQ((*pair)[1], "\\udce9");
    EXPECT_EQ((*pair)[2], "\xE9\xE9");
    EXPECT_FALSE(parseJSON(R"(["\udc10"])", InvalidBytes::Escape));
    EXPECT_FALSE(parseJSON(R"(["\ud83d"])", InvalidBytes::Escape));
    EXPECT_FALSE(parseJSON(R"(["\udce9"])"));
}

}  // namespace
}  // namespace blandify
