/*
 * Writes Json values as indented text with <, >, &, U+2028 and U+2029 escaped, and parses such
 * text back. dumpJSON walks the value itself and leaves to the library only what it does not
 * format here, while dumpJSONViaLibrary lets the library write everything and then rewrites its
 * escapes. With InvalidBytes::Escape, bytes that are not UTF-8 are written as lone surrogates;
 * parseJSON marks those before the library reads the text and turns the marks back into bytes
 * afterwards.
 */
#include "util/json.hpp"

#include <cstdint>
#include <string>

#include "util/text.hpp"

namespace blandify {
namespace {

// Rewrites the escapes of nlohmann's output into ours. Only string contents
// can hold the bytes we rewrite, so one pass that tracks strings suffices.
std::string applyEscapes(const std::string& in) {
    std::string out;
    out.reserve(in.size() + in.size() / 16);
    bool inString = false;
    for (std::size_t i = 0; i < in.size(); ++i) {
        char c = in[i];
        if (!inString) {
            if (c == '"') inString = true;
            out += c;
            continue;
        }
        if (c == '\\') {
            char next = i + 1 < in.size() ? in[i + 1] : '\0';
            if (next == 'b') out += "\\u0008";
            else if (next == 'f') out += "\\u000c";
            else {
                out += c;
                out += next;
            }
            ++i;
            continue;
        }
        if (c == '"') inString = false;
        if (c == '<') out += "\\u003c";
        else if (c == '>') out += "\\u003e";
        else if (c == '&') out += "\\u0026";
        else if (c == '\xE2' && i + 2 < in.size() && in[i + 1] == '\x80' && (in[i + 2] == '\xA8' || in[i + 2] == '\xA9')) {
            // U+2028 and U+2029 are the bytes E2 80 A8 and E2 80 A9, so the third byte decides
            // which escape is written.
            out += in[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
            i += 2;
        } else out += c;
    }
    return out;
}

constexpr char kHex[] = "0123456789abcdef";

// The escaped contents of valid UTF-8, without the quotes.
void appendValidContents(std::string& out, std::string_view s) {
    // Bytes that can be copied unchanged. 0xE2 is held back only because it may begin U+2028 or
    // U+2029; the other bytes from 0x80 up need no escape.
    auto plain = [](unsigned char c) {
        return c >= 0x20 && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&' && c != 0xE2;
    };
    for (std::size_t i = 0; i < s.size(); ++i) {
        const std::size_t run = i;
        while (i < s.size() && plain(static_cast<unsigned char>(s[i]))) ++i;
        out.append(s, run, i - run);
        if (i == s.size()) break;
        const auto c = static_cast<unsigned char>(s[i]);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '<': out += "\\u003c"; break;
            case '>': out += "\\u003e"; break;
            case '&': out += "\\u0026"; break;
            case 0xE2:
                if (i + 2 < s.size() && s[i + 1] == '\x80' && (s[i + 2] == '\xA8' || s[i + 2] == '\xA9')) {
                    out += s[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
                    i += 2;
                } else {
                    // Another character with this lead byte, such as the euro sign E2 82 AC: the
                    // lead is written here and the next run copies the rest.
                    out += static_cast<char>(c);
                }
                break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out += kHex[c >> 4];
                    out += kHex[c & 0xF];
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
}

// Valid runs as usual, each bad byte as a lone surrogate.
void appendEscapedBytes(std::string& out, std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t end = i;
        char32_t cp = 0;
        while (end < s.size()) {
            std::size_t n = decodeUTF8(s, end, cp);
            if (n == 0) break;
            end += n;
        }
        appendValidContents(out, s.substr(i, end - i));
        if (end == s.size()) break;
        const auto byte = static_cast<unsigned char>(s[end]);
        out += "\\udc";
        out += kHex[byte >> 4];
        out += kHex[byte & 0xF];
        i = end + 1;
    }
}

// A string as dumpJSONViaLibrary writes it. Valid UTF-8 (nearly every
// string) is escaped here in one pass; anything else goes through the
// library, whose replacement of bad bytes is the behaviour to keep.
void appendString(std::string& out, const std::string& s, InvalidBytes invalid) {
    if (isValidUTF8(s)) {
        out += '"';
        appendValidContents(out, s);
        out += '"';
    } else if (invalid == InvalidBytes::Escape) {
        out += '"';
        appendEscapedBytes(out, s);
        out += '"';
    } else {
        // dump writes the surrounding quotes itself, so none are added.
        out += applyEscapes(Json(s).dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace));
    }
}

// indent is the column of the line the value starts on: children go two further in and the closing
// bracket returns to it. The opening character is not indented, since it may follow a key.
// Containers recurse, so stack use grows with nesting depth.
void appendValue(std::string& out, const Json& value, std::size_t indent, InvalidBytes invalid) {
    switch (value.type()) {
        case Json::value_t::object:
        case Json::value_t::array: {
            const bool object = value.is_object();
            if (value.empty()) {
                out += object ? "{}" : "[]";
                return;
            }
            out += object ? "{\n" : "[\n";
            for (auto it = value.begin(); it != value.end(); ++it) {
                if (it != value.begin()) out += ",\n";
                out.append(indent + 2, ' ');
                if (object) {
                    appendString(out, it.key(), invalid);
                    out += ": ";
                }
                appendValue(out, it.value(), indent + 2, invalid);
            }
            out += '\n';
            out.append(indent, ' ');
            out += object ? '}' : ']';
            return;
        }
        case Json::value_t::string: appendString(out, value.get_ref<const std::string&>(), invalid); return;
        case Json::value_t::boolean: out += value.get<bool>() ? "true" : "false"; return;
        case Json::value_t::null: out += "null"; return;
        case Json::value_t::number_integer: out += std::to_string(value.get<std::int64_t>()); return;
        case Json::value_t::number_unsigned: out += std::to_string(value.get<std::uint64_t>()); return;
        // Floating-point numbers come here, so their digits are the library's choice.
        default: out += value.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace); return;
    }
}

// The library refuses lone surrogates, so before it reads the text each
// \udc80..\udcff that is not the second half of a pair becomes a NUL
// followed by U+0080..U+00FF, and every \u0000 already there becomes two
// NULs; restoreBytes undoes both in the parsed strings. No JSON text can
// hold a raw NUL, so nothing else reads as either.
std::string markLoneSurrogates(std::string_view text) {
    // Reads four hex digits of either case; -1 when fewer than four characters remain or one is
    // not a hex digit.
    auto hexValue = [&](std::size_t at) -> int {
        if (at + 4 > text.size()) return -1;
        int v = 0;
        for (std::size_t k = at; k < at + 4; ++k) {
            const char c = text[k];
            int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            if (d < 0) return -1;
            v = v * 16 + d;
        }
        return v;
    };
    std::string out;
    out.reserve(text.size());
    bool afterHigh = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 >= text.size()) {
            out += text[i];
            afterHigh = false;
            continue;
        }
        const int v = text[i + 1] == 'u' ? hexValue(i + 2) : -1;
        if (v < 0) {  // another escape, copied whole so its backslash is not read twice
            out.append(text.substr(i, 2));
            ++i;
            afterHigh = false;
            continue;
        }
        if (v == 0) {
            out += "\\u0000\\u0000";
        } else if (v >= 0xDC80 && v <= 0xDCFF && !afterHigh) {
            out += "\\u0000\\u00";
            out += kHex[(v >> 4) & 0xF];
            out += kHex[v & 0xF];
        } else {
            out.append(text.substr(i, 6));
        }
        afterHigh = v >= 0xD800 && v <= 0xDBFF;
        i += 5;
    }
    return out;
}

