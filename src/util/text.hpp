// Text helpers shared by every layer: the quoting of messages, Unicode white
// space trimming, simple lower-casing and terminal-safe escaping.
//
// All functions take and return UTF-8 bytes and never fail: invalid UTF-8 is
// carried through byte for byte (or escaped, where a function says so).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace blandify {

// Double quotes around the text with backslash escapes: \a \b \f \n \r \t \v
// \" \\, non-printable characters as \xNN (below 0x80), \uNNNN or \UNNNNNNNN,
// and each byte of invalid UTF-8 as \xNN. Printable non-ASCII stays as is.
//   quoteText("a\tb") == "\"a\\tb\""
std::string quoteText(std::string_view s);

// One character in single quotes, with the same escapes: quoteChar('*') == "'*'".
std::string quoteChar(char32_t c);

// Removes leading and trailing Unicode White_Space.
std::string_view trimSpace(std::string_view s);

// Simple per-code-point lower-casing; invalid bytes stay as they are.
std::string toLower(std::string_view s);

// "%XX" escapes (two hex digits, either case) decoded to their bytes; a "%"
// not followed by two hex digits stays as it is. Used for the targets of
// package relationships and file: URLs.
//   percentDecode("a%20b%zz") == "a b%zz"
std::string percentDecode(std::string_view s);

// ASCII-only case mapping, for protocol words and byte markers.
std::string asciiLower(std::string_view s);
std::string asciiUpper(std::string_view s);

// Decodes one code point at s[i]; returns its length in bytes, or 0 for an
// invalid sequence (then cp is left unchanged).
std::size_t decodeUTF8(std::string_view s, std::size_t i, char32_t& cp);
void appendUTF8(std::string& out, char32_t cp);
bool isValidUTF8(std::string_view s);

bool isUnicodeSpace(char32_t c);
// Printable as the quoting rule sees it: letters, marks, numbers,
// punctuation, symbols and the ASCII space.
bool isPrintable(char32_t c);

// Escapes what could drive a terminal when metadata values are printed:
// C0 controls except tab, DEL, C1 controls, bidi and zero-width controls
// (as \xNN or \uNNNN). Everything else, invalid bytes included, stays.
std::string escapeForTerminal(std::string_view s);

// A value shown inside a sentence: escaped like escapeForTerminal, and cut
// to its first maxChars - 1 characters followed by "…" when it has more than
// maxChars (invalid bytes count as one character each; a cut never splits a
// character or an escape).
//   displayValue("C:\\Users\\Ana Example\\Documents", 12) == "C:\\Users\\An…"
std::string displayValue(std::string_view s, std::size_t maxChars);

bool startsWith(std::string_view s, std::string_view prefix);
bool endsWith(std::string_view s, std::string_view suffix);
bool contains(std::string_view s, std::string_view needle);

}  // namespace blandify
