// PDF text strings as UTF-8, for every reader of the PDF engine.
#pragma once

#include <qpdf/QPDFObjectHandle.hh>

#include <string>

namespace blandify {

// A string object's text: UTF-16BE after FE FF (a lone surrogate or an odd
// trailing byte becomes U+FFFD), UTF-8 after EF BB BF, otherwise
// PDFDocEncoding. Throws what QPDF throws for an object that is not a string.
std::string pdfTextToUTF8(QPDFObjectHandle value);

}  // namespace blandify
