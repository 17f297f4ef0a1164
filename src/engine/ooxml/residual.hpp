// Metadata that lives outside the property parts of an Office package:
// comments, reviewer lists, tracked changes, embedded objects, custom XML
// data and generator names inside body parts. Found so that results can say
// honestly what a property rewrite leaves behind.
#pragma once

#include <string>
#include <vector>

#include "util/error.hpp"

namespace blandify {

// The user-facing warnings for the package at path (empty when nothing
// remains), or an error.
Result<std::vector<std::string>> ooxmlResidualWarnings(const std::string& path);

}  // namespace blandify
