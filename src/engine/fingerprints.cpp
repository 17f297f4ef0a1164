/*
 * Finds generator names in metadata values and derives from them, and from each field's section
 * and key, the label, explanation and risk shown to the person. Two lookup tables, built from the
 * term list on first use, let firstWholeWordTerm pass over most words without comparing any term.
 * suspiciousMatch lower-cases a value and runs that scan; markSuspicious stores the outcome in the
 * fields, and uniqueSuspicious reads only what was stored, so it has to come second. riskRank
 * grades one field from 0 to 3, and assessRisk turns the grades into one verdict for the file.
 */
#include "engine/fingerprints.hpp"

#include <algorithm>
#include <cstdint>
#include <set>

#include "util/text.hpp"

namespace blandify {

// The order is a ranking: a value holding several terms reports the one listed first, so "google
// chromium" gives "chromium". Each term must be non-empty, in lower case and begin with a word
// byte, since the scan compares lower-cased text and only at word starts. The tables keep indices
// in one byte, which limits the list to 256 terms.
const std::array<std::string_view, 53> kFingerprintTerms = {
    "pptxgenjs", "pptxgen", "python-pptx", "libreoffice", "openoffice", "aspose", "apache poi", "docx4j",
    "wps office", "kingsoft office", "onlyoffice", "polaris office", "freeoffice", "thinkfree", "open xml sdk",
    "keynote", "chromium", "headlesschrome", "headless chrome", "wkhtmltopdf", "itext", "itextsharp", "pdfcpu",
    "princexml", "prince xml", "reportlab", "weasyprint", "fpdf", "tcpdf", "dompdf", "mpdf", "pdfsharp", "pdfmake",
    "jspdf", "ghostscript", "mupdf", "skia/pdf", "quartz pdfcontext", "cairographics", "libcairo",
    "microsoft print to pdf", "acrobat distiller", "adobe pdf library", "foxit", "nitro pdf", "canva.com",
    "designed in canva", "google", "pdflatex", "xelatex", "lualatex", "latexml", "pandoc",
};

namespace {

// The fingerprint terms by their first byte, as indices into the list.
const std::array<std::vector<std::uint8_t>, 256>& termsByFirstByte() {
    // Built once, on the first call, even when several threads arrive together; afterwards it is
    // only read.
    static const auto table = [] {
        std::array<std::vector<std::uint8_t>, 256> t;
        // Walking the list forwards leaves each bucket in rising index order, which the scan
        // relies on to stop early.
        for (std::size_t i = 0; i < kFingerprintTerms.size(); ++i)
            t[static_cast<unsigned char>(kFingerprintTerms[i][0])].push_back(static_cast<std::uint8_t>(i));
        return t;
    }();
    return table;
}

// The first two bytes of every term, as a bitmap over byte pairs: most word
// starts are ruled out with one lookup.
const std::array<std::uint64_t, 1024>& termPairs() {
    static const auto bits = [] {
        std::array<std::uint64_t, 1024> b{};
        for (std::string_view term : kFingerprintTerms) {
            const unsigned first = static_cast<unsigned char>(term[0]);
            for (unsigned second = 0; second < 256; ++second) {
                // A term of one byte would have to admit every second byte, so all 256 of its
                // pairs would be set.
                if (term.size() > 1 && second != static_cast<unsigned char>(term[1])) continue;
                const unsigned pair = first << 8 | second;
                // The 65536 pairs fill 1024 words of 64 bits. For "pd" the pair is 0x7064 = 28772,
                // which is word 449, bit 36.
                b[pair >> 6] |= std::uint64_t{1} << (pair & 63);
            }
        }
        return b;
    }();
    return bits;
}

}  // namespace

// One pass over the text: only where a word may start (every term starts with
// a word byte) are the terms with that first byte compared, so a long value
// costs one look per byte rather than one search per term.
std::string_view firstWholeWordTerm(std::string_view text, bool afterWord, bool atEnd) {
    // The word-byte test is tabulated because the scan makes it for nearly every byte of the text.
    static const auto wordByte = [] {
        std::array<bool, 256> w{};
        for (unsigned b = 0; b < 256; ++b) w[b] = isWordByte(static_cast<unsigned char>(b));
        return w;
    }();
    const auto& byFirst = termsByFirstByte();
    const auto& pairs = termPairs();
    // The lowest list index matched so far; the list's size means no match yet.
    std::size_t best = kFingerprintTerms.size();
    const auto* data = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    std::size_t p = 0;
    // The window opens inside a word, so what is left of that word cannot start a term and is
    // passed over.
    if (afterWord) {
        while (p < size && wordByte[data[p]]) ++p;
    }
    // p is always just after a byte that is not a word byte, where a term may
    // start; the rest of a word is skipped.
    while (p < size) {
        const auto b = data[p];
        if (!wordByte[b]) {
            ++p;
            continue;
        }
        // A word byte at the very end has no pair to look up. Nothing is lost, as the list holds
        // no term of one byte.
        if (p + 1 < size) {
            const unsigned pair = static_cast<unsigned>(b) << 8 | data[p + 1];
            if ((pairs[pair >> 6] >> (pair & 63)) & 1) {
                for (std::uint8_t i : byFirst[b]) {
                    // Indices rise within a bucket, so from here on none can beat the match
                    // already held.
                    if (i >= best) break;
                    std::string_view term = kFingerprintTerms[i];
                    // compare shortens its range at the end of the text, so a term longer than
                    // what remains simply differs and nothing is read past the end.
                    if (text.compare(p, term.size(), term) != 0) continue;
                    const auto end = p + term.size();
                    // The byte after the term decides: in "itextsharp", "itext" is followed by the
                    // word byte 's' and is refused, while "itextsharp" itself can still match.
                    if (end == size ? atEnd : !wordByte[data[end]]) best = i;
                }
                // Index 0 is the best there is, so the rest of the text need not be read.
                if (best == 0) break;
            }
        }
        // Only the current word is skipped, even after a match, so a better-ranked term starting
        // at the next word is still found.
        ++p;
        while (p < size && wordByte[data[p]]) ++p;
    }
    return best < kFingerprintTerms.size() ? kFingerprintTerms[best] : std::string_view{};
}

// Expects lower-cased s: isWordByte does not count capitals as word bytes, so a capital beside the
// term would pass for a boundary. An empty term is never found.
bool containsWholeWord(std::string_view s, std::string_view term) {
    if (term.empty()) return false;
    std::size_t i = 0;
    // The size comparison comes first because the subtraction is unsigned and would wrap when term
    // is longer than s.
    while (term.size() <= s.size() && i <= s.size() - term.size()) {
        auto p = s.find(term, i);
        if (p == std::string_view::npos) return false;
        auto end = p + term.size();
        bool startOK = p == 0 || !isWordByte(static_cast<unsigned char>(s[p - 1]));
        bool endOK = end == s.size() || !isWordByte(static_cast<unsigned char>(s[end]));
        if (startOK && endOK) return true;
        // Moves on by one byte, not past the whole hit, so overlapping occurrences are tried too.
        // In "myaspose aspose" the hit at 2 fails on the 'y' before it and the one at 9 succeeds.
        i = p + 1;
    }
    return false;
}

// The lower-cased copy lives only until the end of this statement, but the view returned points
// into the term list, not into that copy.
std::string suspiciousMatch(std::string_view value) {
    return std::string(firstWholeWordTerm(toLower(value), false, true));
}

// The fresh scan makes this work for fields markSuspicious has not yet visited; a flag already set
// is enough by itself.
bool isSuspicious(const MetadataField& field) { return field.suspicious || !suspiciousMatch(field.value).empty(); }

// The first rule that fits wins, so a Title of "LibreOffice/7.6" ranks 3 whatever its key. Section
// names must match exactly, while keys are compared whole and in lower case: "AUTHOR" ranks 2,
// "Author Name" does not. Author and date keys keep their rank even with a blank value; for other
// keys a blank value ranks 0.
int riskRank(const MetadataField& field) {
    if (isSuspicious(field) || field.section == "Custom" || field.section == "XMP" || field.section == "Office Package")
        return 3;
    auto key = toLower(field.key);
    for (std::string_view k : {"author", "company", "creator", "manager", "producer", "application", "last modified by"})
        if (key == k) return 2;
    for (std::string_view k : {"created", "modified", "creationdate", "moddate"})
        if (key == k) return 1;
    return trimSpace(field.value).empty() ? 0 : 1;
}

std::string riskImpact(int rank) {
    switch (rank) {
        case 3: return "High";
        case 2: return "Medium";
        case 1: return "Low";
        default: return "Clean";
    }
}

std::string_view catalogueExplanation(std::string_view key) {
    static constexpr std::pair<std::string_view, std::string_view> kCatalogue[] = {
        {"Author", "Who the file says created it."},
        {"Creator", "Who the file says created it."},
        {"Last Modified By", "The last saved-by name stored inside the document."},
        {"Application", "The app or library that generated the file."},
        {"Producer", "For PDFs, the engine that created the PDF."},
        {"XMP Metadata", "An advanced metadata block inside some PDFs."},
        {"Custom Properties", "Extra hidden fields apps may store in Office files."},
        {"Company", "The organization name saved in the document metadata."},
        {"Manager", "A manager or owner field some Office apps store."},
        {"Title", "The title saved inside the file metadata."},
        {"Subject", "The subject saved inside the file metadata."},
        {"Keywords", "Search words saved inside the file metadata."},
        {"Created", "The created date stored in the document."},
        {"Modified", "The last modified date stored in the document."},
        {"CreationDate", "The created date stored in the PDF."},
        {"ModDate", "The last modified date stored in the PDF."},
        {"Creator Tool", "The tool name stored in an advanced PDF metadata block."},
    };
    for (const auto& [k, text] : kCatalogue)
        if (k == key) return text;
    return "";
}

namespace {

// The eight keys every PDF reader knows; their labels are the keys as they are.
bool isOtherPDFInfoKey(const MetadataField& field) {
    static constexpr std::string_view kStandard[] = {"Title",   "Author",   "Subject",      "Keywords",
                                                     "Creator", "Producer", "CreationDate", "ModDate"};
    // The comparison is case-sensitive, so a PDF Info key stored as "author" counts as a
    // non-standard one.
    return field.section == "PDF Info" && std::ranges::find(kStandard, field.key) == std::end(kStandard);
}

bool isUpperASCII(char c) { return c >= 'A' && c <= 'Z'; }
bool isLowerOrDigitASCII(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

}  // namespace

std::string readableKeyName(std::string_view key) {
    std::string out;
    for (std::size_t i = 0; i < key.size(); ++i) {
        char c = key[i];
        // Separators collapse into one space and leading ones vanish: "__my..key" becomes "my
        // key".
        if (c == '_' || c == '.' || c == ' ') {
            if (!out.empty() && out.back() != ' ') out += ' ';
            continue;
        }
        // A word starts at a capital after a small letter or digit
        // ("SourceModified"), and at the last capital of a run that a small
        // letter follows ("PTEXFullbanner").
        const bool afterSmall = i > 0 && isLowerOrDigitASCII(key[i - 1]);
        // In "PDFVersion" only the V both follows a capital and precedes a small letter, giving
        // "PDF Version"; the D and F stay with their run.
        const bool endsCapitalRun = i > 0 && isUpperASCII(key[i - 1]) && i + 1 < key.size() && key[i + 1] >= 'a' &&
                                    key[i + 1] <= 'z';
        const bool wordStart = isUpperASCII(c) && (afterSmall || endsCapitalRun);
        if (wordStart && !out.empty() && out.back() != ' ') out += ' ';
        out += c;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    // Reached with nothing when the key is empty or made only of separators, such as "._".
    return out.empty() ? "Unnamed entry" : out;
}

std::string friendlyFieldLabel(const MetadataField& field) {
    if (isOtherPDFInfoKey(field)) return readableKeyName(field.key);
    if (field.section == "XMP") return field.key + " (XMP Metadata)";
    if (field.section == "Custom") return field.key + " (Custom Properties)";
    return field.key;
}

std::string fieldExplanation(const MetadataField& field) {
    if (field.section == "Office Package")
        return "A metadata-bearing Office package part outside document properties. Blandify flags it instead of "
               "claiming a full clean.";
    // A key with a catalogue text of its own, such as "Creator Tool", keeps it; others get the
    // general XMP text.
    if (field.section == "XMP") {
        auto text = catalogueExplanation(field.key);
        return std::string(text.empty() ? catalogueExplanation("XMP Metadata") : text);
    }
    if (field.section == "Custom") return std::string(catalogueExplanation("Custom Properties"));
    auto text = catalogueExplanation(field.key);
    // The catalogue is asked first, so a PDF Info key such as "Company", though not standard
    // there, still gets its specific text.
    if (isOtherPDFInfoKey(field) && text.empty())
        return "An extra document information entry written by the program that made this PDF.";
    return text.empty() ? "A metadata value stored inside the file." : std::string(text);
}

// Changes the fields in place and returns the same vector. The suspicious flag is rewritten before
// riskRank runs, because isSuspicious trusts a set flag and an outdated one would force the rank
// to 3.
std::vector<MetadataField>& markSuspicious(std::vector<MetadataField>& fields) {
    for (auto& f : fields) {
        f.label = friendlyFieldLabel(f);
        f.explanation = fieldExplanation(f);
        f.suspiciousMatch = suspiciousMatch(f.value);
        f.suspicious = !f.suspiciousMatch.empty();
        f.riskImpact = riskImpact(riskRank(f));
    }
    return fields;
}

// The set drops repeats and sorts, so terms come out alphabetically, not in list order. Fields
// that markSuspicious has not filled add nothing.
std::vector<std::string> uniqueSuspicious(const std::vector<MetadataField>& fields) {
    std::set<std::string> terms;
    for (const auto& f : fields)
        if (!f.suspiciousMatch.empty()) terms.insert(f.suspiciousMatch);
    return {terms.begin(), terms.end()};
}

// The highest rank decides. Rank 3 returns at once, while rank 2 is only remembered because a
// later field may still reach 3. Only an empty list is "Clean": fields that all rank 0 still give
// "Low".
RiskAssessment assessRisk(const std::vector<MetadataField>& fields) {
    if (fields.empty()) return {"Clean", "No obvious personal or tool metadata found"};
    bool medium = false;
    for (const auto& f : fields) {
        int rank = riskRank(f);
        if (rank == 3)
            return {"High", "Generator fingerprints, personal usernames, custom properties, or advanced PDF metadata found"};
        if (rank == 2) medium = true;
    }
    if (medium) return {"Medium", "Author, company, app, or saved-by metadata found"};
    return {"Low", "Only basic document metadata was found"};
}

}  // namespace blandify
