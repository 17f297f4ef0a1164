#include "util/text.hpp"

#include <gtest/gtest.h>

namespace blandify {
namespace {

TEST(QuoteText, EscapesLikeTheMessageFormat) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain", R"("plain")"},
        {"a\"b\\c", R"("a\"b\\c")"},
        {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
        {std::string("\x01\x7f", 2), R"("\x01\x7f")"},
        {"\xC2\x85", R"("\u0085")"},             // C1 control
        {"\xC2\xA0", R"("\u00a0")"},             // no-break space is not printable here
        {"\xEF\xBB\xBF", R"("\ufeff")"},         // format character
        {"\xE2\x80\xA8", R"("\u2028")"},
        {"caf\xC3\xA9 \xE2\x82\xAC", "\"caf\xC3\xA9 \xE2\x82\xAC\""},  // printable non-ASCII stays
        {"\xFF\xC3", R"("\xff\xc3")"},           // each invalid byte
        {"\xF3\xA0\x80\x81", R"("\U000e0001")"}, // non-printable beyond the BMP
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(quoteText(in), want);
}

TEST(QuoteChar, SingleQuotes) {
    EXPECT_EQ(quoteChar(U'*'), "'*'");
    EXPECT_EQ(quoteChar(U'"'), "'\"'");
    EXPECT_EQ(quoteChar(U'\''), "'\\''");
}

TEST(TrimSpace, UnicodeWhiteSpace) {
    EXPECT_EQ(trimSpace(" \t\n a b \r"), "a b");
    EXPECT_EQ(trimSpace("\xC2\xA0x\xE3\x80\x80"), "x");  // U+00A0 and U+3000
    EXPECT_EQ(trimSpace("\xE2\x80\x8Bx"), "\xE2\x80\x8Bx");  // zero-width space is not white space
    EXPECT_EQ(trimSpace("  "), "");
    EXPECT_EQ(trimSpace("x\xFF "), "x\xFF");  // invalid byte stops the trim and stays
}

TEST(ToLower, SimplePerCodePoint) {
    EXPECT_EQ(toLower("LibreOffice/7.6"), "libreoffice/7.6");
    EXPECT_EQ(toLower("\xC3\x89T\xC3\x89"), "\xC3\xA9t\xC3\xA9");  // ÉTÉ
    EXPECT_EQ(toLower("A\xFFZ"), "a\xFFz");
}

// ASCII is folded in 8-byte blocks: every byte value, at every offset of a
// block and next to non-ASCII, must fold exactly as one byte alone does.
TEST(ToLower, BlockFoldingMatchesBytewise) {
    std::string all;
    for (int b = 0; b < 0x80; ++b) all += static_cast<char>(b);
    std::string expected = all;
    for (char& c : expected) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    for (std::size_t shift = 0; shift < 8; ++shift) {
        std::string prefix(shift, 'Q');
        EXPECT_EQ(toLower(prefix + all + "\xC3\x89" + all), std::string(shift, 'q') + expected + "\xC3\xA9" + expected);
    }
}

TEST(PercentDecode, OnlyCompleteEscapes) {
    EXPECT_EQ(percentDecode("C:%5CUsers%5cAna%20Example"), "C:\\Users\\Ana Example");
    EXPECT_EQ(percentDecode("100%"), "100%");
    EXPECT_EQ(percentDecode("a%4"), "a%4");
    EXPECT_EQ(percentDecode("%zz%41"), "%zzA");
}

TEST(EscapeForTerminal, NeutralisesControls) {
    EXPECT_EQ(escapeForTerminal("a\x1b[31mb"), "a\\x1b[31mb");
    EXPECT_EQ(escapeForTerminal("tab\tok"), "tab\tok");
    EXPECT_EQ(escapeForTerminal("x\xE2\x80\xAEy"), "x\\u202ey");   // right-to-left override
    EXPECT_EQ(escapeForTerminal("caf\xC3\xA9"), "caf\xC3\xA9");
}

TEST(DisplayValue, EscapedAndCutWhole) {
    const std::pair<std::string, std::string> cases[] = {
        {"short", "short"},
        {"exactly10!", "exactly10!"},
        {"eleven char", "eleven ch\u2026"},
        // Characters, not bytes: a cut never splits one, nor an escape.
        {"\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9", "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u2026"},
        {"\x1b[2J\x1b[2J\x1b[2J", "\\x1b[2J\\x1b[2J\\x1b\u2026"},
        {"ab\xFF", "ab\xFF"},
    };
    for (const auto& [value, shown] : cases) EXPECT_EQ(displayValue(value, 10), shown) << value;
}

}  // namespace
}  // namespace blandify
