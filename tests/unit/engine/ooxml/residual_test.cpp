/*
 * Builds small Office packages and bare zip archives in a temporary directory and compares what
 * the residual scan reports with exact warning or error texts. The helpers flatten each result to
 * one string, with failures marked "error: ", so a table can hold hits, misses and failures side
 * by side. The first tests exercise the name rules and the scans of a single entry; the later ones
 * run whole packages, where the order and counts of the warnings matter too. Two entry points
 * divide a package between them: the warnings cover what lies outside the document properties, the
 * validation covers the XML parts under docProps.
 */
#include "engine/ooxml/residual.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/ooxml/entries.hpp"
#include "engine/ooxml/package_check.hpp"
#include "support/office_package.hpp"
#include "support/temp_dir.hpp"
#include "support/zip_builder.hpp"

namespace blandify {
namespace {

using testing::appProperties;
using testing::buildZip;
using testing::coreProperties;
using testing::FixtureEntry;
using testing::OfficePackage;
using testing::TempDir;
using testing::wordBody;

// The two constants are the fixed text around the part names, so a full label warning reads label,
// kTail, where, kScrub. kTail opens the bracket that kScrub closes, so changing one bracket means
// changing the other.
const std::string kTail = " remain outside document properties (";
const std::string kScrub = "). Blandify created a document-property clean copy, not a full package scrub.";

std::string labelWarning(const std::string& label, const std::string& where) { return label + kTail + where + kScrub; }
// Does not use kTail, because one quoted term takes "remains" where a label takes "remain". It
// opens the bracket itself and still relies on kScrub to close it.
std::string termWarning(const std::string& term, const std::string& where) {
    return "Fingerprint \"" + term + "\" remains outside document properties (" + where + kScrub;
}

// The single entry of a one-entry archive, kept open for the call.
struct OneEntry {
    // Must stay declared before archive: members are initialised in declaration order, and the
    // archive's initialiser writes its file through dir. Destruction runs the other way, so the
    // archive goes before the directory that holds its file.
    TempDir dir;
    Result<ZipArchive> archive;
    explicit OneEntry(FixtureEntry e) : archive(ZipArchive::open(dir.write("a.zip", buildZip({std::move(e)})))) {}
    // Dereferences the archive without checking that the open succeeded, so it suits fixtures that
    // open properly. Tests for files that cannot be opened go through the path-based functions
    // instead.
    const ZipEntry& entry() const { return archive->entries().at(0); }
};

// Returns the matched term, an empty string when nothing matched, or the error text behind "error:
// ". The method is the zip compression method: 8 is deflate, 0 is stored.
std::string scanText(const std::string& content, std::uint16_t method = 8) {
    OneEntry one({.name = "x.xml", .data = content, .method = method});
    auto term = zipFileSuspiciousMatch(*one.archive, one.entry());
    return term ? *term : "error: " + term.error().text();
}

// Writes the package under its own extension, since the kind of document is judged by it, and
// joins the warnings with a newline after each one. No warnings therefore give an empty string and
// one warning ends in a newline, while an error has none. Expected values have to follow the same
// pattern.
std::string warningsOf(const OfficePackage& p, ResidualCheck check = ResidualCheck::Strict) {
    TempDir dir;
    ZipMemo memo;
    auto warnings = ooxmlResidualWarnings(dir.write("package" + p.extension, p.build()), check, memo);
    if (!warnings) return "error: " + warnings.error().text();
    std::string all;
    for (const std::string& w : *warnings) all += w + "\n";
    return all;
}

TEST(UnhandledOOXMLMetadataPart, NameRules) {
    // An empty label means the name is not reported. The rules differ on relationship parts: those
    // under customXml, word and xl/worksheets are passed over, while those under embeddings and
    // notesSlides carry the label of their folder. Near misses such as word/peoples.xml pin down
    // that a whole file name has to match.
    const std::pair<std::string, std::string> cases[] = {
        {"customXml/item1.xml", "Custom XML data"},
        {"customXml/itemProps1.xml", "Custom XML data"},
        {"CUSTOMXML/ITEM2.XML", "Custom XML data"},
        {"customXml/_rels/item1.xml.rels", ""},
        {"customXml/item1.bin", ""},
        {"word/embeddings/oleObject1.bin", "Embedded Office object"},
        {"ppt/embeddings/Microsoft_Excel_Worksheet.xlsx", "Embedded Office object"},
        {"xl/embeddings/_rels/oleObject1.bin.rels", "Embedded Office object"},
        {"word/comments.xml", "Word comments"},
        {"word/commentsExtended.xml", "Word comments"},
        {"word/commentsIds.xml", "Word comments"},
        {"word/_rels/comments.xml.rels", ""},
        {"word/people.xml", "Word collaboration metadata"},
        {"word/authors.xml", "Word collaboration metadata"},
        {"word/revisions/revisionInfo.xml", "Word collaboration metadata"},
        {"word/peoples.xml", ""},
        {"ppt/notesSlides/notesSlide1.xml", "PowerPoint notes or comments"},
        {"ppt/notesSlides/_rels/notesSlide1.xml.rels", "PowerPoint notes or comments"},
        {"ppt/comments/comment1.xml", "PowerPoint notes or comments"},
        {"ppt/commentAuthors.xml", "PowerPoint notes or comments"},
        {"ppt/notesMasters/notesMaster1.xml", ""},
        {"xl/comments1.xml", "Excel comments or collaboration metadata"},
        {"xl/threadedComments/threadedComment1.xml", "Excel comments or collaboration metadata"},
        {"xl/persons/person.xml", "Excel comments or collaboration metadata"},
        {"xl/revisions/revisionHeaders.xml", "Excel comments or collaboration metadata"},
        {"xl/worksheets/_rels/sheet1.xml.rels", ""},
        {"docProps/thumbnail.jpeg", ""},
        {"word/document.xml", ""},
        // Lower-casing is Unicode's: the dotted capital I becomes "i".
        {"word/rev\u0130sions/x.xml", "Word collaboration metadata"},
    };
    // value_or turns "no label" into an empty string, so both outcomes compare against the same
    // column.
    for (const auto& [name, label] : cases)
        EXPECT_EQ(std::string(unhandledOOXMLMetadataPart(name).value_or("")), label) << name;
}

TEST(IsInspectableOOXMLPart, XmlAndRelationshipsOnly) {
    // The name alone decides, by its ending and without regard to case: workbook.XML counts, while
    // a.xmlx does not, because .xml has to be the end of the name and not just occur in it.
    const std::pair<std::string, bool> cases[] = {
        {"_rels/.rels", true},           {"word/_rels/document.xml.rels", true}, {"xl/workbook.XML", true},
        {"word/media/image1.png", false}, {"docProps/thumbnail.jpeg", false},    {"a.xmlx", false},
    };
    for (const auto& [name, want] : cases) EXPECT_EQ(isInspectableOOXMLPart(name), want) << name;
}

TEST(DetectInlineOOXMLMetadata, WordBodyMarkup) {
    const std::string label = "Word revisions or comment anchors";
    // Has the local name of a tracked insertion but a foreign namespace. Matching on the name
    // alone, without resolving the prefix, would wrongly report it.
    const std::string other = "<o:ins xmlns:o=\"urn:example\"/>";
    // All its characters are ASCII, so the refusal expected below can come only from the declared
    // encoding and not from a byte that fails to decode.
    const std::string windows1252 =
        "<?xml version=\"1.0\" encoding=\"windows-1252\"?><w:document xmlns:w=\"" + std::string(nsWordprocessingML) +
        "\"/>";
    // The extension is passed to the call separately from the entry name, so a row can pair a Word
    // part name with another kind of package or with none. want is the label, empty for no
    // finding, or the full error text.
    struct Case {
        std::string name, extension, data, want;
    };
    // Rows with broken XML show how far the reading goes. After a hit, or in a part that is not
    // looked at, the broken text goes unnoticed; in a Word body without a hit the unclosed w:p is
    // an error. An empty result there means the body was read to its end, not that reading gave up
    // early.
    const std::vector<Case> cases = {
        {"word/document.xml", ".docx", wordBody("<w:ins w:id=\"1\"><w:r><w:t>new</w:t></w:r></w:ins>"), label},
        {"word/document.xml", ".docx", wordBody("<w:p><w:del/></w:p>"), label},
        {"word/document.xml", ".docx", wordBody("<w:moveFrom/>"), label},
        {"word/document.xml", ".docx", wordBody("<w:moveTo/>"), label},
        {"word/document.xml", ".docx", wordBody("<w:commentRangeStart w:id=\"0\"/>"), label},
        {"word/document.xml", ".docx", wordBody("<w:commentRangeEnd w:id=\"0\"/>"), label},
        {"word/document.xml", ".DOCX", wordBody("<w:ins/>"), label},
        {"word/document.xml", ".docx", wordBody("<w:p><w:insText/><w:delText/></w:p>"), ""},
        {"word/document.xml", ".docx", wordBody(other), ""},
        // The scan stops at the first hit and never reads what follows.
        {"word/document.xml", ".docx", wordBody("<w:ins/>") + "<<< not XML", label},
        // Other parts and other kinds are not looked at, not even read.
        {"word/footnotes.xml", ".docx", "<w:ins> not XML", ""},
        {"word/document.xml", ".pptx", "<w:ins> not XML", ""},
        {"word/document.xml", "", "<w:ins> not XML", ""},
        {"word/document.xml", ".docx", windows1252,
         "error: scan word/document.xml for tracked changes: unsupported XML charset \"windows-1252\""},
        {"word/document.xml", ".docx", wordBody("<w:p>"),
         "error: scan word/document.xml for tracked changes: XML syntax error on line 2: mismatched tag"},
    };
    for (const Case& c : cases) {
        OneEntry one({.name = c.name, .data = c.data});
        auto found = detectInlineOOXMLMetadata(*one.archive, one.entry(), c.extension);
        // Two layers are unpacked here: the outer result says whether the scan worked, the inner
        // optional whether it found markup.
        std::string got = found ? std::string(found->value_or("")) : "error: " + found.error().text();
        EXPECT_EQ(got, c.want) << c.name << " " << c.extension << " " << c.data;
    }
}

TEST(DetectInlineOOXMLMetadata, DeclaredSizeAboveStreamLimitIsRefusedUnread) {
    // Only the declared size is raised; the data stays tiny. The limit must therefore be applied
    // to the size in the entry, before unpacking, as the real byte count would never reach it.
    OneEntry one({.name = "word/document.xml", .data = wordBody(""), .size = partStreamLimit + 1});
    auto found = detectInlineOOXMLMetadata(*one.archive, one.entry(), ".docx");
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error().text(), "Office package part word/document.xml is too large");
}

TEST(ZipFileSuspiciousMatch, WholeWordsIgnoringCase) {
    // The expected value is the lower-case term, not the text as it stands in the content. A term
    // has to stand alone: the slash after LibreOffice ends the word, but the letters after google
    // in googleapis do not, so that row has no match.
    const std::pair<std::string, std::string> cases[] = {
        {"<Application>LibreOffice/7.6</Application>", "libreoffice"},
        {"<a>mylibreoffice</a>", ""},
        {"Created with PptxGenJS", "pptxgenjs"},
        {"GOOGLE", "google"},
        {"googleapis", ""},
        {"", ""},
        // Markup counts too: the whole raw text is scanned.
        {"<pandoc:x xmlns:pandoc=\"urn:x\"/>", "pandoc"},
        // Lower-casing is Unicode's: the Kelvin sign is a "k".
        {"\u212Aeynote", "keynote"},
    };
    // Each text is stored both deflated and uncompressed, since the answer must not depend on how
    // the entry was packed.
    for (const auto& [content, want] : cases) {
        EXPECT_EQ(scanText(content, 8), want) << content;
        EXPECT_EQ(scanText(content, 0), want) << content;
    }
}

TEST(ZipFileSuspiciousMatch, WindowEdges) {
    // The scan reads a part in windows and carries the end of one into the next. The offsets below
    // are built from the real constants, so the rows stay on the edges if either constant changes.
    const std::size_t w = suspiciousScanWindow;
    const std::size_t carry = suspiciousScanCarry;
    auto spaces = [](std::size_t n) { return std::string(n, ' '); };
    // "libreoffice" has 11 bytes. After w - 5 spaces, "libre" lies before the edge and "office"
    // after it. After w - 11 spaces the term fills the window exactly, so its right neighbour is
    // still unread: a space or the end of the part makes it a match, an x does not. After w -
    // carry - 1 spaces and an x, the term begins on the first carried byte; if the x were
    // forgotten, the term would look like a whole word.
    const std::pair<std::string, std::string> cases[] = {
        // A term across the edge of the first window is found.
        {spaces(w - 5) + "libreoffice " + spaces(100), "libreoffice"},
        {spaces(w - 1) + "libreoffice", "libreoffice"},
        // A term that ends on the edge is judged by the byte after it.
        {spaces(w - 11) + "libreoffice " + spaces(10), "libreoffice"},
        {spaces(w - 11) + "libreoffice", "libreoffice"},
        {spaces(w - 11) + "libreofficex" + spaces(10), ""},
        // A term at the start of the carried tail keeps its real left neighbour.
        {spaces(w - carry - 1) + "xlibreoffice" + spaces(1000), ""},
        {spaces(w - carry - 1) + " libreoffice" + spaces(1000), "libreoffice"},
        {spaces(2 * w - carry - 1) + "xlibreoffice" + spaces(w), ""},
        // A character cut by the edge is lower-cased whole (the Kelvin sign
        // is three bytes), wherever the cut falls.
        {spaces(w - 1) + "\u212Aeynote", "keynote"},
        {spaces(w - 2) + "\u212Aeynote", "keynote"},
        {spaces(w - 3) + "\u212Aeynote", "keynote"},
        {spaces(w - 1) + "\u212A" + spaces(w) + "keynote", "keynote"},
        // Invalid bytes at the edge neither stall nor hide a term.
        {spaces(w - 1) + "\xE2" + "keynote", "keynote"},
        {spaces(w - 2) + "\xF0\x9F" + spaces(w) + "pandoc", "pandoc"},
    };
    for (const auto& [content, want] : cases) {
        // A failure prints the length, not the content, because the inputs are at least about a
        // window long. The length still helps to tell the rows apart.
        EXPECT_EQ(scanText(content, 0), want) << content.size();
        EXPECT_EQ(scanText(content, 8), want) << content.size();
    }
}

TEST(ZipFileSuspiciousMatch, Errors) {
    {
        // The data holds a term, yet the expected result is an error and not "google": the size
        // check comes before any matching.
        OneEntry one({.name = "big.xml", .data = "google", .size = partStreamLimit + 1});
        auto term = zipFileSuspiciousMatch(*one.archive, one.entry());
        ASSERT_FALSE(term);
        EXPECT_EQ(term.error().text(), "Office package part big.xml is too large");
    }
    {
        // The text contains no term, so no match can end the scan early and the wrong checksum has
        // to surface. A term in this data would leave open which of the two is reported first.
        OneEntry one({.name = "bad.xml", .data = "plain text", .crc = 1});
        auto term = zipFileSuspiciousMatch(*one.archive, one.entry());
        ASSERT_FALSE(term);
        EXPECT_EQ(term.error().text(), "zip: checksum error");
    }
}

TEST(OOXMLResidualWarnings, OneWarningPerLabelWithCounts) {
    // Three parts share one label and give one warning, which names the first part and counts the
    // others: "word/comments.xml and 2 more parts".
    OfficePackage comments;
    comments.extra = {{.name = "word/comments.xml", .data = "<c/>"},
                      {.name = "word/commentsExtended.xml", .data = "<c/>"},
                      {.name = "word/commentsIds.xml", .data = "<c/>"}};
    EXPECT_EQ(warningsOf(comments), labelWarning("Word comments", "word/comments.xml and 2 more parts") + "\n");

    OfficePackage tracked;
    tracked.main = wordBody("<w:p><w:ins w:id=\"1\" w:author=\"alice\"/></w:p>");
    // The revision warning stays, and the people who made the changes are named after it.
    EXPECT_EQ(warningsOf(tracked), labelWarning("Word revisions or comment anchors", "word/document.xml") +
                                       "\nTracked changes by alice remain (word/document.xml).\n");

    // Three parts are added but the relationship part has no label, so two count and the text
    // takes the singular, "1 more part".
    OfficePackage custom;
    custom.extra = {{.name = "customXml/item1.xml", .data = "<b/>"},
                    {.name = "customXml/itemProps1.xml", .data = "<p/>"},
                    {.name = "customXml/_rels/item1.xml.rels", .data = "<r/>"}};
    EXPECT_EQ(warningsOf(custom), labelWarning("Custom XML data", "customXml/item1.xml and 1 more part") + "\n");

    // The picture contains a term, but neither its name nor its kind brings it into the scan: it
    // is not an XML part and has no label.
    OfficePackage thumbnail;
    thumbnail.extra = {{.name = "docProps/thumbnail.jpeg", .data = "\xFF\xD8 google"}};
    EXPECT_EQ(warningsOf(thumbnail), "");
}

TEST(OOXMLResidualWarnings, MarkupOnlyLookedForInTheWordBody) {
    const std::string tracked = wordBody("<w:ins/>");
    OfficePackage footnotes;
    footnotes.extra = {{.name = "word/footnotes.xml", .data = tracked}};
    EXPECT_EQ(warningsOf(footnotes), "");

    // The package holds a part with exactly the Word body's name, yet its extension is .pptx. The
    // kind of package has to agree as well as the part name.
    OfficePackage slides;
    slides.extension = ".pptx";
    slides.extra = {{.name = "word/document.xml", .data = tracked}};
    EXPECT_EQ(warningsOf(slides), "");

    OfficePackage otherNamespace;
    otherNamespace.main = wordBody("<o:ins xmlns:o=\"urn:example\"/>");
    EXPECT_EQ(warningsOf(otherNamespace), "");
}

TEST(OOXMLResidualWarnings, SortedLabelsThenTerms) {
    // The parts are listed out of order on purpose: the comments part comes first but its label is
    // reported last of the three, and aspose comes before pandoc although pandoc is met earlier.
    // Within one warning the order of the parts stays: word/styles.xml is named first, though
    // word/_rels/document.xml.rels and word/settings.xml would sort before it.
    OfficePackage p;
    p.extra = {
        {.name = "word/comments.xml", .data = "<c/>"},
        {.name = "word/styles.xml", .data = "<s>Made by Pandoc</s>"},
        {.name = "word/embeddings/oleObject1.bin", .data = "ole"},
        {.name = "word/footnotes.xml", .data = "<f>Aspose.Words</f>"},
        {.name = "customXml/item1.xml", .data = "<b/>"},
        {.name = "word/_rels/document.xml.rels", .data = "<r t='pandoc'/>"},
        {.name = "word/settings.xml", .data = "<s>pandoc</s>"},
        // Property parts and non-XML parts are not scanned here.
        {.name = "docProps/extra.xml", .data = "<p>Google</p>"},
        {.name = "word/media/image1.png", .data = "google"},
    };
    EXPECT_EQ(warningsOf(p), labelWarning("Custom XML data", "customXml/item1.xml") + "\n" +
                                 labelWarning("Embedded Office object", "word/embeddings/oleObject1.bin") + "\n" +
                                 labelWarning("Word comments", "word/comments.xml") + "\n" +
                                 termWarning("aspose", "word/footnotes.xml") + "\n" +
                                 termWarning("pandoc", "word/styles.xml and 2 more parts") + "\n");
}

TEST(OOXMLResidualWarnings, TermInSlideAndPropertiesNamesOnlyTheSlide) {
    // The same term stands in a slide and in docProps/app.xml. The warning must name the slide
    // without counting a second part, and the validation below must name the property part.
    OfficePackage p;
    p.extension = ".pptx";
    p.app = appProperties("<Application>LibreOffice/7.6</Application>");
    p.extra = {{.name = "ppt/slides/slide1.xml", .data = "<p:sld><a:t>Made in LibreOffice</a:t></p:sld>"}};
    EXPECT_EQ(warningsOf(p), termWarning("libreoffice", "ppt/slides/slide1.xml") + "\n");

    TempDir dir;
    Status st = validateOOXMLDocumentPropertiesNoSuspicious(dir.write("deck.pptx", p.build()));
    // A Status is true when it holds an error, the opposite of a Result, which is false when it
    // does. Swapping the two assertion styles would turn a test around.
    ASSERT_TRUE(st);
    EXPECT_EQ(st->text(),
              "validate Office document properties: suspicious fingerprint \"libreoffice\" remains in docProps/app.xml");
}

// The images' warnings come last, GPS first; a picture is known by its
// bytes, never by its name, and one with nothing to remove is not counted.
TEST(OOXMLResidualWarnings, ImagesWithMetadataCountedGpsApart) {
    const std::string soi("\xFF\xD8", 2);
    // The byte strings contain zero bytes, so each is given its length explicitly; without it the
    // string would end at the first zero. Anyone who edits the bytes has to adjust the count too.
    const std::string scan("\xFF\xDA\0\x08\x01\x01\0\0\x3F\0pix\xFF\xD9", 15);
    // The literal is split before "Exif" because a hex escape takes in every hex digit that
    // follows: joined up, the E would become part of the escape instead of a letter.
    const std::string gps = std::string("\xFF\xE1\0\x22" "Exif\0\0" "MM\0\x2A\0\0\0\x08" "\0\x01", 20) +
                            std::string("\x88\x25\0\x04\0\0\0\x01\0\0\0\x1A" "\0\0\0\0", 16);
    const std::string png = std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16) + std::string(17, '\0') +
                            std::string("\0\0\0\x05tEXta\0bcd....\0\0\0\0IEND....", 29);
    OfficePackage p;
    // Traced by content: image1.jpeg and image3.png hold the GPS block, which gives 2 images in
    // the first warning. Those two and image2.dat hold metadata, which gives 3 in the second, so a
    // picture with GPS counts in both. plain.jpeg adds nothing, and gps.xml is left out of both
    // counts because of its name.
    p.extra = {{.name = "word/media/image1.jpeg", .data = soi + gps + scan},
               {.name = "word/media/plain.jpeg", .data = soi + scan},
               {.name = "word/media/image2.dat", .data = png},
               {.name = "word/media/image3.png", .data = soi + gps + scan},
               {.name = "word/media/gps.xml", .data = soi + gps + scan},
               {.name = "word/comments.xml", .data = "<c/>"}};
    EXPECT_EQ(warningsOf(p),
              labelWarning("Word comments", "word/comments.xml") + "\n" +
                  "2 images carry a GPS location in their metadata (word/media/image1.jpeg and 1 more).\n"
                  "3 images carry metadata such as camera, author or editing details (word/media/image1.jpeg and 2 "
                  "more).\n"
                  // A part named .xml is never taken for a picture; the scan
                  // for names and paths says it could not read it.
                  "Blandify could not read word/media/gps.xml to look for names of people and local paths.\n");
}

