/*
 * Covers the report command from its arguments to its printed advice, then the preview printer
 * alone with reports built by hand. Usage mistakes give code 2, while a file that cannot be
 * previewed gives code 1 and a report that says what to do next.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "cli/commands.hpp"
#include "support/cli_run.hpp"
#include "cli/preview_print.hpp"
#include "support/temp_dir.hpp"
#include "util/json.hpp"

namespace blandify::cli {
namespace {

using Outcome = testing::CommandOutcome;

Outcome run(const Args& args) { return testing::runCommand(args); }

TEST(Report, UsageErrors) {
    // None of these files exists, so each case must be refused before a file is opened. In
    // "--preset a.docx" the file name becomes the preset's value and no operand is left; the
    // missing file is reported ahead of the unknown preset.
    const std::pair<Args, const char*> cases[] = {
        {{"report"}, "report needs a file\n"},
        {{"report", "a.docx", "b.docx"}, "report needs a file\n"},
        {{"report", "--preset", "", "a.docx"}, "preset cannot be empty\n"},
        {{"report", "--preset", " \t", "a.docx"}, "preset cannot be empty\n"},
        {{"report", "a.docx", "--preset"}, "missing value for --preset\n"},
        {{"report", "--preset", "a.docx"}, "report needs a file\n"},
        {{"report", "--preset", "persnal", "a.docx"},
         "invalid value \"persnal\" for -preset: unknown preset (choose privacy, morvantel or personal)\n"},
    };
    for (const auto& [args, err] : cases) {
        auto o = run(args);
        EXPECT_EQ(o.code, 2) << ::testing::PrintToString(args);
        EXPECT_EQ(o.err, err) << ::testing::PrintToString(args);
    }
}

TEST(Report, ProblemsPrintAdviceAndExitOne) {
    testing::TempDir dir;
    auto txt = dir.write("notes.txt", "x");
    auto o = run({"report", txt});
    EXPECT_EQ(o.code, 1);
    EXPECT_EQ(o.out,
              "notes.txt\n"
              "  Problem: Only .pptx, .docx, .xlsx, and .pdf files are supported.\n"
              "  Next: Choose a PowerPoint, Word, Excel, or PDF file.\n");
    // A missing file still yields an array with one report and not a bare error object. Its
    // "changes" is null, not an empty list.
    auto missing = run({"report", dir.file("gone.docx"), "--json"});
    EXPECT_EQ(missing.code, 1);
    auto doc = parseJSON(missing.out);
    ASSERT_TRUE(doc);
    EXPECT_EQ((*doc)[0]["nextAction"], "Check that the file still exists and that you have permission to read it.");
    EXPECT_TRUE((*doc)[0]["changes"].is_null());
}

TEST(PrintPreviewReports, ChangeLinesQuoteValues) {
    PreviewReport p;
    p.file.name = "a.docx";
    p.file.status = FileStatus::Ready;
    p.file.risk = {"Medium", "Author, company, app, or saved-by metadata found"};
    // Values are quoted with escapes, so the line break in the old title prints as \n and the
    // change stays on one line. Changes come first, then removals, then warnings.
    p.willChange = std::vector<MetadataChange>{{.label = "Title", .before = "Line\none", .after = "Say \"hi\"", .action = "change"}};
    p.willRemove = std::vector<MetadataChange>{{.label = "Company", .before = "Co", .action = "remove"}};
    p.warnings = {"Careful."};
    std::ostringstream out;
    printPreviewReports(out, {p}, "Dry run: ");
    EXPECT_EQ(out.str(),
              "Dry run: a.docx\n"
              "  Risk: Medium - Author, company, app, or saved-by metadata found\n"
              "  Will change Title from \"Line\\none\" to \"Say \\\"hi\\\"\"\n"
              "  Will remove Company (\"Co\")\n"
              "  Warning: Careful.\n");
    // With no risk set, the "Risk" line is left out. The next action is filled in but not printed
    // here, whereas the unsupported file above shows its own after the problem.
    PreviewReport empty;
    empty.file.name = "b.pdf";
    empty.nextAction = "Blandify will rewrite this PDF with Info dictionary and XMP metadata cleared.";
    std::ostringstream out2;
    printPreviewReports(out2, {empty}, "");
    EXPECT_EQ(out2.str(), "b.pdf\n  No changes planned.\n");
}

}  // namespace
}  // namespace blandify::cli
