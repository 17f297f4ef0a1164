/*
 * Checks how names of people and local file paths are found in Office parts, how they are worded
 * as warnings, and how some of that markup is cut out. Parts are fed one after another into a
 * single IdentityFindings, which merges repeats across parts and then gives its warnings grouped
 * by kind, not in input order. The removal functions work on text and choose what to cut by part
 * name, so the tests compare whole strings to show that the surrounding markup is kept. The
 * fragments below are unfinished pieces of XML that each test joins into a document.
 */
#include "engine/ooxml/identities.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/ooxml/package_check.hpp"
#include "engine/ooxml/privacy_scrub.hpp"

namespace blandify {
namespace {

// Only the start tag: each user appends its relationships and the closing tag.
const std::string relsOpen = R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
const std::string typeBase = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
// Brings its own namespace declarations, so it can be put into any workbook. The url ends in a
// backslash right before the closing quote, which a scanner must not take for an escape, since XML
// has none of that kind.
const std::string absPathElement =
    R"(<mc:AlternateContent xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006">)"
    R"(<mc:Choice Requires="x15"><x15ac:absPath url="C:\Users\Johannes\Documents\" )"
    R"(xmlns:x15ac="http://schemas.microsoft.com/office/spreadsheetml/2010/11/ac"/></mc:Choice>)"
    R"(</mc:AlternateContent>)";
// The r prefix is declared here because the sheet elements used later carry r:id attributes.
const std::string workbookOpen =
    R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
    R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)";
// An attribute, not an element: it is spliced into a root start tag so that the w: names inside
// resolve to the Word namespace.
const std::string w = R"(xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main")";

// Every relationship made here has the Id rId1, even when several stand in one part, so the
// results must not depend on unique Ids. The target goes in without escaping, so the caller has to
// pass text that is valid inside an XML attribute.
std::string external(std::string_view type, std::string_view target) {
    return R"(<Relationship Id="rId1" Type=")" + typeBase + std::string(type) + R"(" Target=")" +
           std::string(target) + R"(" TargetMode="External"/>)";
}

// The warnings of parts given as (name, content), in that order.
std::vector<std::string> warningsOf(const std::vector<std::pair<std::string, std::string>>& parts) {
    // One collector sees all parts, which is what lets a path or name be counted across them. If a
    // part is refused, the error is returned as the only entry, so the comparison in the test
    // fails with its text.
    IdentityFindings findings;
    for (const auto& [name, data] : parts)
        if (Status err = findings.add(PackagePart(name, data))) return {"error: " + err->text()};
    return findings.warnings();
}

TEST(LocalPathOf, FormsOfLocalPathsAndTheirUsers) {
    // The link target as written, the path expected after decoding, and the user name taken from
    // it. An empty user means that the path is local but names nobody.
    struct Case {
        std::string target, path, user;
    };
    // The user is the folder after Users, home or Documents and Settings, in any letter case, and
    // it may sit deeper in a network path, as in \\helix.local\data\Home\nickb. Public is shared
    // by all accounts and so names no user. A file URL with a real host becomes a network path
    // with backslashes, while localhost is dropped. Percent-escapes are decoded even without a
    // scheme: C:%5CUsers%5Cana%5Ca.xlsx gives the user ana.
    const Case cases[] = {
        {R"(C:\Users\Johannes\Documents\)", R"(C:\Users\Johannes\Documents\)", "Johannes"},
        {"c:/users/ana/a.docx", "c:/users/ana/a.docx", "ana"},
        {R"(C:\Documents and Settings\Nick\Desktop\a.mp3)", R"(C:\Documents and Settings\Nick\Desktop\a.mp3)", "Nick"},
        {R"(C:\Users\Public\a.xlsx)", R"(C:\Users\Public\a.xlsx)", ""},
        {R"(D:\work\misc\)", R"(D:\work\misc\)", ""},
        {R"(\\helix.local\data\Home\nickb\ts\)", R"(\\helix.local\data\Home\nickb\ts\)", "nickb"},
        {"//fs01/finance/budget.xlsx", "//fs01/finance/budget.xlsx", ""},
        {"/Users/seanditzel/Downloads/", "/Users/seanditzel/Downloads/", "seanditzel"},
        {"/home/ana/report.docx", "/home/ana/report.docx", "ana"},
        {"/srv/data/a.xlsx", "/srv/data/a.xlsx", ""},
        // file: URLs, with and without a host, and percent-escapes.
        {"file:///C:/Users/Ana%20Example/plan.docx", "C:/Users/Ana Example/plan.docx", "Ana Example"},
        {R"(file:///C:\Documents%20and%20Settings\Nick\Desktop\empty.mp3)",
         R"(C:\Documents and Settings\Nick\Desktop\empty.mp3)", "Nick"},
        {"file://localhost/Users/scanny/Dropbox/a.png", "/Users/scanny/Dropbox/a.png", "scanny"},
        {"FILE:///home/ana/a.png", "/home/ana/a.png", "ana"},
        {"file:/home/ana/a.png", "/home/ana/a.png", "ana"},
        {"file://server/share/Users/bo/a.xlsx", R"(\\server\share\Users\bo\a.xlsx)", "bo"},
        {"C:%5CUsers%5Cana%5Ca.xlsx", R"(C:\Users\ana\a.xlsx)", "ana"},
        {"%2Fhome%2Fana%2Fa.xlsx", "/home/ana/a.xlsx", "ana"},
    };
    for (const Case& c : cases) {
        auto got = localPathOf(c.target);
        // Stops at the first failure because the lines below read the value.
        ASSERT_TRUE(got) << c.target;
        EXPECT_EQ(got->path, c.path) << c.target;
        EXPECT_EQ(got->user, c.user) << c.target;
    }
    // Near misses: a web address with /Users/ in it, a relative path, a bare drive without a
    // folder, an empty target, and other schemes. None may produce a warning.
    for (std::string_view notLocal : {"book2.xlsx", "../Downloads/a.xlsx", "https://example.com/Users/ana",
                                      "mailto:ana@example.com", "#Sheet1!A1", "", "C:", "urn:x"})
        EXPECT_FALSE(localPathOf(notLocal)) << notLocal;
}

