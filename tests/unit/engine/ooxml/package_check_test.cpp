/*
 * Checks the Office package validator by building small zip files, damaging one thing at a time
 * and comparing the exact error text. A Package holds the parts as editable strings; entries()
 * turns them into zip entries, and check() writes them to a temporary file, opens it and validates
 * it, giving an empty string on success. Many cases run both leniently and strictly, since some
 * omissions count only when strict. Later tests cover the entry and size limits, the path-based
 * entry point, the XML root rules, the lookup of document kinds and a corpus of real files.
 */
#include "engine/ooxml/package_check.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "engine/ooxml/entries.hpp"
#include "support/temp_dir.hpp"
#include "support/zip_builder.hpp"
#include "util/text.hpp"

namespace blandify {
namespace {

using testing::buildZip;
using testing::FixtureEntry;
using testing::TempDir;
using Entries = std::vector<FixtureEntry>;

// The root is coreProperties in its own namespace, which is what the validator demands of
// docProps/core.xml.
const std::string coreXML =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
    "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>Report</dc:title></cp:coreProperties>";
// The root here is Properties, so this text also serves as well-formed XML with the wrong root
// when a case stores it as docProps/core.xml.
const std::string appXML =
    "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\">"
    "<Application>Writer</Application></Properties>";
// Shares the root name Properties with the extended properties and differs in namespace. It is not
// among the standard parts; cases add it through extra.
const std::string customXML =
    "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/custom-properties\"/>";

// Part names in content types start with a slash while zip entry names do not, so the slash is
// added here and callers pass the plain entry name.
std::string override_(std::string_view part, std::string_view type) {
    return "<Override PartName=\"/" + std::string(part) + "\" ContentType=\"" + std::string(type) + "\"/>";
}

// The target is written exactly as given, unlike in override_, so that cases can try
// "/word/document.xml" and "./word/document.xml".
std::string relationship(int id, std::string_view type, std::string_view target) {
    return "<Relationship Id=\"rId" + std::to_string(id) + "\" Type=\"" + std::string(type) + "\" Target=\"" +
           std::string(target) + "\"/>";
}

// A small, valid package of the given kind, with core and extended
// properties, built from its parts so that cases can change any of them.
struct Package {
    // Null when the extension has no document kind, and the constructor dereferences it at once. A
    // Package can therefore be built only for a known extension; to validate under another one,
    // pass that extension to check() instead.
    const DocumentKind* kind;
    // Holds the opening Types tag without its end, which contentTypes() appends after the
    // overrides. The Default for xml also covers the main part, yet a case below shows that this
    // does not replace an Override.
    std::string contentTypesHead =
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>";
    // Index 0 is the main part here and in relationships. Cases erase or replace that element by
    // position, so the order set in the constructor must stay.
    std::vector<std::string> overrides;
    std::vector<std::string> relationships;
    std::string mainXML;
    Entries extra;            // appended after the standard parts
    // Matched by exact entry name, and only against the standard parts. Naming a part here and
    // adding the same name to extra replaces it; adding it to extra alone yields a duplicate
    // entry.
    std::vector<std::string> drop;  // standard parts left out

    explicit Package(std::string_view extension = ".docx") : kind(documentKindFor(extension)) {
        overrides = {override_(kind->mainPart, kind->contentType), override_("docProps/core.xml", ctCoreProperties),
                     override_("docProps/app.xml", ctExtendedProperties)};
        relationships = {relationship(1, relOfficeDocument, kind->mainPart),
                         relationship(2, relCoreProperties, "docProps/core.xml"),
                         relationship(3, relExtendedProperties, "docProps/app.xml")};
        // The prefix x is not the customary one for these formats, so valid packages pass only if
        // the root is matched by namespace and local name rather than by prefix.
        mainXML = "<x:" + std::string(kind->rootLocal) + " xmlns:x=\"" + std::string(kind->rootNamespace) + "\"/>";
    }

    std::string contentTypes() const {
        std::string s = contentTypesHead;
        for (const std::string& o : overrides) s += o;
        return s + "</Types>";
    }
    std::string rels() const {
        std::string s = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
        for (const std::string& r : relationships) s += r;
        return s + "</Relationships>";
    }

