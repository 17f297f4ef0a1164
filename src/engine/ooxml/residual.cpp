#include "engine/ooxml/residual.hpp"

namespace blandify {

// Until the package scanner exists, callers get an error and show no warnings
// rather than a claim that nothing remains.
Result<std::vector<std::string>> ooxmlResidualWarnings(const std::string& /*path*/) {
    return fail("scan Office package: not available in this build yet");
}

}  // namespace blandify
