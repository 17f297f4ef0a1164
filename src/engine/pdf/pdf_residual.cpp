/*
 * Gathers what a PDF still tells about its commenters and signers, its XFA data and its
 * encryption, then words it as warnings. Data takes one path: the file is opened and parsed once,
 * separate steps each fill their own part of one PDFResidue, and the warning builder reads that
 * struct without touching the file. The page walk and the field walk both gather names through the
 * same de-duplicating collector. Names stay whole in the struct; cutting and escaping happen just
 * when a sentence is built.
 */
#include "engine/pdf/pdf_residual.hpp"

#include <fmt/format.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <algorithm>
#include <cerrno>
#include <set>
#include <string_view>
#include <utility>

#include "engine/pdf/pdf_text.hpp"
#include "engine/pdf/qpdf_boundary.hpp"
#include "engine/pdf/qpdf_quiet.hpp"
#include "util/files.hpp"
#include "util/text.hpp"

namespace blandify {
namespace {

// Annotations whose /T names the person who made them. A widget's /T is a
// form field's name and a popup repeats its parent's, so neither counts.
bool isMarkup(const std::string& subtype) {
    // QPDF returns names with their leading slash, so the entries carry it too; the match is exact
    // and case-sensitive.
    static constexpr std::string_view kMarkup[] = {
        "/Text",   "/FreeText", "/Line",    "/Square",    "/Circle", "/Polygon", "/PolyLine",
        "/Highlight", "/Underline", "/Squiggly", "/StrikeOut", "/Stamp", "/Caret", "/Ink",
        "/FileAttachment", "/Sound", "/Redact", "/Projection"};
    return std::ranges::find(kMarkup, subtype) != std::end(kMarkup);
}

// Distinct texts in order of first appearance.
class Names {
public:
    // A missing key arrives as a null object and is dropped here, before pdfTextToUTF8 could throw
    // on it. Trimming comes before the duplicate test, so "Ana " and "Ana" count as one.
    void add(QPDFObjectHandle value) {
        if (!value.isString()) return;
        auto text = std::string(trimSpace(pdfTextToUTF8(value)));
        if (!text.empty() && seen_.insert(text).second) list_.push_back(std::move(text));
    }
    // Empties list_ but not seen_, so call it once, after the last add.
    std::vector<std::string> take() { return std::move(list_); }

private:
    std::set<std::string> seen_;
    std::vector<std::string> list_;
};

std::vector<std::string> commentAuthors(QPDF& pdf) {
    Names authors;
    std::set<QPDFObjGen> seen;
    for (auto page : pdf.getAllPages()) {
        auto annots = page.getKey("/Annots");
        if (!annots.isArray()) continue;
        for (auto annot : annots.aitems()) {
            // Direct objects all share the ID 0 0; without the isIndirect test, just the first of
            // them would be visited.
            if (annot.isIndirect() && !seen.insert(annot.getObjGen()).second) continue;
            if (!annot.isDictionary()) continue;
            auto subtype = annot.getKey("/Subtype");
            if (subtype.isName() && isMarkup(subtype.getName())) authors.add(annot.getKey("/T"));
        }
    }
    return authors.take();
}

// Signature fields that hold a value, through the field tree; a field's
// type may be set on an ancestor. Iterative, each object once: hostile
// files nest deeply and refer in circles.
void findSignatures(QPDFObjectHandle acroForm, PDFResidue& residue) {
    Names signers;
    std::set<QPDFObjGen> seen;
    std::vector<std::pair<QPDFObjectHandle, bool>> pending;  // field, whether an ancestor is a signature field
    auto fields = acroForm.getKey("/Fields");
    if (fields.isArray())
        for (auto field : fields.aitems()) pending.emplace_back(field, false);
    while (!pending.empty()) {
        // The pair is moved out before pop_back destroys its slot. Taking from the back means that
        // with fields A and B, B is visited first, so signers need not follow form order.
        auto [field, inherited] = std::move(pending.back());
        pending.pop_back();
        if (field.isIndirect() && !seen.insert(field.getObjGen()).second) continue;
        if (!field.isDictionary()) continue;
        auto type = field.getKey("/FT");
        // A field's own /FT wins over the inherited one: under a /Sig parent, a kid without /FT
        // counts as a signature, while a /Tx kid does not and passes false to its own kids.
        const bool signature = type.isName() ? type.getName() == "/Sig" : inherited;
        auto value = field.getKey("/V");
        if (signature && value.isDictionary()) {
            // Set even when the signature has no usable /Name, so an unnamed signature still gets
            // a warning.
            residue.signedForm = true;
            signers.add(value.getKey("/Name"));
        }
        auto kids = field.getKey("/Kids");
        if (kids.isArray())
            for (auto kid : kids.aitems()) pending.emplace_back(kid, signature);
    }
    residue.signers = signers.take();
}

// A name as a warning shows it: at most kResidueNameLimit characters (an
// ellipsis marks a cut), nothing that could drive a terminal.
std::string shownName(std::string_view name) {
    std::string cut;
    std::size_t characters = 0;
    for (std::size_t i = 0; i < name.size();) {
        // Tested before the next character is taken, so 40 characters pass uncut and a 41st is
        // replaced by the ellipsis.
        if (characters == kResidueNameLimit) {
            cut += "\u2026";
            break;
        }
        char32_t cp = 0;
        std::size_t n = decodeUTF8(name, i, cp);
        // Undecodable input must still advance i, or the loop would never end; one byte then
        // counts as one character.
        if (n == 0) n = 1;
        cut.append(name.substr(i, n));
        i += n;
        ++characters;
    }
    // Escaping comes last so that the cut cannot split an escape sequence; the result may
    // therefore exceed the limit.
    return escapeForTerminal(cut);
}

// With seven names, five are listed, followed by " and 2 more".
std::string nameList(const std::vector<std::string>& names) {
    std::string list;
    for (std::size_t i = 0; i < names.size() && i < kResidueNamesShown; ++i)
        list += (i == 0 ? "" : ", ") + shownName(names[i]);
    if (names.size() > kResidueNamesShown) list += fmt::format(" and {} more", names.size() - kResidueNamesShown);
    return list;
}

}  // namespace

Result<PDFResidue> findPDFResidue(const std::string& path) {
    auto source = openPDFSource(path);
    if (!source) return fail(wrap("parse PDF", source.error()));
    if (source->directory) return fail(wrap("parse PDF", osError("read", path, EISDIR)));
    QPDF pdf;
    silenceQPDF(pdf);
    // The false leaves closing the FILE to source, which is declared before pdf and so outlives it
    // while QPDF reads objects on demand.
    if (auto fault = runQPDF([&] { pdf.processFile(kQPDFInputName, source->file.get(), false); })) {
        if (fault->kind != QPDFFault::Kind::Malformed)
            return fail("parse PDF: encrypted PDF cannot be inspected without a password");
        return fail(wrap("parse PDF", fault->error));
    }
    PDFResidue residue;
    // Each finding stands alone: damage that hides one (a page tree in a
    // loop) must not hide the others.
    runQPDF([&] { residue.encrypted = pdf.isEncrypted(); });
    runQPDF([&] { residue.commentAuthors = commentAuthors(pdf); });
    runQPDF([&] {
        auto acroForm = pdf.getRoot().getKey("/AcroForm");
        if (!acroForm.isDictionary()) return;
        // Recorded before the field walk, so damage in the field tree cannot lose it.
        residue.xfa = acroForm.hasKey("/XFA");
        findSignatures(acroForm, residue);
    });
    return residue;
}

std::vector<std::string> pdfResidualWarnings(const PDFResidue& residue) {
    std::vector<std::string> warnings;
    if (const auto n = residue.commentAuthors.size(); n > 0)
        warnings.push_back(fmt::format("Comments by {} {} remain in this PDF: {}.", n, n == 1 ? "person" : "people",
                                       nameList(residue.commentAuthors)));
    if (residue.xfa)
        warnings.push_back("XFA form data remains in this PDF and can carry metadata of its own, such as names and dates.");
    // This and the next sentence exclude each other: one covers signatures without a name, the
    // other those with names.
    if (residue.signedForm && residue.signers.empty())
        warnings.push_back("This PDF was signed; the cleaned copy's signature is no longer valid.");
    if (!residue.signers.empty())
        warnings.push_back(fmt::format("This PDF was signed by {}; the cleaned copy's signature is no longer valid but "
                                       "still names the {}.",
                                       nameList(residue.signers), residue.signers.size() == 1 ? "signer" : "signers"));
    if (residue.encrypted)
        warnings.push_back("This PDF is encrypted, so the cleaned copy keeps its document ID, which links it to the "
                           "original.");
    return warnings;
}

std::vector<std::string> pdfResidualWarnings(const std::string& path) {
    auto residue = findPDFResidue(path);
    if (!residue) return {};
    return pdfResidualWarnings(*residue);
}

}  // namespace blandify
