/*
 * Decodes, checks, folds and escapes text that is meant to be UTF-8 but may hold any bytes. The
 * code point functions walk a string through decodeUTF8, whose result of 0 marks a malformed byte;
 * each caller decides what becomes of it and, where it goes on, steps ahead by one byte so that
 * the loop ends. Quoting escapes what is not printable, whereas terminal escaping touches only
 * control and invisible formatting characters. Character categories and case mappings outside
 * ASCII come from utf8proc. The functions share no changing state.
 */
#include "util/text.hpp"

#include <cstdint>
#include <cstring>

#include <utf8proc.h>

#include <array>

namespace blandify {
namespace {

constexpr char kHex[] = "0123456789abcdef";

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Writes exactly the given number of lowercase digits, padded with zeros: v = 0xA with two digits
// gives "0a". Higher digits are dropped, so callers choose a width that fits.
void appendHex(std::string& out, std::uint32_t v, int digits) {
    for (int i = digits - 1; i >= 0; --i) out += kHex[(v >> (4 * i)) & 0xF];
}

// Appends the escaped form of one code point for quoteText/quoteChar.
void appendQuoted(std::string& out, char32_t c, char quote) {
    // Only the quote in use is escaped, so quoteChar leaves a double quote alone and quoteText an
    // apostrophe.
    if (c == static_cast<char32_t>(quote) || c == U'\\') {
        out += '\\';
        appendUTF8(out, c);
        return;
    }
    if (isPrintable(c)) {
        appendUTF8(out, c);
        return;
    }
    switch (c) {
        case U'\a': out += "\\a"; return;
        case U'\b': out += "\\b"; return;
        case U'\f': out += "\\f"; return;
        case U'\n': out += "\\n"; return;
        case U'\r': out += "\\r"; return;
        case U'\t': out += "\\t"; return;
        case U'\v': out += "\\v"; return;
        default: break;
    }
    if (c < 0x20 || c == 0x7F) {
        out += "\\x";
        appendHex(out, c, 2);
    } else if (c < 0x10000) {
        out += "\\u";
        appendHex(out, c, 4);
    } else {
        out += "\\U";
        appendHex(out, c, 8);
    }
}

// Besides the C0 and C1 controls, this covers zero-width characters and the marks that change text
// direction, which can make a line read differently from its contents. Tab is let through, but a
// line feed is not.
bool isTerminalControl(char32_t c) {
    if (c < 0x20) return c != U'\t';
    if (c == 0x7F || (c >= 0x80 && c <= 0x9F)) return true;
    switch (c) {
        case 0x061C: case 0x200B: case 0x200C: case 0x200D: case 0x200E: case 0x200F:
        case 0x2060: case 0xFEFF:
            return true;
        default:
            return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
    }
}

}  // namespace

// Returns the number of bytes read, or 0 for a malformed sequence, in which case cp is left unset.
// The index i must be below s.size(), since the first byte is read unchecked.
std::size_t decodeUTF8(std::string_view s, std::size_t i, char32_t& cp) {
    const auto n = s.size() - i;
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    // Checks the bounds as well as the 10xxxxxx pattern, so a sequence cut off by the end of the
    // string fails here. byteAt has no check and relies on cont having passed for the same k.
    auto cont = [&](std::size_t k) { return k < n && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80; };
    auto byteAt = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(s[i + k]) & 0x3F); };
    // Lead bytes 0xC0 and 0xC1 could only start overlong forms of ASCII, so the range begins at
    // 0xC2.
    if (b0 >= 0xC2 && b0 <= 0xDF && cont(1)) {
        cp = (static_cast<char32_t>(b0 & 0x1F) << 6) | byteAt(1);
        return 2;
    }
    if (b0 >= 0xE0 && b0 <= 0xEF && cont(1) && cont(2)) {
        char32_t c = (static_cast<char32_t>(b0 & 0x0F) << 12) | (byteAt(1) << 6) | byteAt(2);
        // Rejects overlong forms and surrogates: E0 80 80 would decode to 0, and ED A0 80 to
        // U+D800.
        if (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF)) return 0;
        cp = c;
        return 3;
    }
    if (b0 >= 0xF0 && b0 <= 0xF4 && cont(1) && cont(2) && cont(3)) {
        char32_t c = (static_cast<char32_t>(b0 & 0x07) << 18) | (byteAt(1) << 12) | (byteAt(2) << 6) | byteAt(3);
        // F0 can still start an overlong form and F4 can go past U+10FFFF, so the value itself is
        // checked.
        if (c < 0x10000 || c > 0x10FFFF) return 0;
        cp = c;
        return 4;
    }
    return 0;
}

