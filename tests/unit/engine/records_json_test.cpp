/*
 * Pins the JSON form of the engine's records and the reading of a batch request from JSON. The
 * writing tests cover key order and the difference between a null list, an empty list and a key
 * that is left out. The reading tests cover key case, missing keys and values of the wrong type.
 * The records are built in memory, so no test touches the disk.
 */
#include "engine/records_json.hpp"

#include <gtest/gtest.h>

namespace blandify {
namespace {

TEST(RecordsJson, UnsupportedReportKeepsNullListsAndOmitsEmptyKeys) {
    FileReport r;
    r.id = "id";
    r.path = "a.txt";
    r.name = "a.txt";
    r.extension = ".txt";
    r.size = 3;
    r.modTimeUnix = 1704067200000000000;
    r.status = FileStatus::Unsupported;
    r.displayStatus = "Unsupported file type";
    r.nextAction = "Choose a PowerPoint, Word, Excel, or PDF file.";
    // The exact text is compared, so key order, indentation and the final newline count as well.
    // The empty type and summary are written as "", the unset lists as null, and the empty error
    // gets no key.
    EXPECT_EQ(dumpJSON(toJson(r)),
              R"({
  "id": "id",
  "path": "a.txt",
  "name": "a.txt",
  "extension": ".txt",
  "type": "",
  "size": 3,
  "modTimeUnix": 1704067200000000000,
  "status": "Unsupported",
  "displayStatus": "Unsupported file type",
  "summary": "",
  "fields": null,
  "suspicious": null,
  "risk": {
    "level": "",
    "summary": ""
  },
  "nextAction": "Choose a PowerPoint, Word, Excel, or PDF file."
}
)");
}

TEST(RecordsJson, FieldOmitsMatchAndImpactWhenEmpty) {
    MetadataField f{.section = "Core", .key = "Title", .label = "Title", .explanation = "e", .value = "v"};
    auto j = toJson(f);
    EXPECT_FALSE(j.contains("suspiciousMatch"));
    EXPECT_FALSE(j.contains("riskImpact"));
    EXPECT_EQ(j["suspicious"], false);
    f.suspiciousMatch = "pandoc";
    f.riskImpact = "High";
    j = toJson(f);
    EXPECT_EQ(j["suspiciousMatch"], "pandoc");
    // Index 7 makes riskImpact the eighth key, so a key that was left out must come back in its
    // own place.
    EXPECT_EQ(std::distance(j.begin(), j.find("riskImpact")), 7);
}

TEST(RecordsJson, PreviewListsNullVersusEmpty) {
    // A new report has its lists unset, which gives null. After emplace() they are present but
    // empty, which gives [].
    PreviewReport pdf;
    auto j = toJson(pdf);
    EXPECT_TRUE(j["changes"].is_null());
    EXPECT_FALSE(j.contains("warnings"));
    PreviewReport office;
    office.changes.emplace();
    office.willChange.emplace();
    office.willRemove.emplace();
    j = toJson(office);
    EXPECT_EQ(j["changes"], Json::array());
    EXPECT_EQ(j["willRemove"], Json::array());
}

TEST(RecordsJson, ProcessReportNeverWritesDetails) {
    ProcessReport p;
    auto keys = std::vector<std::string>{};
    auto j = toJson(p);
    for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
    // The whole list is compared in order, so any added key fails here, not only one for details.
    EXPECT_EQ(keys, (std::vector<std::string>{"file", "outputPath", "status", "message", "changes", "removed",
                                              "validation", "report"}));
}

TEST(BatchRequestJson, ReadsKeysWithoutRegardToCase) {
    // Keys match in any case at all three levels: PATHS at the top, clearcustom inside settings
    // and ModTimeUnix inside an expected file. The unknown keys are ignored, and a null outputDir
    // reads as an empty string.
    auto doc = parseJSON(R"({
        "PATHS": ["a.docx", "b.pdf"], "preset": "privacy", "PersonalName": "Ana",
        "settings": {"TITLE": "T", "clearcustom": true, "unknown": 5},
        "overwrite": true, "outputDir": null, "extra": [1, 2],
        "expectedFiles": [{"path": "a.docx", "size": 10, "ModTimeUnix": 1704067200000000000, "sha256": "ab"}]
    })");
    ASSERT_TRUE(doc);
    auto req = batchRequestFromJson(*doc);
    ASSERT_TRUE(req) << req.error().text();
    EXPECT_EQ(*req->paths, (std::vector<std::string>{"a.docx", "b.pdf"}));
    EXPECT_EQ(req->preset, "privacy");
    EXPECT_EQ(req->personalName, "Ana");
    EXPECT_EQ(req->settings.title, "T");
    EXPECT_TRUE(req->settings.clearCustom);
    EXPECT_TRUE(req->overwrite);
    // The overwrite flag does not imply the confirmation, which stays false when its key is
    // missing.
    EXPECT_FALSE(req->confirmedOverwrite);
    EXPECT_EQ(req->outputDir, "");
    ASSERT_EQ(req->expectedFiles.size(), 1u);
    EXPECT_EQ(req->expectedFiles[0].modTimeUnix, 1704067200000000000);
}

TEST(BatchRequestJson, RoundTripsAndDefaultsMissingKeys) {
    BatchRequest b;
    b.paths = std::vector<std::string>{"x.pptx"};
    b.preset = "personal";
    auto back = batchRequestFromJson(toJson(b));
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->confirmedOverwrite);
    EXPECT_TRUE(back->expectedFiles.empty());
    // Both sides are compared as JSON, so a difference in any written key would show.
    EXPECT_EQ(toJson(*back), toJson(b));
}

TEST(BatchRequestJson, WrongTypesAreErrors) {
    // Each text is well-formed JSON with one value of the wrong type, and the last has a list
    // where the object belongs. Asserting the parse first makes sure the refusal comes from
    // batchRequestFromJson.
    for (const char* text : {R"({"paths": "a.docx"})", R"({"paths": [1]})", R"({"overwrite": "yes"})",
                             R"({"settings": {"title": 3}})", R"({"expectedFiles": [{"size": "1"}]})", R"([])"}) {
        auto doc = parseJSON(text);
        ASSERT_TRUE(doc);
        EXPECT_FALSE(batchRequestFromJson(*doc)) << text;
    }
}

}  // namespace
}  // namespace blandify
