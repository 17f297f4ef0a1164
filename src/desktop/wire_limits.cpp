/*
 * Measures a call's raw JSON text in one pass without parsing it: the size is tested first, then a
 * stack of item counters follows the brackets and commas outside strings, and the first bound
 * passed ends the walk.
 */
#include "desktop/wire_limits.hpp"

#include <fmt/format.h>

#include <vector>

namespace blandify::desktop {

Status checkWireLimits(std::string_view text, const WireLimits& limits) {
    if (text.size() > limits.maxBytes)
        return Error(fmt::format("the call is too large ({} bytes; at most {})", text.size(), limits.maxBytes));
    // Items counted per open list or object, by their separating commas.
    std::vector<std::size_t> items;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // Skipping the escaped byte keeps \" from ending the string early, which would count
            // the brackets and commas inside it.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
            case '"': inString = true; break;
            case '[':
            case '{':
                // Tested before the push, so with maxDepth 16 the 17th open bracket is refused and
                // the stack never grows past 16.
                if (items.size() == limits.maxDepth)
                    return Error(fmt::format("the call is nested too deeply (more than {} levels)", limits.maxDepth));
                // Starts at 1 because two commas separate three items: [7,8,9] ends at 3, and an
                // empty list counts as one.
                items.push_back(1);
                break;
            case ']':
            case '}':
                if (!items.empty()) items.pop_back();
                break;
            case ',':
                if (!items.empty() && ++items.back() > limits.maxListItems)
                    return Error(fmt::format("a list in the call is too long (more than {} items)", limits.maxListItems));
                break;
            default: break;
        }
    }
    return std::nullopt;
}

}  // namespace blandify::desktop