TEST(IdentityFindings, LocalPathsByKind) {
    const std::string workbook = workbookOpen + absPathElement + "</workbook>";
    // The raw path ends in a backslash, which the warning keeps as it is inside the quotes.
    EXPECT_EQ(warningsOf({{"xl/workbook.xml", workbook}}),
              std::vector<std::string>{"Workbook save location at the local path \"C:\\Users\\Johannes\\Documents\\\" "
                                       "remains, naming the user account \"Johannes\" (xl/workbook.xml)."});

    const std::string settingsRels =
        relsOpen +
        external("attachedTemplate", R"(file:///C:\Users\Ana\AppData\Roaming\Microsoft\Templates\Normal.dotm)") +
        "</Relationships>";
    // The hyperlinks hold two different local paths, as plan.docx comes twice and the web address
    // and relative target do not count. The warning therefore quotes the first and adds "with 1
    // more like it". The user bo comes from the second path, so users are gathered from the whole
    // group and not just from the path that is quoted.
    const std::string documentRels =
        relsOpen + external("hyperlink", "file:///D:/Projects/plan.docx") +
        external("hyperlink", "https://example.com/") + external("hyperlink", "other.docx") +
        external("hyperlink", "/home/bo/notes.txt") + external("hyperlink", "file:///D:/Projects/plan.docx") +
        external("image", "file://localhost/Users/scanny/a.png") +
        // Internal targets are parts of the package, never local paths.
        R"(<Relationship Id="rId9" Type=")" + typeBase + R"(image" Target="/Users/media/a.png"/>)" +
        "</Relationships>";
    const std::string linkRels =
        relsOpen + external("externalLinkPath", R"(\\fs01\finance\budget.xlsx)") + "</Relationships>";
    // The same relationships are given for the document and a header, so both count as parts of
    // one finding: the first is named and the other becomes "1 more part". The workbook link is
    // passed last but reported second, because the order of kinds is fixed.
    EXPECT_EQ(warningsOf({{"word/_rels/settings.xml.rels", settingsRels},
                          {"word/_rels/document.xml.rels", documentRels},
                          {"word/_rels/header1.xml.rels", documentRels},
                          {"xl/externalLinks/_rels/externalLink1.xml.rels", linkRels}}),
              (std::vector<std::string>{
                  "Attached template at the local path "
                  "\"C:\\Users\\Ana\\AppData\\Roaming\\Microsoft\\Templates\\Normal.dotm\" remains, naming the user "
                  "account \"Ana\" (word/_rels/settings.xml.rels).",
                  "External workbook link to the local path \"\\\\fs01\\finance\\budget.xlsx\" remains "
                  "(xl/externalLinks/_rels/externalLink1.xml.rels).",
                  "Linked image at the local path \"/Users/scanny/a.png\" remains, naming the user account "
                  "\"scanny\" (word/_rels/document.xml.rels and 1 more part).",
                  "Hyperlink to the local path \"D:/Projects/plan.docx\" remains, with 1 more like it, naming the "
                  "user account \"bo\" (word/_rels/document.xml.rels and 1 more part).",
              }));
}