// Undoes the marking in one parsed string, reading left to right so that a doubled NUL is consumed
// whole before a marker is looked for.
std::string restoreBytes(const std::string& s) {
    if (s.find('\0') == std::string::npos) return s;
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\0' || i + 1 >= s.size()) {
            out += s[i];
        } else if (s[i + 1] == '\0') {
            out += '\0';
            ++i;
        } else if (i + 2 < s.size() && (s[i + 1] == '\xC2' || s[i + 1] == '\xC3')) {
            // U+0080..U+00FF in UTF-8: the byte it stands for.
            out += static_cast<char>(((static_cast<unsigned char>(s[i + 1]) & 0x03) << 6) |
                                     (static_cast<unsigned char>(s[i + 2]) & 0x3F));
            // The marker's three bytes yield one: 00 C3 BF gives (3 << 6) | 0x3F, which is 0xFF.
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

void restoreBytes(Json& value) {
    if (value.is_string()) {
        value = restoreBytes(value.get_ref<const std::string&>());
    } else if (value.is_array()) {
        for (auto& item : value) restoreBytes(item);
    } else if (value.is_object()) {
        bool keysMarked = false;
        for (auto it = value.begin(); it != value.end(); ++it) {
            restoreBytes(it.value());
            keysMarked = keysMarked || it.key().find('\0') != std::string::npos;
        }
        // Keys cannot be changed in place; an object is rebuilt only when one
        // of its keys holds a marker, which a page of ours never sends.
        if (!keysMarked) return;
        Json rebuilt = Json::object();
        // The values were already restored in the loop above and are only moved here. If two keys
        // restore to the same bytes, the one visited later replaces the earlier.
        for (auto it = value.begin(); it != value.end(); ++it) rebuilt[restoreBytes(it.key())] = std::move(it.value());
        value = std::move(rebuilt);
    }
}

}  // namespace

std::string dumpJSON(const Json& value, InvalidBytes invalid) {
    std::string out;
    appendValue(out, value, 0, invalid);
    out += '\n';
    return out;
}

std::string dumpJSONViaLibrary(const Json& value) {
    // Non-ASCII text is left as UTF-8 by the third argument, which is why applyEscapes looks for
    // U+2028 and U+2029 as raw bytes.
    auto out = applyEscapes(value.dump(2, ' ', false, nlohmann::detail::error_handler_t::replace));
    out += '\n';
    return out;
}

Result<Json> parseJSON(std::string_view text, InvalidBytes invalid) {
    try {
        // Without marking, a lone surrogate in the text is a parse error.
        if (invalid == InvalidBytes::Replace) return Json::parse(text.begin(), text.end());
        const std::string marked = markLoneSurrogates(text);
        Json value = Json::parse(marked.begin(), marked.end());
        // This has to follow parsing, because the restored strings may hold bytes the parser would
        // refuse.
        restoreBytes(value);
        return value;
    } catch (const nlohmann::json::exception& e) {
        return fail(std::string("invalid JSON: ") + e.what());
    }
}

// An exact key wins; otherwise the last key visited that matches once lowered is taken, so a
// lookup of "id" among "ID" and "Id" gives whichever comes later in iteration. The result is null
// for a non-object or no match, and otherwise points into object, which must outlive it.
const Json* findMember(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto exact = object.find(std::string(key));
    if (exact != object.end()) return &*exact;
    const Json* found = nullptr;
    auto lowered = toLower(key);
    for (auto it = object.begin(); it != object.end(); ++it)
        if (toLower(it.key()) == lowered) found = &it.value();
    return found;
}

}  // namespace blandify
