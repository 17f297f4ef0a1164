#include "engine/pdf/pdf_text.hpp"

#include "util/text.hpp"

namespace blandify {

// UTF-16BE after the FE FF mark, decoded here because QPDF turns a lone low
// surrogate into an unrelated character and drops a lone high one; those and
// an odd trailing byte become U+FFFD. Other strings take QPDF's decoding:
// PDFDocEncoding, or UTF-8 after EF BB BF as PDF 2.0 allows.
std::string pdfTextToUTF8(QPDFObjectHandle value) {
    std::string raw = value.getStringValue();
    if (!raw.starts_with("\xFE\xFF")) return value.getUTF8Value();
    std::string out;
    auto unit = [&](std::size_t i) {
        return static_cast<char32_t>((static_cast<unsigned char>(raw[i]) << 8) | static_cast<unsigned char>(raw[i + 1]));
    };
    std::size_t i = 2;
    for (; i + 1 < raw.size(); i += 2) {
        char32_t cp = unit(i);
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 3 < raw.size()) {
            char32_t low = unit(i + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        appendUTF8(out, cp >= 0xD800 && cp <= 0xDFFF ? U'\uFFFD' : cp);
    }
    if (i < raw.size()) appendUTF8(out, U'\uFFFD');
    return out;
}

}  // namespace blandify