    Entries entries() const {
        Entries all = {{.name = std::string(contentTypesPart), .data = contentTypes()},
                       {.name = std::string(packageRelationshipsPart), .data = rels()},
                       {.name = std::string(kind->mainPart), .data = mainXML},
                       {.name = "docProps/core.xml", .data = coreXML},
                       {.name = "docProps/app.xml", .data = appXML}};
        // Must run before extra is appended, or a replacement part would be removed together with
        // the standard part it replaces.
        std::erase_if(all, [&](const FixtureEntry& e) { return std::ranges::count(drop, e.name) > 0; });
        all.insert(all.end(), extra.begin(), extra.end());
        return all;
    }
};

// Returns the error text, or an empty string when the package is accepted. The extension goes into
// both the file name and the validator call. A failure to open is prefixed with "open: " so that
// it cannot be mistaken for a validation result. The directory is declared before the archive and
// so is destroyed after it.
std::string checkEntries(const Entries& entries, std::string_view extension = ".docx", bool strict = false) {
    TempDir dir;
    std::string path = dir.write("package" + std::string(extension), buildZip(entries));
    Result<ZipArchive> archive = ZipArchive::open(path);
    if (!archive) return "open: " + archive.error().text();
    Status st = validateOOXMLPackage(*archive, extension, strict);
    return st ? st->text() : "";
}

std::string check(const Package& p, std::string_view extension = ".docx", bool strict = false) {
    return checkEntries(p.entries(), extension, strict);
}

std::string billionLaughs(std::string_view body) {
    std::string doc = "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [<!ENTITY lol \"lol\">";
    std::string prev = "lol";
    for (int i = 1; i <= 9; ++i) {
        std::string refs;
        // The references must be built while prev still names the lower level; the next statement
        // moves it on to the entity being declared.
        for (int k = 0; k < 10; ++k) refs += "&" + prev + ";";
        prev = "lol" + std::to_string(i);
        doc += "<!ENTITY " + prev + " \"" + refs + "\">";
    }
    return doc + "]>\n" + std::string(body);
}

TEST(ValidateOOXMLPackage, ValidPackagesOfEveryKind) {
    for (const DocumentKind& kind : documentKinds) {
        Package p(kind.extension);
        EXPECT_EQ(check(p, kind.extension, false), "") << kind.extension;
        EXPECT_EQ(check(p, kind.extension, true), "") << kind.extension;
    }
    // The package is built for .docx and only the extension given to the validator is upper case,
    // so this tests that the kind is found regardless of case.
    EXPECT_EQ(check(Package(".docx"), ".DOCX", true), "");
}

struct Case {
    const char* name;
    // Edits a fresh, valid .docx package in place. Each case should break just the one rule it
    // names, because the validator returns a single error and another fault could hide the
    // expected one.
    std::function<void(Package&)> change;
    std::string lenient;  // expected error text, "" for success
    std::string strict;
    // Passed to the validator only; the package itself is always built as .docx. That is how
    // ".tmp" and an empty extension can be tried, where the main part may be missing without an
    // error.
    std::string extension = ".docx";
};

TEST(ValidateOOXMLPackage, StructureRules) {
    const std::string strictNs = "http://purl.oclc.org/ooxml/wordprocessingml/main";
    // Expected texts are compared whole, so changing a validator message means changing it here
    // too. Some cases also fix the order of checks: with the head replaced by "<Typez ...>" the
    // closing "</Types>" no longer matches, yet the error reported is the wrong root, not the
    // mismatched tag.
    const std::vector<Case> cases = {
        {"missing content types", [](Package& p) { p.drop = {"[Content_Types].xml"}; },
         "validate Office package: missing [Content_Types].xml", "validate Office package: missing [Content_Types].xml"},
        {"missing extended properties only matters when strict", [](Package& p) { p.drop = {"docProps/app.xml"}; }, "",
         "validate Office package: missing docProps/app.xml"},
        {"missing main part", [](Package& p) { p.drop = {"word/document.xml"}; },
         "validate Office package: missing word/document.xml", "validate Office package: missing word/document.xml"},
        {"no main part rules for a temporary name", [](Package& p) { p.drop = {"word/document.xml"}; }, "", "", ".tmp"},
        {"no main part rules without extension", [](Package& p) { p.drop = {"word/document.xml"}; }, "", "", ""},
        {"main part type given only by a Default",
         [](Package& p) { p.overrides.erase(p.overrides.begin()); },
         "validate Office package: missing content type for word/document.xml",
         "validate Office package: missing content type for word/document.xml"},
        {"relationship target with a leading slash",
         [](Package& p) { p.relationships[0] = relationship(1, relOfficeDocument, "/word/document.xml"); }, "", ""},
        {"relationship target starting with ./",
         [](Package& p) { p.relationships[0] = relationship(1, relOfficeDocument, "./word/document.xml"); },
         "validate Office package: missing package relationship for word/document.xml",
         "validate Office package: missing package relationship for word/document.xml"},
        {"relationship of another type",
         [](Package& p) { p.relationships[0] = relationship(1, relCoreProperties, "word/document.xml"); },
         "validate Office package: missing package relationship for word/document.xml",
         "validate Office package: missing package relationship for word/document.xml"},
        {"strict conformance main part",
         [&](Package& p) { p.mainXML = "<w:document xmlns:w=\"" + strictNs + "\"/>"; },
         "validate Office package: word/document.xml is not valid XML: expected root namespace " +
             std::string(nsWordprocessingML) + ", got " + strictNs,
         "validate Office package: word/document.xml is not valid XML: expected root namespace " +
             std::string(nsWordprocessingML) + ", got " + strictNs},
        {"main part with another root", [](Package& p) { p.mainXML = "<body/>"; },
         "validate Office package: word/document.xml is not valid XML: expected root document, got body",
         "validate Office package: word/document.xml is not valid XML: expected root document, got body"},
        {"empty main part", [](Package& p) { p.mainXML = ""; },
         "validate Office package: word/document.xml is not valid XML: missing XML root",
         "validate Office package: word/document.xml is not valid XML: missing XML root"},
        {"main part not well-formed after its root",
         [](Package& p) { p.mainXML = "<w:document xmlns:w=\"" + std::string(nsWordprocessingML) + "\"><w:body>"; },
         "validate Office package: word/document.xml is not valid XML: XML syntax error on line 1: no element found",
         "validate Office package: word/document.xml is not valid XML: XML syntax error on line 1: no element found"},
        {"content types with another root", [](Package& p) { p.contentTypesHead = "<Typez xmlns=\"x\">"; },
         "validate Office package: [Content_Types].xml has invalid root: expected root Types, got Typez",
         "validate Office package: [Content_Types].xml has invalid root: expected root Types, got Typez"},
        {"package relationships not well-formed",
         [](Package& p) { p.relationships.push_back("<Relationship Id='x' Id='y'/>"); },
         "validate Office package: _rels/.rels has invalid root: XML syntax error on line 1: duplicate attribute",
         "validate Office package: _rels/.rels has invalid root: XML syntax error on line 1: duplicate attribute"},
        {"content types behind a DOCTYPE: root passes, Overrides unseen",
         [](Package& p) { p.contentTypesHead = "<!DOCTYPE Types>" + p.contentTypesHead; },
         "validate Office package: missing content type for word/document.xml",
         "validate Office package: missing content type for word/document.xml"},
        {"custom properties without Override",
         [](Package& p) {
             p.extra = {{.name = "docProps/custom.xml", .data = customXML}};
             // The relationship is supplied so that the missing Override is the only fault. The id
             // is 4 because the standard relationships use 1 to 3.
             p.relationships.push_back(relationship(4, relCustomProperties, "docProps/custom.xml"));
         },
         "", "validate Office package: missing content type for docProps/custom.xml"},
        {"custom properties without relationship",
         [](Package& p) {
             p.extra = {{.name = "docProps/custom.xml", .data = customXML}};
             // The mirror of the case before: the Override is present and the relationship is not.
             // Both pass when lenient, so for custom properties these two links are demanded only
             // in strict mode.
             p.overrides.push_back(override_("docProps/custom.xml", ctCustomProperties));
         },
         "", "validate Office package: missing package relationship for docProps/custom.xml"},
        {"core properties with another root", [](Package& p) { p.extra = {}; p.drop = {"docProps/core.xml"};
             // The standard core part has been dropped, so this one takes its place under the same
             // name instead of raising the duplicate entry error.
             p.extra = {{.name = "docProps/core.xml", .data = appXML}}; },
         "validate Office package: docProps/core.xml is not valid XML: expected root coreProperties, got Properties",
         "validate Office package: docProps/core.xml is not valid XML: expected root coreProperties, got Properties"},
        {"malformed thumbnail.xml",
         [](Package& p) { p.extra = {{.name = "docProps/thumbnail.xml", .data = "<a><b></a>"}}; },
         "validate Office package: docProps/thumbnail.xml is not valid XML: XML syntax error on line 1: mismatched tag",
         "validate Office package: docProps/thumbnail.xml is not valid XML: XML syntax error on line 1: mismatched tag"},
        {"thumbnail.jpeg is not examined",
         [](Package& p) { p.extra = {{.name = "docProps/thumbnail.jpeg", .data = "\xFF\xD8<a><b></a>"}}; }, "", ""},
        {"a docProps/ part with an upper-case .XML is examined",
         [](Package& p) { p.extra = {{.name = "docProps/extra.XML", .data = "<a>"}}; },
         "validate Office package: docProps/extra.XML is not valid XML: XML syntax error on line 1: no element found",
         "validate Office package: docProps/extra.XML is not valid XML: XML syntax error on line 1: no element found"},
        {"DocProps/ in another case is not examined",
         [](Package& p) { p.extra = {{.name = "DocProps/extra.xml", .data = "<a>"}}; }, "", ""},
        {"windows-1252 part read byte for byte",
         [](Package& p) {
             // These three bytes are not valid UTF-8 in this sequence, so the part is accepted
             // only because the declared encoding is honoured.
             p.extra = {{.name = "docProps/extra.xml",
                         .data = "<?xml version=\"1.0\" encoding=\"windows-1252\"?><a>\x80\x93\xE9</a>"}};
         },
         "", ""},
        {"utf-16 part refused",
         [](Package& p) {
             // The bytes are plain ASCII, so the refusal comes from the declared encoding name and
             // not from the content.
             p.extra = {{.name = "docProps/extra.xml", .data = "<?xml version=\"1.0\" encoding=\"utf-16\"?><a/>"}};
         },
         "validate Office package: docProps/extra.xml is not valid XML: unsupported XML charset \"utf-16\"",
         "validate Office package: docProps/extra.xml is not valid XML: unsupported XML charset \"utf-16\""},
        {"entity bomb in core properties is refused at its first use",
         [](Package& p) {
             p.drop = {"docProps/core.xml"};
             // lol9 is declared in the DOCTYPE, yet its use is reported as undefined: entities
             // declared there are not made available to the body, so no expansion ever begins.
             p.extra = {{.name = "docProps/core.xml",
                         .data = billionLaughs("<cp:coreProperties xmlns:cp=\"" + std::string(nsCoreProperties) +
                                               "\">&lol9;</cp:coreProperties>")}};
         },
         "validate Office package: docProps/core.xml is not valid XML: XML syntax error on line 3: undefined entity",
         "validate Office package: docProps/core.xml is not valid XML: XML syntax error on line 3: undefined entity"},
        {"unused entity bomb declarations are harmless",
         [](Package& p) {
             p.drop = {"docProps/core.xml"};
             // Same declarations with an empty root element that refers to none of them. A DOCTYPE
             // alone is thus no reason for refusal in this part.
             p.extra = {{.name = "docProps/core.xml",
                         .data = billionLaughs("<cp:coreProperties xmlns:cp=\"" + std::string(nsCoreProperties) +
                                               "\"/>")}};
         },
         "", ""},
        {"duplicate entry", [](Package& p) { p.extra = {{.name = "word/document.xml", .data = p.mainXML}}; },
         "invalid Office package: duplicate zip entry word/document.xml",
         "invalid Office package: duplicate zip entry word/document.xml"},
        {"names differing in case are different entries",
         [](Package& p) { p.extra = {{.name = "Word/document.xml", .data = "not xml"}}; }, "", ""},
        {"unsafe entry name", [](Package& p) { p.extra = {{.name = "word//x.xml"}}; },
         "invalid Office package: unsafe zip entry \"word//x.xml\"",
         "invalid Office package: unsafe zip entry \"word//x.xml\""},
        {"main part declared over the stream limit",
         [](Package& p) {
             p.drop = {"word/document.xml"};
             // Only the declared size is over the limit, by one byte; the data is the ordinary
             // short main part. No test data of that size has to be produced.
             p.extra = {{.name = "word/document.xml", .data = p.mainXML, .size = partStreamLimit + 1}};
         },
         "Office package part word/document.xml is too large", "Office package part word/document.xml is too large"},
    };
    for (const Case& c : cases) {
        Package p(".docx");
        // Applied once, and the same changed package is then checked in both modes, so the two
        // results differ only through the strict flag.
        c.change(p);
        EXPECT_EQ(check(p, c.extension, false), c.lenient) << c.name << " (lenient)";
        EXPECT_EQ(check(p, c.extension, true), c.strict) << c.name << " (strict)";
    }
}

// The limits are judged after every name has been checked, and before any
// part is decompressed.
TEST(ValidateOOXMLPackage, EntryCountLimit) {
    Package p;
    // The standard parts count towards the limit. There are five, so the loop adds 8187 entries,
    // numbered 5 to 8191, and reaches exactly 8192, which is still allowed.
    const std::size_t standard = p.entries().size();
    for (std::size_t i = standard; i < packageEntryLimit; ++i) {
        p.extra.push_back({.name = "media/f" + std::to_string(i) + ".bin", .method = 0});
    }
    EXPECT_EQ(check(p), "");

    // One entry past the limit, the smallest count that must fail.
    p.extra.push_back({.name = "media/last.bin", .method = 0});
    EXPECT_EQ(check(p), "OOXML package exceeds safe limits: 8193 entries (max 8192)");

    // A part that would fail to decompress is never opened.
    p.extra.insert(p.extra.begin(), {.name = "docProps/bad.xml", .data = "<a/>", .raw = "garbage"});
    // The new part lies in docProps/ and ends in .xml, so it would normally be examined. Getting
    // the limit error instead shows that the count is judged first.
    EXPECT_EQ(check(p), "OOXML package exceeds safe limits: 8194 entries (max 8192)");

    // The package is now over the limit and also has a forbidden name at its very end. The name
    // error wins, so names are checked through to the last entry before the count is judged.
    p.extra.push_back({.name = "media/a:b.bin", .method = 0});
    EXPECT_EQ(check(p), "invalid Office package: unsafe zip entry \"media/a:b.bin\" (Windows-reserved character ':')");
}

TEST(ValidateOOXMLPackage, TotalSizeLimit) {
    Package p;
    std::uint64_t real = 0;
    // Sums the uncompressed sizes of the standard parts, so that the declared size of one more
    // entry can bring the total to exactly the limit.
    for (const FixtureEntry& e : p.entries()) real += e.data.size();
    // Declared sizes are claims: the big entry is never opened.
    p.extra = {{.name = "media/big.bin", .data = "x", .method = 0, .size = packageSizeLimit - real, .zip64 = true}};
    EXPECT_EQ(check(p), "");

    // One byte more than the accepted total: 2147483648 + 1 gives the 2147483649 in the message.
    p.extra[0].size = packageSizeLimit - real + 1;
    EXPECT_EQ(check(p), "OOXML package exceeds safe limits: 2147483649 uncompressed bytes (max 2147483648)");

    // Huge claims saturate instead of wrapping around to a small total.
    const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    // A 64-bit sum would wrap here: the standard parts plus max plus 2 comes to just one more than
    // the standard parts alone, far below the limit. The expected message shows the total held at
    // 2^64 - 1. A size like max does not fit the 32-bit field of a plain zip entry, so ZIP64 is
    // needed.
    p.extra = {{.name = "media/a.bin", .data = "x", .method = 0, .size = max, .zip64 = true},
               {.name = "media/b.bin", .data = "x", .method = 0, .size = 2, .zip64 = true}};
    EXPECT_EQ(check(p), "OOXML package exceeds safe limits: 18446744073709551615 uncompressed bytes (max 2147483648)");
}

TEST(ValidateOOXML, OpensThePathAndChecksStrictly) {
    TempDir dir;
    Package p;
    // Missing extended properties are an error only in strict mode, so this omission reveals which
    // mode validateOOXML uses; it takes no flag of its own.
    p.drop = {"docProps/app.xml"};
    std::string path = dir.write("out.docx", buildZip(p.entries()));
    Status st = validateOOXML(path);
    // A set Status means an error. The assertion stops the test here, because the next line
    // dereferences it.
    ASSERT_TRUE(st);
    EXPECT_EQ(st->text(), "validate Office package: missing docProps/app.xml");

    Status missing = validateOOXML(dir.file("gone.docx"));
    ASSERT_TRUE(missing);
    // Only a fragment is compared, so the rest of the message may vary.
    EXPECT_TRUE(contains(missing->text(), "no such file or directory")) << missing->text();
}

TEST(ValidateXMLRoot, Rules) {
    const struct {
        std::string data, ns, root, want;
    } cases[] = {
        {"<r xmlns='u'/>", "u", "r", ""},
        {"<r xmlns='u'/>", "", "", ""},
        {"<p:r xmlns:p='v'/>", "u", "r", "expected root namespace u, got v"},
        {"<s xmlns='v'/>", "u", "r", "expected root r, got s"},
        {"<r/>", "u", "r", "expected root namespace u, got "},
        {"", "u", "r", "missing XML root"},
        {"<?xml version='1.0'?><!-- only a comment -->", "", "", "missing XML root"},
        {"<r xmlns='u'><a></r>", "u", "r", "XML syntax error on line 1: mismatched tag"},
        {"<r xmlns='u'/><r/>", "u", "r", "XML syntax error on line 1: junk after document element"},
    };
    // The table fixes an order as well as texts. "<s xmlns='v'/>" is wrong in both name and
    // namespace, and the name is what gets reported. After a matching root the rest is still
    // parsed, so a mismatched tag or a second root fails. With both expectations empty the root r
    // in u is accepted, but a document with no element is still refused.
    for (const auto& c : cases) {
        Status st = validateXMLRoot(c.data, c.ns, c.root);
        EXPECT_EQ(st ? st->text() : "", c.want) << c.data;
    }
    // Empty input passes here, whereas validateXMLRoot reports a missing root for it. Callers that
    // need an element to exist must use the root check.
    EXPECT_EQ(validateXML(""), std::nullopt);
    EXPECT_EQ(validateXML("<a>&amp;&#233;</a>"), std::nullopt);
    // nbsp comes from HTML and is not one of the five entities predefined in XML, so without a
    // declaration it is undefined.
    EXPECT_EQ(validateXML("<a>&nbsp;</a>").value().text(), "XML syntax error on line 1: undefined entity");
}

TEST(DocumentKinds, ByExtensionIgnoringCase) {
    // An unknown extension gives a null pointer, as the last two checks show, so this is asserted
    // before the result is dereferenced.
    ASSERT_NE(documentKindFor(".Xlsx"), nullptr);
    EXPECT_EQ(documentKindFor(".Xlsx")->mainPart, "xl/workbook.xml");
    EXPECT_EQ(documentKindFor(".pptx")->rootLocal, "presentation");
    EXPECT_EQ(documentKindFor(".docm"), nullptr);
    EXPECT_EQ(documentKindFor(""), nullptr);
}

// Real packages from other producers: the check never crashes, and what it
// refuses it refuses with one of its own texts.
TEST(ValidateOOXMLPackage, SharedCorpus) {
    BLANDIFY_REQUIRE_CORPUS(corpus);
    // Every accepted beginning of an error text. Besides the validator's own wording it allows
    // "zip: " and "unexpected EOF". A new kind of message needs its prefix added here.
    const std::string_view prefixes[] = {"validate Office package", "invalid Office package", "OOXML package",
                                         "Office package part", "zip: ", "unexpected EOF"};
    std::size_t checked = 0;
    for (const char* kind : {"docx", "xlsx", "pptx"}) {
        std::filesystem::path dir = std::filesystem::path(corpus) / kind;
        // A corpus need not hold all three kinds; an absent directory is skipped.
        if (!std::filesystem::is_directory(dir)) continue;
        for (const auto& file : std::filesystem::directory_iterator(dir)) {
            Result<ZipArchive> archive = ZipArchive::open(file.path().string());
            // Files that do not open as a zip archive are passed over and not counted, since only
            // the validator is under test.
            if (!archive) continue;
            ++checked;
            // Lenient mode, so real files are not refused for rules that apply only when strict.
            // Acceptance is not required either: a refusal is fine as long as its text is a known
            // one.
            Status st = validateOOXMLPackage(*archive, file.path().extension().string(), false);
            if (!st) continue;
            bool known = std::ranges::any_of(prefixes, [&](std::string_view p) { return startsWith(st->text(), p); });
            EXPECT_TRUE(known) << file.path().filename() << ": " << st->text();
        }
    }
    // Guards against a run that passes without testing anything, for example when no directory is
    // found or no file opens.
    EXPECT_GT(checked, 0u);
}

}  // namespace
}  // namespace blandify