TEST(IdentityFindings, NamesOfPeople) {
    // Four kinds of case in one body: Ana appears twice and must be listed once, a formatting
    // change carries an author as an insertion does, &amp; must be decoded to &, and an author
    // attribute in a foreign namespace must be ignored.
    const std::string body = "<w:document " + w +
                             R"(><w:body><w:p><w:ins w:id="1" w:author="Ana Example"/>)"
                             R"(<w:del w:id="2" w:author="Ben Example"/><w:ins w:id="3" w:author="Ana Example"/>)"
                             R"(<w:r><w:rPr><w:rPrChange w:id="4" w:author="Cy &amp; Co"/></w:rPr></w:r>)"
                             R"(<o:x xmlns:o="urn:o" o:author="Not Word"/></w:p></w:body></w:document>)";
    const std::string footnotes = "<w:footnotes " + w + R"(><w:moveFrom w:id="5" w:author="Dee"/></w:footnotes>)";
    // The author of a comment is no author of a tracked change. The name must be missing from the
    // warnings, and this part must not raise the part count.
    const std::string comments = "<w:comments " + w + R"(><w:comment w:id="0" w:author="Reported Elsewhere"/></w:comments>)";
    const std::string people =
        R"(<w15:people xmlns:w15="http://schemas.microsoft.com/office/word/2012/wordml">)"
        R"(<w15:person w15:author="Ana Example"><w15:presenceInfo w15:providerId="None" w15:userId="Ana"/>)"
        R"(</w15:person></w15:people>)";
    // Dee comes from the footnotes, so the names of both parts are joined in one sentence in the
    // order they were found. Ana is reported again for people.xml because the list of reviewers is
    // a separate kind of finding.
    EXPECT_EQ(warningsOf({{"word/document.xml", body},
                          {"word/comments.xml", comments},
                          {"word/footnotes.xml", footnotes},
                          {"word/people.xml", people}}),
              (std::vector<std::string>{
                  "Tracked changes by Ana Example, Ben Example, Cy & Co and Dee remain (word/document.xml and 1 "
                  "more part).",
                  "Word's list of reviewers names Ana Example (word/people.xml).",
              }));

    const std::string authors =
        R"(<p:cmAuthorLst xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main">)"
        R"(<p:cmAuthor id="0" name="Ana" initials="A" lastIdx="1" clrIdx="0"/>)"
        R"(<p:cmAuthor id="1" name="Ben" initials="B" lastIdx="1" clrIdx="1"/></p:cmAuthorLst>)";
    // Only the display name is expected in the warning; the user id, which looks like an e-mail
    // address, is not repeated there.
    const std::string persons =
        R"(<personList xmlns="http://schemas.microsoft.com/office/spreadsheetml/2018/threadedcomments">)"
        R"(<person displayName="Ana Example" id="{1}" userId="ana@example.com" providerId="AD"/></personList>)";
    // A custom view is reported by its full quoted name, with no attempt to cut the person's name
    // out of it.
    const std::string views =
        workbookOpen +
        R"(<customWorkbookViews><customWorkbookView name="emilioc - Personal View" guid="{A}" windowWidth="1"/>)"
        R"(<customWorkbookView name="jo - Personal View" guid="{B}"/></customWorkbookViews></workbook>)";
    EXPECT_EQ(warningsOf({{"ppt/commentAuthors.xml", authors},
                          {"xl/persons/person.xml", persons},
                          {"xl/workbook.xml", views}}),
              (std::vector<std::string>{
                  "PowerPoint's list of comment authors names Ana and Ben (ppt/commentAuthors.xml).",
                  "Excel's list of people in threaded comments names Ana Example (xl/persons/person.xml).",
                  "Excel custom views \"emilioc - Personal View\" and \"jo - Personal View\" remain "
                  "(xl/workbook.xml).",
              }));
}

