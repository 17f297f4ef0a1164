#include "engine/preview.hpp"

#include <gtest/gtest.h>

#include "engine/fingerprints.hpp"
#include "support/temp_dir.hpp"

namespace blandify {
namespace {

MetadataField field(std::string section, std::string key, std::string value) {
    return MetadataField{.section = std::move(section), .key = std::move(key), .value = std::move(value)};
}

FileReport officeReport(std::vector<MetadataField> fields) {
    FileReport r;
    r.path = "/nonexistent/x.docx";
    r.extension = ".docx";
    r.status = "Ready";
    markSuspicious(fields);
    r.fields = std::move(fields);
    return r;
}

BatchRequest withPreset(std::string preset, std::string name = "") {
    BatchRequest b;
    b.preset = std::move(preset);
    b.personalName = std::move(name);
    return b;
}

std::string describe(const std::vector<MetadataChange>& changes) {
    std::string out;
    for (const auto& c : changes) out += c.action + " " + c.section + "." + c.key + " [" + c.before + "->" + c.after + "]\n";
    return out;
}

TEST(DiffFields, ActionsByValuesSortedByIdentifier) {
    auto changes = diffFields(
        {field("Core", "Title", "Old"), field("Core", "Subject", ""), field("Custom", "a.b", "x"),
         field("Core", "Keywords", "k"), field("Application", "Company", "C"), field("Core", "Title", "Later")},
        {field("Core", "Title", "New"), field("Core", "keywords", "k2"), field("Core", "Creator", "Ana"),
         field("Core", "Keywords", "")});
    EXPECT_EQ(describe(changes),
              "remove Application.Company [C->]\n"
              "add Core.Creator [->Ana]\n"
              "remove Core.Keywords [k->]\n"
              "change Core.Title [Old->New]\n"
              "remove Core.Title [Later->]\n"
              "add Core.keywords [->k2]\n"
              "remove Custom.a.b [x->]\n");
    EXPECT_EQ(changes.back().label, "a.b (Custom Properties)");
    EXPECT_EQ(changes.back().explanation, "Extra hidden fields apps may store in Office files.");
    EXPECT_TRUE(diffFields({field("Core", "Title", "")}, {}).empty());
}

TEST(DiffFields, EveryValueOfOneIdentifierCounts) {
    const auto comments = field("Office Package", "Word comments", "word/comments.xml");
    const auto extended = field("Office Package", "Word comments", "word/commentsExtended.xml");
    struct Case {
        std::vector<MetadataField> before, after;
        std::string want;
    };
    const Case cases[] = {
        {{comments, extended}, {}, "remove Office Package.Word comments [word/comments.xml->]\n"
                                   "remove Office Package.Word comments [word/commentsExtended.xml->]\n"},
        {{comments, extended}, {extended}, "remove Office Package.Word comments [word/comments.xml->]\n"},
        {{comments, extended}, {extended, comments}, ""},
        {{field("Custom", "Tags", "a"), field("Custom", "Tags", "b")},
         {field("Custom", "Tags", "b"), field("Custom", "Tags", "c"), field("Custom", "Tags", "d")},
         "change Custom.Tags [a->c]\nadd Custom.Tags [->d]\n"},
        {{field("Core", "Title", "T"), field("Core", "Title", "")}, {field("Core", "Title", "T")}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(describe(diffFields(c.before, c.after)), c.want);
}

TEST(SimulateFields, RemoveSuspiciousBlanksTheValue) {
    auto report = officeReport({field("Core", "Creator", "python-pptx"), field("Core", "Title", "Plan")});
    BatchRequest b;
    b.settings.removeSuspicious = true;
    auto changes = diffFields(*report.fields, simulateFields(report, b));
    EXPECT_EQ(describe(changes), "remove Core.Creator [python-pptx->]\n");
}

TEST(SimulateFields, PersonalStampsNameAndDropsCompanyAndManager) {
    auto report = officeReport({field("Core", "Creator", "Bob"), field("Core", "Last Modified By", ""),
                                field("Application", "Company", "Co"), field("Application", "Manager", "Boss")});
    auto changes = diffFields(*report.fields, simulateFields(report, withPreset("personal", "Ana")));
    EXPECT_EQ(describe(changes),
              "remove Application.Company [Co->]\n"
              "remove Application.Manager [Boss->]\n"
              "change Core.Creator [Bob->Ana]\n"
              "add Core.Last Modified By [->Ana]\n");
}

TEST(SimulateFields, PrivacyRemovesEverythingButAManualTitle) {
    auto report = officeReport({field("Core", "Title", "Old"), field("Core", "Creator", "Bob"),
                                field("Application", "Company", "Co"), field("Custom", "Client", "X"),
                                field("Office Package", "word/comments.xml", "Word comments"),
                                field("Core", "Subject", "")});
    auto b = withPreset("privacy");
    b.settings.title = "New";
    b.settings.author = "ignored";
    auto changes = diffFields(*report.fields, simulateFields(report, b));
    EXPECT_EQ(describe(changes),
              "remove Application.Company [Co->]\n"
              "remove Core.Creator [Bob->]\n"
              "change Core.Title [Old->New]\n"
              "remove Custom.Client [X->]\n"
              "remove Office Package.word/comments.xml [Word comments->]\n");
}

TEST(SimulateFields, ClearCustomRemovesEachCustomPropertyOnce) {
    auto report = officeReport({field("Custom", "A", "1"), field("Custom", "B", "2"), field("Core", "Title", "T")});
    BatchRequest b;
    b.settings.clearCustom = true;
    auto changes = diffFields(*report.fields, simulateFields(report, b));
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].label, "A (Custom Properties)");
    EXPECT_EQ(changes[1].action, "remove");
}

TEST(ValidateBatchRequest, RefusedCombinations) {
    BatchRequest b;
    b.overwrite = true;
    b.outputDir = " out ";
    EXPECT_EQ(validateBatchRequest(b)->text(), "overwrite mode cannot be combined with output path or output folder");
    b.outputDir = "  ";
    EXPECT_FALSE(validateBatchRequest(b));
    BatchRequest two;
    two.paths = std::vector<std::string>{"a.docx", "a.docx"};
    two.outputPath = "x.docx";
    EXPECT_EQ(validateBatchRequest(two)->text(), "output path can only be used with one input file");
    EXPECT_FALSE(PreviewBatch(two));
}

TEST(PreviewBatch, PDFAndFailedPreviewsCarryNoChangeLists) {
    testing::TempDir dir;
    BatchRequest b;
    b.overwrite = true;
    b.paths = std::vector<std::string>{dir.write("n.txt", "x"), dir.file("gone.docx")};
    auto previews = PreviewBatch(b);
    ASSERT_TRUE(previews);
    ASSERT_EQ(previews->size(), 2u);
    for (const auto& p : *previews) {
        EXPECT_FALSE(p.changes.has_value());
        EXPECT_TRUE(p.warnings.empty());
        EXPECT_FALSE(p.nextAction.empty());
    }
    EXPECT_EQ((*previews)[0].nextAction, "Choose a PowerPoint, Word, Excel, or PDF file.");
}

TEST(PreviewWarnings, PDFScanWindowFirstAndBackupNoteLast) {
    FileReport pdf;
    pdf.extension = ".pdf";
    pdf.fields = std::vector<MetadataField>{field("XMP", "XMP Packet", "Present"), field("XMP", "PDF XMP Scan", "b")};
    auto b = withPreset("privacy");
    b.overwrite = true;
    auto w = previewWarnings(pdf, b);
    ASSERT_EQ(w.size(), 3u);
    EXPECT_TRUE(w[0].starts_with("PDF metadata inspection is bounded"));
    EXPECT_TRUE(w[1].starts_with("This PDF has advanced XMP metadata."));
    EXPECT_EQ(w[2], "Overwrite mode will create a .bak backup before replacing the original.");
}

}  // namespace
}  // namespace blandify
