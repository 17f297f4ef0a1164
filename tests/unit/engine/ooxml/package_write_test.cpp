/*
 * Builds small Office packages in memory, runs them through the package writer and its forecast,
 * and checks the resulting zip entry by entry. A test sets up a package, usually through the Docx
 * builder, saves it in a temporary folder, calls the writer with a request and a report, then
 * reads the copy back as an ordered entry list plus a name-to-content map. Expected parts are
 * mostly compared as whole strings, so attribute order and spacing in the helper functions are
 * part of the contract. The writer refuses an existing destination, so a test that writes twice
 * needs a new name or must remove the first output. The last tests hold the forecast to the same
 * fields, warnings and errors as a real write.
 */
#include "engine/ooxml/package_write.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>

#include "engine/ooxml/entries.hpp"
#include "engine/ooxml/package_check.hpp"
#include "engine/ooxml/privacy_scrub.hpp"
#include "engine/ooxml/properties_build.hpp"
#include "engine/ooxml/properties_read.hpp"
#include "engine/ooxml/residual.hpp"
#include "support/temp_dir.hpp"
#include "support/zip_builder.hpp"
#include "util/files.hpp"
#include "util/paths.hpp"
#include "util/platform.hpp"
#include "util/text.hpp"

namespace blandify {
namespace {

using testing::buildZip;
using testing::FixtureEntry;
using testing::TempDir;
using Entries = std::vector<FixtureEntry>;

const std::string relsNS = "http://schemas.openxmlformats.org/package/2006/relationships";
// Left open on purpose: callers append their Override elements and then the closing Types tag.
// Expected strings start from the same constant, which also checks that the writer leaves the
// declaration and the Default elements as they were.
const std::string typesOpen =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Default Extension=\"png\" ContentType=\"image/png\"/>";

// Takes the part name as the zip stores it, without a leading slash, and adds the slash that
// content types require. For example "word/document.xml" becomes PartName="/word/document.xml".
std::string override_(std::string_view part, std::string_view type) {
    return "<Override PartName=\"/" + std::string(part) + "\" ContentType=\"" + std::string(type) + "\"/>";
}

// The attribute order Id, Type, Target matters: tests build the relationships they expect the
// writer to add with this same helper and compare the text exactly. Nothing is escaped here, so
// arguments must already be valid attribute text.
std::string rel(std::string_view id, std::string_view type, std::string_view target) {
    return "<Relationship Id=\"" + std::string(id) + "\" Type=\"" + std::string(type) + "\" Target=\"" +
           std::string(target) + "\"/>";
}

// Carries no XML declaration. Since expected relationship parts are built with this wrapper too, a
// writer that added a declaration or reformatted the root element would fail the comparisons. An
// empty body gives an open and a close tag, not a self-closed element.
std::string rels(const std::string& body) { return "<Relationships xmlns=\"" + relsNS + "\">" + body + "</Relationships>"; }

// Names alice as creator, which the property test later searches for in the written core part to
// prove that nothing was carried over from here.
const std::string sourceCore =
    "<?xml version=\"1.0\"?><cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/"
    "core-properties\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:creator>alice</dc:creator>"
    "<cp:lastModifiedBy>bob</cp:lastModifiedBy><!-- unknown --></cp:coreProperties>";
// Pages appears here but not in the fields of reportFor, so finding it in a written app part would
// mean the source part had leaked through.
const std::string sourceApp =
    "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\">"
    "<Application>LibreOffice/7.6</Application><Pages>4</Pages></Properties>";

// A small Word package: content types, package relationships, body, core
// properties, a stored picture with its own time, and whatever a test adds.
struct Docx {
    // Order matters to the tests: index 1 is the core override, which the failure cases replace,
    // and the last one is the app override, which the first test removes with pop_back. Append new
    // ones with push_back in a test rather than inserting them here.
    std::vector<std::string> overrides = {
        override_("word/document.xml",
                  "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"),
        override_("docProps/core.xml", ctCoreProperties),
        override_("docProps/app.xml", ctExtendedProperties),
    };
    std::string packageRels = rel("rId1", relOfficeDocument, "word/document.xml") +
                              rel("rId2", relCoreProperties, "docProps/core.xml") +
                              rel("rId3", relExtendedProperties, "docProps/app.xml");
    std::string body = "<w:document xmlns:w=\"" + std::string(nsWordprocessingML) + "\"><w:body/></w:document>";
    std::string core = sourceCore;
    // Controls just the app part itself. A test that turns it off must also take the app override
    // and the app relationship out, or the package would declare a part it does not hold.
    bool withApp = true;
    // Stored after the picture in the order given, so a test can find its own additions again by
    // their index in this list.
    Entries extra;

