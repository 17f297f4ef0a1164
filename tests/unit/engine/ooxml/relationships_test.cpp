/*
 * Checks lookups and edits on the XML text of content type and relationship parts, with strings as
 * input and no package on disk. One group of tests asks whether an entry exists, a second adds or
 * retypes the entries for the property parts, and a third removes the entries of dropped parts.
 * Edits are compared as whole strings, so text outside the edited entry has to come back
 * unchanged. The path helpers are tested alongside, as a relative target names a part only
 * together with the folder of its relationships part.
 */
#include "engine/ooxml/relationships.hpp"

#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "engine/ooxml/package_check.hpp"

namespace blandify {
namespace {

// Adds the leading slash itself, so callers pass the part name as it stands in the archive.
// Attribute order and spacing must equal what ensureDocPropsContentTypes writes, because the tests
// compare complete strings.
std::string override_(std::string_view part, std::string_view type) {
    return "<Override PartName=\"/" + std::string(part) + "\" ContentType=\"" + std::string(type) + "\"/>";
}

// The target is written exactly as given, without an added slash, so a case can choose either
// form. The order Id, Type, Target is also the one expected of newly added links.
std::string rel(std::string_view id, std::string_view type, std::string_view target) {
    return "<Relationship Id=\"" + std::string(id) + "\" Type=\"" + std::string(type) + "\" Target=\"" +
           std::string(target) + "\"/>";
}

std::string rels(const std::string& body) {
    return "<Relationships xmlns=\"" + std::string(nsRelationships) + "\">" + body + "</Relationships>";
}

TEST(OverridesAndRelationships, ExactMatches) {
    const std::string types =
        "<Types xmlns='" + std::string(nsContentTypes) + "' xmlns:x='urn:x'>"
        "<Override PartName='/a.xml' ContentType='t/a'/>"
        "<Override PartName='/b.xml' x:PartName='/c.xml' ContentType='t/c'/>"
        "<Default Extension='xml' ContentType='t/d'/></Types>";
    EXPECT_TRUE(contentTypesHasOverride(types, "/a.xml", "t/a"));
    // The comparison is exact: a change of case or a missing leading slash is a miss.
    EXPECT_FALSE(contentTypesHasOverride(types, "/A.xml", "t/a"));
    EXPECT_FALSE(contentTypesHasOverride(types, "a.xml", "t/a"));
    EXPECT_FALSE(contentTypesHasOverride(types, "/b.xml", "t/c"));  // the last PartName counts
    EXPECT_TRUE(contentTypesHasOverride(types, "/c.xml", "t/c"));
    // The Default entry would give /d.xml this type through its extension, but only Override
    // entries are asked about.
    EXPECT_FALSE(contentTypesHasOverride(types, "/d.xml", "t/d"));
    // The part is listed, but with another type, and the input then ends unclosed. The answer is a
    // plain false, with no separate error.
    EXPECT_FALSE(contentTypesHasOverride("<Types><Override PartName='/a.xml' ContentType='t/a'>", "/a.xml", "t/x"));
    // A match found before the input turns bad still counts.
    EXPECT_TRUE(contentTypesHasOverride("<Types><Override PartName='/a.xml' ContentType='t/a'/><", "/a.xml", "t/a"));

    // This local string hides the rels function for the rest of the test.
    const std::string rels =
        "<Relationships xmlns='" + std::string(nsRelationships) + "'>"
        "<Relationship Id='1' Type='t' Target='/word/document.xml' TargetMode='External'/>"
        "<Relationship Id='2' Type='u' Target='//twice.xml'/></Relationships>";
    // The link is marked External and still counts, so this lookup compares only target and type.
    EXPECT_TRUE(relationshipsHasTarget(rels, "word/document.xml", "t"));
    EXPECT_TRUE(relationshipsHasTarget(rels, "/word/document.xml", "t"));
    EXPECT_FALSE(relationshipsHasTarget(rels, "word/document.xml", "T"));
    EXPECT_TRUE(relationshipsHasTarget(rels, "//twice.xml", "u"));  // one slash removed on each side
    // The stored //twice.xml becomes /twice.xml, while the name asked for becomes twice.xml, so
    // the two differ.
    EXPECT_FALSE(relationshipsHasTarget(rels, "/twice.xml", "u"));
    // A DOCTYPE in front rules out a match even though the link follows it unchanged. Input that
    // can't be read as XML, as on the next line, gives false as well.
    EXPECT_FALSE(relationshipsHasTarget("<!DOCTYPE r>" + rels, "word/document.xml", "t"));
    EXPECT_FALSE(relationshipsHasTarget("\xFF\xFE", "word/document.xml", "t"));
}

TEST(EnsureDocPropsContentTypes, AddsOnlyWhatHasNoOverride) {
    const std::string head = "<Types xmlns=\"urn:t\">";
    const std::string coreOther = override_("docProps/core.xml", "text/plain");
    // The flags stand for core, app and custom, in that order. An override counts as present by
    // its part name alone: the core entry with type text/plain is neither corrected nor doubled,
    // and only the app entry is added.
    EXPECT_EQ(ensureDocPropsContentTypes(head + coreOther + "</Types>", true, true, false),
              head + coreOther + override_("docProps/app.xml", ctExtendedProperties) + "</Types>");
    // The closing tag is found despite its prefix, its different case and the space before its
    // end, and it keeps that spelling in the output.
    EXPECT_EQ(ensureDocPropsContentTypes(head + "</ct:TYPES >", true, false, true),
              head + override_("docProps/core.xml", ctCoreProperties) +
                  override_("docProps/custom.xml", ctCustomProperties) + "</ct:TYPES >");
    EXPECT_EQ(ensureDocPropsContentTypes(head + coreOther + "</Types>", true, false, false), head + coreOther + "</Types>");
    // A self-closed root has no closing tag to insert before, so the text comes back unchanged
    // even with all three flags set.
    EXPECT_EQ(ensureDocPropsContentTypes("<Types/>", true, true, true), "<Types/>");
}

TEST(EnsureDocPropsRelationships, AddsWithFreeIds) {
    // Two Ids of the core series are taken by unrelated targets, so the new core link gets the
    // number 3. The app part is already linked with the standard type through an absolute target,
    // so it gets no second link. The custom Id is free and is used without a number.
    const std::string taken = rel("rIdBlandifyCore", "x", "a.xml") + rel("rIdBlandifyCore2", "x", "b.xml") +
                              rel("rIdBlandifyApp", relExtendedProperties, "/docProps/app.xml");
    EXPECT_EQ(ensureDocPropsRelationships(rels(taken), true, true, true),
              rels(taken + rel("rIdBlandifyCore3", relCoreProperties, "docProps/core.xml") +
                   rel("rIdBlandifyCustom", relCustomProperties, "docProps/custom.xml")));
    EXPECT_EQ(ensureDocPropsRelationships(rels(taken), false, true, false), rels(taken));
}

// Older writers link the property parts with other types; the rebuilt parts
// are linked with the standard ones, in place, so that nothing is added twice.
TEST(EnsureDocPropsRelationships, RetypesLinksToThePropertyParts) {
    const std::string legacyCore = "http://schemas.openxmlformats.org/officedocument/2006/relationships/metadata/core-properties";
    const std::string packageApp = "http://schemas.openxmlformats.org/package/2006/relationships/metadata/extended-properties";
    const std::string doc = rel("rId1", relOfficeDocument, "word/document.xml");
    // Only the Type values change. The Ids stay, and so does the way each target is written, one
    // with a leading slash and one without.
    EXPECT_EQ(ensureDocPropsRelationships(rels(doc + rel("rId2", legacyCore, "docProps/core.xml") +
                                               rel("rId3", packageApp, "/docProps/app.xml")),
                                          true, true, false),
              rels(doc + rel("rId2", relCoreProperties, "docProps/core.xml") +
                   rel("rId3", relExtendedProperties, "/docProps/app.xml")));
    // Single quotes, a prefix, Type after Target, a '>' inside a value.
    EXPECT_EQ(retypeRelationships("<r:Relationship Target='docProps/core.xml' Id='a>b' Type='old'/><Other Type='old' "
                                  "Target='docProps/core.xml'/>",
                                  "docProps/core.xml", "new"),
              "<r:Relationship Target='docProps/core.xml' Id='a>b' Type='new'/><Other Type='old' "
              "Target='docProps/core.xml'/>");
    // A standard link already there: a second, odd one is left as it is.
    const std::string both = doc + rel("rId2", relCoreProperties, "docProps/core.xml") + rel("rId3", "urn:x", "docProps/core.xml");
    // Retyping rId3 too would leave two links of the core type to the same part.
    EXPECT_EQ(ensureDocPropsRelationships(rels(both), true, false, false), rels(both));
}

TEST(RelationshipHelpers, RawTextLookups) {
    // The target inside the R element is found too, so the lookup goes by the attribute text and
    // not by the element's name.
    const std::string text = R"(<Relationship Id="rId7" Target="/docProps/core.xml"/><R Id='x' Target="a.xml"/>)";
    EXPECT_TRUE(relationshipTargetExists(text, "docProps/core.xml"));
    EXPECT_TRUE(relationshipTargetExists(text, "/docProps/core.xml"));
    EXPECT_TRUE(relationshipTargetExists(text, "a.xml"));
    // The whole value has to match; the end of a longer path is not enough.
    EXPECT_FALSE(relationshipTargetExists(text, "core.xml"));
    // A taken Id gets a number appended, starting at 2, so rId7 becomes rId72. A free one, as on
    // the next line, is returned as it is.
    EXPECT_EQ(nextRelationshipID(text, "rId7"), "rId72");
    EXPECT_EQ(nextRelationshipID(text, "rId8"), "rId8");
    EXPECT_EQ(nextRelationshipID(text, "x"), "x");  // single quotes are not looked for
}

TEST(InsertBeforeClosingElement, BeforeTheLastClosingTag) {
    // Each row holds the text, the element name and the result, with a plus sign as the inserted
    // text. The last closing tag is the one that counts, whatever its prefix, case or trailing
    // white space. A dot in the name is matched literally, so a.b does not find axb, and without a
    // closing tag the text is left alone.
    const std::tuple<std::string, std::string, std::string> cases[] = {
        {"<Types><a/></Types>", "Types", "<Types><a/>+</Types>"},
        {"<T></T><T></t >", "T", "<T></T><T>+</t >"},
        {"<x:Rels></x:Rels\n>", "Rels", "<x:Rels>+</x:Rels\n>"},
        {"<a.b></a.b>", "a.b", "<a.b>+</a.b>"},
        {"<axb></axb>", "a.b", "<axb></axb>"},
        {"<Types/>", "Types", "<Types/>"},
    };
    for (const auto& [data, element, want] : cases) EXPECT_EQ(insertBeforeClosingElement(data, element, "+"), want) << data;
}

TEST(RemoveContentTypesOverridesFor, OnlyOverridesOfDroppedParts) {
    const std::string types =
        R"(<Types><Default Extension="xml" ContentType="application/xml"/>)"
        R"(<Override PartName="/word/comments.xml" ContentType="c"/>)"
        R"(<Override ContentType="t" PartName="/docProps/Thumbnail.JPEG" />)"
        R"(<Override PartName="/word/document.xml" ContentType="d"/>)"
        R"(<Override PartName="/word/comments.xml.bak" ContentType="c"/></Types>)";
    // The keys lack the leading slash that PartName has, and case is ignored, so
    // docProps/thumbnail.jpeg removes the entry for Thumbnail.JPEG. Names are compared in full,
    // which keeps the .bak entry. Neither attribute order nor a space before the end of the tag
    // matters.
    const DroppedParts dropped = {{"word/comments.xml", "Word comments"},
                                  {"docProps/thumbnail.jpeg", "Package thumbnail"}};
    EXPECT_EQ(removeContentTypesOverridesFor(types, dropped),
              R"(<Types><Default Extension="xml" ContentType="application/xml"/>)"
              R"(<Override PartName="/word/document.xml" ContentType="d"/>)"
              R"(<Override PartName="/word/comments.xml.bak" ContentType="c"/></Types>)");
    EXPECT_EQ(removeContentTypesOverridesFor(types, {}), types);
}

TEST(DescribedPart, FromTheNameOfARelationshipsPart) {
    // Both the _rels folder directly above the file and the .rels ending are required; otherwise
    // there is no result. The package's own _rels/.rels gives an empty string, which is a result
    // and differs from nullopt.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"word/_rels/comments.xml.rels", "word/comments.xml"},
        {"ppt/slides/_rels/slide1.xml.rels", "ppt/slides/slide1.xml"},
        {"_rels/.rels", ""},
        {"_rels/item.xml.rels", "item.xml"},
        {"word/comments.xml.rels", std::nullopt},
        {"word/_rels/document.xml", std::nullopt},
        {"x.rels", std::nullopt},
    };
    for (const auto& [name, want] : cases) EXPECT_EQ(describedPart(name), want) << name;
}

TEST(RelsBaseDir, FolderTheRelationshipsDescribe) {
    // Backslashes come out as forward slashes. The empty string is returned both for the package
    // root and for a name outside a _rels folder, so this result alone can't tell the two apart,
    // whereas describedPart can.
    const std::pair<std::string, std::string> cases[] = {
        {"word/_rels/document.xml.rels", "word"},
        {"ppt/slides/_rels/slide1.xml.rels", "ppt/slides"},
        {"ppt\\slides\\_rels\\slide1.xml.rels", "ppt/slides"},
        {"_rels/.rels", ""},
        {"word/document.xml.rels", ""},
        {"x.rels", ""},
    };
    for (const auto& [name, want] : cases) EXPECT_EQ(relsBaseDir(name), want) << name;
}

TEST(ResolveRelationshipTarget, AgainstTheSourceFolder) {
    // Each row holds the folder, the target and the path. From ppt/slides,
    // "../comments/comment1.xml" drops slides and gives ppt/comments/comment1.xml, while a leading
    // slash starts again at the package root. From word, the first step up reaches the root and a
    // second would leave the package, so "../../x.xml" has no path. Percent escapes are decoded,
    // fragments cut off, and targets with a scheme or a host refused.
    const std::tuple<std::string, std::string, std::string> cases[] = {
        {"word", "comments.xml", "word/comments.xml"},
        {"word", "./comments.xml", "word/comments.xml"},
        {"ppt/slides", "../comments/comment1.xml", "ppt/comments/comment1.xml"},
        {"ppt/slides", "/ppt/notesSlides/notesSlide1.xml", "ppt/notesSlides/notesSlide1.xml"},
        {"word", "../customXml/item%201.xml", "customXml/item 1.xml"},
        {"", "docProps/thumbnail.jpeg", "docProps/thumbnail.jpeg"},
        {"word", "media/a.png#frag", "word/media/a.png"},
        {"word", "../../x.xml", ""},
        {"word", "https://example.com/a.xml", ""},
        {"word", "mailto:a@b", ""},
        {"word", "//host/share/a.xml", ""},
        {"word", "", ""},
    };
    // A missing result is folded into the empty string, so an empty third column means that no
    // part is named.
    for (const auto& [base, target, want] : cases)
        EXPECT_EQ(resolveRelationshipTarget(base, target).value_or(""), want) << base << " + " << target;
}

TEST(RemoveRelationshipsForTargets, ResolvedTargetsOfDroppedParts) {
    const DroppedParts dropped = {
        {"word/comments.xml", "Word comments"},
        {"customXml/item1.xml", "Custom XML data"},
        {"ppt/comments/comment1.xml", "PowerPoint notes or comments"},
        {"ppt/notesSlides/notesSlide1.xml", "PowerPoint notes or comments"},
    };
    // rId4 has the target of a dropped part but is External, so it stays. rId5 matches through an
    // absolute path in another case and must go together with its separate closing tag. In rId6
    // the end-of-tag characters stand inside a quoted value, so the end of the element can't be
    // found by a plain search. The link inside the XML comment is not an element and stays.
    const std::string word =
        R"(<Relationships><Relationship Id="rId1" Type="t" Target="comments.xml"/>)"
        R"(<Relationship Id="rId2" Type="t" Target="../customXml/item1.xml"/>)"
        R"(<Relationship Id="rId3" Type="t" Target="styles.xml"/>)"
        R"(<Relationship Id="rId4" Type="h" Target="comments.xml" TargetMode="External"/>)"
        R"(<Relationship Id="rId5" Type="t" Target="/word/Comments.xml"></Relationship>)"
        R"(<Relationship Id="rId6" Type="a/>b" Target="comments.xml" />)"
        R"(<!-- <Relationship Id="rId7" Target="comments.xml"/> --></Relationships>)";
    // The name of the relationships part supplies the base folder word, so comments.xml resolves
    // to word/comments.xml, which is among the dropped parts.
    EXPECT_EQ(removeRelationshipsForTargets(word, "word/_rels/document.xml.rels", dropped),
              R"(<Relationships><Relationship Id="rId3" Type="t" Target="styles.xml"/>)"
              R"(<Relationship Id="rId4" Type="h" Target="comments.xml" TargetMode="External"/>)"
              R"(<!-- <Relationship Id="rId7" Target="comments.xml"/> --></Relationships>)");

    const std::string slide =
        R"(<Relationships xmlns="urn:r"><Relationship Id="rId1" Type="l" Target="../slideLayouts/slideLayout1.xml"/>)"
        R"(<Relationship Id="rId2" Type="n" Target="../notesSlides/notesSlide1.xml"/>)"
        R"(<Relationship Id="rId3" Type="c" Target="../comments/comment1.xml"/></Relationships>)";
    // From ppt/slides, "../notesSlides/notesSlide1.xml" becomes ppt/notesSlides/notesSlide1.xml
    // and is removed. The layout resolves to a part that was not dropped and keeps its link.
    EXPECT_EQ(removeRelationshipsForTargets(slide, "ppt/slides/_rels/slide1.xml.rels", dropped),
              R"(<Relationships xmlns="urn:r"><Relationship Id="rId1" Type="l" )"
              R"(Target="../slideLayouts/slideLayout1.xml"/></Relationships>)");

    // The same relative target from another folder names another part.
    const std::string other = R"(<Relationships><Relationship Id="a" Type="t" Target="comments.xml"/></Relationships>)";
    // Here the base folder is xl, so the target means xl/comments.xml, which is not in the dropped
    // set.
    EXPECT_EQ(removeRelationshipsForTargets(other, "xl/_rels/workbook.xml.rels", dropped), other);
    EXPECT_EQ(removeRelationshipsForTargets(word, "word/_rels/document.xml.rels", {}), word);
}

}  // namespace
}  // namespace blandify
