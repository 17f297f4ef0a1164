#include "engine/ooxml/part_survey.hpp"

#include <gtest/gtest.h>

#include <array>
#include <functional>

#include "engine/ooxml/entries.hpp"
#include "engine/ooxml/identities.hpp"
#include "engine/ooxml/package_check.hpp"
#include "engine/ooxml/part_memo.hpp"
#include "engine/ooxml/residual.hpp"
#include "support/temp_dir.hpp"
#include "support/zip_builder.hpp"

namespace blandify {
namespace {

using testing::buildZip;
using testing::TempDir;

const std::string w = "xmlns:w=\"" + std::string(nsWordprocessingML) + "\"";
// Enough text that the part is kept in the memo and read for every question at once.
const std::string filler = "<w:p><w:r><w:t>" + std::string(partMemoMinimum, 'x') + "</w:t></w:r></w:p>";

std::string body(const std::string& inner, const std::string& declaration = "") {
    return declaration + "<w:document " + w + "><w:body>" + filler + inner + "</w:body></w:document>";
}

// What the three questions about word/document.xml say, as text.
struct Answers {
    std::string root;
    std::string inlineMarkup;
    std::string identities;
    friend bool operator==(const Answers&, const Answers&) = default;
};

std::ostream& operator<<(std::ostream& os, const Answers& a) {
    return os << "root: " << a.root << "\ninline: " << a.inlineMarkup << "\nidentities: " << a.identities;
}

// Asks the questions in the given order, of an archive opened with a memo
// or without one.
Answers ask(const std::string& path, bool withMemo, std::array<int, 3> order) {
    ZipMemo memo;
    auto archive = withMemo ? ZipArchive::open(path, memo) : ZipArchive::open(path);
    EXPECT_TRUE(archive) << archive.error().text();
    const ZipEntry& entry = archive->entries().front();
    Answers a;
    const std::array<std::function<void()>, 3> questions = {
        [&] {
            auto st = validateZipXMLPart(*archive, &entry, partStreamLimit, nsWordprocessingML, "document");
            a.root = st ? st->text() : "ok";
        },
        [&] {
            auto found = detectInlineOOXMLMetadata(PackagePart(*archive, entry), ".docx");
            a.inlineMarkup = !found ? found.error().text() : *found ? std::string(**found) : "none";
        },
        [&] {
            IdentityFindings findings;
            auto st = findings.add(PackagePart(*archive, entry));
            a.identities = st ? st->text() : "";
            for (const auto& s : findings.warnings()) a.identities += s + "\n";
        },
    };
    for (int i : order) questions[i]();
    return a;
}

// Answered together in one read or each alone, in any order, the questions
// say exactly the same, also where their own reads would differ: an encoding
// only one of them accepts, a fault after the first revision (where the
// search for it ends), a wrong or missing root.
TEST(PartSurvey, AnswersTogetherAreTheAnswersAlone) {
    TempDir dir;
    const std::string revision = "<w:ins w:id=\"1\" w:author=\"Ana Example\"><w:r><w:t>x</w:t></w:r></w:ins>";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain", body("")},
        {"revision", body(revision)},
        {"latin-1", body(revision, "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>")},
        {"utf-8 declared", body(revision, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>")},
        {"broken after the revision", body(revision + "<w:p></w:r>")},
        {"wrong root", "<w:body " + w + ">" + filler + revision + "</w:body>"},
        {"no element", "<!-- " + std::string(partMemoMinimum, ' ') + " -->"},
    };
    const std::array<std::array<int, 3>, 3> orders = {{{0, 1, 2}, {1, 2, 0}, {2, 0, 1}}};
    for (const auto& [label, xml] : cases) {
        const std::string path = dir.write(label + ".docx", buildZip({{.name = "word/document.xml", .data = xml}}));
        const Answers alone = ask(path, false, orders[0]);
        for (const auto& order : orders) EXPECT_EQ(ask(path, true, order), alone) << label;
    }
    // The cases show what they are meant to show.
    const auto answered = [&](const std::string& label) {
        return ask(dir.path() + "/" + label + ".docx", true, orders[0]);
    };
    EXPECT_EQ(answered("revision").inlineMarkup, "Word revisions or comment anchors");
    EXPECT_NE(answered("revision").identities.find("Ana Example"), std::string::npos);
    EXPECT_NE(answered("latin-1").inlineMarkup.find("unsupported XML charset"), std::string::npos);
    EXPECT_EQ(answered("latin-1").root, "ok");
    EXPECT_EQ(answered("broken after the revision").inlineMarkup, "Word revisions or comment anchors");
    EXPECT_NE(answered("broken after the revision").root.find("mismatched tag"), std::string::npos);
    EXPECT_NE(answered("wrong root").root.find("expected root document, got body"), std::string::npos);
    EXPECT_NE(answered("no element").root.find("missing XML root"), std::string::npos);
}

}  // namespace
}  // namespace blandify
