// Previews: what cleaning would change and remove, without writing anything.
//
// PreviewBatch inspects every path and, for each Office file, asks the writer
// what its clean would leave (forecastOOXML: the same decisions on which
// parts go, which custom properties go and what remains) and compares that
// with what was found (diffFields, the one comparison also used after real
// cleaning). Its warnings are those the result would carry. A package the
// writer cannot walk falls back to simulateFields and the source's residual
// warnings. PDFs carry no prediction: they are always cleaned the same way.
#pragma once

#include <string>
#include <vector>

#include "engine/records.hpp"
#include "util/error.hpp"

namespace blandify {

class ZipMemo;

// Errors only for a request refused as a whole (validateBatchRequest).
// Keeps nothing between calls (see InspectPaths). Files are previewed
// concurrently on the job pool; the previews keep the order of the paths.
Result<std::vector<PreviewReport>> PreviewBatch(const BatchRequest& request);

// The property values the settings alone would leave; no package is read.
std::vector<MetadataField> simulateFields(const FileReport& report, const BatchRequest& request);
std::vector<MetadataField>& appendOOXMLSimulated(std::vector<MetadataField>& fields, const EditSettings& settings);

// Changes in ascending byte order of "section.key"; an absent field counts as
// empty, so absent versus empty yields nothing. A key may hold several values
// (two comment parts of one label): each value that goes or comes is a change
// of its own, a gone and a new one paired in order as a "change".
std::vector<MetadataChange> diffFields(const std::vector<MetadataField>& before,
                                       const std::vector<MetadataField>& after);

// A diff's changes sorted into the values that change or come and those
// that go (action "remove"), each in the diff's order: the two lists a
// preview and a result show.
struct SplitChanges {
    std::vector<MetadataChange> changed;
    std::vector<MetadataChange> removed;
};
SplitChanges splitChanges(std::vector<MetadataChange> changes);

std::vector<std::string> previewWarnings(const FileReport& report, const BatchRequest& request, ZipMemo& memo);

// "overwrite mode cannot be combined with output path or output folder",
// "output path can only be used with one input file".
Status validateBatchRequest(const BatchRequest& request);

// Empty and repeated texts dropped, first occurrence kept.
std::vector<std::string> uniqueNonEmpty(const std::vector<std::string>& texts);

}  // namespace blandify
