#include "util/paths.hpp"

#include <gtest/gtest.h>

namespace blandify {
namespace {

TEST(CleanPath, LexicalRules) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "."},           {".", "."},         {"a/", "a"},          {"a//b", "a/b"},   {"./a.docx", "a.docx"},
        {"a/./b", "a/b"},    {"a/../b", "b"},    {"../a", "../a"},     {"../../a", "../../a"},
        {"a/../../b", "../b"}, {"/../a", "/a"},  {"/", "/"},           {"//a//", "/a"},  {"a/b/..", "a"},
        {"..", ".."},        {"a/..", "."},      {"..a/b", "..a/b"},
    };
    for (auto [in, want] : cases) EXPECT_EQ(cleanPath(in), want) << "input " << in;
}

TEST(ExtensionOf, LastDotWithoutSeparatorAfterIt) {
    const std::pair<const char*, const char*> cases[] = {
        {"report.docx", ".docx"}, {"Report.PDF", ".PDF"}, {"archive.tar.gz", ".gz"}, {"noext", ""},
        {"dir.d/noext", ""},      {".docx", ".docx"},     {"a\\b", ""},             {"dir.d\\x", ""},
    };
    for (auto [in, want] : cases) EXPECT_EQ(extensionOf(in), want) << "input " << in;
}

TEST(BaseName, LastElement) {
    EXPECT_EQ(baseName("a/b/c.docx"), "c.docx");
    EXPECT_EQ(baseName("c.docx"), "c.docx");
    EXPECT_EQ(baseName("/"), "/");
    EXPECT_EQ(baseName(""), ".");
}

}  // namespace
}  // namespace blandify
