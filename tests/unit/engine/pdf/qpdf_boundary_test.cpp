/*
 * Checks that faults met while handling a PDF come out as one kind and one wording, whoever runs
 * into them. The first test feeds exceptions straight to runQPDF, the second sends the same broken
 * files through inspectPDF and cleanPDF and compares their texts, and the last looks at how
 * openPDFSource treats a file, a device and a folder.
 */
#include "engine/pdf/qpdf_boundary.hpp"

#include <gtest/gtest.h>
#include <qpdf/QPDFExc.hh>

#include <filesystem>
#include <functional>
#include <new>
#include <stdexcept>

#include "engine/pdf/pdf_clean.hpp"
#include "engine/pdf/pdf_inspect.hpp"
#include "support/temp_dir.hpp"
#include "util/platform.hpp"

namespace blandify {
namespace {

using testing::TempDir;
using Kind = QPDFFault::Kind;

TEST(RunQPDF, TurnsEveryExceptionIntoOneWording) {
    const std::string name = "/srv/encrypted/a.pdf";  // a path whose words must not count
    struct Case {
        std::function<void()> step;
        Kind kind;
        std::string error;
    };
    // The qpdf_e_unsupported cases share a code and differ only in message: the one that speaks of
    // encryption becomes Kind::Encryption, "unknown filter" stays Malformed. As the path contains
    // "encrypted", a search through the whole exception text, file name included, would get the
    // second one wrong.
    const Case cases[] = {
        {[&] { throw QPDFExc(qpdf_e_password, name, "", 0, "invalid password"); }, Kind::Password,
         "encrypted PDF needs a password"},
        {[&] { throw QPDFExc(qpdf_e_unsupported, name, "", 0, "unsupported encryption filter"); }, Kind::Encryption,
         "unsupported encryption (unsupported encryption filter)"},
        {[&] { throw QPDFExc(qpdf_e_damaged_pdf, name, "trailer", 12, "unable to find /Root dictionary"); },
         Kind::Malformed, "malformed PDF (trailer, offset 12: unable to find /Root dictionary)"},
        {[&] { throw QPDFExc(qpdf_e_unsupported, name, "", 0, "unknown filter"); }, Kind::Malformed,
         "malformed PDF (unknown filter)"},
        {[] { throw std::bad_alloc(); }, Kind::Malformed, "malformed PDF (out of memory)"},
        {[] { throw std::length_error("vector::reserve"); }, Kind::Malformed, "malformed PDF (vector::reserve)"},
        {[] { throw 7; }, Kind::Malformed, "malformed PDF (unknown fault)"},
    };
    for (const auto& c : cases) {
        auto fault = runQPDF(c.step);
        ASSERT_TRUE(fault) << c.error;
        EXPECT_EQ(fault->kind, c.kind) << c.error;
        EXPECT_EQ(fault->error.text(), c.error);
    }
    // An empty result means the step finished without throwing.
    EXPECT_FALSE(runQPDF([] {}));
}

// Inspection and cleaning word a damaged file alike, and neither names it.
TEST(RunQPDF, InspectionAndCleaningWordOneFaultAlike) {
    TempDir dir;
    // The second file has no bytes and "encrypted" in its name; it must still be worded as
    // malformed.
    const std::pair<const char*, const char*> files[] = {
        {"notes.pdf", "just some notes, no PDF at all\n"},
        {"encrypted notes.pdf", ""},
    };
    for (const auto& [name, bytes] : files) {
        auto path = dir.write(name, bytes);
        auto inspected = inspectPDF(path);
        auto cleaned = cleanPDF(path, dir.file("out.pdf"));
        ASSERT_FALSE(inspected.has_value()) << name;
        ASSERT_TRUE(cleaned) << name;
        // Cuts the 11 characters of "parse PDF: ", so that the rest can be compared with what
        // cleaning puts behind its own "read PDF: ".
        const std::string fault = inspected.error().text().substr(std::string("parse PDF: ").size());
        EXPECT_TRUE(fault.starts_with("malformed PDF (")) << fault;
        EXPECT_EQ(cleaned->text(), "read PDF: " + fault);
        EXPECT_EQ(fault.find(dir.path()), std::string::npos) << fault;
        // A clean that fails while reading must leave no output behind.
        EXPECT_FALSE(std::filesystem::exists(dir.file("out.pdf")));
    }
}

TEST(OpenPDFSource, OpensLikeEveryFileAndKeepsTheMode) {
    if (kWindowsBuild) GTEST_SKIP() << "Unix modes, /dev/zero and folders that open (Windows refuses them at once)";
    TempDir dir;
    auto path = dir.write("a.pdf", "%PDF-1.7\n");
    // The mode is set explicitly because the one a new file gets depends on the umask.
    std::filesystem::permissions(path, std::filesystem::perms(0640));
    auto source = openPDFSource(path);
    ASSERT_TRUE(source) << source.error().text();
    EXPECT_EQ(source->mode, 0640u);
    EXPECT_FALSE(source->directory);
    // A device is refused at opening; reading /dev/zero would never reach an end.
    EXPECT_EQ(openPDFSource("/dev/zero").error().text(), "open /dev/zero: not a regular file");
    // A folder is no error at this stage: it opens and is only flagged.
    EXPECT_TRUE(openPDFSource(dir.path())->directory);
}

}  // namespace
}  // namespace blandify
