#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "cli/commands.hpp"
#include "support/cli_run.hpp"
#include "cli/process_print.hpp"
#include "support/temp_dir.hpp"
#include "util/json.hpp"

namespace blandify::cli {
namespace {

using Outcome = testing::CommandOutcome;

Outcome run(const Args& args) { return testing::runCommand(args); }

TEST(ProcessCommands, UsageErrorsInOrder) {
    testing::TempDir dir;
    auto a = dir.write("a.docx", "x");
    const std::pair<Args, std::string> cases[] = {
        {{"normalize"}, "command needs a file"},
        {{"normalize", a, a}, "command needs a file"},
        {{"normalize", a, "--output", " "}, "output cannot be empty"},
        {{"normalize", a, "--output"}, "missing value for --output"},
        {{"normalize", a, "--preset", " "}, "preset cannot be empty"},
        {{"clean", a, "--preset", "personal"}, "clean always uses privacy mode; remove --preset or use --preset privacy"},
        {{"clean", a, "--preset", "Privacy"}, "clean always uses privacy mode; remove --preset or use --preset privacy"},
        {{"clean", a, "--preset", " "}, "preset cannot be empty"},
        // A mistyped preset would clean nothing and still report success.
        {{"normalize", a, "--preset", "privcy"},
         "invalid value \"privcy\" for -preset: unknown preset (choose privacy, morvantel or personal)"},
        {{"normalize", a, "--preset=privacy preset", "--dry-run"},
         "invalid value \"privacy preset\" for -preset: unknown preset (choose privacy, morvantel or personal)"},
        {{"normalize", a, "--output", dir.file("out")},
         "output \"" + dir.file("out") + "\" is ambiguous; choose an existing folder or a file name with an extension"},
        {{"batch"}, "batch needs a folder"},
        {{"batch", dir.path(), "--preset="}, "preset cannot be empty"},
        {{"batch", dir.path(), "--preset", "Morvantl"},
         "invalid value \"Morvantl\" for -preset: unknown preset (choose privacy, morvantel or personal)"},
        {{"batch", dir.path(), "--output", "\t"}, "output cannot be empty"},
        {{"batch", dir.path(), "--output", a}, "batch output must be a folder"},
        {{"batch", dir.path(), "--output", dir.file("out.d")},
         "batch output must be an existing folder or a new folder path without a file extension"},
    };
    for (const auto& [args, message] : cases) {
        auto o = run(args);
        EXPECT_EQ(o.code, 2) << ::testing::PrintToString(args);
        EXPECT_EQ(o.err, message + "\n") << ::testing::PrintToString(args);
        auto withJSON = args;
        withJSON.push_back("--json");
        auto j = run(withJSON);
        EXPECT_EQ(j.code, 2);
        auto doc = parseJSON(j.out);
        ASSERT_TRUE(doc) << j.out;
        EXPECT_EQ((*doc)["type"], "usage");
    }
}

TEST(ProcessCommands, RequestRefusalsExitOne) {
    testing::TempDir dir;
    auto a = dir.write("a.docx", "x");
    auto o = run({"normalize", a, "--overwrite", "--output", dir.file("out.docx")});
    EXPECT_EQ(o.code, 1);
    EXPECT_EQ(o.err, "overwrite mode cannot be combined with output path or output folder\n");
    auto j = run({"normalize", a, "--preset", "personal", "--json"});
    EXPECT_EQ(j.code, 1);
    EXPECT_EQ(j.out, "{\n  \"error\": \"personal preset requires a name; supply --name or set a default in Settings\"\n}\n");
    EXPECT_EQ(run({"normalize", a, "--preset", "personal", "--dry-run"}).err, "");
}

TEST(Batch, ScansSkipOutputsAndUnsupportedFiles) {
    testing::TempDir dir;
    dir.write("b.docx", "");
    dir.write("a.PDF", "");
    dir.write("notes.txt", "");
    dir.write("a.blandified.docx", "");
    dir.write("REPORT.BLANDIFIED-2.PDF", "");
    dir.write("sub/c.xlsx", "");
    dir.write("sub/deeper/d.pptx", "");
    auto flat = supportedFilesInFolder(dir.path(), false);
    ASSERT_TRUE(flat);
    EXPECT_EQ(flat->files, (std::vector<std::string>{dir.file("a.PDF"), dir.file("b.docx")}));
    EXPECT_EQ(flat->ignoredUnsupported, 1);
    EXPECT_EQ(flat->ignoredGenerated, 2);
    auto deep = supportedFilesInFolder(dir.path(), true);
    EXPECT_EQ(deep->files, (std::vector<std::string>{dir.file("a.PDF"), dir.file("b.docx"), dir.file("sub/c.xlsx"),
                                                     dir.file("sub/deeper/d.pptx")}));
    EXPECT_EQ(supportedFilesInFolder(dir.file("notes.txt"), false).error().text(), "batch needs a folder");
}

TEST(Batch, EmptyFolderMessages) {
    testing::TempDir dir;
    dir.write("notes.txt", "");
    auto text = run({"batch", dir.path()});
    EXPECT_EQ(text.code, 1);
    EXPECT_EQ(text.out, "No supported files found.\nIgnored unsupported files: 1\n");
    auto json = run({"batch", dir.path(), "--json"});
    EXPECT_EQ(json.code, 1);
    EXPECT_EQ((*parseJSON(json.out))["error"], "no supported files found in " + dir.path() + " (ignored unsupported files: 1)");
    EXPECT_EQ(batchEmptyReason("d", 2, 3), "no supported files found in d (ignored unsupported files: 2, ignored Blandify outputs: 3)");
    EXPECT_EQ(batchEmptyReason("d", 0, 0), "no supported files found in d");
    auto notFolder = run({"batch", dir.file("notes.txt")});
    EXPECT_EQ(notFolder.code, 1);
    EXPECT_EQ(notFolder.err, "batch needs a folder\n");
}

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
    EXPECT_EQ(printProcessResults(out, {ok, skipped}), 1);
    EXPECT_EQ(out.str(),
              "a.docx: Original cleaned and backup created\n  a.docx\n  Backup: a.docx.bak\n"
              "n.txt: Needs attention\n  Details: Only .pptx, .docx, .xlsx, and .pdf files are supported.\n"
              "Summary: cleaned=1 skipped=1 failed=0\n");
}

TEST(ResolveProcessOutput, FolderFileOrAmbiguous) {
    testing::TempDir dir;
    EXPECT_EQ(resolveProcessOutput(dir.path())->outputDir, dir.path());
    EXPECT_EQ(resolveProcessOutput(dir.file("new.docx"))->outputPath, dir.file("new.docx"));
    auto existing = dir.write("plain", "");
    EXPECT_EQ(resolveProcessOutput(existing)->outputPath, existing);
}

}  // namespace
}  // namespace blandify::cli
