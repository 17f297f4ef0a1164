/*
 * Checks the three document property parts, core, extended and custom, that are built from a
 * file's report and the user's request. The builders pick their own section out of the report,
 * apply the preset and the settings, and write escaped XML, which the tests compare byte for byte
 * with strings put together from the shared openings below. Dates pass through one normalizer, and
 * a fixed build time keeps the stamped date predictable. The custom part can also be rewritten
 * from an archive entry, where the stored bytes are either kept or replaced by a constant empty
 * part.
 */
#include "engine/ooxml/properties_build.hpp"

#include <gtest/gtest.h>

#include "engine/ooxml/entries.hpp"
#include "engine/ooxml/package_check.hpp"
#include "support/temp_dir.hpp"
#include "support/zip_builder.hpp"

namespace blandify {
namespace {

using testing::buildZip;
using testing::TempDir;

const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";
// The order of the namespace declarations is part of the comparison, so reordering them in the
// builder fails these tests even though the XML would mean the same.
const std::string coreOpen =
    "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
    "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
    "xmlns:dcmitype=\"http://purl.org/dc/dcmitype/\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">";
const std::string appOpen =
    "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\" "
    "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\">";
const std::string customOpen =
    "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/custom-properties\" "
    "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\">";
// Handed to buildCoreXML in place of the clock, already in the form in which dates are written.
const std::string now = "2030-01-02T03:04:05Z";

// The tests here all keep the default extension, so an expected application name such as
// "Microsoft Word" holds for .docx reports.
FileReport reportWith(std::vector<MetadataField> fields, std::string extension = ".docx") {
    FileReport r;
    r.extension = std::move(extension);
    r.fields = std::move(fields);
    return r;
}

// The section decides which builder reads the field: a Core title is ignored by the custom part,
// and an Application company by the core part.
MetadataField field(std::string section, std::string key, std::string value) {
    MetadataField f;
    f.section = std::move(section);
    f.key = std::move(key);
    f.value = std::move(value);
    return f;
}

std::string modified(const std::string& date) {
    return "<dcterms:modified xsi:type=\"dcterms:W3CDTF\">" + date + "</dcterms:modified>";
}

// The fields are given out of order on purpose; the output follows the builder's order, not the
// report's. The date moves to UTC: 12:00 at +02:00 becomes 10:00Z. The Application field leaves no
// trace.
TEST(BuildCoreXML, KeepsSourceValuesInFixedOrderWithUTCDate) {
    auto report = reportWith({
        field("Core", "Title", "Report"),
        field("Core", "Modified", "2024-05-01T12:00:00+02:00"),
        field("Core", "Last Modified By", "bob"),
        field("Core", "Creator", "alice"),
        field("Application", "Company", "Acme"),
    });
    EXPECT_EQ(buildCoreXML(report, BatchRequest{}, now),
              decl + coreOpen +
                  "<dc:title>Report</dc:title><dc:creator>alice</dc:creator>"
                  "<cp:lastModifiedBy>bob</cp:lastModifiedBy>" +
                  modified("2024-05-01T10:00:00Z") + "</cp:coreProperties>");
}

// The stamp takes the normal place of the modified date, between title and revision, and is not
// appended at the end.
TEST(BuildCoreXML, StampsNowOnlyWhenNoDateRemainsAndValuesAreKept) {
    auto report = reportWith({field("Core", "Title", "Report"), field("Core", "Revision", "3")});
    EXPECT_EQ(buildCoreXML(report, BatchRequest{}, now),
              decl + coreOpen + "<dc:title>Report</dc:title>" + modified(now) + "<cp:revision>3</cp:revision>" +
                  "</cp:coreProperties>");

    // Clearing drops the source's revision and also suppresses the stamp, although no date is
    // left. What the user set, here the title, is still written.
    BatchRequest clearing;
    clearing.settings.clearNonEssential = true;
    clearing.settings.title = "Only";
    EXPECT_EQ(buildCoreXML(report, clearing, now),
              decl + coreOpen + "<dc:title>Only</dc:title></cp:coreProperties>");

    // The stamp is the build time in the written form.
    auto stamped = buildCoreXML(report, BatchRequest{});
    // This call takes the real time, so just its form can be checked. The search text is 8
    // characters long and a written date such as 2030-01-02T03:04:05Z is 20, which gives the
    // offset and length below; the assertion keeps substr from being called with npos.
    auto at = stamped.find("W3CDTF\">");
    ASSERT_NE(at, std::string::npos);
    EXPECT_TRUE(normalizeDate(stamped.substr(at + 8, 20)).has_value()) << stamped;
}

// A date without a time, like the created value here, is not valid and leaves its element out,
// while the valid modified date beside it is still written.
TEST(BuildCoreXML, ManualDatesAreWrittenOnlyWhenValid) {
    BatchRequest request;
    request.settings.created = "2024-01-01";
    request.settings.modified = "2024-01-01T00:00:00Z";
    EXPECT_EQ(buildCoreXML(reportWith({}), request, now),
              decl + coreOpen + modified("2024-01-01T00:00:00Z") + "</cp:coreProperties>");

    // Far dates go the same way as the file's own.
    request.settings.created = "1601-01-01T00:00:00Z";
    request.settings.modified = "9999-12-31T23:59:59Z";
    EXPECT_EQ(buildCoreXML(reportWith({}), request, now),
              decl + coreOpen + "<dcterms:created xsi:type=\"dcterms:W3CDTF\">1601-01-01T00:00:00Z</dcterms:created>" +
                  modified("9999-12-31T23:59:59Z") + "</cp:coreProperties>");

    // An unusable date is dropped, not replaced by the stamp.
    auto report = reportWith({field("Core", "Modified", "yesterday")});
    // A date that is present but unreadable is thus treated differently from a missing one, which
    // would have been stamped.
    EXPECT_EQ(buildCoreXML(report, BatchRequest{}, now), decl + coreOpen + "</cp:coreProperties>");
}

// The author from the settings replaces alice, while the category is kept from the file. The
// suspicious check runs on the merged values, so it blanks the file's description and the keywords
// from the request alike. Unlike clearing, it does not hold back the stamp.
TEST(BuildCoreXML, SettingsOverrideAndSuspiciousValuesGo) {
    auto report = reportWith({
        field("Core", "Creator", "alice"),
        field("Core", "Description", "made with LibreOffice"),
        field("Core", "Category", "plans"),
    });
    BatchRequest request;
    request.settings.author = "Ana";
    request.settings.keywords = "docx4j export";  // a value put in is blanked too
    request.settings.removeSuspicious = true;
    EXPECT_EQ(buildCoreXML(report, request, now),
              decl + coreOpen + "<dc:creator>Ana</dc:creator>" + modified(now) + "<cp:category>plans</cp:category>" +
                  "</cp:coreProperties>");
}

// The preset outranks the settings: the author and the modified date are set in the request and
// still do not appear, and no stamp takes the date's place.
TEST(BuildCoreXML, PrivacyKeepsOnlyTitleSubjectKeywords) {
    auto report = reportWith({
        field("Core", "Creator", "alice"),
        field("Core", "Title", "Old"),
        field("Core", "Modified", "2024-05-01T12:00:00Z"),
    });
    BatchRequest request;
    request.preset = "privacy";
    request.settings.title = "Plan";
    request.settings.subject = "Q3";
    request.settings.author = "Ana";
    request.settings.modified = "2024-01-01T00:00:00Z";
    EXPECT_EQ(buildCoreXML(report, request, now),
              decl + coreOpen + "<dc:title>Plan</dc:title><dc:subject>Q3</dc:subject></cp:coreProperties>");
    // The other two parts are reduced to bare roots but still built, so the package keeps valid
    // parts under those names.
    EXPECT_EQ(buildAppXML(reportWith({field("Application", "Company", "Acme")}), request),
              decl + appOpen + "</Properties>");
    EXPECT_EQ(buildCustomXML(reportWith({field("Custom", "Client", "X")}), request), emptyCustomPart);
}

// The children come out in a fixed order whatever order the report has, and Pages is left out
// because it is not among those the builder writes.
TEST(BuildAppXML, FixedChildrenOnly) {
    auto report = reportWith({
        field("Application", "TotalTime", "12"),
        field("Application", "Application", "LibreOffice/7.6"),
        field("Application", "Pages", "3"),
        field("Application", "AppVersion", "15.0000"),
        field("Application", "Template", "Normal.dotm"),
    });
    EXPECT_EQ(buildAppXML(report, BatchRequest{}),
              decl + appOpen +
                  "<Application>LibreOffice/7.6</Application><AppVersion>15.0000</AppVersion>"
                  "<Template>Normal.dotm</Template><TotalTime>12</TotalTime></Properties>");

    // The value is judged, not the key: Application goes because its text names a generator, and
    // the other fields stay.
    BatchRequest suspicious;
    suspicious.settings.removeSuspicious = true;
    EXPECT_EQ(buildAppXML(report, suspicious),
              decl + appOpen +
                  "<AppVersion>15.0000</AppVersion><Template>Normal.dotm</Template><TotalTime>12</TotalTime>"
                  "</Properties>");
}

// The personal name is not used to fill Company or Manager; both elements disappear while
// AppVersion is kept. The second preset does the opposite and writes its own values over Acme and
// Boss.
TEST(BuildAppXML, PersonalPresetDropsCompanyAndManager) {
    auto report = reportWith({
        field("Application", "Company", "Acme"),
        field("Application", "Manager", "Boss"),
        field("Application", "AppVersion", "16.0000"),
    });
    BatchRequest request;
    request.preset = "Personal";
    request.personalName = "Ana";
    EXPECT_EQ(buildAppXML(report, request),
              decl + appOpen + "<AppVersion>16.0000</AppVersion></Properties>");

    BatchRequest professional;
    professional.preset = "morvantel";
    EXPECT_EQ(buildAppXML(report, professional),
              decl + appOpen +
                  "<Application>Microsoft Word</Application><AppVersion>16.0000</AppVersion>"
                  "<Company>Morvantel</Company><Manager>Morvantel</Manager></Properties>");
}

// Property ids start at 2, as 0 and 1 are reserved in this format, and go up by one for each
// property written. The Core title between the custom fields is skipped without using up an id.
TEST(BuildCustomXML, TextValuesWithRunningPids) {
    EXPECT_EQ(emptyCustomPart.size(), 240u);
    // The constant must equal what the builder's own opening and closing would give, as it is
    // returned in place of a built part whenever the properties are cleared.
    EXPECT_EQ(std::string(emptyCustomPart), decl + customOpen + "</Properties>");

    auto report = reportWith({
        field("Custom", "Client", "Acme & Co"),
        field("Core", "Title", "x"),
        field("Custom", "Tool", "Aspose.Words"),
        field("Custom", "Custom Property", "42"),
    });
    const std::string prop = "<property fmtid=\"{D5CDD505-2E9C-101B-9397-08002B2CF9AE}\" pid=\"";
    EXPECT_EQ(buildCustomXML(report, BatchRequest{}),
              decl + customOpen + prop + "2\" name=\"Client\"><vt:lpwstr>Acme &amp; Co</vt:lpwstr></property>" +
                  prop + "3\" name=\"Tool\"><vt:lpwstr>Aspose.Words</vt:lpwstr></property>" + prop +
                  "4\" name=\"Custom Property\"><vt:lpwstr>42</vt:lpwstr></property></Properties>");

    // Tool is dropped for its value, and the property after it moves up from pid 4 to pid 3, so
    // that removal leaves no gap in the numbering.
    BatchRequest suspicious;
    suspicious.settings.removeSuspicious = true;
    EXPECT_EQ(buildCustomXML(report, suspicious),
              decl + customOpen + prop + "2\" name=\"Client\"><vt:lpwstr>Acme &amp; Co</vt:lpwstr></property>" +
                  prop + "3\" name=\"Custom Property\"><vt:lpwstr>42</vt:lpwstr></property></Properties>");

    BatchRequest clearing;
    clearing.settings.clearCustom = true;
    EXPECT_EQ(buildCustomXML(report, clearing), emptyCustomPart);
}

// Line breaks and tabs become character references, since a parser would otherwise normalize them
// in attribute values. Invalid UTF-8 gives one U+FFFD for each bad byte: the cut-off E2 82 gives
// two and an encoded surrogate three. U+FFFE is well encoded but not allowed in XML, so its three
// bytes give a single replacement. 7F is allowed and stays.
TEST(AppendEscapedXML, EscapesAndReplacesWhatXMLCannotHold) {
    // Some literals are split because a hex escape would swallow a following letter such as b as
    // another digit. The NUL case passes its length explicitly, as the string would otherwise end
    // at the NUL.
    const std::pair<std::string, std::string> cases[] = {
        {"a&b<c>d", "a&amp;b&lt;c&gt;d"},
        {"\"q\" 'a'", "&#34;q&#34; &#39;a&#39;"},
        {"l1\nl2\r\tx", "l1&#xA;l2&#xD;&#x9;x"},
        {"caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
        {"a\x01" "b\x7F", "a\xEF\xBF\xBD" "b\x7F"},
        {"bad\xFF" "byte", "bad\xEF\xBF\xBD" "byte"},
        {"\xE2\x82" "x", "\xEF\xBF\xBD\xEF\xBF\xBD" "x"},
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // an encoded surrogate
        {"\xEF\xBF\xBE|\xEF\xBF\xBF", "\xEF\xBF\xBD|\xEF\xBF\xBD"},  // U+FFFE, U+FFFF
        {std::string("nul\0x", 5), "nul\xEF\xBF\xBD" "x"},
    };
    for (const auto& [in, want] : cases) {
        std::string out;
        appendEscapedXML(out, in);
        EXPECT_EQ(out, want) << in;
    }
}

// One value combines markup, a ready-made entity, a control character, an invalid byte, the end of
// a CDATA section, the start of a comment and both quotes. In the custom part it serves as name
// and value, so it is tried in an attribute as well as in element text.
TEST(BuildParts, AnyValueGivesWellFormedPartsWithTheirRoots) {
    std::string hostile = "<x>&amp;\x01\xFF]]><!-- \"'";
    auto report = reportWith({
        field("Core", "Title", hostile),
        field("Application", "Company", hostile),
        field("Custom", hostile, hostile),
    });
    // No value means success, so each comparison asks for a well-formed part with the right root
    // name in the right namespace.
    EXPECT_EQ(validateXMLRoot(buildCoreXML(report, BatchRequest{}), nsCoreProperties, "coreProperties"),
              std::nullopt);
    EXPECT_EQ(validateXMLRoot(buildAppXML(report, BatchRequest{}), nsExtendedProperties, "Properties"),
              std::nullopt);
    EXPECT_EQ(validateXMLRoot(buildCustomXML(report, BatchRequest{}), nsCustomProperties, "Properties"),
              std::nullopt);
}

TEST(NormalizeDate, RFC3339DateTimesOnly) {
    const std::pair<std::string, std::string> cases[] = {
        {"2024-05-01T12:00:00+02:00", "2024-05-01T10:00:00Z"},
        {"2024-05-01T12:00:00.987Z", "2024-05-01T12:00:00Z"},
        {"2024-12-31T23:30:00-01:00", "2025-01-01T00:30:00Z"},
        {"2024-01-01T00:00:00Z", "2024-01-01T00:00:00Z"},
        // The whole range RFC 3339 can write, offsets and fractions included.
        {"0000-01-01T00:00:00Z", "0000-01-01T00:00:00Z"},
        {"0001-01-01T00:00:00+05:00", "0000-12-31T19:00:00Z"},
        {"1601-01-01T00:00:00Z", "1601-01-01T00:00:00Z"},
        {"1601-01-01T01:30:00.9999999+01:30", "1601-01-01T00:00:00Z"},
        {"1677-09-21T00:12:42.5-00:00", "1677-09-21T00:12:42Z"},
        {"2262-04-12T00:00:00Z", "2262-04-12T00:00:00Z"},
        {"9999-12-31T22:59:59.999-01:00", "9999-12-31T23:59:59Z"},
        {"9999-12-31T23:59:59Z", "9999-12-31T23:59:59Z"},
        // An offset that carries the instant out of that range leaves the date out.
        {"0000-01-01T00:30:00+01:00", ""},
        {"9999-12-31T23:00:00-01:00", ""},
        {"2024-01-01", ""},
        {"2024-02-30T00:00:00Z", ""},
        {"2024-01-01t00:00:00z", ""},
        {"", ""},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(normalizeDate(in).value_or(""), want) << in;
}

// The stored properties have no fmtid or pid, and one part holds a comment. Neither would survive
// rebuilding from the report, so equality with the source shows that the bytes were passed
// through.
TEST(RewriteCustomXML, KeepsBytesUnlessClearingOrSuspicious) {
    TempDir dir;
    const std::string clean = decl + customOpen + "<property name=\"Client\"><vt:lpwstr>Acme</vt:lpwstr></property>" +
                              "<!-- kept as is --></Properties>";
    const std::string tainted = decl + customOpen + "<property name=\"Generator\"><vt:lpwstr>x</vt:lpwstr>" +
                                "</property><property name=\"pandoc\"/></Properties>";
    auto path = dir.write("c.zip", buildZip({{.name = "clean.xml", .data = clean},
                                             {.name = "tainted.xml", .data = tainted}}));
    auto archive = ZipArchive::open(path);
    ASSERT_TRUE(archive) << archive.error().text();
    // The entries come in the order in which they were given to buildZip. Both are references into
    // the archive, which has to stay alive while they are used.
    const ZipEntry& cleanEntry = archive->entries()[0];
    const ZipEntry& taintedEntry = archive->entries()[1];
    auto report = reportWith({field("Custom", "Client", "Acme")});

    BatchRequest suspicious;
    suspicious.settings.removeSuspicious = true;
    EXPECT_EQ(rewriteCustomXML(*archive, cleanEntry, suspicious, report).value_or(""), clean);
    // The generator terms alone change nothing; without the suspicious setting the part is
    // returned as stored.
    EXPECT_EQ(rewriteCustomXML(*archive, taintedEntry, BatchRequest{}, report).value_or(""), tainted);
    // A term anywhere, even an element's attribute, clears every property.
    EXPECT_EQ(rewriteCustomXML(*archive, taintedEntry, suspicious, report).value_or(""), emptyCustomPart);

    // The privacy preset empties even a part that has no generator term, again in any spelling of
    // its case.
    BatchRequest privacy;
    privacy.preset = "PRIVACY";
    EXPECT_EQ(rewriteCustomXML(*archive, cleanEntry, privacy, report).value_or(""), emptyCustomPart);
}

TEST(RewriteCustomXML, ReadErrorsAreReturned) {
    TempDir dir;
    // The entry holds one byte but declares a size one above the limit, so the refusal can be
    // tested without building a large part.
    auto path = dir.write("c.zip", buildZip({{.name = "docProps/custom.xml", .data = "x", .size = partReadLimit + 1}}));
    auto archive = ZipArchive::open(path);
    ASSERT_TRUE(archive) << archive.error().text();
    // The request asks for no change, yet the part must be read to be passed on, so the failure
    // comes back to the caller and is not turned into an empty part.
    auto result = rewriteCustomXML(*archive, archive->entries()[0], BatchRequest{}, reportWith({}));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), "Office package part docProps/custom.xml is too large");
}

}  // namespace
}  // namespace blandify
