/*
 * Checks that a preview promises what a clean then does. The first tests work on hand-made field
 * lists: simulateFields gives the fields as they would be after a request, and diffFields compares
 * them with the original ones. The later tests build Office packages, run PreviewBatch and
 * ProcessBatch on them with the same request through previewAndClean, and compare change lists and
 * warnings. Changes are turned into text lines first, so that a mismatch can be read in the test
 * output.
 */
#include "engine/preview.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "engine/fingerprints.hpp"
#include "engine/ooxml/zip.hpp"
#include "engine/process.hpp"
#include "support/office_package.hpp"
#include "support/temp_dir.hpp"

namespace blandify {
namespace {

MetadataField field(std::string section, std::string key, std::string value) {
    return MetadataField{.section = std::move(section), .key = std::move(key), .value = std::move(value)};
}

FileReport officeReport(std::vector<MetadataField> fields) {
    FileReport r;
    // The path names no file, so tests built on this report draw on its fields alone.
    r.path = "/nonexistent/x.docx";
    r.extension = ".docx";
    r.status = FileStatus::Ready;
    // Marking has to come before the move into the report, which leaves the local vector without
    // its content.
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

// Writes one line for each change in list order, such as "change Core.Title [Old->New]", so
// comparing the text checks the order as well as the content.
std::string describe(const std::vector<MetadataChange>& changes) {
    std::string out;
    for (const auto& c : changes) out += c.action + " " + c.section + "." + c.key + " [" + c.before + "->" + c.after + "]\n";
    return out;
}

TEST(DiffFields, ActionsByValuesSortedByIdentifier) {
    // Title occurs twice before and once after: "Old" pairs with "New", and "Later" has no partner
    // and is removed. An empty value counts as absent, so Subject gives no line and Keywords going
    // from "k" to "" is a removal. Case matters in keys, which makes "keywords" a field of its
    // own.
    auto changes = diffFields(
        {field("Core", "Title", "Old"), field("Core", "Subject", ""), field("Custom", "a.b", "x"),
         field("Core", "Keywords", "k"), field("Application", "Company", "C"), field("Core", "Title", "Later")},
        {field("Core", "Title", "New"), field("Core", "keywords", "k2"), field("Core", "Creator", "Ana"),
         field("Core", "Keywords", "")});
    // The order is by character code, which puts "Core.Title" before "Core.keywords".
    EXPECT_EQ(describe(changes),
              "remove Application.Company [C->]\n"
              "add Core.Creator [->Ana]\n"
              "remove Core.Keywords [k->]\n"
              "change Core.Title [Old->New]\n"
              "remove Core.Title [Later->]\n"
              "add Core.keywords [->k2]\n"
              "remove Custom.a.b [x->]\n");
    // The key has a dot of its own and must come through whole, not cut at its last dot.
    EXPECT_EQ(changes.back().label, "a.b (Custom Properties)");
    EXPECT_EQ(changes.back().explanation, "Extra hidden fields apps may store in Office files.");
    EXPECT_TRUE(diffFields({field("Core", "Title", "")}, {}).empty());
}

TEST(DiffFields, EveryValueOfOneIdentifierCounts) {
    // The key is the same and only the value tells the two parts apart, so a comparison by key
    // alone would lose one of them.
    const auto comments = field("Office Package", "Word comments", "word/comments.xml");
    const auto extended = field("Office Package", "Word comments", "word/commentsExtended.xml");
    struct Case {
        std::vector<MetadataField> before, after;
        std::string want;
    };
    // Equal values are paired off first, wherever they stand, and only the rest is matched in
    // order. For Tags, "b" cancels "b", which leaves "a" against "c" and "d": "a" changes to "c",
    // and "d" is added. In the Title case the empty second value had nothing to lose and gives no
    // line.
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
    // Only the creator holds a suspicious term, so the title "Plan" must not appear among the
    // changes.
    auto report = officeReport({field("Core", "Creator", "python-pptx"), field("Core", "Title", "Plan")});
    BatchRequest b;
    b.settings.removeSuspicious = true;
    auto changes = diffFields(*report.fields, simulateFields(report, b));
    EXPECT_EQ(describe(changes), "remove Core.Creator [python-pptx->]\n");
}

TEST(SimulateFields, PersonalStampsNameAndDropsCompanyAndManager) {
    // Last Modified By is present but empty, so filling it in counts as an addition, not a change.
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
    // The typed title survives the preset but the typed author does not, so Creator shows up as
    // removed and not as changed to "ignored".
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
    // Title is left out of the list, since clearCustom reaches only the Custom section.
    EXPECT_EQ(changes[0].label, "A (Custom Properties)");
    EXPECT_EQ(changes[1].action, "remove");
}

TEST(ValidateBatchRequest, RefusedCombinations) {
    BatchRequest b;
    b.overwrite = true;
    b.outputDir = " out ";
    EXPECT_EQ(validateBatchRequest(b)->text(), "overwrite mode cannot be combined with output path or output folder");
    // A folder of blanks counts as not set, so overwrite is allowed, whereas " out " above still
    // names a folder.
    b.outputDir = "  ";
    EXPECT_FALSE(validateBatchRequest(b));
    BatchRequest two;
    // Paths are counted as given: the same file listed twice is two inputs.
    two.paths = std::vector<std::string>{"a.docx", "a.docx"};
    two.outputPath = "x.docx";
    EXPECT_EQ(validateBatchRequest(two)->text(), "output path can only be used with one input file");
    // The whole batch is refused, without a preview for either path.
    EXPECT_FALSE(PreviewBatch(two));
}

TEST(PreviewBatch, PDFAndFailedPreviewsCarryNoChangeLists) {
    testing::TempDir dir;
    BatchRequest b;
    b.overwrite = true;
    // An unsupported type and a missing file: each still gets a preview of its own, and the batch
    // as a whole succeeds.
    b.paths = std::vector<std::string>{dir.write("n.txt", "x"), dir.file("gone.docx")};
    auto previews = PreviewBatch(b);
    ASSERT_TRUE(previews);
    ASSERT_EQ(previews->size(), 2u);
    for (const auto& p : *previews) {
        // The list is unset here and not merely empty, which keeps "could not be worked out" apart
        // from "nothing to change".
        EXPECT_FALSE(p.changes.has_value());
        // Overwrite is on, yet a failed preview does not carry the backup note.
        EXPECT_TRUE(p.warnings.empty());
        EXPECT_FALSE(p.nextAction.empty());
    }
    EXPECT_EQ((*previews)[0].nextAction, "Choose a PowerPoint, Word, Excel, or PDF file.");
}

TEST(PreviewWarnings, PDFScanWindowFirstAndBackupNoteLast) {
    // The report has no path, so the warnings can come only from its fields and the request.
    FileReport pdf;
    pdf.extension = ".pdf";
    pdf.fields = std::vector<MetadataField>{field("XMP", "XMP Packet", "Present"), field("XMP", "PDF XMP Scan", "b")};
    auto b = withPreset("privacy");
    b.overwrite = true;
    ZipMemo memo;
    auto w = previewWarnings(pdf, b, memo);
    ASSERT_EQ(w.size(), 3u);
    EXPECT_TRUE(w[0].starts_with("PDF metadata inspection is bounded"));
    EXPECT_TRUE(w[1].starts_with("This PDF has advanced XMP metadata."));
    EXPECT_EQ(w[2], "Overwrite mode will create a .bak backup before replacing the original.");
}

// A previewed package and the result of cleaning it with the same request.
struct Outcome {
    PreviewReport preview;
    ProcessReport result;
};

// Takes the request by value, so the paths and the output folder set in here do not reach the
// caller's copy.
Outcome previewAndClean(const testing::TempDir& dir, const std::string& name, const testing::OfficePackage& package,
                        BatchRequest request) {
    request.paths = std::vector<std::string>{dir.write(name, package.build())};
    auto previews = PreviewBatch(request);
    // Set only after the preview has run. The file name is part of the folder name, which keeps
    // the outputs of several cases in one TempDir apart.
    request.outputDir = dir.file("out-" + name);
    auto results = ProcessBatch(request);
    // If either run fails or returns other than one report, the caller gets an Outcome with
    // nothing filled in.
    if (!previews || previews->size() != 1 || !results || results->size() != 1) return {};
    return {previews->front(), results->front()};
}

// Changes as sorted lines, so that a preview's single list and a result's
// two lists compare.
std::string sortedLines(std::vector<MetadataChange> changes) {
    // Sorts on identifier, old value, new value and action joined by line breaks. The identifier
    // alone would not do, as one key can occur several times and equal keys would have no fixed
    // order.
    std::ranges::sort(changes, {}, [](const MetadataChange& c) {
        return c.section + "." + c.key + "\n" + c.before + "\n" + c.after + "\n" + c.action;
    });
    return describe(changes);
}

std::string previewed(const Outcome& o) {
    return sortedLines(o.preview.changes.value_or(std::vector<MetadataChange>{}));
}

std::string cleaned(const Outcome& o) {
    // A result keeps changed values and removals in separate lists, while the preview's changes
    // hold both, so the two are joined before sorting. An unset list counts as empty.
    auto all = o.result.changes.value_or(std::vector<MetadataChange>{});
    for (const auto& c : o.result.removed.value_or(std::vector<MetadataChange>{})) all.push_back(c);
    return sortedLines(all);
}

// The date is a constant, so the property does not depend on when the test runs.
std::string dated(std::string_view content) {
    return testing::coreProperties(
        std::string(content) + "<dcterms:modified xsi:type=\"dcterms:W3CDTF\">2024-01-01T00:00:00Z</dcterms:modified>");
}

const std::string revisionsRemain =
    "Word revisions or comment anchors remain outside document properties (word/document.xml). Blandify created a "
    "document-property clean copy, not a full package scrub.";
const std::string commentsRemain =
    "Word comments remain outside document properties (word/comments.xml). Blandify created a document-property "
    "clean copy, not a full package scrub.";

TEST(PreviewBatch, OneSuspiciousCustomPropertyTakesEveryCustomProperty) {
    testing::TempDir dir;
    struct Case {
        std::string custom;
        std::string want;  // besides the custom removals: nothing else changes
    };
    // Only one property of each pair is suspicious, yet "client" with its harmless value goes too.
    // In the second case "Google Doc" comes first because capitals sort before small letters.
    const Case cases[] = {
        {testing::customProperty("client", "Acme") + testing::customProperty("tool", "python-pptx 1.0"),
         "remove Custom.client [Acme->]\nremove Custom.tool [python-pptx 1.0->]\n"},
        // The term in a property's name, not in any value.
        {testing::customProperty("client", "Acme") + testing::customProperty("Google Doc", "7"),
         "remove Custom.Google Doc [7->]\nremove Custom.client [Acme->]\n"},
    };
    // The personal preset leaves clearCustom off, so it is the suspicious property that takes the
    // others with it, not a general clearing.
    for (const char* preset : {"morvantel", "personal"}) {
        for (const Case& c : cases) {
            testing::OfficePackage p;
            p.core = dated("");
            p.custom = testing::customProperties(c.custom);
            // The pointer difference is the index of the case, which gives each file a name of its
            // own, such as "personal1.docx".
            auto o = previewAndClean(dir, std::string(preset) + std::to_string(&c - cases) + ".docx", p,
                                     withPreset(preset, "Ana"));
            std::vector<MetadataChange> custom;
            // The expected text covers only the Custom section, so other removals are filtered
            // out. The comparison of previewed and cleaned below takes in the full lists.
            std::ranges::copy_if(*o.preview.willRemove, std::back_inserter(custom),
                                 [](const MetadataChange& ch) { return ch.section == "Custom"; });
            EXPECT_EQ(describe(custom), c.want) << preset;
            EXPECT_EQ(previewed(o), cleaned(o)) << preset;
        }
    }
}

TEST(PreviewBatch, PrivacyPromisesOnlyTheWordMarkupItRemoves) {
    testing::TempDir dir;
    const std::string anchors = "<w:commentRangeStart w:id=\"0\"/><w:p/><w:commentRangeEnd w:id=\"0\"/>";
    const std::string insertion = "<w:ins w:id=\"1\" w:author=\"Bob\"><w:r><w:t>x</w:t></w:r></w:ins>";
    struct Case {
        std::string body;
        bool revisionsStay;
    };
    // With anchors alone the clean can take out all the markup, so the removal is promised and no
    // warning is due. With an insertion the tracked change stays: the promise goes, and two
    // warnings take its place, one of them naming the author.
    const Case cases[] = {{anchors, false}, {anchors + "<w:p>" + insertion + "</w:p>", true}};
    for (const Case& c : cases) {
        testing::OfficePackage p;
        p.main = testing::wordBody(c.body);
        p.extra = {{.name = "word/comments.xml", .data = "<w:comments xmlns:w=\"x\"/>"}};
        auto o = previewAndClean(dir, std::to_string(c.revisionsStay) + ".docx", p, withPreset("privacy"));
        // One finding stands for revisions and anchors together, so it may be promised only when
        // neither is left in the part.
        const std::string revisions = "remove Office Package.Word revisions or comment anchors [word/document.xml->]\n";
        EXPECT_EQ(previewed(o), "remove Office Package.Word comments [word/comments.xml->]\n" +
                                    std::string(c.revisionsStay ? "" : revisions));
        const std::vector<std::string> remain = {revisionsRemain, "Tracked changes by Bob remain (word/document.xml)."};
        EXPECT_EQ(o.preview.warnings, c.revisionsStay ? remain : std::vector<std::string>{});
        EXPECT_EQ(previewed(o), cleaned(o));
        EXPECT_EQ(o.preview.warnings, o.result.warnings);
    }
}

TEST(PreviewBatch, EveryFindingOfOneKeyIsShown) {
    testing::TempDir dir;
    testing::OfficePackage p;
    p.extra = {{.name = "word/comments.xml", .data = "<c/>"}, {.name = "word/commentsExtended.xml", .data = "<c/>"}};
    auto o = previewAndClean(dir, "two.docx", p, withPreset("privacy"));
    ASSERT_EQ(o.preview.willRemove->size(), 2u);
    EXPECT_EQ(describe(*o.preview.willRemove),
              "remove Office Package.Word comments [word/comments.xml->]\n"
              "remove Office Package.Word comments [word/commentsExtended.xml->]\n");
    // Compared without sorting, so here the two lists must agree in order as well.
    EXPECT_EQ(describe(*o.preview.willRemove), describe(*o.result.removed));
}

TEST(PreviewBatch, WarningsNameOnlyWhatTheCleanLeaves) {
    testing::TempDir dir;
    const std::string extraProperties = testing::coreProperties("<dc:creator>Eve</dc:creator>");
    // The shape's name carries the term "google". It sits in the slide and not in the document
    // properties, so it is up to the preset whether it goes or remains with a warning.
    const std::string slide = "<p:sld xmlns:p=\"p\"><p:cNvPr id=\"2\" name=\"Google Shape;55;p13\"/></p:sld>";
    const std::string slideTerm =
        "Fingerprint \"google\" remains outside document properties (ppt/slides/slide1.xml). Blandify created a "
        "document-property clean copy, not a full package scrub.";
    const std::string secondSet = "Removed docProps/extra.xml, a second set of document properties.";
    struct Case {
        std::string extension;
        std::vector<testing::FixtureEntry> extra;
        std::string preset;
        std::vector<std::string> want;
    };
    // The same package is run under different presets: what privacy removes gives no warning, and
    // what another preset leaves is named. In the "personal" case the removed second set of
    // properties is reported first, ahead of the comments that remain.
    const std::vector<Case> cases = {
        {".docx", {{.name = "word/comments.xml", .data = "<c/>"}}, "privacy", {}},
        {".docx", {{.name = "word/comments.xml", .data = "<c/>"}}, "morvantel", {commentsRemain}},
        {".docx",
         {{.name = "docProps/extra.xml", .data = extraProperties}, {.name = "word/comments.xml", .data = "<c/>"}},
         "personal",
         {secondSet, commentsRemain}},
        {".pptx", {{.name = "ppt/slides/slide1.xml", .data = slide}}, "privacy", {}},
        {".pptx", {{.name = "ppt/slides/slide1.xml", .data = slide}}, "morvantel", {slideTerm}},
    };
    for (const Case& c : cases) {
        testing::OfficePackage p;
        p.extension = c.extension;
        p.core = dated("");
        p.extra = c.extra;
        auto request = withPreset(c.preset, "Ana");
        auto o = previewAndClean(dir, c.preset + std::to_string(&c - cases.data()) + c.extension, p, request);
        EXPECT_EQ(o.preview.warnings, c.want) << c.preset << c.extension;
        EXPECT_EQ(o.preview.warnings, o.result.warnings) << c.preset << c.extension;
        EXPECT_EQ(previewed(o), cleaned(o)) << c.preset << c.extension;

        // This copy of the request never got an output folder, so overwrite can be switched on
        // without being refused as a forbidden combination.
        request.overwrite = true;
        // Names the input that previewAndClean wrote; the clean went to a folder of its own, so
        // the input can be previewed again.
        request.paths = std::vector<std::string>{dir.file(c.preset + std::to_string(&c - cases.data()) + c.extension)};
        auto overwrite = PreviewBatch(request);
        ASSERT_TRUE(overwrite);
        auto withNote = c.want;
        // Overwriting adds its note at the end and leaves the other warnings and their order as
        // they were.
        withNote.push_back("Overwrite mode will create a .bak backup before replacing the original.");
        EXPECT_EQ(overwrite->front().warnings, withNote);
    }
}

}  // namespace
}  // namespace blandify