// Picks the length from the value alone: U+20AC is below 0x10000 and becomes E2 82 AC. Surrogates
// and values above U+10FFFF are not checked for, so the caller must pass a valid code point.
void appendUTF8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// An empty string is valid.
bool isValidUTF8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        char32_t c;
        auto n = decodeUTF8(s, i, c);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

// The zero-width space U+200B lies just past the last range and does not count as a space, so
// trimSpace keeps it.
bool isUnicodeSpace(char32_t c) {
    switch (c) {
        case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0:
        case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

// ASCII is settled without a table lookup. Of all the spaces only U+0020 is printable; others,
// such as U+00A0, fall to the default and are shown as escapes when quoted.
bool isPrintable(char32_t c) {
    if (c == U' ') return true;
    if (c < 0x20 || c == 0x7F) return false;
    if (c < 0x7F) return true;
    switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
        case UTF8PROC_CATEGORY_LU: case UTF8PROC_CATEGORY_LL: case UTF8PROC_CATEGORY_LT:
        case UTF8PROC_CATEGORY_LM: case UTF8PROC_CATEGORY_LO:
        case UTF8PROC_CATEGORY_MN: case UTF8PROC_CATEGORY_MC: case UTF8PROC_CATEGORY_ME:
        case UTF8PROC_CATEGORY_ND: case UTF8PROC_CATEGORY_NL: case UTF8PROC_CATEGORY_NO:
        case UTF8PROC_CATEGORY_PC: case UTF8PROC_CATEGORY_PD: case UTF8PROC_CATEGORY_PS:
        case UTF8PROC_CATEGORY_PE: case UTF8PROC_CATEGORY_PI: case UTF8PROC_CATEGORY_PF:
        case UTF8PROC_CATEGORY_PO:
        case UTF8PROC_CATEGORY_SM: case UTF8PROC_CATEGORY_SC: case UTF8PROC_CATEGORY_SK:
        case UTF8PROC_CATEGORY_SO:
            return true;
        default:
            return false;
    }
}

std::string quoteText(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 2);
    out += '"';
    for (std::size_t i = 0; i < s.size();) {
        char32_t c;
        auto n = decodeUTF8(s, i, c);
        // A malformed byte becomes \xNN by itself, and decoding resumes at the very next byte, so
        // valid text after it is still read properly.
        if (n == 0) {
            out += "\\x";
            appendHex(out, static_cast<unsigned char>(s[i]), 2);
            ++i;
            continue;
        }
        appendQuoted(out, c, '"');
        i += n;
    }
    out += '"';
    return out;
}

std::string quoteChar(char32_t c) {
    std::string out = "'";
    appendQuoted(out, c, '\'');
    out += '\'';
    return out;
}

// Returns a view into s, which must outlive it. A malformed byte is not a space and stops the
// trimming at either end.
std::string_view trimSpace(std::string_view s) {
    std::size_t start = 0;
    while (start < s.size()) {
        char32_t c;
        auto n = decodeUTF8(s, start, c);
        if (n == 0 || !isUnicodeSpace(c)) break;
        start += n;
    }
    std::size_t end = s.size();
    while (end > start) {
        // Step back to the start of the last code point.
        std::size_t k = end - 1;
        while (k > start && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80 && end - k < 4) --k;
        char32_t c;
        auto n = decodeUTF8(s, k, c);
        // The decoded character must end exactly at end. In "a" + space + a stray 0x80, the step
        // back lands on the space, which ends one byte short, so nothing is trimmed.
        if (n == 0 || k + n != end || !isUnicodeSpace(c)) break;
        end = k;
    }
    return s.substr(start, end - start);
}

