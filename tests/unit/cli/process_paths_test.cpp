/*
 * Checks on real temporary files how batch picks its input files and how an output path is sorted
 * into folder or file.
 */
#include "cli/process_paths.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace blandify::cli {
namespace {

TEST(SupportedFilesInFolder, SkipsOutputsAndUnsupportedFiles) {
    testing::TempDir dir;
    dir.write("b.docx", "");
    dir.write("a.PDF", "");
    dir.write("notes.txt", "");
    dir.write("a.blandified.docx", "");
    dir.write("REPORT.BLANDIFIED-2.PDF", "");
    dir.write("sub/c.xlsx", "");
    dir.write("sub/deeper/d.pptx", "");
    // Files come back sorted, not in the order written. Extensions and the ".blandified" marker
    // match in any case, numbered outputs such as "-2" included, so two files count as generated
    // and only notes.txt as unsupported.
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

TEST(ResolveProcessOutput, FolderFileOrAmbiguous) {
    testing::TempDir dir;
    EXPECT_EQ(resolveProcessOutput(dir.path())->outputDir, dir.path());
    EXPECT_EQ(resolveProcessOutput(dir.file("new.docx"))->outputPath, dir.file("new.docx"));
    // "plain" has no extension, but it exists as a file, so it is not ambiguous.
    auto existing = dir.write("plain", "");
    EXPECT_EQ(resolveProcessOutput(existing)->outputPath, existing);
}

}  // namespace
}  // namespace blandify::cli
