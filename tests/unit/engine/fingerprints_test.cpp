/*
 * Pins how a metadata value is matched against the list of generator terms, and how a field's
 * section, key and value become a risk rank, a label and an explanation. A whole-word hit in the
 * value is enough to put a field at the highest rank, whatever its key. markSuspicious completes a
 * list of fields in place, and uniqueSuspicious is read after it to collect the matched terms.
 * assessRisk sums up a list by its highest-ranked field. Labels and explanations are compared as
 * whole strings, so a change of wording in the engine fails here.
 */
#include "engine/fingerprints.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace blandify {
namespace {

// Matching ignores letter case and returns the term in lower case. A term counts only if no word
// byte touches it on either side: in "iTextSharp 5.5" the "itext" runs on into "S", so only the
// longer term fits, while in "iText 7.1" it ends at a space and gives "itext".
TEST(SuspiciousMatch, WholeWordsInListOrder) {
    const std::pair<const char*, const char*> cases[] = {
        {"Microsoft PowerPoint", ""},
        {"LibreOffice/7.6", "libreoffice"},
        {"mylibreoffice", ""},
        {"Created with PptxGenJS", "pptxgenjs"},
        {"Skia/PDF m119", "skia/pdf"},
        {"Google Docs Renderer", "google"},
        {"googleapis", ""},
        {"iTextSharp 5.5", "itextsharp"},
        {"iText 7.1", "itext"},
        {"made on Canva.com", "canva.com"},
        {"LIBREOFFICE_7", ""},  // "_" is a word byte
        {"\xC3\xA9pandoc", "pandoc"},  // bytes of a multi-byte character are boundaries
        {"python-pptx", "python-pptx"},
    };
    for (auto [value, want] : cases) EXPECT_EQ(suspiciousMatch(value), want) << value;
    // Adding or dropping a term fails here until the count is changed with it.
    EXPECT_EQ(kFingerprintTerms.size(), 53u);
}

// The one-pass scan must agree with searching each term in turn, whatever
// mix of term pieces, word bytes and separators the value holds.
TEST(SuspiciousMatch, AgreesWithSearchingEachTerm) {
    // Neighbouring pieces can join into a term ("itext" and "sharp"), spoil one ("google" and
    // "apis") or set one apart with a separator, so random strings land close to the word-boundary
    // rules.
    const std::string_view pieces[] = {"itext", "sharp", "pdf", "google", "apis", "libre", "office", " ", "/", "-",
                                       "_", "x", "7", ".", "canva", "com", "prince", "\xC3\xA9", "pptxgen", "js"};
    // The fixed seed gives the same values on every run, so a failure can be repeated.
    std::uint32_t state = 12345;
    auto next = [&] { return state = state * 1103515245u + 12345u; };
    for (int round = 0; round < 3000; ++round) {
        std::string value;
        // The count starts at 0 to 8 and the loop includes zero, so a value has one to nine
        // pieces. The piece is picked from the upper bits because the low bits of this kind of
        // generator repeat after a few steps.
        for (int n = next() % 9; n >= 0; --n) value += pieces[(next() >> 16) % std::size(pieces)];
        std::string want;
        // The first hit in list order wins, even if a later term stands earlier in the value. With
        // no hit, the expected result stays empty.
        for (auto term : kFingerprintTerms)
            if (containsWholeWord(value, term)) {
                want = term;
                break;
            }
        ASSERT_EQ(suspiciousMatch(value), want) << value;
    }
    // A long value costs one look per byte, not a search per term.
    EXPECT_EQ(suspiciousMatch(std::string(8 << 20, 'a') + " fpdf"), "fpdf");
}

// In "xfpdf fpdf" the occurrence at offset 1 follows an "x" and is rejected, so the search has to
// go on to the one at offset 6. An empty term and a term longer than the text are both plain
// misses.
TEST(ContainsWholeWord, RetriesAfterAnEmbeddedOccurrence) {
    EXPECT_TRUE(containsWholeWord("xfpdf fpdf", "fpdf"));
    EXPECT_FALSE(containsWholeWord("abc", ""));
    EXPECT_FALSE(containsWholeWord("ab", "abc"));
}

// Label, explanation, risk impact and the suspicious mark keep their defaults, so whatever the
// tests find in them was put there by the code under test.
MetadataField field(std::string section, std::string key, std::string value) {
    return MetadataField{.section = std::move(section), .key = std::move(key), .value = std::move(value)};
}

// The Custom and XMP sections rank 3 by section alone, even with an empty value. "Made by pandoc"
// lifts a title to 3 without markSuspicious having run, so the rank is worked out from the value
// itself. An author ranks 2 even when empty, but a title of blanks drops to 0.
TEST(RiskRank, Rules) {
    EXPECT_EQ(riskRank(field("Custom", "Client", "internal")), 3);
    EXPECT_EQ(riskRank(field("XMP", "XMP Packet", "")), 3);
    EXPECT_EQ(riskRank(field("Core", "Title", "Made by pandoc")), 3);
    EXPECT_EQ(riskRank(field("Core", "Author", "")), 2);
    EXPECT_EQ(riskRank(field("Application", "Last Modified By", "x")), 2);
    EXPECT_EQ(riskRank(field("PDF Info", "ModDate", "")), 1);
    EXPECT_EQ(riskRank(field("Core", "Title", "  ")), 0);
    EXPECT_EQ(riskRank(field("Core", "Title", "Plan")), 1);
}

TEST(AssessRisk, LevelsAndSummaries) {
    EXPECT_EQ(assessRisk({}).level, "Clean");
    // A blank title has rank 0 and still gives "Low"; "Clean" is the answer for a list without
    // fields.
    EXPECT_EQ(assessRisk({field("Core", "Title", "")}).level, "Low");
    EXPECT_EQ(assessRisk({field("Core", "Title", "x"), field("Core", "Author", "A")}).summary,
              "Author, company, app, or saved-by metadata found");
    // Ranks 2 and 3 together give "High": the highest rank decides, and ranks are not added up or
    // averaged.
    auto high = assessRisk({field("Core", "Author", "A"), field("Custom", "k", "v")});
    EXPECT_EQ(high.level, "High");
    EXPECT_EQ(high.summary,
              "Generator fingerprints, personal usernames, custom properties, or advanced PDF metadata found");
}

TEST(MarkSuspicious, CompletesFieldsAndCollectsSortedTerms) {
    std::vector<MetadataField> fields = {field("PDF Info", "Producer", "ReportLab PDF Library"),
                                         field("XMP", "Creator Tool", "Aspose.Words"),
                                         field("Custom", "Tool", "reportlab"),
                                         field("Office Package", "word/comments.xml", "present"),
                                         field("Core", "Mystery", "x")};
    markSuspicious(fields);
    // Two fields name reportlab, but the term is listed once, and aspose comes first by sorting
    // although its field comes second.
    EXPECT_EQ(uniqueSuspicious(fields), (std::vector<std::string>{"aspose", "reportlab"}));
    EXPECT_EQ(fields[1].label, "Creator Tool (XMP Metadata)");
    EXPECT_EQ(fields[1].explanation, "The tool name stored in an advanced PDF metadata block.");
    EXPECT_EQ(fields[2].label, "Tool (Custom Properties)");
    EXPECT_EQ(fields[2].explanation, "Extra hidden fields apps may store in Office files.");
    EXPECT_EQ(fields[3].explanation,
              "A metadata-bearing Office package part outside document properties. Blandify flags it instead of "
              "claiming a full clean.");
    EXPECT_EQ(fields[4].explanation, "A metadata value stored inside the file.");
    EXPECT_EQ(fields[4].riskImpact, "Low");
    EXPECT_TRUE(fields[0].suspicious);
    EXPECT_EQ(fields[0].riskImpact, "High");
}

// A key with an explanation of its own keeps it inside XMP, as Producer does. The block text is
// used for keys without one, and the lower-case "core" shows that the title text does not hang on
// the section's spelling.
TEST(FieldExplanation, XMPFallsBackToTheBlockText) {
    EXPECT_EQ(fieldExplanation(field("XMP", "Metadata Date", "")), "An advanced metadata block inside some PDFs.");
    EXPECT_EQ(fieldExplanation(field("XMP", "Producer", "")), "For PDFs, the engine that created the PDF.");
    EXPECT_EQ(fieldExplanation(field("core", "Title", "")), "The title saved inside the file metadata.");
}

// Keys a PDF producer adds to the information dictionary get a label made
// readable and an explanation of their own; the eight standard keys keep
// theirs, and the fingerprint and risk rules are the same for all.
TEST(FieldLabel, OtherPDFInfoKeysAreMadeReadable) {
    // Dots and underscores become spaces, and a capital after a lower-case letter or digit starts
    // a word. In a run of capitals the last one goes with the lower-case letters after it, so
    // "PTEXFullbanner" splits before the "F". A capital after a non-ASCII letter does not split,
    // and a key with nothing left gets the placeholder.
    const std::pair<std::string, std::string> names[] = {
        {"SourceModified", "Source Modified"},      {"AuthoringApplication", "Authoring Application"},
        {"PTEX.Fullbanner", "PTEX Fullbanner"},     {"PTEXFullbanner", "PTEX Fullbanner"},
        {"my_key", "my key"},                       {"Company", "Company"},
        {"Version2Draft", "Version2 Draft"},        {"A B", "A B"},
        {"__", "Unnamed entry"},                    {"", "Unnamed entry"},
        {"Caf\u00e9Owner", "Caf\u00e9Owner"},
    };
    for (const auto& [key, label] : names) EXPECT_EQ(readableKeyName(key), label) << key;

    std::vector<MetadataField> fields = {field("PDF Info", "SourceModified", "D:20231231"),
                                         field("PDF Info", "Company", "Acme"),
                                         field("PDF Info", "AuthoringApplication", "LibreOffice 7.6"),
                                         field("PDF Info", "CreationDate", "D:2024"),
                                         field("Core", "SourceModified", "x")};
    markSuspicious(fields);
    EXPECT_EQ(fields[0].label, "Source Modified");
    EXPECT_EQ(fields[0].explanation, "An extra document information entry written by the program that made this PDF.");
    EXPECT_EQ(fields[0].riskImpact, "Low");
    EXPECT_EQ(fields[1].label, "Company");
    EXPECT_EQ(fields[1].explanation, "The organization name saved in the document metadata.");
    EXPECT_EQ(fields[1].riskImpact, "Medium");
    EXPECT_EQ(fields[2].suspiciousMatch, "libreoffice");
    EXPECT_EQ(fields[2].riskImpact, "High");
    // A standard key keeps its raw spelling as label, and so does an unknown key outside the PDF
    // Info section.
    EXPECT_EQ(fields[3].label, "CreationDate");
    EXPECT_EQ(fields[4].label, "SourceModified");
    EXPECT_EQ(fields[4].explanation, "A metadata value stored inside the file.");
}

}  // namespace
}  // namespace blandify
