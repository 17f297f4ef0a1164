#include "engine/ooxml/properties_read.hpp"

namespace blandify {

// The package reader is not built yet: say so plainly rather than pretend the
// file holds no metadata.
Result<std::vector<MetadataField>> inspectOOXML(const std::string& /*path*/) {
    return fail("open Office package: reading Office packages is not available in this build yet");
}

}  // namespace blandify
