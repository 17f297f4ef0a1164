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
            out += in[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
            i += 2;
        } else out += c;
    }
    return out;
}

// A string as dumpJSONViaLibrary writes it. Valid UTF-8 (nearly every
// string) is escaped here in one pass; anything else goes through the
// library, whose replacement of bad bytes is the behaviour to keep.
void appendString(std::string& out, const std::string& s) {
    if (!isValidUTF8(s)) {
        out += applyEscapes(Json(s).dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace));
        return;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    auto plain = [](unsigned char c) {
        return c >= 0x20 && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&' && c != 0xE2;
    };
    out += '"';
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
    out += '"';
}

void appendValue(std::string& out, const Json& value, std::size_t indent) {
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
                    appendString(out, it.key());
                    out += ": ";
                }
                appendValue(out, it.value(), indent + 2);
            }
            out += '\n';
            out.append(indent, ' ');
            out += object ? '}' : ']';
            return;
        }
        case Json::value_t::string: appendString(out, value.get_ref<const std::string&>()); return;
        case Json::value_t::boolean: out += value.get<bool>() ? "true" : "false"; return;
        case Json::value_t::null: out += "null"; return;
        case Json::value_t::number_integer: out += std::to_string(value.get<std::int64_t>()); return;
        case Json::value_t::number_unsigned: out += std::to_string(value.get<std::uint64_t>()); return;
        default: out += value.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace); return;
    }
}

}  // namespace

std::string dumpJSON(const Json& value) {
    std::string out;
    appendValue(out, value, 0);
    out += '\n';
    return out;
}

std::string dumpJSONViaLibrary(const Json& value) {
    auto out = applyEscapes(value.dump(2, ' ', false, nlohmann::detail::error_handler_t::replace));
    out += '\n';
    return out;
}

Result<Json> parseJSON(std::string_view text) {
    try {
        return Json::parse(text.begin(), text.end());
    } catch (const nlohmann::json::exception& e) {
        return fail(std::string("invalid JSON: ") + e.what());
    }
}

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
