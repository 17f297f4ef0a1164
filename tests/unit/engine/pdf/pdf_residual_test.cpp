/*
 * Checks the warnings about personal data that stays in a PDF: comment authors, signers, XFA form
 * data and a kept document ID. makePDF builds a one-page document in memory with QPDF, lets a case
 * edit it and returns the written bytes; warningsFor saves them to a file and collects the warning
 * sentences. The cases compare whole lists, so wording, order and the absence of further warnings
 * are checked together.
 */
#include "engine/pdf/pdf_residual.hpp"

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <functional>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace blandify {
namespace {

using testing::TempDir;
using Texts = std::vector<std::string>;

QPDFObjectHandle parse(QPDF& pdf, const std::string& text) { return QPDFObjectHandle::parse(&pdf, text); }

// A one-page PDF; edit adds what a case needs.
std::string makePDF(const std::function<void(QPDF&, QPDFObjectHandle page)>& edit,
                    const std::function<void(QPDFWriter&)>& configure = {}) {
    QPDF pdf;
    pdf.emptyPDF();
    auto page = pdf.makeIndirectObject(parse(pdf, "<< /Type /Page /MediaBox [0 0 612 792] >>"));
    QPDFPageDocumentHelper(pdf).addPage(page, false);
    // The page is taken from the document's page tree, so what edit changes ends up in the written
    // file.
    edit(pdf, pdf.getAllPages().at(0));
    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    writer.setStaticID(true);
    // Runs after the defaults and before write(), the last point where encryption can still be
    // set.
    if (configure) configure(writer);
    writer.write();
    auto buffer = writer.getBufferSharedPointer();
    // The copy uses the buffer's size because the bytes may contain zeros.
    return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

void annotate(QPDF& pdf, QPDFObjectHandle page, const std::vector<std::string>& annots) {
    auto array = QPDFObjectHandle::newArray();
    for (const auto& a : annots) array.appendItem(pdf.makeIndirectObject(parse(pdf, a)));
    page.replaceKey("/Annots", array);
}

Texts warningsFor(const std::string& bytes) {
    TempDir dir;
    return pdfResidualWarnings(dir.write("a.pdf", bytes));
}

// Only markup annotations name people: a widget's /T is a field name and a
// popup repeats its parent's. Each person is named once, in page order.
TEST(PDFResidue, NamesTheAuthorsOfComments) {
    auto bytes = makePDF([](QPDF& pdf, QPDFObjectHandle page) {
        // Of seven annotations two names are left: the Ink one repeats the first after trimming,
        // the Widget, Popup and Link ones are not comments, and the FreeText one is blank. The
        // Highlight name is in UTF-16BE, so decoding is checked too.
        annotate(pdf, page,
                 {"<< /Type /Annot /Subtype /Text /Rect [0 0 9 9] /T (Ana Example) /Contents (Check) >>",
                  "<< /Type /Annot /Subtype /Highlight /Rect [0 0 9 9] /T <FEFF00420065006E0020004500780061006D0070006C0065> >>",
                  "<< /Type /Annot /Subtype /Ink /Rect [0 0 9 9] /T ( Ana Example ) >>",
                  "<< /Type /Annot /Subtype /Widget /Rect [0 0 9 9] /T (customer_name) /FT /Tx >>",
                  "<< /Type /Annot /Subtype /Popup /Rect [0 0 9 9] /T (Popup Paula) >>",
                  "<< /Type /Annot /Subtype /Link /Rect [0 0 9 9] /T (Link Lou) >>",
                  "<< /Type /Annot /Subtype /FreeText /Rect [0 0 9 9] /T ( ) >>"});
    });
    EXPECT_EQ(warningsFor(bytes), Texts{"Comments by 2 people remain in this PDF: Ana Example, Ben Example."});
    auto one = makePDF([](QPDF& pdf, QPDFObjectHandle page) {
        annotate(pdf, page, {"<< /Type /Annot /Subtype /Stamp /Rect [0 0 9 9] /T (Ana Example) >>"});
    });
    EXPECT_EQ(warningsFor(one), Texts{"Comments by 1 person remain in this PDF: Ana Example."});
}

// A hostile name can neither flood the warning nor drive a terminal, and a
// crowd is counted rather than listed.
TEST(PDFResidue, CutsEscapesAndCountsNames) {
    auto bytes = makePDF([](QPDF& pdf, QPDFObjectHandle page) {
        std::vector<std::string> annots;
        // "\x1b[31mRed" in UTF-16BE: in PDFDocEncoding 0x1B is an accent.
        annots.push_back("<< /Type /Annot /Subtype /Text /Rect [0 0 9 9] /T <FEFF001B005B00330031006D005200650064> >>");
        annots.push_back("<< /Type /Annot /Subtype /Text /Rect [0 0 9 9] /T (" + std::string(60, 'x') + ") >>");
        for (char c : std::string("ABCDE"))
            annots.push_back(std::string("<< /Type /Annot /Subtype /Text /Rect [0 0 9 9] /T (Person ") + c + ") >>");
        annotate(pdf, page, annots);
    });
    // Two odd names and five lettered ones make 7; five are listed and 2 are counted. The escape
    // byte is shown as visible text, and 60 letters are cut to 40 plus an ellipsis.
    EXPECT_EQ(warningsFor(bytes),
              Texts{"Comments by 7 people remain in this PDF: \\x1b[31mRed, " + std::string(40, 'x') +
                    "\u2026, Person A, Person B, Person C and 2 more."});
}

// A signature value names its signer, and a signature field's type may sit
// on a parent field. XFA data and an encrypted file's kept ID are named too.
TEST(PDFResidue, NamesSignaturesXFAAndAKeptID) {
    auto signedBy = makePDF([](QPDF& pdf, QPDFObjectHandle) {
        auto kid = pdf.makeIndirectObject(parse(pdf, "<< /T (b) /V << /Type /Sig /Name (Ana Example) >> >>"));
        auto parent = pdf.makeIndirectObject(parse(pdf, "<< /FT /Sig /T (signatures) >>"));
        parent.replaceKey("/Kids", QPDFObjectHandle::newArray({kid}));
        // Set last, since kid and parent refer to each other and one of them has to exist first.
        // The kid has no /FT of its own, so its type has to come from the parent.
        kid.replaceKey("/Parent", parent);
        auto text = parse(pdf, "<< /FT /Tx /T (name) /V (Not A Signer) >>");
        auto form = parse(pdf, "<< >>");
        // The parent is listed twice and must still give a single signer. The text field's /V is a
        // plain value, so it names nobody.
        form.replaceKey("/Fields", QPDFObjectHandle::newArray({parent, text, parent}));
        form.replaceKey("/XFA", QPDFObjectHandle::newArray(
                                    {QPDFObjectHandle::newString("template"), QPDFObjectHandle::newStream(&pdf, "<t/>")}));
        pdf.getRoot().replaceKey("/AcroForm", form);
    });
    EXPECT_EQ(warningsFor(signedBy),
              (Texts{"XFA form data remains in this PDF and can carry metadata of its own, such as names and dates.",
                     "This PDF was signed by Ana Example; the cleaned copy's signature is no longer valid but still "
                     "names the signer."}));

    // The first field has a value without /Name, which gives the shorter sentence; the second has
    // no value, so it is unsigned and adds nothing.
    auto anonymous = makePDF([](QPDF& pdf, QPDFObjectHandle) {
        pdf.getRoot().replaceKey("/AcroForm", parse(pdf, "<< /Fields [<< /FT /Sig /T (s) /V << /Type /Sig >> >> "
                                                         "<< /FT /Sig /T (empty) >>] >>"));
    });
    EXPECT_EQ(warningsFor(anonymous), Texts{"This PDF was signed; the cleaned copy's signature is no longer valid."});

    // The empty user password lets the file be read without one, so a warning can be given instead
    // of a failure.
    auto encrypted = makePDF([](QPDF&, QPDFObjectHandle) {}, [](QPDFWriter& w) {
        w.setR6EncryptionParameters("", "owner", true, true, true, true, true, true, qpdf_r3p_full, true);
    });
    EXPECT_EQ(warningsFor(encrypted), Texts{"This PDF is encrypted, so the cleaned copy keeps its document ID, which "
                                            "links it to the original."});
}

TEST(PDFResidue, NothingToNameOrNothingReadable) {
    EXPECT_EQ(warningsFor(makePDF([](QPDF&, QPDFObjectHandle) {})), Texts{});
    EXPECT_EQ(warningsFor("%PDF-1.4 not really"), Texts{});
    TempDir dir;
    // pdfResidualWarnings turns a file it cannot open or parse into an empty list, while
    // findPDFResidue returns the error, so a caller that must tell failure from nothing found
    // needs the latter.
    EXPECT_EQ(pdfResidualWarnings(dir.file("missing.pdf")), Texts{});
    auto err = findPDFResidue(dir.file("missing.pdf"));
    ASSERT_FALSE(err);
    EXPECT_TRUE(err.error().text().starts_with("parse PDF: open ")) << err.error().text();
}

}  // namespace
}  // namespace blandify