TEST(IdentityFindings, WarningsStayShortAndSafe) {
    // Eight numbered people and one more whose name holds a bidi control make nine. The warning
    // lists the first five and counts the rest: 9 - 5 = 4. Person 7 in the footnotes is among
    // those already counted, so that part raises the part count but not the number of people.
    std::string body = "<w:document " + w + "><w:body>";
    for (int i = 0; i < 8; ++i) body += R"(<w:ins w:author="Person )" + std::to_string(i) + R"("/>)";
    body += R"(<w:ins w:author="Evil&#x202E;"/></w:body></w:document>)";
    // A name beyond the first few that comes again in another part is still one person.
    const std::string again = "<w:footnotes " + w + R"(><w:ins w:author="Person 7"/></w:footnotes>)";
    EXPECT_EQ(warningsOf({{"word/document.xml", body}, {"word/footnotes.xml", again}}),
              std::vector<std::string>{"Tracked changes by Person 0, Person 1, Person 2, Person 3, Person 4 and 4 "
                                       "more remain (word/document.xml and 1 more part)."});

    // The path is 317 characters long. The warning keeps the first 120 places: 10 for /home/ana/,
    // 109 for the x run, and 1 for the ellipsis. The user is still found, since it is taken from
    // the path and not from the shortened text.
    const std::string longPath = "/home/ana/" + std::string(300, 'x') + "/a.docx";
    const std::string rels = relsOpen + external("hyperlink", longPath) +
                             external("oleObject", "C:\\Users\\Evil\u202E\\a.xlsx") + "</Relationships>";
    auto warnings = warningsOf({{"word/_rels/document.xml.rels", rels}});
    // Checked before indexing, since reading past the end of a vector is undefined. The OLE link
    // comes first although it was added second.
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[0], "OLE object link to the local path \"C:\\Users\\Evil\\u202e\\a.xlsx\" remains, naming the "
                           "user account \"Evil\\u202e\" (word/_rels/document.xml.rels).");
    EXPECT_EQ(warnings[1], "Hyperlink to the local path \"/home/ana/" + std::string(109, 'x') +
                               "\u2026\" remains, naming the user account \"ana\" (word/_rels/document.xml.rels).");
}

// The name of a part decides whether it is parsed at all. Parse failures do not make add fail:
// they are collected into one last warning that names the first unreadable part and counts the
// others. Here these are the document, with its mismatched end tag, and the styles, which are not
// closed. Dee, found between the two, is still reported.
TEST(IdentityFindings, OnlyPartsThatCanHoldIdentityAreRead) {
    // Not well-formed, but never read.
    EXPECT_EQ(warningsOf({{"xl/worksheets/sheet1.xml", "<a"}, {"ppt/slides/slide1.xml", "<a"}}),
              std::vector<std::string>{});
    // One that cannot be read is named, and the rest is still found.
    EXPECT_EQ(warningsOf({{"word/document.xml", "<w:document " + w + "><w:p></w:document>"},
                          {"word/footnotes.xml", "<w:footnotes " + w + R"(><w:ins w:author="Dee"/></w:footnotes>)"},
                          {"word/styles.xml", "<w:styles " + w + ">"}}),
              (std::vector<std::string>{
                  "Tracked changes by Dee remain (word/footnotes.xml).",
                  "Blandify could not read word/document.xml and 1 more part to look for names of people and "
                  "local paths.",
              }));
}

