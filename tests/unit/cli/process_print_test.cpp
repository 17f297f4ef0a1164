/*
 * Builds reports by hand and compares the printed text, so the layout is checked without
 * processing any file.
 */
#include "cli/process_print.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace blandify::cli {
namespace {

TEST(PrintProcessResults, CountsAndSummary) {
    ProcessReport ok;
    ok.file.name = "a.docx";
    ok.status = ResultStatus::Blandified;
    ok.message = "Original cleaned and backup created";
    ok.outputPath = "a.docx";
    ok.backupPath = "a.docx.bak";
    ProcessReport skipped;
    skipped.file.name = "n.txt";
    skipped.status = ResultStatus::Skipped;
    skipped.message = "Needs attention";
    skipped.error = "Only .pptx, .docx, .xlsx, and .pdf files are supported.";
    std::ostringstream out;
    // The return value is 1 although failed=0: one skipped file is enough, even next to a cleaned
    // one. Its error text becomes the "Details" line.
    EXPECT_EQ(printProcessResults(out, {ok, skipped}), 1);
    EXPECT_EQ(out.str(),
              "a.docx: Original cleaned and backup created\n  a.docx\n  Backup: a.docx.bak\n"
              "n.txt: Needs attention\n  Details: Only .pptx, .docx, .xlsx, and .pdf files are supported.\n"
              "Summary: cleaned=1 skipped=1 failed=0\n");
}

TEST(BatchEmptyReason, NamesWhatWasLeftOut) {
    // With both counts at zero the parentheses disappear as well, as the next case shows.
    EXPECT_EQ(batchEmptyReason("d", 2, 3), "no supported files found in d (ignored unsupported files: 2, ignored Blandify outputs: 3)");
    EXPECT_EQ(batchEmptyReason("d", 0, 0), "no supported files found in d");
}

}  // namespace
}  // namespace blandify::cli
