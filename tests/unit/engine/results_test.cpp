/*
 * Checks the wording shown to the user after a clean: the headline for a failure, the message for
 * a success, the human-readable report and the details of PDF validation. Failures are sorted by
 * words in the error, while paths attached through atPath must not take part. The inputs are plain
 * values built in memory.
 */
#include "engine/results.hpp"

#include <gtest/gtest.h>

#include "engine/ooxml/zip.hpp"

namespace blandify {
namespace {

TEST(FriendlyProcessMessage, FirstMatchingWordWins) {
    // Order matters when several words match: "write cleaned package: validate failed" holds both
    // write and validate and gets the headline for writing. An error with no known word, such as
    // the checksum one, gets the general headline.
    const std::pair<const char*, const char*> cases[] = {
        {"open x: Permission denied", "Could not write output file"},
        {"validate Office package: missing docProps/app.xml", "The cleaned file did not pass safety checks"},
        {"write cleaned package: validate failed", "Could not write output file"},
        {"parse PDF: encrypted PDF cannot be inspected without a password", "This PDF is protected"},
        {"zip: checksum error", "Couldn\u2019t clean this file"},
    };
    for (auto [text, want] : cases) EXPECT_EQ(friendlyProcessMessage(Error(text)), want) << text;
}

// The headline comes from what failed and why, not from where.
TEST(FriendlyProcessMessage, NeverChosenByWordsInAPath) {
    // The folder names contain write, encrypted and validate, which would choose other headlines
    // if the whole text were searched. The third error is reported as a write failure because of
    // what failed, although its folder is named validate.
    const std::pair<Error, const char*> cases[] = {
        {wrap("open Office package", atPath("open", "/srv/rewrite/a.docx", Error("zip: not a valid zip file"))),
         "Couldn\u2019t clean this file"},
        {atPath("read", "/srv/encrypted/a.blandified.docx", Error("unexpected EOF")), "Couldn\u2019t clean this file"},
        {atPath("open", "/srv/validate/a.docx", Error("permission denied")), "Could not write output file"},
    };
    for (const auto& [err, want] : cases) EXPECT_EQ(friendlyProcessMessage(err), want) << err.text();
}

TEST(SuccessMessage, FourSituations) {
    // The first argument says whether the original was replaced, which also adds the backup to the
    // message. The second says whether there were warnings.
    EXPECT_EQ(successMessage(false, false), "Cleaned copy created");
    EXPECT_EQ(successMessage(false, true), "Cleaned copy created with warnings");
    EXPECT_EQ(successMessage(true, false), "Original cleaned and backup created");
    EXPECT_EQ(successMessage(true, true), "Original cleaned with warnings and backup created");
}

TEST(BuildHumanReport, LabelsVerificationAndUTCStamp) {
    FileReport original;
    original.path = "in.pdf";
    ProcessReport result;
    result.outputPath = "out.pdf";
    BatchRequest request;
    request.preset = "Personal";
    auto h = buildHumanReport(original, result, request);
    EXPECT_EQ(h.inputFile, "in.pdf");
    EXPECT_EQ(h.outputFile, "out.pdf");
    EXPECT_EQ(h.preset, "Personal");
    // No validation has been set on the result yet, and that must read as neither passed nor
    // failed.
    EXPECT_EQ(h.validationResult, "Not verified");
    // Twenty characters ending in Z fit a UTC time to the second, such as 2024-01-01T00:00:00Z.
    // The value depends on the clock, so only its shape is checked.
    ASSERT_EQ(h.timestamp.size(), 20u);
    EXPECT_EQ(h.timestamp.back(), 'Z');
    result.validation = pdfValidationPassed({}, {});
    EXPECT_EQ(buildHumanReport(original, result, request).validationResult,
              "The cleaned PDF passed document-property checks");
    // The report shows the general sentence and not the "boom" behind it.
    result.validation = officeValidationFailed("boom");
    EXPECT_EQ(buildHumanReport(original, result, request).validationResult,
              "The cleaned file did not pass safety checks");
}

// The details say only what re-inspection confirmed.
TEST(PdfValidationPassed, ClaimsOnlyWhatNoRemainingFieldContradicts) {
    const std::string cleared = "Document Info dictionary cleared.";
    const std::string removed = "Catalog XMP metadata removed.";
    const std::string infoRemains = "Document Info values remain in the output.";
    const std::string xmpRemains = "XMP metadata remains in the output.";
    // Each case lists the fields still found in the output and the two sentences they should lead
    // to. The section decides: any of these XMP fields changes the XMP sentence and leaves the
    // other alone.
    const struct {
        std::vector<MetadataField> remaining;
        std::string info, xmp;
    } cases[] = {
        {{}, cleared, removed},
        {{{.section = "XMP", .key = "XMP Packet"}}, cleared, xmpRemains},
        {{{.section = "PDF Info", .key = "Author"}}, infoRemains, removed},
        {{{.section = "PDF Info", .key = "Author"}, {.section = "XMP", .key = "Creator Tool"}},
         infoRemains,
         xmpRemains},
    };
    for (const auto& c : cases) {
        auto v = pdfValidationPassed(c.remaining, {"w"});
        // Remaining fields do not turn the result into a failure; they only change the details.
        EXPECT_TRUE(v.passed);
        EXPECT_EQ(v.message, "The cleaned PDF passed document-property checks");
        EXPECT_EQ(v.warnings, std::vector<std::string>{"w"});
        EXPECT_EQ(v.details, (std::vector<std::string>{"Output exists and can be inspected.", c.info, c.xmp}));
    }
}

}  // namespace
}  // namespace blandify
