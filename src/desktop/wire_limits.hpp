// Bounds on what one call from the page may be, checked on its JSON text
// before anything is parsed or copied: a page running someone else's script
// must not be able to stall or crash the window with a message that is huge,
// nested thousands of levels deep, or holds a list of millions of items.
#pragma once

#include <cstddef>
#include <string_view>

#include "util/error.hpp"

namespace blandify::desktop {

struct WireLimits {
    std::size_t maxBytes = 16u << 20;   // 10000 paths of a few hundred bytes each fit
    std::size_t maxDepth = 16;          // a batch request is four levels deep
    std::size_t maxListItems = 20000;   // twice the files one drop may bring
};

// nullopt when text is within limits; otherwise which bound it passed. Only
// counts: a text that is not JSON at all is left for the parser to refuse.
Status checkWireLimits(std::string_view text, const WireLimits& limits = {});

}  // namespace blandify::desktop
