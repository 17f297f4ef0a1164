#include "engine/ooxml/package_write.hpp"

namespace blandify {

// The package writer is not built yet: refuse plainly instead of writing a copy
// that was not cleaned.
Status writeOOXML(const std::string&, const std::string&, const BatchRequest&, const FileReport&) {
    return Error("clean Office package: not available in this build yet");
}

}  // namespace blandify
