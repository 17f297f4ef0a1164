/*
 * Pins down, by exact text, how the privacy preset strips an Office package. Two checks decide by
 * entry name which parts are dropped, a third decides which remaining XML bodies are scrubbed, and
 * the scrub itself works on a part's text, taking the part name to tell apart workbooks, tables
 * and Word bodies. The drop checks are linked: the names and labels gathered for dropped parts are
 * what the relationship check looks up. Expected results are compared as whole strings, so a
 * change to bytes that should have been left alone fails too.
 */
#include "engine/ooxml/privacy_scrub.hpp"

#include <gtest/gtest.h>

#include "engine/ooxml/package_check.hpp"

namespace blandify {
namespace {

// Passes the preset on exactly as written, so the tests can hand in odd case and padding; the
// other settings keep their defaults.
BatchRequest withPreset(std::string preset) {
    BatchRequest r;
    r.preset = std::move(preset);
    return r;
}

// An empty label stands for a part that is kept. The names are matched whole and without regard to
// case: "XL/Metadata" goes while "ppt/metadata.xml" stays. The relationships of a custom XML item
// are kept by this check, because dropWithDescribedPart decides about them once the item itself is
// known to be dropped.
TEST(DropForPrivacy, RulesUnderThePrivacyPresetOnly) {
    // Spaces and capitals around the preset name must not switch the privacy rules off.
    const BatchRequest privacy = withPreset(" PRIVACY ");
    const std::pair<std::string, std::string> cases[] = {
        {"docProps/thumbnail.jpeg", "Package thumbnail"},
        {"docProps/Thumbnail.wmf", "Package thumbnail"},
        {"ppt/metadata", "Generator roundtrip metadata"},
        {"XL/Metadata", "Generator roundtrip metadata"},
        {"ppt/metadata.xml", ""},
        {"word/comments.xml", "Word comments"},
        {"customXml/item1.xml", "Custom XML data"},
        {"customXml/_rels/item1.xml.rels", ""},
        {"ppt/notesSlides/notesSlide1.xml", "PowerPoint notes or comments"},
        {"word/people.xml", "Word collaboration metadata"},
        {"word/document.xml", ""},
        {"docProps/core.xml", ""},
    };
    for (const auto& [name, label] : cases) {
        EXPECT_EQ(dropForPrivacy(name, privacy).value_or(""), label) << name;
        // The same names under another preset give no label, so it is the preset that causes the
        // drop and not the name alone.
        EXPECT_FALSE(dropForPrivacy(name, withPreset("personal"))) << name;
    }
}

// The described part is found by taking "_rels/" and the final ".rels" out of the name:
// "word/_rels/comments.xml.rels" gives "word/comments.xml", and the relationships inherit that
// part's label. "_rels/.rels" belongs to the package itself, and "word/comments.xml.rels" does not
// lie in a _rels folder, so neither matches a dropped part.
TEST(DropWithDescribedPart, RelationshipsOfDroppedParts) {
    const DroppedParts dropped = {{"word/comments.xml", "Word comments"}, {"customXml/item1.xml", "Custom XML data"}};
    EXPECT_EQ(dropWithDescribedPart("word/_rels/comments.xml.rels", dropped).value_or(""), "Word comments");
    EXPECT_EQ(dropWithDescribedPart("customXml/_rels/item1.xml.rels", dropped).value_or(""), "Custom XML data");
    EXPECT_FALSE(dropWithDescribedPart("word/_rels/document.xml.rels", dropped));
    EXPECT_FALSE(dropWithDescribedPart("_rels/.rels", dropped));
    EXPECT_FALSE(dropWithDescribedPart("word/comments.xml.rels", dropped));
}

// Folder and extension both count, in any case, as "XL/workbook.XML" shows. Relationship parts lie
// below the same folders but are left out, since their names end in ".rels", and so are media
// files and the parts under docProps and customXml.
TEST(ShouldScrubBodyForPrivacy, XMLPartsOfTheDocumentFolders) {
    const BatchRequest privacy = withPreset("Privacy");
    const std::pair<std::string, bool> cases[] = {
        {"ppt/slides/slide1.xml", true}, {"word/document.xml", true}, {"XL/workbook.XML", true},
        {"docProps/app.xml", false},     {"ppt/slides/_rels/slide1.xml.rels", false},
        {"ppt/media/a.png", false},      {"customXml/item1.xml", false},
    };
    for (const auto& [name, want] : cases) {
        EXPECT_EQ(shouldScrubBodyForPrivacy(name, privacy), want) << name;
        EXPECT_FALSE(shouldScrubBodyForPrivacy(name, withPreset("morvantel"))) << name;
    }
}

// A matching value is replaced as a whole by "Shape", so "Google Shape;55;p13" leaves no trailing
// numbers behind. A term has to end where the word ends, which is why "googled" stays. In the last
// case the double quote inside title='x"' must not be taken for the start or end of a value, or
// the name after it would be missed.
TEST(ScrubGeneratorFingerprints, ShapeNamesInsideTagsOnly) {
    const std::pair<std::string, std::string> cases[] = {
        {R"(<p:cNvPr id="2" name="Google Shape;55;p13"/>)", R"(<p:cNvPr id="2" name="Shape"/>)"},
        {R"(<p:cNvPr id="3" name="Title 1"/>)", R"(<p:cNvPr id="3" name="Title 1"/>)"},
        {R"(<pic altname="Designed in Canva" name="canva.com/x"/>)", R"(<pic altname="Shape" name="Shape"/>)"},
        {R"(<a name="googled"/>)", R"(<a name="googled"/>)"},
        // Text and comments are the author's, not names.
        {R"(<a:t>set name="Google Sheet"</a:t><!-- name="Google x" -->)",
         R"(<a:t>set name="Google Sheet"</a:t><!-- name="Google x" -->)"},
        // A value never spans markup.
        {R"(<a x="1" name="Google <b>"/>)", R"(<a x="1" name="Google <b>"/>)"},
        {R"(<a title='x"' name="Google Shape;1"/>)", R"(<a title='x"' name="Shape"/>)"},
    };
    for (const auto& [in, want] : cases) {
        // No part name is given here, and such a call must scrub shape names without producing
        // warnings.
        auto out = scrubGeneratorFingerprints(in);
        EXPECT_EQ(out.text, want) << in;
        EXPECT_TRUE(out.warnings.empty());
    }
}

// Formulas refer to sheets, defined names, tables and their columns by name:
// renaming one shows #NAME? in every formula that uses it.
TEST(ScrubGeneratorFingerprints, NamesFormulasReferToAreKeptWithAWarning) {
    // Builds the full warning expected for one name. The name is given in its decoded form, as a
    // user sees it, not as it is escaped in the XML.
    auto kept = [](std::string_view label, std::string_view name, std::string_view part) {
        return std::string(label) + " \"" + std::string(name) + "\" still contains a generator term (" +
               std::string(part) + "). Blandify leaves it as it is because formulas refer to it by name.";
    };
    const std::string workbook =
        R"(<workbook><sheets><sheet name="Google Forecast" sheetId="1"/><sheet name="Data" sheetId="2"/>)"
        R"(<x:sheet name="Google R&amp;D" sheetId="3"/></sheets>)"
        R"(<definedNames><definedName name="canva.com_range">'Google Forecast'!$A$1</definedName></definedNames>)"
        R"(</workbook>)";
    // The text must come back byte for byte, with the findings reported in document order. The
    // prefixed x:sheet counts as a sheet, its "Google R&amp;D" is reported as "Google R&D", and
    // "Data" gives no warning.
    auto book = scrubGeneratorFingerprints(workbook, "xl/workbook.xml");
    EXPECT_EQ(book.text, workbook);
    EXPECT_EQ(book.warnings, (std::vector<std::string>{kept("Sheet name", "Google Forecast", "xl/workbook.xml"),
                                                       kept("Sheet name", "Google R&D", "xl/workbook.xml"),
                                                       kept("Defined name", "canva.com_range", "xl/workbook.xml")}));

    const std::string table =
        R"(<table id="1" name="Canva.com_T" displayName="Canva.com_T" ref="A1:B2"><tableColumns count="2">)"
        R"(<tableColumn id="1" name="Google Revenue"/><tableColumn id="2" name="Cost"/></tableColumns></table>)";
    // The table carries the term in both name and displayName but is reported once; its column is
    // reported separately, and the column "Cost" not at all.
    auto tables = scrubGeneratorFingerprints(table, "xl/tables/table1.xml");
    EXPECT_EQ(tables.text, table);
    EXPECT_EQ(tables.warnings,
              (std::vector<std::string>{kept("Table name", "Canva.com_T", "xl/tables/table1.xml"),
                                        kept("Table column name", "Google Revenue", "xl/tables/table1.xml")}));

    // Shapes and objects in a workbook's drawings are still scrubbed.
    auto drawing = scrubGeneratorFingerprints(R"(<xdr:cNvPr id="2" name="Google Shape;1"/>)", "xl/drawings/drawing1.xml");
    EXPECT_EQ(drawing.text, R"(<xdr:cNvPr id="2" name="Shape"/>)");
    EXPECT_TRUE(drawing.warnings.empty());
}

// The uri attribute decides, so a term in id changes nothing. Removal also works from the inside
// out: an extension with a neutral uri goes when one nested in it matches, as with {3} around
// canva-x, while {3} around {4} stays whole.
TEST(ScrubGeneratorFingerprints, ExtensionElementsFollowNesting) {
    const std::pair<std::string, std::string> cases[] = {
        // Removed with its content; another uri and the list stay.
        {R"(<p:extLst><p:ext uri="GoogleSlidesCustomDataVersion2"><go:data r:id="x"/></p:ext>)"
         R"(<p:ext uri="{BB962C8B}"><p14:id val="1"/></p:ext></p:extLst>)",
         R"(<p:extLst><p:ext uri="{BB962C8B}"><p14:id val="1"/></p:ext></p:extLst>)"},
        {R"(<extLst><ext uri="google"/></extLst>)", R"(<extLst></extLst>)"},
        // A self-closing one ends at its own "/>", not at a later end tag.
        {R"(<a:extLst><a:ext uri="Google"/><a:ext uri="{1}"><b/></a:ext></a:extLst>)",
         R"(<a:extLst><a:ext uri="{1}"><b/></a:ext></a:extLst>)"},
        // Nested extensions go with their parent.
        {R"(<r><a:ext uri="http://customooxmlschemas.google.com/"><c><a:ext uri="{2}"><d/></a:ext></c></a:ext><e/></r>)",
         R"(<r><e/></r>)"},
        {R"(<r><a:ext uri="{3}"><a:extLst><a:ext uri="canva-x"/></a:extLst></a:ext><e/></r>)", R"(<r><e/></r>)"},
        {R"(<r><a:ext uri="{3}"><a:ext uri="{4}"><f/></a:ext></a:ext></r>)",
         R"(<r><a:ext uri="{3}"><a:ext uri="{4}"><f/></a:ext></a:ext></r>)"},
        // Markup-like text in comments and quoted values is not markup.
        {R"(<r><a:ext uri="google" t="x/>y"><!-- </a:ext> --><b t="1>2"/><![CDATA[</a:ext>]]></a:ext><e/></r>)",
         R"(<r><e/></r>)"},
        // No end tag: left as it is.
        {R"(<r><a:ext uri="google"><f/></r>)", R"(<r><a:ext uri="google"><f/></r>)"},
        // Not an element.
        {R"(<r><!-- <ext uri="google"/> --></r>)", R"(<r><!-- <ext uri="google"/> --></r>)"},
        {R"(<r><ext id="google"/></r>)", R"(<r><ext id="google"/></r>)"},
    };
    for (const auto& [in, want] : cases) {
        auto out = scrubGeneratorFingerprints(in);
        EXPECT_EQ(out.text, want) << in;
    }
}

// Well-formedness is checked after a change, not before it. The same mismatched tags therefore
// pass in a part without a generator term, but give an error in a part where a name was rewritten.
TEST(ScrubPartForPrivacy, ChangedPartsMustStayWellFormed) {
    auto good = scrubPartForPrivacy("ppt/slides/slide1.xml",
                                    R"(<p:sld xmlns:p="urn:p"><p:cNvPr name="Google Shape;1"/></p:sld>)");
    ASSERT_TRUE(good) << good.error().text();
    EXPECT_EQ(good->text, R"(<p:sld xmlns:p="urn:p"><p:cNvPr name="Shape"/></p:sld>)");
    EXPECT_EQ(validateXML(good->text), std::nullopt);

    // Broken already and untouched: not this pass's business.
    const std::string broken = "<a><b></a>";
    auto untouched = scrubPartForPrivacy("word/x.xml", broken);
    ASSERT_TRUE(untouched);
    EXPECT_EQ(untouched->text, broken);

    // The term in the name forces a rewrite, which brings this part to the check that the
    // untouched one never reached. The error names the part and carries the parser's own message.
    auto bad = scrubPartForPrivacy("word/x.xml", R"(<a><b name="Google Doc"></a>)");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().text(),
              "validate Office package: word/x.xml is not valid XML after scrubbing: XML syntax error on line 1: "
              "mismatched tag");
}

// With the comments part dropped, range markers and references would point at comments that no
// longer exist. An anchor written as a start and end tag goes as a pair, and the run that held the
// reference stays behind empty. The word commentReference in text or in an XML comment is not an
// anchor.
TEST(ScrubPartForPrivacy, WordCommentAnchorsGoWithTheirComments) {
    const std::string body =
        R"(<w:document xmlns:w="urn:w"><w:p><w:commentRangeStart w:id="0"/><w:r><w:t>x</w:t></w:r>)"
        R"(<w:commentRangeEnd w:id="0"></w:commentRangeEnd><w:r><w:commentReference w:id="0"/></w:r>)"
        R"(<w:r><w:t>commentReference</w:t></w:r><!-- <w:commentReference w:id="1"/> --></w:p></w:document>)";
    auto word = scrubPartForPrivacy("word/document.xml", body);
    ASSERT_TRUE(word) << word.error().text();
    EXPECT_EQ(word->text, R"(<w:document xmlns:w="urn:w"><w:p><w:r><w:t>x</w:t></w:r><w:r></w:r>)"
                          R"(<w:r><w:t>commentReference</w:t></w:r><!-- <w:commentReference w:id="1"/> --></w:p>)"
                          R"(</w:document>)");
    // The same body under a PowerPoint name comes back unchanged, so the part name decides whether
    // anchors are removed.
    auto slide = scrubPartForPrivacy("ppt/slides/slide1.xml", body);
    ASSERT_TRUE(slide);
    EXPECT_EQ(slide->text, body);
}

}  // namespace
}  // namespace blandify