TEST(RemoveIdentityMarkup, SavedFolderAndCustomViewsLeaveTheWorkbook) {
    const std::string sheets = R"(<sheets><sheet name="A" sheetId="1" r:id="rId1"/></sheets>)";
    const std::string views =
        R"(<customWorkbookViews><customWorkbookView name="emilioc - Personal View" guid="{A}"/>)"
        R"(</customWorkbookViews>)";
    // The saved folder and the custom views stand between ordinary elements, with the sheets
    // between them, so each cut has to start and stop exactly at its own element.
    const std::string workbook = workbookOpen + R"(<fileVersion appName="xl"/>)" + absPathElement +
                                 "<bookViews/>" + sheets + views + "<calcPr/></workbook>";
    const std::string cleaned = workbookOpen + R"(<fileVersion appName="xl"/><bookViews/>)" + sheets +
                                "<calcPr/></workbook>";
    EXPECT_EQ(removeIdentityMarkup("xl/workbook.xml", workbook), cleaned);
    // Cutting text could leave unbalanced tags, so the result is also checked to be well-formed.
    EXPECT_EQ(validateXML(cleaned), std::nullopt);

    // A wrapper that holds anything besides the folder stays whole.
    const std::string mixed = workbookOpen +
                              R"(<mc:AlternateContent xmlns:mc="urn:mc"><mc:Choice Requires="x15">)"
                              R"(<x15ac:absPath url="C:\a\" xmlns:x15ac="urn:ac"/><other/></mc:Choice>)"
                              R"(</mc:AlternateContent><!-- <customWorkbookViews/> --></workbook>)";
    // The views element inside the XML comment must stay as well: markup in a comment is text, not
    // an element to be removed.
    EXPECT_EQ(removeIdentityMarkup("xl/workbook.xml", mixed), mixed);
    const std::string otherChoice = workbookOpen +
                                    R"(<mc:AlternateContent xmlns:mc="urn:mc"><mc:Choice Requires="x14">)"
                                    R"(<x14:y xmlns:x14="urn:x14"/></mc:Choice></mc:AlternateContent></workbook>)";
    // Alternate content is also used for things that have nothing to do with the folder. Without
    // an absPath inside, the wrapper is not touched.
    EXPECT_EQ(removeIdentityMarkup("xl/workbook.xml", otherChoice), otherChoice);

    // The custom view holds its own pane and page setup. They go with it, while the sheet's own
    // data and margins remain.
    const std::string sheet =
        R"(<worksheet xmlns="urn:s"><sheetData/><customSheetViews><customSheetView guid="{A}">)"
        R"(<pane xSplit="1"/><pageSetup/></customSheetView></customSheetViews><pageMargins/></worksheet>)";
    EXPECT_EQ(removeIdentityMarkup("xl/worksheets/sheet1.xml", sheet),
              R"(<worksheet xmlns="urn:s"><sheetData/><pageMargins/></worksheet>)");
    // Well-formed however odd: an element goes up to its own end tag, never a nested one's.
    const std::string nested =
        R"(<worksheet xmlns="urn:s"><customSheetViews><customSheetViews></customSheetViews><![CDATA[</customSheetViews>]]>)"
        R"(</customSheetViews><pageMargins/></worksheet>)";
    // The closing tag text occurs three times: the first ends the inner element, the second is
    // plain text inside CDATA, and the third ends the outer element. Stopping at either of the
    // first two would leave stray markup in the sheet.
    EXPECT_EQ(removeIdentityMarkup("xl/worksheets/sheet2.xml", nested),
              R"(<worksheet xmlns="urn:s"><pageMargins/></worksheet>)");
    // Elsewhere, nothing is touched.
    EXPECT_EQ(removeIdentityMarkup("ppt/slides/slide1.xml", sheet), sheet);
}

TEST(RemoveIdentityMarkup, AttachedTemplateLeavesWithItsRelationship) {
    // The element points to its relationship through r:id="rId1". The two live in different parts
    // and are removed by different functions, so both have to run: removing only the relationship
    // would leave the settings with a reference to nothing.
    const std::string settings = "<w:settings " + w +
                                 R"( xmlns:r="urn:r"><w:zoom w:percent="100"/><w:attachedTemplate r:id="rId1"/>)"
                                 R"(<w:defaultTabStop w:val="720"/></w:settings>)";
    EXPECT_EQ(removeIdentityMarkup("word/settings.xml", settings),
              "<w:settings " + w +
                  R"( xmlns:r="urn:r"><w:zoom w:percent="100"/><w:defaultTabStop w:val="720"/></w:settings>)");

    // The second relationship also holds a local path with a user name but must stay: only the
    // attached template is removed here.
    const std::string rels = relsOpen + external("attachedTemplate", R"(file:///C:\Users\Ana\Normal.dotm)") +
                             external("mailMergeSource", R"(file:///C:\Users\Ana\list.xlsx)") + "</Relationships>";
    const std::string withoutTemplate =
        relsOpen + external("mailMergeSource", R"(file:///C:\Users\Ana\list.xlsx)") + "</Relationships>";
    EXPECT_EQ(removeIdentityRelationships("word/_rels/settings.xml.rels", rels), withoutTemplate);
    // A glossary document has settings of its own, and its relationships get the same treatment.
    // Those of the main document below do not, even with identical content.
    EXPECT_EQ(removeIdentityRelationships("word/glossary/_rels/settings.xml.rels", rels), withoutTemplate);
    EXPECT_EQ(removeIdentityRelationships("word/_rels/document.xml.rels", rels), rels);

    BatchRequest privacy;
    privacy.preset = "privacy";
    // With the privacy preset the scrub gives the same text as the direct call. A default request,
    // on the next line, must leave the relationships as they are.
    EXPECT_EQ(scrubRelationshipsForPrivacy("word/_rels/settings.xml.rels", rels, privacy), withoutTemplate);
    EXPECT_EQ(scrubRelationshipsForPrivacy("word/_rels/settings.xml.rels", rels, BatchRequest{}), rels);
    auto scrubbed = scrubPartForPrivacy("word/settings.xml", settings);
    ASSERT_TRUE(scrubbed) << scrubbed.error().text();
    // Looks only for the element's absence, so this test does not depend on what else the scrub
    // may change in the settings.
    EXPECT_EQ(scrubbed->text.find("attachedTemplate"), std::string::npos);
}

}  // namespace
}  // namespace blandify
