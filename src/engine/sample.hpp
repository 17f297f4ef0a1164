// The sample document: a tiny presentation full of tell-tale metadata, so a
// first-time user can see what the program finds without a real file.
//
// The package is a fixed table of six entries written in name order, each
// Deflate-compressed, with no times set. It is written to a temporary file
// beside its final name, flushed, and only then moved into place; a failed
// sample leaves no temporary behind and never replaces an existing file.
//
//   auto path = CreateSampleFile("");  // ~/.cache/Blandify/blandify-demo.pptx
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/error.hpp"

namespace blandify {

// Entry name and exact bytes, in the order they are written.
const std::vector<std::pair<std::string, std::string>>& sampleEntries();

// Writes a new sample into folder ("" selects "Blandify" in the per-user
// cache folder or, when there is none, a new private folder (0700)
// "blandify-sample-<random>" in the system's temporary folder), creating
// missing folders with mode 0755. Returns the new file's full path.
// File-system and archive errors are returned unchanged.
Result<std::string> CreateSampleFile(std::string_view folder);

// "blandify-demo.pptx" in folder, else the first free of
// "blandify-demo-2.pptx", "blandify-demo-3.pptx", ...
std::string uniqueSamplePath(const std::string& folder);

// Moves the finished temporary to final: a rename, else an exclusive copy
// (flushed, removed again on failure) and removal of the temporary.
Status finalizeSample(const std::string& temporary, const std::string& final);

}  // namespace blandify
