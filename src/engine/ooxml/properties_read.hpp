// Reading the core, extended and custom properties of an Office package,
// with the residual parts found outside them.
#pragma once

#include <string>
#include <vector>

#include "engine/records.hpp"
#include "util/error.hpp"

namespace blandify {

// The raw fields (section, key, value) of the package at path, or an error
// whose text starts with the reader's context ("open Office package: ...").
Result<std::vector<MetadataField>> inspectOOXML(const std::string& path);

}  // namespace blandify