TEST(OOXMLResidualWarnings, StrictForWrittenFilesLenientForSources) {
    OfficePackage p;
    // Takes docProps/app.xml out of the package. Strict must then fail without giving any
    // warnings, while Lenient passes over the gap and still reports the comments part.
    p.app.reset();
    p.extra = {{.name = "word/comments.xml", .data = "<c/>"}};
    EXPECT_EQ(warningsOf(p, ResidualCheck::Strict), "error: validate Office package: missing docProps/app.xml");
    EXPECT_EQ(warningsOf(p, ResidualCheck::Lenient), labelWarning("Word comments", "word/comments.xml") + "\n");
}

TEST(OOXMLResidualWarnings, Errors) {
    // The path is named but no file is written to it. The expected text carries both the step that
    // failed and the path.
    TempDir dir;
    ZipMemo memo;
    auto missing = ooxmlResidualWarnings(dir.file("gone.docx"), ResidualCheck::Strict, memo);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(), "scan Office package: open " + dir.file("gone.docx") + ": no such file or directory");

    // A main part that cannot be decoded fails the whole call. A shorter list of warnings would
    // look like a complete answer.
    OfficePackage latin;
    latin.main = "<?xml version=\"1.0\" encoding=\"windows-1252\"?><w:document xmlns:w=\"" +
                 std::string(nsWordprocessingML) + "\"><w:body><w:t>caf\xE9</w:t></w:body></w:document>";
    EXPECT_EQ(warningsOf(latin),
              "error: scan word/document.xml for tracked changes: unsupported XML charset \"windows-1252\"");

    // The part has no label and holds no term, so reading it to the end is what brings the wrong
    // checksum to light. The error is passed on as it is, without the name of the part.
    OfficePackage damaged;
    damaged.extra = {{.name = "word/styles.xml", .data = "<s/>", .crc = 7}};
    EXPECT_EQ(warningsOf(damaged), "error: zip: checksum error");
}

