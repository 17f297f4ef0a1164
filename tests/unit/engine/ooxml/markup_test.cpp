/*
 * Pins down the shared markup helpers with small literal inputs: reading a start tag, looking up
 * an attribute, decoding references and removing empty elements. The start tag cases go through
 * describe(), which flattens a tag into one comparable string.
 */
#include "engine/ooxml/markup.hpp"

#include <gtest/gtest.h>

#include <re2/re2.h>

#include <string>
#include <vector>

namespace blandify {
namespace {

// "name=value" for each attribute read, then "end=<n>" or "end=none".
std::string describe(std::string_view text) {
    const StartTag tag = readStartTag(text, 0);
    std::string out(tag.name);
    for (const TagAttribute& a : tag.attributes)
        out += " " + std::string(a.name) + "=" + std::string(text.substr(a.valueStart, a.valueEnd - a.valueStart));
    // The end is the offset just past the closing ">": "<br/>" gives 5. An npos end means the tag
    // was not read to its close, though attributes read before that point are kept.
    return out + (tag.end == std::string_view::npos ? " end=none" : " end=" + std::to_string(tag.end));
}

TEST(ReadStartTag, OneGrammarForEveryEditor) {
    const std::pair<std::string, std::string> cases[] = {
        {R"(<r:Rel Id="a>b" Type = 'x'/>tail)", "r:Rel Id=a>b Type=x end=28"},
        {"<Types\n\txmlns='urn:t'>", "Types xmlns=urn:t end=22"},
        {"<br/>", "br end=5"},
        {"<a b=\"1\"", "a b=1 end=none"},             // cut off
        {R"(<a b="1" c d="2">)", "a b=1 end=none"},    // a name without a value
        {R"(<a b="1"/ d="2">)", "a b=1 end=none"},     // a slash before the end
        {R"(<a b=1 d="2">)", "a end=none"},             // an unquoted value
        {R"(<a b="1>)", "a end=none"},                  // a quote that never closes
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(describe(text), want) << text;
}

TEST(AttributeValue, FirstOfThatNameRaw) {
    const std::string tag = R"(<Override PartName="/a&amp;b.xml" x:PartName='/c' PartName="/d"/>)";
    EXPECT_EQ(attributeValue(tag, "PartName").value_or("-"), "/a&amp;b.xml");
    EXPECT_EQ(attributeValue(tag, "x:PartName").value_or("-"), "/c");
    EXPECT_FALSE(attributeValue(tag, "partname"));
    // Reading stops at "junk", which has no value, so the later b is not found.
    EXPECT_FALSE(attributeValue(R"(<a junk b="1"/>)", "b"));
}

TEST(DecodeReferences, PredefinedAndCharacterReferencesOnly) {
    EXPECT_EQ(decodeReferences("a&amp;b&lt;&#233;&#xE9;&#x41;"), "a&b<\xC3\xA9\xC3\xA9" "A");
    // These stay as written: an unknown name, a value above U+10FFFF, a non-digit, an empty
    // reference and a missing semicolon.
    EXPECT_EQ(decodeReferences("&nbsp;&#x110000;&#12a;&;&amp"), "&nbsp;&#x110000;&#12a;&;&amp");
}

TEST(EmptyElements, OnlyInTextAndOnlyEmpty) {
    static const auto opener = bytePattern("<x\\b");
    const std::string data = R"(<r><x a="1"/><!-- <x/> --><y t="<x/>"/><x> </x ><x>kept</x><x/></r>)";
    std::vector<std::string> found;
    // The callback sees each empty element's start tag, and returning false keeps that element.
    // "<x> </x >" counts as empty because it holds only whitespace.
    auto spans = emptyElements(*opener, data, [&](std::string_view tag) {
        found.emplace_back(tag);
        return tag.find("a=") == std::string_view::npos;
    });
    EXPECT_EQ(found, (std::vector<std::string>{R"(<x a="1"/>)", "<x>", "<x/>"}));
    EXPECT_EQ(withoutSpans(data, spans), R"(<r><x a="1"/><!-- <x/> --><y t="<x/>"/><x>kept</x></r>)");
}

}  // namespace
}  // namespace blandify
