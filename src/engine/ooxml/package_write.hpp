// Writing a cleaned Office package.
#pragma once

#include <string>

#include "engine/records.hpp"
#include "util/error.hpp"

namespace blandify {

// Creates destination exclusively and writes the cleaned package into it,
// then verifies it. On failure whatever this call created is removed.
Status writeOOXML(const std::string& source, const std::string& destination, const BatchRequest& request,
                  const FileReport& report);

}  // namespace blandify
