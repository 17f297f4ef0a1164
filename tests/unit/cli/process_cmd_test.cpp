/*
 * Runs normalize, clean and batch against temporary folders and keeps two kinds of refusal apart.
 * Arguments that make no valid command line give code 2 and, in JSON, the type "usage"; a
 * well-formed request that cannot be carried out gives code 1. Each usage case runs once as text
 * and once with --json, so both forms stay in step.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "cli/commands.hpp"
#include "support/cli_run.hpp"
#include "support/temp_dir.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace blandify::cli {
namespace {

using Outcome = testing::CommandOutcome;

Outcome run(const Args& args) { return testing::runCommand(args); }

TEST(ProcessCommands, UsageErrorsInOrder) {
    testing::TempDir dir;
    auto a = dir.write("a.docx", "x");
    // Some cases depend on the order of checks: clean with a blank preset reports the empty value,
    // not its fixed mode. clean also refuses "Privacy", although preset names are matched in any
    // case elsewhere. "out" does not exist and has no extension, so it could mean a file or a
    // folder; "out.d" has one and cannot be a new batch folder.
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
         "output " + quoteText(dir.file("out")) + " is ambiguous; choose an existing folder or a file name with an extension"},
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
        // The flag goes at the end of a copy. In the case that ends with --output it is not taken
        // as the value, because it starts with a dash, so the value is still missing.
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
    // Both flags are valid alone and only their combination is refused, hence code 1 and not 2.
    auto o = run({"normalize", a, "--overwrite", "--output", dir.file("out.docx")});
    EXPECT_EQ(o.code, 1);
    EXPECT_EQ(o.err, "overwrite mode cannot be combined with output path or output folder\n");
    // The whole object is compared to pin that this refusal carries no "type" key, unlike usage
    // errors.
    auto j = run({"normalize", a, "--preset", "personal", "--json"});
    EXPECT_EQ(j.code, 1);
    EXPECT_EQ(j.out, "{\n  \"error\": \"personal preset requires a name; supply --name or set a default in Settings\"\n}\n");
    // A dry run without a name does not print this refusal.
    EXPECT_EQ(run({"normalize", a, "--preset", "personal", "--dry-run"}).err, "");
}

TEST(Batch, EmptyFolderMessages) {
    testing::TempDir dir;
    dir.write("notes.txt", "");
    // An empty batch is reported on out, not err, yet still exits with 1. The JSON form folds the
    // ignored count into the error string.
    auto text = run({"batch", dir.path()});
    EXPECT_EQ(text.code, 1);
    EXPECT_EQ(text.out, "No supported files found.\nIgnored unsupported files: 1\n");
    auto json = run({"batch", dir.path(), "--json"});
    EXPECT_EQ(json.code, 1);
    EXPECT_EQ((*parseJSON(json.out))["error"], "no supported files found in " + dir.path() + " (ignored unsupported files: 1)");
    // The same words as for a missing argument, but with code 1: an operand was given and only the
    // file system shows that it is no folder.
    auto notFolder = run({"batch", dir.file("notes.txt")});
    EXPECT_EQ(notFolder.code, 1);
    EXPECT_EQ(notFolder.err, "batch needs a folder\n");
}

}  // namespace
}  // namespace blandify::cli