TEST(ValidateOOXMLDocumentPropertiesNoSuspicious, PropertyPartsOnly) {
    // want is the complete error text, or empty when the validation should pass.
    struct Case {
        const char* name;
        OfficePackage package;
        std::string want;
    };
    // Holds terms in two places that the validation must pass over: an XML part outside docProps
    // and a part inside docProps that is not XML.
    OfficePackage clean;
    clean.core = coreProperties("<dc:creator>alice</dc:creator>");
    clean.extra = {{.name = "word/styles.xml", .data = "<s>LibreOffice</s>"},
                   {.name = "docProps/thumbnail.jpeg", .data = "google"}};
    // The term occurs only in a namespace address, in no element text. It still counts, because
    // the raw text of the part is searched, markup included.
    OfficePackage inNamespace;
    inNamespace.core = "<cp:coreProperties xmlns:cp=\"" + std::string(nsCoreProperties) +
                       "\" xmlns:g=\"http://google.com/ns\"/>";
    OfficePackage inCustom;
    inCustom.extra = {{.name = "docProps/extra.xml", .data = "<x>wkhtmltopdf 0.12</x>"}};
    // Without app.xml the structure check fails first, so the error speaks of the missing part and
    // not of a term.
    OfficePackage noApp;
    noApp.app.reset();
    const std::vector<Case> cases = {
        {"clean", clean, ""},
        {"namespace name", inNamespace,
         "validate Office document properties: suspicious fingerprint \"google\" remains in docProps/core.xml"},
        {"any docProps XML part", inCustom,
         "validate Office document properties: suspicious fingerprint \"wkhtmltopdf\" remains in docProps/extra.xml"},
        {"strict structure", noApp, "validate Office package: missing docProps/app.xml"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        Status st = validateOOXMLDocumentPropertiesNoSuspicious(dir.write("a.docx", c.package.build()));
        EXPECT_EQ(st ? st->text() : "", c.want) << c.name;
    }
    // Bytes that are no archive must give an error too, not pass as a package without findings.
    TempDir dir;
    Status st = validateOOXMLDocumentPropertiesNoSuspicious(dir.write("a.docx", "not a zip"));
    ASSERT_TRUE(st);
    EXPECT_EQ(st->text(), "validate Office package: zip: not a valid zip file");
}

}  // namespace
}  // namespace blandify
