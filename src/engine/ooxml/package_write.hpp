// Writing the cleaned copy of an Office package.
//
// The copy holds the source's entries in the source's order: the property
// parts rebuilt from the inspection report and the request, the content types
// and package relationships brought into line with them, the privacy
// preset's removals and scrubbing applied, and missing property parts
// appended last (core, app, custom). Entries that are only copied keep their
// header, time and compressed bytes (verified first, never recompressed);
// every entry written anew is deflated with the fixed 1980-01-01 time. A
// second set of document properties (another part under docProps/ with a
// property part's root) is left out with its references, whatever the
// preset, since the rebuilt parts would not cover it.
// The file is flushed to stable storage and given the source's permission
// bits, then proven: the strict structure check (with the source's
// extension, so the main-part rules apply to a temporary name too) and, when
// suspicious values were to be removed, the check that no property part holds
// a generator name. The source is only read.
//
// forecastOOXML walks the same cleaned package with the same decisions
// without writing it, so that a preview can show what a clean will leave.
//
//   std::vector<std::string> warnings;
//   if (Status err = writeOOXML("in.docx", ".out.docx.blandify-1.tmp", request, report, warnings))
//       ...;  // nothing was left behind under that name by this call
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/ooxml/zip.hpp"
#include "engine/records.hpp"
#include "util/error.hpp"

namespace blandify {

// Creates destination exclusively (an existing name fails the write and is
// left alone) and writes the cleaned, checked package into it. On failure
// the file this call created is removed; on success it is complete, flushed
// and closed. report must be the inspection of source. Errors: "open Office
// package: <cause>", the source's structure errors, the creation error
// unchanged ("open <path>: file exists"), part and writer errors, and the
// post-write checks' texts (which contain "validate"). Sentences about
// parts left out beyond the preset's removals and about scrubs that were
// held back are appended to warnings (only on success). The source and the
// written file are opened with memo, so a part proven or judged in one need
// not be read again in the other.
Status writeOOXML(const std::string& source, const std::string& destination, const BatchRequest& request,
                  const FileReport& report, std::vector<std::string>& warnings, ZipMemo& memo);
Status writeOOXML(const std::string& source, const std::string& destination, const BatchRequest& request,
                  const FileReport& report, ZipMemo& memo);

// What a clean of a package would leave, found without writing anything.
struct CleanForecast {
    // The fields inspecting the cleaned copy would find, in inspection's
    // order, except the modification time a write stamps when none remains
    // (that is the time of the write).
    std::vector<MetadataField> fields;
    // The sentences writeOOXML would append to its warnings.
    std::vector<std::string> writeWarnings;
    // ooxmlResidualWarnings of the cleaned copy; empty when a part of it
    // could not be scanned (a written copy would then show none either).
    std::vector<std::string> residualWarnings;
};

// Walks the cleaned package that writeOOXML would write for the same
// arguments, with the same decisions (dropped parts, rebuilt and scrubbed
// parts, a custom part cleared as a whole), and reads it as inspection and
// the residual scan read a written copy. Nothing is written. Errors: those
// of writeOOXML before its post-write checks ("open Office package: <cause>",
// structure, part and scrub errors), so a package that fails here would fail
// to clean too; and inspection's errors for a part of the copy. The source
// is opened with memo.
Result<CleanForecast> forecastOOXML(const std::string& source, const BatchRequest& request, const FileReport& report,
                                    ZipMemo& memo);

}  // namespace blandify
