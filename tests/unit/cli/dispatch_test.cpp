/*
 * Runs whole command lines through testing::runCommand and checks the exit code, out and err that
 * come back in one outcome. Inside a known command a usage mistake gives code 2; its message goes
 * to err as text, or to out as a JSON object with err left empty when --json is among the
 * arguments. The remaining tests pin the help text, the version and the flag listing of each
 * command, so a wording change in the program has to be repeated here.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "cli/commands.hpp"
#include "support/cli_run.hpp"
#include "support/temp_dir.hpp"
#include "util/json.hpp"

namespace blandify::cli {
namespace {

using Outcome = testing::CommandOutcome;

Outcome run(const Args& args) { return testing::runCommand(args); }

// Compared as a whole with the output of help, and appended to the message for an unknown command,
// so spacing and line breaks count too.
const char* kUsage =
    "Blandify - Clean metadata. Human files.\n"
    "Commands:\n"
    "  blandify inspect file.pptx [--json]\n"
    "  blandify normalize file.pptx --preset {morvantel|personal|privacy} [--name \"Your Name\"]\n"
    "                                  [--dry-run] [--output path] [--overwrite] [--json]\n"
    "  blandify clean file.pdf [--dry-run] [--json]\n"
    "  blandify batch ./folder --preset {morvantel|personal|privacy} [--name \"Your Name\"]\n"
    "                                   [--recursive] [--dry-run] [--output folder] [--overwrite] [--json]\n"
    "  blandify report file.pptx [--preset NAME] [--json]\n"
    "  blandify version\n"
    "\n"
    "Exit codes:\n"
    "  0  success\n"
    "  1  per-file failure or skipped (e.g. PDF in clean flow)\n"
    "  2  invalid usage\n";

TEST(RunCLI, HelpVersionAndUnknownCommands) {
    for (const char* word : {"help", "-h", "--help"}) {
        auto o = run({word});
        EXPECT_EQ(o.code, 0);
        EXPECT_EQ(o.out, kUsage);
    }
    for (const char* word : {"version", "-v", "--version"}) {
        auto o = run({word});
        EXPECT_EQ(o.code, 0);
        EXPECT_EQ(o.out, "4.2.0\n");
    }
    // In the command position --json is taken as a command name and does not switch the output to
    // JSON: message and usage both go to err as text.
    auto unknown = run({"--json"});
    EXPECT_EQ(unknown.code, 2);
    EXPECT_EQ(unknown.out, "");
    EXPECT_EQ(unknown.err, std::string("Unknown command: --json\n") + kUsage);
    EXPECT_EQ(run({"Inspect"}).code, 2);  // case-sensitive
}

TEST(Inspect, UsageErrors) {
    auto none = run({"inspect", "--json"});
    EXPECT_EQ(none.code, 2);
    EXPECT_EQ(none.out, "{\n  \"error\": \"inspect needs at least one file\",\n  \"type\": \"usage\"\n}\n");
    EXPECT_EQ(none.err, "");

    auto text = run({"inspect"});
    EXPECT_EQ(text.code, 2);
    EXPECT_EQ(text.err, "inspect needs at least one file\n");

    // The message appears twice because the flag parser writes it with the listing, and the
    // command then prints the returned error again. The two dashes typed are reported as one.
    auto bogus = run({"inspect", "--bogus", "a.docx"});
    EXPECT_EQ(bogus.code, 2);
    EXPECT_EQ(bogus.err,
              "flag provided but not defined: -bogus\nUsage of inspect:\n  -json\n    \tprint JSON\n"
              "flag provided but not defined: -bogus\n");
    // Parsing stops at --bogus and does not reach --json, so the JSON form can only come from a
    // scan of the raw arguments made before. The listing is left out in this form.
    auto bogusJSON = run({"inspect", "--bogus", "a.docx", "--json"});
    EXPECT_EQ(bogusJSON.code, 2);
    EXPECT_EQ(bogusJSON.err, "");
    EXPECT_EQ(bogusJSON.out,
              "{\n  \"error\": \"flag provided but not defined: -bogus\",\n  \"type\": \"usage\"\n}\n");
}

// Results follow the parsed flag, where the last occurrence wins, while the scan before parsing
// stops at the first argument that decides.
TEST(Inspect, JSONAfterTheFileAndLastOccurrenceWins) {
    testing::TempDir dir;
    auto txt = dir.write("notes.txt", "x");
    // The parser stops at the first argument that is no flag, so --json after the file counts only
    // because flags are moved to the front first. An unsupported file still gets its entry in the
    // array, with exit code 1.
    auto json = run({"inspect", txt, "--json"});
    EXPECT_EQ(json.code, 1);
    auto doc = parseJSON(json.out);
    ASSERT_TRUE(doc) << json.out;
    EXPECT_EQ((*doc)[0]["status"], "Unsupported");

    auto text = run({"inspect", "--json=false", txt});
    EXPECT_EQ(text.out, "notes.txt: Unsupported file type ()\n  Only .pptx, .docx, .xlsx, and .pdf files are supported.\n");

    // The pre-scan says text, the parsed flag says JSON.
    auto mixed = run({"inspect", "--json=0", "--json", txt});
    EXPECT_TRUE(parseJSON(mixed.out));
}

// Every command's flags and their listing come from one table; each listing
// is pinned here so that the table keeps them as they were.
TEST(RunCLI, EachCommandListsItsFlags) {
    const std::string json = "  -json\n    \tprint JSON\n";
    const std::string dryRun = "  -dry-run\n    \tshow planned changes without writing\n";
    const std::string name = "  -name string\n    \tname to stamp when --preset personal is used\n";
    // Shared by normalize and clean, which both print the name "process"; only the default preset
    // differs, and %s holds its place.
    const std::string process = "Usage of process:\n" + dryRun + json + name +
                                "  -output string\n    \toutput file or folder\n"
                                "  -overwrite\n    \treplace original after creating backup\n"
                                "  -preset string\n    \tpreset (default \"%s\")\n"
                                "  -privacy\n    \tuse Privacy Clean\n";
    // Works on its own copy of the listing. The listing must contain %s: otherwise find returns
    // npos and replace throws std::out_of_range.
    auto withPreset = [](std::string listing, const std::string& preset) {
        return listing.replace(listing.find("%s"), 2, preset);
    };
    const std::pair<std::string, std::string> cases[] = {
        {"inspect", "Usage of inspect:\n" + json},
        {"report", "Usage of report:\n" + json + "  -preset string\n    \tpreset to preview (default \"morvantel\")\n"},
        {"normalize", withPreset(process, "morvantel")},
        {"clean", withPreset(process, "privacy")},
        {"batch", "Usage of batch:\n" + dryRun + json + name +
                      "  -output string\n    \toutput folder\n"
                      "  -overwrite\n    \treplace originals after creating backups\n"
                      "  -preset string\n    \tpreset (default \"morvantel\")\n"
                      "  -recursive\n    \tinclude supported files in subfolders\n"},
    };
    for (const auto& [command, listing] : cases) {
        auto help = run({command, "--help"});
        // Asking a command for help counts as a usage error, unlike the top-level help words,
        // which give 0. The parser writes just the listing, and the command adds the "help
        // requested" line once.
        EXPECT_EQ(help.code, 2) << command;
        EXPECT_EQ(help.out, "") << command;
        EXPECT_EQ(help.err, listing + "flag: help requested\n") << command;
        // No file or folder is given either, so this also pins that an unknown flag is reported
        // ahead of a missing operand.
        auto bad = run({command, "-x", "--json"});
        EXPECT_EQ(bad.code, 2) << command;
        EXPECT_EQ(bad.err, "") << command;
        EXPECT_EQ(bad.out, "{\n  \"error\": \"flag provided but not defined: -x\",\n  \"type\": \"usage\"\n}\n") << command;
    }
}

}  // namespace
}  // namespace blandify::cli