    // Assembles the content types from the overrides at call time, so tests may change any field
    // up to this call. With the app part included the order is content types, package
    // relationships, body, core, app, picture, which puts the picture at index 5; a test relies on
    // that index.
    std::string build() const {
        std::string types = typesOpen;
        for (const auto& o : overrides) types += o;
        types += "</Types>";
        Entries entries = {
            {.name = "[Content_Types].xml", .data = types, .time = 0x6000, .date = 0x5821},
            {.name = "_rels/.rels", .data = rels(packageRels)},
            {.name = "word/document.xml", .data = body, .time = 0x6001, .date = 0x5821},
            {.name = "docProps/core.xml", .data = core},
        };
        if (withApp) entries.push_back({.name = "docProps/app.xml", .data = sourceApp});
        // Stored without compression and given its own time and nonzero attributes, so that a
        // copied entry can be told from a rewritten one, which gets deflate, the fixed time and
        // zero attributes.
        entries.push_back({.name = "word/media/image1.png", .data = std::string(5000, 'p'), .method = 0,
                           .time = 0x7345, .date = 0x5A21, .externalAttributes = 0x81A40000});
        entries.insert(entries.end(), extra.begin(), extra.end());
        return buildZip(entries);
    }
};

MetadataField field(std::string section, std::string key, std::string value) {
    MetadataField f;
    f.section = std::move(section);
    f.key = std::move(key);
    f.value = std::move(value);
    return f;
}

// The fields are made up here and never read from the file; just the path and extension follow the
// argument. Modified, for instance, has no counterpart in sourceCore. That lets tests tell whether
// a written property came from the report or from the source.
FileReport reportFor(const std::string& path) {
    FileReport r;
    r.path = path;
    r.extension = extensionOf(path);
    r.fields = std::vector<MetadataField>{
        field("Application", "Application", "LibreOffice/7.6"),
        field("Core", "Creator", "alice"),
        field("Core", "Last Modified By", "bob"),
        field("Core", "Modified", "2024-05-01T12:00:00Z"),
    };
    return r;
}

// The entry list keeps archive order and per-entry details, while the map gives content by name.
// Looking up an absent name with the index operator yields an empty string instead of an error, so
// tests of removal use count or the list of names.
struct Written {
    std::vector<ZipEntry> entries;
    std::map<std::string, std::string> parts;
};

// Uses EXPECT, not ASSERT, because a fatal assertion can't be used in a function that returns a
// value. The explicit return after a failed open therefore keeps the code below from using an
// archive that isn't there; the caller then gets an empty result and fails its own comparisons.
Written readBack(const std::string& path) {
    Written w;
    auto archive = ZipArchive::open(path);
    EXPECT_TRUE(archive) << archive.error().text();
    if (!archive) return w;
    w.entries = archive->entries();
    for (const ZipEntry& e : w.entries) {
        auto bytes = readZipFile(*archive, e);
        EXPECT_TRUE(bytes) << e.name;
        if (bytes) w.parts[e.name] = *bytes;
    }
    return w;
}

// Works from the entry list rather than the map, so archive order and any repeated name stay
// visible to the comparison.
std::vector<std::string> names(const Written& w) {
    std::vector<std::string> out;
    for (const auto& e : w.entries) out.push_back(e.name);
    return out;
}

// Starts with an empty memo on each call, so no result of an earlier write can carry over through
// it. It uses the overload without a warnings list; tests that check warnings call writeOOXML
// directly.
Status write(const std::string& source, const std::string& destination, const BatchRequest& request = {}) {
    ZipMemo memo;
    return writeOOXML(source, destination, request, reportFor(source), memo);
}

// An empty Status means success. Turning it into fixed text lets a test compare one string either
// way, and a failed comparison then shows the actual error message.
std::string errorText(const Status& s) { return s ? s->text() : "(no error)"; }

TEST(WriteOOXML, SameEntriesInOrderWithAddedPartsLast) {
    TempDir dir;
    Docx docx;
    docx.withApp = false;
    // Removes the app override, the last in the list, so that the package neither holds nor
    // declares an app part and the writer has to add all of it. Core is then the last override
    // left.
    docx.overrides.pop_back();
    // The second relationship takes the id rIdBlandifyApp for an unrelated target. The writer
    // would otherwise use that id for the app part, so it has to move on to rIdBlandifyApp2; a
    // repeated id would make the relationship part invalid.
    docx.packageRels = rel("rId1", relOfficeDocument, "word/document.xml") +
                       rel("rIdBlandifyApp", "urn:other", "word/other.xml") +
                       rel("rId2", relCoreProperties, "/docProps/core.xml");
    auto source = dir.write("in.docx", docx.build());
    auto out = dir.file(".out.docx.blandify-1.tmp");

    BatchRequest request;
    // The source has no custom properties, yet this setting still makes the writer add an empty
    // custom part, with its own relationship and override.
    request.settings.clearCustom = true;
    ASSERT_EQ(write(source, out, request), std::nullopt);
    Written w = readBack(out);
    EXPECT_EQ(names(w), (std::vector<std::string>{"[Content_Types].xml", "_rels/.rels", "word/document.xml",
                                                  "docProps/core.xml", "word/media/image1.png", "docProps/app.xml",
                                                  "docProps/custom.xml"}));

    // The package relationships gain app and custom, with a free id; core is
    // already linked (leading slash).
    EXPECT_EQ(w.parts["_rels/.rels"],
              rels(docx.packageRels + rel("rIdBlandifyApp2", relExtendedProperties, "docProps/app.xml") +
                   rel("rIdBlandifyCustom", relCustomProperties, "docProps/custom.xml")));
    // One search covers three things: core is not declared a second time, app and custom follow it
    // in that order, and they stand directly before the closing tag. It works as one run of text
    // because core is the last override of this source.
    EXPECT_NE(w.parts["[Content_Types].xml"].find(
                  override_("docProps/core.xml", ctCoreProperties) +
                  override_("docProps/app.xml", ctExtendedProperties) +
                  override_("docProps/custom.xml", ctCustomProperties) + "</Types>"),
              std::string::npos);
    EXPECT_EQ(w.parts["docProps/custom.xml"], emptyCustomPart);
    EXPECT_EQ(w.parts["docProps/app.xml"], buildAppXML(reportFor(source), request));
    EXPECT_EQ(w.parts["word/document.xml"], docx.body);
    EXPECT_EQ(validateOOXMLPackage(*ZipArchive::open(out), ".docx", true), std::nullopt);
}

TEST(WriteOOXML, RewrittenEntriesGetTheFixedTimeCopiesKeepTheirs) {
    TempDir dir;
    auto source = dir.write("in.docx", Docx{}.build());
    auto out = dir.file("out.docx");
    ASSERT_EQ(write(source, out), std::nullopt);

    auto in = ZipArchive::open(source);
    auto outArchive = ZipArchive::open(out);
    ASSERT_TRUE(in && outArchive);
    ASSERT_EQ(in->entries().size(), outArchive->entries().size());
    for (std::size_t i = 0; i < in->entries().size(); ++i) {
        const ZipEntry& a = in->entries()[i];
        const ZipEntry& b = outArchive->entries()[i];
        ASSERT_EQ(a.name, b.name);
        // With the default request the entries under word/ pass through, while the content types,
        // the package relationships and the two docProps parts are written anew. Another request,
        // such as privacy, could rewrite parts under word/ too, so this test of the name holds for
        // this case alone.
        const bool copied = a.name.starts_with("word/");
        if (copied) {
            EXPECT_EQ(b.modified, a.modified) << a.name;
            EXPECT_EQ(b.method, a.method) << a.name;
            EXPECT_EQ(b.crc32, a.crc32) << a.name;
            // Equal CRCs would also hold for content that was unpacked and compressed again; an
            // equal compressed size is the stronger sign that the stored bytes were copied as they
            // were.
            EXPECT_EQ(b.compressedSize, a.compressedSize) << a.name;
            EXPECT_EQ(b.externalAttributes, a.externalAttributes) << a.name;
        } else {
            EXPECT_EQ(b.modified, fixedEntryTime) << a.name;
            EXPECT_EQ(b.method, zipDeflate) << a.name;
            EXPECT_EQ(b.externalAttributes, 0u) << a.name;
        }
    }
    // The loop shows that the picture has the same method as its source; this pins that method to
    // store. Index 5 is its place in Docx::build when the app part is included.
    EXPECT_EQ(outArchive->entries()[5].method, zipStore);

    // The same request on the same source gives the same bytes.
    auto again = dir.file("again.docx");
    ASSERT_EQ(write(source, again), std::nullopt);
    EXPECT_EQ(readFile(out, 1 << 20).value(), readFile(again, 1 << 20).value());
}

TEST(WriteOOXML, PropertyPartsComeFromTheReportNotTheSource) {
    TempDir dir;
    auto source = dir.write("in.docx", Docx{}.build());
    auto out = dir.file("out.docx");
    BatchRequest request;
    request.preset = "personal";
    request.personalName = "Ana";
    ASSERT_EQ(write(source, out, request), std::nullopt);
    Written w = readBack(out);
    // The last argument is a marker. If it reached the XML built here, the text would differ from
    // the part the writer made, so the comparison also shows that the argument plays no role for
    // this report and request.
    EXPECT_EQ(w.parts["docProps/core.xml"], buildCoreXML(reportFor(source), request, "unused"));
    EXPECT_EQ(w.parts["docProps/app.xml"], buildAppXML(reportFor(source), request));
    EXPECT_EQ(w.parts["docProps/core.xml"].find("alice"), std::string::npos);
    EXPECT_EQ(w.parts["docProps/app.xml"].find("Pages"), std::string::npos);
}

TEST(WriteOOXML, PrivacyDropsPartsAndTheirReferences) {
    TempDir dir;
    const std::string pptMain = "application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml";
    // Declares the notes slide, the comment and the comment authors, whose overrides must go along
    // with their parts. The Default for jpeg comes after the overrides on purpose, to show that
    // new overrides are added at the very end and not after the last existing one.
    std::string types = typesOpen + override_("ppt/presentation.xml", pptMain) +
                        override_("ppt/slides/slide1.xml", "s") + override_("ppt/notesSlides/notesSlide1.xml", "n") +
                        override_("ppt/comments/comment1.xml", "c") + override_("ppt/commentAuthors.xml", "a") +
                        override_("docProps/core.xml", ctCoreProperties) +
                        "<Default Extension=\"jpeg\" ContentType=\"image/jpeg\"/></Types>";
    const std::string slide =
        "<p:sld xmlns:p=\"" + std::string(nsPresentationML) +
        "\"><p:cSld><p:spTree><p:cNvPr id=\"2\" name=\"Google Shape;55;p13\"/></p:spTree></p:cSld>"
        "<p:extLst><p:ext uri=\"GoogleSlidesCustomDataVersion2\"><x/></p:ext></p:extLst></p:sld>";
    // Targets are relative to the folder of the slide: "../notesSlides/notesSlide1.xml" from
    // ppt/slides/ means ppt/notesSlides/notesSlide1.xml. The writer must resolve them that way to
    // match them with dropped parts. The layout in rId1 isn't in the package at all, and its
    // relationship must still stay, since the writer did not drop it.
    const std::string slideRels =
        rels(rel("rId1", "layout", "../slideLayouts/slideLayout1.xml") +
             rel("rId2", "notes", "../notesSlides/notesSlide1.xml") + rel("rId3", "comments", "../comments/comment1.xml"));
    // Of these sixteen entries nine must go: the thumbnail, the notes slide and its relationships,
    // the comment, the comment authors, ppt/metadata and the three customXml entries. Seven stay
    // in their order, and app and custom are added, which gives the nine names expected below.
    Entries entries = {
        {.name = "[Content_Types].xml", .data = types},
        {.name = "_rels/.rels", .data = rels(rel("rId1", relOfficeDocument, "ppt/presentation.xml") +
                                             rel("rId2", relCoreProperties, "docProps/core.xml") +
                                             rel("rId3", "thumb", "docProps/thumbnail.jpeg"))},
        {.name = "docProps/thumbnail.jpeg", .data = "jpeg"},
        {.name = "ppt/presentation.xml", .data = "<p:presentation xmlns:p=\"" + std::string(nsPresentationML) + "\"/>"},
        {.name = "ppt/_rels/presentation.xml.rels", .data = rels(rel("rId9", "authors", "commentAuthors.xml"))},
        {.name = "ppt/slides/slide1.xml", .data = slide},
        {.name = "ppt/slides/_rels/slide1.xml.rels", .data = slideRels},
        {.name = "ppt/notesSlides/notesSlide1.xml", .data = "<notes/>"},
        {.name = "ppt/notesSlides/_rels/notesSlide1.xml.rels", .data = rels("")},
        {.name = "ppt/comments/comment1.xml", .data = "<c/>"},
        {.name = "ppt/commentAuthors.xml", .data = "<a/>"},
        {.name = "ppt/metadata", .data = "roundtrip"},
        {.name = "customXml/item1.xml", .data = "<item/>"},
        {.name = "customXml/_rels/item1.xml.rels", .data = rels(rel("rId1", "props", "itemProps1.xml"))},
        {.name = "customXml/itemProps1.xml", .data = "<props/>"},
        {.name = "docProps/core.xml", .data = sourceCore},
    };
    auto source = dir.write("deck.pptx", buildZip(entries));
    auto out = dir.file(".deck.pptx.blandify-7.tmp");
    BatchRequest request;
    // Written with a capital P, unlike in the other tests, so the removals below also show that
    // the preset name is matched without regard to case.
    request.preset = "Privacy";
    std::vector<std::string> warnings;
    ZipMemo memo;
    ASSERT_EQ(writeOOXML(source, out, request, reportFor(source), warnings, memo), std::nullopt);
    EXPECT_TRUE(warnings.empty());

    Written w = readBack(out);
    EXPECT_EQ(names(w), (std::vector<std::string>{"[Content_Types].xml", "_rels/.rels", "ppt/presentation.xml",
                                                  "ppt/_rels/presentation.xml.rels", "ppt/slides/slide1.xml",
                                                  "ppt/slides/_rels/slide1.xml.rels", "docProps/core.xml",
                                                  "docProps/app.xml", "docProps/custom.xml"}));
    EXPECT_EQ(w.parts["ppt/slides/_rels/slide1.xml.rels"],
              rels(rel("rId1", "layout", "../slideLayouts/slideLayout1.xml")));
    // Its one relationship pointed to the dropped comment authors. The relationship part itself
    // stays, with an empty list, rather than being dropped too.
    EXPECT_EQ(w.parts["ppt/_rels/presentation.xml.rels"], rels(""));
    EXPECT_EQ(w.parts["_rels/.rels"],
              rels(rel("rId1", relOfficeDocument, "ppt/presentation.xml") +
                   rel("rId2", relCoreProperties, "docProps/core.xml") +
                   rel("rIdBlandifyApp", relExtendedProperties, "docProps/app.xml") +
                   rel("rIdBlandifyCustom", relCustomProperties, "docProps/custom.xml")));
    // Just the overrides of dropped parts disappear. The jpeg Default stays although the thumbnail
    // was the sole jpeg here, because a Default speaks for an extension and not for a part.
    EXPECT_EQ(w.parts["[Content_Types].xml"],
              typesOpen + override_("ppt/presentation.xml", pptMain) + override_("ppt/slides/slide1.xml", "s") +
                  override_("docProps/core.xml", ctCoreProperties) +
                  "<Default Extension=\"jpeg\" ContentType=\"image/jpeg\"/>" +
                  override_("docProps/app.xml", ctExtendedProperties) +
                  override_("docProps/custom.xml", ctCustomProperties) + "</Types>");
    // The generated shape name "Google Shape;55;p13" is cut down to "Shape", while the id beside
    // it is kept. The extension element goes with its content, but the empty extLst around it
    // stays.
    EXPECT_EQ(w.parts["ppt/slides/slide1.xml"],
              "<p:sld xmlns:p=\"" + std::string(nsPresentationML) +
                  "\"><p:cSld><p:spTree><p:cNvPr id=\"2\" name=\"Shape\"/></p:spTree></p:cSld>"
                  "<p:extLst></p:extLst></p:sld>");
    EXPECT_EQ(w.parts["docProps/custom.xml"], emptyCustomPart);
    EXPECT_EQ(validateOOXMLPackage(*ZipArchive::open(out), ".pptx", true), std::nullopt);
}

TEST(WriteOOXML, ScrubWarningsAndScrubFailures) {
    TempDir dir;
    Docx docx;
    // The inner element is never closed, so the part is malformed from the start. The name "Google
    // Doc" gives the scrub something to change, and a part it has changed must then parse, so the
    // write is refused.
    docx.extra = {{.name = "word/glossary.xml", .data = "<g><a name=\"Google Doc\"></g>"}};
    auto source = dir.write("in.docx", docx.build());
    auto out = dir.file("out.docx");
    BatchRequest privacy;
    privacy.preset = "privacy";
    EXPECT_EQ(errorText(write(source, out, privacy)),
              "validate Office package: word/glossary.xml is not valid XML after scrubbing: XML syntax error on "
              "line 1: mismatched tag");
    EXPECT_FALSE(std::filesystem::exists(out));

    // Not this process's change: untouched parts pass through as they are.
    Docx kept;
    kept.extra = {{.name = "word/glossary.xml", .data = "<g><a></g>"},
                  {.name = "xl/workbook.xml",
                   .data = "<workbook><sheets><sheet name=\"Google A\"/><sheet name=\"Google B\"/></sheets></workbook>"}};
    auto source2 = dir.write("kept.docx", kept.build());
    std::vector<std::string> warnings;
    ZipMemo memo;
    // Writes to the same destination as the refused attempt above. Because the writer won't
    // replace an existing file, this also depends on that attempt having left nothing behind.
    ASSERT_EQ(writeOOXML(source2, out, privacy, reportFor(source2), warnings, memo), std::nullopt);
    const std::string sentence = " still contains a generator term (xl/workbook.xml). Blandify leaves it as it is "
                                 "because formulas refer to it by name.";
    // One warning for each sheet, in workbook order. Renaming the sheets would break the formulas
    // that use their names, so the scrub reports them and the workbook stays byte for byte the
    // same.
    EXPECT_EQ(warnings, (std::vector<std::string>{"Sheet name \"Google A\"" + sentence,
                                                  "Sheet name \"Google B\"" + sentence}));
    EXPECT_EQ(readBack(out).parts["xl/workbook.xml"],
              "<workbook><sheets><sheet name=\"Google A\"/><sheet name=\"Google B\"/></sheets></workbook>");
    // A preview learns the same warnings without writing.
    auto previewed = forecastOOXML(source2, privacy, reportFor(source2), memo);
    ASSERT_TRUE(previewed) << previewed.error().text();
    EXPECT_EQ(previewed->writeWarnings, warnings);
}

// The saved-in folder, the attached template and custom views leave under
// privacy, with the template's relationship; elsewhere they stay and are named.
TEST(WriteOOXML, PrivacyRemovesLocalPathsAndCustomViews) {
    TempDir dir;
    const std::string w = "xmlns:w=\"" + std::string(nsWordprocessingML) + "\"";
    const std::string templateRel =
        "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
        "attachedTemplate\" Target=\"file:///C:\\Users\\Ana\\Templates\\Normal.dotm\" TargetMode=\"External\"/>";
    const std::string link =
        "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
        "hyperlink\" Target=\"file:///C:/Users/Ana/plan.docx\" TargetMode=\"External\"/>";
    const std::string savedFolder =
        "<mc:AlternateContent xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\"><mc:Choice "
        "Requires=\"x15\"><x15ac:absPath url=\"/Users/ana/Desktop/\" "
        "xmlns:x15ac=\"http://schemas.microsoft.com/office/spreadsheetml/2010/11/ac\"/></mc:Choice>"
        "</mc:AlternateContent>";
    const std::string views =
        "<customWorkbookViews><customWorkbookView name=\"ana - Personal View\" guid=\"{A}\"/></customWorkbookViews>";
    const std::string sml = "xmlns=\"" + std::string(nsSpreadsheetML) + "\"";
    Docx docx;
    // The workbook must stay at index 3, since the check under the personal preset compares
    // against it by that index. It sits in a .docx beside the Word parts, which lets one package
    // cover both formats: the parts are treated by their own path and content, not by the file's
    // extension.
    docx.extra = {
        {.name = "word/settings.xml",
         .data = "<w:settings " + w + " xmlns:r=\"urn:r\"><w:attachedTemplate r:id=\"rId1\"/></w:settings>"},
        {.name = "word/_rels/settings.xml.rels", .data = rels(templateRel)},
        {.name = "word/_rels/document.xml.rels", .data = rels(link)},
        {.name = "xl/workbook.xml", .data = "<workbook " + sml + ">" + savedFolder + "<sheets/>" + views + "</workbook>"},
    };
    auto source = dir.write("in.docx", docx.build());
    BatchRequest privacy;
    privacy.preset = "privacy";
    auto out = dir.file("private.docx");
    ASSERT_EQ(errorText(write(source, out, privacy)), "(no error)");
    Written cleaned = readBack(out);
    // The element and its relationship must leave together. Dropping just the relationship would
    // leave r:id="rId1" pointing at nothing, and dropping just the element would leave the path in
    // the relationship part.
    EXPECT_EQ(cleaned.parts["word/settings.xml"], "<w:settings " + w + " xmlns:r=\"urn:r\"></w:settings>");
    EXPECT_EQ(cleaned.parts["word/_rels/settings.xml.rels"], rels(""));
    // The whole AlternateContent block goes with the saved folder inside it, and the
    // customWorkbookViews element goes with its view, so no empty wrapper is left. The sheets
    // element between them is untouched.
    EXPECT_EQ(cleaned.parts["xl/workbook.xml"], "<workbook " + sml + "><sheets/></workbook>");
    ZipMemo memo;
    // The hyperlink is content: it stays, and is named.
    EXPECT_EQ(*ooxmlResidualWarnings(out, ResidualCheck::Strict, memo),
              std::vector<std::string>{"Hyperlink to the local path \"C:/Users/Ana/plan.docx\" remains, naming the "
                                       "user account \"Ana\" (word/_rels/document.xml.rels)."});

    BatchRequest personal;
    personal.preset = "personal";
    auto kept = dir.file("kept.docx");
    ASSERT_EQ(errorText(write(source, kept, personal)), "(no error)");
    EXPECT_EQ(readBack(kept).parts["xl/workbook.xml"], docx.extra[3].data);
    EXPECT_EQ(*ooxmlResidualWarnings(kept, ResidualCheck::Strict, memo),
              (std::vector<std::string>{
                  "Workbook save location at the local path \"/Users/ana/Desktop/\" remains, naming the user account "
                  "\"ana\" (xl/workbook.xml).",
                  "Attached template at the local path \"C:\\Users\\Ana\\Templates\\Normal.dotm\" remains, naming the "
                  "user account \"Ana\" (word/_rels/settings.xml.rels).",
                  "Hyperlink to the local path \"C:/Users/Ana/plan.docx\" remains, naming the user account \"Ana\" "
                  "(word/_rels/document.xml.rels).",
                  "Excel custom view \"ana - Personal View\" remains (xl/workbook.xml).",
              }));
}

// Many writers store empty folder records ("_rels/", "word/") beside the parts.
// A JPEG whose header holds the given segments: a scan, then its end.
std::string jpegWith(const std::string& header) {
    // The lengths 2 and 15 are given explicitly because the bytes contain zeros, at which a plain
    // string literal would end. Change them together with the bytes: 10 bytes of scan header, 3 of
    // scan data and the 2-byte end marker make 15.
    return std::string("\xFF\xD8", 2) + header + std::string("\xFF\xDA\0\x08\x01\x01\0\0\x3F\0pix\xFF\xD9", 15);
}
// A JPEG segment length counts its own two bytes but not the marker. "Ana" has 3 characters, so
// the length is 5; "taken by Ana" has 12, so it is 14. The high byte is fixed at zero and the low
// byte holds the rest, which limits the text to 253 characters.
std::string jpegComment(const std::string& text) {
    return std::string("\xFF\xFE\0", 3) + static_cast<char>(text.size() + 2) + text;
}

TEST(WriteOOXML, PrivacyStripsImageMetadataOtherPresetsKeepIt) {
    TempDir dir;
    const std::string photo = jpegWith(jpegComment("taken by Ana"));
    // Drops the two-byte end marker, so the image breaks off after its scan data while its comment
    // is still in place.
    const std::string cut = photo.substr(0, photo.size() - 2);
    Docx d;
    d.extra = {{.name = "word/media/photo.jpeg", .data = photo},
               {.name = "word/media/cut.jpeg", .data = cut},
               // Known by its bytes, whatever its name says.
               {.name = "word/media/logo.bin", .data = photo}};
    const std::string source = dir.write("a.docx", d.build());
    BatchRequest privacy;
    privacy.preset = "privacy";
    std::vector<std::string> warnings;
    ZipMemo memo;
    const std::string out = dir.file("out.docx");
    ASSERT_EQ(writeOOXML(source, out, privacy, reportFor(source), warnings, memo), std::nullopt);
    Written w = readBack(out);
    EXPECT_EQ(w.parts["word/media/photo.jpeg"], jpegWith(""));
    EXPECT_EQ(w.parts["word/media/logo.bin"], jpegWith(""));
    // A truncated image is returned unchanged, comment included, and named in a warning instead of
    // failing the write. The residual scan below then still counts it as one image with metadata,
    // while the two stripped images no longer count.
    EXPECT_EQ(w.parts["word/media/cut.jpeg"], cut);
    EXPECT_EQ(warnings, std::vector<std::string>{"Image metadata in word/media/cut.jpeg stays: Blandify could not "
                                                 "read the image to its end, so it left the image as it is."});
    EXPECT_EQ(*ooxmlResidualWarnings(out, ResidualCheck::Strict, memo),
              std::vector<std::string>{
                  "1 image carries metadata such as camera, author or editing details (word/media/cut.jpeg)."});

    BatchRequest personal;
    personal.preset = "personal";
    personal.personalName = "Ana";
    const std::string kept = dir.file("kept.docx");
    ASSERT_EQ(write(source, kept, personal), std::nullopt);
    Written k = readBack(kept);
    EXPECT_EQ(k.parts["word/media/photo.jpeg"], photo);
    EXPECT_EQ(k.parts["word/media/logo.bin"], photo);
}

// An image too large to hold in memory is copied as it is, never a reason
// to refuse the clean.
TEST(WriteOOXML, PrivacyLeavesImagesAboveTheReadLimitWhole) {
    TempDir dir;
    std::string big = jpegWith(jpegComment("Ana"));
    // Inserted in front of the two-byte end marker, so the image stays complete and its size is
    // the sole reason to leave it. The header, comment and scan bytes around the filler push it
    // over partReadLimit.
    big.insert(big.size() - 2, partReadLimit, 'x');  // scan data
    Docx d;
    d.extra = {{.name = "word/media/big.jpeg", .data = big}};
    const std::string source = dir.write("a.docx", d.build());
    BatchRequest privacy;
    privacy.preset = "privacy";
    std::vector<std::string> warnings;
    ZipMemo memo;
    const std::string out = dir.file("out.docx");
    ASSERT_EQ(writeOOXML(source, out, privacy, reportFor(source), warnings, memo), std::nullopt);
    EXPECT_EQ(warnings, std::vector<std::string>{"Image metadata in word/media/big.jpeg stays: Blandify strips "
                                                 "images up to 16 MiB and left this larger one as it is."});
    // Compares the CRCs recorded in the archives, which avoids unpacking the large image. The
    // result 0 stands for an entry that was not found, so the check against 0 below is needed:
    // without it, two archives that both lack the image would compare as equal.
    auto crcOf = [](const std::string& path) {
        auto archive = ZipArchive::open(path);
        for (const ZipEntry& e : archive->entries())
            if (e.name == "word/media/big.jpeg") return e.crc32;
        return 0u;
    };
    EXPECT_EQ(crcOf(out), crcOf(source));
    EXPECT_NE(crcOf(out), 0u);
}

TEST(WriteOOXML, FolderRecordsAreSkippedAndLeftOut) {
    TempDir dir;
    Docx docx;
    // Covers both ways to store an empty record. The two with method 0 take no bytes, while an
    // empty deflate stream still takes some, so "word/" has a compressed size above zero although
    // it holds nothing. A test on the compressed size alone would mistake it for data.
    docx.extra = {{.name = "_rels/", .method = 0}, {.name = "word/", .raw = testing::deflateRaw("")},
                  {.name = "docProps/", .method = 0}};
    auto source = dir.write("in.docx", docx.build());
    auto out = dir.file("out.docx");
    for (const char* preset : {"privacy", "morvantel"}) {
        BatchRequest request;
        request.preset = preset;
        ASSERT_EQ(errorText(write(source, out, request)), "(no error)") << preset;
        for (const std::string& name : names(readBack(out))) EXPECT_FALSE(name.ends_with('/')) << name;
        // The next preset writes to the same name, which the writer would refuse if the file were
        // still there.
        std::filesystem::remove(out);
    }

    // A "folder" that holds data is no folder record.
    docx.extra = {{.name = "word/", .data = "<x/>"}};
    auto holding = dir.write("holding.docx", docx.build());
    EXPECT_EQ(errorText(write(holding, out)), "invalid Office package: unsafe zip entry \"word/\"");
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST(WriteOOXML, SecondSetsOfPropertiesAreLeftOutUnderEveryPreset) {
    TempDir dir;
    Docx docx;
    // A second core part under another name, declared and linked like a real one. Its relationship
    // type is spelled out here instead of using relCoreProperties, and the link must still be
    // removed along with the part.
    docx.overrides.push_back(override_("docProps/core1.xml", ctCoreProperties));
    docx.packageRels += rel("rId9", "http://schemas.openxmlformats.org/officedocument/2006/relationships/metadata/"
                                    "core-properties",
                            "docProps/core1.xml");
    // Lies in docProps as well, but its root element is not a property set. It must be kept, which
    // shows that the folder alone doesn't decide what counts as a second set of properties.
    const std::string notProperties = "<x:list xmlns:x=\"urn:x\">kept</x:list>";
    docx.extra = {{.name = "docProps/core1.xml", .data = sourceCore},
                  {.name = "docProps/list.xml", .data = notProperties}};
    auto source = dir.write("in.docx", docx.build());
    auto out = dir.file("out.docx");
    std::vector<std::string> warnings;
    ZipMemo memo;
    // Uses the default request, without choosing a preset, so the removal here does not come from
    // the privacy rules. It is reported in a warning, and both the relationship and the override
    // that named the part go with it.
    ASSERT_EQ(writeOOXML(source, out, BatchRequest{}, reportFor(source), warnings, memo), std::nullopt);
    EXPECT_EQ(warnings, std::vector<std::string>{"Removed docProps/core1.xml, a second set of document properties."});
    Written w = readBack(out);
    EXPECT_EQ(w.parts.count("docProps/core1.xml"), 0u);
    EXPECT_EQ(w.parts["docProps/list.xml"], notProperties);
    EXPECT_EQ(w.parts["_rels/.rels"].find("core1"), std::string::npos);
    EXPECT_EQ(w.parts["[Content_Types].xml"].find("core1"), std::string::npos);
}

TEST(WriteOOXML, FailuresLeaveNothingOfTheirOwn) {
    TempDir dir;
    auto out = dir.file("out.docx");

    // Exclusive creation: an existing name is never touched.
    auto good = dir.write("good.docx", Docx{}.build());
    dir.write("out.docx", "someone else's");
    EXPECT_EQ(errorText(write(good, out)), "open " + out + ": file exists");
    EXPECT_EQ(readFile(out, 100).value(), "someone else's");
    // Clears the name for the cases below. They expect no file there after a refused write, and a
    // leftover would also make each of them fail with "file exists" instead of its own error.
    std::filesystem::remove(out);

    // Each case alters a fresh default Docx and names the full error text expected, so a case
    // can't pass by failing for some other reason.
    struct Case {
        std::string what;
        std::function<void(Docx&)> change;
        std::string error;
    };
    const Case cases[] = {
        {"core Override with another type",
         [](Docx& d) { d.overrides[1] = override_("docProps/core.xml", "application/xml"); },
         "validate Office package: missing content type for docProps/core.xml"},
        {"inflates past its size",
         [](Docx& d) {
             // The entry declares 100 bytes but holds 5000. The writer must stop once the data
             // runs past the declared size, and report a broken zip rather than trust either
             // number.
             d.extra = {{.name = "word/media/bomb.bin", .data = std::string(5000, 'x'), .size = 100}};
         },
         "zip: not a valid zip file"},
        {"CRC mismatch in a copied entry",
         [](Docx& d) { d.extra = {{.name = "word/media/bad.bin", .data = "payload", .crc = 1}}; },
         "zip: checksum error"},
        {"generator name in an extra property part",
         [](Docx& d) { d.extra = {{.name = "docProps/extra.xml", .data = "<x>LibreOffice</x>"}}; },
         "validate Office document properties: suspicious fingerprint \"libreoffice\" remains in docProps/extra.xml"},
        {"unsafe entry", [](Docx& d) { d.extra = {{.name = "word/a?.xml", .data = "<a/>"}}; },
         "invalid Office package: unsafe zip entry \"word/a?.xml\" (Windows-reserved character '?')"},
    };
    BatchRequest suspicious;
    suspicious.settings.removeSuspicious = true;
    for (const Case& c : cases) {
        Docx docx;
        c.change(docx);
        auto source = dir.write("case.docx", docx.build());
        EXPECT_EQ(errorText(write(source, out, suspicious)), c.error) << c.what;
        EXPECT_FALSE(std::filesystem::exists(out)) << c.what;
    }

    auto notZip = dir.write("plain.docx", "not a zip at all");
    EXPECT_EQ(errorText(write(notZip, out)), "open Office package: zip: not a valid zip file");
    EXPECT_EQ(errorText(write(dir.file("gone.docx"), out)),
              "open Office package: open " + dir.file("gone.docx") + ": no such file or directory");
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST(WriteOOXML, OutputTakesTheSourceMode) {
    if (kWindowsBuild) GTEST_SKIP() << "Windows keeps a read-only attribute, not permission bits";
    TempDir dir;
    auto source = dir.write("in.docx", Docx{}.build());
    // Read-only even for the owner. The writer must still be able to fill its output, so this also
    // checks that taking over the mode does not get in the way of writing.
    ASSERT_EQ(::chmod(source.c_str(), 0440), 0);
    auto out = dir.file("out.docx");
    ASSERT_EQ(write(source, out), std::nullopt);
    struct stat st {};
    ASSERT_EQ(::stat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0440u);

    ASSERT_EQ(::chmod(source.c_str(), 0640), 0);
    auto out2 = dir.file("out2.docx");
    // With this umask a file created with 0640 would end up as 0600, so an output of 0640 shows
    // that the mode is set apart from creation. The umask belongs to the whole process, so it is
    // restored before the assertion: a failed ASSERT returns at once and would leave it in place
    // for later tests.
    const auto old = ::umask(0077);
    auto status = write(source, out2);
    ::umask(old);
    ASSERT_EQ(status, std::nullopt);
    ASSERT_EQ(::stat(out2.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// Every Office file of the shared corpus, hostile ones included, under the
// privacy preset: either a package that passes the strict check, or an error
// and no file left under the destination name.
TEST(WriteOOXML, SharedCorpusWritesCheckedPackagesOrNothing) {
    BLANDIFY_REQUIRE_CORPUS(corpus);
    TempDir dir;
    BatchRequest privacy;
    privacy.preset = "privacy";
    std::size_t written = 0, refused = 0;
    for (const char* folder : {"docx", "xlsx", "pptx", "hostile"}) {
        std::filesystem::path sources = std::filesystem::path(corpus) / folder;
        if (!std::filesystem::is_directory(sources)) continue;
        for (const auto& file : std::filesystem::directory_iterator(sources)) {
            const std::string ext = toLower(file.path().extension().string());
            if (ext != ".docx" && ext != ".xlsx" && ext != ".pptx") continue;
            const std::string source = file.path().string();
            const std::string out = dir.file(".out" + ext + ".blandify-1.tmp");
            // Left without fields, so the property parts are built from an empty report. The test
            // is about whether the package is sound, not about its values.
            FileReport report;
            report.path = source;
            report.extension = ext;
            ZipMemo memo;
            // Refusal is a valid outcome for any file, whichever folder it comes from, as long as
            // the destination does not exist afterwards. The folder name "hostile" is not used to
            // predict the result.
            if (Status err = writeOOXML(source, out, privacy, report, memo)) {
                ++refused;
                EXPECT_FALSE(std::filesystem::exists(out)) << source << ": " << err->text();
                continue;
            }
            ++written;
            auto archive = ZipArchive::open(out);
            ASSERT_TRUE(archive) << source;
            EXPECT_EQ(validateOOXMLPackage(*archive, ext, true), std::nullopt) << source;
            // The output takes a read-only source's mode: removeFile, unlike
            // std::filesystem on Windows, removes it as POSIX does.
            ASSERT_FALSE(removeFile(out)) << source;
        }
    }
    // Keeps the test from passing on nothing: if no folder were found, or if every file had the
    // same outcome, one of the two counts would be zero.
    EXPECT_GT(written, 0u);
    EXPECT_GT(refused, 0u);
}

// Flattens the fields to lines such as "Core.Creator=alice", so that a mismatch shows as readable
// text. The order of the fields counts in the comparison.
std::string describeFields(const std::vector<MetadataField>& fields) {
    std::string out;
    for (const auto& f : fields) out += f.section + "." + f.key + "=" + f.value + "\n";
    return out;
}

// The forecast reads the copy the writer would write: the same fields as an
// inspection of the written copy, the same warnings as the write and as the
// residual scan of the copy.
TEST(ForecastOOXML, ReadsTheCopyTheWriterWrites) {
    TempDir dir;
    // The created time has a fraction and an offset: 12:00:00.50+02:00 is 10:00:00.50 in UTC. The
    // forecast and the inspection of the written copy must agree on how such a value comes out.
    const std::string datedCore =
        "<?xml version=\"1.0\"?><cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/"
        "metadata/core-properties\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
        "xmlns:dcterms=\"http://purl.org/dc/terms/\"><dc:creator>alice</dc:creator><dc:title>Plan</dc:title>"
        "<dcterms:created>2024-05-01T12:00:00.50+02:00</dcterms:created>"
        "<dcterms:modified>2024-05-02T08:00:00Z</dcterms:modified></cp:coreProperties>";
    const std::string w = "xmlns:w=\"" + std::string(nsWordprocessingML) + "\"";
    // The first of three sources: a tracked insertion by Ana, a comment range with its comment
    // parts, two custom properties, one of them with the value "pandoc", and a customXml item.
    // These give the presets parts to drop as well as content to keep.
    Docx tracked;
    tracked.core = datedCore;
    tracked.body = "<w:document " + w + "><w:body><w:p><w:ins w:id=\"1\" w:author=\"Ana\"/><w:commentRangeStart w:id=\"0\"/>"
                   "</w:p></w:body></w:document>";
    tracked.overrides.push_back(override_("docProps/custom.xml", ctCustomProperties));
    tracked.packageRels += rel("rId4", relCustomProperties, "docProps/custom.xml");
    tracked.extra = {
        {.name = "docProps/custom.xml",
         .data = "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/custom-properties\" "
                 "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\"><property "
                 "fmtid=\"{D5CDD505-2E9C-101B-9397-08002B2CF9AE}\" pid=\"2\" name=\"client\"><vt:lpwstr>Acme"
                 "</vt:lpwstr></property><property fmtid=\"{D5CDD505-2E9C-101B-9397-08002B2CF9AE}\" pid=\"3\" "
                 "name=\"via\"><vt:lpwstr>pandoc</vt:lpwstr></property></Properties>"},
        {.name = "word/comments.xml", .data = "<w:comments " + w + "/>"},
        {.name = "word/commentsExtended.xml", .data = "<c/>"},
        {.name = "customXml/item1.xml", .data = "<google/>"},
    };
    // The second source: another core part that is declared but not linked, a saved folder and two
    // sheet names in the workbook, and a shape name in the glossary. It makes the forecast predict
    // removals, scrubbed text and warnings within one package.
    Docx sheets;
    sheets.core = datedCore;
    sheets.overrides.push_back(override_("docProps/core1.xml", ctCoreProperties));
    sheets.extra = {
        {.name = "docProps/core1.xml", .data = sourceCore},
        {.name = "xl/workbook.xml",
         .data = "<workbook><mc:AlternateContent xmlns:mc=\"urn:mc\"><mc:Choice><x15ac:absPath url=\"C:\\Users\\A\\\" "
                 "xmlns:x15ac=\"http://schemas.microsoft.com/office/spreadsheetml/2010/11/ac\"/></mc:Choice>"
                 "</mc:AlternateContent><sheets><sheet name=\"Google A\"/><sheet name=\"Google B\"/></sheets></workbook>"},
        {.name = "word/glossary.xml", .data = "<g><a name=\"Google Shape;3\"/></g>"},
    };
    // Three states of the same image: complete, without its first three bytes and so without the
    // start marker, and with extra bytes after the end marker. The forecast must judge each of
    // them as the writer does.
    Docx pictures;
    pictures.core = datedCore;
    pictures.extra = {
        {.name = "word/media/a.jpeg", .data = jpegWith(jpegComment("Ana"))},
        {.name = "word/media/b.jpeg", .data = jpegWith(jpegComment("Ana")).substr(3)},
        {.name = "word/media/c.jpeg", .data = jpegWith(jpegComment("Ana")) + "trailer"},
    };
    BatchRequest manual;
    manual.settings.clearNonEssential = true;
    manual.settings.created = "2020-01-01T00:00:00Z";
    // One request built from single settings and three from presets, run on three sources, give
    // twelve pairs of forecast and write.
    std::vector<BatchRequest> requests = {manual};
    for (const char* preset : {"privacy", "morvantel", "personal"}) {
        BatchRequest r;
        r.preset = preset;
        r.personalName = "Ana";
        requests.push_back(r);
    }
    for (const auto& [name, docx] :
         {std::pair{"tracked", tracked}, std::pair{"sheets", sheets}, std::pair{"pictures", pictures}}) {
        const std::string source = dir.write(std::string(name) + ".docx", docx.build());
        ZipMemo memo;
        FileReport report = reportFor(source);
        // Replaces the made-up fields with those really in the source. The forecast is compared
        // with an inspection of a real copy, so its input should be what a real inspection
        // delivers. The report is filled once and then serves all four requests.
        report.fields = *inspectOOXML(source, memo);
        for (const BatchRequest& request : requests) {
            SCOPED_TRACE(std::string(name) + " " + request.preset);
            // Runs before the output exists, so the forecast can't take its answer from the
            // written copy.
            auto forecast = forecastOOXML(source, request, report, memo);
            ASSERT_TRUE(forecast) << forecast.error().text();
            // The preset in the name keeps the outputs of one source apart, as the writer refuses
            // a name that is already in use.
            const std::string out = dir.file(std::string(name) + request.preset + ".out.docx");
            std::vector<std::string> warnings;
            ASSERT_EQ(writeOOXML(source, out, request, report, warnings, memo), std::nullopt);
            EXPECT_EQ(describeFields(forecast->fields), describeFields(*inspectOOXML(out, memo)));
            EXPECT_EQ(forecast->writeWarnings, warnings);
            EXPECT_EQ(forecast->residualWarnings, *ooxmlResidualWarnings(out, ResidualCheck::Strict, memo));
            // Re-inspection scans for what remains in the same walk, and says the same.
            std::vector<std::string> residual;
            // This overload also fills the list passed to it, which starts out empty here. Its
            // findings must match the separate residual scan above as well as the forecast, in the
            // same order.
            EXPECT_EQ(describeFields(*inspectOOXML(out, memo, residual)), describeFields(forecast->fields));
            EXPECT_EQ(residual, forecast->residualWarnings);
        }
    }
}

TEST(ForecastOOXML, FailsWhereTheWriteFails) {
    TempDir dir;
    Docx docx;
    // The same malformed part as in the test of scrub failures: the scrub has a name to change,
    // and the result does not parse. A forecast that skipped this check would promise a copy that
    // the write then refuses.
    docx.extra = {{.name = "word/glossary.xml", .data = "<g><a name=\"Google Doc\"></g>"}};
    const std::string source = dir.write("in.docx", docx.build());
    BatchRequest privacy;
    privacy.preset = "privacy";
    ZipMemo memo;
    auto forecast = forecastOOXML(source, privacy, reportFor(source), memo);
    ASSERT_FALSE(forecast);
    EXPECT_EQ(forecast.error().text(), errorText(write(source, dir.file("out.docx"), privacy)));
    // The same source succeeds under the default request, which doesn't scrub the glossary. The
    // failure above therefore comes from the privacy change and not from the malformed part as
    // such.
    EXPECT_TRUE(forecastOOXML(source, BatchRequest{}, reportFor(source), memo));
}

}  // namespace
}  // namespace blandify
