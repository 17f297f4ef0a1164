// The PDFs the cleaning tests start from and the fixture that cleans one:
// shared by the portable tests and those that need POSIX file limits and
// permission bits, which live in a file of their own.
#pragma once

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFLogger.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

#include "engine/pdf/pdf_clean.hpp"
#include "support/temp_dir.hpp"

namespace blandify::testing {

inline std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline std::unique_ptr<QPDF> quietQPDF() {
    auto pdf = std::make_unique<QPDF>();
    auto logger = QPDFLogger::create();
    logger->setWarn(logger->discard());
    logger->setError(logger->discard());
    pdf->setLogger(logger);
    pdf->setSuppressWarnings(true);
    return pdf;
}

inline std::string deflate(std::string_view data) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
             static_cast<uLong>(data.size()));
    out.resize(size);
    return out;
}

inline QPDFObjectHandle dict(QPDF& pdf, const std::string& text) { return QPDFObjectHandle::parse(&pdf, text); }

// A one-page document with a line of text; edit adds what a case needs, and
// configure sets how it is written (classic xref and a static ID by default).
inline std::string makePDF(const std::function<void(QPDF&)>& edit,
                           const std::function<void(QPDFWriter&)>& configure = {}) {
    auto pdf = quietQPDF();
    pdf->emptyPDF();
    auto font = pdf->makeIndirectObject(dict(*pdf, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"));
    auto resources = dict(*pdf, "<< /Font << >> >>");
    resources.getKey("/Font").replaceKey("/F1", font);
    auto contents = QPDFObjectHandle::newStream(pdf.get(), deflate("BT /F1 12 Tf 72 720 Td (Quarterly figures) Tj ET"));
    contents.getDict().replaceKey("/Filter", QPDFObjectHandle::newName("/FlateDecode"));
    auto page = pdf->makeIndirectObject(dict(*pdf, "<< /Type /Page /MediaBox [0 0 612 792] >>"));
    page.replaceKey("/Contents", contents);
    page.replaceKey("/Resources", resources);
    QPDFPageDocumentHelper(*pdf).addPage(page, false);
    if (edit) edit(*pdf);
    QPDFWriter writer(*pdf);
    writer.setOutputMemory();
    writer.setStaticID(true);
    writer.setObjectStreamMode(qpdf_o_disable);
    writer.setStreamDataMode(qpdf_s_preserve);
    if (configure) configure(writer);
    writer.write();
    auto buffer = writer.getBufferSharedPointer();
    return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

inline void setInfo(QPDF& pdf, const std::string& text) {
    pdf.getTrailer().replaceKey("/Info", pdf.makeIndirectObject(dict(pdf, text)));
}

// Everything a cleaned file must lose, next to things that play another role
// in the document and carry the same keys: a bookmark (/Title), a note with
// its /CreationDate, an article thread's own info dictionary and an attached
// file with its dates.
inline void addEverything(QPDF& pdf) {
    setInfo(pdf,
            "<< /Title (Quarterly Plan) /Author (Alice Anders) /Producer (ProdWriter 9.1) /Creator (Writer Deluxe)"
            " /CreationDate (D:20240101120000Z) /Trapped /False /Company (Acme Widgets)"
            " /SourceModified (D:20231231) /AAPL:Keywords [(alpha)] >>");
    auto root = pdf.getRoot();
    auto xmp = QPDFObjectHandle::newStream(&pdf,
        "<?xpacket begin=\"\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><dc:creator>Alice Anders</dc:creator>"
        "</x:xmpmeta><?xpacket end=\"w\"?>");
    xmp.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/Metadata"));
    xmp.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/XML"));
    root.replaceKey("/Metadata", xmp);
    root.replaceKey("/PieceInfo", dict(pdf, "<< /Illustrator << /Private << /RoundTrip (Illustrator 24) >> >> >>"));
    root.replaceKey("/Perms", dict(pdf, "<< /UR3 << /Type /Sig /Name (Signer Sam) >> >>"));

    auto page = pdf.getAllPages().at(0);
    auto outlines = pdf.makeIndirectObject(dict(pdf, "<< /Type /Outlines /Count 1 >>"));
    auto item = pdf.makeIndirectObject(dict(pdf, "<< /Title (Chapter One) >>"));
    item.replaceKey("/Parent", outlines);
    item.replaceKey("/Dest", QPDFObjectHandle::newArray({page, QPDFObjectHandle::newName("/Fit")}));
    outlines.replaceKey("/First", item);
    outlines.replaceKey("/Last", item);
    root.replaceKey("/Outlines", outlines);

    auto note = pdf.makeIndirectObject(dict(pdf,
        "<< /Type /Annot /Subtype /Text /Rect [72 600 92 620] /Contents (Check figures) /T (Reviewer Rita)"
        " /CreationDate (D:20200202020202Z) >>"));
    page.replaceKey("/Annots", QPDFObjectHandle::newArray({note}));

    auto thread = pdf.makeIndirectObject(dict(pdf, "<< /Type /Thread /I << /Title (Thread Title) /Author (Thread Writer) >> >>"));
    root.replaceKey("/Threads", QPDFObjectHandle::newArray({thread}));

    auto attachment = QPDFObjectHandle::newStream(&pdf, "attached bytes");
    attachment.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/EmbeddedFile"));
    attachment.getDict().replaceKey("/Params", dict(pdf, "<< /CreationDate (D:20190303) /ModDate (D:20190304) >>"));
    auto spec = pdf.makeIndirectObject(dict(pdf, "<< /Type /Filespec /F (notes.txt) /EF << >> >>"));
    spec.getKey("/EF").replaceKey("/F", attachment);
    auto names = dict(pdf, "<< /EmbeddedFiles << /Names [(notes.txt)] >> >>");
    names.getKey("/EmbeddedFiles").getKey("/Names").appendItem(spec);
    root.replaceKey("/Names", names);
}

// Cleans a fixture from in.pdf into a fresh out.pdf in its own folder and
// returns the bytes written.
class CleanPDF : public ::testing::Test {
protected:
    TempDir dir;
    std::string clean(const std::string& fixture) {
        auto source = dir.write("in.pdf", fixture);
        auto out = dir.file("out.pdf");
        std::filesystem::remove(out);
        auto err = cleanPDF(source, out);
        EXPECT_FALSE(err) << err->text();
        return readBytes(out);
    }
};

}  // namespace blandify::testing
