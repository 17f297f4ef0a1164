/*
 * Pins how the property parts of an Office package become metadata fields, first from bare XML
 * strings and then from whole packages. Parser cases hand XML text straight to parseSimpleXML or
 * parseCustomXML; package cases build an OfficePackage, write it to a temporary directory and
 * inspect it by path. Results mostly go through show, which flattens fields or an error into one
 * string, so a single comparison checks order, content and failure text together. Each inspection
 * also takes a ZipMemo, which some tests share between several calls on the same path.
 */
#include "engine/ooxml/properties_read.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/inspect.hpp"
#include "engine/ooxml/package_check.hpp"
#include "engine/ooxml/residual.hpp"
#include "support/office_package.hpp"
#include "support/temp_dir.hpp"

namespace blandify {
namespace {

using testing::appProperties;
using testing::coreProperties;
using testing::customProperties;
using testing::customProperty;
using testing::OfficePackage;
using testing::TempDir;
using testing::wordBody;

// Fields as "Section|Key|Value" lines, or "error: <text>".
std::string show(const Result<std::vector<MetadataField>>& fields) {
    // Errors and fields share one string, so a case table needs only the wanted text. An empty
    // string means success with no fields; a failure can't be mistaken for it because of its
    // prefix.
    if (!fields) return "error: " + fields.error().text();
    std::string out;
    for (const MetadataField& f : *fields) {
        out += f.section + "|" + f.key + "|" + f.value + "\n";
        // The readers fill in only section, key and value; label, explanation and the risk data
        // must still be empty at this stage. The check is non-fatal because the ASSERT macros work
        // only in functions that return void.
        EXPECT_TRUE(f.label.empty() && f.explanation.empty() && !f.suspicious && f.riskImpact.empty());
    }
    return out;
}

// Each call gets its own directory and memo, so no state passes from one case to the next. The
// result is turned into a string while dir is still alive. Without a name the file is called
// "package" plus the package's extension, such as package.pptx.
std::string inspect(const OfficePackage& p, std::string name = "") {
    TempDir dir;
    ZipMemo memo;
    return show(inspectOOXML(dir.write(name.empty() ? "package" + p.extension : name, p.build()), memo));
}

// The part with a document type declaration after its XML declaration.
std::string withDoctype(const std::string& xml, const std::string& doctype) {
    // The 3 steps over the two characters that end the XML declaration and the newline after them.
    // The input must contain that sequence: without it find gives npos, npos + 3 wraps round to 2,
    // and the text would be split after its second character.
    auto at = xml.find("?>\n") + 3;
    return xml.substr(0, at) + doctype + xml.substr(at);
}

// This is the parser's bare message. When the part is read out of a package, the Errors test
// expects "parse" and the part name in front of it.
const std::string kRejected = "error: potentially unsafe XML: rejected DOCTYPE declaration";

TEST(ParseSimpleXML, CoreProperties) {
    // Expected lines follow document order, so Title stands before Creator here, while the sorted
    // package output has them the other way round. An empty input counts as success without
    // fields. A syntax error discards what was read before it: the mismatched tag case has already
    // passed the text x, yet only the error comes back. A DOCTYPE is refused even when it declares
    // no entity.
    const std::pair<std::string, std::string> cases[] = {
        {coreProperties("<dc:title>Report</dc:title><dc:creator>alice</dc:creator>"),
         "Core|Title|Report\nCore|Creator|alice\n"},
        {coreProperties("<cp:lastModifiedBy>bob</cp:lastModifiedBy><cp:revision>3</cp:revision>"
                        "<dcterms:created xsi:type=\"dcterms:W3CDTF\">2024-01-02T03:04:05Z</dcterms:created>"),
         "Core|Last Modified By|bob\nCore|Revision|3\nCore|Created|2024-01-02T03:04:05Z\n"},
        // Blank elements give nothing; values are trimmed of Unicode white space.
        {coreProperties("<dc:title> \n\t</dc:title><dc:subject/><dc:creator>\u00A0 Report \u3000</dc:creator>"),
         "Core|Creator|Report\n"},
        // The namespace is ignored, the local name is case-sensitive, and
        // elements that are not read give nothing.
        {"<r><x:title xmlns:x=\"urn:other\">A</x:title><Title>B</Title><cp:contentStatus "
         "xmlns:cp=\"urn:c\">Final</cp:contentStatus><language>en</language></r>",
         "Core|Title|A\n"},
        // Only text directly inside a property element, before any child.
        {"<r><title>a<b>x</b>c</title></r>", "Core|Title|a\n"},
        // A comment or CDATA section splits the text into pieces.
        {"<r><title>a<!-- note -->b</title><subject><![CDATA[c]]>d</subject></r>",
         "Core|Title|a\nCore|Title|b\nCore|Subject|c\nCore|Subject|d\n"},
        {"<r><title>Fish &amp; Chips &#x263A;</title></r>", "Core|Title|Fish & Chips \u263A\n"},
        {"<?xml version=\"1.0\" encoding=\"windows-1252\"?><r><title>caf\xE9</title></r>", "Core|Title|caf\u00E9\n"},
        {"", ""},
        {"<!DOCTYPE r><r><title>x</title></r>", kRejected},
        {"<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [<!ENTITY lol \"lol\"><!ENTITY lol1 \"&lol;&lol;&lol;\">]>"
         "<r><title>&lol1;</title></r>",
         kRejected},
        {"<r><title>x</r>", "error: XML syntax error on line 1: mismatched tag"},
        {"<r><title>&nbsp;</title></r>", "error: XML syntax error on line 1: undefined entity"},
        {"<?xml version=\"1.0\" encoding=\"utf-16\"?><r/>", "error: unsupported XML charset \"utf-16\""},
    };
    // The XML is added to the failure message because all rows share this one assertion, and the
    // line number alone would not tell which row failed.
    for (const auto& [xml, want] : cases)
        EXPECT_EQ(show(parseSimpleXML("Core", xml, coreFieldKeys)), want) << xml;
}

TEST(ParseSimpleXML, ExtendedPropertiesReadOnlyTheirKeys) {
    // Pages, Words, DocSecurity, HeadingPairs and HyperlinkBase must not show up, so appFieldKeys
    // works as an allow list. The vt:lpstr with the text Title lies deep inside HeadingPairs and
    // checks that nothing leaks out of an element that is not read.
    std::string app = appProperties(
        "<Template>Normal.dotm</Template><TotalTime>12</TotalTime><Pages>3</Pages><Words>500</Words>"
        "<Application>Microsoft Office Word</Application><DocSecurity>0</DocSecurity>"
        "<HeadingPairs><vt:vector size=\"2\" baseType=\"variant\"><vt:variant><vt:lpstr>Title</vt:lpstr></vt:variant>"
        "<vt:variant><vt:i4>1</vt:i4></vt:variant></vt:vector></HeadingPairs>"
        "<Company>Acme</Company><Manager>Eve</Manager><AppVersion>16.0000</AppVersion>"
        "<HyperlinkBase>http://x</HyperlinkBase>");
    // The parser is the one used for core properties; only the section and the key table differ.
    // Keys here keep the element's spelling, as in TotalTime, whereas the core table turns
    // lastModifiedBy into "Last Modified By".
    EXPECT_EQ(show(parseSimpleXML("Application", app, appFieldKeys)),
              "Application|Template|Normal.dotm\nApplication|TotalTime|12\n"
              "Application|Application|Microsoft Office Word\nApplication|Company|Acme\n"
              "Application|Manager|Eve\nApplication|AppVersion|16.0000\n");
}

TEST(ParseCustomXML, Properties) {
    // The key comes from the property's name attribute and the value from the text below it,
    // whether direct, in a typed child or in a vector. A vector of two strings thus gives two
    // fields with the same key. Typed values stay plain text, so an i4 of 42 is shown as 42. A
    // property without a name falls back to "Custom Property", and one whose text is blank gives
    // no field.
    const std::pair<std::string, std::string> cases[] = {
        {customProperties(customProperty("Client", " Acme ") + customProperty("Project", "Blue")),
         "Custom|Client|Acme\nCustom|Project|Blue\n"},
        {customProperties("<property fmtid=\"x\" pid=\"2\"><vt:lpwstr>orphan</vt:lpwstr></property>"),
         "Custom|Custom Property|orphan\n"},
        {customProperties("<property name=\"Tags\"><vt:vector size=\"2\" baseType=\"lpwstr\">"
                          "<vt:lpwstr>one</vt:lpwstr><vt:lpwstr>two</vt:lpwstr></vt:vector></property>"),
         "Custom|Tags|one\nCustom|Tags|two\n"},
        {customProperties("<property name=\"N\"><vt:i4>42</vt:i4></property><property name=\"B\"><vt:bool>true"
                          "</vt:bool></property><property name=\"D\"><vt:filetime>2024-01-02T00:00:00Z</vt:filetime>"
                          "</property><property name=\"E\"><vt:lpwstr> </vt:lpwstr></property>"),
         "Custom|N|42\nCustom|B|true\nCustom|D|2024-01-02T00:00:00Z\n"},
        // The first attribute named "name", in any namespace, names it.
        {"<Properties><p:property xmlns:p=\"urn:p\" xmlns:q=\"urn:q\" q:name=\"First\" name=\"Second\">v"
         "</p:property></Properties>",
         "Custom|First|v\n"},
        // Text outside property elements is not taken.
        {"<Properties>loose<property name=\"A\">a</property>after</Properties>", "Custom|A|a\n"},
        {"<!DOCTYPE Properties><Properties/>", kRejected},
        {"<Properties><property name=\"A\">", "error: XML syntax error on line 1: no element found"},
    };
    for (const auto& [xml, want] : cases) EXPECT_EQ(show(parseCustomXML(xml)), want) << xml;
}

// A part that repeats one element or splits one value into countless
// pieces gives at most propertyFieldLimit fields, then an error.
TEST(PropertyParts, FieldCountIsBounded) {
    auto repeated = [](std::string_view piece, std::size_t n) {
        std::string out;
        for (std::size_t i = 0; i < n; ++i) out += piece;
        return out;
    };
    // The count is spelled out rather than built from propertyFieldLimit, so a limit that changes
    // in the message has to be changed here too.
    const std::string limitError = "error: more than 10000 property values";
    const std::string core = coreProperties(repeated("<dc:title>t</dc:title>", propertyFieldLimit));
    // The limit itself is still allowed. One value more, as in the next check, replaces the whole
    // result with an error instead of returning a shortened list.
    EXPECT_EQ(parseSimpleXML("Core", core, coreFieldKeys)->size(), propertyFieldLimit);
    EXPECT_EQ(show(parseSimpleXML("Core", coreProperties(repeated("<dc:title>t</dc:title>", propertyFieldLimit + 1)),
                                  coreFieldKeys)),
              limitError);
    // One title element is enough to cross the limit: each empty comment ends a piece of text, so
    // propertyFieldLimit + 1 copies of the letter and comment give that many separate values.
    EXPECT_EQ(show(parseSimpleXML("Core", "<r><title>" + repeated("a<!---->", propertyFieldLimit + 1) + "</title></r>",
                                  coreFieldKeys)),
              limitError);
    // Custom properties have their own parser but must stop at the same bound with the same
    // message.
    EXPECT_EQ(show(parseCustomXML(customProperties(repeated(customProperty("P", "v"), propertyFieldLimit + 1)))),
              limitError);
}

TEST(InspectOOXML, FieldsSortedBySectionThenKey) {
    OfficePackage p;
    // Title is given before Creator, Company before Application and Zeta before Alpha, so output
    // left in document order would fail. The two Alpha values share section and key and are
    // expected in the order they were added.
    p.core = coreProperties("<dc:title>Report</dc:title><dc:creator>alice</dc:creator>");
    p.app = appProperties("<Company>Acme</Company><Application>Microsoft Office Word</Application>");
    p.custom = customProperties(customProperty("Zeta", "z") + customProperty("Alpha", "a1") +
                                customProperty("Alpha", "a2"));
    // The anchor in the body yields a row of its own that names word/document.xml, separate from
    // the row for word/comments.xml.
    p.main = wordBody("<w:p><w:commentRangeStart w:id=\"0\"/></w:p>");
    // For the first two parts the key tells what was found and the value is the part's name. The
    // thumbnail gives no field here.
    p.extra = {{.name = "word/comments.xml", .data = "<c/>"},
               {.name = "customXml/item1.xml", .data = "<b/>"},
               {.name = "docProps/thumbnail.jpeg", .data = "jpeg"}};
    EXPECT_EQ(inspect(p),
              "Application|Application|Microsoft Office Word\n"
              "Application|Company|Acme\n"
              "Core|Creator|alice\n"
              "Core|Title|Report\n"
              "Custom|Alpha|a1\n"
              "Custom|Alpha|a2\n"
              "Custom|Zeta|z\n"
              "Office Package|Custom XML data|customXml/item1.xml\n"
              "Office Package|Word comments|word/comments.xml\n"
              "Office Package|Word revisions or comment anchors|word/document.xml\n");
}

TEST(InspectOOXML, ResidualPartsInArchiveOrder) {
    OfficePackage deck;
    deck.extension = ".pptx";
    // With the core and app parts gone, the fields expected below come from leftover parts alone.
    deck.core.reset();
    deck.app.reset();
    // These rows tie on section and key, so sorting must keep ties in archive order: notesSlide2
    // stays ahead of notesSlide1. Comparing values as well would move the _rels entry to the
    // front. The relationships part of a notes slide is reported like the slide itself, while the
    // ordinary slide is not.
    deck.extra = {{.name = "ppt/notesSlides/notesSlide2.xml", .data = "<n/>"},
                  {.name = "ppt/notesSlides/_rels/notesSlide2.xml.rels", .data = "<r/>"},
                  {.name = "ppt/notesSlides/notesSlide1.xml", .data = "<n/>"},
                  {.name = "ppt/slides/slide1.xml", .data = "<s/>"}};
    EXPECT_EQ(inspect(deck),
              "Office Package|PowerPoint notes or comments|ppt/notesSlides/notesSlide2.xml\n"
              "Office Package|PowerPoint notes or comments|ppt/notesSlides/_rels/notesSlide2.xml.rels\n"
              "Office Package|PowerPoint notes or comments|ppt/notesSlides/notesSlide1.xml\n");

    // The Word body rule applies to Word packages only.
    OfficePackage sheet;
    sheet.extension = ".xlsx";
    sheet.extra = {{.name = "word/document.xml", .data = wordBody("<w:ins/>")},
                   {.name = "xl/comments1.xml", .data = "<c/>"}};
    EXPECT_EQ(inspect(sheet), "Office Package|Excel comments or collaboration metadata|xl/comments1.xml\n");
}

// Re-inspection of a written copy scans for what remains in the same walk:
// the same fields, and the strict scan's warnings, or none where that scan
// fails (a package without property parts passes only the lenient check).
TEST(InspectOOXML, ResidualScanInTheSameWalk) {
    OfficePackage full;
    full.extra = {{.name = "word/comments.xml", .data = "<c/>"},
                  {.name = "word/people.xml", .data = "<w15:people xmlns:w15=\"x\"><w15:person w15:author=\"Ana\"/></w15:people>"}};
    OfficePackage bare = full;
    bare.core.reset();
    bare.app.reset();
    TempDir dir;
    for (const auto& [name, p] : {std::pair{"full.docx", full}, std::pair{"bare.docx", bare}}) {
        SCOPED_TRACE(name);
        const std::string path = dir.write(name, p.build());
        // One memo per package, shared by the three reads of the same path below.
        ZipMemo memo;
        // The marker shows whether the call replaced the vector or left it alone. After a
        // successful strict scan it must be gone; after a failed one it must still be the only
        // entry.
        std::vector<std::string> residual = {"stale"};
        const std::string fields = show(inspectOOXML(path, memo, residual));
        // Asking for the leftovers must not change the fields, not even for the bare package,
        // where the strict scan fails.
        EXPECT_EQ(fields, show(inspectOOXML(path, memo)));
        auto strict = ooxmlResidualWarnings(path, ResidualCheck::Strict, memo);
        if (strict) {
            EXPECT_EQ(residual, *strict);
            EXPECT_EQ(residual.size(), 3u);  // the comments, the people part, the person it names
        } else {
            EXPECT_EQ(residual, std::vector<std::string>{"stale"});
        }
        // Fixes which branch has to run for which file; otherwise a strict scan that failed for
        // both would pass through the else branch unnoticed. The name is a char pointer, so it is
        // made a string to compare text and not addresses.
        EXPECT_EQ(bool(strict), std::string(name) == "full.docx");
    }
}

TEST(InspectOOXML, Errors) {
    OfficePackage doctype;
    doctype.core = withDoctype(coreProperties("<dc:title>x</dc:title>"), "<!DOCTYPE cp:coreProperties>");
    OfficePackage doctypeApp;
    doctypeApp.app = withDoctype(appProperties(""), "<!DOCTYPE Properties [<!ENTITY x \"y\">]>\n");
    OfficePackage unsafe;
    unsafe.extra = {{.name = "word/media/a?.png", .data = "png"}};
    OfficePackage laterUnsafe;  // refused although it is no property part
    laterUnsafe.extra = {{.name = "word/media/nul.png", .data = "png"}};
    OfficePackage body1252;
    // The property parser accepts windows-1252, as the café case above shows, but the scan of the
    // Word body refuses it. The same declaration therefore ends in an error here.
    body1252.main = "<?xml version=\"1.0\" encoding=\"windows-1252\"?><w:document xmlns:w=\"" +
                    std::string(nsWordprocessingML) + "\"/>";
    // The start of each message tells which stage gave up: parsing a property part, checking the
    // package's entry names, or scanning the body.
    const std::pair<OfficePackage, std::string> cases[] = {
        {doctype, "error: parse docProps/core.xml: potentially unsafe XML: rejected DOCTYPE declaration"},
        {doctypeApp, "error: parse docProps/app.xml: potentially unsafe XML: rejected DOCTYPE declaration"},
        {unsafe,
         "error: invalid Office package: unsafe zip entry \"word/media/a?.png\" (Windows-reserved character '?')"},
        {laterUnsafe, "error: invalid Office package: unsafe zip entry \"word/media/nul.png\" (Windows reserved name)"},
        {body1252, "error: scan word/document.xml for tracked changes: unsupported XML charset \"windows-1252\""},
    };
    for (const auto& [p, want] : cases) EXPECT_EQ(inspect(p), want);

    TempDir dir;
    ZipMemo memo;
    EXPECT_EQ(show(inspectOOXML(dir.file("gone.docx"), memo)),
              "error: open Office package: open " + dir.file("gone.docx") + ": no such file or directory");
    // The explicit length 8 and the 504 zero bytes make a file of 512 bytes. It is still reported
    // as an invalid zip, with a bracketed hint about the kind of document added to the usual text.
    EXPECT_EQ(show(inspectOOXML(dir.write("locked.docx", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) +
                                                             std::string(504, '\0')),
                                memo)),
              "error: open Office package: zip: not a valid zip file (this is an encrypted or legacy Office "
              "document, not an Office Open XML package)");
}

TEST(InspectOOXML, InspectionReportsOfficeFiles) {
    OfficePackage p;
    p.core = coreProperties("<dc:creator>alice</dc:creator>");
    p.app = appProperties("<Application>LibreOffice/7.6</Application>");
    TempDir dir;
    ZipMemo memo;
    FileReport report = inspectPath(dir.write("a.docx", p.build()), memo);
    EXPECT_EQ(report.status, FileStatus::Ready);
    // Creator and Application make the two fields; the one suspicious trace is the LibreOffice
    // value.
    EXPECT_EQ(report.summary, "2 metadata fields, 1 suspicious trace(s)");
    EXPECT_EQ(report.risk.level, "High");
    // Has to be fatal, since the lines below dereference the fields.
    ASSERT_TRUE(report.fields);
    // Index 0 is the Application field although the core part was set first, because the section
    // "Application" sorts before "Core". Unlike the bare reader's output, a field in the report
    // carries a label.
    EXPECT_EQ((*report.fields)[0].label, "Application");
    // The match is given in lower case although the value reads LibreOffice/7.6.
    EXPECT_EQ((*report.fields)[0].suspiciousMatch, "libreoffice");
}

}  // namespace
}  // namespace blandify
