#include "util/json.hpp"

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

}  // namespace

std::string dumpJSON(const Json& value) {
    auto text = value.dump(2, ' ', false, nlohmann::detail::error_handler_t::replace);
    auto out = applyEscapes(text);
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