// Maps one code point to one code point, but the byte length can change: the Kelvin sign U+212A
// takes three bytes and its lowercase "k" one. Offsets into the result therefore need not fit the
// input.
std::string toLower(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        // Runs of ASCII, the bulk of any XML part, are folded eight bytes at
        // a time; only other characters go through the Unicode tables.
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            std::size_t run = i;
            for (;;) {
                if (s.size() - run >= 8) {
                    std::uint64_t w;
                    std::memcpy(&w, s.data() + run, 8);
                    // One byte of 0x80 or more sends the block to the single-byte path below,
                    // which takes the ASCII before it and then ends the run.
                    if ((w & 0x8080808080808080ull) == 0) {
                        // Every byte is below 0x80, so these sums never carry
                        // into a neighbour: the high bit of each byte tells
                        // ">= 'A'" and "> 'Z'".
                        const std::uint64_t geA = w + 0x3F3F3F3F3F3F3F3Full;  // 0x80 - 'A'
                        const std::uint64_t gtZ = w + 0x2525252525252525ull;  // 0x7F - 'Z'
                        // For a byte in 'A' to 'Z' the high bit is set in geA and clear in gtZ;
                        // shifted right by two it is 0x20, the ASCII case bit. 'A' (0x41) gives
                        // 0x80 and 0x66, so it becomes 0x61, 'a'. '[' (0x5B) gives 0x80 in gtZ and
                        // stays. Each byte is treated alike, so byte order does not matter.
                        w |= ((geA & ~gtZ) & 0x8080808080808080ull) >> 2;
                        const std::size_t at = out.size();
                        out.resize(at + 8);
                        std::memcpy(out.data() + at, &w, 8);
                        run += 8;
                        continue;
                    }
                }
                if (run < s.size() && static_cast<unsigned char>(s[run]) < 0x80) {
                    const auto b = static_cast<unsigned char>(s[run++]);
                    out += static_cast<char>(b >= 'A' && b <= 'Z' ? b + 32 : b);
                    // Goes back to trying eight bytes, since the non-ASCII byte that spoilt the
                    // block may soon be passed or the run may end.
                    continue;
                }
                break;
            }
            i = run;
            continue;
        }
        char32_t c;
        auto n = decodeUTF8(s, i, c);
        // Malformed bytes are copied unchanged, so folding never loses input.
        if (n == 0) {
            out += s[i];
            ++i;
            continue;
        }
        appendUTF8(out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c))));
        i += n;
    }
    return out;
}

// A "%" without two hex digits after it stays as written: "%41%zz" gives "A%zz". Decoding is a
// single pass, so "%2541" gives "%41", and "+" is not turned into a space. The result may hold any
// bytes, including NUL and invalid UTF-8.
std::string percentDecode(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Bytes of multi-byte characters are never in 'A' to 'Z', so they pass through and the length
// stays the same, unlike with toLower.
std::string asciiLower(std::string_view s) {
    std::string out(s);
    for (auto& ch : out)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + 32);
    return out;
}

std::string asciiUpper(std::string_view s) {
    std::string out(s);
    for (auto& ch : out)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 32);
    return out;
}

std::string escapeForTerminal(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        char32_t c;
        auto n = decodeUTF8(s, i, c);
        if (n == 0) {
            out += s[i++];
            continue;
        }
        if (isTerminalControl(c)) {
            if (c < 0x80) {
                out += "\\x";
                appendHex(out, c, 2);
            } else {
                // Four digits are enough, as the highest value isTerminalControl accepts is
                // U+FEFF.
                out += "\\u";
                appendHex(out, c, 4);
            }
        } else {
            out.append(s.substr(i, n));
        }
        i += n;
    }
    return out;
}

// Limits the length in code points, counting a malformed byte as one, and the ellipsis takes the
// last place: "abcdefg" with maxChars 5 gives "abcd" and the ellipsis. The cut is made before
// escaping, so no escape is split, but the escaped result can be longer than maxChars.
std::string displayValue(std::string_view s, std::size_t maxChars) {
    std::size_t chars = 0;
    std::size_t cut = 0;  // where the first maxChars - 1 characters end
    for (std::size_t i = 0; i < s.size(); ++chars) {
        if (chars + 1 == maxChars) cut = i;
        char32_t c;
        auto n = decodeUTF8(s, i, c);
        i += n == 0 ? 1 : n;
    }
    if (chars <= maxChars) return escapeForTerminal(s);
    // With maxChars 0 the loop never sets cut, and any non-empty text becomes the ellipsis alone.
    return escapeForTerminal(s.substr(0, maxChars == 0 ? 0 : cut)) + "\u2026";
}

bool startsWith(std::string_view s, std::string_view prefix) { return s.starts_with(prefix); }
bool endsWith(std::string_view s, std::string_view suffix) { return s.ends_with(suffix); }
bool contains(std::string_view s, std::string_view needle) { return s.find(needle) != std::string_view::npos; }

}  // namespace blandify
